// The auto-reload satellite loaded by the real host package into the headless IDE: files open in the IDE and
// changed on disk by the test are reloaded, skipped or left alone as the user expects. The changes are real
// (renames onto the file, rewrites in place, deletions) and reach the satellite through its file system
// monitor; the test pumps until the satellite reports them and moves a manual clock for the settling time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ZantSatelliteTest.h"
#include "ide/Builder.h"
#include "ide/Modules.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Graphics.h"
#include "vcl/Windows.h"

namespace freshwatchtest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kMenu = "Freshwatch: reload external changes";

class TNotifierBase : public rtl::TInterfacedObject<ota::IOTAIDENotifier> {
 public:
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void FileNotification(ota::TOTAFileNotification, const std::string&, bool&) override {}
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool&) override {}
  void AfterCompile(bool) override {}
};

// Another IDE add-in that refuses to let one file close.
class TKeepOpen : public TNotifierBase {
 public:
  explicit TKeepOpen(std::string file) : FFile(std::move(file)) {}
  void FileNotification(ota::TOTAFileNotification code, const std::string& file, bool& cancel) override {
    if (code == ota::ofnFileClosing && file == FFile) cancel = true;
  }

 private:
  std::string FFile;
};

class Freshwatch : public zant::test::TSatelliteTest {
 protected:
  Freshwatch() {
    rtl::ForceDirectories(FDir / "src");
    rtl::ForceDirectories(FDir / "outside");
  }

  void Start() {
    Install({ZANT_FRESHWATCH_PLUGIN});
    EXPECT_TRUE(Boxes([&] { ASSERT_TRUE(Load()); }).empty());
  }

  std::string Source(const std::string& name, const std::string& text = "unit A;\n") {
    const std::string path = FDir / ("src/" + name);
    rtl::WriteFileAtomic(path, text);
    return path;
  }
  ide::TModule* Open(const std::string& path) {
    EXPECT_TRUE(FIde.Modules().OpenFile(path)) << path;
    return FIde.Modules().Find(path);
  }
  std::string Buffer(const std::string& path) {
    ide::TModule* module = FIde.Modules().Find(path);
    return module ? module->SourceEditor()->GetContent() : "<closed>";
  }

  // Gives the file a time stamp of its own: the IDE tells a changed file by its time stamp, and two writes
  // within one tick of the file system's clock would look alike.
  void Stamp(const std::string& path) {
    static int step = 0;
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::hours(1) + std::chrono::seconds(++step));
  }
  // Another program saves the file by moving a finished file onto it: the one change the satellite sees.
  void Replace(const std::string& path, const std::string& text) {
    const std::string temp = FDir / "outside/next";
    rtl::WriteFileAtomic(temp, text);
    Stamp(temp);
    fs::rename(temp, path);
  }
  // The same from a temporary file beside it: a rename within the folder.
  void RenameOnto(const std::string& path, const std::string& text) {
    const std::string temp = path + ".~tmp";
    rtl::WriteFileAtomic(temp, text);
    Stamp(temp);
    fs::rename(temp, path);
  }
  // Rewritten in place: several writes, each reported.
  void Rewrite(const std::string& path, const std::string& text) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    Stamp(path);
  }

  int Count(const std::string& line) {
    const Lines lines = ZantLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  static std::string Changed(const std::string& path) { return "[Freshwatch] [Debug] Change detected: " + path; }
  static std::string Requested(const std::string& path) { return "[Freshwatch] [Info] Reload requested: " + path; }
  // Pumps until the satellite has taken in the n-th change of the file.
  void WaitForChange(const std::string& path, int n = 1) {
    ASSERT_TRUE(FIde.PumpUntil([&] { return Count(Changed(path)) >= n; })) << "no change " << n << " of " << path;
  }
  static void Advance(std::chrono::milliseconds ms) { rtl::MainLoop::AdvanceAndPump(ms); }
  // Lets settling time pass until the buffer shows text (for changes reported more than once).
  bool SettlesTo(const std::string& path, const std::string& text) {
    return FIde.PumpUntil([&] {
      Advance(200ms);
      return Buffer(path) == text;
    });
  }

  rtl::TManualClockScope FClock;
};

