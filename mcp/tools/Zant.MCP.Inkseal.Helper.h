// The bridge of the code-signing configuration tools to the signing plug-in's project settings.
#pragma once

#include <functional>
#include <string>

#include "Zant.MCP.HostContract.h"

namespace zant::inkseal {
struct IInksealProjectConfig;
}

namespace zant::mcp {

// An operation on the project settings interface; its JSON answer text.
using TInksealConfigCall = std::function<std::string(inkseal::IInksealProjectConfig& AConfig)>;
// Any thread. Looks the interfaces up at this moment and runs ACall on the main thread. The answer as the tool
// result (error flag when it has "error"); a tool error when the plug-in is missing or older than this server,
// the answer is no JSON object or the call raised.
TMcpToolResult CallInksealConfig(const TInksealConfigCall& ACall);

// The text of the configuration tools' "project" parameter and their refusal of a blank one.
extern const char* const kInksealProjectParamText;
TMcpToolResult InksealProjectRequiredResult();

}  // namespace zant::mcp
