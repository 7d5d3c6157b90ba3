// The suite's forms: they follow the IDE theme and its changes, with a dark title bar on dark themes.
#pragma once

#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Forms.h"

namespace zant::plugin {

namespace detail {
// True when IDE theming is on and the theme's window colour is dark: (30 R + 59 G + 11 B) div 100 below 128.
bool IsDarkIdeTheme(const rtl::IntfPtr<ota::IOTAIDEThemingServices>& AThemingServices);
}  // namespace detail

// Registered with the IDE's theming services from construction to destruction (the IDE holds it without
// counting references; the form's owner frees it). A concrete form calls LocalizeComponent and ApplyMdHints at
// the end of its own constructor.
class TBaseForm : public vcl::TForm, public rtl::TNoRefCountObject<ota::INTAIDEThemingServicesNotifier> {
 public:
  explicit TBaseForm(vcl::TComponent* AOwner);
  ~TBaseForm() override;
  void BeforeDestruction() override;

  // IOTANotifier: nothing.
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  // INTAIDEThemingServicesNotifier: a theme switch applies the new theme.
  void ChangingTheme() override {}
  void ChangedTheme() override { ApplyIdeTheme(); }
  // The IDE's theme on the form (while theming is on), the title bar (once the window exists), ThemeChanged.
  virtual void ApplyIdeTheme();
  // DWMWA_USE_IMMERSIVE_DARK_MODE: all bits set when IsDark, else zero.
  virtual void ApplyDarkTitleBar();
  // Runs after every theme application: descendants re-colour what they paint themselves.
  virtual void ThemeChanged() {}
  bool IsDark() const { return detail::IsDarkIdeTheme(ThemingServices); }

 protected:
  // A window made later, or made again, gets the theme too.
  void CreateWnd() override;

  rtl::IntfPtr<ota::IOTAIDEThemingServices> ThemingServices;
  int FStyleServicesNotifierID = -1;

 private:
  void RemoveThemeNotifier();
};

}  // namespace zant::plugin
