// Tests of the headless IDE's services, seen from a package, and of the package harness.
#include "ide/Ide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "IdeServices.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {

using Lines = std::vector<std::string>;

// Matches whole lines; a line that merely holds the text does not count.
bool Contains(const Lines& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Writes one line for each IDE event it gets, with its own name in front. Several notifiers can
// share a log, which then shows the order of the calls.
class CountingNotifier : public rtl::TInterfacedObject<ota::IOTAIDENotifier> {
 public:
  // The log is held by reference and must outlive the notifier.
  explicit CountingNotifier(Lines& log, std::string name, bool cancel = false)
      : FLog(log), FName(std::move(name)), FCancel(cancel) {}
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void FileNotification(ota::TOTAFileNotification code, const std::string& file, bool& cancel) override {
    FLog.push_back(FName + " " + std::to_string(static_cast<int>(code)) + " " + file);
    // Sets cancel but does not clear it, so it cannot undo what another notifier has decided.
    if (FCancel) cancel = true;
  }
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool&) override { FLog.push_back(FName + " before"); }
  void AfterCompile(bool ok) override { FLog.push_back(FName + (ok ? " after ok" : " after failed")); }

 private:
  Lines& FLog;
  std::string FName;
  bool FCancel;
};

// Asks for each service while it is on, off and on again, through the same global object a package
// uses.
TEST(TIde, ServicesObjectAnswersEachServiceUnlessSwitchedOff) {
  ide::TestIde t;
  const rtl::TGUID services[] = {ota::IOTAServices::IID,          ota::INTAServices::IID,
                                 ota::IOTAMessageServices::IID,   ota::IOTAIDEThemingServices::IID,
                                 ota::IOTAIDEUIServices::IID,     ota::INTAEnvironmentOptionsServices::IID,
                                 ota::IOTAEditorViewServices::IID, ota::IOTAAboutBoxServices::IID,
                                 ota::IOTASplashScreenServices::IID, ota::INTAWelcomePagePluginService::IID,
                                 ota::IOTAModuleServices::IID,    ota::IOTAActionServices::IID,
                                 ota::IOTACompileServices::IID,   ota::IOTAProjectFileStorage::IID,
                                 ota::IOTAPackageServices::IID,   ota::IOTAPackageServices210::IID,
                                 ota::IOTAFileFilterServices::IID};
  ASSERT_NE(ota::BorlandIDEServices, nullptr);
  for (const auto& iid : services) {
    SCOPED_TRACE(rtl::GUIDToString(iid));
    rtl::IntfPtr<rtl::IInterface> out;
    EXPECT_TRUE(rtl::Supports(ota::BorlandIDEServices, iid, out));
    // Switching off acts on requests made from now on: the next Supports fails, and turning the
    // service on again brings it back.
    t.Ide().SetServiceEnabled(iid, false);
    EXPECT_FALSE(rtl::Supports(ota::BorlandIDEServices, iid, out));
    t.Ide().SetServiceEnabled(iid, true);
    EXPECT_TRUE(rtl::Supports(ota::BorlandIDEServices, iid, out));
  }
  t.Ide().SetServiceEnabled(ota::IOTASplashScreenServices::IID, false);
  t.Ide().SetServiceEnabled(ota::INTAWelcomePagePluginService::IID, false);
  // These two services are also reached through globals of their own, which must become null as
  // well, since a package may test the global instead of asking for the interface.
  EXPECT_EQ(ota::SplashScreenServices, nullptr);
  EXPECT_EQ(ota::WelcomePagePluginService, nullptr);
}

TEST(TIde, FileFiltersArePerInstalledPersonality) {
  ide::TestIde t;
  // With one personality installed, calls that name another one must fail instead of making a
  // group nobody can see.
  t.Ide().SetPersonalities({"Delphi.Personality"});
  auto filters = Service<ota::IOTAFileFilterServices>();
  ASSERT_TRUE(filters);
  EXPECT_TRUE(filters->PersonalityExists("delphi.personality"));
  EXPECT_FALSE(filters->PersonalityExists("CPlusPlusBuilder.Personality"));
  EXPECT_FALSE(filters->AddFileFilterGroup("CPlusPlusBuilder.Personality", "SBOM Files"));
  EXPECT_FALSE(filters->AddFileFilterMask("Delphi.Personality", "SBOM Files", "*.cdx.json"));  // no group yet
  EXPECT_TRUE(filters->AddFileFilterGroup("Delphi.Personality", "SBOM Files"));
  // Adding a group or mask twice succeeds but changes nothing. Names match without regard to case
  // and the first spelling stays, as the checks on groups show.
  EXPECT_TRUE(filters->AddFileFilterGroup("Delphi.Personality", "sbom files"));
  EXPECT_TRUE(filters->AddFileFilterMask("Delphi.Personality", "SBOM Files", "*.cdx.json"));
  EXPECT_TRUE(filters->AddFileFilterMask("Delphi.Personality", "SBOM Files", "*.CDX.JSON"));
  auto groups = t.Ide().FileFilterGroups("Delphi.Personality");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].Name, "SBOM Files");
  EXPECT_EQ(groups[0].Masks, Lines{"*.cdx.json"});
  // Adding again succeeds, but removing again fails: the result of a removal tells whether there
  // was something to remove.
  EXPECT_TRUE(filters->RemoveFileFilterMask("Delphi.Personality", "SBOM Files", "*.cdx.json"));
  EXPECT_FALSE(filters->RemoveFileFilterMask("Delphi.Personality", "SBOM Files", "*.cdx.json"));
  EXPECT_TRUE(filters->RemoveFileFilterGroup("Delphi.Personality", "SBOM Files"));
  EXPECT_FALSE(filters->RemoveFileFilterGroup("Delphi.Personality", "SBOM Files"));
  EXPECT_TRUE(t.Ide().FileFilterGroups("Delphi.Personality").empty());
}

