// The suite's frames: they follow the IDE theme and its changes.
#pragma once

#include "Zant.OTAHelper.BaseForm.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Forms.h"

namespace zant::plugin {

// As TBaseForm, without the title bar. A concrete frame calls LocalizeComponent and ApplyMdHints at the end of
// its own constructor.
class TBaseFrame : public vcl::TFrame, public rtl::TNoRefCountObject<ota::INTAIDEThemingServicesNotifier> {
 public:
  explicit TBaseFrame(vcl::TComponent* AOwner);
  ~TBaseFrame() override;
  void BeforeDestruction() override;

  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void ChangingTheme() override {}
  void ChangedTheme() override { ApplyIdeTheme(); }
  // The IDE's theme on the frame (while theming is on), then ThemeChanged.
  virtual void ApplyIdeTheme();
  virtual void ThemeChanged() {}
  bool IsDark() const { return detail::IsDarkIdeTheme(ThemingServices); }

 protected:
  void CreateWnd() override;

  rtl::IntfPtr<ota::IOTAIDEThemingServices> ThemingServices;
  int FStyleServicesNotifierID = -1;

 private:
  void RemoveThemeNotifier();
};

}  // namespace zant::plugin
