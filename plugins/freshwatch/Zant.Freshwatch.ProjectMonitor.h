// Watches the files of the modules open in the IDE and reloads a module once an outside change has settled.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZantLib.FileSystemMonitor.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/ExtCtrls.h"

namespace zant::freshwatch {

// Orders paths ignoring ASCII letter case, so two spellings of one path are one entry.
struct TPathLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using TPathSet = std::set<std::string, TPathLess>;

class TFreshwatchSaveNotifier;

// What tells one state of a file from another: written anew (even with the same size in the same second) or
// replaced by another file, its stamp changes.
struct TFileStamp {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0, ModifiedNs = 0, ChangedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

// One per load of the satellite; main thread only. A change of a watched file (added, rewritten or renamed
// into place) is reloaded 200 ms after the last change of it, once no compile runs (BeginSuppress/EndSuppress)
// and the user is neither in a modal loop nor holding the mouse capture. A module with unsaved changes is
// skipped and a module with a form is never reloaded; both are logged instead.
class TFreshwatchProjectMonitor {
 public:
  // Raises what CreateFileSystemMonitor raises.
  TFreshwatchProjectMonitor();
  // Ends every watch with the file system monitor; nothing pending runs afterwards.
  ~TFreshwatchProjectMonitor();
  TFreshwatchProjectMonitor(const TFreshwatchProjectMonitor&) = delete;
  TFreshwatchProjectMonitor& operator=(const TFreshwatchProjectMonitor&) = delete;

  // Watches an existing file (a link counts when its target exists); nothing for an empty name, a file
  // already watched or a file that is not there (a later SyncOpenFiles tries again).
  void WatchFile(const std::string& fileName);
  // Nothing for an empty name or a file that is not watched.
  void UnwatchFile(const std::string& fileName);
  // Follows the saves of the module open for a watched file, so that what the IDE writes itself is never taken
  // for another program's change; nothing for a file that is not watched or has no module (yet).
  void FollowSaves(const std::string& fileName);
  // Makes the watched files those of the modules open in the IDE.
  void SyncOpenFiles();
  // Reloads wait while a suppression is open; the count never falls below 0, and its return to 0 with
  // changes pending starts the 200 ms again.
  void BeginSuppress();
  void EndSuppress();

  // While false, changes are ignored; changes pending before still run.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }

 private:
  friend struct TFreshwatchMonitorProbe;  // tests hand changes to HandleFileChange directly
  friend class TFreshwatchSaveNotifier;
  // The save notifier of one followed module.
  struct TFollowedModule {
    rtl::IntfPtr<ota::IOTAModule> Module;
    rtl::IntfPtr<ota::IOTAModuleNotifier> Notifier;
    TFreshwatchSaveNotifier* Link = nullptr;
    int Index = -1;
  };
  // By value: the caller may name it with a key of FFollowed, which goes.
  void StopFollowing(std::string path);
  // The module's save wrote the file when its stamp changed across the save.
  void NoteSave(const std::string& path, const std::optional<TFileStamp>& before);
  // The file is as the IDE's last save of it left it.
  bool IsOwnWrite(const std::string& path) const;
  static std::optional<TFileStamp> StampOf(const std::string& path);
  void HandleFileChange(lib::IFileSystemMonitor* Sender, const std::string& Path, lib::TFileChangeType ChangeType);
  void DebounceTimerTick(vcl::TObject* Sender);
  bool IsIdeBusy() const;
  void ProcessPendingReloads();
  void ReloadFile(const std::string& path);
  static bool HasUnsavedChanges(ota::IOTAModule& module);
  static bool IsFormModule(ota::IOTAModule& module);
  std::vector<std::string> GetOpenModuleFiles() const;
  static std::string NormalizePath(const std::string& fileName);
  void RestartTimer();
  // The one handler every watch is registered with.
  lib::TMonitorChangeHandler ChangeHandler();

  rtl::IntfPtr<lib::IFileSystemMonitor> FFileSystemMonitor;
  // Keyed ignoring case; each entry keeps the spelling it was registered with at the file system monitor.
  TPathSet FWatchedFiles;
  TPathSet FPendingReloads;
  std::map<std::string, TFollowedModule, TPathLess> FFollowed;
  std::map<std::string, TFileStamp, TPathLess> FOwnWrites;
  vcl::TTimer* FDebounceTimer = nullptr;
  int32_t FSuppressCount = 0;
  bool FEnabled = true;
};

}  // namespace zant::freshwatch
