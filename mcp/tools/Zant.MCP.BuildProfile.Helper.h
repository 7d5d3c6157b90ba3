// The bridge of the build-profile tools to the build manager's service: one operation called on the main
// thread, the waitSeconds argument, and the wait for the end of a build run.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "Zant.MCP.HostContract.h"

namespace zant::forgeplan {
struct IForgeplanService;
}

namespace zant::mcp {

inline constexpr int32_t kMaxBuildWaitSeconds = 1800;
inline constexpr uint32_t kBuildStatusPollMs = 500;

// The exception's class name, ": " and its message, as the bridges report a failed service call.
std::string BridgeFailureText(const std::exception& AError);

// An operation of the build manager's service; its JSON answer text.
using TForgeplanCall = std::function<std::string(forgeplan::IForgeplanService& AService)>;
// Any thread. Looks the service up at this moment and runs ACall on the main thread. The answer as the tool
// result (error flag when it has "error"); a tool error when the plug-in is not loaded, the answer is no JSON
// object or the call raised.
TMcpToolResult CallForgeplan(const TForgeplanCall& ACall);

// Blank: 0. Otherwise a whole number from 0 to 1800, else false with the error result.
bool ParseWaitSeconds(const std::string& AText, int32_t& ASeconds, TMcpToolResult& AError);
// "running" and "runId" of a status answer; false (and false, 0) for text that is no JSON object.
bool ParseRunStatus(const std::string& AStatus, bool& ARunning, int64_t& ARunId);
// Whether the plug-in's MCP server exists and runs.
bool IsServerRunning();
// Request thread. Reads the run status into AResult until the run has ended, another run has started, the
// seconds are up or the server stops; an error answer ends it at once. 0 reads the status once.
void WaitForBuildRun(TMcpToolResult& AResult, int32_t AWaitSeconds);

// The texts every build-profile tool's description ends with, and those of its common parameters.
extern const char* const kForgeplanNeeded;
extern const char* const kProjectParamText;
extern const char* const kWaitSecondsParamText;
// The refusals of the common arguments.
TMcpToolResult ProjectRequiredResult();
TMcpToolResult ProfileRequiredResult();

}  // namespace zant::mcp
