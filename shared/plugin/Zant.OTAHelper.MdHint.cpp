// The IDE-coloured Markdown hint.
#include "Zant.OTAHelper.MdHint.h"

#include "Zant.OTAHelper.IDEServices.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::plugin {

void TZantIdeMdHint::GetHintColors(vcl::TColor& ABackColor, vcl::TColor& ATextColor) {
  complib::TZantMdHint::GetHintColors(ABackColor, ATextColor);
  rtl::IntfPtr<ota::IOTAIDEThemingServices> theming = IDEService<ota::IOTAIDEThemingServices>();
  if (!theming || !theming->GetIDEThemingEnabled()) return;
  rtl::IntfPtr<ota::IOTAStyleServices> style = theming->GetStyleServices();
  if (!style) return;
  ABackColor = style->GetSystemColor(vcl::clInfoBk);
  ATextColor = style->GetSystemColor(vcl::clInfoText);
}

void InstallIdeMdHint() {
  complib::SetMdHintClass([](vcl::TComponent* owner) -> complib::TZantMdHint* { return new TZantIdeMdHint(owner); });
}

}  // namespace zant::plugin
