// Watches folders and single files and reports their changes to handlers on the main thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "rtl/Interface.h"
#include "rtl/Method.h"

namespace zant::lib {

enum TFileChangeType : uint8_t { fcAdded, fcRemoved, fcModified, fcRenamedOld, fcRenamedNew };

enum TFileNotifyKind : uint8_t {
  fnFileName,
  fnDirName,
  fnAttributes,
  fnSize,
  fnLastWrite,
  fnLastAccess,
  fnCreation,
  fnSecurity
};

// A one-byte set of TFileNotifyKind: bit n stands for the kind with ordinal n.
class TFileNotifyFilter {
 public:
  constexpr TFileNotifyFilter() = default;
  constexpr TFileNotifyFilter(std::initializer_list<TFileNotifyKind> kinds) {
    for (TFileNotifyKind kind : kinds) FBits = static_cast<uint8_t>(FBits | (1u << kind));
  }
  // The set whose stored byte is bits (17 = [fnFileName, fnLastWrite]).
  static constexpr TFileNotifyFilter FromByte(uint8_t bits) {
    TFileNotifyFilter filter;
    filter.FBits = bits;
    return filter;
  }

  constexpr uint8_t Bits() const { return FBits; }
  constexpr bool Contains(TFileNotifyKind kind) const { return (FBits >> kind) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TFileNotifyFilter operator+(TFileNotifyFilter other) const { return FromByte(FBits | other.FBits); }
  constexpr bool operator==(const TFileNotifyFilter&) const = default;

 private:
  uint8_t FBits = 0;
};

// The change-notification flag word of a filter: bits 0 to 6 as they are, bit 7 moved to bit 8
// (file name $1, dir name $2, attributes $4, size $8, last write $10, last access $20, creation $40,
// security $100).
constexpr uint32_t NotifyFilterToFlags(TFileNotifyFilter filter) {
  uint32_t bits = filter.Bits();
  return (bits & 0x7Fu) | ((bits & 0x80u) << 1);
}

struct IFileSystemMonitor;

// A handler bound to its object; two handlers are the same when code and object are, which is what
// Unwatch needs to find a registration again. Sender is the monitor that calls it.
//   FFsMon->WatchDirectory(dir, false, TMonitorChangeHandler::Bind<&TMyFrame::OnDirChange>(this), {fnFileName});
using TMonitorChangeHandler =
    rtl::TMethodPtr<void(IFileSystemMonitor* Sender, const std::string& Path, TFileChangeType ChangeType)>;

// Paths are compared as the file system does: case-sensitively. Watch, Unwatch, IsRunning and the last
// release are called on the main thread; handlers are called there too, outside the monitor's lock, only
// while their registration exists; an exception a handler raises is swallowed.
struct IFileSystemMonitor : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{83753FF0-14C9-4F3D-B5F1-7C0C3A468A6E}");

  // Size in bytes of the buffer change records are read into; 65536 at first. Stored unchecked; reading
  // uses it within the bounds the system allows, from the next read on.
  virtual int32_t GetBufferSize() = 0;
  virtual void SetBufferSize(int32_t AValue) = 0;
  // Reports changes of the folder's direct children, and of its whole subtree with AWatchSubtree, to
  // AHandler. False, raising nothing, for a missing folder, an unassigned handler or a folder that cannot
  // be watched. Sub-folders that appear later are watched as they appear.
  virtual bool WatchDirectory(const std::string& ADirectory, bool AWatchSubtree, TMonitorChangeHandler AHandler,
                              TFileNotifyFilter AFilter) = 0;
  // Watches the file's folder without subtree and reports to AHandler only the changes of exactly that path.
  // False when the folder does not exist or the handler is unassigned.
  virtual bool WatchFile(const std::string& AFileName, TMonitorChangeHandler AHandler,
                         TFileNotifyFilter AFilter) = 0;
  // Removes the latest registration of AHandler for the folder; false when there is none.
  virtual bool UnwatchDirectory(const std::string& ADirectory, TMonitorChangeHandler AHandler) = 0;
  // Removes the first registration of AHandler for the file; false when there is none.
  virtual bool UnwatchFile(const std::string& AFileName, TMonitorChangeHandler AHandler) = 0;
  // The worker thread exists and has not finished.
  virtual bool IsRunning() = 0;

 protected:
  ~IFileSystemMonitor() = default;
};

// A new monitor; releasing the last reference ends every watch and the worker and drops undelivered
// changes. Raises EOSError "Failed to create I/O completion port." when the system has no change queue
// left to give.
rtl::IntfPtr<IFileSystemMonitor> CreateFileSystemMonitor();

// Where the monitors tell of a sub-folder they cannot watch (the system's limit of watches reached, no
// access): one line naming the folder and the reason, called on the main or the worker thread outside the
// monitor's lock. Process-wide; nullptr (the start) writes the line to standard error.
using TMonitorLogProc = void (*)(const std::string& ALine);
void SetFileSystemMonitorLog(TMonitorLogProc log);

// Test seam: when set, a sub-folder's watch is refused with the error number hook(path) gives (0 lets it be
// made), as the system refuses one beyond its limit. Process-wide; nullptr clears it.
using TMonitorWatchHook = int (*)(const std::string& path);
void SetMonitorWatchHookForTests(TMonitorWatchHook hook);

// Test seam: when set, every monitor's worker calls hook() right before it reads the change queue, so a
// test can hold the reads back and let the system queue overflow. Process-wide; nullptr clears it.
using TMonitorReadHook = void (*)();
void SetMonitorReadHookForTests(TMonitorReadHook hook);

}  // namespace zant::lib
