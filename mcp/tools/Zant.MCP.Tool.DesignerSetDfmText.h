// designer_set_dfm_text and designer_restore_dfm: replacing a form's whole DFM text through the IDE's text view
// of the form, with a stack of snapshots to undo it.
#pragma once

#include <string>
#include <vector>

#include "Zant.MCP.ToolRegistry.h"
#include "rtl/DateTime.h"

namespace zant::mcp {

struct TDfmSnapshot {
  std::string ModuleName;
  std::string DfmText;
  rtl::TDateTime Timestamp{};  // local date and time of the push
};

// The snapshots of every module in push order; at most the 10 newest per module (names ignoring case).
// Touched on the main thread only.
class TDfmSnapshotManager {
 public:
  void Push(const std::string& AModuleName, const std::string& ADfmText);
  bool Pop(const std::string& AModuleName, std::string& ADfmText);
  int CountFor(const std::string& AModuleName) const;

 private:
  std::vector<TDfmSnapshot> FItems;
};

void RegisterSetDfm(TToolRegistry& ARegistry);
void RegisterRestoreDfm(TToolRegistry& ARegistry);

}  // namespace zant::mcp
