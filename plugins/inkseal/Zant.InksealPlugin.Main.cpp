// The code-signing satellite Zant_InksealPlugin: its plug-in object wires the options page, the compile and IDE
// notifier, the signing services object and three menu items into the IDE, and takes them down in reverse.
#include "Zant.Inkseal.Common.h"
#include "Zant.Inkseal.CompileNotifier.h"
#include "Zant.Inkseal.Options.h"
#include "Zant.Inkseal.Service.h"
#include "Zant.Inkseal.Signer.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.OTAHelper.Options.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"
#include "form.InksealProjectOptions.h"
#include "form.InksealSignFile.h"
#include "vcl/Menus.h"

namespace zant::inkseal {
namespace {

using namespace plugin;

// Connects the signing code to the IDE for as long as the plug-in is loaded. Init builds one
// notifier object, registers it with two IDE services, publishes the signing service and adds the
// menu items; Done releases what Init obtained. Between the two, control enters through the
// notifier's callback, which refreshes the menu state, and through the menu clicks, which look up
// the active project and hand it to the options dialog or the signer. Every member may be null or
// -1 if the IDE did not supply the service behind it, so each use checks first.
class TInksealPlugin;
// The running plug-in object, from the end of Init to the start of Done; the active-project callback uses it.
TInksealPlugin* GPlugin = nullptr;

class TInksealPlugin : public TPluginBase {
 public:
  void Init() override {
    // Goes through the global instead of capturing this: the notifier can call while Init is still
    // running or after Done has begun, and GPlugin is null at those times, so the call does
    // nothing.
    std::function<void()> onActiveProjectChanged = [] {
      if (GPlugin) GPlugin->UpdateMenuState();
    };
    // -1 stands for "not registered"; Done removes a notifier only when its index is 0 or higher.
    FNotifierIndex = -1;
    FCompileNotifierIndex = -1;
    TPluginBase::Init();
    SetPluginName("Inkseal");
    InitUILanguage();
    RegisterInksealOptionsPage();
    // One object serves both registrations below, each under its own interface and with its own
    // index, so both have to be removed separately.
    FNotifier = new TInksealCompileNotifier(onActiveProjectChanged);
    if (rtl::IntfPtr<ota::IOTAServices> services = GetHostWindowService())
      FNotifierIndex = services->AddNotifier(rtl::IntfPtr<ota::IOTAIDENotifier>(FNotifier.get()));
    if (rtl::IntfPtr<ota::IOTACompileServices> compile = CompileServices())
      FCompileNotifierIndex = compile->AddNotifier(rtl::IntfPtr<ota::IOTACompileNotifier>(FNotifier.get()));
    FService = CreateInksealService();
    // Without the main functions no menu item is created and the three pointers stay null, which
    // is why the handlers below are bound conditionally.
    if (rtl::IntfPtr<IZantMainFunctions> main = GetMainFunctions()) {
      main->RegisterInterface(FService);
      FMenuProjectOptions = main->AddMenuItem(Loc("Menu.ProjectOptions", "Code signing for this project..."));
      FMenuSignNow = main->AddMenuItem(Loc("Menu.SignNow", "Sign the active project now"));
      FMenuSignFile = main->AddMenuItem(Loc("Menu.SignFile", "Sign file..."));
    }
    if (FMenuProjectOptions) FMenuProjectOptions->OnClick = vcl::TNotifyEvent::Bind<&TInksealPlugin::ProjectOptionsClick>(this);
    if (FMenuSignNow) FMenuSignNow->OnClick = vcl::TNotifyEvent::Bind<&TInksealPlugin::SignNowClick>(this);
    if (FMenuSignFile) FMenuSignFile->OnClick = vcl::TNotifyEvent::Bind<&TInksealPlugin::SignFileClick>(this);
    // Set only when the menu items exist. A project change reported earlier was ignored, so the
    // update that follows sets the initial state.
    GPlugin = this;
    UpdateMenuState();
    PluginLogInfo("Inkseal active - signs registered projects after a successful build.");
  }

