// Watches the files of the modules open in the IDE and reloads a module once an outside change has settled.
#pragma once

#include <cstdint>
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
  vcl::TTimer* FDebounceTimer = nullptr;
  int32_t FSuppressCount = 0;
  bool FEnabled = true;
};

}  // namespace zant::freshwatch
