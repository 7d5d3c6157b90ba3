// Themed forms.
#include "Zant.OTAHelper.BaseForm.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "vcl/Windows.h"

namespace zant::plugin {

bool detail::IsDarkIdeTheme(const rtl::IntfPtr<ota::IOTAIDEThemingServices>& AThemingServices) {
  if (!AThemingServices || !AThemingServices->GetIDEThemingEnabled()) return false;
  rtl::IntfPtr<ota::IOTAStyleServices> style = AThemingServices->GetStyleServices();
  if (!style) return false;
  const uint32_t rgb = static_cast<uint32_t>(vcl::ColorToRGB(style->GetSystemColor(vcl::clWindow)));
  const uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  return (30 * r + 59 * g + 11 * b) / 100 < 128;
}

TBaseForm::TBaseForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  ThemingServices = IDEService<ota::IOTAIDEThemingServices>();
  if (ThemingServices)
    FStyleServicesNotifierID =
        ThemingServices->AddNotifier(rtl::IntfPtr<ota::INTAIDEThemingServicesNotifier>(this));
}

TBaseForm::~TBaseForm() { RemoveThemeNotifier(); }

void TBaseForm::BeforeDestruction() {
  complib::HideMdHint();
  RemoveThemeNotifier();
  vcl::TForm::BeforeDestruction();
}

void TBaseForm::RemoveThemeNotifier() {
  if (!ThemingServices) return;
  rtl::IntfPtr<ota::IOTAIDEThemingServices> theming = std::move(ThemingServices);
  ThemingServices = nullptr;
  theming->RemoveNotifier(FStyleServicesNotifierID);
}

void TBaseForm::CreateWnd() {
  vcl::TForm::CreateWnd();
  ApplyIdeTheme();
}

void TBaseForm::ApplyIdeTheme() {
  if (ThemingServices && ThemingServices->GetIDEThemingEnabled()) {
    ThemingServices->RegisterFormClass(ClassName());
    ThemingServices->ApplyTheme(this);
  }
  if (HandleAllocated()) ApplyDarkTitleBar();
  ThemeChanged();
}

void TBaseForm::ApplyDarkTitleBar() {
  const int32_t value = IsDark() ? -1 : 0;
  vcl::DwmSetWindowAttribute(Handle(), vcl::DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof value);
}

}  // namespace zant::plugin
