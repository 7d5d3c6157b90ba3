// Module loading over the dynamic loader: LoadLibrary, GetProcAddress, FreeLibrary, module names, export probing.
#pragma once

#include <string>

#include "win/Errors.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

// Loads a shared object and resolves all its references now (as Windows does), running its constructors.
// fileName is a native path, or a bare name searched the loader's way. On failure returns nullptr with the
// last error ERROR_MOD_NOT_FOUND (the file or a library it needs is missing), ERROR_PROC_NOT_FOUND (a symbol
// it needs is missing) or ERROR_BAD_EXE_FORMAT (not a loadable object); SysErrorMessage then gives the
// loader's own text.
HMODULE LoadLibrary(const std::string& fileName);
// Drops one reference taken by LoadLibrary; the module is unloaded with the last one. FALSE with
// ERROR_INVALID_HANDLE for nullptr or a handle the loader does not know.
BOOL FreeLibrary(HMODULE module);
// The exported function or variable of that name, nullptr with ERROR_PROC_NOT_FOUND when the module does not
// export it (names a module keeps hidden are never found). nullptr module: the main program.
FARPROC GetProcAddress(HMODULE module, const char* procName);

// The full path of a loaded module's file; nullptr gives the main program's. Empty with ERROR_MOD_NOT_FOUND
// for a handle that names no loaded module.
std::string GetModuleFileName(HMODULE module);
// The loaded module of that file without taking a reference (as Windows' GetModuleHandle): a path names the
// file (compared after making it absolute and resolving links), a bare name matches a loaded module's file
// name ignoring case; empty gives the main program. nullptr with ERROR_MOD_NOT_FOUND when none is loaded.
HMODULE GetModuleHandle(const std::string& fileName);
// The module whose code or data holds address, nullptr when none does.
HMODULE ModuleFromAddress(const void* address);

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
// The loaded module that moduleName names (a file name as GetModuleHandle takes it, as const char*) or, with
// FROM_ADDRESS, the one whose code or data holds that address. PIN keeps the module loaded until the process
// ends, whatever FreeLibrary is called later; without PIN and UNCHANGED_REFCOUNT a reference is taken that
// FreeLibrary drops. FALSE with ERROR_MOD_NOT_FOUND (*module nullptr) when no loaded module matches, with
// ERROR_INVALID_PARAMETER for a null module pointer or PIN together with UNCHANGED_REFCOUNT.
BOOL GetModuleHandleEx(DWORD flags, const void* moduleName, HMODULE* module);

// Whether the shared object at path exports procName, answered from its dynamic symbol table on disk without
// loading it, so none of its code runs. False for a missing or unreadable file and for files that are no
// ELF object, with the last error ERROR_FILE_NOT_FOUND or ERROR_BAD_EXE_FORMAT.
bool ProbeExport(const std::string& path, const std::string& procName);

}  // namespace win
ZANT_PLATFORM_END

namespace win {
// The module this code is compiled into (Delphi's HInstance). Defined in every including file, so the
// address it asks about lies in the caller's own module.
[[maybe_unused]] static inline HMODULE HInstance() {
  return ModuleFromAddress(reinterpret_cast<const void*>(&HInstance));
}
}  // namespace win
