// Satellite icons: the PNG resource "ZANTPLUGINICON" of each module, decoded once and kept.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "vcl/Graphics.h"
#include "win/Types.h"

namespace zant::host {

// The RCDATA resource ResName of Module decoded as a PNG: a 32-bit bitmap with alpha when the PNG has an alpha
// channel or a transparent colour, else a 24-bit one. nullptr for a zero module, a missing or empty resource
// and bytes that are no PNG; nothing is reported. The caller owns the bitmap.
std::unique_ptr<vcl::TBitmap> LoadPngResourceBitmap(win::HMODULE Module, const std::string& ResName);

class TZantPluginGraphics {
 public:
  using TLoader = std::function<std::unique_ptr<vcl::TBitmap>(win::HMODULE, const std::string&)>;
  static constexpr const char* IconResourceName = "ZANTPLUGINICON";

  explicit TZantPluginGraphics(TLoader ALoader = LoadPngResourceBitmap);
  // Frees every cached bitmap.
  ~TZantPluginGraphics();
  TZantPluginGraphics(const TZantPluginGraphics&) = delete;
  TZantPluginGraphics& operator=(const TZantPluginGraphics&) = delete;

  // The module's icon, looked up once per module (a missing icon is remembered too); the cache owns it.
  vcl::TBitmap* GetGraphic(win::HMODULE Module);

 private:
  TLoader FLoader;
  std::unordered_map<win::HMODULE, std::unique_ptr<vcl::TBitmap>> FCache;
};

}  // namespace zant::host
