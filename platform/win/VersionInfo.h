// Version information: the VS_VERSIONINFO block (writer and reader), GetFileVersionInfo and VerQueryValue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/Errors.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;
inline constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003Fu;
inline constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004u;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature = VS_FFI_SIGNATURE;
  DWORD dwStrucVersion = VS_FFI_STRUCVERSION;
  DWORD dwFileVersionMS = 0;
  DWORD dwFileVersionLS = 0;
  DWORD dwProductVersionMS = 0;
  DWORD dwProductVersionLS = 0;
  DWORD dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  DWORD dwFileFlags = 0;
  DWORD dwFileOS = VOS_NT_WINDOWS32;
  DWORD dwFileType = VFT_DLL;
  DWORD dwFileSubtype = 0;
  DWORD dwFileDateMS = 0;
  DWORD dwFileDateLS = 0;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// One StringFileInfo table: its translation and its name/value pairs in order (UTF-8).
struct TVersionStringTable {
  WORD Language = 0x0409;
  WORD CodePage = 1200;
  std::vector<std::pair<std::string, std::string>> Strings;
};

// The content of a version block. Translations lists "\VarFileInfo\Translation" in order; writing puts one
// StringFileInfo table per entry of Tables.
struct TVersionInfoData {
  std::optional<VS_FIXEDFILEINFO> Fixed;
  std::vector<TVersionStringTable> Tables;
  std::vector<std::pair<WORD, WORD>> Translations;  // language, code page
};

// "1.2.3.4" (one to four decimal parts, each 0..65535) as the two version double words. False for anything else.
bool ParseVersionNumber(std::string_view text, DWORD& ms, DWORD& ls);

// The bytes of a VS_VERSIONINFO block (the 32-bit form, UTF-16 texts). Raises rtl::EArgumentException when
// the block would exceed the format's 64 KiB limit.
std::string BuildVersionInfoBlock(const TVersionInfoData& data);
// Reads a version block from any source (a module's resource, a PE file's RT_VERSION resource). Raises
// rtl::EConvertError naming the offset and the numbers when the bytes are not a well-formed block.
TVersionInfoData ParseVersionInfoBlock(std::string_view block);

// The size of the file's version information, 0 when it has none (last error ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_DATA_NOT_FOUND), when it cannot be read (ERROR_FILE_NOT_FOUND, ERROR_BAD_EXE_FORMAT) or when
// the block is damaged (ERROR_INVALID_DATA). The file is read, never loaded. *handle is set to 0.
DWORD GetFileVersionInfoSize(const std::string& fileName, DWORD* handle);
// Copies the version block into data. FALSE with ERROR_INSUFFICIENT_BUFFER when len is smaller than the block
// (a cut block could not be queried safely), or with the errors of GetFileVersionInfoSize.
BOOL GetFileVersionInfo(const std::string& fileName, DWORD handle, DWORD len, void* data);

// Looks up subBlock in a version block: "\" gives the VS_FIXEDFILEINFO (len 52), "\VarFileInfo\Translation"
// the array of language/code-page double words (len in bytes), "\StringFileInfo\040904b0\Name" the UTF-16
// value (len in characters, the terminator included). Names compare ignoring case. The block is bounded by its
// own length field, as on Windows; blockSize, when given, bounds it further (for blocks from outside).
// FALSE when the path is not there or the block is damaged.
BOOL VerQueryValue(const void* block, std::string_view subBlock, const void** buffer, UINT* len,
                   size_t blockSize = SIZE_MAX);
// The same lookup of a string value, converted to UTF-8 and ending before the first terminator.
bool VerQueryString(const void* block, std::string_view subBlock, std::string& value, size_t blockSize = SIZE_MAX);

}  // namespace win
ZANT_PLATFORM_END
