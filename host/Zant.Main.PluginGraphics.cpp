// Satellite icons decoded from their PNG resources.
#include "Zant.Main.PluginGraphics.h"

#include <cstring>
#include <vector>

#include "win/Resources.h"

namespace zant::host {

namespace {

// Whether the PNG carries transparency: an alpha channel (colour types 4 and 6) or a tRNS chunk. The decoder
// hands every PNG over with an alpha channel, so the file itself has to say.
bool PngHasAlpha(const unsigned char* data, size_t size) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
  size_t pos = 8;
  while (size - pos >= 12) {
    const uint32_t length = (uint32_t{data[pos]} << 24) | (uint32_t{data[pos + 1]} << 16) |
                            (uint32_t{data[pos + 2]} << 8) | data[pos + 3];
    const char* type = reinterpret_cast<const char*>(data + pos + 4);
    if (length > size - pos - 12) return false;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      const unsigned char colourType = data[pos + 8 + 9];
      if (colourType == 4 || colourType == 6) return true;
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      return true;
    } else if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
      return false;  // tRNS comes before the image data
    }
    pos += 12 + length;
  }
  return false;
}

}  // namespace

std::unique_ptr<vcl::TBitmap> LoadPngResourceBitmap(win::HMODULE Module, const std::string& ResName) {
  if (!Module) return nullptr;
  try {
    win::HRSRC res = win::FindResource(Module, ResName, win::RT_RCDATA);
    if (!res) return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(win::LockResource(win::LoadResource(Module, res)));
    const size_t size = win::SizeofResource(Module, res);
    if (!bytes || size == 0) return nullptr;
    vcl::TPngImage png;
    png.LoadFromBytes(std::vector<uint8_t>(bytes, bytes + size));
    auto bitmap = std::make_unique<vcl::TBitmap>();
    bitmap->Assign(&png);
    if (!PngHasAlpha(bytes, size)) {
      bitmap->SetAlphaFormat(vcl::afIgnored);
      bitmap->SetPixelFormat(vcl::pf24bit);
    }
    return bitmap;
  } catch (...) {
    return nullptr;
  }
}

TZantPluginGraphics::TZantPluginGraphics(TLoader ALoader) : FLoader(std::move(ALoader)) {}

TZantPluginGraphics::~TZantPluginGraphics() = default;

vcl::TBitmap* TZantPluginGraphics::GetGraphic(win::HMODULE Module) {
  auto it = FCache.find(Module);
  if (it == FCache.end()) it = FCache.emplace(Module, FLoader ? FLoader(Module, IconResourceName) : nullptr).first;
  return it->second.get();
}

}  // namespace zant::host
