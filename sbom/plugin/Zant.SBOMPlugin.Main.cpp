// The SBOM satellite Zant_SBOMPlugin: its plug-in object wires the file filter, the three dockable windows, the
// SBOM editor tab, the options pages, the compile notifier and the "SBOM" menu into the IDE and the host, and
// takes them out again in reverse order.
#include "DockForm.ExternalModules.h"
#include "DockForm.ProjectEditor.h"
#include "DockForm.VirtualSBOMs.h"
#include "Editor.SBomFile.h"
#include "SBOM.Options.ListFrame.h"
#include "SBOM.CompileNotifier.h"
#include "SBOM.DLLClient.h"
#include "Tools.DM.h"
#include "Tools.LOG.h"
#include "Tools.NewFile.Plugin.h"
#include "Wizard.NewSBOMFile.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"
#include "form.ExternalModuleEdit.h"
#include "form.ProjectOptions.h"
#include "rtl/Exception.h"
#include "vcl/Menus.h"

namespace zant::sbom {
namespace {

using namespace plugin;

// Init adds the filter under these texts and Done removes it by the same ones, so both have to use
// the constants.
constexpr const char* kFilterGroup = "SBOM Files";
constexpr const char* kFilterMask = "*.cdx.json";
constexpr const char* kDelphiPersonality = "Delphi.Personality";
constexpr const char* kCppPersonality = "CPlusPlusBuilder.Personality";

// Asks the host for a service by its interface id. The pointer stays empty when the host does not
// offer it, which is why callers test it before use.
template <class I>
rtl::IntfPtr<I> HostService() {
  rtl::IntfPtr<I> service;
  rtl::Supports(GetHostInterface(I::IID), service);
  return service;
}

class TSBOMPlugin : public TPluginBase {
 public:
  void Init() override {
    TPluginBase::Init();
    SetPluginName("SBOM");
    InitUILanguage();
    // Set again here, and not only in the member's initializer, so that an Init after a Done
    // starts as unregistered.
    FCompileNotifierIdx = -1;
    SetLogCallback(&HostLogCallback);
    if (rtl::IntfPtr<ota::IOTAFileFilterServices> filters = HostService<ota::IOTAFileFilterServices>()) {
      filters->AddFileFilterGroup(kDelphiPersonality, kFilterGroup);
      filters->AddFileFilterMask(kDelphiPersonality, kFilterGroup, kFilterMask);
      // The C++ personality need not be installed, so it is asked for first; Done asks the same
      // question before removing.
      if (filters->PersonalityExists(kCppPersonality)) {
        filters->AddFileFilterGroup(kCppPersonality, kFilterGroup);
        filters->AddFileFilterMask(kCppPersonality, kFilterGroup, kFilterMask);
      }
    }
    // The data module exists before any window class is registered and is freed after all of them
    // are unregistered, so a window never outlasts it through this sequence.
    DM() = new TDM(nullptr);
    // Each window class gets the IDE's services before it registers; Done unregisters the three
    // classes first and only then takes the services away.
    TfrmEditorDPK::UseNTAServices(GetNTAServices());
    TfrmEditorDPK::RegisterClass();
    TfrmEditorStatic::UseNTAServices(GetNTAServices());
    TfrmEditorStatic::RegisterClass();
    TfrmEditorExternalModules::UseNTAServices(GetNTAServices());
    TfrmEditorExternalModules::RegisterClass();
    InstallExternalModuleHooks();
    TSBOMEditorSubView::RegisterClass();
    RegisterSbomOptionsPages();
    // The member holds a reference of its own, whether or not the host has compile services to
    // register the notifier with.
    FCompileNotifier = new TSBOMCompileNotifier();
    if (rtl::IntfPtr<ota::IOTACompileServices> compile = HostService<ota::IOTACompileServices>())
      FCompileNotifierIdx = compile->AddNotifier(FCompileNotifier);
    rtl::IntfPtr<IZantMainFunctions> main = GetMainFunctions();
    // Null both without the host's main interface and when that interface returns no item; the
    // plug-in then runs on without a menu.
    FRootMenu = main ? main->AddMenuItem("SBOM") : nullptr;
    if (FRootMenu) {
      AddItem("New SBOM File...", vcl::TNotifyEvent::Bind<&TSBOMPlugin::NewSBOMFileClick>(this));
      // A caption of "-" makes the VCL draw a separator line.
      AddItem("-", nullptr);
      AddItem("Project Info", vcl::TNotifyEvent::Bind<&TSBOMPlugin::ProjectInfoClick>(this));
      AddItem("Project Settings", vcl::TNotifyEvent::Bind<&TSBOMPlugin::ProjectSettingsClick>(this));
      AddItem("-", nullptr);
      AddItem("Virtual SBOMs", vcl::TNotifyEvent::Bind<&TSBOMPlugin::VirtualSBOMsClick>(this));
      AddItem("External Modules", vcl::TNotifyEvent::Bind<&TSBOMPlugin::ExternalModulesClick>(this));
    } else {
      PluginLogWarning("The host offers no suite menu - the SBOM menu is left out");
    }
    PluginLogInfo("SBOM plugin loaded");
  }