TEST(TIde, ServicesReportLanguageRegistryKeyAndMainWindow) {
  // The options are the IDE's root directory, which $(BDS) expands to below, the settings
  // directory and the language.
  ide::TestIde t(ide::TIdeOptions{"/opt/bds", "/tmp/settings", "de"});
  auto s = Service<ota::IOTAServices>();
  ASSERT_TRUE(s);
  // The answer is a list in order of preference, with English behind German. For English itself
  // the list has one entry.
  EXPECT_EQ(s->GetIDEUILanguage(), "de-DE,en-US");
  t.SetLanguage("en");
  EXPECT_EQ(s->GetIDEUILanguage(), "en-US");
  std::string key = s->GetBaseRegistryKey();
  // Compares the last five characters, the backslash and the version, so the part of the key
  // before them may vary.
  EXPECT_EQ(key.substr(key.size() - 5), "\\37.0");
  EXPECT_EQ(s->GetParentHandle(), t.Ide().MainForm()->Handle());
  EXPECT_EQ(s->ExpandRootMacro("$(BDS)/bin"), "/opt/bds/bin");
}

TEST(TIde, IdeNotifiersAreCalledInRegistrationOrderAndCanCancel) {
  ide::TestIde t;
  Lines log;
  auto s = Service<ota::IOTAServices>();
  int a = s->AddNotifier(new CountingNotifier(log, "a"));
  int b = s->AddNotifier(new CountingNotifier(log, "b", true));
  // The answer is false because b cancels. The log below shows that a was still called first.
  EXPECT_FALSE(t.Ide().NotifyFile(ota::ofnFileOpening, "x.pas"));
  // There is no project here. CountingNotifier ignores that argument and leaves the cancel flag
  // alone, so compiling may go on.
  EXPECT_TRUE(t.Ide().NotifyBeforeCompile(nullptr));
  t.Ide().NotifyAfterCompile(false);
  // The number is the notification code as an int: 0 for ofnFileOpening and 1 for ofnFileOpened.
  EXPECT_EQ(log, (Lines{"a 0 x.pas", "b 0 x.pas", "a before", "b before", "a after failed", "b after failed"}));
  // The index from AddNotifier is what removes a notifier. The one for a still works after b is
  // gone.
  s->RemoveNotifier(b);
  log.clear();
  EXPECT_TRUE(t.Ide().NotifyFile(ota::ofnFileOpened, "y.pas"));
  EXPECT_EQ(log, (Lines{"a 1 y.pas"}));
  s->RemoveNotifier(a);
}

TEST(TIde, MessageGroupsHaveTreesAndTabsAndClear) {
  ide::TestIde t;
  auto m = Service<ota::IOTAMessageServices>();
  auto g = m->AddMessageGroup("Zant");
  m->AddTitleMessage("one", g);
  m->AddTitleMessage("two", g);
  // Without a group the message goes to the default one, which MessageLines reads when it gets no
  // name.
  m->AddTitleMessage("default");
  EXPECT_EQ(t.MessageLines("Zant"), (Lines{"one", "two"}));
  EXPECT_EQ(t.MessageLines(), (Lines{"default"}));
  ide::TMessageViewForm* view = t.Ide().MessageView();
  EXPECT_EQ(view->ClassName(), "TMessageViewForm");
  // The trees are components with a running number in their names, so a package can find them by
  // name. Two groups make two trees and two tabs.
  EXPECT_NE(view->FindComponent("MessageTreeView0"), nullptr);
  EXPECT_NE(view->FindComponent("MessageTreeView1"), nullptr);
  EXPECT_EQ(view->FindComponent("MessageGroups"), view->MessageGroups());
  EXPECT_EQ(view->MessageGroups()->Tabs()->Count(), 2);
  EXPECT_EQ(m->GetGroup("Missing"), nullptr);
  // Clears the lines but keeps the group: g takes a message again below, before ClearAllMessages
  // empties both groups.
  m->ClearMessageGroup(g);
  EXPECT_TRUE(t.MessageLines("Zant").empty());
  EXPECT_EQ(t.MessageLines(), (Lines{"default"}));
  m->AddTitleMessage("again", g);
  m->ClearAllMessages();
  EXPECT_TRUE(t.MessageLines("Zant").empty());
  EXPECT_TRUE(t.MessageLines().empty());
}

TEST(TIde, MessageGroupKeepsTheNewestLinesUpToItsBound) {
  ide::TestIde t;
  auto m = Service<ota::IOTAMessageServices>();
  auto g = m->AddMessageGroup("Zant");
  // One line in the default group, to show at the end that a full group pushes out none but its
  // own lines.
  m->AddTitleMessage("other group", nullptr);
  const size_t bound = ide::TIde::kMaxMessagesPerGroup;
  for (size_t i = 0; i < bound + 3; ++i) m->AddTitleMessage("line " + std::to_string(i), g);
  const Lines lines = t.MessageLines("Zant");
  ASSERT_EQ(lines.size(), bound);
  EXPECT_EQ(lines.front(), "line 3");
  EXPECT_EQ(lines.back(), "line " + std::to_string(bound + 2));
  // The model behind the tree drops the same lines, so both still tell the same story.
  rtl::IntfPtr<ota::IOTAMessageGroupLines> model;
  // The group itself also gives its lines through IOTAMessageGroupLines, the model that plug-ins
  // can read.
  ASSERT_TRUE(rtl::Supports<ota::IOTAMessageGroupLines>(g.get(), model));
  ASSERT_EQ(model->GetLineCount(), static_cast<int>(bound));
  EXPECT_EQ(model->GetLine(0)->GetLineText(), "line 3");
  const Lines groups = t.Ide().MessageGroupNames();
  // A tree is asked for by the position of its group in the list of names, so that position is
  // looked up first.
  const auto zant = std::find(groups.begin(), groups.end(), "Zant") - groups.begin();
  EXPECT_EQ(t.Ide().MessageView()->TreeOf(static_cast<int>(zant))->Items()->Count(), static_cast<int>(bound));
  EXPECT_EQ(t.MessageLines(), (Lines{"other group"}));
}