TEST_F(Freshwatch, WatchesTheOpenFilesAndSwitchesFromItsMenu) {
  const std::string a = Source("a.pas"), b = Source("b.pas");
  Open(a);
  Start();
  EXPECT_TRUE(Logged("[Freshwatch] [Debug] Watching file: " + a));
  EXPECT_TRUE(Logged("[Freshwatch] [Info] Freshwatch active - watching the files open in the IDE"));
  vcl::TMenuItem* item = ZantMenuItem(kMenu);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->Checked());

  Open(b);
  EXPECT_TRUE(Logged("[Freshwatch] [Debug] Watching file: " + b));
  FIde.Modules().Find(b)->CloseModule(true);
  EXPECT_TRUE(Logged("[Freshwatch] [Debug] Stopped watching: " + b));

  ASSERT_TRUE(ClickZantMenu(kMenu));
  EXPECT_FALSE(item->Checked());
  ASSERT_TRUE(ClickZantMenu(kMenu));
  EXPECT_TRUE(item->Checked());
  Lines lines = ZantLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
            (Lines{"[Freshwatch] [Info] Freshwatch switched off", "[Freshwatch] [Info] Freshwatch switched on"}));

  // Switched on again, the files are still watched.
  Replace(a, "unit A; { new }\n");
  WaitForChange(a);
  Advance(200ms);
  EXPECT_EQ(Buffer(a), "unit A; { new }\n");

  EXPECT_TRUE(Boxes([&] { Unload(); }).empty());
  EXPECT_EQ(ZantMenu(), nullptr);
}

TEST_F(Freshwatch, ReloadsOnceTwoHundredMillisecondsAfterTheLastChange) {
  const std::string a = Source("a.pas"), b = Source("b.pas");
  Open(a);
  Open(b);
  Start();
  Replace(a, "one");
  WaitForChange(a, 1);
  Advance(100ms);
  Replace(a, "two");
  WaitForChange(a, 2);
  Advance(150ms);
  EXPECT_EQ(Count(Requested(a)), 0) << "the second change moved the reload";
  Replace(a, "three");
  WaitForChange(a, 3);
  Advance(199ms);
  EXPECT_EQ(Count(Requested(a)), 0);
  Advance(1ms);
  EXPECT_EQ(Count(Requested(a)), 1);
  EXPECT_EQ(Buffer(a), "three");
  Advance(1s);
  EXPECT_EQ(Count(Requested(a)), 1);
  EXPECT_EQ(Count(Requested(b)), 0);
  EXPECT_EQ(Buffer(b), "unit A;\n");
}

TEST_F(Freshwatch, ADeletedFileIsLeftAloneAndAFileRenamedOrWrittenOntoItsNameIsReloaded) {
  const std::string a = Source("a.pas"), b = Source("b.pas");
  Open(a);
  Open(b);
  Start();
  fs::remove(a);
  Replace(b, "b2");
  WaitForChange(b);  // the deletion came first
  Advance(200ms);
  EXPECT_EQ(Count(Changed(a)), 0);
  EXPECT_EQ(Buffer(a), "unit A;\n") << "the module keeps its text";
  EXPECT_EQ(Buffer(b), "b2");

  RenameOnto(a, "renamed into place");
  WaitForChange(a);
  Advance(200ms);
  EXPECT_EQ(Count(Requested(a)), 1);
  EXPECT_EQ(Buffer(a), "renamed into place");

  Rewrite(a, "rewritten in place");
  EXPECT_TRUE(SettlesTo(a, "rewritten in place"));
}