  // Whatever Init got to, in reverse order.
  void Done() override {
    // Compared with -1 and not tested for being positive, because 0 may be a valid index. The
    // reset below keeps a second Done from removing the notifier twice.
    if (FCompileNotifierIdx != -1) {
      if (rtl::IntfPtr<ota::IOTACompileServices> compile = HostService<ota::IOTACompileServices>())
        compile->RemoveNotifier(FCompileNotifierIdx);
      FCompileNotifierIdx = -1;
    }
    // Our reference is dropped only after the IDE has been told to forget the notifier.
    FCompileNotifier = nullptr;
    TSBOMCompileNotifier::CancelQueuedOpens();
    SetLogCallback(nullptr);
    // The entries are owned by this root item and go with it. Their click events point at this
    // plug-in object, so the menu has to disappear before the object does.
    vcl::FreeAndNil(FRootMenu);
    UnregisterSbomOptionsPages();
    TSBOMEditorSubView::UnregisterClass();
    RemoveExternalModuleHooks();
    TfrmEditorExternalModules::UnregisterClass();
    TfrmEditorStatic::UnregisterClass();
    TfrmEditorDPK::UnregisterClass();
    TfrmEditorExternalModules::UseNTAServices(nullptr);
    TfrmEditorStatic::UseNTAServices(nullptr);
    TfrmEditorDPK::UseNTAServices(nullptr);
    vcl::FreeAndNil(DM());
    if (rtl::IntfPtr<ota::IOTAFileFilterServices> filters = HostService<ota::IOTAFileFilterServices>()) {
      // The mask goes before the group that holds it, the reverse of Init.
      filters->RemoveFileFilterMask(kDelphiPersonality, kFilterGroup, kFilterMask);
      filters->RemoveFileFilterGroup(kDelphiPersonality, kFilterGroup);
      if (filters->PersonalityExists(kCppPersonality)) {
        filters->RemoveFileFilterMask(kCppPersonality, kFilterGroup, kFilterMask);
        filters->RemoveFileFilterGroup(kCppPersonality, kFilterGroup);
      }
    }
    // The engine library goes with the plug-in, not only when the module's statics are destroyed.
    FreeSBOMEngine();
    PluginLogInfo("SBOM plugin unloaded");
    TPluginBase::Done();
  }

 private:
  // Needs FRootMenu to be set, so Init calls it only inside its check. The root item becomes the
  // owner of the new entry, and nothing else has to free it.
  void AddItem(const std::string& ACaption, vcl::TNotifyEvent AClick) {
    auto* item = new vcl::TMenuItem(FRootMenu);
    item->SetCaption(ACaption);
    item->OnClick = AClick;
    FRootMenu->Add(item);
  }

  // Menu commands are entries from the IDE: nothing escapes into it.
  template <class F>
  static void Command(F&& AAction) {
    try {
      // The action runs inside the try, so the click handlers pass their work as a lambda instead
      // of calling it themselves. The runtime's own exception type is caught first because only
      // that branch can log the class name.
      AAction();
    } catch (const rtl::Exception& e) {
      PluginLogError(std::string("SBOM command failed (") + e.ClassName() + "): " + e.what());
    } catch (const std::exception& e) {
      PluginLogError(std::string("SBOM command failed: ") + e.what());
    } catch (...) {
      PluginLogError("SBOM command failed");
    }
  }
  void ProjectSettingsClick(vcl::TObject*) { Command([] { ShowProjectSettings(); }); }
  void VirtualSBOMsClick(vcl::TObject*) { Command([] { TfrmEditorStatic::Show(); }); }
  void NewSBOMFileClick(vcl::TObject*) { Command([] { CreateNewSBOMFile(); }); }
  void ProjectInfoClick(vcl::TObject*) { Command([] { TfrmEditorDPK::Show(); }); }
  void ExternalModulesClick(vcl::TObject*) { Command([] { TfrmEditorExternalModules::Show(); }); }

  // Stays null when the host gave no menu; freeing it through FreeAndNil is then harmless.
  vcl::TMenuItem* FRootMenu = nullptr;
  rtl::IntfPtr<ota::IOTACompileNotifier> FCompileNotifier;
  // The index the IDE gave the notifier, needed to remove it; -1 while it is not registered.
  int FCompileNotifierIdx = -1;
};

// The satellite's main unit registers its plug-in class when the library loads, and makes every new SBOM file
// open in the IDE.
[[maybe_unused]] const bool GRegistered =
    (PluginClass = PluginClassOf<TSBOMPlugin>(), NewFileSavedHook = &OpenSavedFileInIde, true);

}  // namespace
}  // namespace zant::sbom
