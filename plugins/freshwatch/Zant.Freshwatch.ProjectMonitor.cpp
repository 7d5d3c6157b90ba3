// The auto-reload monitor: exact-file watches, the settling timer and the reload decision per module.
#include "Zant.Freshwatch.ProjectMonitor.h"

#include <sys/stat.h>

#include <cassert>
#include <exception>

#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "toolsapi/NotifierObject.h"
#include "vcl/Forms.h"
#include "vcl/Windows.h"

namespace zant::freshwatch {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Every change restarts the one timer that uses this interval, so changes at 0, 100 and 250 ms
// lead to a single pass at 450 ms.
constexpr uint32_t kSettleMs = 200;
// Names (added, renamed) and content writes: what an outside program does when it saves.
constexpr lib::TFileNotifyFilter kWatchFilter{lib::fnFileName, lib::fnLastWrite};

// Balances a BeginSuppress however the scope is left.
class TSuppressScope {
 public:
  explicit TSuppressScope(TFreshwatchProjectMonitor& AMonitor) : FMonitor(AMonitor) { FMonitor.BeginSuppress(); }
  ~TSuppressScope() { FMonitor.EndSuppress(); }
  TSuppressScope(const TSuppressScope&) = delete;
  TSuppressScope& operator=(const TSuppressScope&) = delete;

 private:
  TFreshwatchProjectMonitor& FMonitor;
};

}  // namespace

// Hears a followed module's saves. The module holds it as long as it likes; Detach cuts it off the monitor.
class TFreshwatchSaveNotifier : public ota::TNotifierObject<ota::IOTAModuleNotifier> {
 public:
  TFreshwatchSaveNotifier(TFreshwatchProjectMonitor* AMonitor, std::string APath)
      : FMonitor(AMonitor), FPath(std::move(APath)) {}
  void Detach() { FMonitor = nullptr; }

  // The stamp has to be taken before the IDE writes: AfterSave hands it to NoteSave, which can
  // only tell by comparison whether this save touched the file at all.
  void BeforeSave() override { FBefore = TFreshwatchProjectMonitor::StampOf(FPath); }
  void AfterSave() override {
    if (FMonitor) FMonitor->NoteSave(FPath, FBefore);
  }
  // The module is closing: it lets go of its notifiers itself.
  void Destroyed() override {
    // The pointer is cleared before the entry goes, so a later AfterSave on this object finds no
    // monitor. RemoveNotifier is not called on this path, unlike in StopFollowing.
    if (TFreshwatchProjectMonitor* monitor = FMonitor) {
      FMonitor = nullptr;
      monitor->FFollowed.erase(FPath);
    }
  }
  bool CheckOverwrite() override { return true; }
  void ModuleRenamed(const std::string&) override {}

 private:
  TFreshwatchProjectMonitor* FMonitor;
  std::string FPath;
  std::optional<TFileStamp> FBefore;
};

bool TPathLess::operator()(const std::string& a, const std::string& b) const { return rtl::CompareText(a, b) < 0; }

TFreshwatchProjectMonitor::TFreshwatchProjectMonitor() : FFileSystemMonitor(lib::CreateFileSystemMonitor()) {
  // Created without an owner, so the destructor has to free it. It stays off until a change or the
  // end of a suppression starts it.
  FDebounceTimer = new vcl::TTimer(nullptr);
  FDebounceTimer->SetEnabled(false);
  FDebounceTimer->SetInterval(kSettleMs);
  FDebounceTimer->SetOnTimer(vcl::TNotifyEvent::Bind<&TFreshwatchProjectMonitor::DebounceTimerTick>(this));
}

TFreshwatchProjectMonitor::~TFreshwatchProjectMonitor() {
  // From here on a change handler returns at once and a timer tick stops at the suppression check,
  // should either still be reached while the parts below are taken down.
  FEnabled = false;
  ++FSuppressCount;
  while (!FFollowed.empty()) StopFollowing(FFollowed.begin()->first);
  // The field is cleared before the timer is freed, because HandleFileChange and EndSuppress test
  // it before they touch the timer.
  vcl::TTimer* timer = FDebounceTimer;
  FDebounceTimer = nullptr;
  if (timer) {
    timer->SetEnabled(false);
    timer->Free();
  }
  // The last reference: its release ends every watch and drops what it had not delivered yet.
  FFileSystemMonitor = nullptr;
}