TEST_F(Freshwatch, UnsavedChangesAreNeverOverwritten) {
  const std::string a = Source("a.pas");
  ide::TModule* module = Open(a);
  Start();
  module->SourceEditor()->SetContent("unit A; { mine }\n");
  const std::string skipped = "[Freshwatch] [Info] Skipped (unsaved changes): " + a;
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    Replace(a, "outside " + std::to_string(n));
    WaitForChange(a, n);
    Advance(200ms);
    EXPECT_EQ(Count(skipped), n) << "each change is judged again";
    EXPECT_EQ(Buffer(a), "unit A; { mine }\n");
  }
  EXPECT_EQ(Count(Requested(a)), 0);

  // Once the user saved, outside changes come in again.
  ASSERT_TRUE(module->Save(false, false));
  Replace(a, "outside 3");
  EXPECT_TRUE(SettlesTo(a, "outside 3"));
  EXPECT_EQ(Count(skipped), 2);
}

TEST_F(Freshwatch, AFormUnitIsNeverReloadedAndSaysSoOncePerChange) {
  const std::string unit = Source("Main.pas", "unit Main;\n");
  Source("Main.dfm", "object frmMain: TfrmMain\nend\n");
  ide::TModule* module = Open(unit);
  ASSERT_NE(module->FormEditor(), nullptr);
  Start();
  const std::string warning =
      "[Freshwatch] [Warning] Form unit is not reloaded automatically - please close and reopen it: " + unit;
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    Replace(unit, "unit Main; { " + std::to_string(n) + " }\n");
    WaitForChange(unit, n);
    Advance(1s);
    EXPECT_EQ(Count(warning), n);
  }
  EXPECT_EQ(Buffer(unit), "unit Main;\n");

  // With unsaved changes the skip is what the user reads.
  module->SourceEditor()->SetContent("unit Main; { mine }\n");
  Replace(unit, "unit Main; { 3 }\n");
  WaitForChange(unit, 3);
  Advance(200ms);
  EXPECT_EQ(Count("[Freshwatch] [Info] Skipped (unsaved changes): " + unit), 1);
  EXPECT_EQ(Count(warning), 2);
  EXPECT_EQ(Count(Requested(unit)), 0);
}

TEST_F(Freshwatch, WhatTheIdeSavesItselfIsNeverTakenForAnotherProgramsChange) {
  const std::string unit = Source("Main.pas", "unit Main;\n");
  Source("Main.dfm", "object frmMain: TfrmMain\nend\n");
  const std::string witness = Source("Witness.pas");
  ide::TModule* form = Open(unit);
  Open(witness);
  Start();
  // Opened while the satellite runs: its saves are followed from the moment it is open.
  const std::string later = Source("Later.pas");
  ide::TModule* plain = Open(later);
  const std::string warning =
      "[Freshwatch] [Warning] Form unit is not reloaded automatically - please close and reopen it: " + unit;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    form->SourceEditor()->SetContent("unit Main; { " + std::to_string(n) + " }\n");
    ASSERT_TRUE(form->Save(false, false));
    plain->SourceEditor()->SetContent("unit Later; { " + std::to_string(n) + " }\n");
    ASSERT_TRUE(plain->Save(false, false));
    // The file system reports the saves before this outside change of another open file: once the satellite
    // has taken that in, it has seen the saves too.
    Replace(witness, "unit A; { " + std::to_string(n) + " }\n");
    WaitForChange(witness, n);
    Advance(1s);
    EXPECT_EQ(Count(Requested(witness)), n);
  }
  EXPECT_EQ(Count(warning), 0);
  for (const std::string& own : {unit, later}) {
    EXPECT_EQ(Count(Changed(own)), 0) << own;
    EXPECT_EQ(Count(Requested(own)), 0) << own;
  }

  // Another program's write after the IDE's save is an outside change again.
  Replace(unit, "unit Main; { outside }\n");
  Replace(later, "unit Later; { outside }\n");
  WaitForChange(later);
  Advance(1s);
  EXPECT_EQ(Count(warning), 1);
  EXPECT_EQ(Buffer(later), "unit Later; { outside }\n");
}

