// The board's records: one todo as the board sees it, the columns of an axis and the board settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zant::tlane::kanban {

struct TKanbanTodo {
  std::string Id;
  std::string Title;
  std::string Description;
  std::string Status;
  std::string Priority;
  std::string Category;
  std::string Owner;
  std::string SortKey;
  std::vector<std::string> BlockedBy;
  std::string FilePath;
  std::string CreatedAt;
  std::string CompletedAt;
};

struct TKanbanColumn {
  std::string Value;  // the axis value the column stands for
  std::string Title;
  std::string Color;  // "#rrggbb"
  int32_t WipLimit = 0;  // 0: none
  bool operator==(const TKanbanColumn&) const = default;
};

struct TKanbanView {
  std::vector<TKanbanColumn> Columns;
  // Read and written back unchanged; the board hides nothing by them.
  std::vector<std::string> HiddenValues;
  bool operator==(const TKanbanView&) const = default;
};

struct TKanbanSettings {
  std::string GroupBy = "status";  // "status", "category" or "priority"
  bool ShowDone = false;
  bool ShowCancelled = false;
  TKanbanView StatusView;
  TKanbanView CategoryView;
  TKanbanView PriorityView;
};

}  // namespace zant::tlane::kanban
