// A module's version resource as the host shows it.
#pragma once

#include <string>

namespace zant::host {

struct TZantVersionInfo {
  std::string ProductName;
  std::string Version;
  std::string Company;
  std::string Copyright;
  std::string Description;
  std::string Comments;
  bool operator==(const TZantVersionInfo&) const = default;
};

// The host package's own file.
std::string HostModuleFileName();
// The version information of a module file (an empty name: the host package's file), read without loading it.
// Strings come from the first translation only, trimmed; Version from the fixed file information as
// "a.b.c.d", else the "FileVersion" string. A file without (readable) version information gives empty fields.
TZantVersionInfo GetZantVersionInfo(const std::string& FileName);

}  // namespace zant::host