TEST_F(Freshwatch, ChangesDuringACompileAreReloadedAfterTheLastCompileEnds) {
  const std::string a = Source("a.pas");
  Open(a);
  Start();
  EXPECT_TRUE(FIde.Ide().NotifyBeforeCompile(nullptr)) << "the satellite never cancels a compile";
  FIde.Ide().NotifyBeforeCompile(nullptr);
  Replace(a, "during the compile");
  WaitForChange(a);
  Advance(1s);
  FIde.Ide().NotifyAfterCompile(true);
  Advance(1s);
  EXPECT_EQ(Count(Requested(a)), 0) << "one compile still runs";
  FIde.Ide().NotifyAfterCompile(false);
  Advance(199ms);
  EXPECT_EQ(Count(Requested(a)), 0);
  Advance(1ms);
  EXPECT_EQ(Count(Requested(a)), 1);
  EXPECT_EQ(Buffer(a), "during the compile");
}

// A project opened and built in the IDE: its files are watched from the IDE's own notifications, and a file
// changed while the builder runs is reloaded 200 ms after the compile ended.
TEST_F(Freshwatch, AProjectBuiltInTheIdeHasItsChangesReloadedAfterTheCompile) {
  fs::copy(ZANT_FRESHWATCH_FIXTURES "/Demo", FDir / "Demo", fs::copy_options::recursive);
  const std::string project = FDir / "Demo/Demo.dproj", main = FDir / "Demo/Demo.dpr";
  const std::string helper = FDir / "Demo/Helper.pas";
  Start();
  rtl::IntfPtr<ota::IOTAActionServices> actions;
  ASSERT_TRUE(rtl::Supports(ota::BorlandIDEServices, actions));
  ASSERT_TRUE(actions->OpenProject(project, false));
  ASSERT_TRUE(actions->OpenFile(helper));
  for (const std::string& file : {project, main, helper})
    EXPECT_EQ(Count("[Freshwatch] [Debug] Watching file: " + file), 1) << file;

  FIde.Projects().Builder().SetShowProgress(false);
  rtl::MainLoop::Post([&] {
    Replace(helper, "unit Helper; { while compiling }\n");
    WaitForChange(helper);
    rtl::Clock::Advance(1000ms);  // the scripted compile takes a second
  });
  rtl::IntfPtr<ota::IOTAModuleServices> modules;
  ASSERT_TRUE(rtl::Supports(ota::BorlandIDEServices, modules));
  ASSERT_TRUE(modules->GetActiveProject()->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_EQ(Count(Changed(helper)), 1);
  Advance(199ms);
  EXPECT_EQ(Count(Requested(helper)), 0) << "the 200 ms count from the compile's end";
  Advance(1ms);
  EXPECT_EQ(Count(Requested(helper)), 1);
  EXPECT_EQ(Buffer(helper), "unit Helper; { while compiling }\n");

  // The project file itself is a module: another program's change to it is reloaded too.
  Replace(project, rtl::ReadFileBytes(ZANT_FRESHWATCH_FIXTURES "/Demo/Demo.dproj"));
  WaitForChange(project);
  Advance(200ms);
  EXPECT_EQ(Count(Requested(project)), 1);
}

TEST_F(Freshwatch, AModalDialogOrADragHoldsTheReloadBack) {
  const std::string a = Source("a.pas");
  Open(a);
  Start();
  int duringDialog = -1;
  {
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      Replace(a, "while a dialog is open");
      WaitForChange(a);
      Advance(1s);
      duringDialog = Count(Requested(a));
      vcl::ClickButton(form, "OK");
    });
    vcl::ShowMessage("Busy");
  }
  EXPECT_EQ(duringDialog, 0);
  Advance(200ms);
  EXPECT_EQ(Count(Requested(a)), 1);
  EXPECT_EQ(Buffer(a), "while a dialog is open");

  auto* form = new vcl::TForm(nullptr);
  auto* panel = new vcl::TPanel(form);
  panel->SetBounds(0, 0, 100, 100);
  panel->SetParent(form);
  form->Show();
  vcl::input::MouseDown(panel, vcl::mbLeft, 10, 10);
  ASSERT_NE(vcl::GetCapture(), nullptr);
  Replace(a, "while the mouse drags");
  WaitForChange(a, 2);
  Advance(1s);
  EXPECT_EQ(Count(Requested(a)), 1);
  vcl::input::MouseUp(panel, vcl::mbLeft, 60, 10);
  Advance(200ms);
  EXPECT_EQ(Count(Requested(a)), 2);
  EXPECT_EQ(Buffer(a), "while the mouse drags");
  form->Free();
}

