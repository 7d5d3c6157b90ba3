// A tiny design-time package: its wizard adds a menu item, a message, a dock form, an options page and entries.
#include <cstdio>
#include <cstdlib>

#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"

namespace {

// Lines go to the message group "TestWizard" and, when ZANT_TEST_WIZARD_LOG names a file, to that file too,
// so a test can read what happened after the IDE is gone.
void Say(const std::string& text) {
  // The services pointer is tested first because this also runs while the package's static objects
  // are built and torn down. A line that cannot go to the message window can still reach the log
  // file.
  rtl::IntfPtr<ota::IOTAMessageServices> messages;
  if (ota::BorlandIDEServices && rtl::Supports(ota::BorlandIDEServices, messages))
    messages->AddTitleMessage(text, messages->AddMessageGroup("TestWizard"));
  if (const char* log = std::getenv("ZANT_TEST_WIZARD_LOG"))
    if (std::FILE* f = std::fopen(log, "a")) {
      // The file is opened for appending and closed again for each line, so earlier lines are kept
      // and nothing waits in a buffer between calls. If it cannot be opened, the line is dropped
      // from the log.
      std::fprintf(f, "%s\n", text.c_str());
      std::fclose(f);
    }
}

// Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole string comes
// back: "a/b.txt" and "b.txt" both give "b.txt".
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Package initialisation and finalisation.
struct TUnitLifetime {
  // GUnit is a static object, so this runs while the library is being loaded, ahead of anything
  // Register logs.
  TUnitLifetime() { Say("initialization"); }
  // Runs when the library is unloaded or the process ends, after which no code of the package may
  // be called.
  ~TUnitLifetime() { Say("finalization"); }
} GUnit;

// An empty frame with a class of its own. The dock form, the options page and the editor view all
// name it as their frame class and tell their frames apart by what they log.
class TTestFrame : public vcl::TFrame {
 public:
  explicit TTestFrame(vcl::TComponent* owner) : vcl::TFrame(owner) {}
};

// The dockable window. It offers no actions, images or edit commands and exists to log its frame's
// creation and to carry one number through the saved desktop.
class TTestDockForm : public rtl::TInterfacedObject<ota::INTACustomDockableForm> {
 public:
  std::string GetCaption() override { return "Test Dock"; }
  std::string GetIdentifier() override { return "TestDockForm"; }
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TTestFrame>(); }
  // A null frame gets its own wording, so the log shows which of the two the IDE passed.
  void FrameCreated(vcl::TCustomFrame* frame) override { Say(frame ? "FrameCreated" : "FrameCreated nil"); }
  vcl::TCustomActionList* GetMenuActionList() override { return nullptr; }
  vcl::TCustomImageList* GetMenuImageList() override { return nullptr; }
  void CustomizePopupMenu(vcl::TPopupMenu*) override {}
  vcl::TCustomActionList* GetToolBarActionList() override { return nullptr; }
  vcl::TCustomImageList* GetToolBarImageList() override { return nullptr; }
  void CustomizeToolBar(vcl::TComponent*) override {}
  void LoadWindowState(rtl::TMemIniFile& desktop, const std::string& section) override {
    // The current width is the default, so a desktop without the key leaves it alone. If the
    // section holds 150, FWidth becomes 150 and the next save writes 150 again.
    FWidth = desktop.ReadInteger(section, "Column0Width", FWidth);
    Say("LoadWindowState " + std::to_string(FWidth));
  }
  void SaveWindowState(rtl::TMemIniFile& desktop, const std::string& section, bool) override {
    // The key must stay the same as in LoadWindowState, or the width is not found on the next
    // load.
    desktop.WriteInteger(section, "Column0Width", FWidth);
  }
  uint32_t GetEditState() override { return 0; }
  bool EditAction(int) override { return false; }

 private:
  // The value that is saved when no desktop has been loaded before.
  int FWidth = 100;
};

