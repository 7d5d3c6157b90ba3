// What crosses between the MCP plug-in and Portavel.dll: definitions, results, sinks, the exports' types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zant::mcp {

// Changes whenever a declaration here or the meaning of an export changes.
inline constexpr int32_t McpContractVersion = 10;

enum TMcpParamType : int32_t {
  mptInteger, mptString, mptFloat, mptBoolean, mptDateTime, mptJson, mptObject,
  mptArrayOfObjects, mptArrayOfStrings, mptArrayOfIntegers, mptArrayOfFloats, mptArrayOfBooleans
};
enum TMcpReturnType : int32_t { mrtString, mrtJson };
enum TMcpResourceKind : int32_t { mrkText, mrkBlob };

struct TMcpToolResult {
  std::string Text;  // plain text or JSON text
  bool IsError = false;

  TMcpToolResult() = default;
  TMcpToolResult(std::string text) : Text(std::move(text)) {}  // NOLINT: a string is a successful result
  TMcpToolResult(const char* text) : Text(text) {}              // NOLINT
};

struct TMcpResourceResult {
  std::string Data;  // the text, or Base64 of the bytes for mrkBlob
  TMcpResourceKind Kind = mrkText;
  int32_t ErrorCode = 0;  // 0 = success, else a JSON-RPC error code with Data as its message

  TMcpResourceResult() = default;
  TMcpResourceResult(std::string data) : Data(std::move(data)) {}  // NOLINT: a string is a text result
  TMcpResourceResult(const char* data) : Data(data) {}             // NOLINT
  static TMcpResourceResult FromError(int32_t ACode, std::string AMessage) {
    TMcpResourceResult r(std::move(AMessage));
    r.ErrorCode = ACode;
    return r;
  }
};

// The call's arguments as JSON object text and the MCP session id ("" for a request without one).
using TMcpToolFunc = std::function<TMcpToolResult(const std::string& AArgsJson, const std::string& ASessionId)>;
using TMcpResourceFunc = std::function<TMcpResourceResult(const std::string& AUri)>;
using TMcpLogMsgProc = std::function<void(const std::string& AMsg)>;

struct TMcpParamDef {
  std::string Name;
  std::string Description;
  TMcpParamType ParamType = mptString;
  bool Required = false;
  std::vector<std::string> EnumValues;  // empty: any value
};

struct TMcpToolDef {
  std::string Name;
  std::string Description;
  std::string Title;  // may be empty
  bool ReadOnlyHint = false;
  bool DestructiveHint = false;
  bool IdempotentHint = false;
  bool OpenWorldHint = false;
  TMcpReturnType ReturnType = mrtString;
  std::vector<TMcpParamDef> Params;  // in declaration order
  TMcpToolFunc Func;
};

// A non-empty URITemplate makes a template resource (RFC 6570, e.g. ending in "{id}"); else URI names one.
struct TMcpResourceDef {
  std::string Name;
  std::string URI;
  std::string URITemplate;
  std::string Description;
  std::string MimeType;
  std::string Title;
  int64_t Size = -1;  // -1: unknown
  TMcpResourceFunc Loader;
};

struct TMcpLogSinks {
  TMcpLogMsgProc Debug;
  TMcpLogMsgProc Info;
  TMcpLogMsgProc Warning;
  TMcpLogMsgProc Error;
};

// The exports, bound by name ("McpInit" ...). They have C linkage so the names are the plain ones; the records
// pass by reference and both modules share the process's allocator, so strings and closures cross freely.
using TMcpInitProc = bool (*)(const TMcpLogSinks& ALog, int32_t AContractVersion);
using TMcpAddToolProc = void (*)(const TMcpToolDef& ADef);
using TMcpAddResourceProc = void (*)(const TMcpResourceDef& ADef);
using TMcpRemoveResourceProc = bool (*)(const std::string& AUri);
using TMcpStartServerProc = bool (*)(int32_t APort, const std::string& AEndpoint);
using TMcpStopServerProc = void (*)();
using TMcpIsRunningProc = bool (*)();
using TMcpBroadcastProc = void (*)(const std::string& AMethod, const std::string& AParamsJson);
using TMcpClearProc = void (*)();
using TMcpSetInstructionsProc = void (*)(const std::string& AInstructions);
using TMcpActiveCallsProc = int32_t (*)();
using TMcpShutdownProc = void (*)();
using TMcpSessionProtocolProc = std::string (*)(const std::string& ASessionId);

}  // namespace zant::mcp