// A message of a plug-in's own, with its own text and painting.
class DrawMessage : public rtl::TInterfacedObject<ota::INTACustomDrawMessage> {
 public:
  explicit DrawMessage(std::string text = "drawn") : FText(std::move(text)) {}
  int GetColumnNumber() override { return 0; }
  std::string GetFileName() override { return ""; }
  int GetLineNumber() override { return 0; }
  std::string GetLineText() override { return FText; }
  void ShowHelp() override {}
  // Keeps the rectangle it was given, from which the paint test reads where the message was
  // placed.
  void Draw(vcl::TCanvas&, const vcl::TRect& r, bool) override { Drawn = r; }
  // Asks for the full width and a height of 30, so messages below each other should start 30
  // apart.
  vcl::TRect CalcRect(vcl::TCanvas&, int maxWidth, bool) override { return {0, 0, maxWidth, 30}; }
  vcl::TRect Drawn{};

 private:
  std::string FText;
};

// Covers the two byte bounds: a line that is too long is cut and gets a mark that fits into the
// bound, and a group that is too large drops its oldest lines.
TEST(TIde, MessageLinesAreCutWithAMarkAndAGroupKeepsItsBytesBound) {
  ide::TestIde t;
  auto m = Service<ota::IOTAMessageServices>();
  auto g = m->AddMessageGroup("Zant");
  const size_t line = ide::TIde::kMaxMessageLineBytes;
  m->AddTitleMessage(std::string(line, 'a'), g);  // whole: exactly the bound
  // Cut where a character starts: the "\xC3\xA4" that the cut would split goes whole.
  const size_t rest = 4 * 1024 * 1024;
  // Builds the mark a cut line should end with. It names the full size of the line, so its length
  // depends on the number of digits in that size.
  const auto markFor = [](size_t AWhole) {
    return " [... cut: the line holds " + std::to_string(AWhole) + " bytes, the Messages window shows 32768 of a line]";
  };
  // The cut comes early enough for the mark to fit within the bound. With 32768 bytes and a mark
  // of 83 that is offset 32685.
  const size_t cutAt = line - markFor(line + rest).size();
  // The message is cutAt - 1 bytes of "b", the two bytes of the character and rest bytes of "c".
  const size_t whole = cutAt - 1 + 2 + rest;
  // cutAt was worked out with the mark for line + rest. It holds for whole as well, provided both
  // numbers have the same count of digits, here seven.
  ASSERT_EQ(markFor(whole).size(), markFor(line + rest).size());
  // The two-byte character starts one byte before the cut, so a plain cut would keep half of it.
  // The whole character is dropped, and the line ends one byte short of the bound.
  m->AddCustomMessage(new DrawMessage(std::string(cutAt - 1, 'b') + "\xC3\xA4" + std::string(rest, 'c')), g);
  Lines lines = t.MessageLines("Zant");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(line, 'a'));
  EXPECT_EQ(lines[1], std::string(cutAt - 1, 'b') + markFor(whole));
  // Long lines fill the group's bytes long before its line bound: the oldest go, the newest stay.
  const size_t fit = ide::TIde::kMaxMessageBytesPerGroup / line;
  // The number in front makes each line longer than the bound, so it is cut to exactly the bound
  // and fit of them fill the group. Of the fit + 5 lines, 0 to 4 are pushed out, together with the
  // two lines from above.
  for (size_t i = 0; i < fit + 5; ++i) m->AddTitleMessage(std::to_string(i) + std::string(line, 'x'), g);
  lines = t.MessageLines("Zant");
  ASSERT_EQ(lines.size(), fit);
  EXPECT_TRUE(lines.front().starts_with("5xxx"));
  EXPECT_TRUE(lines.back().starts_with(std::to_string(fit + 4) + "xxx"));
  rtl::IntfPtr<ota::IOTAMessageGroupLines> model;
  ASSERT_TRUE(rtl::Supports<ota::IOTAMessageGroupLines>(g.get(), model));
  EXPECT_EQ(model->GetLineCount(), static_cast<int>(fit));
  // A cleared group counts from nothing again.
  m->ClearMessageGroup(g);
  // Exactly as many full lines as the group can take. If the bytes from before the clearing still
  // counted, the oldest of these would be dropped.
  for (size_t i = 0; i < fit; ++i) m->AddTitleMessage(std::string(line, 'y'), g);
  EXPECT_EQ(t.MessageLines("Zant").size(), fit);
}

TEST(TIde, CustomDrawMessagesPaintThroughCalcRectAndDraw) {
  ide::TestIde t;
  auto m = Service<ota::IOTAMessageServices>();
  // The plain pointers are for reading Drawn; keep1 and keep2 hold the references that keep the
  // objects alive until then.
  auto* first = new DrawMessage();
  auto* second = new DrawMessage();
  rtl::IntfPtr<ota::IOTACustomMessage> keep1(first), keep2(second);
  m->AddCustomMessage(keep1);
  m->AddCustomMessage(keep2);
  EXPECT_EQ(t.MessageLines(), (Lines{"drawn", "drawn"}));
  vcl::TRecordingCanvas canvas;
  // Group 0 is the default group, and 200 is the width to paint in, which CalcRect gets as its
  // maximum.
  t.Ide().MessageView()->PaintGroup(0, canvas, 200);
  EXPECT_EQ(first->Drawn.Top, 0);
  // The first message asked for a height of 30, so the second starts there.
  EXPECT_EQ(second->Drawn.Top, 30);
  EXPECT_EQ(second->Drawn.Right, 200);
}

// Gives each test an IDE of its own. The test wizard reports what happens to it in the message
// group "TestWizard", and most tests read that record through Log.
class PackageTest : public ::testing::Test {
 protected:
  Lines Log() { return t.MessageLines("TestWizard"); }
  ide::TestIde t;
};

