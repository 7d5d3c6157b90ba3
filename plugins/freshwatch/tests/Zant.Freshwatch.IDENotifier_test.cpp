// The auto-reload IDE notifier: which IDE events reach the monitor, and nothing once it is detached.
#include "Zant.Freshwatch.IDENotifier.h"

#include <functional>

#include "FreshwatchTest.h"

namespace freshwatchtest {
namespace {

using zant::freshwatch::IFreshwatchNotifierLink;
using zant::freshwatch::TFreshwatchIDENotifier;

// Sends IDE notifications straight to a notifier built on the fixture's monitor and judges the
// effect by the log lines the monitor writes. File events should show up as watches starting or
// stopping, and compile events as reloads held back or released. Because the log and the
// suppression count carry over between steps, each test drains the log with Take and depends on
// the order of its calls.
class IDENotifier : public TFreshwatchTest {
 protected:
  rtl::IntfPtr<ota::IOTAIDENotifier> FNotifier{
      static_cast<ota::IOTAIDENotifier*>(new TFreshwatchIDENotifier(&FMonitor))};

  // Sends one file notification; the notifier never cancels.
  void Notify(ota::TOTAFileNotification code, const std::string& file) {
    bool cancel = false;
    FNotifier->FileNotification(code, file, cancel);
    EXPECT_FALSE(cancel);
  }
  // Whether a change of path, settled, is reloaded now.
  bool ReloadsNow(const std::string& path) {
    // The change goes directly to the monitor, so the answer depends on the module being open and
    // on suppression, not on a watch.
    Change(path);
    Advance(200ms);
    const Lines lines = Take();
    return std::find(lines.begin(), lines.end(), Line("Info", "Reload requested: " + path)) != lines.end();
  }
};

TEST_F(IDENotifier, FileNotificationsDriveTheWatches) {
  const std::string a = Source("a.pas"), b = Source("b.pas");
  Open(a);
  Open(b);
  struct Case {
    ota::TOTAFileNotification Code;
    std::string File;
    Lines Expected;
  };
  // The rows share one monitor, so their order matters. Closing a only sends the notification and
  // its module stays open, so the desktop load watches a again along with b. After b's closing,
  // the project change adds b alone, and the second desktop load finds both watched and logs
  // nothing.
  const std::vector<Case> cases = {
      {ota::ofnFileOpening, a, {Line("Debug", "Watching file: " + a)}},
      {ota::ofnFileOpened, b, {}},
      {ota::ofnFileClosing, a, {Line("Debug", "Stopped watching: " + a)}},
      {ota::ofnProjectDesktopLoad, FDir / "p.dsk",
       {Line("Debug", "Watching file: " + a), Line("Debug", "Watching file: " + b)}},
      {ota::ofnFileClosing, b, {Line("Debug", "Stopped watching: " + b)}},
      {ota::ofnActiveProjectChanged, FDir / "p.dproj", {Line("Debug", "Watching file: " + b)}},
      {ota::ofnProjectDesktopLoad, FDir / "p.dsk", {}},
      {ota::ofnDefaultDesktopLoad, FDir / "d.dsk", {}},
      {ota::ofnDefaultDesktopSave, FDir / "d.dsk", {}},
      {ota::ofnProjectDesktopSave, FDir / "p.dsk", {}},
      {ota::ofnPackageInstalled, FDir / "x.bpl", {}},
      {ota::ofnPackageUninstalled, FDir / "x.bpl", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Code));
    Notify(c.Code, c.File);
    EXPECT_EQ(Take(), c.Expected);
  }
}

TEST_F(IDENotifier, EveryCompileEndReleasesOneSuppressionAndCodeInsightNone) {
  const std::string a = Source("a.pas");
  Open(a);
  rtl::IntfPtr<ota::IOTAIDENotifier50> n50;
  ASSERT_TRUE(rtl::Supports(FNotifier, n50));
  struct Case {
    const char* Name;
    std::function<void(bool& cancel)> Before;
    std::function<void()> After;
    bool Holds;
  };
  const std::vector<Case> cases = {
      {"plain", [&](bool& cancel) { FNotifier->BeforeCompile(nullptr, cancel); },
       [&] { FNotifier->AfterCompile(false); }, true},
      {"50", [&](bool& cancel) { n50->BeforeCompile(nullptr, false, cancel); }, [&] { n50->AfterCompile(true, false); },
       true},
      {"50 code insight", [&](bool& cancel) { n50->BeforeCompile(nullptr, true, cancel); },
       [&] { n50->AfterCompile(true, true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    bool cancel = false;
    c.Before(cancel);
    EXPECT_FALSE(cancel);
    // While a compile holds, the change stays pending; under code insight it is reloaded here,
    // which leaves nothing for the compile end to release.
    EXPECT_EQ(ReloadsNow(a), !c.Holds);
    c.After();
    Advance(200ms);
    const Lines expected = c.Holds ? Lines{Line("Info", "Reload requested: " + a)} : Lines{};
    EXPECT_EQ(Take(), expected) << "a held-back change is reloaded when the compile ends, failed or not";
    // A code-insight end must not eat the suppression of a real compile.
    FMonitor.BeginSuppress();
    // With one suppression open, a real compile end takes the count from 1 to 0 and the next
    // change reloads; a code-insight end leaves it at 1.
    c.After();
    EXPECT_EQ(ReloadsNow(a), c.Holds);
    // After a real compile this end is surplus and changes nothing; after code insight it frees
    // the pending change, which the next two lines flush before the next case.
    FMonitor.EndSuppress();
    Advance(200ms);
    Take();
  }
}

TEST_F(IDENotifier, ADetachedNotifierReachesNoMonitor) {
  const std::string a = Source("a.pas");
  Open(a);
  rtl::IntfPtr<IFreshwatchNotifierLink> link;
  ASSERT_TRUE(rtl::Supports(FNotifier, link));
  link->Detach();
  // While attached, either of these two notifications would log a watch for a.
  Notify(ota::ofnFileOpening, a);
  Notify(ota::ofnProjectDesktopLoad, FDir / "p.dsk");
  bool cancel = false;
  FNotifier->BeforeCompile(nullptr, cancel);
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(ReloadsNow(a)) << "the compile start never reached the monitor";
}

}  // namespace
}  // namespace freshwatchtest
