// The host's services through the real package: look-up order and removal in the interface registry, the log
// from worker threads, and the event bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "HostPackage.h"
#include "rtl/Exception.h"

namespace hosttest {
namespace {

using rtl::IInterface;
using rtl::IntfPtr;
using zant::plugin::IZantEventBus;
using zant::plugin::IZantMainFunctions;

// Drives the host's registry, log and event bus through the interfaces it hands out. SetUp loads
// two satellites and fetches the look-up function by way of Alpha, so Alpha has to be installed
// for any of this to work. Log lines written by a test reach the message view when the main thread
// handles its messages, so tests pump before they compare. Interface references taken from the
// host have to be released before the package is unloaded.
class Services : public THostPackage {
 protected:
  void SetUp() override {
    Install({"Zant_TestAlpha.dll", "Zant_TestBeta.dll"});
    ASSERT_TRUE(Load());
    FHost = Host();
    ASSERT_TRUE(FHost.Assigned());
    FFunctions = Service<IZantMainFunctions>();
    ASSERT_TRUE(FFunctions);
  }
  void TearDown() override {
    // Released first, because the base TearDown unloads the package that implements the object.
    FFunctions = nullptr;
    THostPackage::TearDown();
  }
  std::string OwnerOfTestService() {
    IntfPtr<ITestService> service;
    return rtl::Supports<ITestService>(FHost(ITestService::IID), service) ? service->Owner() : "<none>";
  }
  zant::plugin::TGetInterface FHost;
  IntfPtr<IZantMainFunctions> FFunctions;
};

// Supports the test service and, falsely, every GUID the IDE and the host answer.
class TImpostor : public rtl::TInterfacedObject<ITestService> {
 public:
  std::string Owner() override { return "impostor"; }

