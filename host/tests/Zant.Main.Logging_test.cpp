// Tests of the host log: queuing from worker threads, batching, the line format, colours and teardown.
#include "Zant.Main.Logging.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Zant.Main.EventBus.Impl.h"
#include "Zant.Main.Theming.h"
#include "ide/TestIde.h"
#include "rtl/Clock.h"

namespace zant::host {
namespace {

using Lines = std::vector<std::string>;

// Matches a log line only while the clock stands still between the two readings, so tests take it
// before they advance the clock.
std::string Stamp() { return "[" + rtl::FormatDateTime("hh:nn:ss.zzz", rtl::Now()) + "] "; }

// Counts matches instead of stopping at the first: a second group of the same name gives n = 2 and
// fails, just as a missing one does.
bool HasGroup(ide::TestIde& ide, const std::string& name) {
  int n = 0;
  for (const auto& g : ide.Ide().MessageGroupNames()) n += g == name;
  return n == 1;
}

// A running headless IDE with the host log created, both torn down in order.
class TLogFixture : public ::testing::Test {
 protected:
  // Pumping first runs what is already pending before the log exists, so the test that counts main
  // loop steps meets only messages posted later.
  TLogFixture() {
    Ide.Pump();
    InitializeLogging();
  }
  // The body runs before the members are destroyed, so the log goes while the IDE still exists.
  // One test finalizes the log itself, so this may be the second call.
  ~TLogFixture() override { FinalizeLogging(); }

