// The IDE's logs as MCP resources: the catalogue "delphi-ide://logs" and one log by key
// "delphi-ide://logs/{log}" (newest 200 lines, optional "?contains=" filter), read from the trees of the
// Messages window and the debugger's Event Log window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"

namespace vcl {
class TComponent;
}

namespace zant::mcp {

struct TLogSource {
  std::string Key;
  std::string Caption;
  std::string ComponentName;
  int32_t TabIndex = -1;
  std::string Window;  // "Messages" or "Event Log"
  std::string Description;
  bool Available = false;
  vcl::TComponent* Tree = nullptr;  // not owned
};

// Main thread: every readable log, the Messages window's trees first, the Event Log last.
std::vector<TLogSource> CollectLogSources();
std::string LogResourceUri(const std::string& AKey);
// Request thread (the IDE work runs on the main thread): the content of the catalogue and of one log.
std::string ReadLogCatalogJson();
std::string ReadLogJson(const std::string& AUri);
// "%41" and "+" decoded; a broken escape stays as it is.
std::string UrlDecode(const std::string& AText);
// The text an exception in a loader answers: {"error": "<class>: <message>"}.
std::string LoaderExceptionJson(const std::exception& AException);

void RegisterIdeLogResources();

}  // namespace zant::mcp
