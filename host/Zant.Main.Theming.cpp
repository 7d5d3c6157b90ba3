// Colours of the active IDE theme.
#include "Zant.Main.Theming.h"

#include "toolsapi/ToolsAPI.h"

namespace zant::host {

// Asks the IDE's theming services for a system colour, and returns Default when they are absent,
// theming is off or no style services are available.
vcl::TColor ZantThemeColor(vcl::TColor Color, vcl::TColor Default) {
  rtl::IntfPtr<ota::IOTAIDEThemingServices> theming;
  if (!rtl::Supports<ota::IOTAIDEThemingServices>(ota::BorlandIDEServices, theming)) return Default;
  if (!theming->GetIDEThemingEnabled()) return Default;
  rtl::IntfPtr<ota::IOTAStyleServices> styles = theming->GetStyleServices();
  return styles ? styles->GetSystemColor(Color) : Default;
}

}  // namespace zant::host