TEST_F(PackageTest, LoadRunsInitialisationThenRegisterAndUnloadReleasesThenFinalises) {
  ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
  // The package's own start-up code comes before its Register call.
  EXPECT_EQ(Log(), (Lines{"initialization", "registered"}));
  EXPECT_EQ(t.Ide().Packages().WizardCount(), 1u);
  ASSERT_TRUE(t.UnloadPackage(ZANT_TEST_WIZARD));
  // "Destroyed" with a capital is the notification, "destroyed" the destructor. Both must come
  // before finalization, while the package's code is still loaded.
  EXPECT_EQ(Log(), (Lines{"initialization", "registered", "wizard Destroyed", "wizard destroyed", "finalization"}));
  EXPECT_EQ(t.Ide().Packages().WizardCount(), 0u);
  // The package is gone, so a second unload reports failure and does no more.
  EXPECT_FALSE(t.UnloadPackage(ZANT_TEST_WIZARD));
}

TEST_F(PackageTest, MissingOrRegisterlessPackagesAreRefused) {
  // The first path does not exist. The second is the headless-ide program that RunHeadlessIde
  // starts, a file that is there but is no package.
  EXPECT_FALSE(t.LoadPackage("/nonexistent/None.bpl"));
  EXPECT_FALSE(t.LoadPackage(ZANT_HEADLESS_IDE));
  EXPECT_TRUE(t.Ide().Packages().LoadedPackages().empty());
}

TEST_F(PackageTest, WizardAddsMenuItemBeforeHelpAndRemovesIt) {
  ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
  vcl::TMenuItem* item = t.FindMenuItem("TestWizardMenu");
  vcl::TMenuItem* help = t.FindMenuItem("HelpMenu");
  ASSERT_NE(item, nullptr);
  ASSERT_NE(help, nullptr);
  // The wizard's menu sits directly before Help, so Help stays last in the menu bar.
  EXPECT_EQ(item->MenuIndex() + 1, help->MenuIndex());
  Lines captions = t.TopMenuCaptions();
  EXPECT_EQ(captions.back(), "&Help");
  EXPECT_EQ(captions[captions.size() - 2], "&Test");
  t.UnloadPackage(ZANT_TEST_WIZARD);
  // The item is gone after unloading; a menu item left behind would call into code that is no
  // longer there.
  EXPECT_EQ(t.FindMenuItem("TestWizardMenu"), nullptr);
}

TEST_F(PackageTest, DockFormIsCreatedOnceAndDesktopRoundTrips) {
  ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
  auto nta = Service<ota::INTAServices>();
  EXPECT_EQ(t.Ide().FindDockHost("TestDockForm"), nullptr);
  // The IDE creates the form from its registration; ask through the registered object by identifier.
  rtl::TMemIniFile desktop;
  // The frame has not been shown yet, so the width of 100 is what the test form writes by itself.
  t.Ide().SaveDesktop(desktop);
  EXPECT_EQ(desktop.ReadInteger("TestDockForm", "Column0Width", 0), 100);
  // Changes the saved width to a value the form would not write by itself, so the 250 further down
  // can come from LoadDesktop alone.
  desktop.WriteInteger("TestDockForm", "Column0Width", 250);
  t.Ide().LoadDesktop(desktop);
  // Saves into an empty file. In desktop the 250 would stand there even if nothing had been saved.
  rtl::TMemIniFile again;
  t.Ide().SaveDesktop(again);
  EXPECT_EQ(again.ReadInteger("TestDockForm", "Column0Width", 0), 250);
  EXPECT_TRUE(Contains(Log(), "LoadWindowState 250"));
}

// A dockable form that lives in the test program. It counts its frames and remembers the last one,
// so the test can check the frame's parent.
class LocalDock : public rtl::TInterfacedObject<ota::INTACustomDockableForm> {
 public:
  std::string GetCaption() override { return "Local"; }
  std::string GetIdentifier() override { return "LocalDock"; }
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<vcl::TFrame>(); }
  void FrameCreated(vcl::TCustomFrame* f) override {
    ++Created;
    Frame = f;
  }
  vcl::TCustomActionList* GetMenuActionList() override { return nullptr; }
  vcl::TCustomImageList* GetMenuImageList() override { return nullptr; }
  void CustomizePopupMenu(vcl::TPopupMenu*) override {}
  vcl::TCustomActionList* GetToolBarActionList() override { return nullptr; }
  vcl::TCustomImageList* GetToolBarImageList() override { return nullptr; }
  void CustomizeToolBar(vcl::TComponent*) override {}
  void LoadWindowState(rtl::TMemIniFile&, const std::string&) override {}
  void SaveWindowState(rtl::TMemIniFile&, const std::string&, bool) override {}
  uint32_t GetEditState() override { return 0; }
  bool EditAction(int) override { return false; }
  int Created = 0;
  vcl::TCustomFrame* Frame = nullptr;
};

// A frame designed at 700 x 300, as the suite's dock windows are.
class TDesignedFrame : public vcl::TFrame {
 public:
  explicit TDesignedFrame(vcl::TComponent* owner) : vcl::TFrame(owner) { SetBounds(0, 0, 700, 300); }
};

// Takes over everything but the frame class and the identifier, so the size of its host can come
// from nothing but the frame.
class DesignedDock : public LocalDock {
 public:
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TDesignedFrame>(); }
  std::string GetIdentifier() override { return "DesignedDock"; }
};

TEST(TIde, ADockableFormOpensAtTheSizeOfItsFrame) {
  ide::TestIde t;
  auto nta = Service<ota::INTAServices>();
  rtl::IntfPtr<ota::INTACustomDockableForm> ref(new DesignedDock());
  // The form was not registered here; CreateDockableForm works from the form it is given.
  vcl::TCustomForm* host = nta->CreateDockableForm(ref);
  ASSERT_NE(host, nullptr);
  // The client area is compared, not the outer size: borders and caption come on top, and the
  // frame keeps its 700 x 300.
  EXPECT_EQ(host->ClientWidth(), 700);
  EXPECT_EQ(host->ClientHeight(), 300);
  nta->UnregisterDockableForm(ref);
  // The host is freed by the test, after the form is unregistered and while the IDE still exists.
  host->Free();
}

