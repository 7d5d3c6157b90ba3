// The todo service's life, project tracking, change notification, the folder watch and the periodic check.
#include "Zant.TLane.Manager.h"

#include <mutex>

#include "Zant.Plugin.Base.h"
#include "Zant.TLane.TodoFiles.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::tlane {
namespace {

// Guards GManager and GManagerIntf, which are set and cleared together. The interface reference
// keeps the object alive; the raw pointer is there to reach StopWatching.
std::mutex GManagerLock;
TProjectTodoManager* GManager = nullptr;
rtl::IntfPtr<ITLaneService> GManagerIntf;

// "<Class>: <message>" parts of an exception in flight.
std::string ClassNameOf(const std::exception& e) {
  if (auto* rtlError = dynamic_cast<const rtl::Exception*>(&e)) return rtlError->ClassName();
  // typeid on a reference to a polymorphic class yields the thrown type, not std::exception.
  return plugin::detail::ShortTypeName(typeid(e));
}

// Unit finalisation: a service the plug-in did not release goes with the library.
struct TUnitLifetime {
  // GUnitLifetime is defined after the lock and both pointers, so it is destroyed before them and
  // the release still finds them alive. If the plug-in's Done has already released the service,
  // the call does nothing.
  ~TUnitLifetime() { ReleaseTodoManager(); }
} GUnitLifetime;

}  // namespace

// ---- construction -----------------------------------------------------------------------------------------

TProjectTodoManager::TProjectTodoManager(TActiveProjectQuery AActiveProject)
    : FActiveProject(std::move(AActiveProject)) {
  FFsMon = lib::CreateFileSystemMonitor();
  FDebounceTimer = new vcl::TTimer(nullptr);
  FDebounceTimer->SetEnabled(false);
  FDebounceTimer->SetInterval(200);
  FDebounceTimer->SetOnTimer(vcl::TNotifyEvent::Bind<&TProjectTodoManager::DebounceTimerTick>(this));
  FRefreshTimer = new vcl::TTimer(nullptr);
  FRefreshTimer->SetInterval(30000);
  FRefreshTimer->SetOnTimer(vcl::TNotifyEvent::Bind<&TProjectTodoManager::RefreshTimerTick>(this));
  FRefreshTimer->SetEnabled(true);
  // The project folder must be known first, because the watch derives its folder from FProjectDir.
  // FLastSeenProjectDir stays empty here, so unless InvalidateProjectDir runs earlier, the first
  // refresh tick with a project reports a change.
  EnsureProjectDir();
  UpdateTodoDirWatch();
}

TProjectTodoManager::~TProjectTodoManager() {
  StopWatching();
  // The last reference may go on a worker thread; the timers belong to the main thread. Stopped, they no
  // longer call into this object.
  vcl::TTimer* timers[] = {FRefreshTimer, FDebounceTimer};
  FRefreshTimer = FDebounceTimer = nullptr;
  // Captures the pointers by value, since a posted call can run after this object is gone.
  auto freeTimers = [timers] {
    for (vcl::TTimer* timer : timers)
      if (timer) timer->Free();
  };
  // If Post does not take the call, freeing right here keeps the timers from leaking.
  if (rtl::MainLoop::IsMainThread() || !rtl::MainLoop::Post(freeTimers)) freeTimers();
}

// Can be called again: the monitor is null the second time, and disabling a stopped timer changes
// nothing. The destructor relies on this after ReleaseTodoManager has already called it.
void TProjectTodoManager::StopWatching() {
  if (FFsMon) {
    {
      rtl::TScopedLock lock(FLock);
      if (!FWatchedTodoDir.empty())
        FFsMon->UnwatchDirectory(FWatchedTodoDir,
                                 lib::TMonitorChangeHandler::Bind<&TProjectTodoManager::OnTodoDirChange>(this));
      FWatchedTodoDir.clear();
    }
    // With no monitor, UpdateTodoDirWatch returns at once, so a remaining reference that calls
    // InvalidateProjectDir cannot start a new watch.
    FFsMon = nullptr;
  }
  if (FDebounceTimer) FDebounceTimer->SetEnabled(false);
  if (FRefreshTimer) FRefreshTimer->SetEnabled(false);
}

rtl::IntfPtr<ITLaneService> GetTodoManager() {
  std::lock_guard<std::mutex> guard(GManagerLock);
  if (!GManager) {
    GManager = new TProjectTodoManager();
    GManagerIntf = GManager;
  }
  return GManagerIntf;
}