// Validation refuses while the frame's hint is "invalid".
class TTestOptions : public rtl::TInterfacedObject<ota::INTAAddInOptions> {
 public:
  std::string GetArea() override { return "Zant"; }
  std::string GetCaption() override { return "Test.Page"; }
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TTestFrame>(); }
  void FrameCreated(vcl::TCustomFrame* frame) override {
    // Kept so that ValidateContents can read the hint; the pointer is good from here until
    // DialogClosed.
    FFrame = frame;
    Say("options FrameCreated");
  }
  void DialogClosed(bool accepted) override {
    // The frame belongs to the dialog that has just closed, so the pointer is cleared before
    // anything can read through it.
    FFrame = nullptr;
    Say(accepted ? "DialogClosed accepted" : "DialogClosed cancelled");
  }
  bool ValidateContents() override {
    // Without a frame the answer is also false; the pointer is tested before the hint is read.
    bool ok = FFrame && FFrame->Hint() != "invalid";
    Say(ok ? "ValidateContents true" : "ValidateContents false");
    return ok;
  }
  int GetHelpContext() override { return 0; }
  bool IncludeInIDEInsight() override { return true; }

 private:
  vcl::TCustomFrame* FFrame = nullptr;
};

class TTestThemeNotifier : public rtl::TInterfacedObject<ota::INTAIDEThemingServicesNotifier> {
 public:
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void ChangingTheme() override { Say("ChangingTheme"); }
  void ChangedTheme() override {
    rtl::IntfPtr<ota::IOTAIDEThemingServices> theming;
    // Supports fills the interface, so it has to come first. If the IDE has no theming service,
    // the line says "light".
    bool dark = rtl::Supports(ota::BorlandIDEServices, theming) && theming->GetStyleServices()->IsDark();
    Say(dark ? "ChangedTheme dark" : "ChangedTheme light");
  }
};

// An editor tab for ".txt" files.
class TTestSubView : public rtl::TInterfacedObject<ota::INTACustomEditorSubView> {
 public:
  std::string GetCaption() override { return "Test View"; }
  std::string GetViewIdentifier() override { return "Zant.TestView"; }
  bool GetCanCloneView() override { return false; }
  int GetPriority() override { return 1000; }
  // The context says nothing by itself; the view service turns it into a file name, and the ending
  // of that name decides. "a.txt" is taken, while ".txt" alone and "a.TXT" are not. The length
  // test also keeps the start of the substring from wrapping below zero.
  bool Handles(const rtl::IntfPtr<rtl::IInterface>& context) override {
    std::string name = FileOf(context);
    return name.size() > 4 && name.substr(name.size() - 4) == ".txt";
  }
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TTestFrame>(); }
  void FrameCreated(vcl::TCustomFrame*) override { Say("view FrameCreated"); }
  void Display(const rtl::IntfPtr<rtl::IInterface>& context, vcl::TObject*) override {
    Say("view Display " + BaseName(FileOf(context)));
  }
  void Hide(const rtl::IntfPtr<rtl::IInterface>& context, vcl::TObject*) override {
    Say("view Hide " + BaseName(FileOf(context)));
  }
  void ViewClosed(const rtl::IntfPtr<rtl::IInterface>& context, vcl::TObject*) override {
    Say("view ViewClosed " + BaseName(FileOf(context)));
  }
  bool EditAction(const rtl::IntfPtr<rtl::IInterface>&, int, vcl::TObject*) override { return false; }
  uint32_t GetEditState(const rtl::IntfPtr<rtl::IInterface>&, vcl::TObject*) override { return 0; }

 private:
  // The name stays empty when the IDE has no view service. Handles then refuses the context, and
  // the log lines end after the event's name.
  static std::string FileOf(const rtl::IntfPtr<rtl::IInterface>& context) {
    rtl::IntfPtr<ota::IOTAEditorViewServices> views;
    std::string name;
    if (rtl::Supports(ota::BorlandIDEServices, views)) views->ContextToFilename(context, name);
    return name;
  }
};