TEST(TIde, CreateDockableFormCreatesFrameOnceThenBringsToFront) {
  ide::TestIde t;
  auto nta = Service<ota::INTAServices>();
  auto* dock = new LocalDock();
  rtl::IntfPtr<ota::INTACustomDockableForm> ref(dock);
  nta->RegisterDockableForm(ref);
  vcl::TCustomForm* host = nta->CreateDockableForm(ref);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(dock->Created, 1);
  EXPECT_EQ(dock->Frame->Parent(), host);
  EXPECT_EQ(host->Caption(), "Local");
  // Hiding is not freeing: the IDE must find the same host again and show it instead of making a
  // second one.
  host->Hide();
  EXPECT_EQ(nta->CreateDockableForm(ref), host);
  EXPECT_EQ(dock->Created, 1);
  EXPECT_TRUE(host->Visible());
  nta->UnregisterDockableForm(ref);
  host->Free();
}

TEST_F(PackageTest, OptionsDialogValidatesOnOkAndReportsCancel) {
  ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
  EXPECT_EQ(t.Ide().OptionsPagePaths(), (Lines{"Zant.Test.Page"}));
  struct Case {
    // The text is set as the hint of the options frame, which is how the test tells the wizard's
    // page whether to accept its contents.
    const char* hint;
    bool ok;  // press OK (else Cancel)
    bool closes;
    const char* last;
  };
  // An invalid page keeps the dialog open on OK, and the last thing logged is the refusal. Cancel
  // closes it with the same invalid contents.
  const Case cases[] = {
      {"", true, true, "DialogClosed accepted"},
      {"invalid", true, false, "ValidateContents false"},
      {"invalid", false, true, "DialogClosed cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hint) + (c.ok ? " ok" : " cancel"));
    t.Ide().OpenOptionsDialog();
    ASSERT_EQ(t.Ide().OptionsPages().size(), 1u);
    // The page's frame is made when the dialog opens, so there is a new one for each row and no
    // hint is left over from the row before.
    EXPECT_EQ(Log().back(), "options FrameCreated");
    t.Ide().OptionsPages()[0].Frame->SetHint(c.hint);
    if (c.ok) EXPECT_EQ(t.Ide().OptionsDialogOK(), c.closes);
    else t.Ide().OptionsDialogCancel();
    EXPECT_EQ(t.Ide().OptionsDialogOpen(), !c.closes);
    EXPECT_EQ(Log().back(), c.last);
    // The row with the refused OK leaves the dialog open. It is closed here so that the next row
    // can open its own.
    t.Ide().OptionsDialogCancel();
  }
  t.UnloadPackage(ZANT_TEST_WIZARD);
  EXPECT_TRUE(t.Ide().OptionsPagePaths().empty());
}

// An options page with a fixed answer to validation. Pages share one log, which shows the order in
// which the dialog asks them and tells them of its end.
class LocalOptions : public rtl::TInterfacedObject<ota::INTAAddInOptions> {
 public:
  LocalOptions(Lines& log, std::string area, std::string caption, bool valid = true)
      : FLog(log), FArea(std::move(area)), FCaption(std::move(caption)), FValid(valid) {}
  std::string GetArea() override { return FArea; }
  std::string GetCaption() override { return FCaption; }
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<vcl::TFrame>(); }
  void FrameCreated(vcl::TCustomFrame* frame) override { Frame = frame; }
  void DialogClosed(bool accepted) override {
    FLog.push_back(FCaption + (accepted ? " accepted" : " cancelled"));
    // The frame belongs to the dialog, so the pointer is dropped when the dialog closes.
    Frame = nullptr;
  }
  bool ValidateContents() override {
    FLog.push_back(FCaption + (FValid ? " valid" : " refused"));
    return FValid;
  }
  int GetHelpContext() override { return 0; }
  bool IncludeInIDEInsight() override { return true; }
  vcl::TCustomFrame* Frame = nullptr;

 private:
  Lines& FLog;
  std::string FArea, FCaption;
  bool FValid;
};

// The tree as indented lines, the selected node marked with "*".
Lines TreeLines(vcl::TTreeView& tree) {
  Lines lines;
  // GetNext goes through the tree from top to bottom, children included, so the lines come in the
  // order a user sees them. Each level indents by two spaces.
  for (vcl::TTreeNode* n = tree.Items()->GetFirstNode(); n; n = n->GetNext())
    lines.push_back(std::string(static_cast<size_t>(n->Level()) * 2, ' ') + n->Text() +
                    (n == tree.Selected() ? " *" : ""));
  return lines;
}

// Takes one part of the path per level and looks among the siblings there for a node with that
// text. An empty path gives null.
vcl::TTreeNode* NodeAt(vcl::TTreeView& tree, const Lines& path) {
  vcl::TTreeNode* node = nullptr;
  for (const std::string& part : path) {
    node = node ? node->GetFirstChild() : tree.Items()->GetFirstNode();
    while (node && node->Text() != part) node = node->GetNextSibling();
  }
  return node;
}

