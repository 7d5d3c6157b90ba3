// An exclusive lock on a lock file, held around a store's read-modify-write so concurrent writers never lose
// each other's changes.
#pragma once

#include <string>

namespace win::detail {

class TFileLock {
 public:
  // Creates the lock file when missing and waits for the lock. Raises rtl::EInOutError naming the file when
  // it cannot be opened or locked.
  explicit TFileLock(const std::string& lockPath);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  int FFd = -1;
};

}  // namespace win::detail
