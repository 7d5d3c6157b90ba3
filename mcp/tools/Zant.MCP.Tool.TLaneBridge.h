// What the todo bridge tools share: the common parts of their definitions and the start of every call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Zant.MCP.ToolRegistry.h"
#include "Zant.TLane.Intf.h"

namespace zant::mcp {

using TTLaneServiceRef = rtl::IntfPtr<tlane::ITLaneService>;

// The eight status values and the four priority values, in the order the agents are shown them.
extern const std::vector<std::string> TLaneStatusValues;
extern const std::vector<std::string> TLanePriorityValues;
extern const char* const TLaneExpectedRevisionDescription;

// A todo tool: no title, JSON answers, not refused while a modal dialog is open, closed world; "project" is its
// first, required parameter and its description ends with the active-project sentence.
TMCPToolDef& AddTLaneTool(TToolRegistry& ARegistry, const std::string& AName, const std::string& ADescription,
                          bool AReadOnly, bool ADestructive, bool AIdempotent);

// The start of every todo tool: "project" must name the active project and the todo plug-in must be loaded
// (looked up now); then ABody runs with its service. AGuard runs between the two checks; a result it gives is
// the answer.
TMcpToolResult RunTLaneCall(const std::function<TMcpToolResult(const TTLaneServiceRef&)>& ABody,
                            const std::function<std::optional<TMcpToolResult>()>& AGuard = {});

// The refusal when the todo changed since AExpectedRevision; empty when the write may go ahead.
std::optional<TMcpToolResult> RefuseStaleRevision(const TTLaneServiceRef& AService, const std::string& AId,
                                                  const std::string& AExpectedRevision);

// The "id" member of a JSON object answer; empty when there is none.
std::string TodoIdOfAnswer(const std::string& AJson);

}  // namespace zant::mcp
