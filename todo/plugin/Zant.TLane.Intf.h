// The todo satellite's service for the rest of the suite, found by GUID through the host, and its change event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Zant.Plugin.EventBus.h"
#include "rtl/Interface.h"
#include "rtl/Json.h"

namespace zant::tlane {

// Called after every change of the active project's todos, on the thread that made the change.
using TTodosChangedProc = std::function<void()>;
// 0: nothing registered.
using TTodosChangedHandle = int32_t;

enum class TTLaneRelationKind : int32_t { trkBlockedBy = 0, trkRelatesTo = 1, trkDuplicateOf = 2 };
using enum TTLaneRelationKind;

// Published on the host's event bus after every change of a project's todos, on the changing thread.
struct ITLaneChangedEvent : plugin::IZantEvent {
  RTL_INTERFACE(plugin::IZantEvent, "{BA633F01-DE0C-443B-AC1C-645BBC942345}");
  // The todo folder whose todos changed; empty without a project.
  virtual std::string GetTodoDir() = 0;
};

// The todos of the IDE's active project. Callable from any thread; the operations marked "main thread" run
// there through a synchronous call. JSON text answers are one JSON object; a failure is an object whose one
// member "error" holds the message. rtl::TJson answers are new objects the caller owns. Unexpected file-system
// failures raise. The order of the operations is part of the contract: never reorder.
struct ITLaneService : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{C29148B3-12BD-4DE6-BA93-C2FA1FBC3A3F}");
  virtual std::string AddTodo(const std::string& ATitle, const std::string& ADescription,
                              const std::string& APriority, const std::string& ACategory,
                              const std::string& AOwner) = 0;                                         // 1
  // Empty arguments keep the stored values.
  virtual std::string UpdateTodo(const std::string& AId, const std::string& ATitle, const std::string& ADescription,
                                 const std::string& AStatus, const std::string& APriority,
                                 const std::string& ACategory, const std::string& AOwner) = 0;       // 2
  virtual std::string DeleteTodo(const std::string& AId) = 0;                                        // 3
  virtual std::string GetTodo(const std::string& AId) = 0;                                           // 4
  // Empty filters (or the status filter "all") list everything.
  virtual rtl::TJson ListTodos(const std::string& AStatusFilter, const std::string& ACategoryFilter) = 0;  // 5
  virtual std::string SetNotes(const std::string& AId, const std::string& AContent) = 0;              // 6
  virtual std::string CheckModified() = 0;                                                           // 7
  virtual std::string ClearDone() = 0;                                                               // 8
  // Reads the active project from the IDE (on the main thread).
  virtual void EnsureProjectDir() = 0;                                                               // 9
  // Main thread: the active project changed.
  virtual void InvalidateProjectDir() = 0;                                                           // 10
  virtual std::string TodoDir() = 0;                                                                 // 11
  virtual rtl::TJson GetTimestamps() = 0;                                                            // 12
  // Main thread: the todos selected in the todo window.
  virtual std::vector<std::string> GetSelectedIds() = 0;                                             // 13
  virtual void ShowDockForm() = 0;                                                                   // 14
  virtual void ShowEditor(const std::string& AId) = 0;                                               // 15
  virtual void ShowAndSelect(const std::string& AId) = 0;                                            // 16
  virtual std::string ProjectName() = 0;                                                             // 17
  virtual std::string ProjectDir() = 0;                                                              // 18
  // As UpdateTodo, but every field takes its argument, empty or not (an empty status keeps the stored one).
  virtual std::string ReplaceTodo(const std::string& AId, const std::string& ATitle, const std::string& ADescription,
                                  const std::string& AStatus, const std::string& APriority,
                                  const std::string& ACategory, const std::string& AOwner) = 0;      // 19
  virtual std::string SetRelations(const std::string& AId, TTLaneRelationKind AKind,
                                   const std::vector<std::string>& ABlockerIds) = 0;                 // 20
  virtual rtl::TJson GetRelations(const std::string& AId) = 0;                                       // 21
  virtual rtl::TJson GetIncomingRelations(const std::string& ATodoId) = 0;                           // 22
  // The todo goes directly after ABeforeId and/or directly before AAfterId.
  virtual std::string MoveTodo(const std::string& ATodoId, const std::string& ABeforeId,
                               const std::string& AAfterId) = 0;                                     // 23
  virtual std::string RebalanceOrder() = 0;                                                          // 24
  // An empty closure registers nothing and gives 0.
  virtual TTodosChangedHandle RegisterCallback(TTodosChangedProc ACallback) = 0;                     // 25
  virtual void UnregisterCallback(TTodosChangedHandle AHandle) = 0;                                  // 26
};

}  // namespace zant::tlane