// Checks four things on the way through the dialog: how areas and captions become a tree, which
// page is shown, that OK asks the pages first, and that it then tells them.
TEST(TIde, ToolsOptionsOpensTheModalDialogWithTheRegisteredPagesInATree) {
  ide::TestIde t;
  Lines log;
  auto options = Service<ota::INTAEnvironmentOptionsServices>();
  // A dot in a caption makes a level of its own. MCP Server is registered between the two SBOM
  // pages to show that both still end up under one SBOM node.
  rtl::IntfPtr<LocalOptions> licenses(new LocalOptions(log, "Zant", "SBOM.Licenses"));
  rtl::IntfPtr<LocalOptions> mcp(new LocalOptions(log, "Zant", "MCP Server"));
  rtl::IntfPtr<LocalOptions> scanner(new LocalOptions(log, "Zant", "SBOM.Scanner"));
  // This page has no area; the tree puts it under "Third Party".
  rtl::IntfPtr<LocalOptions> other(new LocalOptions(log, "", "Other"));
  for (auto* page : {licenses.get(), mcp.get(), scanner.get(), other.get()}) options->RegisterAddInOptions(page);
  vcl::TMenuItem* item = t.FindMenuItem("ToolsOptionsItem");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption(), "&Options...");
  EXPECT_EQ(item->Parent()->Name(), "ToolsMenu");

  Lines tree, shown;
  bool modal = false;
  // Clicking the menu item does not return until the modal dialog is closed, so the dialog is
  // worked from this function. It has to be in place before the click.
  vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
    modal = form.Caption() == "Options";
    tree = TreeLines(*t.Ide().OptionsTree());
    // Selecting the node by code has to switch pages just as a click would; the loop after it
    // collects the pages that are visible now.
    t.Ide().OptionsTree()->SetSelected(NodeAt(*t.Ide().OptionsTree(), {"Zant", "MCP Server"}));
    for (auto* page : {licenses.get(), mcp.get(), scanner.get(), other.get()})
      if (page->Frame && page->Frame->Visible()) shown.push_back(page->GetCaption());
    EXPECT_EQ(t.Ide().SelectedOptionsPage()->Frame, mcp->Frame);
    EXPECT_TRUE(vcl::ClickButton(form, "OK"));
  });
  item->Click();
  EXPECT_TRUE(modal);
  // The tree was read before the selection moved, so the star is on the first page, the one
  // selected when the dialog opens.
  EXPECT_EQ(tree, (Lines{"Zant", "  SBOM", "    Licenses *", "    Scanner", "  MCP Server", "Third Party", "  Other"}));
  EXPECT_EQ(shown, (Lines{"MCP Server"})) << "only the selected page is shown";
  EXPECT_FALSE(t.Ide().OptionsDialogOpen());
  // All pages are asked before the first one is told of the end, and both rounds follow the order
  // of registration, not that of the tree.
  EXPECT_EQ(log, (Lines{"SBOM.Licenses valid", "MCP Server valid", "SBOM.Scanner valid", "Other valid",
                        "SBOM.Licenses accepted", "MCP Server accepted", "SBOM.Scanner accepted", "Other accepted"}));
  for (auto* page : {licenses.get(), mcp.get(), scanner.get(), other.get()}) options->UnregisterAddInOptions(page);
}

TEST(TIde, ToolsOptionsKeepsTheDialogOpenOnTheRefusingPageUntilCancel) {
  ide::TestIde t;
  Lines log;
  auto options = Service<ota::INTAEnvironmentOptionsServices>();
  rtl::IntfPtr<LocalOptions> first(new LocalOptions(log, "Zant", "First"));
  // The false makes ValidateContents refuse, which is what stops the OK below.
  rtl::IntfPtr<LocalOptions> refusing(new LocalOptions(log, "Zant", "Refusing", false));
  options->RegisterAddInOptions(first.get());
  options->RegisterAddInOptions(refusing.get());
  bool openAfterOk = false;
  Lines selectedAfterOk;
  vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
    EXPECT_TRUE(vcl::ClickButton(form, "OK"));
    // mrNone means the modal loop has no reason to end: the click on OK was taken, but the dialog
    // stays.
    openAfterOk = form.Visible() && form.ModalResult() == vcl::mrNone;
    selectedAfterOk = TreeLines(*t.Ide().OptionsTree());
    // The dialog opened on the first page and has moved to the page that refused, so the user sees
    // what to correct.
    EXPECT_TRUE(refusing->Frame->Visible());
    EXPECT_FALSE(first->Frame->Visible());
    // The form must be closed here, or ShowOptionsDialog would not return.
    EXPECT_TRUE(vcl::ClickButton(form, "Cancel"));
  });
  t.Ide().ShowOptionsDialog();
  EXPECT_TRUE(openAfterOk);
  EXPECT_EQ(selectedAfterOk, (Lines{"Zant", "  First", "  Refusing *"}));
  EXPECT_FALSE(t.Ide().OptionsDialogOpen());
  // Cancel does not validate again, and both pages are told that the dialog was cancelled,
  // including the one that had passed.
  EXPECT_EQ(log, (Lines{"First valid", "Refusing refused", "First cancelled", "Refusing cancelled"}));
  options->UnregisterAddInOptions(first.get());
  options->UnregisterAddInOptions(refusing.get());
}

TEST_F(PackageTest, ThemeSwitchReachesNotifiersWithNewColours) {
  ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
  auto theming = Service<ota::IOTAIDEThemingServices>();
  vcl::TColor light = theming->GetStyleServices()->GetSystemColor(vcl::clWindow);
  // The change from light to dark is the first pair of notifications that the check on the log
  // below expects.
  t.SetDarkTheme(true);
  EXPECT_NE(theming->GetStyleServices()->GetSystemColor(vcl::clWindow), light);
  t.SetDarkTheme(true);  // no change, no notification
  t.SetDarkTheme(false);
  Lines log = Log();
  // Looks at the last four lines, since the log starts with the lines from loading. Had the
  // repeated call sent a notification, there would be another "dark" pair among them.
  EXPECT_EQ(Lines(log.end() - 4, log.end()),
            (Lines{"ChangingTheme", "ChangedTheme dark", "ChangingTheme", "ChangedTheme light"}));
  t.UnloadPackage(ZANT_TEST_WIZARD);
  t.SetDarkTheme(true);  // the removed notifier is not called (it would write into a released group)
}

