// JSON-RPC 2.0 error classes and message builders.
#include "mcpkit/JsonRpc.h"

namespace mcpkit {

// Defines the MCP error classes and builds the JSON-RPC messages for a result, an error and a
// notification. The builders return JSON values and leave the conversion to text to their caller,
// which lets the server collect several answers in one batch.
EMcpError::~EMcpError() = default;
const char* EMcpError::ClassName() const noexcept { return "EMcpError"; }

EMcpJsonRpcError::EMcpJsonRpcError(int32_t code, std::string message) : EMcpError(std::move(message)), FCode(code) {}
EMcpJsonRpcError::~EMcpJsonRpcError() = default;
const char* EMcpJsonRpcError::ClassName() const noexcept { return "EMcpJsonRpcError"; }

EMcpConnectionError::~EMcpConnectionError() = default;
const char* EMcpConnectionError::ClassName() const noexcept { return "EMcpConnectionError"; }

TJson JsonRpcResult(const TJson& id, TJson result) {
  TJson m = TJson::object();
  m["jsonrpc"] = "2.0";
  m["id"] = id;
  m["result"] = std::move(result);
  return m;
}

TJson JsonRpcError(const TJson& id, int32_t code, const std::string& message) {
  TJson m = TJson::object();
  m["jsonrpc"] = "2.0";
  m["id"] = id;
  m["error"] = {{"code", code}, {"message", message}};
  return m;
}

TJson JsonRpcNotification(const std::string& method, const TJson& params) {
  TJson m = TJson::object();
  m["jsonrpc"] = "2.0";
  m["method"] = method;
  // Null is the default, so a call with just a method sends no params; an empty object is not null
  // and is sent.
  if (!params.is_null()) m["params"] = params;
  return m;
}

}  // namespace mcpkit
