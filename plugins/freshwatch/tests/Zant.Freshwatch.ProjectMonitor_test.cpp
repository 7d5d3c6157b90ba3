// The auto-reload monitor on its own: which files it watches, which changes it takes in, how they settle and
// what holds them back. Changes are handed to it directly, so every step is exact on the manual clock; the
// package tests show the same on real files through the host.
#include "Zant.Freshwatch.ProjectMonitor.h"

#include <filesystem>

#include "FreshwatchTest.h"
#include "vcl/Forms.h"
#include "vcl/Windows.h"

namespace freshwatchtest {
namespace {

using namespace zant::lib;

class ProjectMonitor : public TFreshwatchTest {};

TEST_F(ProjectMonitor, WatchesExistingFilesOnceUnderTheirNormalisedName) {
  const std::string a = Source("a.pas");
  std::filesystem::create_directory(FDir / "sub");
  std::filesystem::create_symlink(a, FDir / "link.pas");
  std::filesystem::create_symlink(FDir / "gone.pas", FDir / "dangling.pas");

  FMonitor.WatchFile("");
  FMonitor.WatchFile(FDir / "missing.pas");
  FMonitor.WatchFile(FDir / "dangling.pas");
  EXPECT_TRUE(Take().empty()) << "nothing to watch: nothing recorded";

  FMonitor.WatchFile(FDir / "sub/../a.pas");
  FMonitor.WatchFile(a);
  FMonitor.WatchFile(FDir / "A.PAS");
  FMonitor.WatchFile(FDir / "link.pas");
  EXPECT_EQ(Take(),
            (Lines{Line("Debug", "Watching file: " + a), Line("Debug", "Watching file: " + FDir / "link.pas")}));

  // Unwatching under another letter case ends the registration made under the first spelling.
  FMonitor.UnwatchFile(FDir / "A.PAS");
  FMonitor.UnwatchFile(a);
  FMonitor.UnwatchFile("");
  FMonitor.UnwatchFile(FDir / "missing.pas");
  EXPECT_EQ(Take(), (Lines{Line("Debug", "Stopped watching: " + a)}));
  FMonitor.WatchFile(a);
  EXPECT_EQ(Take(), (Lines{Line("Debug", "Watching file: " + a)}));

  // One registration left: a real change is reported once (a second one would come in the same delivery).
  std::filesystem::create_directory(FDir / "outside");
  rtl::WriteFileAtomic(FDir / "outside/a.pas", "unit A; { new }\n");
  std::filesystem::rename(FDir / "outside/a.pas", a);
  ASSERT_TRUE(FIde.PumpUntil([&] { return !FMain->Log.empty(); }));
  EXPECT_EQ(Take(), (Lines{Line("Debug", "Change detected: " + a)}));
}

TEST_F(ProjectMonitor, SyncOpenFilesFollowsTheModulesOpenInTheIde) {
  const std::string a = Source("a.pas"), b = Source("b.pas"), c = Source("c.pas");
  auto ma = Open(a);
  auto mb = Open(b);
  FMonitor.SyncOpenFiles();
  EXPECT_EQ(Take(), (Lines{Line("Debug", "Watching file: " + a), Line("Debug", "Watching file: " + b)}));

  // b closed and c opened without a word to the monitor; c's file is gone from disk until it is saved.
  mb->CloseModule(true);
  auto mc = Open(c);
  std::filesystem::remove(c);
  FMonitor.SyncOpenFiles();
  EXPECT_EQ(Take(), (Lines{Line("Debug", "Stopped watching: " + b)})) << "a keeps its watch, c is not there";
  rtl::WriteFileAtomic(c, "unit C;\n");
  FMonitor.SyncOpenFiles();
  EXPECT_EQ(Take(), (Lines{Line("Debug", "Watching file: " + c)}));

  // Without module services no module is open as far as the monitor knows, and nothing is reloaded.
  FIde.Ide().SetServiceEnabled(ota::IOTAModuleServices::IID, false);
  FMonitor.SyncOpenFiles();
  Lines stopped = Take();
  std::sort(stopped.begin(), stopped.end());
  EXPECT_EQ(stopped, (Lines{Line("Debug", "Stopped watching: " + a), Line("Debug", "Stopped watching: " + c)}));
  Change(a);
  Advance(1s);
  EXPECT_EQ(Take(), (Lines{Line("Debug", "Change detected: " + a)}));
}

TEST_F(ProjectMonitor, OnlyChangesThatBringNewContentAreReloaded) {
  struct Case {
    TFileChangeType Type;
    bool Reloaded;
  };
  const std::vector<Case> cases = {
      {fcAdded, true}, {fcModified, true}, {fcRenamedNew, true}, {fcRemoved, false}, {fcRenamedOld, false}};
  const std::string a = Source("a.pas");
  Open(a);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    Change(a, c.Type);
    Advance(200ms);
    const Lines expected =
        c.Reloaded ? Lines{Line("Debug", "Change detected: " + a), Line("Info", "Reload requested: " + a)} : Lines{};
    EXPECT_EQ(Take(), expected);
  }
}

TEST_F(ProjectMonitor, ChangesSettleTwoHundredMillisecondsAfterTheLastOne) {
  const std::string a = Source("a.pas"), b = Source("b.pas");
  Open(a);
  Open(b);
  Change(a);
  Advance(100ms);
  Change(FDir / "A.pas");  // the same file in another letter case is one pending entry
  Advance(150ms);
  Change(b);
  Advance(199ms);
  Lines lines = Take();
  EXPECT_EQ(lines.size(), 3u) << "three changes, no reload yet";
  Advance(1ms);
  EXPECT_EQ(Take(), (Lines{Line("Info", "Reload requested: " + a), Line("Info", "Reload requested: " + b)}));
  Advance(1s);
  EXPECT_TRUE(Take().empty()) << "nothing left pending";
}

TEST_F(ProjectMonitor, SwitchedOffItTakesInNoChangesButFinishesPendingOnes) {
  const std::string a = Source("a.pas");
  Open(a);
  FMonitor.SetEnabled(false);
  Change(a);
  Advance(1s);
  EXPECT_TRUE(Take().empty());

  FMonitor.SetEnabled(true);
  Change(a);
  FMonitor.SetEnabled(false);
  Advance(200ms);
  EXPECT_EQ(Take(), (Lines{Line("Debug", "Change detected: " + a), Line("Info", "Reload requested: " + a)}));
}

TEST_F(ProjectMonitor, ReloadsWaitUntilTheLastSuppressionEnds) {
  const std::string a = Source("a.pas");
  Open(a);
  const Lines reload = {Line("Info", "Reload requested: " + a)};
  FMonitor.BeginSuppress();
  FMonitor.BeginSuppress();
  Change(a);
  Take();
  Advance(1s);
  FMonitor.EndSuppress();
  Advance(1s);
  EXPECT_TRUE(Take().empty()) << "one suppression is still open";
  FMonitor.EndSuppress();
  Advance(199ms);
  EXPECT_TRUE(Take().empty()) << "the 200 ms start again when the last one ends";
  Advance(1ms);
  EXPECT_EQ(Take(), reload);

  // Surplus ends leave the count at 0: the next begin holds back again, its end releases.
  FMonitor.EndSuppress();
  FMonitor.EndSuppress();
  FMonitor.BeginSuppress();
  Change(a);
  Take();
  Advance(1s);
  EXPECT_TRUE(Take().empty());
  FMonitor.EndSuppress();
  Advance(200ms);
  EXPECT_EQ(Take(), reload);
  FMonitor.EndSuppress();
  Advance(1s);
  EXPECT_TRUE(Take().empty()) << "an end with nothing pending starts nothing";
}

TEST_F(ProjectMonitor, AModalLoopOrAMouseCaptureHoldsReloadsBack) {
  const std::string a = Source("a.pas");
  Open(a);
  const Lines reload = {Line("Info", "Reload requested: " + a)};
  rtl::HWND window = rtl::AllocateHWnd([](rtl::TMessage&) {});
  struct Case {
    const char* Name;
    std::function<void()> Begin, End;
  };
  const std::vector<Case> cases = {
      {"modal", [] { vcl::Application->ModalStarted(); }, [] { vcl::Application->ModalFinished(); }},
      {"capture", [&] { vcl::SetCapture(window); }, [] { vcl::ReleaseCapture(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Begin();
    Change(a);
    Take();
    Advance(1s);
    EXPECT_TRUE(Take().empty());
    c.End();
    Advance(200ms);
    EXPECT_EQ(Take(), reload) << "within 200 ms of the IDE becoming free";
  }
  rtl::DeallocateHWnd(window);
}

TEST_F(ProjectMonitor, DestroyedWithAReloadPendingItLeavesNothingBehind) {
  const std::string a = Source("a.pas");
  Open(a);
  {
    zant::freshwatch::TFreshwatchProjectMonitor monitor;
    monitor.WatchFile(a);
    zant::freshwatch::TFreshwatchMonitorProbe::Change(monitor, a, fcModified);
    Take();
  }
  Advance(1s);
  EXPECT_TRUE(Take().empty()) << "no reload after the monitor is gone, and nothing logged on the way out";
}

}  // namespace
}  // namespace freshwatchtest