class TTestFileNotifier : public rtl::TInterfacedObject<ota::IOTAIDENotifier> {
 public:
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void FileNotification(ota::TOTAFileNotification code, const std::string& fileName, bool&) override {
    // Indexed by the numeric value of the code, so the order has to follow the first three values
    // of the enumeration. The test for c below 3 keeps other codes out of the table.
    static const char* const kNames[] = {"opening", "opened", "closing"};
    const int c = static_cast<int>(code);
    if (c < 3) Say(std::string("file ") + kNames[c] + " " + BaseName(fileName));
    // Of the codes beyond the table this one alone is logged; the rest pass silently. The bool
    // reference is left as the caller set it.
    if (code == ota::ofnActiveProjectChanged) Say("active project " + BaseName(fileName));
  }
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>& project, bool&) override {
    // The project may be null, which is logged as "nil". The brackets make the choice happen
    // before the text is joined.
    Say("before compile " + (project ? BaseName(project->GetFileName()) : std::string("nil")));
  }
  void AfterCompile(bool succeeded) override { Say(succeeded ? "after compile succeeded" : "after compile failed"); }
};

class TTestCompileNotifier : public rtl::TInterfacedObject<ota::IOTACompileNotifier> {
 public:
  void ProjectCompileStarted(const rtl::IntfPtr<ota::IOTAProject>& project, ota::TOTACompileMode) override {
    Say("compile started " + BaseName(project->GetFileName()));
  }
  void ProjectCompileFinished(const rtl::IntfPtr<ota::IOTAProject>& project, ota::TOTACompileResult result) override {
    // Any result other than crOTASucceeded is logged as failed, whatever its kind.
    Say("compile finished " + BaseName(project->GetFileName()) +
        (result == ota::crOTASucceeded ? " succeeded" : " failed"));
  }
  void ProjectGroupCompileStarted(ota::TOTACompileMode) override { Say("group compile started"); }
  void ProjectGroupCompileFinished(ota::TOTACompileResult) override { Say("group compile finished"); }
};