void ReleaseTodoManager() {
  rtl::IntfPtr<ITLaneService> last;
  {
    std::lock_guard<std::mutex> guard(GManagerLock);
    if (!GManager) return;
    GManager->StopWatching();
    GManager = nullptr;
    last = std::move(GManagerIntf);
    GManagerIntf = nullptr;
  }
  // The object goes with the last reference, outside the unit's lock.
}

// ---- project tracking -------------------------------------------------------------------------------------

std::string ActiveProjectFileName() {
  rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::GetProjectContextService();
  if (!modules) return {};
  rtl::IntfPtr<ota::IOTAProject> project = modules->GetActiveProject();
  return project ? project->GetFileName() : std::string();
}

void TProjectTodoManager::EnsureProjectDir() {
  std::string fileName;
  try {
    // Synchronize waits for the main thread, so fileName may be captured by reference. FLock must
    // not be held here: a worker waiting with it would block a main thread that wants the same
    // lock.
    rtl::TThread::Synchronize([&] { fileName = FActiveProject ? FActiveProject() : ActiveProjectFileName(); });
  } catch (const std::exception& e) {
    plugin::PluginLogError(std::string("EnsureProjectDir failed: ") + e.what());
    return;
  }
  // Without an active project the service keeps answering for the last one.
  if (fileName.empty()) return;
  rtl::TScopedLock lock(FLock);
  // For "/work/App/App.dproj" the folder becomes "/work/App" and the name "App".
  FProjectDir = rtl::ExtractFileDir(fileName);
  // The size check keeps a root folder such as "/" from being stripped to an empty string, which
  // would read as no project.
  if (FProjectDir.size() > 1) FProjectDir = rtl::ExcludeTrailingPathDelimiter(FProjectDir);
  FProjectName = rtl::ChangeFileExt(rtl::ExtractFileName(fileName), "");
}

// Clears the project first because EnsureProjectDir leaves the old values in place when no project
// is active or the query fails.
void TProjectTodoManager::InvalidateProjectDir() {
  {
    rtl::TScopedLock lock(FLock);
    FProjectDir.clear();
    FProjectName.clear();
    FLastStamps.clear();
    FStampsTaken = false;
  }
  EnsureProjectDir();
  UpdateTodoDirWatch();
  // Records the new state as already seen, so the next refresh tick does not report the same
  // switch again.
  FLastSeenProjectDir = ProjectDir();
  FLastDirHash = ComputeDirHash();
  NotifyChanged();
}

std::string TProjectTodoManager::TodoDir() {
  EnsureProjectDir();
  rtl::TScopedLock lock(FLock);
  return TodoFolderOf(FProjectDir);
}

std::string TProjectTodoManager::ProjectName() {
  EnsureProjectDir();
  rtl::TScopedLock lock(FLock);
  return FProjectName;
}

std::string TProjectTodoManager::ProjectDir() {
  EnsureProjectDir();
  rtl::TScopedLock lock(FLock);
  return FProjectDir;
}

// Fills all three fields under one lock, so they belong to the same project; separate getter calls
// could straddle a switch. False means no project is known.
bool TProjectTodoManager::GetProjectContext(TContext& AContext) {
  EnsureProjectDir();
  rtl::TScopedLock lock(FLock);
  AContext.ProjectDir = FProjectDir;
  AContext.ProjectName = FProjectName;
  AContext.TodoDir = TodoFolderOf(FProjectDir);
  return !AContext.ProjectDir.empty();
}

// ---- change notification ----------------------------------------------------------------------------------

TTodosChangedHandle TProjectTodoManager::RegisterCallback(TTodosChangedProc ACallback) {
  if (!ACallback) return 0;
  rtl::TScopedLock lock(FCallbacksLock);
  // Handles start at 1, which leaves 0 free to mean "not registered".
  const TTodosChangedHandle handle = ++FNextCbHandle;
  FCallbacks.emplace(handle, std::move(ACallback));
  return handle;
}

void TProjectTodoManager::UnregisterCallback(TTodosChangedHandle AHandle) {
  if (AHandle == 0) return;
  rtl::TScopedLock lock(FCallbacksLock);
  FCallbacks.erase(AHandle);
}

