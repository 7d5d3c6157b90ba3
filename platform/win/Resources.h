// Module resources: FindResource/LoadResource/SizeofResource over the zant_rsrc section of a module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/Errors.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

// A resource name or type: an integer identifier (MAKEINTRESOURCE) or a name. A name refers to the caller's
// text, which must live for the call; names compare ignoring case.
struct TResourceId {
  constexpr TResourceId(WORD id) : Id(id), Name(nullptr) {}  // NOLINT: converts as MAKEINTRESOURCE does
  constexpr TResourceId(const char* name) : Id(0), Name(name) {}
  TResourceId(const std::string& name) : Id(0), Name(name.c_str()) {}
  constexpr bool IsInteger() const { return Name == nullptr; }
  WORD Id;
  const char* Name;
};

constexpr TResourceId MAKEINTRESOURCE(WORD id) { return TResourceId(id); }
inline constexpr TResourceId RT_RCDATA{WORD(10)};
inline constexpr TResourceId RT_VERSION{WORD(16)};
inline constexpr WORD VS_VERSION_INFO = 1;

// The name of the ELF section a module's resources live in.
inline constexpr const char* RESOURCE_SECTION_NAME = "zant_rsrc";

struct HRSRC__;
using HRSRC = const HRSRC__*;
using HGLOBAL = const void*;

// The resource of that name and type in a loaded module (nullptr: the main program), or nullptr with the last
// error ERROR_RESOURCE_DATA_NOT_FOUND (the module has no resources), ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_INVALID_HANDLE (no such module) or ERROR_INVALID_DATA (its resource
// section is damaged). The result stays valid while the module is loaded.
HRSRC FindResource(HMODULE module, TResourceId name, TResourceId type);
// The resource's bytes in the module's memory; nullptr for a nullptr resource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);  // nothing to free: the bytes belong to the module

// One resource as the resource compiler writes it and as a file's resources are read.
struct TResourceItem {
  WORD Type = 0;
  WORD NameId = 0;   // non-zero: an integer name
  std::string Name;  // used when NameId is 0
  std::string Data;
};

// The bytes of a resource section holding items. Raises rtl::EArgumentException for a duplicate name of the
// same type (names ignoring case), an empty name or an item too large for the format.
std::string BuildResourceBlob(const std::vector<TResourceItem>& items);
// The items of a resource section. Raises rtl::EConvertError naming the place and the numbers when the bytes
// are damaged.
std::vector<TResourceItem> ParseResourceBlob(std::string_view blob);

// The bytes of one resource of a module file on disk, read without loading the file. False with the last error
// as FindResource sets it, or ERROR_FILE_NOT_FOUND / ERROR_BAD_EXE_FORMAT for a missing or foreign file.
bool ReadResourceFromFile(const std::string& path, TResourceId name, TResourceId type, std::string& data);

}  // namespace win
ZANT_PLATFORM_END
