// What the MCP server needs of a transport: start and stop, sessions, broadcast, and the message handler.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "mcpkit/Sessions.h"
#include "rtl/Method.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace mcpkit {

// Handles one JSON-RPC message text of a session ("" for a request without session) and gives the response
// text, empty when the message needs none. Runs on the transport's worker threads.
using TMcpMessageHandler = rtl::TMethodPtr<std::string(const std::string& sessionId, const std::string& message)>;
using TMcpLogEvent = std::function<void(const std::string& text)>;

class TMcpTransport {
 public:
  TMcpTransport();
  virtual ~TMcpTransport();
  TMcpTransport(const TMcpTransport&) = delete;
  TMcpTransport& operator=(const TMcpTransport&) = delete;

  // Raises EMcpError when the transport cannot start; does nothing while running.
  virtual void Start() = 0;
  // Stops accepting, ends every connection and session and waits (bounded) for running handlers. Gives false
  // when handlers were still running at the deadline: what they use must then be kept alive by the caller.
  virtual bool Stop() = 0;
  virtual bool Running() const = 0;
  // Sends one JSON-RPC message text to every session's event stream.
  virtual void Broadcast(const std::string& message);

  TMcpSessionTable& Sessions() { return *FSessions; }

  // Set by the server the transport is attached to; a hook may wrap it. Change it only while stopped.
  TMcpMessageHandler OnProcessMessage;
  TMcpLogEvent OnLog;

 protected:
  void Log(const std::string& text) const;
  std::shared_ptr<TMcpSessionTable> FSessions;
};

}  // namespace mcpkit
ZANT_PLATFORM_END
