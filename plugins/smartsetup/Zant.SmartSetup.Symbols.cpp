// Symbols.
#include "Zant.SmartSetup.Symbols.h"

#include <memory>

#include "rtl/Strings.h"
#include "vcl/Graphics.h"
#include "win/Modules.h"
#include "win/Resources.h"

namespace zant::smartsetup {

// Maps symbol keys to resource names and positions, and fills an image list from PNG resources.
// LoadSymbolImages adds in the order of kSymbolKeys, so in a list that was empty before,
// SymbolIndex gives a key's image.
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
    // Sized before the lookup, so a key without a picture still adds a bitmap of the list's size.
    bitmap.SetSize(AImages->Width(), AImages->Height());
    // For "state-current" in a list 16 pixels wide this is "SYM_STATE_CURRENT_16".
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

}  // namespace zant::smartsetup
