// TMcpHost: the one object behind Portavel's exports; builds the MCP server, registers tools and resources,
// counts running calls, gates requests to local clients and logs what each client sent first.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Zant.MCP.HostContract.h"
#include "mcpkit/Server.h"
#include "mcpkit/StreamableHttp.h"
#include "rtl/Threads.h"

namespace zant::mcp {

// The sinks of McpInit, shared with the closures so a call that outlives the host still logs safely.
class TMcpLogBox {
 public:
  void Set(const TMcpLogSinks& sinks);
  void Debug(const std::string& text) const { Emit(&TMcpLogSinks::Debug, text); }
  void Info(const std::string& text) const { Emit(&TMcpLogSinks::Info, text); }
  void Warning(const std::string& text) const { Emit(&TMcpLogSinks::Warning, text); }
  void Error(const std::string& text) const { Emit(&TMcpLogSinks::Error, text); }
  TMcpLogMsgProc ErrorSink() const;

 private:
  void Emit(TMcpLogMsgProc TMcpLogSinks::*sink, const std::string& text) const;
  mutable std::mutex FLock;
  TMcpLogSinks FSinks;
};

// Connections that end while served are the clients' business, not errors of the server.
class TMcpStreamableTransport : public mcpkit::TMcpStreamableHttpTransport {
 public:
  void HandleConnectionException(const std::exception& e) override;
};

struct TProbeState {
  bool HandshakeDone = false;
  bool CallDone = false;
};

class TMcpHost {
 public:
  static constexpr size_t kMaxProbeSessions = 1024;

  TMcpHost();
  ~TMcpHost();
  TMcpHost(const TMcpHost&) = delete;
  TMcpHost& operator=(const TMcpHost&) = delete;

  bool Init(const TMcpLogSinks& ALog, int32_t AContractVersion);
  // Raise EMcpError when the server refuses the definition (empty or duplicate name, bad template).
  void AddTool(const TMcpToolDef& ADef);
  void AddResource(const TMcpResourceDef& ADef);
  bool RemoveResource(const std::string& AUri);
  void SetInstructions(const std::string& AInstructions);
  bool StartServer(int32_t APort, const std::string& AEndpoint);
  void StopServer();
  bool IsRunning() const;
  std::string SessionProtocol(const std::string& ASessionId) const;
  void Broadcast(const std::string& AMethod, const std::string& AParamsJson);
  void Clear();
  // Calls that were still running when the last stop gave up waiting have not all returned yet; what they
  // use (this host, its server and transport) must not be freed until then.
  bool CallsOutlivedStop() const { return FTransport && FTransport->HandlersRunning(); }

  // The request gate (the transport's request-check event) and the client probe.
  void CheckLocalRequest(const mcpkit::TMcpHttpRequest& ARequest, bool& AAllow, std::string& AError);
  static bool IsLoopbackAddress(const std::string& AAddress);
  std::string ProcessMessageWithProbe(const std::string& ASessionId, const std::string& AMessage);
  void ProbeClientMessage(const std::string& ASessionId, const std::string& AMessage);
  static std::string JsonKeyList(const mcpkit::TJson* AValue, const std::string& ADefault);

  TMcpLogMsgProc ErrorSink() const { return FLog->ErrorSink(); }
  // Drops the sinks: from now on neither the host nor a call still running logs anything.
  void DetachLog() { FLog->Set(TMcpLogSinks{}); }
  void LogWarning(const std::string& AText) const { FLog->Warning(AText); }

  mcpkit::TMcpServer* Server() const { return FServer.get(); }
  TMcpStreamableTransport* Transport() const { return FTransport.get(); }

 private:
  void EnsureServer();
  void TransportLog(const std::string& AText);
  mcpkit::TMcpToolExecute MakeToolMethod(const TMcpToolDef& ADef);
  mcpkit::TMcpResourceRead MakeResourceMethod(const TMcpResourceDef& ADef);

  std::unique_ptr<TMcpStreamableTransport> FTransport;
  std::unique_ptr<mcpkit::TMcpServer> FServer;
  std::shared_ptr<TMcpLogBox> FLog;
  std::vector<TMcpToolDef> FToolDefs;
  std::vector<TMcpResourceDef> FResourceDefs;
  std::string FInstructions;
  mcpkit::TMcpMessageHandler FInnerProcessMessage;

  rtl::TCriticalSection FProbeLock;
  std::unordered_map<std::string, TProbeState> FProbeStates;
  std::deque<std::string> FProbeOrder;
};

// The built-in server instructions, used until SetInstructions gives a text.
extern const char* const kDefaultInstructions;

// The module's host: GetMcpHost creates it on first use, McpHostInstance gives it or nullptr.
TMcpHost* GetMcpHost();
TMcpHost* McpHostInstance();
// Forgets the instance; the caller destroys it (or keeps it alive when calls outlived the stop).
TMcpHost* TakeMcpHost();
// Destroys a host taken with TakeMcpHost, unless calls outlived its stop: those still return into it, so it
// is kept (and said so at Warning).
void ReleaseMcpHost(TMcpHost* host);
// The class name an exception shows ("EMcpError"), for log lines.
std::string ExceptionClassName(const std::exception& e);

// Tool and resource calls running inside the library.
int32_t ActiveCalls();

// What the gate and the before-execute event left for the tool closure on this worker thread.
std::string CurrentSessionId();
std::string CurrentArguments();
void SetCurrentSessionId(const std::string& id);

}  // namespace zant::mcp
