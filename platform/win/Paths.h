// Windows-authored paths on the native file system: drive letters, backslashes and names found ignoring case.
#pragma once

#include <string>
#include <string_view>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace win {

// Turns a path that may be written the Windows way into a native one: "\" becomes "/", a leading drive
// ("C:", "C:\...") is replaced by the folder the drive map gives for it, "\\server\share" becomes
// "//server/share". A drive the map does not know keeps its letter ("D:/data"), so the path stays visibly
// foreign instead of landing somewhere else. Native paths pass unchanged.
//
// The drive map comes from the setting ZANT_DRIVE_MAP ("C=/;D=/mnt/data", letters ignoring case), read on first
// use; without it, C: is "/".
std::string ToNativePath(std::string_view path);
// Maps a drive letter to a native folder for this process; an empty folder removes the mapping.
void SetDriveMapping(char drive, const std::string& folder);
// Forgets mappings made with SetDriveMapping and reads the setting again.
void ResetDriveMappings();

// The path of the existing file or folder whose name equals path's when letter case is ignored, component by
// component (an exact match wins; among others the first in name order). Empty when there is none. A path that
// exists as written is returned as it is.
std::string FindFileIgnoringCase(const std::string& path);

}  // namespace win
ZANT_PLATFORM_END
