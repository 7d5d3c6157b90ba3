// Colour rules.
#include "Zant.SmartSetup.Colors.h"

#include <algorithm>
#include <cmath>

#include "Zant.OTAHelper.IDEServices.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Styles.h"

namespace zant::smartsetup {

namespace {
// Colour arithmetic works on the three 8-bit channels at shifts 0, 8 and 16, after ColorToRGB has
// turned a system colour into plain RGB. Blending and contrast build on these channels, while the
// accent and system colour functions ask an IDE service first and fall back when it is not there.
int Channel(vcl::TColor c, int shift) { return (vcl::ColorToRGB(c) >> shift) & 0xFF; }
}  // namespace

vcl::TColor BlendColors(vcl::TColor AFrom, vcl::TColor ATo, double AFactor) {
  vcl::TColor result = 0;
  for (int shift : {0, 8, 16}) {
    const int from = Channel(AFrom, shift), to = Channel(ATo, shift);
    const int value = static_cast<int>(std::nearbyint(from + (to - from) * AFactor));
    // The clamp keeps a factor outside 0..1 from spilling into the neighbouring channel.
    result |= (std::clamp(value, 0, 255) << shift);
  }
  return result;
}

vcl::TColor ContrastTextColor(vcl::TColor ABack) {
  // The weights sum to 1000, so luma stays within 0..255; pure red gives 299 * 255 / 1000 = 76 and
  // so white text.
  const int luma = (299 * Channel(ABack, 0) + 587 * Channel(ABack, 8) + 114 * Channel(ABack, 16)) / 1000;
  return luma < 140 ? 0xFFFFFF : 0;
}

vcl::TColor IdeAccentColor(vcl::TColor AAvoid) {
  constexpr vcl::TColor kDefault = 0x3B37C8;
  vcl::TColor color = kDefault;
  if (auto colors = plugin::IDEService<ota::IOTAIDEColors>()) color = colors->GetColor(1);
  if (vcl::ColorToRGB(color) == vcl::ColorToRGB(AAvoid)) color = kDefault;
  return color;
}

vcl::TColor ThemedSystemColor(vcl::TColor AColor) {
  if (auto theming = plugin::IDEService<ota::IOTAIDEThemingServices>(); theming && theming->GetIDEThemingEnabled())
    if (auto style = theming->GetStyleServices()) return style->GetSystemColor(AColor);
  return vcl::StyleServices()->GetSystemColor(AColor);
}

}  // namespace zant::smartsetup
