// Smart Setup folder detection.
#include "Zant.SmartSetup.FolderDetect.h"

#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "toolsapi/ToolsAPI.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace zant::smartsetup {

// The Smart Setup folder is derived from the IDE's own settings: the search path is read from the
// current user's registry, split into entries, and each usable entry is cut in front of its
// products part and tested for tms.exe. Failures on the registry side end as empty text, so the
// detection has a single "nothing found" case to handle.
std::string ReadLibrarySearchPath(const std::string& APlatform) {
  rtl::IntfPtr<ota::IOTAServices> services = plugin::GetHostWindowService();
  if (!services) return {};
  const std::string base = services->GetBaseRegistryKey();
  if (base.empty()) return {};
  try {
    win::TRegistry registry(win::KEY_READ);
    registry.SetRootKey(win::HKEY_CURRENT_USER);
    const std::string key = (base.back() == '\\' ? base : base + "\\") + "Library\\" + APlatform;
    std::string result;
    if (registry.OpenKeyReadOnly(key)) {
      if (registry.ValueExists("Search Path")) result = registry.ReadString("Search Path");
      registry.CloseKey();
    }
    return result;
  } catch (...) {
    // A damaged registry file reads as no entry.
    return {};
  }
}

std::string DetectSmartSetupFolder(const std::string& APlatform) {
  const std::string path = ReadLibrarySearchPath(APlatform);
  if (path.empty()) return {};
  for (const std::string& raw : rtl::SplitString(path, ";")) {
    const std::string entry = rtl::Trim(raw);
    // Macros are not expanded here, so such an entry names no real folder.
    if (entry.empty() || entry.find("$(") != std::string::npos) continue;
    // Windows-style entries ("C:\TMS\Products\...") and native ones alike, through the drive map.
    const std::string native = win::ToNativePath(entry);
    // The match is made on a lower-case copy, the cut on the original: "/opt/tms/Products/a"
    // matches at 8 and gives "/opt/tms".
    const size_t at = rtl::LowerCase(native).find("/products/");
    if (at == std::string::npos) continue;
    std::string candidate = native.substr(0, at);
    while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
    // A match at position 0 leaves nothing in front, which means the root.
    if (candidate.empty()) candidate = "/";
    if (rtl::FileExists(rtl::CombinePath(candidate, "tms.exe"))) return candidate;
  }
  return {};
}

}  // namespace zant::smartsetup
