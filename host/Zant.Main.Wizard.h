// The host wizard: its life is the suite's life inside the IDE. It builds the suite menu, registers the host's
// services, loads the satellites and shows the welcome-page panel, and takes all of it down again.
#pragma once

#include <string>

#include "toolsapi/ToolsAPI.h"
#include "vcl/Menus.h"

namespace zant::host {

class TZantMainWizard : public rtl::TInterfacedObject<ota::IOTAWizard> {
 public:
  // Main thread; a failing step is logged and the rest still runs.
  TZantMainWizard();
  ~TZantMainWizard() override;

  // Notifier calls have no effect.
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}

  std::string GetIDString() override { return "ValdrikSystems.Main.Plugin"; }
  std::string GetName() override { return "Zant Main Plugin"; }
  ota::TWizardState GetState() override { return 1u << static_cast<unsigned>(ota::TWizardStateFlag::wsEnabled); }
  void Execute() override {}

  // "About Zant...": the host, the loaded satellites and their icons handed to the About library.
  void AboutMenuClick(vcl::TObject* Sender);

 private:
  vcl::TMenuItem* FRootMenu = nullptr;  // owned; nullptr when the IDE offers no main menu
  vcl::TMenuItem* FAboutMenuItem = nullptr;
  vcl::TMenuItem* FSeparatorItem = nullptr;
  rtl::IntfPtr<ota::INTAServices> FNTAServices;
};

}  // namespace zant::host