 protected:
  // Ignores the GUID and hands out the test service each time, so whatever was looked up, an
  // answer from this object can be recognised by asking it for its Owner().
  bool QueryOtherInterface(const rtl::TGUID&, void** obj) override {
    *obj = static_cast<ITestService*>(this);
    return true;
  }
};

TEST_F(Services, EarliestRegistrationAnswersEachGuid) {
  // The reference is kept in a variable because the same one is needed to unregister the object at
  // the end.
  IntfPtr<IInterface> impostor(static_cast<ITestService*>(new TImpostor));
  FFunctions->RegisterInterface(impostor);

  struct Case {
    rtl::TGUID guid;
    bool byImpostor;
  };
  // Three GUIDs answered by the IDE, three by the host, and a last one that nobody but the
  // impostor claims. The last case proves that the impostor is registered and would answer, so the
  // first six are won by order and not by its absence.
  const std::vector<Case> cases = {
      {ota::INTAServices::IID, false}, {ota::IOTAMessageServices::IID, false}, {ota::IID_BorlandIDEServices, false},
      {IZantMainFunctions::IID, false}, {IZantEventBus::IID, false},
      {zant::plugin::IZantPluginService::IID, false}, {rtl::GuidOf("{0E0E0E0E-1111-2222-3333-444455556666}"), true},
  };
  for (const auto& c : cases) {
    IntfPtr<IInterface> answer = FHost(c.guid);
    ASSERT_TRUE(answer) << c.guid.ToString();
    IntfPtr<ITestService> asTest;
    // Supporting the test service is not proof enough, since the satellites offer it too; the
    // owner's name decides.
    const bool byImpostor = rtl::Supports<ITestService>(answer, asTest) && asTest->Owner() == "impostor";
    EXPECT_EQ(byImpostor, c.byImpostor) << c.guid.ToString();
  }
  // Both satellites registered the test service: the one loaded first answers, then the impostor.
  EXPECT_EQ(OwnerOfTestService(), "Alpha");
  FFunctions->UnregisterInterface(impostor);
  EXPECT_FALSE(FHost(rtl::GuidOf("{0E0E0E0E-1111-2222-3333-444455556666}")));
}

TEST_F(Services, RemovalGoesByTheRegisteredReference) {
  IntfPtr<IInterface> first(static_cast<ITestService*>(new TImpostor));
  FFunctions->RegisterInterface(first);
  // Registering twice makes two entries, and the single call below has to remove both.
  FFunctions->RegisterInterface(first);
  FFunctions->UnregisterInterface(first);
  // A new object of the same class was never registered, so this call and the one with nullptr
  // must leave the registry as it is; Alpha still answering shows that its entry survived.
  FFunctions->UnregisterInterface(IntfPtr<IInterface>(static_cast<ITestService*>(new TImpostor)));
  FFunctions->UnregisterInterface(nullptr);
  EXPECT_FALSE(FHost(rtl::GuidOf("{0E0E0E0E-1111-2222-3333-444455556666}"))) << "both entries of it are gone";
  EXPECT_EQ(OwnerOfTestService(), "Alpha");
}

TEST_F(Services, LinesFromWorkerThreadsAreShownOnTheMainThreadInOrder) {
  // The satellites and the host have already logged while loading, so the new lines are compared
  // as an addition to these.
  const Lines atStart = ZantLines();
  std::thread worker([this] {
    FFunctions->LogDebug("Worker", "one");
    FFunctions->LogInfo("Worker", "two");
    FFunctions->LogWarning("Worker", "three");
    FFunctions->LogError("Worker", "four");
  });
  // With the worker finished, all four lines are waiting before the main thread handles anything,
  // which makes the next two checks independent of timing.
  worker.join();
  EXPECT_EQ(ZantLines(), atStart) << "nothing is shown before the main thread runs";
  // One message and not a full Pump: a second wake-up for the later lines would leave them out of
  // the comparison.
  rtl::MainLoop::HandleMessage();
  Lines want = atStart;
  for (const char* line :
       {"[Worker] [Debug] one", "[Worker] [Info] two", "[Worker] [Warning] three", "[Worker] [Error] four"})
    want.push_back(line);
  EXPECT_EQ(ZantLines(), want) << "one wake-up carries the whole burst";
  // Read straight from the IDE, because ZantLines cuts off the 15 characters of "[hh:nn:ss.zzz] "
  // that are checked here.
  const std::string stamped = FIde.MessageLines("Zant").back();
  EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[Worker\] \[Error\] four)"))) << stamped;
}

TEST_F(Services, MessageViewDrawsEachLevelInItsColour) {
  FFunctions->LogDebug("Colours", "debug");
  FFunctions->LogInfo("Colours", "info");
  FFunctions->LogWarning("Colours", "warning");
  FFunctions->LogError("Colours", "error");
  FIde.Pump();
  const Lines groups = FIde.Ide().MessageGroupNames();
  // If the group is missing, std::find gives end() and the index equals size(), which the next
  // line catches before anything is painted.
  const int group = static_cast<int>(std::find(groups.begin(), groups.end(), "Zant") - groups.begin());
  ASSERT_LT(group, static_cast<int>(groups.size()));
  vcl::TRecordingCanvas canvas;
  FIde.Ide().MessageView()->PaintGroup(group, canvas, 800);

  rtl::IntfPtr<ota::IOTAIDEThemingServices> theming;
  rtl::IntfPtr<ota::IOTAIDEUIServices> ui;
  ASSERT_TRUE(rtl::Supports<ota::IOTAIDEThemingServices>(ota::BorlandIDEServices, theming));
  ASSERT_TRUE(rtl::Supports<ota::IOTAIDEUIServices>(ota::BorlandIDEServices, ui));
  const auto style = theming->GetStyleServices();
  // The expected colours are asked of the IDE's own services and not written as constants, so they
  // follow the active theme.
  const std::vector<std::pair<std::string, vcl::TColor>> want = {
      {"[Colours] [Debug] debug", style->GetSystemColor(vcl::clGrayText)},
      {"[Colours] [Info] info", style->GetSystemColor(vcl::clWindowText)},
      {"[Colours] [Warning] warning", ui->GetColor(6)},
      {"[Colours] [Error] error", ui->GetColor(1)}};
  std::vector<std::pair<std::string, vcl::TColor>> drawn;
  for (const auto& op : canvas.Ops())
    if (op.Kind == vcl::TCanvasOpKind::Text && op.Text.find("[Colours]") != std::string::npos) {
      // Drops the 15-character time stamp, so that the text can be compared with a fixed one.
      drawn.emplace_back(op.Text.substr(15), op.FontColor);
      EXPECT_EQ(op.BrushStyle, vcl::bsClear);
    }
  EXPECT_EQ(drawn, want);
}

class TListener : public vcl::TObject {
 public:
  void OnEvent(const IntfPtr<IInterface>&) { Calls.push_back("event"); }
  // The call is noted before the throw, so a handler that fails still shows that it was reached.
  void OnRaise(const IntfPtr<IInterface>&) {
    Calls.push_back("raise");
    throw rtl::EInvalidOperation("no project");
  }
  Lines Calls;
};

// Derives from IZantEvent with a GUID of its own, so one published event can be received under
// either of the two.
struct ITestEvent : zant::plugin::IZantEvent {
  RTL_INTERFACE(zant::plugin::IZantEvent, "{8C4D2B6E-0F1A-4E3B-9D5C-7A6B5C4D3E2F}");
};
class TTestEvent : public rtl::TInterfacedObject<ITestEvent> {};

TEST_F(Services, BusDeliversOnThePublishingThreadAndLogsRaisingHandlers) {
  auto bus = Service<IZantEventBus>();
  ASSERT_TRUE(bus);
  // The raising listener is subscribed between the other two, so the call that "last" receives
  // shows that delivery goes on after an exception. "last" also subscribes to the base event,
  // which shows that a derived event reaches it.
  TListener first, raiser, last;
  bus->SubscribeHandler(ITestEvent::IID, zant::plugin::MakeEventHandler<&TListener::OnEvent>(&first), "OnEvent");
  bus->SubscribeHandler(ITestEvent::IID, zant::plugin::MakeEventHandler<&TListener::OnRaise>(&raiser), "OnRaise");
  bus->SubscribeHandler(zant::plugin::IZantEvent::IID, zant::plugin::MakeEventHandler<&TListener::OnEvent>(&last),
                        "OnEvent");
  const Lines atStart = ZantLines();
  std::thread publisher([&] { bus->Publish(IntfPtr<IInterface>(static_cast<ITestEvent*>(new TTestEvent))); });
  publisher.join();
  // The calls are there before the main thread has pumped, so they were made on the publisher's
  // thread; the join makes reading them without a lock correct.
  EXPECT_EQ(first.Calls, (Lines{"event"}));
  EXPECT_EQ(raiser.Calls, (Lines{"raise"}));
  EXPECT_EQ(last.Calls, (Lines{"event"}));
  FIde.Pump();
  Lines want = atStart;
  want.push_back("[EventBus] [Error] TListener.OnRaise: EInvalidOperation: no project");
  EXPECT_EQ(ZantLines(), want);

  // The listeners live on this stack frame while the bus belongs to the host, so their
  // subscriptions must end before the test returns.
  bus->Unsubscribe(&first);
  bus->Unsubscribe(&raiser);
  bus->Unsubscribe(&last);
  bus->Publish(IntfPtr<IInterface>(static_cast<ITestEvent*>(new TTestEvent)));
  // Three calls came from the first event; a fourth would mean that a subscription outlived
  // Unsubscribe.
  EXPECT_EQ(first.Calls.size() + raiser.Calls.size() + last.Calls.size(), 3u);
}

// Regression: a thread-local with a destructor in the bus pinned the package in memory once the main thread had
// delivered or unsubscribed, so an unloaded host stayed loaded and the next load reused its old state.
TEST_F(Services, PackageStillUnloadsAfterTheBusWorkedOnTheMainThread) {
  auto bus = Service<IZantEventBus>();
  ASSERT_TRUE(bus);
  TListener listener;
  bus->SubscribeHandler(ITestEvent::IID, zant::plugin::MakeEventHandler<&TListener::OnEvent>(&listener), "OnEvent");
  bus->Publish(IntfPtr<IInterface>(static_cast<ITestEvent*>(new TTestEvent)));
  bus->Unsubscribe(&listener);
  EXPECT_EQ(listener.Calls, (Lines{"event"}));
  // Both references lead into the package and are dropped while its code is still mapped.
  bus = nullptr;
  FFunctions = nullptr;
  Unload();
  // RTLD_NOLOAD loads nothing: it gives a handle only if the package is still in memory. Such a
  // handle counts as a further reference and has to be closed.
  void* still = dlopen(PackageFile().c_str(), RTLD_LAZY | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr);
  if (still) dlclose(still);
}

}  // namespace
}  // namespace hosttest
