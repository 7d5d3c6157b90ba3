// Symbols and colours.
#include "Zant.SmartSetup.Symbols.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Strings.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Styles.h"
#include "win/Modules.h"
#include "win/Resources.h"

namespace zant::smartsetup {

std::string SymbolResourceName(const std::string& AKey) {
  return "SYM_" + rtl::StringReplace(rtl::UpperCase(AKey), "-", "_", rtl::rfReplaceAll);
}

int SymbolIndex(const std::string& AKey) {
  for (size_t i = 0; i < kSymbolKeys.size(); ++i)
    if (AKey == kSymbolKeys[i]) return static_cast<int>(i);
  return -1;
}

void LoadSymbolImages(vcl::TCustomImageList* AImages) {
  if (!AImages) return;
  const std::string suffix = AImages->Width() >= 32 ? "_32" : "_16";
  const win::HMODULE module = win::HInstance();
  for (const char* key : kSymbolKeys) {
    vcl::TBitmap bitmap;
    bitmap.SetPixelFormat(vcl::TPixelFormat::pf32bit);
    bitmap.SetSize(AImages->Width(), AImages->Height());
    const std::string name = SymbolResourceName(key) + suffix;
    if (win::HRSRC res = win::FindResource(module, name, win::RT_RCDATA)) {
      const auto* bytes = static_cast<const uint8_t*>(win::LockResource(win::LoadResource(module, res)));
      vcl::TPngImage png;
      png.LoadFromBytes(std::vector<uint8_t>(bytes, bytes + win::SizeofResource(module, res)));
      bitmap.Assign(&png.Bitmap());
    }
    // A missing picture keeps its place, so indexes stay those of the keys.
    AImages->Add(&bitmap);
  }
}

namespace {
int Channel(vcl::TColor c, int shift) { return (vcl::ColorToRGB(c) >> shift) & 0xFF; }
}  // namespace

vcl::TColor BlendColors(vcl::TColor AFrom, vcl::TColor ATo, double AFactor) {
  vcl::TColor result = 0;
  for (int shift : {0, 8, 16}) {
    const int from = Channel(AFrom, shift), to = Channel(ATo, shift);
    const int value = static_cast<int>(std::nearbyint(from + (to - from) * AFactor));
    result |= (std::clamp(value, 0, 255) << shift);
  }
  return result;
}

vcl::TColor ContrastTextColor(vcl::TColor ABack) {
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
