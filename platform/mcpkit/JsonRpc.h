// JSON-RPC 2.0 basics of the MCP server stand-in: error codes, the errors a handler raises, message builders.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Exception.h"
#include "rtl/Json.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace mcpkit {

using TJson = rtl::TJson;

// Error codes of JSON-RPC 2.0 and the ones MCP adds.
inline constexpr int32_t kJsonRpcParseError = -32700;
inline constexpr int32_t kJsonRpcInvalidRequest = -32600;
inline constexpr int32_t kJsonRpcMethodNotFound = -32601;
inline constexpr int32_t kJsonRpcInvalidParams = -32602;
inline constexpr int32_t kJsonRpcInternalError = -32603;
inline constexpr int32_t kMcpResourceNotFound = -32002;
inline constexpr int32_t kMcpSessionNotFound = -32001;

// Any refusal of the pack itself (a duplicate tool, a bad URI template, a port that cannot be bound).
class EMcpError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  ~EMcpError() override;
  const char* ClassName() const noexcept override;
};

// Raised by a tool or resource callback to answer the request with this JSON-RPC error instead of a result.
class EMcpJsonRpcError : public EMcpError {
 public:
  EMcpJsonRpcError(int32_t code, std::string message);
  ~EMcpJsonRpcError() override;
  const char* ClassName() const noexcept override;
  int32_t Code() const noexcept { return FCode; }

 private:
  int32_t FCode;
};

// A connection that ended while it was served (reset, time-out, a peer that went away): not a server fault.
class EMcpConnectionError : public EMcpError {
 public:
  using EMcpError::EMcpError;
  ~EMcpConnectionError() override;
  const char* ClassName() const noexcept override;
};

// {"jsonrpc":"2.0","id":id,"result":result}
TJson JsonRpcResult(const TJson& id, TJson result);
// {"jsonrpc":"2.0","id":id,"error":{"code":code,"message":message}}; id null when the request's id is unknown.
TJson JsonRpcError(const TJson& id, int32_t code, const std::string& message);
// {"jsonrpc":"2.0","method":method} with "params" when params is not null.
TJson JsonRpcNotification(const std::string& method, const TJson& params = nullptr);

}  // namespace mcpkit
ZANT_PLATFORM_END