TEST_F(Freshwatch, AFailedReloadIsLoggedAndTheOtherFilesAreStillReloaded) {
  const std::string a = Source("a.pas"), b = Source("b.pas");
  Open(a);
  Open(b);
  Start();
  // a becomes a link to nothing: the IDE cannot read it.
  fs::create_symlink(FDir / "nowhere.pas", FDir / "outside/link");
  fs::rename(FDir / "outside/link", a);
  Replace(b, "b2");
  WaitForChange(a);
  WaitForChange(b);
  Advance(200ms);
  const std::string failed = "[Freshwatch] [Error] Reload failed (" + a + "): ";
  const Lines lines = ZantLines();
  auto error = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(failed, 0) == 0; });
  ASSERT_NE(error, lines.end());
  EXPECT_GT(error->size(), failed.size()) << "the reason follows";
  EXPECT_EQ(Buffer(b), "b2");

  Replace(b, "b3");
  WaitForChange(b, 2);
  Advance(200ms);
  EXPECT_EQ(Buffer(b), "b3") << "the failure left nothing held back";
}

TEST_F(Freshwatch, AClosedFileIsNoLongerWatchedAndItsPendingChangeIsDropped) {
  const std::string a = Source("a.pas"), b = Source("b.pas");
  Open(a);
  Open(b);
  Start();
  FIde.Modules().Find(a)->CloseModule(true);
  EXPECT_TRUE(Logged("[Freshwatch] [Debug] Stopped watching: " + a));
  Replace(a, "after closing");
  Replace(b, "b2");
  WaitForChange(b);  // a's change came first
  EXPECT_EQ(Count(Changed(a)), 0);
  Advance(200ms);
  EXPECT_EQ(Count(Requested(b)), 1);

  Replace(b, "b3");
  WaitForChange(b, 2);
  FIde.Modules().Find(b)->CloseModule(true);
  Advance(1s);
  EXPECT_EQ(Count(Requested(b)), 1) << "closed before it settled: dropped";
}

TEST_F(Freshwatch, DesktopLoadsAndProjectSwitchesResynchronise) {
  const std::string a = Source("a.pas"), b = Source("b.pas");
  Open(a);
  Open(b);
  Start();
  rtl::IntfPtr<ota::IOTAServices> services;
  ASSERT_TRUE(rtl::Supports(ota::BorlandIDEServices, services));
  const int keeper = services->AddNotifier(new TKeepOpen(b));

  // b stays open because another add-in refused; the satellite heard the closing all the same.
  EXPECT_FALSE(FIde.Modules().Find(b)->CloseModule(false));
  EXPECT_TRUE(Logged("[Freshwatch] [Debug] Stopped watching: " + b));
  FIde.Ide().NotifyFile(ota::ofnProjectDesktopLoad, FDir / "src/Group.dsk");
  FIde.Ide().NotifyFile(ota::ofnProjectDesktopLoad, FDir / "src/Group.dsk");
  EXPECT_EQ(Count("[Freshwatch] [Debug] Watching file: " + b), 2);
  EXPECT_EQ(Count("[Freshwatch] [Debug] Watching file: " + a), 1) << "a file that stays open keeps its one watch";

  EXPECT_FALSE(FIde.Modules().Find(b)->CloseModule(false));
  FIde.Ide().NotifyFile(ota::ofnActiveProjectChanged, FDir / "src/Other.dproj");
  EXPECT_EQ(Count("[Freshwatch] [Debug] Watching file: " + b), 3);
  Replace(b, "b2");
  WaitForChange(b);
  Advance(200ms);
  EXPECT_EQ(Buffer(b), "b2");
  services->RemoveNotifier(keeper);
}

