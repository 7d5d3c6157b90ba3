// Reading a module's version resource.
#include "Zant.Main.VersionInfo.h"

#include <cstring>

#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "win/Modules.h"
#include "win/VersionInfo.h"

namespace zant::host {

// Reads a module's version resource into strings. GetZantVersionInfo loads the whole block, takes
// the first language and code page pair from its translation table and looks up the named texts
// under that pair. HostModuleFileName stands in when the caller gives no file name. A file without
// version information yields a default record, not an error.
std::string HostModuleFileName() { return win::GetModuleFileName(win::HInstance()); }

TZantVersionInfo GetZantVersionInfo(const std::string& FileName) {
  TZantVersionInfo info;
  const std::string file = FileName.empty() ? HostModuleFileName() : FileName;
  try {
    win::DWORD handle = 0;
    const win::DWORD size = win::GetFileVersionInfoSize(file, &handle);
    if (size == 0) return info;
    std::string block(size, '\0');
    if (!win::GetFileVersionInfo(file, handle, size, block.data())) return info;

    const void* buffer = nullptr;
    win::UINT len = 0;
    bool translated = false;
    win::WORD language = 0, codePage = 0;
    if (win::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &buffer, &len, size) && len >= 4) {
      const auto* words = static_cast<const unsigned char*>(buffer);
      // Both words are stored low byte first: the bytes 09 04 B0 04 give 0x0409 and 0x04B0, and so
      // the path part "040904b0".
      language = static_cast<win::WORD>(words[0] | (words[1] << 8));
      codePage = static_cast<win::WORD>(words[2] | (words[3] << 8));
      translated = true;
    }
    auto value = [&](const char* name) -> std::string {
      // Without a translation pair the texts stay empty, but the numeric version below can still
      // be read.
      if (!translated) return {};
      const std::string path =
          "\\StringFileInfo\\" + rtl::LowerCase(rtl::Format("%.4x%.4x", language, codePage)) + "\\" + name;
      std::string text;
      return win::VerQueryString(block.data(), path, text, size) ? rtl::Trim(text) : std::string();
    };
    info.ProductName = value("ProductName");
    info.Company = value("CompanyName");
    info.Copyright = value("LegalCopyright");
    info.Description = value("FileDescription");
    info.Comments = value("Comments");

    if (win::VerQueryValue(block.data(), "\\", &buffer, &len, size) && len >= sizeof(win::VS_FIXEDFILEINFO)) {
      win::VS_FIXEDFILEINFO fixed;
      // Copied out because the block is a plain byte buffer, with no alignment promised for the
      // structure.
      std::memcpy(&fixed, buffer, sizeof fixed);
      // Each half holds two 16-bit numbers: 0x00020005 in the upper one gives "2.5" as the first
      // two parts.
      info.Version = rtl::Format("%d.%d.%d.%d", fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xFFFF,
                                 fixed.dwFileVersionLS >> 16, fixed.dwFileVersionLS & 0xFFFF);
    } else {
      info.Version = value("FileVersion");
    }
  } catch (...) {
    // Damaged version information reads as none.
    return TZantVersionInfo{};
  }
  return info;
}

}  // namespace zant::host
