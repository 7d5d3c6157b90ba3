// Windows error codes of the stand-in, the per-thread last error and the system's message texts.
#pragma once

#include <string>

#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

// The codes the stand-in functions set; their meaning and texts are those of Windows.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_FILE_INVALID = 1006;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD NTE_BAD_KEY_STATE = 0x8009000Bu;
inline constexpr DWORD NTE_BAD_DATA = 0x80090005u;

// The calling thread's last error, as the stand-in functions leave it. Successful calls leave it alone
// unless they say otherwise, as on Windows.
DWORD GetLastError();
void SetLastError(DWORD code);

// The system's text for a Windows error code, without a trailing line break. When code is the calling
// thread's last error and the failing call kept a detail text of the Linux layer underneath (the dynamic
// loader's dlerror, a file name with its OS error), that detail text is given instead, so messages say what
// really failed. Unknown codes give an empty text, as Windows does.
std::string SysErrorMessage(DWORD code);

// Sets the last error together with the detail text SysErrorMessage gives for it.
void SetLastErrorWithDetail(DWORD code, std::string detail);
// The Windows code for an errno value (ENOENT → ERROR_FILE_NOT_FOUND, EACCES → ERROR_ACCESS_DENIED ...).
DWORD WinErrorFromErrno(int errnoValue);
// Sets the last error from errno, keeping "<context>: <strerror>" as the detail when context is given.
void SetLastErrorFromErrno(int errnoValue, const std::string& context = {});

}  // namespace win
ZANT_PLATFORM_END
