// The todo satellite Zant_TLanePlugin: its plug-in object wires the todo service into the IDE (suite menu
// entries for the todo window and the Kanban board, the dockable window, the IDE notifier that follows the
// active project, the service registered with the host) and takes it all down again in reverse order.
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"
#include "Zant.TLane.DockForm.h"
#include "Zant.TLane.Kanban.Loader.h"
#include "Zant.TLane.Lookup.h"
#include "Zant.TLane.Manager.h"
#include "vcl/Menus.h"

namespace zant::tlane {
namespace {

using namespace plugin;

// Tells the service when the IDE's active project changes.
class TTLaneMain : public rtl::TInterfacedObject<ota::IOTAIDENotifier> {
 public:
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void FileNotification(ota::TOTAFileNotification ANotifyCode, const std::string&, bool&) override {
    if (ANotifyCode != ota::ofnActiveProjectChanged) return;
    try {
      rtl::IntfPtr<ITLaneService> service;
      if (TryGetTLaneService(service)) service->InvalidateProjectDir();
    } catch (const std::exception& e) {
      PluginLogError(std::string("FileNotification: ") + e.what());
    }
  }
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool&) override {}
  void AfterCompile(bool) override {}
};

class TTLanePlugin : public TPluginBase {
 public:
  void Init() override {
    FNotifierIdx = -1;
    SetPluginName("TLane");
    InitUILanguage();
    TfrmTLane::UseNTAServices(GetNTAServices());
    TfrmTLane::RegisterClass();
    FMain = GetMainFunctions();
    if (FMain) {
      FMenuItem = FMain->AddMenuItem("Tasklane...");
      if (FMenuItem) FMenuItem->OnClick = vcl::TNotifyEvent::Bind<&TTLanePlugin::TodoMenuClick>(this);
      FKanbanMenuItem = FMain->AddMenuItem("Tasklane Kanban...");
      if (FKanbanMenuItem) FKanbanMenuItem->OnClick = vcl::TNotifyEvent::Bind<&TTLanePlugin::KanbanMenuClick>(this);
    }
    FTLaneMain = new TTLaneMain();
    if (rtl::IntfPtr<ota::IOTAServices> services = GetHostWindowService())
      FNotifierIdx = services->AddNotifier(FTLaneMain);
    FService = GetTodoManager();
    if (FMain) FMain->RegisterInterface(FService);
  }

  // Whatever Init got to, in reverse order.
  void Done() override {
    if (FService && FMain) FMain->UnregisterInterface(FService);
    FService = nullptr;
    if (FNotifierIdx != -1)
      if (rtl::IntfPtr<ota::IOTAServices> services = GetHostWindowService()) services->RemoveNotifier(FNotifierIdx);
    FNotifierIdx = -1;
    FTLaneMain = nullptr;
    vcl::FreeAndNil(FKanbanMenuItem);
    vcl::FreeAndNil(FMenuItem);
    ShutdownKanban();
    TfrmTLane::UnregisterClass();
    TfrmTLane::UseNTAServices(nullptr);
    ReleaseTodoManager();
    FMain = nullptr;
  }

  void TodoMenuClick(vcl::TObject*) {
    try {
      TfrmTLane::Show();
    } catch (const std::exception& e) {
      PluginLogError(std::string("Tasklane window failed: ") + e.what());
    }
  }

  void KanbanMenuClick(vcl::TObject*) {
    try {
      rtl::IntfPtr<ITLaneService> service;
      if (!TryGetTLaneService(service)) {
        PluginLogError("KanbanMenuClick: ITLaneService not available");
        return;
      }
      service->EnsureProjectDir();
      const std::string todoDir = service->TodoDir();
      const std::string projectName = service->ProjectName();
      rtl::HWND parent = nullptr;
      if (rtl::IntfPtr<ota::IOTAServices> services = GetHostWindowService()) parent = services->GetParentHandle();
      ShowKanban(todoDir, projectName, parent);
    } catch (const std::exception& e) {
      PluginLogError(std::string("KanbanMenuClick: ") + e.what());
    }
  }

 private:
  vcl::TMenuItem* FMenuItem = nullptr;
  vcl::TMenuItem* FKanbanMenuItem = nullptr;
  rtl::IntfPtr<ota::IOTAIDENotifier> FTLaneMain;
  int32_t FNotifierIdx = -1;
  rtl::IntfPtr<IZantMainFunctions> FMain;
  rtl::IntfPtr<ITLaneService> FService;
};

// The satellite's main unit registers its plug-in class when the library loads.
[[maybe_unused]] const bool GRegistered = (PluginClass = PluginClassOf<TTLanePlugin>(), true);

}  // namespace
}  // namespace zant::tlane
