// The call path around every tool: sessions, the call's arguments, unknown parameters, the modal-dialog
// refusal and rule, exceptions turned into error results, one log line per call.
#pragma once

#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"

namespace zant::mcp {

class TMCPToolDef;

// Calls of open-world tools (those that wait on servers outside the IDE) that may run at once; one more is
// refused at once: half the transport's workers stay free for every other request.
inline constexpr int kMaxOutsideCalls = 8;

// The callable the transport gets for ADef; ADef (owned by the registry) outlives every call.
TMcpToolFunc MakeToolFunc(const TMCPToolDef& ADef);
// Runs one call on the calling (transport worker) thread. Never raises. A call whose wait for the main thread
// the IDE's close cut short answers IdeClosingText.
TMcpToolResult RunToolCall(const TMCPToolDef& ADef, const std::string& AArgsJson, const std::string& ASessionId);
// Calls that RunToolCall has not yet returned from.
int CallsInFlight();

std::string UnknownParamsText(const std::string& ATool, const std::vector<std::string>& AUnknown,
                              const std::vector<std::string>& AValid);
std::string UnknownParamsJson(const std::string& ATool, const std::vector<std::string>& AUnknown,
                              const std::vector<std::string>& AValid);
// The first line of an error result (its "error" member for JSON), at most 300 characters and "...".
std::string SummarizeToolError(const std::string& AText);

}  // namespace zant::mcp
