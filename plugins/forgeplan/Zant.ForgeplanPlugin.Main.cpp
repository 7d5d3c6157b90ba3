// The build manager satellite Zant_ForgeplanPlugin: its plug-in object adds the menu entry, the dockable
// window and the service, and takes them down again in reverse order.
#include "Zant.Forgeplan.DockForm.h"
#include "Zant.Forgeplan.Service.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"
#include "vcl/Menus.h"

namespace zant::forgeplan {
namespace {

using namespace plugin;

class TForgeplanPlugin : public TPluginBase {
 public:
  void Init() override {
    TPluginBase::Init();
    SetPluginName("Forgeplan");
    InitUILanguage();
    TfrmForgeplan::UseNTAServices(GetNTAServices());
    TfrmForgeplan::RegisterClass();
    rtl::IntfPtr<IZantMainFunctions> main = GetMainFunctions();
    FMenuItem = main ? main->AddMenuItem(Loc("Menu.Show", "Forgeplan")) : nullptr;
    if (FMenuItem) FMenuItem->OnClick = vcl::TNotifyEvent::Bind<&TForgeplanPlugin::MenuShowClick>(this);
    FService = CreateForgeplanService();
    if (main) main->RegisterInterface(FService);
    PluginLogInfo(Loc("Log.Active", "Forgeplan loaded"));
  }

  // Whatever Init got to, in reverse order.
  void Done() override {
    if (FService) {
      if (rtl::IntfPtr<IZantMainFunctions> main = GetMainFunctions()) main->UnregisterInterface(FService);
      FService = nullptr;
    }
    vcl::FreeAndNil(FMenuItem);
    TfrmForgeplan::UnregisterClass();
    TfrmForgeplan::UseNTAServices(nullptr);
    TPluginBase::Done();
  }

  void MenuShowClick(vcl::TObject*) {
    try {
      TfrmForgeplan::Show();
    } catch (const std::exception& e) {
      // A menu command is an entry from the IDE: nothing escapes into it.
      PluginLogError(std::string("Forgeplan window failed: ") + e.what());
    }
  }

 private:
  vcl::TMenuItem* FMenuItem = nullptr;
  rtl::IntfPtr<IForgeplanService> FService;
};

// The satellite's main unit registers its plug-in class when the library loads.
[[maybe_unused]] const bool GRegistered = (PluginClass = PluginClassOf<TForgeplanPlugin>(), true);

}  // namespace
}  // namespace zant::forgeplan