// Ties the package together: the constructor registers one of each extension and the destructor
// takes them back. Every service is asked for through Supports, so one that is absent is skipped,
// and its field keeps the value that tells the destructor there is nothing to undo.
class TTestWizard : public rtl::TInterfacedObject<ota::IOTAWizard> {
 public:
  TTestWizard() {
    rtl::IntfPtr<ota::INTAServices> nta;
    if (rtl::Supports(ota::BorlandIDEServices, nta)) {
      vcl::TMenuItem* root = nta->GetMainMenu()->Items();
      vcl::TMenuItem* help = nullptr;
      for (int i = 0; i < root->Count(); ++i)
        if (root->Items(i)->Name() == "HelpMenu") help = root->Items(i);
      FItem = new vcl::TMenuItem(nta->GetMainMenu()->Owner());
      FItem->SetName("TestWizardMenu");
      FItem->SetCaption("&Test");
      // Inserting at the index of Help moves Help one place to the right: with Help at 5, the new
      // item gets 5 and Help 6. Without a Help menu the item goes to the end.
      root->Insert(help ? help->MenuIndex() : root->Count(), FItem);
      // The reference is kept because unregistering needs the very same object.
      FDock = new TTestDockForm();
      nta->RegisterDockableForm(FDock);
    }
    rtl::IntfPtr<ota::INTAEnvironmentOptionsServices> options;
    if (rtl::Supports(ota::BorlandIDEServices, options)) {
      FOptions = new TTestOptions();
      options->RegisterAddInOptions(FOptions);
    }
    rtl::IntfPtr<ota::IOTAIDEThemingServices> theming;
    if (rtl::Supports(ota::BorlandIDEServices, theming)) FThemeId = theming->AddNotifier(new TTestThemeNotifier());
    rtl::IntfPtr<ota::IOTAAboutBoxServices> about;
    vcl::TBitmap logo(24, 24);
    logo.SetPixelColor(0, 0, 0x0000FF);
    if (rtl::Supports(ota::BorlandIDEServices, about)) FAboutIndex = about->AddPluginInfo("Test Wizard", "A test.", &logo);
    // The splash screen has a pointer of its own, apart from the IDE services, and this entry has
    // no counterpart in the destructor.
    if (ota::SplashScreenServices) ota::SplashScreenServices->AddPluginBitmap("Test Wizard", &logo);
    rtl::IntfPtr<ota::IOTAEditorViewServices> views;
    // This service hands back an opaque pointer instead of a number, so null and not -1 means that
    // nothing is registered.
    if (rtl::Supports(ota::BorlandIDEServices, views)) FSubView = views->RegisterEditorSubView(new TTestSubView());
    rtl::IntfPtr<ota::IOTAServices> services;
    if (rtl::Supports(ota::BorlandIDEServices, services)) FNotifierId = services->AddNotifier(new TTestFileNotifier());
    rtl::IntfPtr<ota::IOTACompileServices> compile;
    if (rtl::Supports(ota::BorlandIDEServices, compile)) FCompileId = compile->AddNotifier(new TTestCompileNotifier());
    Say("registered");
  }
  // The objects registered here have their code in this package, so they must be out of the IDE
  // before the library is unloaded. The services are asked for again, as the constructor keeps
  // none of them.
  ~TTestWizard() override {
    rtl::IntfPtr<ota::INTAServices> nta;
    if (rtl::Supports(ota::BorlandIDEServices, nta)) {
      if (FDock) nta->UnregisterDockableForm(FDock);
    }
    // Deleting null does nothing, which covers an IDE without the menu service.
    delete FItem;
    rtl::IntfPtr<ota::INTAEnvironmentOptionsServices> options;
    if (FOptions && rtl::Supports(ota::BorlandIDEServices, options)) options->UnregisterAddInOptions(FOptions);
    rtl::IntfPtr<ota::IOTAIDEThemingServices> theming;
    // Zero counts as a valid id, hence the test against -1 rather than for non-zero.
    if (FThemeId >= 0 && rtl::Supports(ota::BorlandIDEServices, theming)) theming->RemoveNotifier(FThemeId);
    rtl::IntfPtr<ota::IOTAAboutBoxServices> about;
    if (FAboutIndex >= 0 && rtl::Supports(ota::BorlandIDEServices, about)) about->RemovePluginInfo(FAboutIndex);
    rtl::IntfPtr<ota::IOTAEditorViewServices> views;
    if (FSubView && rtl::Supports(ota::BorlandIDEServices, views)) views->UnregisterEditorSubView(FSubView);
    rtl::IntfPtr<ota::IOTAServices> services;
    if (FNotifierId >= 0 && rtl::Supports(ota::BorlandIDEServices, services)) services->RemoveNotifier(FNotifierId);
    rtl::IntfPtr<ota::IOTACompileServices> compile;
    if (FCompileId >= 0 && rtl::Supports(ota::BorlandIDEServices, compile)) compile->RemoveNotifier(FCompileId);
    // Comes after all the removals, so a log that ends earlier shows that one of them did not
    // return. The line from Destroyed differs from it in its capital letter.
    Say("wizard destroyed");
  }
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override { Say("wizard Destroyed"); }
  void Modified() override {}
  std::string GetIDString() override { return "Zant.TestWizard"; }
  std::string GetName() override { return "Test Wizard"; }
  ota::TWizardState GetState() override { return 1; }
  void Execute() override {}

 private:
  vcl::TMenuItem* FItem = nullptr;
  rtl::IntfPtr<ota::INTACustomDockableForm> FDock;
  rtl::IntfPtr<ota::INTAAddInOptions> FOptions;
  int FThemeId = -1;
  int FAboutIndex = -1;
  void* FSubView = nullptr;
  int FNotifierId = -1;
  int FCompileId = -1;
};

}  // namespace

// C linkage keeps the exported name plain, so it can be looked up as "Register". The variable is
// removed before the dialog opens, so a second call in the same process does not ask again.
extern "C" ZANT_EXPORT void Register() {
  // A package that asks the user when it is first installed: what keeps an IDE call waiting on a modal dialog.
  if (std::getenv("ZANT_TEST_WIZARD_ASKS") && unsetenv("ZANT_TEST_WIZARD_ASKS") == 0)
    Say(std::string("asked: ") +
        (vcl::MessageDlg("Install the test wizard?", vcl::mtConfirmation, vcl::TMsgDlgButtons{vcl::mbYes, vcl::mbNo}) ==
                 vcl::mrYes
             ? "yes"
             : "no"));
  // The answer to the question is logged and nothing more; the wizard is registered after a "no"
  // as well.
  ota::RegisterPackageWizard(new TTestWizard());
  ota::RegisterComponents("Zant", {"TZantTestButton", "TZantTestLabel"});
}
