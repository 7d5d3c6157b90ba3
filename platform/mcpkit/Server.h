// The MCP server component: tools, resources, protocol versions, paging and the JSON-RPC method table.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcpkit/JsonRpc.h"
#include "mcpkit/Transport.h"
#include "rtl/Cancellation.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace mcpkit {

// The protocol versions the server speaks, oldest first.
const std::vector<std::string>& SupportedProtocolVersions();
bool IsSupportedProtocolVersion(const std::string& version);

enum class TMcpPropertyType {
  Integer, String, Float, Boolean, DateTime, Json, Object,
  ArrayOfObjects, ArrayOfStrings, ArrayOfIntegers, ArrayOfFloats, ArrayOfBooleans
};
enum class TMcpToolResultType { String, Json };

struct TMcpToolProperty {
  std::string Name;
  std::string Description;
  TMcpPropertyType Type = TMcpPropertyType::String;
  bool Required = false;
  std::vector<std::string> AllowedValues;
};

// A tool's callback: gets the call's arguments object and gives a JSON string (one text item), an object (one
// text item holding its JSON text) or an array of content items. An exception makes the call fail towards the
// client with "isError" true; SetToolCallError during the call does the same for a normal result.
using TMcpToolExecute = std::function<TJson(const TJson& arguments)>;

struct TMcpTool {
  std::string Name;
  std::string Description;
  std::string Title;
  bool ReadOnlyHint = false;
  bool DestructiveHint = false;
  bool IdempotentHint = false;
  bool OpenWorldHint = false;
  TMcpToolResultType ResultType = TMcpToolResultType::String;
  std::vector<TMcpToolProperty> Properties;
  TMcpToolExecute Execute;

  // The tools/list entry with the input schema built from the properties.
  TJson ToJson() const;
};

struct TMcpResourceContent {
  std::string Uri;
  std::string MimeType;
  std::string Text;  // the text, or the bytes as Base64 for a blob
  bool IsBlob = false;
};

// A resource's callback: gets the requested URI. Raising EMcpJsonRpcError answers the read with that error.
using TMcpResourceRead = std::function<std::vector<TMcpResourceContent>(const std::string& uri)>;

struct TMcpResource {
  std::string Name;
  std::string Uri;
  std::string Description;
  std::string MimeType;
  std::string Title;
  int64_t Size = -1;  // -1: unknown, not listed
  TMcpResourceRead Read;
};

// A family of resources named by an RFC 6570 level 1 template such as "tlane://current/todo/{id}".
struct TMcpResourceTemplate {
  std::string Name;
  std::string UriTemplate;
  std::string Description;
  std::string MimeType;
  TMcpResourceRead Read;
};

// Whether uri is an expansion of the level 1 template; a variable matches one or more characters other than
// "/", "?" and "#". A template with an unclosed or empty "{}" matches nothing.
bool UriTemplateMatches(const std::string& uriTemplate, const std::string& uri);
bool IsValidUriTemplate(const std::string& uriTemplate);

// The per-thread tool-call error flag: a tool raises it to answer its normal result with "isError" true.
void SetToolCallError(bool value = true);
bool ToolCallError();
// A tool call's callback runs with rtl::CurrentCancellation() set to the call's cancellation, which the client
// raises with notifications/cancelled naming the call's request id.

class TMcpServer {
 public:
  TMcpServer();
  ~TMcpServer();
  TMcpServer(const TMcpServer&) = delete;
  TMcpServer& operator=(const TMcpServer&) = delete;

  std::string ServerName = "mcpkit";
  std::string ServerVersion = "1.0.0";
  // Answered to a client whose requested version is unknown; the newest supported by default.
  std::string ProtocolVersion;
  bool ToolListChangedNotifications = false;
  bool ResourceNotifications = false;
  // Whether adding or removing a resource while running announces the list change itself; an owner that
  // announces its own changes (once for a whole batch of them) turns it off.
  bool AnnounceResourceListChanges = true;
  bool ResourceSubscriptions = false;
  bool Logging = false;
  // List results are paged by this many entries (0: no paging).
  size_t PageSize = 0;

  std::function<void(const std::string& text)> OnLog;
  // Runs on the worker thread right before a tool's callback with the call's arguments (null when none).
  std::function<void(const std::string& toolName, const TJson* arguments)> OnBeforeExecute;

  void SetInstructions(const std::string& text);
  std::string Instructions() const;

  // The server handles the transport's messages from now on; the transport is not owned.
  void AttachTransport(TMcpTransport* transport);
  TMcpTransport* Transport() const { return FTransport; }
  // Raise EMcpError without a transport or when it cannot start.
  void Start();
  // Gives the transport's answer: false when handlers outlived the stop deadline.
  bool Stop();
  bool Running() const;

  // Raise EMcpError for an empty or duplicate name or URI, or an invalid template.
  void AddTool(TMcpTool tool);
  bool RemoveTool(const std::string& name);
  void AddResource(TMcpResource resource);
  void AddResourceTemplate(TMcpResourceTemplate resourceTemplate);
  // Direct resource by URI; false when there is none.
  bool RemoveResource(const std::string& uri);
  void ClearTools();
  void ClearResources();
  size_t ToolCount() const;
  size_t ResourceCount() const;

  std::string SessionProtocol(const std::string& sessionId) const;

  // Handles one message text (an object or a batch array) and gives the response text, empty for
  // notifications and client responses. Bad input gets its JSON-RPC error; nothing raises.
  std::string ProcessMessage(const std::string& sessionId, const std::string& message);

 private:
  TJson HandleOne(const std::string& sessionId, const TJson& message);
  TJson Dispatch(const std::string& sessionId, const TJson& id, const std::string& method, const TJson& params);
  TJson Initialize(const std::string& sessionId, const TJson& params);
  TJson ListTools(const TJson& params) const;
  TJson CallTool(const std::string& sessionId, const TJson& id, const TJson& params);
  // notifications/cancelled: the running call of that request id of the session is cancelled.
  void CancelRequest(const std::string& sessionId, const TJson& params);
  TJson ListResources(const TJson& params) const;
  TJson ListResourceTemplates(const TJson& params) const;
  TJson ReadResource(const TJson& params) const;
  TJson Subscribe(const std::string& sessionId, const TJson& params, bool subscribe);
  TJson SetLogLevel(const std::string& sessionId, const TJson& params);
  // The page of items [offset, offset + PageSize) and nextCursor; raises -32602 for a bad cursor.
  TJson Page(const TJson& params, const char* member, std::vector<TJson> items) const;
  void NotifyListChanged(const char* method, bool enabled);
  void Log(const std::string& text) const;

  mutable std::mutex FLock;
  std::vector<std::shared_ptr<const TMcpTool>> FTools;
  std::vector<std::shared_ptr<const TMcpResource>> FResources;
  std::vector<std::shared_ptr<const TMcpResourceTemplate>> FTemplates;
  std::string FInstructions;
  TMcpTransport* FTransport = nullptr;
  // The running tool calls by session and request id.
  std::mutex FCallLock;
  std::multimap<std::string, std::shared_ptr<rtl::TCancellation>> FCalls;
};

}  // namespace mcpkit
ZANT_PLATFORM_END
