// The Windows scalar and handle types the stand-in's functions are declared with.
#pragma once

#include <cstdint>

#include "rtl/Platform.h"

// Macros as in the Windows headers, so they agree with other libraries that define them the same way (glib).
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

ZANT_PLATFORM_BEGIN
namespace win {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using LONG = int32_t;
using UINT = uint32_t;


// A loaded module. The value is the dynamic loader's handle of the shared object (its link map), so the same
// module always has the same handle, whichever way it was obtained; nullptr stands for the main program where
// the Windows functions take NULL for "the program itself".
struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using HINSTANCE = HMODULE;

// An exported function as GetProcAddress gives it; cast it to the export's real type.
using FARPROC = void (*)();

inline constexpr DWORD INFINITE_WAIT = 0xFFFFFFFFu;

// 100-nanosecond intervals since 1601-01-01 UTC, as Windows keeps time stamps.
struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

}  // namespace win
ZANT_PLATFORM_END