  // Declared before Ide, so it is in place when the IDE starts and is destroyed after it.
  rtl::TManualClockScope Clock;
  ide::TestIde Ide;
};

TEST_F(TLogFixture, LinesFromAWorkerThreadArriveInOrderInOneHandOver) {
  const std::string stamp = Stamp();
  std::thread worker([] {
    LogInfo("Worker", "one");
    LogWarning("Worker", "two");
    LogError("Worker", "three");
  });
  // Joining guarantees that all three calls have returned; otherwise the empty check below could
  // pass merely because the worker had not logged yet.
  worker.join();
  EXPECT_TRUE(Ide.MessageLines("Zant").empty()) << "delivered before the main thread ran";

  // One wake-up carries the whole burst: one step of the main loop shows all three.
  rtl::MainLoop::HandleMessage();
  EXPECT_EQ(Ide.MessageLines("Zant"), (Lines{stamp + "[Worker] [Info] one", stamp + "[Worker] [Warning] two",
                                             stamp + "[Worker] [Error] three"}));
  // A wake-up for each line would leave two more messages here after the single step above.
  EXPECT_FALSE(rtl::MainLoop::ProcessMessages()) << "a second wake-up was posted";
}

TEST_F(TLogFixture, TimeStampIsTheMomentOfTheLogCallAndTheGroupIsReused) {
  const std::string first = Stamp();
  LogDebug("Host", "early");
  // Advancing between the call and the pump separates the two moments: a stamp taken at delivery
  // would be 1.234 s later than the expected first one.
  rtl::Clock::Advance(std::chrono::milliseconds(1234));
  Ide.Pump();
  const std::string second = Stamp();
  ASSERT_NE(first, second);
  LogInfo("Host", "later");
  Ide.Pump();
  EXPECT_EQ(Ide.MessageLines("Zant"), (Lines{first + "[Host] [Debug] early", second + "[Host] [Info] later"}));
  // Each pump delivers a batch of its own, so the second one has to find the group that the first
  // one made.
  EXPECT_TRUE(HasGroup(Ide, "Zant"));
}

TEST_F(TLogFixture, LevelsShowTheirNamesAndColours) {
  rtl::IntfPtr<ota::IOTAIDEUIServices> ui;
  ASSERT_TRUE(rtl::Supports<ota::IOTAIDEUIServices>(ota::BorlandIDEServices, ui));
  // Guards the table below: if these colours were equal, a warning or error drawn in plain window
  // text would pass unnoticed.
  ASSERT_NE(ui->GetColor(6), ZantThemeColor(vcl::clWindowText)) << "the colours would not tell levels apart";
  ASSERT_NE(ui->GetColor(1), ZantThemeColor(vcl::clWindowText));
  struct Case {
    int level;
    const char* name;
    vcl::TColor colour;
  };
  // Level 7 lies outside the four named levels and must fall back to the name and colour of Info.
  const std::vector<Case> cases = {
      {0, "Debug", ZantThemeColor(vcl::clGrayText)},   {1, "Info", ZantThemeColor(vcl::clWindowText)},
      {2, "Warning", ui->GetColor(6)},                  {3, "Error", ui->GetColor(1)},
      {7, "Info", ZantThemeColor(vcl::clWindowText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    rtl::IntfPtr<TZantLogMessage> message(new TZantLogMessage("Src", "text", static_cast<TZantLogLevel>(c.level)));
    EXPECT_EQ(message->GetLineText(), Stamp() + "[Src] [" + c.name + "] text");
    vcl::TRecordingCanvas canvas;
    // Bold is set beforehand so that the empty FontStyle checked below proves that Draw resets the
    // style it finds on the canvas.
    canvas.Font()->SetStyle({vcl::TFontStyle::fsBold});
    // The height comes from the fixed sample "Wp", not from the message, so it does not depend on
    // which letters a line contains.
    const vcl::TRect rect = message->CalcRect(canvas, 1000, false);
    EXPECT_EQ(rect.Width(), canvas.TextWidth(message->GetLineText()));
    EXPECT_EQ(rect.Bottom - rect.Top, canvas.TextHeight("Wp"));
    message->Draw(canvas, {5, 7, 500, 30}, false);
    // Exactly one operation means that the text is drawn without a separate background fill; it
    // also makes the index below valid.
    ASSERT_EQ(canvas.Ops().size(), 1u);
    const vcl::TCanvasOp& op = canvas.Ops()[0];
    EXPECT_EQ(op.Text, message->GetLineText());
    EXPECT_EQ(op.BrushStyle, vcl::bsClear);
    EXPECT_TRUE(op.FontStyle.Empty());
    EXPECT_EQ(op.FontColor, c.colour);
    EXPECT_EQ(op.Rect.Left, 5);
    EXPECT_EQ(op.Rect.Top, 7);
  }
}

// A warning normally takes its colour from the UI services. With those switched off, Draw must
// still paint the line and use the window text colour.
TEST_F(TLogFixture, WarningsUseWindowTextWithoutTheUIServices) {
  Ide.Ide().SetServiceEnabled(ota::IOTAIDEUIServices::IID, false);
  rtl::IntfPtr<TZantLogMessage> message(new TZantLogMessage("Src", "text", zllWarning));
  vcl::TRecordingCanvas canvas;
  message->Draw(canvas, {0, 0, 100, 20}, false);
  ASSERT_EQ(canvas.Ops().size(), 1u);
  EXPECT_EQ(canvas.Ops()[0].FontColor, ZantThemeColor(vcl::clWindowText));
}

TEST_F(TLogFixture, BatchIsDroppedWhileTheIdeOffersNoMessageServices) {
  Ide.Ide().SetServiceEnabled(ota::IOTAMessageServices::IID, false);
  LogInfo("Host", "lost");
  // This pump uses up the batch although nobody can show it. Were it kept for later, "lost" would
  // appear before "kept" at the end.
  Ide.Pump();
  Ide.Ide().SetServiceEnabled(ota::IOTAMessageServices::IID, true);
  LogInfo("Host", "kept");
  Ide.Pump();
  EXPECT_EQ(Ide.MessageLines("Zant"), (Lines{Stamp() + "[Host] [Info] kept"}));
}

class TFailingListener : public vcl::TObject {
 public:
  // The exception class and its message both reappear in the expected log line, after the
  // listener's class and the handler name given on subscribing.
  void OnEvent(const rtl::IntfPtr<rtl::IInterface>&) { throw rtl::EInvalidOperation("no project"); }
};

TEST_F(TLogFixture, EventBusHandlerErrorsBecomeErrorLinesOfTheBus) {
  rtl::IntfPtr<plugin::IZantEventBus> bus(new TZantEventBus);
  TFailingListener listener;
  bus->SubscribeHandler(plugin::IZantEvent::IID, plugin::MakeEventHandler<&TFailingListener::OnEvent>(&listener),
                        "OnEvent");
  // Has no content of its own; it only needs to answer IZantEvent::IID, the interface the handler
  // is subscribed to.
  struct TEvent : rtl::TInterfacedObject<plugin::IZantEvent> {};
  // Must return normally: an exception that escaped from the handler would end the test here.
  bus->Publish(rtl::IntfPtr<rtl::IInterface>(new TEvent));
  Ide.Pump();
  EXPECT_EQ(Ide.MessageLines("Zant"),
            (Lines{Stamp() + "[EventBus] [Error] TFailingListener.OnEvent: EInvalidOperation: no project"}));
}

TEST_F(TLogFixture, DestroyingTheLoggerDiscardsQueuedLinesAndClearsTheGroup) {
  LogInfo("Host", "shown");
  Ide.Pump();
  ASSERT_EQ(Ide.MessageLines("Zant").size(), 1u);
  // Left unpumped on purpose, so that this line is still queued when the log is finalized, while
  // "shown" is already in the group.
  LogInfo("Host", "queued");
  FinalizeLogging();
  Ide.Pump();
  EXPECT_TRUE(Ide.MessageLines("Zant").empty());
  EXPECT_TRUE(HasGroup(Ide, "Zant")) << "the empty tab stays";

  // Logging without a logger must be harmless for the caller and must not bring the logger or its
  // lines back.
  LogError("Host", "after the logger is gone");
  Ide.Pump();
  EXPECT_TRUE(Ide.MessageLines("Zant").empty());
}

}  // namespace
}  // namespace zant::host
