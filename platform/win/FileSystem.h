// Files opened for reading, mapped read-only and moved, as the Windows file functions do, over open, mmap and rename.
#pragma once

#include <cstdint>
#include <string>

#include "win/Errors.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

// An open file or file mapping of this layer. Handles are checked: closing or using one twice fails with
// ERROR_INVALID_HANDLE instead of touching freed memory.
struct THandleObject;
using HANDLE = THandleObject*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t(0));

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD FILE_MAP_READ = 0x04;
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

// Opens an existing file for reading. Only GENERIC_READ with OPEN_EXISTING is offered (anything else fails with
// ERROR_NOT_SUPPORTED); a missing file gives ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND and a
// folder ERROR_ACCESS_DENIED, as on Windows. The share mode is accepted but not enforced: Linux has no mandatory
// locks, so another process may still change the file.
HANDLE CreateFile(const std::string& fileName, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                  DWORD flagsAndAttributes);
BOOL GetFileSizeEx(HANDLE file, uint64_t* size);
// A read-only mapping of the whole file (PAGE_READONLY only). An empty file cannot be mapped: ERROR_FILE_INVALID.
HANDLE CreateFileMapping(HANDLE file, DWORD protect);
// The whole mapping as one read-only view (FILE_MAP_READ only); nullptr with the last error on failure. The view
// stays valid after its mapping and file are closed, until UnmapViewOfFile.
const void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess);
BOOL UnmapViewOfFile(const void* baseAddress);
BOOL CloseHandle(HANDLE handle);

// Renames a file. An existing target is replaced only with MOVEFILE_REPLACE_EXISTING (else ERROR_ALREADY_EXISTS)
// and only when it is not read-only, i.e. has no owner write permission (else ERROR_ACCESS_DENIED, as the
// read-only attribute does on Windows); a folder is never replaced.
BOOL MoveFileEx(const std::string& existingFileName, const std::string& newFileName, DWORD flags);

}  // namespace win
ZANT_PLATFORM_END
