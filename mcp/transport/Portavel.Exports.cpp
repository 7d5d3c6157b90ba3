// The thirteen exports of Portavel.dll: thin wrappers over the module's TMcpHost.
#include <string>

#include "Portavel.McpHost.h"
#include "rtl/Platform.h"

using namespace zant::mcp;

// C linkage keeps the exported names exactly the ones the plug-in binds ("McpInit" ...); the arguments keep
// their C++ types, which both modules share through the common run-time libraries.
extern "C" {

ZANT_EXPORT bool McpInit(const TMcpLogSinks& ALog, int32_t AContractVersion) {
  try {
    return GetMcpHost()->Init(ALog, AContractVersion);
  } catch (...) {
    return false;
  }
}

// A definition the server refuses raises, so the caller's start ends with its failure line.
ZANT_EXPORT void McpAddTool(const TMcpToolDef& ADef) { GetMcpHost()->AddTool(ADef); }

ZANT_EXPORT void McpAddResource(const TMcpResourceDef& ADef) { GetMcpHost()->AddResource(ADef); }

ZANT_EXPORT bool McpRemoveResource(const std::string& AUri) {
  try {
    TMcpHost* host = McpHostInstance();
    return host != nullptr && host->RemoveResource(AUri);
  } catch (...) {
    return false;
  }
}

ZANT_EXPORT bool McpStartServer(int32_t APort, const std::string& AEndpoint) {
  try {
    return GetMcpHost()->StartServer(APort, AEndpoint);
  } catch (...) {
    return false;
  }
}

ZANT_EXPORT void McpStopServer() {
  try {
    if (TMcpHost* host = McpHostInstance()) host->StopServer();
  } catch (...) {
  }
}

ZANT_EXPORT bool McpIsRunning() {
  try {
    TMcpHost* host = McpHostInstance();
    return host != nullptr && host->IsRunning();
  } catch (...) {
    return false;
  }
}

ZANT_EXPORT void McpBroadcast(const std::string& AMethod, const std::string& AParamsJson) {
  try {
    if (TMcpHost* host = McpHostInstance()) host->Broadcast(AMethod, AParamsJson);
  } catch (...) {
  }
}

ZANT_EXPORT void McpClear() {
  try {
    if (TMcpHost* host = McpHostInstance()) host->Clear();
  } catch (...) {
  }
}

ZANT_EXPORT void McpSetInstructions(const std::string& AInstructions) {
  try {
    GetMcpHost()->SetInstructions(AInstructions);
  } catch (...) {
  }
}

ZANT_EXPORT int32_t McpActiveCalls() { return ActiveCalls(); }

ZANT_EXPORT void McpShutdown() {
  TMcpHost* host = McpHostInstance();
  if (host == nullptr) return;
  TMcpLogMsgProc errorSink;
  try {
    errorSink = host->ErrorSink();
    host->StopServer();
    TakeMcpHost();
    ReleaseMcpHost(host);
  } catch (const std::exception& e) {
    TakeMcpHost();
    if (errorSink) {
      try {
        errorSink("McpShutdown: " + ExceptionClassName(e) + ": " + e.what());
      } catch (...) {
      }
    }
  } catch (...) {
    TakeMcpHost();
  }
}

ZANT_EXPORT std::string McpSessionProtocol(const std::string& ASessionId) {
  try {
    TMcpHost* host = McpHostInstance();
    if (host == nullptr || ASessionId.empty()) return {};
    return host->SessionProtocol(ASessionId);
  } catch (...) {
    return {};
  }
}

}  // extern "C"
