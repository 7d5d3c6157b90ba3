// Where the MCP core's own log lines go: the satellite's host log unless the plug-in routes them elsewhere.
#pragma once

#include <functional>
#include <string>

namespace zant::mcp {

// CallError is a tool call answered as an error (a refusal such as "IDE is busy", bad arguments): logged as an
// error, yet the tool's answer rather than a fault of the server, so it never becomes the last server error.
enum class TCoreLogLevel { Debug, Info, Warning, Error, CallError };
using TCoreLogSink = std::function<void(TCoreLogLevel ALevel, const std::string& AText)>;

// Any thread. Without a sink of its own the line goes to the host log (PluginLogDebug ... PluginLogError).
void CoreLog(TCoreLogLevel ALevel, const std::string& AText);
inline void CoreLogDebug(const std::string& AText) { CoreLog(TCoreLogLevel::Debug, AText); }
inline void CoreLogInfo(const std::string& AText) { CoreLog(TCoreLogLevel::Info, AText); }
inline void CoreLogWarning(const std::string& AText) { CoreLog(TCoreLogLevel::Warning, AText); }
inline void CoreLogError(const std::string& AText) { CoreLog(TCoreLogLevel::Error, AText); }
inline void CoreLogCallError(const std::string& AText) { CoreLog(TCoreLogLevel::CallError, AText); }

// Replaces the sink (nullptr restores the host log); returns the previous one. Set it while no tool runs.
TCoreLogSink SetCoreLogSink(TCoreLogSink ASink);

}  // namespace zant::mcp