void TProjectTodoManager::NotifyChanged() {
  std::vector<TTodosChangedProc> callbacks;
  {
    rtl::TScopedLock lock(FCallbacksLock);
    // Callbacks run from this copy without the lock, so they may register or unregister
    // themselves. One removed after the copy is taken still runs in this round.
    for (const auto& [handle, callback] : FCallbacks) callbacks.push_back(callback);
  }
  // Runs in registration order, as the map is sorted by rising handle. Each call has its own try,
  // so one failing subscriber does not silence the rest.
  for (const TTodosChangedProc& callback : callbacks) {
    try {
      callback();
    } catch (const std::exception& e) {
      plugin::PluginLogError("NotifyChanged: subscriber raised " + ClassNameOf(e) + ": " + e.what());
    } catch (...) {
      plugin::PluginLogError("NotifyChanged: subscriber raised Exception: ");
    }
  }
  if (rtl::IntfPtr<plugin::IZantEventBus> bus = plugin::GetEventBus()) {
    std::string projectDir;
    {
      rtl::TScopedLock lock(FLock);
      projectDir = FProjectDir;
    }
    try {
      bus->Publish(rtl::IntfPtr<ITLaneChangedEvent>(new TTLaneChangedEvent(TodoFolderOf(projectDir))));
    } catch (const std::exception& e) {
      plugin::PluginLogError("NotifyChanged: publishing failed: " + std::string(e.what()));
    }
  }
}

// ---- folder watch and periodic check ----------------------------------------------------------------------

void TProjectTodoManager::UpdateTodoDirWatch() {
  if (!FFsMon) return;
  rtl::TScopedLock lock(FLock);
  std::string wanted = TodoFolderOf(FProjectDir);
  // A missing folder counts as nothing to watch: the old watch ends, and a later refresh tick
  // starts one once the folder exists.
  if (!wanted.empty() && !rtl::DirectoryExists(wanted)) wanted.clear();
  if (rtl::SameText(wanted, FWatchedTodoDir)) return;
  const auto handler = lib::TMonitorChangeHandler::Bind<&TProjectTodoManager::OnTodoDirChange>(this);
  if (!FWatchedTodoDir.empty()) {
    FFsMon->UnwatchDirectory(FWatchedTodoDir, handler);
    FWatchedTodoDir.clear();
  }
  // The folder is remembered only if the watch started, so a failed attempt is repeated on the
  // next call.
  if (!wanted.empty() && FFsMon->WatchDirectory(wanted, false, handler, {lib::fnFileName, lib::fnLastWrite}))
    FWatchedTodoDir = wanted;
}

std::string TProjectTodoManager::WatchedTodoDir() {
  rtl::TScopedLock lock(FLock);
  return FWatchedTodoDir;
}

void TProjectTodoManager::OnTodoDirChange(lib::IFileSystemMonitor*, const std::string& APath, lib::TFileChangeType) {
  if (!rtl::SameText(rtl::ExtractFileExt(APath), ".json") || !IsTodoFile(APath) || !FDebounceTimer) return;
  // Each change starts the 200 ms again: a burst of saves gives one notification.
  FDebounceTimer->SetEnabled(false);
  FDebounceTimer->SetEnabled(true);
}

void TProjectTodoManager::DebounceTimerTick(vcl::TObject*) {
  // Makes the timer fire once per burst; the next file change arms it again.
  if (FDebounceTimer) FDebounceTimer->SetEnabled(false);
  // Taken before the callbacks run, so the refresh tick stays quiet about this change but still
  // notices files a subscriber writes meanwhile.
  FLastDirHash = ComputeDirHash();
  NotifyChanged();
}

// Backs up the folder watch: it catches project switches, a newly created folder and changes that
// brought no watch event.
void TProjectTodoManager::RefreshTimerTick(vcl::TObject*) {
  EnsureProjectDir();
  UpdateTodoDirWatch();
  std::string projectDir;
  {
    rtl::TScopedLock lock(FLock);
    projectDir = FProjectDir;
  }
  if (projectDir != FLastSeenProjectDir) {
    FLastSeenProjectDir = projectDir;
    FLastDirHash = ComputeDirHash();
    NotifyChanged();
    return;
  }
  const std::string hash = ComputeDirHash();
  if (hash != FLastDirHash) {
    FLastDirHash = hash;
    NotifyChanged();
  }
}

std::string TProjectTodoManager::ComputeDirHash() {
  std::string projectDir;
  {
    rtl::TScopedLock lock(FLock);
    projectDir = FProjectDir;
  }
  if (projectDir.empty()) return {};
  const std::string todoDir = TodoFolderOf(projectDir);
  if (!rtl::DirectoryExists(todoDir)) return {};
  std::vector<std::string> names;
  try {
    names = ListJsonFiles(todoDir);
  } catch (const std::exception&) {
    // A failed listing gives the same result as a missing folder.
    return {};
  }
  std::string hash = std::to_string(names.size());
  for (const std::string& name : names) {
    if (!IsTodoFile(name)) continue;
    hash += "|" + name + ":" + std::to_string(rtl::FileAge(rtl::IncludeTrailingPathDelimiter(todoDir) + name));
  }
  return hash;
}

}  // namespace zant::tlane
