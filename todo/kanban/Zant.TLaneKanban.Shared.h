// The board's shared vocabulary: colour texts, the axes of the group-by box, column titles and the board order.
#pragma once

#include <string>
#include <vector>

#include "Zant.TLaneKanban.Types.h"
#include "vcl/Graphics.h"

namespace zant::tlane::kanban {

// "#rrggbb" (exactly seven characters, hexadecimal pairs) as a colour with red in the lowest byte; clNone
// ($1FFFFFFF) for any other text.
vcl::TColor ParseHexColor(const std::string& AText);
// A stable "#rrggbb" (lower-case hex) for a value without a configured colour, from the value's FNV-1a hash.
std::string ColorForValue(const std::string& AValue);
// 1: "category", 2: "priority", every other index "status" (the order of the group-by box).
std::string AxisName(int AIndex);
// The title of the view's column with that value (ignoring case) when AUseViewTitles, else the value.
std::string TitleForValue(const std::string& AValue, const TKanbanView& AView, bool AUseViewTitles);
// Ordinal by SortKey, then by Id: the manual order, todos without a key first.
void SortTodos(std::vector<TKanbanTodo>& ATodos);

// Windows' ColorHLSToRGB on the 0..240 scales of its colour dialog.
vcl::TColor ColorHLSToRGB(int AHue, int ALuminance, int ASaturation);

}  // namespace zant::tlane::kanban
