// The per-thread last error and the message table of the Windows error codes the stand-in uses.
#include "win/Errors.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace win {
namespace {

// Keeps a Windows error code with an optional detail text for each thread, and translates between
// errno values, codes and messages. A failing call stores its error through one of the setters,
// and SysErrorMessage prefers the detail as long as it is asked for the code still stored. Both
// setters replace code and detail together, so an earlier failure's text is not shown for a later
// one. The state is thread-local and needs no lock.
struct TLastError {
  DWORD Code = ERROR_SUCCESS;
  std::string Detail;
};

// A new thread starts with ERROR_SUCCESS and no detail, so an error must be read on the thread
// where the call failed.
thread_local TLastError tLastError;

// Returns string literals, which callers need not free, or nullptr for a code without an entry;
// SysErrorMessage turns that into an empty text.
const char* StandardText(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BROKEN_PIPE: return "The pipe has been ended.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    // Nothing fills in the insert: without a detail text, the caller receives "%1" as written.
    case ERROR_BAD_EXE_FORMAT: return "%1 is not a valid Win32 application.";
    case ERROR_ENVVAR_NOT_FOUND: return "The system could not find the environment option that was entered.";
    case WAIT_TIMEOUT: return "The wait operation timed out.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_DIRECTORY: return "The directory name is invalid.";
    case ERROR_INVALID_FLAGS: return "Invalid flags.";
    case ERROR_FILE_INVALID:
      return "The volume for a file has been externally altered so that the opened file is no longer valid.";
    case ERROR_BADDB: return "The configuration registry database is corrupt.";
    case ERROR_BADKEY: return "The configuration registry key is invalid.";
    case ERROR_CANTREAD: return "The configuration registry key could not be read.";
    case ERROR_CANTWRITE: return "The configuration registry key could not be written.";
    case ERROR_KEY_DELETED:
      return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case ERROR_NOT_FOUND: return "Element not found.";
    case ERROR_RESOURCE_DATA_NOT_FOUND: return "The specified image file did not contain a resource section.";
    case ERROR_RESOURCE_TYPE_NOT_FOUND: return "The specified resource type cannot be found in the image file.";
    case ERROR_RESOURCE_NAME_NOT_FOUND: return "The specified resource name cannot be found in the image file.";
    case NTE_BAD_KEY_STATE: return "Key not valid for use in specified state.";
    case NTE_BAD_DATA: return "Bad Data.";
    default: return nullptr;
  }
}

}  // namespace

DWORD GetLastError() { return tLastError.Code; }

void SetLastError(DWORD code) {
  tLastError.Code = code;
  // Without this, setting the same code again would bring back the detail of the earlier failure.
  tLastError.Detail.clear();
}

void SetLastErrorWithDetail(DWORD code, std::string detail) {
  tLastError.Code = code;
  tLastError.Detail = std::move(detail);
}

std::string SysErrorMessage(DWORD code) {
  // After SetLastErrorWithDetail(5, "a.txt: is read-only"), code 5 gives that detail, while code 2
  // gives its standard text.
  if (code == tLastError.Code && !tLastError.Detail.empty()) return tLastError.Detail;
  const char* text = StandardText(code);
  return text ? text : "";
}

// Several errno values share one code, so the mapping cannot be reversed: EACCES, EPERM and EROFS
// all become ERROR_ACCESS_DENIED.
DWORD WinErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0: return ERROR_SUCCESS;
    // ENOENT does not tell whether the file or its folder is missing; a caller that needs
    // ERROR_PATH_NOT_FOUND must find that out itself, as MoveFileEx does.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG: return ERROR_BAD_PATHNAME;
    case ENOSYS:
    // On Linux ENOTSUP has the same value as EOPNOTSUPP, so adding it as another case would not
    // compile.
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_INVALID_FUNCTION;  // with the errno text as detail where it matters
  }
}

// The errno value is passed in, so a caller that does other work first must save it before that
// work can change it.
void SetLastErrorFromErrno(int errnoValue, const std::string& context) {
  DWORD code = WinErrorFromErrno(errnoValue);
  if (context.empty()) {
    SetLastError(code);
    return;
  }
  // ENOENT with the context "/a/b" stores code 2 and the detail "/a/b: No such file or directory".
  SetLastErrorWithDetail(code, context + ": " + std::strerror(errnoValue));
}

}  // namespace win
