// Path-name helpers with Delphi's semantics over native "/" paths.
#pragma once

#include <string>
#include <string_view>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

// Native paths only: "\" is an ordinary character here; Windows-authored text goes through win::ToNativePath.
inline constexpr char PathDelim = '/';

// Adds a "/" unless there is one ("" becomes "/", as Delphi's turns "" into "\").
std::string IncludeTrailingPathDelimiter(std::string_view path);
// Removes one trailing "/" ("/" becomes "").
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// True when the byte at 1-based index is "/"; false outside the text.
bool IsPathDelimiter(std::string_view s, int index);

// Everything up to and including the last "/"; "" when there is none.
std::string ExtractFilePath(std::string_view fileName);
// The same without the trailing "/", except that a root or a doubled "/" before the name keeps it
// ("/a" gives "/", "/a/b" gives "/a").
std::string ExtractFileDir(std::string_view fileName);
// What follows the last "/".
std::string ExtractFileName(std::string_view fileName);
// From the last "." of the file name on, dot included ("a/b.tar.gz" gives ".gz", ".bashrc" gives itself);
// "" when the name has no dot (a dot in a folder name does not count).
std::string ExtractFileExt(std::string_view fileName);
// Replaces the extension (as ExtractFileExt finds it) with extension, which should start with "."; appends it
// when there is none; an empty extension removes it.
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);

// An absolute path: a relative one is taken from the current folder; "." and ".." are resolved in the text,
// without looking at the disk (".." at the root stays at the root); repeated "/" collapse; a trailing "/" stays.
// "" stays "".
std::string ExpandFileName(std::string_view fileName);

// TPath.Combine: b when b is absolute or a is empty, a when b is empty, else a + "/" + b.
std::string CombinePath(std::string_view a, std::string_view b);

}  // namespace rtl
ZANT_PLATFORM_END