// Names handed in by the IDE or the file system monitor pass through here before any lookup, so a
// relative and an absolute name of one file meet the same key. Letter case is kept; TPathLess
// ignores it.
std::string TFreshwatchProjectMonitor::NormalizePath(const std::string& fileName) {
  return rtl::ExcludeTrailingPathDelimiter(rtl::ExpandFileName(fileName));
}

lib::TMonitorChangeHandler TFreshwatchProjectMonitor::ChangeHandler() {
  return lib::TMonitorChangeHandler::Bind<&TFreshwatchProjectMonitor::HandleFileChange>(this);
}

void TFreshwatchProjectMonitor::WatchFile(const std::string& fileName) {
  assert(rtl::MainLoop::IsMainThread());
  if (fileName.empty()) return;
  const std::string path = NormalizePath(fileName);
  // A file already watched skips the registration but still reaches FollowSaves, since its module
  // may not have existed on the first call.
  if (!FWatchedFiles.contains(path)) {
    if (!rtl::FileExists(path)) return;
    // A refused registration leaves no entry in FWatchedFiles, so a later call tries again.
    if (!FFileSystemMonitor->WatchFile(path, ChangeHandler(), kWatchFilter)) return;
    FWatchedFiles.insert(path);
    plugin::PluginLogDebug(Loc("Monitor.Watching", "Watching file: ") + path);
  }
  FollowSaves(path);
}

void TFreshwatchProjectMonitor::FollowSaves(const std::string& fileName) {
  assert(rtl::MainLoop::IsMainThread());
  if (fileName.empty()) return;
  auto watched = FWatchedFiles.find(NormalizePath(fileName));
  // One notifier per file: when FileNotification calls in for the opening and again for the opened
  // file, the second call adds nothing if the first succeeded.
  if (watched == FWatchedFiles.end() || FFollowed.contains(*watched)) return;
  rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::GetProjectContextService();
  rtl::IntfPtr<ota::IOTAModule> module = modules ? modules->FindModule(*watched) : nullptr;
  if (!module) return;
  // The raw pointer and the interface reference below name the same object. The reference keeps it
  // alive; the pointer is kept beside it because Detach belongs to the class and not to the module
  // notifier interface.
  auto* link = new TFreshwatchSaveNotifier(this, *watched);
  rtl::IntfPtr<ota::IOTAModuleNotifier> notifier(static_cast<ota::IOTAModuleNotifier*>(link));
  const int index = module->AddNotifier(notifier);
  if (index < 0) return;
  FFollowed[*watched] = TFollowedModule{module, notifier, link, index};
}

void TFreshwatchProjectMonitor::StopFollowing(std::string path) {
  auto entry = FFollowed.find(path);
  if (entry == FFollowed.end()) return;
  // The entry leaves the map before the module is called, so a call back into the monitor finds it
  // gone. The local copy holds the module and the notifier until the method ends.
  TFollowedModule followed = std::move(entry->second);
  FFollowed.erase(entry);
  // Cut off first, so whatever the module still calls on the notifier during or after its removal
  // no longer reaches the monitor.
  followed.Link->Detach();
  followed.Module->RemoveNotifier(followed.Index);
  FOwnWrites.erase(path);
}

