// The sample satellite Zant_SamplePlugin: the template every satellite starts from. Its plug-in object adds
// two menu items, a dockable list, an editor tab for ".txt" files, an options page, a listener on the event
// bus and a service for other satellites, and takes them all down again in reverse order.
#include "Zant.OTAHelper.Loc.h"
#include "Zant.OTAHelper.Options.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"
#include "Zant.Sample.Dialog.h"
#include "Zant.Sample.ListFrame.h"
#include "Zant.Sample.Options.h"
#include "Zant.Sample.Service.h"
#include "Zant.Sample.TextView.h"
#include "vcl/Menus.h"

namespace zant::sample {
namespace {

using namespace plugin;

class TSamplePlugin : public TPluginBase {
 public:
  void Init() override {
    InitUILanguage();
    SetPluginName("Sample");
    FMain = GetMainFunctions();
    if (FMain) {
      FListItem = FMain->AddMenuItem(Loc("Sample.Menu.List", "Sample list"));
      if (FListItem) FListItem->OnClick = vcl::TNotifyEvent::Bind<&TSamplePlugin::ListClick>(this);
      FDialogItem = FMain->AddMenuItem(Loc("Sample.Menu.Dialog", "Sample dialog..."));
      if (FDialogItem) FDialogItem->OnClick = vcl::TNotifyEvent::Bind<&TSamplePlugin::DialogClick>(this);
    }
    TSampleDockForm::UseNTAServices(GetNTAServices());
    TSampleDockForm::RegisterClass();
    TSampleTextView::RegisterClass();
    if (!RegisterOptionsPage(new TSampleOptionsPage))
      PluginLogWarning("Could not register the options page \"Sample\": INTAEnvironmentOptionsServices is not available.");
    FListener = new TSampleListener();
    if (FMain) {
      FService = new TSampleService();
      FMain->RegisterInterface(FService);
    }
    PluginLogInfo("Sample plugin started");
  }

  // Whatever Init got to, in reverse order.
  void Done() override {
    PluginLogInfo("Sample plugin stopping");
    if (FService && FMain) FMain->UnregisterInterface(FService);
    FService = nullptr;
    vcl::FreeAndNil(FListener);
    UnregisterOptionsPages();
    TSampleTextView::UnregisterClass();
    TSampleDockForm::UnregisterClass();
    vcl::FreeAndNil(FDialogItem);
    vcl::FreeAndNil(FListItem);
    FMain = nullptr;
  }

  void ListClick(vcl::TObject*) { TSampleDockForm::Show(); }
  void DialogClick(vcl::TObject*) {
    try {
      ShowSampleDialog();
    } catch (const std::exception& e) {
      // A menu command is an entry from the IDE: nothing escapes into it.
      PluginLogError(std::string("Sample dialog failed: ") + e.what());
    }
  }

 private:
  rtl::IntfPtr<IZantMainFunctions> FMain;
  vcl::TMenuItem* FListItem = nullptr;
  vcl::TMenuItem* FDialogItem = nullptr;
  TSampleListener* FListener = nullptr;
  rtl::IntfPtr<rtl::IInterface> FService;
};

// The satellite's main unit registers its plug-in class when the library loads.
[[maybe_unused]] const bool GRegistered = (PluginClass = PluginClassOf<TSamplePlugin>(), true);

}  // namespace
}  // namespace zant::sample