TEST_F(PackageTest, AboutAndSplashEntriesKeepCopiesOfTheBitmap) {
  ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
  ASSERT_EQ(t.Ide().AboutEntries().size(), 1u);
  const auto& about = t.Ide().AboutEntries().begin()->second;
  EXPECT_EQ(about.Title, "Test Wizard");
  ASSERT_TRUE(about.Image);
  EXPECT_EQ(about.Image->Width(), 24);
  EXPECT_EQ(about.Image->PixelColor(0, 0), 0x0000FF);
  ASSERT_EQ(t.Ide().SplashEntries().size(), 1u);
  EXPECT_EQ(t.Ide().SplashEntries()[0].Image->PixelColor(0, 0), 0x0000FF);
  // The entry that about refers to goes with the package, so about must not be used from here on.
  t.UnloadPackage(ZANT_TEST_WIZARD);
  EXPECT_TRUE(t.Ide().AboutEntries().empty());
}

TEST_F(PackageTest, ClassNamesStayReadableAfterThePackageOfACachedClassIsUnloaded) {
  ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
  t.Ide().OpenOptionsDialog();
  ASSERT_EQ(t.Ide().OptionsPages().size(), 1u);
  // Asks for the name while the package is loaded, so that the class is known to the name lookup
  // before its code goes away.
  EXPECT_EQ(t.Ide().OptionsPages()[0].Frame->ClassName(), "TTestFrame");
  t.Ide().OptionsDialogCancel();
  ASSERT_TRUE(t.UnloadPackage(ZANT_TEST_WIZARD));
  // Looking names up walks past what the unloaded package's class left behind.
  vcl::TForm form(nullptr);
  vcl::TFrame frame(nullptr);
  vcl::TTabSet tabs(nullptr);
  EXPECT_EQ(form.ClassName(), "TForm");
  EXPECT_EQ(frame.ClassName(), "TFrame");
  EXPECT_EQ(tabs.ClassName(), "TTabSet");
}

TEST_F(PackageTest, PackageSeesNoSplashOrAboutWhenSwitchedOff) {
  // Has to come before the package is loaded, because the wizard adds its entries at that point.
  // It must load all the same.
  t.Ide().SetServiceEnabled(ota::IOTASplashScreenServices::IID, false);
  t.Ide().SetServiceEnabled(ota::IOTAAboutBoxServices::IID, false);
  ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
  EXPECT_TRUE(t.Ide().SplashEntries().empty());
  EXPECT_TRUE(t.Ide().AboutEntries().empty());
}

// A welcome page plug-in that counts how often its view is made and destroyed. The view is a
// caption frame from the IDE with a plain frame inside it.
class WelcomeCreator : public rtl::TInterfacedObject<ota::INTAWelcomePageContentPluginCreator> {
 public:
  std::string GetPluginID() override { return "Test.Welcome"; }
  std::string GetPluginName() override { return "Test"; }
  bool GetPluginVisible() override { return true; }
  vcl::TCustomFrame* CreateView() override {
    ++Creates;
    // A view that exists is handed out again; one that was destroyed is made anew, since
    // DestroyView sets FView back to null.
    if (!FView) {
      FView = ota::WelcomePagePluginService->CreateCaptionFrame(GetPluginID(), GetPluginName());
      rtl::IntfPtr<ota::INTAWelcomePageCaptionFrame> caption;
      // FView is a plain frame pointer, so the cast finds the interface part of the object before
      // Supports can ask it for the caption frame.
      if (rtl::Supports(dynamic_cast<rtl::IInterface*>(FView), caption))
        caption->SetClientFrame(new vcl::TFrame(FView));
    }
    return FView;
  }
  void DestroyView() override {
    ++Destroys;
    vcl::FreeAndNil(FView);
  }
  vcl::TCustomFrame* GetView() override { return FView; }
  std::vector<vcl::TGraphic*> GetIcon() override { return {}; }
  int GetIconIndex() override { return -1; }
  void SetIconIndex(int) override {}
  int Creates = 0, Destroys = 0;
  vcl::TCustomFrame* FView = nullptr;
};

TEST(TIde, WelcomePageCreatesAndDestroysPluginViews) {
  ide::TestIde t;
  ASSERT_NE(ota::WelcomePagePluginService, nullptr);
  auto* creator = new WelcomeCreator();
  rtl::IntfPtr<ota::INTAWelcomePagePlugin> ref(creator);
  ota::WelcomePagePluginService->RegisterPluginCreator(ref);
  EXPECT_EQ(t.Ide().WelcomePluginIds(), (Lines{"Test.Welcome"}));
  // Registering alone must not make a view; that waits until the page is shown.
  EXPECT_EQ(creator->Creates, 0);
  t.Ide().ShowWelcomePage();
  EXPECT_EQ(creator->Creates, 1);
  ASSERT_NE(creator->FView, nullptr);
  {
    rtl::IntfPtr<ota::INTAWelcomePageCaptionFrame> caption;  // released before the frame goes
    ASSERT_TRUE(rtl::Supports(dynamic_cast<rtl::IInterface*>(creator->FView), caption));
    // The caption frame has to keep the client frame that CreateView gave it.
    EXPECT_NE(caption->GetClientFrame(), nullptr);
  }
  t.Ide().HideWelcomePage();
  EXPECT_EQ(creator->Destroys, 1);
  // DestroyView was called on hiding, so the page needs a new view the next time it is shown.
  EXPECT_EQ(creator->FView, nullptr);
  t.Ide().ShowWelcomePage();
  // The page is still showing, so unregistering has to destroy the view as well, which makes it
  // the second time.
  ota::WelcomePagePluginService->UnRegisterPlugin("Test.Welcome");
  EXPECT_EQ(creator->Destroys, 2);
  EXPECT_TRUE(t.Ide().WelcomePluginIds().empty());
}

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = rtl::ReadFileBytes(path);
  // A line runs up to the next LF, or to the end of the text for the last one. A final LF adds no
  // empty line: "a\n" gives one line, "a\n\nb" gives three.
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(TIde, ClosesFilesAndTheirViewsBeforeItUnloadsThePackages) {
  std::string dir = rtl::CreateTempDir("ide-unload");
  std::string log = dir + "/wizard.log";
  std::string notes = dir + "/notes.txt";
  rtl::WriteFileAtomic(notes, "hello");
  // Set before the package is loaded. The log goes to a file because the message window is gone by
  // the time the last lines are written.
  setenv("ZANT_TEST_WIZARD_LOG", log.c_str(), 1);
  {
    // The IDE lives in this inner block, and its destructor does what the test is about: closing
    // the file, then unloading the package.
    ide::TestIde t;
    ASSERT_TRUE(t.LoadPackage(ZANT_TEST_WIZARD));
    ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(notes));
    auto module = Service<ota::IOTAModuleServices>()->FindModule(notes);
    ASSERT_TRUE(module);
    auto editor = module->GetModuleFileEditor(0).As<ota::IOTASourceEditor>();
    // Two views of the file: the source itself and the one that the wizard adds.
    ASSERT_EQ(editor->GetSubViewCount(), 2);
    // Leaves the wizard's view showing, so the IDE has to hide and close it before it can unload
    // the code behind it.
    editor->SwitchToView("Zant.TestView");
  }
  unsetenv("ZANT_TEST_WIZARD_LOG");
  // The view is hidden and closed before "wizard Destroyed". In the other order the IDE would call
  // a view whose package is gone.
  EXPECT_EQ(FileLines(log), (Lines{"initialization", "registered", "file opening notes.txt", "file opened notes.txt",
                                   "view FrameCreated", "view Display notes.txt", "file closing notes.txt",
                                   "view Hide notes.txt", "view ViewClosed notes.txt", "wizard Destroyed",
                                   "wizard destroyed", "finalization"}));
  rtl::RemoveDirTree(dir);
}

