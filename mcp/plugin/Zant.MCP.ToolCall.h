// The call path around every tool: sessions, the call's arguments, unknown and missing parameters, the modal-dialog
// refusal and rule, exceptions turned into error results, one log line per call.
#pragma once

#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"
#include "rtl/Cancellation.h"

namespace zant::mcp {

class TMCPToolDef;

// Calls of open-world tools (those that wait on servers outside the IDE) that may run at once, and calls of tools
// that read or walk files on disk; one more of a kind is refused at once. Together they leave a quarter of the
// transport's 16 workers free for every other request.
inline constexpr int kMaxOutsideCalls = 8;
inline constexpr int kMaxDiskCalls = 4;

// The callable the transport gets for ADef; ADef (owned by the registry) outlives every call. A call is
// cancellable through the transport's rtl::CurrentCancellation() of the calling thread.
TMcpToolFunc MakeToolFunc(const TMCPToolDef& ADef);
// Runs one call on the calling (transport worker) thread, cancellable through ACancel while the tool lets it.
// Never raises. A call whose wait for the main thread the IDE's close cut short answers IdeClosingText.
TMcpToolResult RunToolCall(const TMCPToolDef& ADef, const std::string& AArgsJson, const std::string& ASessionId,
                           const std::shared_ptr<rtl::TCancellation>& ACancel = nullptr);
// Calls that RunToolCall has not yet returned from.
int CallsInFlight();

std::string UnknownParamsText(const std::string& ATool, const std::vector<std::string>& AUnknown,
                              const std::vector<std::string>& AValid);
std::string UnknownParamsJson(const std::string& ATool, const std::vector<std::string>& AUnknown,
                              const std::vector<std::string>& AValid);
// The refusal of a call that leaves out required parameters (or gives them as null).
std::string MissingParamsText(const std::string& ATool, const std::vector<std::string>& AMissing,
                              const std::vector<std::string>& ARequired);
std::string MissingParamsJson(const std::string& ATool, const std::vector<std::string>& AMissing,
                              const std::vector<std::string>& ARequired);
// The first line of an error result (its "error" member for JSON), at most 300 characters and "...".
std::string SummarizeToolError(const std::string& AText);

}  // namespace zant::mcp
