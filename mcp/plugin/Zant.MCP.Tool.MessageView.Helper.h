// Reading the IDE's Messages window: the IDE gives no access to its text, so the lines are read from the
// window's tree controls (main thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vcl/Forms.h"

namespace zant::mcp {

// The IDE's Messages window (class "TMessageViewForm"), its trees named "MessageTreeView..." in component order,
// and the lines of one tree in node order (false for a control that is no tree).
vcl::TCustomForm* GetMessageViewForm();
std::vector<vcl::TComponent*> GetMessageTreeViews(vcl::TCustomForm* AForm);
bool ReadMessageViewLines(vcl::TComponent* ATree, std::vector<std::string>& ALines);
// How many lines the tree holds; -1 for a control that is no tree.
int64_t MessageViewLineCount(vcl::TComponent* ATree);
// ACount lines (fewer where the tree runs out) that end ASkip lines before the newest, in node order; read from
// the newest end, so the cost is what is skipped and returned, not what the tree holds. False for a control that
// is no tree.
bool ReadMessageViewTail(vcl::TComponent* ATree, int64_t ASkip, int64_t ACount, std::vector<std::string>& ALines);

}  // namespace zant::mcp
