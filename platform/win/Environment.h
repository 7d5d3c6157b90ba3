// Environment variables with Windows name rules, %NAME% expansion and the known folders.
#pragma once

#include <string>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace win {

// The value of an environment variable, the name compared ignoring case as on Windows (an exact match wins
// over one differing in case). Empty when it is not set.
std::string GetEnvironmentVariable(const std::string& name);
// Whether the variable is set (also when its value is empty), with its value.
bool FindEnvironmentVariable(const std::string& name, std::string& value);

// Replaces every %NAME% by the variable's value; names that are not set, and a lone %, stay as written.
std::string ExpandEnvironmentStrings(const std::string& text);

// The folders Windows knows by these names. Each comes from its Windows variable first, so tests and users
// can redirect it: APPDATA, LOCALAPPDATA, PROGRAMDATA, TEMP, USERPROFILE; else the XDG/POSIX default:
// $XDG_CONFIG_HOME or ~/.config, $XDG_DATA_HOME or ~/.local/share, /var/lib, the temporary folder, $HOME.
// Native paths without a trailing delimiter; nothing is created.
enum class TKnownFolder {
  RoamingAppData,  // CSIDL_APPDATA: per-user settings
  LocalAppData,    // CSIDL_LOCAL_APPDATA
  ProgramData,     // CSIDL_COMMON_APPDATA: shared by all users of the machine
  Temp,
  Profile,         // the user's home folder
};
std::string GetKnownFolderPath(TKnownFolder folder);

// The temporary folder with a trailing "/", as GetTempPath gives it.
std::string GetTempPath();

}  // namespace win
ZANT_PLATFORM_END
