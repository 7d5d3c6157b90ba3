// TMCPServer: the plug-in's handle on the MCP server in Portavel.dll. It loads and binds the library at each
// start, hands it the registered tools, starts and stops it, and sends notifications to MCP clients and to the
// polling clients' queues. Also the server log that the MCP core writes to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.HostContract.h"
#include "Zant.MCP.NotifyQueue.h"
#include "rtl/DateTime.h"
#include "rtl/Json.h"

namespace zant::mcp {

class TMCPResourceDef;

// The server log: the host log under the plug-in's name, and "mcp.log" from Info up; an Error line also
// becomes the last server error. The plug-in installs it as the core log's sink.
void ServerLogSink(TCoreLogLevel ALevel, const std::string& AText);

// How the binding reaches the transport library: the system's loader by default. Tests put in a fake table.
struct TTransportLoader {
  std::function<void*(const std::string& AFileName)> LoadLibrary;
  std::function<void*(void* AHandle, const char* AName)> GetProcAddress;
  std::function<void(void* AHandle)> FreeLibrary;
  std::function<std::string()> LastErrorText;
  std::function<bool(const std::string& APath)> FileExists;
  // The folder of the plug-in's own module file, with a trailing delimiter.
  std::function<std::string()> OwnFolder;
};
TTransportLoader DefaultTransportLoader();
// Replaces the loader for the next load (tests; while no library is bound). Returns the previous one.
TTransportLoader SetTransportLoader(TTransportLoader ALoader);

// The unload wait: how long running tool calls may keep the library loaded.
inline constexpr int kUnloadWaitMs = 10000;

class TMCPServer {
 public:
  // Reads port, endpoint and auto start from the settings.
  TMCPServer();
  // Stops with the reason "plugin shutdown", which unloads the library.
  ~TMCPServer();
  TMCPServer(const TMCPServer&) = delete;
  TMCPServer& operator=(const TMCPServer&) = delete;

  // Main thread. Start does nothing while running; Stop nothing while no library is bound.
  void Start();
  void Stop(const std::string& AReason);

  // Any thread.
  bool Running() const;
  std::string ServerUrl() const;
  int32_t ToolCount() const;
  int32_t ActiveCalls() const;  // -1 without the library or its count
  rtl::TDateTime StartTime() const { return FStartTime; }
  TMCPNotifyManager& NotifyManager() { return FNotifyManager; }

  int32_t Port() const { return FPort; }
  const std::string& Endpoint() const { return FEndpoint; }
  bool AutoStart() const { return FAutoStart; }
  // A different port or endpoint restarts a running server and is saved in the settings at once.
  void SetPort(int32_t AValue);
  void SetEndpoint(const std::string& AValue);
  void SetAutoStart(bool AValue);

  // While running: to the MCP clients through the library, then into every polling client's queue. Any
  // thread; safe against a stop that unloads the library meanwhile.
  void BroadcastNotification(const std::string& AMethod);
  void BroadcastNotification(const std::string& AMethod, std::unique_ptr<rtl::TJson> AParams);
  // While running: "notifications/message" with {"level", "data"}.
  void SendLogMessage(const std::string& ALevel, const std::string& AMessage);
  // Main thread, while running: a resource added to or removed from the running server (the skill watcher).
  bool AddResourceLive(const TMCPResourceDef* ADef);
  bool RemoveResourceLive(const std::string& AUri);
  // The protocol version the library reports for that session; empty without the export.
  std::string SessionProtocolVersion(const std::string& ASessionId) const;

 private:
  void PushRegistrations();
  void Broadcast(const std::string& AMethod, const std::string& AParamsText);

  TMCPNotifyManager FNotifyManager;
  int32_t FPort;
  std::string FEndpoint;
  bool FAutoStart;
  rtl::TDateTime FStartTime = 0;
};

// The protocol version the bound library reports for a session (the call path; empty when not bound).
std::string BoundSessionProtocolVersion(const std::string& ASessionId);
// Removes from the session list the sessions the transport closed (the client's DELETE, or a session it dropped
// and now answers 404): it records a protocol version for every session it opens, so an id without one is
// gone. Removes nothing while no library is bound or the library cannot tell. Any thread.
void DropClosedSessions();
// Whether a library is bound now (tests).
bool TransportBound();

}  // namespace zant::mcp