  // Whatever Init got to, in reverse order.
  void Done() override {
    // Cleared first so that a late project change cannot reach menu items that are being freed.
    GPlugin = nullptr;
    vcl::FreeAndNil(FMenuSignFile);
    vcl::FreeAndNil(FMenuSignNow);
    vcl::FreeAndNil(FMenuProjectOptions);
    if (FService) {
      if (rtl::IntfPtr<IZantMainFunctions> main = GetMainFunctions()) main->UnregisterInterface(FService);
      FService = nullptr;
    }
    // The index is reset after removal, so a second pass through Done would not remove it again.
    if (FCompileNotifierIndex >= 0) {
      if (rtl::IntfPtr<ota::IOTACompileServices> compile = CompileServices()) compile->RemoveNotifier(FCompileNotifierIndex);
      FCompileNotifierIndex = -1;
    }
    if (FNotifierIndex >= 0) {
      if (rtl::IntfPtr<ota::IOTAServices> services = GetHostWindowService()) services->RemoveNotifier(FNotifierIndex);
      FNotifierIndex = -1;
    }
    // Released only after both registrations have been withdrawn.
    FNotifier = nullptr;
    UnregisterOptionsPages();
    TPluginBase::Done();
  }

  // The two project items follow the IDE's active project; "Sign file..." is always there.
  void UpdateMenuState() {
    // A failed lookup also yields null, so the project items are then disabled just as with no
    // project open.
    const bool project = ActiveProject() != nullptr;
    if (FMenuProjectOptions) FMenuProjectOptions->SetEnabled(project);
    if (FMenuSignNow) FMenuSignNow->SetEnabled(project);
    if (FMenuSignFile) FMenuSignFile->SetEnabled(true);
  }

 private:
  static rtl::IntfPtr<ota::IOTACompileServices> CompileServices() {
    rtl::IntfPtr<ota::IOTACompileServices> compile;
    rtl::Supports(GetHostInterface(ota::IOTACompileServices::IID), compile);
    return compile;
  }

  static rtl::IntfPtr<ota::IOTAProject> ActiveProject() {
    try {
      const rtl::IntfPtr<ota::IOTAModuleServices> modules = GetProjectContextService();
      // Errors are caught here because UpdateMenuState also runs from the notifier callback,
      // outside the protection of Command.
      return modules ? modules->GetActiveProject() : nullptr;
    } catch (...) {
      const TCaughtException e = CaughtException();
      PluginLogError("Could not determine the active project (" + e.ClassName + "): " + e.Message);
      return nullptr;
    }
  }

  // Menu commands are entries from the IDE: nothing escapes into it.
  template <class F>
  static void Command(F&& action) {
    try {
      action();
    } catch (...) {
      // The exception is turned into a log line and the click ends normally.
      const TCaughtException e = CaughtException();
      PluginLogError("Signing run aborted (" + e.ClassName + "): " + e.Message);
    }
  }
  void ProjectOptionsClick(vcl::TObject*) {
    Command([] {
      // The project is looked up again at the click, since the enabled state of the item may be
      // older than the current project. Without one, nothing happens.
      if (rtl::IntfPtr<ota::IOTAProject> project = ActiveProject()) ShowProjectOptions(project);
    });
  }
  void SignNowClick(vcl::TObject*) {
    Command([] {
      // true forces the run, so the project's own enable switch and configuration list do not hold
      // it back.
      if (rtl::IntfPtr<ota::IOTAProject> project = ActiveProject()) SignProject(project, true);
    });
  }
  void SignFileClick(vcl::TObject*) {
    Command([] {
      std::string file, description, url;
      // Nothing is signed unless the file dialog reports a confirmed choice.
      if (AskFileToSign(file, description, url)) SignFile(file, description, url);
    });
  }

  rtl::IntfPtr<TInksealCompileNotifier> FNotifier;
  int FNotifierIndex = -1;
  int FCompileNotifierIndex = -1;
  rtl::IntfPtr<IInksealService> FService;
  vcl::TMenuItem* FMenuProjectOptions = nullptr;
  vcl::TMenuItem* FMenuSignNow = nullptr;
  vcl::TMenuItem* FMenuSignFile = nullptr;
};

// The satellite's main unit registers its plug-in class when the library loads.
[[maybe_unused]] const bool GRegistered = (PluginClass = PluginClassOf<TInksealPlugin>(), true);

}  // namespace
}  // namespace zant::inkseal
