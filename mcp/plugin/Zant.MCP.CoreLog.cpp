// The MCP core's log lines.
#include "Zant.MCP.CoreLog.h"

#include <mutex>

#include "Zant.Plugin.Base.h"

namespace zant::mcp {

namespace {

// Passes each core log line to a replaceable sink, or to the matching host log call when no sink
// is set. Both CoreLog and SetCoreLogSink touch gSink only under gSinkLock.
std::mutex gSinkLock;
TCoreLogSink gSink;

void HostLog(TCoreLogLevel ALevel, const std::string& AText) {
  switch (ALevel) {
    case TCoreLogLevel::Debug: plugin::PluginLogDebug(AText); break;
    case TCoreLogLevel::Info: plugin::PluginLogInfo(AText); break;
    case TCoreLogLevel::Warning: plugin::PluginLogWarning(AText); break;
    case TCoreLogLevel::Error:
    case TCoreLogLevel::CallError: plugin::PluginLogError(AText); break;
  }
}

}  // namespace

void CoreLog(TCoreLogLevel ALevel, const std::string& AText) {
  // The sink is copied under the lock and called after its release, so a sink that itself logs
  // cannot deadlock.
  TCoreLogSink sink;
  {
    std::lock_guard<std::mutex> guard(gSinkLock);
    sink = gSink;
  }
  if (sink) sink(ALevel, AText);
  else HostLog(ALevel, AText);
}

TCoreLogSink SetCoreLogSink(TCoreLogSink ASink) {
  std::lock_guard<std::mutex> guard(gSinkLock);
  TCoreLogSink old = std::move(gSink);
  gSink = std::move(ASink);
  return old;
}

}  // namespace zant::mcp