std::optional<TFileStamp> TFreshwatchProjectMonitor::StampOf(const std::string& path) {
  struct stat st;
  // stat follows links, so a link yields the stamp of its target, and a link to nothing yields no
  // stamp.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Each time becomes one count of nanoseconds: 2 s and 5 ns give 2000000005. The change time is
  // included because it moves even when a program sets the modification time back.
  return TFileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                    int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                    int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

void TFreshwatchProjectMonitor::NoteSave(const std::string& path, const std::optional<TFileStamp>& before) {
  // A save that wrote only the form leaves the unit as it was, perhaps as another program just left it.
  std::optional<TFileStamp> after = StampOf(path);
  // A file that did not exist before the save counts as written, since an empty stamp differs from
  // any real one. If it cannot be read afterwards, the earlier record stays.
  if (after && after != before)
    FOwnWrites[path] = *after;
}

bool TFreshwatchProjectMonitor::IsOwnWrite(const std::string& path) const {
  auto own = FOwnWrites.find(path);
  // A missing file has no stamp and never equals the recorded one. Without a record the answer is
  // false, so the change counts as an outside one.
  return own != FOwnWrites.end() && StampOf(path) == own->second;
}

void TFreshwatchProjectMonitor::UnwatchFile(const std::string& fileName) {
  assert(rtl::MainLoop::IsMainThread());
  if (fileName.empty()) return;
  auto entry = FWatchedFiles.find(NormalizePath(fileName));
  if (entry == FWatchedFiles.end()) return;
  // The spelling that was registered, so the registration really ends when the caller's differs in case.
  const std::string path = *entry;
  StopFollowing(path);
  FFileSystemMonitor->UnwatchFile(path, ChangeHandler());
  FWatchedFiles.erase(entry);
  plugin::PluginLogDebug(Loc("Monitor.Stopped", "Stopped watching: ") + path);
}

std::vector<std::string> TFreshwatchProjectMonitor::GetOpenModuleFiles() const {
  std::vector<std::string> files;
  rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::GetProjectContextService();
  // An empty list makes SyncOpenFiles end every watch, as if no module were open.
  if (!modules) return files;
  const int count = modules->GetModuleCount();
  for (int i = 0; i < count; ++i) {
    rtl::IntfPtr<ota::IOTAModule> module = modules->GetModule(i);
    if (!module) continue;
    std::string name = module->GetFileName();
    if (!name.empty()) files.push_back(std::move(name));
  }
  return files;
}

void TFreshwatchProjectMonitor::SyncOpenFiles() {
  assert(rtl::MainLoop::IsMainThread());
  const std::vector<std::string> files = GetOpenModuleFiles();
  TPathSet open;
  for (const std::string& file : files) open.insert(NormalizePath(file));
  for (const std::string& file : files) WatchFile(file);
  // A copy, because UnwatchFile erases from FWatchedFiles while the loop runs.
  const std::vector<std::string> watched(FWatchedFiles.begin(), FWatchedFiles.end());
  for (const std::string& path : watched)
    if (!open.contains(path)) UnwatchFile(path);
}

void TFreshwatchProjectMonitor::BeginSuppress() { ++FSuppressCount; }

void TFreshwatchProjectMonitor::EndSuppress() {
  if (FSuppressCount > 0) --FSuppressCount;
  // With two suppressions open, the first EndSuppress leaves 1 and does nothing more; the second
  // reaches 0 and starts the full settling time for what has gathered.
  if (FSuppressCount == 0 && FDebounceTimer && !FPendingReloads.empty()) RestartTimer();
}

void TFreshwatchProjectMonitor::RestartTimer() {
  // Switching off and on makes the interval count from now; setting a running timer to enabled
  // again would not move its end.
  FDebounceTimer->SetEnabled(false);
  FDebounceTimer->SetEnabled(true);
}

void TFreshwatchProjectMonitor::HandleFileChange(lib::IFileSystemMonitor*, const std::string& Path,
                                                 lib::TFileChangeType ChangeType) {
  // Such a change is dropped, not queued: switching on again does not catch up on it.
  if (!FEnabled) return;
  if (ChangeType != lib::fcAdded && ChangeType != lib::fcModified && ChangeType != lib::fcRenamedNew) return;
  // The IDE's own save (its temporary renamed onto the file) is no outside change.
  if (IsOwnWrite(NormalizePath(Path))) return;
  // A set, so several writes of one file end in one reload. The timer is shared by all files: with
  // a changed at 0 ms and b at 150 ms, both are handled at 350 ms.
  FPendingReloads.insert(NormalizePath(Path));
  if (FDebounceTimer) RestartTimer();
  plugin::PluginLogDebug(Loc("Monitor.Changed", "Change detected: ") + Path);
}

void TFreshwatchProjectMonitor::DebounceTimerTick(vcl::TObject*) {
  // The timer would repeat by itself; switching it off makes each start good for one tick.
  FDebounceTimer->SetEnabled(false);
  if (FSuppressCount > 0) return;  // EndSuppress starts the timer again
  if (IsIdeBusy()) {
    // Nothing reports the end of a modal loop or a drag here, so the check simply runs again after
    // another interval.
    FDebounceTimer->SetEnabled(true);
    return;
  }
  ProcessPendingReloads();
}

bool TFreshwatchProjectMonitor::IsIdeBusy() const {
  if (vcl::Application && vcl::Application->ModalLevel() > 0) return true;
  return vcl::GetCapture() != nullptr;
}

void TFreshwatchProjectMonitor::ProcessPendingReloads() {
  // If a reload lets the timer tick, that tick finds the count above 0 and starts no second pass.
  // When the scope ends, EndSuppress restarts the timer for changes that came in meanwhile.
  TSuppressScope suppress(*this);
  // Copied and cleared before the first reload, so new changes gather in the empty set without
  // disturbing this loop.
  const std::vector<std::string> paths(FPendingReloads.begin(), FPendingReloads.end());
  FPendingReloads.clear();
  for (const std::string& path : paths) {
    // Caught per file, so one failing reload does not keep the remaining paths from their turn. A
    // failed path is not queued again.
    try {
      ReloadFile(path);
    } catch (const std::exception& e) {
      plugin::PluginLogError(LocFmt("Monitor.ReloadFailed", "Reload failed (%s): %s", path, std::string(e.what())));
    } catch (...) {
      plugin::PluginLogError(
          LocFmt("Monitor.ReloadFailed", "Reload failed (%s): %s", path, std::string("unknown error")));
    }
  }
}

void TFreshwatchProjectMonitor::ReloadFile(const std::string& path) {
  rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::GetProjectContextService();
  if (!modules) return;
  rtl::IntfPtr<ota::IOTAModule> module = modules->FindModule(path);
  // A path whose module was closed while its change was settling ends here.
  if (!module) return;
  // Saved by the IDE since the change came in: the file holds what the IDE holds.
  if (IsOwnWrite(path)) return;
  // Asked before the form check, so a form unit with unsaved changes is reported as skipped and
  // not with the advice to close and reopen it.
  if (HasUnsavedChanges(*module)) {
    plugin::PluginLogInfo(Loc("Monitor.Skipped", "Skipped (unsaved changes): ") + path);
    return;
  }
  if (IsFormModule(*module)) {
    plugin::PluginLogWarning(
        Loc("Monitor.FormUnit", "Form unit is not reloaded automatically - please close and reopen it: ") + path);
    return;
  }
  // Logged before the call, so the request precedes any failure that ProcessPendingReloads logs
  // for it.
  plugin::PluginLogInfo(Loc("Monitor.Requested", "Reload requested: ") + path);
  module->Refresh(false);
}

bool TFreshwatchProjectMonitor::HasUnsavedChanges(ota::IOTAModule& module) {
  const int count = module.GetModuleFileCount();
  for (int i = 0; i < count; ++i) {
    rtl::IntfPtr<ota::IOTASourceEditor> source;
    // Editors of other kinds are passed over; one modified source editor is enough to hold back
    // the whole module.
    if (rtl::Supports(module.GetModuleFileEditor(i), source) && source->GetModified()) return true;
  }
  return false;
}

bool TFreshwatchProjectMonitor::IsFormModule(ota::IOTAModule& module) {
  const int count = module.GetModuleFileCount();
  for (int i = 0; i < count; ++i)
    if (rtl::Supports<ota::IOTAFormEditor>(module.GetModuleFileEditor(i))) return true;
  return false;
}

}  // namespace zant::freshwatch
