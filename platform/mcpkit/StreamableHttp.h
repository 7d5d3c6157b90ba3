// The streamable-HTTP transport of the MCP server stand-in, on Boost.Beast: loopback listeners, sessions,
// event streams, request limits and a worker pool for the message handler.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcpkit/Transport.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace mcpkit {

// One HTTP request as the request-check event sees it.
struct TMcpHttpRequest {
  std::string Method;
  std::string Target;         // the request URI as sent ("/mcp?x=1")
  std::string RemoteAddress;  // "127.0.0.1", "::1"; empty when unknown
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;

  // The value of the first header of that name (ASCII case ignored); empty when missing.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// Set allow to false to refuse the request; it is then answered 403 with {"error": errorText}.
using TMcpRequestCheckEvent = std::function<void(const TMcpHttpRequest& request, bool& allow, std::string& errorText)>;

// An Origin header that a page served from this machine sends: http or https on localhost, 127.0.0.1 or [::1],
// any port. "null", other hosts, paths and user parts are refused.
bool IsLocalOrigin(std::string_view origin);
// A Host header naming localhost, 127.0.0.1 or [::1] with this port (no port means 80).
bool IsLocalHostHeader(std::string_view host, uint16_t port);

class TMcpStreamableHttpTransport : public TMcpTransport {
 public:
  TMcpStreamableHttpTransport();
  ~TMcpStreamableHttpTransport() override;

  // Settings; changes take effect at the next Start.
  int Port = 8080;  // 0 picks a free port (see BoundPort)
  std::string EndpointPath = "/mcp";
  std::vector<std::string> BindAddresses = {"127.0.0.1", "::1"};
  size_t MaxBodySize = 16 * 1024 * 1024;
  size_t MaxHeaderSize = 64 * 1024;
  // Waiting for the first byte of the next request (then the connection is closed); for the rest of its head
  // from that byte on, and for its body (then the client is answered 408); each write of an answer or event.
  std::chrono::milliseconds IdleTimeout{60000};
  std::chrono::milliseconds HeaderTimeout{10000};
  std::chrono::milliseconds RequestTimeout{30000};
  std::chrono::milliseconds WriteTimeout{30000};
  // How long Stop waits for handlers that are still running.
  std::chrono::milliseconds StopTimeout{10000};
  // At MaxConnections a new client takes the place of a connection that holds no request whole: first one whose
  // request (head or body) has been under way for SlowRequestTime (on rtl::Clock), then the one idle longest,
  // then the one whose request began longest ago.
  size_t MaxConnections = 1024;
  std::chrono::milliseconds SlowRequestTime{3000};
  size_t MaxSessions = 4096;
  size_t MaxStreamBacklog = 8 * 1024 * 1024;  // bytes of events a slow stream may hold before it is dropped
  unsigned IoThreads = 2;
  unsigned WorkerThreads = 16;

  // Runs on a worker thread before the request is served, on the thread that then runs the message handler.
  TMcpRequestCheckEvent OnRequestCheck;

  // Raises EMcpError when no listener could be opened.
  void Start() override;
  bool Stop() override;
  bool Running() const override;
  // The port actually listened on; 0 while stopped.
  uint16_t BoundPort() const;
  // Number of open HTTP connections, and of those in the middle of a request head or of its body.
  size_t ConnectionCount() const;
  size_t HeadsUnderWay() const;
  size_t BodiesUnderWay() const;
  // Handlers that outlived the last Stop are still running (they keep what the transport gave them alive).
  bool HandlersRunning() const { return !FOutlived.expired(); }

  // Called on an I/O thread for an exception raised while a connection is served; EMcpConnectionError when
  // the connection ended (reset, time-out). Logs "Error: connection failed: <message>".
  virtual void HandleConnectionException(const std::exception& e);

  struct TCore;

 private:
  std::shared_ptr<TCore> FCore;
  std::weak_ptr<TCore> FOutlived;
};

}  // namespace mcpkit
ZANT_PLATFORM_END
