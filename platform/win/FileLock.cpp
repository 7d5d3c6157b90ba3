// flock-based lock files for the registry and credential stores.
#include "win/detail/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rtl/Exception.h"

namespace win::detail {

TFileLock::TFileLock(const std::string& lockPath) {
  FFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FFd < 0) throw rtl::EInOutError("Cannot open the lock file " + lockPath + ": " + std::strerror(errno));
  int rc;
  do {
    rc = ::flock(FFd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int error = errno;
    ::close(FFd);
    throw rtl::EInOutError("Cannot lock " + lockPath + ": " + std::strerror(error));
  }
}

TFileLock::~TFileLock() {
  if (FFd >= 0) ::close(FFd);  // closing drops the lock
}

}  // namespace win::detail
