// Read-only files, mappings and views as checked handles, and MoveFileEx with the read-only attribute's rule.
#include "win/FileSystem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "rtl/Files.h"

namespace win {

// Backs Windows-style file, mapping and view calls with POSIX descriptors and mmap. CreateFile and
// CreateFileMapping register heap objects in a process-wide set, and later calls check a handle
// against it before use. Views are kept apart, by address with their length, which munmap needs.
// One mutex guards both tables but not the use of an object, so a handle must not be closed while
// another thread works with it. File, mapping and view are made in that order, yet each may be
// closed before the next.
struct THandleObject {
  enum class TKind { File, Mapping } Kind;
  int Fd = -1;
  uint64_t Size = 0;
  std::string Path;  // for error details
};

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::set<HANDLE>& Handles() {
  static std::set<HANDLE> handles;
  return handles;
}
std::map<const void*, size_t>& Views() {
  static std::map<const void*, size_t> views;
  return views;
}

// The live handle of the wanted kind, or nullptr with ERROR_INVALID_HANDLE.
HANDLE Checked(HANDLE handle, THandleObject::TKind kind) {
  std::lock_guard guard(Lock());
  // Membership is tested before Kind is read, so a pointer that is not in the set is never
  // dereferenced.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !Handles().count(handle) || handle->Kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return handle;
}

HANDLE Register(THandleObject* object) {
  std::lock_guard guard(Lock());
  Handles().insert(object);
  return object;
}

// ENOENT for "C/x" where C is missing is ERROR_PATH_NOT_FOUND on Windows; for a missing file in an existing
// folder it is ERROR_FILE_NOT_FOUND.
DWORD MissingCode(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // A bare name lies in the current folder and "/x" in the root, so only the file can be missing.
  // For "/data/a.txt" the folder "/data" is examined below.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st {};
  return ::stat(path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                : ERROR_PATH_NOT_FOUND;
}

}  // namespace

HANDLE CreateFile(const std::string& fileName, DWORD desiredAccess, DWORD, DWORD creationDisposition, DWORD) {
  // Only this exact pair is supported; the unnamed parameters are ignored.
  if (desiredAccess != GENERIC_READ || creationDisposition != OPEN_EXISTING) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  if (fileName.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A FIFO or device would make the open wait, or never end the reading of a mapping: only regular files open.
  int fd = -1;
  try {
    rtl::TFileReader reader(fileName);
    fd = reader.Release();
  } catch (const rtl::EFileNotFoundException& e) {
    SetLastErrorWithDetail(MissingCode(fileName), e.Message());
    return INVALID_HANDLE_VALUE;
  } catch (const rtl::Exception& e) {
    // Other failures to open share this one code; the detail text carries the actual reason.
    SetLastErrorWithDetail(ERROR_ACCESS_DENIED, e.Message());
    return INVALID_HANDLE_VALUE;
  }
  return Register(new THandleObject{THandleObject::TKind::File, fd, 0, fileName});
}

BOOL GetFileSizeEx(HANDLE file, uint64_t* size) {
  if (!Checked(file, THandleObject::TKind::File)) return FALSE;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st {};
  // Asks the descriptor each time, so a file that has grown since it was opened reports its
  // present size.
  if (::fstat(file->Fd, &st) != 0) {
    SetLastErrorFromErrno(errno, file->Path);
    return FALSE;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return TRUE;
}

HANDLE CreateFileMapping(HANDLE file, DWORD protect) {
  if (!Checked(file, THandleObject::TKind::File)) return nullptr;
  if (protect != PAGE_READONLY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  uint64_t size = 0;
  if (!GetFileSizeEx(file, &size)) return nullptr;
  // mmap refuses a length of zero with EINVAL, which would surface as ERROR_INVALID_PARAMETER;
  // testing here gives the code Windows uses.
  if (size == 0) {
    SetLastErrorWithDetail(ERROR_FILE_INVALID, file->Path + ": an empty file cannot be mapped");
    return nullptr;
  }
  // Can only be true where size_t is narrower than 64 bits; there the cast in MapViewOfFile would
  // cut the size.
  if (size > SIZE_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The mapping gets its own descriptor, so it stays usable after the file handle is closed.
  int fd = ::fcntl(file->Fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, file->Path);
    return nullptr;
  }
  return Register(new THandleObject{THandleObject::TKind::Mapping, fd, size, file->Path});
}

const void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess) {
  if (!Checked(mapping, THandleObject::TKind::Mapping)) return nullptr;
  if (desiredAccess != FILE_MAP_READ) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // The length is the size recorded when the mapping was made. The view outlives the mapping
  // handle, but the file must not shrink meanwhile: touching pages beyond its new end raises
  // SIGBUS.
  void* view = ::mmap(nullptr, static_cast<size_t>(mapping->Size), PROT_READ, MAP_PRIVATE, mapping->Fd, 0);
  if (view == MAP_FAILED) {
    SetLastErrorFromErrno(errno, mapping->Path);
    return nullptr;
  }
  std::lock_guard guard(Lock());
  Views()[view] = static_cast<size_t>(mapping->Size);
  return view;
}

BOOL UnmapViewOfFile(const void* baseAddress) {
  size_t size = 0;
  {
    std::lock_guard guard(Lock());
    // Only the exact address MapViewOfFile returned is found, not one inside the view.
    auto it = Views().find(baseAddress);
    if (it == Views().end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    size = it->second;
    // Erased before munmap: once unmapped, the address may be given to a new view on another
    // thread, whose entry a later erase would remove.
    Views().erase(it);
  }
  ::munmap(const_cast<void*>(baseAddress), size);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  {
    std::lock_guard guard(Lock());
    // Erasing under the lock lets just one of two concurrent closers go on to close and delete the
    // object.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !Handles().erase(handle)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  ::close(handle->Fd);
  delete handle;
  return TRUE;
}

BOOL MoveFileEx(const std::string& existingFileName, const std::string& newFileName, DWORD flags) {
  struct stat source {};
  if (::lstat(existingFileName.c_str(), &source) != 0) {
    // Saved because the stat call in MissingCode may overwrite errno.
    int error = errno;
    SetLastErrorWithDetail(error == ENOENT ? MissingCode(existingFileName) : WinErrorFromErrno(error),
                           existingFileName + ": " + std::strerror(error));
    return FALSE;
  }
  struct stat target {};
  if (::stat(newFileName.c_str(), &target) == 0) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastErrorWithDetail(ERROR_ALREADY_EXISTS, newFileName + ": exists");
      return FALSE;
    }
    // rename needs write permission on the folder, not on the file it replaces, so a target with
    // mode 0444 would be replaced without this test.
    if (S_ISDIR(target.st_mode) || !(target.st_mode & S_IWUSR)) {
      SetLastErrorWithDetail(ERROR_ACCESS_DENIED,
                             newFileName + (S_ISDIR(target.st_mode) ? ": is a folder" : ": is read-only"));
      return FALSE;
    }
  }
  // rename replaces an existing target in one step. It cannot cross file systems: EXDEV then ends
  // as ERROR_INVALID_FUNCTION with the system's text as detail.
  if (::rename(existingFileName.c_str(), newFileName.c_str()) != 0) {
    SetLastErrorFromErrno(errno, newFileName);
    return FALSE;
  }
  return TRUE;
}

}  // namespace win
