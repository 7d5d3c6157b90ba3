// Themed frames.
#include "Zant.OTAHelper.BaseFrame.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.IDEServices.h"

namespace zant::plugin {

TBaseFrame::TBaseFrame(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  ThemingServices = IDEService<ota::IOTAIDEThemingServices>();
  if (ThemingServices)
    FStyleServicesNotifierID =
        ThemingServices->AddNotifier(rtl::IntfPtr<ota::INTAIDEThemingServicesNotifier>(this));
}

TBaseFrame::~TBaseFrame() { RemoveThemeNotifier(); }

void TBaseFrame::BeforeDestruction() {
  complib::HideMdHint();
  RemoveThemeNotifier();
  vcl::TFrame::BeforeDestruction();
}

void TBaseFrame::RemoveThemeNotifier() {
  if (!ThemingServices) return;
  rtl::IntfPtr<ota::IOTAIDEThemingServices> theming = std::move(ThemingServices);
  ThemingServices = nullptr;
  theming->RemoveNotifier(FStyleServicesNotifierID);
}

void TBaseFrame::CreateWnd() {
  vcl::TFrame::CreateWnd();
  ApplyIdeTheme();
}

void TBaseFrame::ApplyIdeTheme() {
  if (ThemingServices && ThemingServices->GetIDEThemingEnabled()) ThemingServices->ApplyTheme(this);
  ThemeChanged();
}

}  // namespace zant::plugin
