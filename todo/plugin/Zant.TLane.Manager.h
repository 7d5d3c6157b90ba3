// TProjectTodoManager: the todo store of the active project and the ITLaneService of the satellite. It follows
// the IDE's active project, watches its ".todo" folder and reports every change to its callbacks and on the
// host's event bus.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Zant.TLane.Intf.h"
#include "ZantLib.FileSystemMonitor.h"
#include "rtl/Threads.h"
#include "vcl/ExtCtrls.h"

namespace zant::tlane {

class TTLaneChangedEvent : public rtl::TInterfacedObject<ITLaneChangedEvent> {
 public:
  explicit TTLaneChangedEvent(std::string ATodoDir) : FTodoDir(std::move(ATodoDir)) {}
  std::string GetTodoDir() override { return FTodoDir; }

 private:
  const std::string FTodoDir;
};

class TProjectTodoManager : public rtl::TInterfacedObject<ITLaneService> {
 public:
  // The active project's file name as the IDE reports it, "" when there is none; runs on the main thread and
  // may raise. Without one the IDE's module services are asked.
  using TActiveProjectQuery = std::function<std::string()>;

  // Main thread: starts the folder watch and the 30-second check.
  explicit TProjectTodoManager(TActiveProjectQuery AActiveProject = {});
  ~TProjectTodoManager() override;

  std::string AddTodo(const std::string& ATitle, const std::string& ADescription, const std::string& APriority,
                      const std::string& ACategory, const std::string& AOwner) override;
  std::string UpdateTodo(const std::string& AId, const std::string& ATitle, const std::string& ADescription,
                         const std::string& AStatus, const std::string& APriority, const std::string& ACategory,
                         const std::string& AOwner) override;
  std::string DeleteTodo(const std::string& AId) override;
  std::string GetTodo(const std::string& AId) override;
  rtl::TJson ListTodos(const std::string& AStatusFilter, const std::string& ACategoryFilter) override;
  std::string SetNotes(const std::string& AId, const std::string& AContent) override;
  std::string CheckModified() override;
  std::string ClearDone() override;
  void EnsureProjectDir() override;
  void InvalidateProjectDir() override;
  std::string TodoDir() override;
  rtl::TJson GetTimestamps() override;
  std::vector<std::string> GetSelectedIds() override;
  void ShowDockForm() override;
  void ShowEditor(const std::string& AId) override;
  void ShowAndSelect(const std::string& AId) override;
  std::string ProjectName() override;
  std::string ProjectDir() override;
  std::string ReplaceTodo(const std::string& AId, const std::string& ATitle, const std::string& ADescription,
                          const std::string& AStatus, const std::string& APriority, const std::string& ACategory,
                          const std::string& AOwner) override;
  std::string SetRelations(const std::string& AId, TTLaneRelationKind AKind,
                           const std::vector<std::string>& ABlockerIds) override;
  rtl::TJson GetRelations(const std::string& AId) override;
  rtl::TJson GetIncomingRelations(const std::string& ATodoId) override;
  std::string MoveTodo(const std::string& ATodoId, const std::string& ABeforeId, const std::string& AAfterId) override;
  std::string RebalanceOrder() override;
  TTodosChangedHandle RegisterCallback(TTodosChangedProc ACallback) override;
  void UnregisterCallback(TTodosChangedHandle AHandle) override;

  // Main thread: ends the watch and the timers; the object stays usable for the references that remain.
  void StopWatching();

  // What the timers and the watch do, for tests that drive them directly (main thread).
  void DebounceTimerTick(vcl::TObject* Sender = nullptr);
  void RefreshTimerTick(vcl::TObject* Sender = nullptr);
  std::string WatchedTodoDir();
  std::string ComputeDirHash();
  // The folder watch's handler: a change of a todo file starts the 200 ms again.
  void OnTodoDirChange(lib::IFileSystemMonitor* Sender, const std::string& APath, lib::TFileChangeType AChangeType);
  // A change report waits for the 200 ms to pass.
  bool DebouncePending() const { return FDebounceTimer && FDebounceTimer->Enabled(); }

  // One entry of the manual order.
  struct TOrderEntry {
    std::string Key;
    std::string Id;
  };

  // The member of a relation kind, "" for a value outside the enumeration.
  static std::string RelationKindKey(TTLaneRelationKind AKind);

 private:
  struct TContext {
    std::string ProjectDir;
    std::string ProjectName;
    std::string TodoDir;
  };

  bool GetProjectContext(TContext& AContext);
  void NotifyChanged();
  void UpdateTodoDirWatch();

  // The todo store (FLock is taken by the callers that write).
  std::optional<rtl::TJson> LoadTodoJson(const std::string& AId, const std::string& ATodoDir);
  void DeleteTodoFiles(const std::string& AId, const std::string& ATodoDir);
  std::vector<std::string> GetBlockedByIds(const std::string& AId, const std::string& ATodoDir);
  bool WouldCreateCycle(const std::string& ATodoId, const std::string& ATodoDir,
                        const std::vector<std::string>& ANewBlockerIds);
  std::vector<TOrderEntry> SortedOrder(const std::string& ATodoDir, const std::string& AExcludedId);
  std::string MaxSortKey(const std::string& ATodoDir);
  static std::string TodoAnswer(rtl::TJson ATodo, const TContext& AContext);

  rtl::TCriticalSection FLock;
  std::string FProjectDir;
  std::string FProjectName;
  std::map<std::string, std::chrono::system_clock::time_point> FLastStamps;
  bool FStampsTaken = false;
  std::map<TTodosChangedHandle, TTodosChangedProc> FCallbacks;
  rtl::TCriticalSection FCallbacksLock;
  TTodosChangedHandle FNextCbHandle = 0;
  vcl::TTimer* FRefreshTimer = nullptr;
  std::string FLastDirHash;
  std::string FLastSeenProjectDir;
  rtl::IntfPtr<lib::IFileSystemMonitor> FFsMon;
  vcl::TTimer* FDebounceTimer = nullptr;
  std::string FWatchedTodoDir;
  TActiveProjectQuery FActiveProject;
};

// The one service of the satellite, created on first use (main thread).
rtl::IntfPtr<ITLaneService> GetTodoManager();
// Stops the watch and the timers and drops the service; the next GetTodoManager creates a new one.
void ReleaseTodoManager();

// The active project's file name through the host's module services; "" when there is none.
std::string ActiveProjectFileName();

}  // namespace zant::tlane