// Runs headless-ide with the arguments until it says "running", stops it with SIGTERM and gives its exit code
// and its log; the wait for "running" is bounded only as a hang guard.
struct TRunResult {
  // Stays -1 when the shell fails or no number can be read, so such a run cannot be taken for exit
  // code 0.
  int ExitCode = -1;
  std::string Log;
};
// The shell starts the program in the background, looks for "running" up to 600 times 0.05 seconds
// apart, about 30 seconds, then sends SIGTERM and writes the code from wait to rc.txt. The
// arguments stand inside single quotes and must not contain one. The files lie in the working
// directory, so two runs there must not overlap.
TRunResult RunHeadlessIde(const std::string& args) {
  // The old log goes first: the background job may not have truncated it yet when grep first looks.
  std::string full = std::string("sh -c 'rm -f out.log rc.txt; ") + ZANT_HEADLESS_IDE + " " + args +
                     " 2>out.log & pid=$!; "
                     "for i in $(seq 1 600); do grep -q running out.log && break; sleep 0.05; done; "
                     "kill -TERM $pid; wait $pid; echo $? > rc.txt'";
  TRunResult result;
  // This is the status of the shell, whose last step writes rc.txt. The program's own exit code is
  // read from that file.
  if (std::system(full.c_str()) != 0) return result;
  if (std::FILE* f = std::fopen("rc.txt", "r")) {
    if (std::fscanf(f, "%d", &result.ExitCode) != 1) result.ExitCode = -1;
    std::fclose(f);
  }
  if (std::FILE* l = std::fopen("out.log", "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, l)) > 0) result.Log.append(buf, n);
    std::fclose(l);
  }
  return result;
}

TEST(HeadlessIde, StopsCleanlyOnSigtermAfterLoadingAPackage) {
  rtl::WriteFileAtomic("opened.pas", "unit opened;");
  // A copy left from an earlier run goes first, since the copy below does not overwrite files that
  // exist.
  rtl::RemoveDirTree("projects");
  std::filesystem::copy(std::string(ZANT_IDE_FIXTURES) + "/projects", "projects", std::filesystem::copy_options::recursive);
  // One of the three files is missing on purpose: that is reported in the log, but the others
  // still open and the exit code stays 0.
  const TRunResult run = RunHeadlessIde(std::string("--package ") + ZANT_TEST_WIZARD +
                                        " --open opened.pas --open missing.pas --open projects/Group.groupproj");
  EXPECT_EQ(run.ExitCode, 0);
  const std::string& log = run.Log;
  EXPECT_NE(log.find("loaded package"), std::string::npos) << log;
  EXPECT_NE(log.find("opened " + rtl::ExpandFileName("opened.pas")), std::string::npos) << log;
  EXPECT_NE(log.find("cannot open missing.pas"), std::string::npos) << log;
  EXPECT_NE(log.find("opened " + rtl::ExpandFileName("projects/Group.groupproj")), std::string::npos) << log;
  // Comes from the wizard, which shows that a package in the real program sees the project group
  // that was opened.
  EXPECT_NE(log.find("[TestWizard] active project App.dproj"), std::string::npos) << log;
  // If "closing files" is missing, find gives the largest size_t and this check fails too. A
  // missing "unloaded package" is caught below.
  EXPECT_LT(log.find("closing files"), log.find("unloaded package")) << log;
  EXPECT_NE(log.find("signal received"), std::string::npos) << log;
  size_t unloaded = log.find("unloaded package");
  EXPECT_NE(unloaded, std::string::npos) << log;
  EXPECT_LT(unloaded, log.find("stopped")) << log;
  EXPECT_EQ(log.find("some packages failed to load"), std::string::npos) << log;
}

TEST(HeadlessIde, APackageThatFailedToLoadEndsTheRunWithExitCode1) {
  const TRunResult run = RunHeadlessIde(std::string("--package ") + ZANT_TEST_WIZARD + " --package missing.bpl");
  // Unlike a file that cannot be opened, a package that cannot be loaded shows in the exit code,
  // though the program runs on until it is stopped.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Log.find("loaded package"), std::string::npos) << "the other package still runs\n" << run.Log;
  EXPECT_NE(run.Log.find("some packages failed to load"), std::string::npos) << run.Log;
}

}  // namespace
