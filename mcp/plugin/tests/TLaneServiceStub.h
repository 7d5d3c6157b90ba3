// A todo service that answers nothing: the tests' own services override what they script.
#pragma once

#include "Zant.TLane.Intf.h"

namespace zant::mcp::test {

class TTLaneServiceStub : public rtl::TInterfacedObject<tlane::ITLaneService> {
 public:
  std::string AddTodo(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&) override { return {}; }
  std::string UpdateTodo(const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&, const std::string&) override { return {}; }
  std::string DeleteTodo(const std::string&) override { return {}; }
  std::string GetTodo(const std::string&) override { return {}; }
  rtl::TJson ListTodos(const std::string&, const std::string&) override { return {}; }
  std::string SetNotes(const std::string&, const std::string&) override { return {}; }
  std::string CheckModified() override { return {}; }
  std::string ClearDone() override { return {}; }
  void EnsureProjectDir() override {}
  void InvalidateProjectDir() override {}
  std::string TodoDir() override { return {}; }
  rtl::TJson GetTimestamps() override { return {}; }
  std::vector<std::string> GetSelectedIds() override { return {}; }
  void ShowDockForm() override {}
  void ShowEditor(const std::string&) override {}
  void ShowAndSelect(const std::string&) override {}
  std::string ProjectName() override { return {}; }
  std::string ProjectDir() override { return {}; }
  std::string ReplaceTodo(const std::string&, const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&, const std::string&) override { return {}; }
  std::string SetRelations(const std::string&, tlane::TTLaneRelationKind, const std::vector<std::string>&) override {
    return {};
  }
  rtl::TJson GetRelations(const std::string&) override { return {}; }
  rtl::TJson GetIncomingRelations(const std::string&) override { return {}; }
  std::string MoveTodo(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::string RebalanceOrder() override { return {}; }
  // The callback is dropped and never called, and each registration gets the same handle 0. A test
  // of change events must call its listener directly.
  tlane::TTodosChangedHandle RegisterCallback(tlane::TTodosChangedProc) override { return 0; }
  void UnregisterCallback(tlane::TTodosChangedHandle) override {}
};

}  // namespace zant::mcp::test
