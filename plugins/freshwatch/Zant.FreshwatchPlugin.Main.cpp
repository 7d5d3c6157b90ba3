// The auto-reload satellite Zant_FreshwatchPlugin: its plug-in object creates the monitor and the IDE notifier,
// adds the checkable menu item that switches reloading on and off, and takes it all down in reverse order.
#include "Zant.Freshwatch.IDENotifier.h"
#include "Zant.Freshwatch.ProjectMonitor.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"
#include "vcl/Menus.h"

namespace zant::freshwatch {
namespace {

using namespace plugin;

class TFreshwatchPlugin : public TPluginBase {
 public:
  void Init() override {
    FNotifierIndex = -1;
    TPluginBase::Init();
    SetPluginName("Freshwatch");
    InitUILanguage();
    FMonitor = new TFreshwatchProjectMonitor();
    FNotifier = static_cast<ota::IOTAIDENotifier*>(new TFreshwatchIDENotifier(FMonitor));
    if (rtl::IntfPtr<ota::IOTAServices> services = GetHostWindowService())
      FNotifierIndex = services->AddNotifier(FNotifier);
    if (rtl::IntfPtr<IZantMainFunctions> main = GetMainFunctions()) {
      FMenuItem = main->AddMenuItem(Loc("Menu.Toggle", "Freshwatch: reload external changes"));
      if (FMenuItem) {
        FMenuItem->OnClick = vcl::TNotifyEvent::Bind<&TFreshwatchPlugin::ToggleMenuClick>(this);
        FMenuItem->SetChecked(true);
      }
    }
    FMonitor->SyncOpenFiles();
    PluginLogInfo(Loc("Log.Active", "Freshwatch active - watching the files open in the IDE"));
  }

  // Also after an Init that raised part-way.
  void Done() override {
    vcl::FreeAndNil(FMenuItem);
    if (FNotifierIndex >= 0) {
      if (rtl::IntfPtr<ota::IOTAServices> services = GetHostWindowService()) services->RemoveNotifier(FNotifierIndex);
      FNotifierIndex = -1;
    }
    rtl::IntfPtr<IFreshwatchNotifierLink> link;
    if (rtl::Supports(FNotifier, link)) link->Detach();
    link = nullptr;
    FNotifier = nullptr;
    delete FMonitor;
    FMonitor = nullptr;
    TPluginBase::Done();
  }

 private:
  void ToggleMenuClick(vcl::TObject*) {
    if (!FMonitor) return;
    FMonitor->SetEnabled(!FMonitor->Enabled());
    if (FMenuItem) FMenuItem->SetChecked(FMonitor->Enabled());
    if (FMonitor->Enabled())
      PluginLogInfo(Loc("Log.SwitchedOn", "Freshwatch switched on"));
    else
      PluginLogInfo(Loc("Log.SwitchedOff", "Freshwatch switched off"));
  }

  TFreshwatchProjectMonitor* FMonitor = nullptr;
  rtl::IntfPtr<ota::IOTAIDENotifier> FNotifier;
  int32_t FNotifierIndex = -1;
  vcl::TMenuItem* FMenuItem = nullptr;
};

// The satellite's main unit registers its plug-in class when the library loads.
[[maybe_unused]] const bool GRegistered = (PluginClass = PluginClassOf<TFreshwatchPlugin>(), true);

}  // namespace
}  // namespace zant::freshwatch