TEST_F(Freshwatch, UnloadedWithAReloadPendingNothingIsReloaded) {
  const std::string a = Source("a.pas");
  Open(a);
  Start();
  Replace(a, "too late");
  WaitForChange(a);
  Unload();
  Advance(1s);
  EXPECT_EQ(Buffer(a), "unit A;\n");
}

// What the user reads in the message view's "Zant" group, painted to $ZANT_TEST_OUTPUT/freshwatch_messages.png.
TEST_F(Freshwatch, TheMessageViewTellsTheUserWhatHappened) {
  const std::string a = Source("Reloaded.pas"), b = Source("Edited.pas");
  const std::string form = Source("Form.pas");
  Source("Form.dfm", "object frm: Tfrm\nend\n");
  Open(a);
  Open(b)->SourceEditor()->SetContent("unit B; { mine }\n");
  Open(form);
  Start();
  for (const std::string& path : {a, b, form}) Replace(path, "changed\n");
  for (const std::string& path : {a, b, form}) WaitForChange(path);
  Advance(200ms);

  const Lines names = FIde.Ide().MessageGroupNames();
  const auto group = std::find(names.begin(), names.end(), "Zant");
  ASSERT_NE(group, names.end());
  vcl::TBitmap picture(900, 200);
  {
    vcl::TRasterCanvas canvas(&picture);
    canvas.Brush()->SetColor(vcl::clWindow);
    canvas.FillRect(vcl::TRect{0, 0, 900, 200});
    FIde.Ide().MessageView()->PaintGroup(static_cast<int>(group - names.begin()), canvas, 900);
  }
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  const std::string folder = dir && *dir ? dir : FDir / "output";
  rtl::ForceDirectories(folder);
  picture.SaveToFile(folder + "/freshwatch_messages.png");
  EXPECT_TRUE(rtl::FileExists(folder + "/freshwatch_messages.png"));
  EXPECT_EQ(Count(Requested(a)), 1);
  EXPECT_EQ(Count("[Freshwatch] [Info] Skipped (unsaved changes): " + b), 1);
  EXPECT_EQ(Buffer(b), "unit B; { mine }\n");
}

TEST_F(Freshwatch, AGermanIdeShowsTheGermanTexts) {
  FIde.SetLanguage("de");
  const std::string a = Source("a.pas");
  Open(a);
  Start();
  EXPECT_TRUE(Logged("[Freshwatch] [Debug] Ueberwache Datei: " + a));
  EXPECT_TRUE(Logged("[Freshwatch] [Info] Freshwatch aktiv - ueberwache die in der IDE offenen Dateien"));
  ASSERT_TRUE(ClickZantMenu("Freshwatch: externe Aenderungen neu laden"));
  EXPECT_TRUE(Logged("[Freshwatch] [Info] Freshwatch ausgeschaltet"));
  ASSERT_TRUE(ClickZantMenu("Freshwatch: externe Aenderungen neu laden"));
  EXPECT_TRUE(Logged("[Freshwatch] [Info] Freshwatch eingeschaltet"));
  Replace(a, "neu");
  ASSERT_TRUE(FIde.PumpUntil([&] { return Logged("[Freshwatch] [Debug] Aenderung erkannt: " + a); }));
  Advance(200ms);
  EXPECT_TRUE(Logged("[Freshwatch] [Info] Reload angefordert: " + a));
  FIde.Modules().Find(a)->CloseModule(true);
  EXPECT_TRUE(Logged("[Freshwatch] [Debug] Ueberwachung beendet: " + a));
}

}  // namespace
}  // namespace freshwatchtest
