// The MCP server component: validates JSON-RPC messages, negotiates the protocol and runs tools and resources.
#include "mcpkit/Server.h"

#include <algorithm>
#include <charconv>

namespace mcpkit {

namespace {

// Answers JSON-RPC text that a transport passes to ProcessMessage. HandleOne checks a single
// message, Dispatch picks the method, and exceptions from below turn into error replies on the way
// back. FLock guards the tools, resources, templates and instructions, FCallLock the table of
// running calls; callbacks run outside both, on copies taken under the lock. A tool reports its
// own failure through this per-thread flag, which CallTool clears before and after the callback,
// so it must be set on the thread that runs the call.
thread_local bool tToolCallError = false;

// The key of a call in the table of running calls: request ids are unique per session.
std::string CallKey(const std::string& sessionId, const TJson& id) { return sessionId + "\n" + rtl::JsonToString(id); }

// Template matching recurses per variable; longer URIs cannot name one of our resources anyway.
constexpr size_t kMaxTemplateUriLength = 8192;

// A query suffix stays inside the variable ("delphi-ide://logs/{log}" serves "logs/build?contains=x"); a path
// delimiter or a fragment ends it.
bool IsVariableChar(char c) { return c != '/' && c != '#'; }

// Compares the template from tp with the URI from up, character by character, until a variable
// comes. The variable first takes one character and then more, and the rest is matched by
// recursion for each length. With "a/{x}-{y}" and "a/1-2-3", x takes "1", then y tries "2", fails
// on the text left over and succeeds with "2-3".
bool MatchFrom(const std::string& t, size_t tp, const std::string& u, size_t up) {
  while (tp < t.size()) {
    if (t[tp] == '{') {
      size_t close = t.find('}', tp);
      if (close == std::string::npos || close == tp + 1) return false;
      // The rest starts at k + 1, so a variable takes at least one character and "logs/" does not
      // match "logs/{log}".
      for (size_t k = up; k < u.size() && IsVariableChar(u[k]); ++k)
        if (MatchFrom(t, close + 1, u, k + 1)) return true;
      // The recursive call has already compared everything after the variable, so there is nothing
      // left to try here.
      return false;
    }
    if (up >= u.size() || t[tp] != u[up]) return false;
    ++tp;
    ++up;
  }
  // The template is used up; the URI must end here too, or a longer one would match by its
  // beginning.
  return up == u.size();
}

// Turns one declared property into its JSON Schema. A scalar becomes a plain type, and the array
// kinds become an array whose items have the matching scalar type.
TJson PropertySchema(const TMcpToolProperty& p) {
  auto scalar = [](TMcpPropertyType t) -> TJson {
    switch (t) {
      case TMcpPropertyType::Integer: return {{"type", "integer"}};
      case TMcpPropertyType::String: return {{"type", "string"}};
      case TMcpPropertyType::Float: return {{"type", "number"}};
      case TMcpPropertyType::Boolean: return {{"type", "boolean"}};
      case TMcpPropertyType::DateTime: return {{"type", "string"}, {"format", "date-time"}};
      case TMcpPropertyType::Object: return {{"type", "object"}};
      default: return TJson::object();  // any JSON value
    }
  };
  TJson enumValues = TJson::array();
  for (auto& v : p.AllowedValues) enumValues.push_back(v);
  TJson schema;
  TMcpPropertyType itemType = TMcpPropertyType::Json;
  bool isArray = true;
  switch (p.Type) {
    case TMcpPropertyType::ArrayOfObjects: itemType = TMcpPropertyType::Object; break;
    case TMcpPropertyType::ArrayOfStrings: itemType = TMcpPropertyType::String; break;
    case TMcpPropertyType::ArrayOfIntegers: itemType = TMcpPropertyType::Integer; break;
    case TMcpPropertyType::ArrayOfFloats: itemType = TMcpPropertyType::Float; break;
    case TMcpPropertyType::ArrayOfBooleans: itemType = TMcpPropertyType::Boolean; break;
    // Every type not listed above is a scalar, and itemType then goes unused.
    default: isArray = false;
  }
  if (isArray) {
    TJson items = scalar(itemType);
    // The allowed values limit the elements, not the array: strings with "a" and "b" allowed give
    // items of type string with enum ["a","b"].
    if (!enumValues.empty()) items["enum"] = enumValues;
    schema = {{"type", "array"}, {"items", items}};
  } else {
    schema = scalar(p.Type);
    if (!enumValues.empty()) schema["enum"] = enumValues;
  }
  if (!p.Description.empty()) schema["description"] = p.Description;
  return schema;
}

// Content items the client can take as they are: objects with a string "type".
bool IsContentList(const TJson& value) {
  // An empty array passes, so a tool that returns one answers with empty content. A single item
  // that does not fit refuses the whole list.
  return std::all_of(value.begin(), value.end(),
                     [](const TJson& item) { return item.is_object() && item.contains("type") && item["type"].is_string(); });
}

TJson TextItem(std::string text) {
  TJson item = TJson::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  return item;
}

// Null and fractional numbers are refused; strings and whole numbers pass.
bool IsValidId(const TJson& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

}  // namespace

const std::vector<std::string>& SupportedProtocolVersions() {
  // Ordered from oldest to newest. The constructor takes the last entry as the default, so a new
  // version belongs at the end.
  static const std::vector<std::string> versions = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                                                     "2026-07-28"};
  return versions;
}

bool IsSupportedProtocolVersion(const std::string& version) {
  auto& v = SupportedProtocolVersions();
  return std::find(v.begin(), v.end(), version) != v.end();
}

// Each opening brace needs a closing one with a name between them and no further brace inside:
// "{}", "{x" and "{a{b}" are refused. A text without variables is valid and matches just itself.
bool IsValidUriTemplate(const std::string& t) {
  if (t.empty()) return false;
  size_t pos = 0;
  while ((pos = t.find('{', pos)) != std::string::npos) {
    size_t close = t.find('}', pos);
    if (close == std::string::npos || close == pos + 1) return false;
    // When no further brace follows, find gives npos, which is never below close.
    if (t.find('{', pos + 1) < close) return false;
    pos = close + 1;
  }
  return true;
}

bool UriTemplateMatches(const std::string& uriTemplate, const std::string& uri) {
  // The length is checked before any matching starts, since that bounds the depth and work of the
  // recursion.
  if (uri.size() > kMaxTemplateUriLength || !IsValidUriTemplate(uriTemplate)) return false;
  return MatchFrom(uriTemplate, 0, uri, 0);
}

void SetToolCallError(bool value) { tToolCallError = value; }
bool ToolCallError() { return tToolCallError; }

TJson TMcpTool::ToJson() const {
  TJson properties = TJson::object();
  TJson required = TJson::array();
  for (auto& p : Properties) {
    properties[p.Name] = PropertySchema(p);
    if (p.Required) required.push_back(p.Name);
  }
  TJson schema = {{"type", "object"}, {"properties", properties}};
  // Left out when no property is required, rather than sent as an empty array.
  if (!required.empty()) schema["required"] = required;
  TJson t = TJson::object();
  t["name"] = Name;
  if (!Title.empty()) t["title"] = Title;
  t["description"] = Description;
  t["inputSchema"] = schema;
  TJson annotations = TJson::object();
  // The title is written here and at the top level, so a client that reads either place finds it.
  if (!Title.empty()) annotations["title"] = Title;
  annotations["readOnlyHint"] = ReadOnlyHint;
  annotations["destructiveHint"] = DestructiveHint;
  annotations["idempotentHint"] = IdempotentHint;
  annotations["openWorldHint"] = OpenWorldHint;
  t["annotations"] = annotations;
  return t;
}

TMcpServer::TMcpServer() : ProtocolVersion(SupportedProtocolVersions().back()) {}

TMcpServer::~TMcpServer() {
  // Another server may have attached itself to the transport since; its handler must stay, so the
  // handler is cleared only while it still points here. The transport is read here and is not
  // owned, so it must still exist.
  if (FTransport != nullptr && FTransport->OnProcessMessage.Data() == this) FTransport->OnProcessMessage = nullptr;
}

void TMcpServer::SetInstructions(const std::string& text) {
  std::lock_guard guard(FLock);
  FInstructions = text;
}

std::string TMcpServer::Instructions() const {
  std::lock_guard guard(FLock);
  return FInstructions;
}

void TMcpServer::AttachTransport(TMcpTransport* transport) {
  FTransport = transport;
  if (transport != nullptr) transport->OnProcessMessage = TMcpMessageHandler::Bind<&TMcpServer::ProcessMessage>(this);
}

void TMcpServer::Start() {
  if (FTransport == nullptr) throw EMcpError("No transport attached");
  FTransport->Start();
}

// Without a transport there is nothing to stop, which counts as success.
bool TMcpServer::Stop() { return FTransport == nullptr || FTransport->Stop(); }

bool TMcpServer::Running() const { return FTransport != nullptr && FTransport->Running(); }

void TMcpServer::AddTool(TMcpTool tool) {
  if (tool.Name.empty()) throw EMcpError("A tool needs a name");
  {
    // The check for duplicates and the insertion share one lock, so two threads cannot add the
    // same name. The block ends before the notification, so no broadcast runs while the list is
    // locked.
    std::lock_guard guard(FLock);
    for (auto& t : FTools)
      if (t->Name == tool.Name) throw EMcpError("Duplicate tool name: " + tool.Name);
    // Entries are constant and shared: a call that has picked up a tool keeps it alive even if the
    // tool is removed meanwhile.
    FTools.push_back(std::make_shared<const TMcpTool>(std::move(tool)));
  }
  NotifyListChanged("notifications/tools/list_changed", ToolListChangedNotifications);
}

bool TMcpServer::RemoveTool(const std::string& name) {
  {
    std::lock_guard guard(FLock);
    // An unknown name removes nothing, and clients are then not notified.
    if (std::erase_if(FTools, [&](auto& t) { return t->Name == name; }) == 0) return false;
  }
  NotifyListChanged("notifications/tools/list_changed", ToolListChangedNotifications);
  return true;
}

void TMcpServer::AddResource(TMcpResource resource) {
  if (resource.Uri.empty()) throw EMcpError("A resource needs a URI");
  {
    std::lock_guard guard(FLock);
    for (auto& r : FResources)
      if (r->Uri == resource.Uri) throw EMcpError("Duplicate resource URI: " + resource.Uri);
    FResources.push_back(std::make_shared<const TMcpResource>(std::move(resource)));
  }
  NotifyListChanged("notifications/resources/list_changed", ResourceNotifications && AnnounceResourceListChanges);
}

void TMcpServer::AddResourceTemplate(TMcpResourceTemplate resourceTemplate) {
  // Refused on entry, so the list holds only templates that can be matched.
  if (!IsValidUriTemplate(resourceTemplate.UriTemplate))
    throw EMcpError("Invalid URI template: \"" + resourceTemplate.UriTemplate + "\"");
  {
    std::lock_guard guard(FLock);
    for (auto& r : FTemplates)
      if (r->UriTemplate == resourceTemplate.UriTemplate)
        throw EMcpError("Duplicate URI template: " + resourceTemplate.UriTemplate);
    FTemplates.push_back(std::make_shared<const TMcpResourceTemplate>(std::move(resourceTemplate)));
  }
  NotifyListChanged("notifications/resources/list_changed", ResourceNotifications && AnnounceResourceListChanges);
}

bool TMcpServer::RemoveResource(const std::string& uri) {
  {
    std::lock_guard guard(FLock);
    if (std::erase_if(FResources, [&](auto& r) { return r->Uri == uri; }) == 0) return false;
  }
  NotifyListChanged("notifications/resources/list_changed", ResourceNotifications && AnnounceResourceListChanges);
  return true;
}

// Sends no list_changed message, unlike RemoveTool.
void TMcpServer::ClearTools() {
  std::lock_guard guard(FLock);
  FTools.clear();
}

void TMcpServer::ClearResources() {
  std::lock_guard guard(FLock);
  FResources.clear();
  FTemplates.clear();
}

size_t TMcpServer::ToolCount() const {
  std::lock_guard guard(FLock);
  return FTools.size();
}

size_t TMcpServer::ResourceCount() const {
  std::lock_guard guard(FLock);
  // Templates count as resources here, although clients list them by a separate method.
  return FResources.size() + FTemplates.size();
}

std::string TMcpServer::SessionProtocol(const std::string& sessionId) const {
  if (FTransport == nullptr || sessionId.empty()) return {};
  return FTransport->Sessions().Protocol(sessionId);
}

void TMcpServer::NotifyListChanged(const char* method, bool enabled) {
  // Running is false without a transport, so the pointer is valid when Broadcast is reached.
  if (enabled && Running()) FTransport->Broadcast(rtl::JsonToString(JsonRpcNotification(method)));
}

void TMcpServer::Log(const std::string& text) const {
  if (OnLog) OnLog(text);
}

// Returns the answer as text, or an empty string when none is due. A batch of one ping and one
// notification gives an array with one response; a batch of notifications alone gives the empty
// string, not "[]".
std::string TMcpServer::ProcessMessage(const std::string& sessionId, const std::string& message) {
  try {
    TJson parsed;
    std::string error;
    if (!rtl::JsonTryParse(message, parsed, &error))
      return rtl::JsonToString(JsonRpcError(nullptr, kJsonRpcParseError, "Parse error: " + error));
    if (parsed.is_array()) {
      if (parsed.empty())
        return rtl::JsonToString(JsonRpcError(nullptr, kJsonRpcInvalidRequest, "Invalid Request: empty batch"));
      TJson responses = TJson::array();
      for (auto& m : parsed) {
        TJson r = HandleOne(sessionId, m);
        // A null value from HandleOne means that the message gets no answer.
        if (!r.is_null()) responses.push_back(std::move(r));
      }
      return responses.empty() ? std::string() : rtl::JsonToString(responses);
    }
    TJson r = HandleOne(sessionId, parsed);
    return r.is_null() ? std::string() : rtl::JsonToString(r);
  } catch (const std::exception& e) {
    // HandleOne answers the errors of the methods itself, so this catches what is thrown around
    // it. The request's id is not known here, hence the null id, and the details go to the log
    // alone.
    Log("Internal error: " + std::string(e.what()));
    return rtl::JsonToString(JsonRpcError(nullptr, kJsonRpcInternalError, "Internal error"));
  }
}

TJson TMcpServer::HandleOne(const std::string& sessionId, const TJson& m) {
  if (!m.is_object()) return JsonRpcError(nullptr, kJsonRpcInvalidRequest, "Invalid Request: not an object");
  bool hasId = m.contains("id");
  if (!m.contains("method")) {
    // A client's answer to a server request: nothing to say back.
    if (hasId && (m.contains("result") || m.contains("error"))) return nullptr;
    return JsonRpcError(nullptr, kJsonRpcInvalidRequest, "Invalid Request: no method");
  }
  // Since the id is unusable, the reply carries null instead of repeating it.
  if (hasId && !IsValidId(m["id"])) return JsonRpcError(nullptr, kJsonRpcInvalidRequest, "Invalid Request: bad id");
  TJson id = hasId ? m["id"] : TJson();
  auto jsonrpc = m.find("jsonrpc");
  // From here on a faulty message without an id is dropped silently, because a notification must
  // not be answered.
  if (jsonrpc == m.end() || !jsonrpc->is_string() || jsonrpc->get<std::string>() != "2.0")
    return hasId ? JsonRpcError(id, kJsonRpcInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"") : TJson();
  const TJson& method = m["method"];
  if (!method.is_string() || method.get<std::string>().empty())
    return hasId ? JsonRpcError(id, kJsonRpcInvalidRequest, "Invalid Request: bad method") : TJson();
  std::string name = method.get<std::string>();
  // A missing or null params is replaced by this empty object. It is static because params below
  // is a reference and needs a target that lasts.
  static const TJson kNoParams = TJson::object();
  auto given = m.find("params");
  const TJson& params = given == m.end() || given->is_null() ? kNoParams : *given;
  if (!hasId) {  // notifications (initialized, cancelled, ...) need no answer
    if (name == "notifications/cancelled" && params.is_object()) CancelRequest(sessionId, params);
    return nullptr;
  }
  // JSON-RPC also allows params as an array; the methods here look members up by name, so that
  // form is refused.
  if (!params.is_object()) return JsonRpcError(id, kJsonRpcInvalidParams, "Invalid params: not an object");
  try {
    return JsonRpcResult(id, Dispatch(sessionId, id, name, params));
  } catch (const EMcpJsonRpcError& e) {
    // This class is caught before the general one, or its own code would be lost and every refusal
    // would read as an internal error.
    return JsonRpcError(id, e.Code(), e.Message());
  } catch (const std::exception& e) {
    Log("Internal error in " + name + ": " + e.what());
    return JsonRpcError(id, kJsonRpcInternalError, std::string("Internal error: ") + e.what());
  }
}

TJson TMcpServer::Dispatch(const std::string& sessionId, const TJson& id, const std::string& method,
                           const TJson& params) {
  if (method == "initialize") return Initialize(sessionId, params);
  if (method == "ping") return TJson::object();
  if (method == "tools/list") return ListTools(params);
  if (method == "tools/call") return CallTool(sessionId, id, params);
  if (method == "resources/list") return ListResources(params);
  if (method == "resources/templates/list") return ListResourceTemplates(params);
  if (method == "resources/read") return ReadResource(params);
  // With the option off the test fails and the call ends at the last line, so the client sees an
  // unknown method rather than a disabled one.
  if (ResourceSubscriptions && method == "resources/subscribe") return Subscribe(sessionId, params, true);
  if (ResourceSubscriptions && method == "resources/unsubscribe") return Subscribe(sessionId, params, false);
  if (Logging && method == "logging/setLevel") return SetLogLevel(sessionId, params);
  throw EMcpJsonRpcError(kJsonRpcMethodNotFound, "Method not found: " + method);
}

TJson TMcpServer::Initialize(const std::string& sessionId, const TJson& params) {
  std::string requested = rtl::JsonGetStr(params, "protocolVersion");
  // A supported version is repeated to the client; any other, or none at all, is answered with the
  // server's own version, and the client decides whether to go on.
  std::string version = IsSupportedProtocolVersion(requested) ? requested : ProtocolVersion;
  // Stored per session, where SessionProtocol reads it back. Without a session the choice is just
  // reported.
  if (!sessionId.empty() && FTransport != nullptr) FTransport->Sessions().SetProtocol(sessionId, version);
  TJson caps = TJson::object();
  caps["tools"] = {{"listChanged", ToolListChangedNotifications}};
  caps["resources"] = {{"subscribe", ResourceSubscriptions}, {"listChanged", ResourceNotifications}};
  if (Logging) caps["logging"] = TJson::object();
  TJson r = TJson::object();
  r["protocolVersion"] = version;
  r["capabilities"] = caps;
  r["serverInfo"] = {{"name", ServerName}, {"version", ServerVersion}};
  std::string instructions = Instructions();
  if (!instructions.empty()) r["instructions"] = instructions;
  return r;
}

// Cuts one page out of the full list; the cursor is the decimal offset of the next item. With five
// items and a page size of 2, the first page ends with cursor "2", the next with "4", and the
// third holds one item and no cursor.
TJson TMcpServer::Page(const TJson& params, const char* member, std::vector<TJson> items) const {
  size_t offset = 0;
  auto cursor = params.find("cursor");
  if (cursor != params.end() && !cursor->is_null()) {
    // A cursor that is not a string becomes "?", which does not parse, so it ends in the same
    // error as a malformed one.
    std::string c = cursor->is_string() ? cursor->get<std::string>() : std::string("?");
    auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), offset);
    // The whole text must be a number, so "2x" and "-1" are refused. An offset equal to the item
    // count is allowed and gives an empty page; a larger one is refused, which keeps the
    // subtraction below from wrapping.
    if (c.empty() || ec != std::errc() || end != c.data() + c.size() || offset > items.size())
      throw EMcpJsonRpcError(kJsonRpcInvalidParams, "Invalid cursor");
  }
  size_t count = PageSize == 0 ? items.size() - offset : std::min(PageSize, items.size() - offset);
  TJson list = TJson::array();
  for (size_t i = offset; i < offset + count; ++i) list.push_back(std::move(items[i]));
  TJson r = TJson::object();
  r[member] = std::move(list);
  if (offset + count < items.size()) r["nextCursor"] = std::to_string(offset + count);
  return r;
}

TJson TMcpServer::ListTools(const TJson& params) const {
  std::vector<std::shared_ptr<const TMcpTool>> tools;
  {
    std::lock_guard guard(FLock);
    // Copies just the pointers under the lock; the JSON is built afterwards without holding up
    // other threads.
    tools = FTools;
  }
  std::vector<TJson> items;
  items.reserve(tools.size());
  for (auto& t : tools) items.push_back(t->ToJson());
  return Page(params, "tools", std::move(items));
}

void TMcpServer::CancelRequest(const std::string& sessionId, const TJson& params) {
  auto requestId = params.find("requestId");
  // A cancellation is a notification, so a bad id is ignored without a reply.
  if (requestId == params.end() || !IsValidId(*requestId)) return;
  std::vector<std::shared_ptr<rtl::TCancellation>> cancelled;
  {
    std::lock_guard guard(FCallLock);
    // The key contains the id as JSON text, so the number 1 and the string "1" are different
    // calls. A call that has finished or never existed gives an empty range.
    auto [from, to] = FCalls.equal_range(CallKey(sessionId, *requestId));
    for (auto it = from; it != to; ++it) cancelled.push_back(it->second);
  }
  // Outside the lock: a handler may wait for the work it stops.
  for (auto& c : cancelled) c->Cancel();
}

// Runs one tool. Bad parameters and unknown names are thrown and become JSON-RPC errors, while a
// failure inside the tool becomes an ordinary result with isError set and the message as its text.
TJson TMcpServer::CallTool(const std::string& sessionId, const TJson& id, const TJson& params) {
  std::string name = rtl::JsonGetStr(params, "name");
  if (name.empty()) throw EMcpJsonRpcError(kJsonRpcInvalidParams, "Invalid params: missing tool name");
  std::shared_ptr<const TMcpTool> tool;
  {
    std::lock_guard guard(FLock);
    for (auto& t : FTools)
      if (t->Name == name) tool = t;
  }
  if (!tool) throw EMcpJsonRpcError(kJsonRpcInvalidParams, "Unknown tool: " + name);
  const TJson* arguments = nullptr;
  auto a = params.find("arguments");
  if (a != params.end() && !a->is_null()) {
    if (!a->is_object()) throw EMcpJsonRpcError(kJsonRpcInvalidParams, "Invalid params: arguments must be an object");
    // Points into params, which outlives the call, so large arguments are not copied for the hook.
    arguments = &*a;
  }
  TJson value;
  bool isError = false;
  // A flag left on this thread by something else must not mark this call as failed.
  SetToolCallError(false);
  const auto cancellation = std::make_shared<rtl::TCancellation>();
  std::multimap<std::string, std::shared_ptr<rtl::TCancellation>>::iterator entry;
  {
    std::lock_guard guard(FCallLock);
    // Entered before the hook and the tool run, so a cancellation that arrives during either finds
    // the call. The table is a multimap: if a client reuses an id, both calls stay listed, and the
    // iterator later removes exactly this one.
    entry = FCalls.emplace(CallKey(sessionId, id), cancellation);
  }
  try {
    const rtl::TCurrentCancellation current(cancellation);
    // The hook gets null when the client sent no arguments. If it throws, the tool is not run and
    // the client gets an error result.
    if (OnBeforeExecute) OnBeforeExecute(name, arguments);
    if (!tool->Execute) throw EMcpError("tool has no callback");
    value = tool->Execute(arguments != nullptr ? *arguments : TJson::object());
    // Lets a tool return its own content and still mark it as an error, without throwing.
    isError = ToolCallError();
  } catch (const std::exception& e) {
    value = "Error executing tool " + name + ": " + e.what();
    isError = true;
  } catch (...) {
    value = "Error executing tool " + name + ": unknown exception";
    isError = true;
  }
  {
    std::lock_guard guard(FCallLock);
    // Reached after a failure too, because both catch blocks above swallow the exception;
    // otherwise the entry would stay in the table for good.
    FCalls.erase(entry);
  }
  SetToolCallError(false);
  TJson content = TJson::array();
  // A string becomes one text item and a ready content list goes out as it is. Anything else is
  // sent as JSON text: an object {"a":1} arrives as a text item with that JSON.
  if (value.is_string())
    content.push_back(TextItem(std::move(value.get_ref<std::string&>())));
  else if (value.is_array() && IsContentList(value))
    content = std::move(value);
  else
    content.push_back(TextItem(rtl::JsonToString(value)));
  // Built member by member: an initializer list would copy the answer's text.
  TJson result = TJson::object();
  result["content"] = std::move(content);
  result["isError"] = isError;
  return result;
}

TJson TMcpServer::ListResources(const TJson& params) const {
  std::vector<std::shared_ptr<const TMcpResource>> resources;
  {
    std::lock_guard guard(FLock);
    resources = FResources;
  }
  std::vector<TJson> items;
  for (auto& r : resources) {
    TJson e = TJson::object();
    e["uri"] = r->Uri;
    e["name"] = r->Name;
    if (!r->Title.empty()) e["title"] = r->Title;
    if (!r->Description.empty()) e["description"] = r->Description;
    if (!r->MimeType.empty()) e["mimeType"] = r->MimeType;
    // A negative size means unknown and is left out; zero is a real size and is sent.
    if (r->Size >= 0) e["size"] = r->Size;
    items.push_back(std::move(e));
  }
  return Page(params, "resources", std::move(items));
}

TJson TMcpServer::ListResourceTemplates(const TJson& params) const {
  std::vector<std::shared_ptr<const TMcpResourceTemplate>> templates;
  {
    std::lock_guard guard(FLock);
    templates = FTemplates;
  }
  std::vector<TJson> items;
  for (auto& r : templates) {
    TJson e = TJson::object();
    e["uriTemplate"] = r->UriTemplate;
    e["name"] = r->Name;
    if (!r->Description.empty()) e["description"] = r->Description;
    if (!r->MimeType.empty()) e["mimeType"] = r->MimeType;
    items.push_back(std::move(e));
  }
  return Page(params, "resourceTemplates", std::move(items));
}

TJson TMcpServer::ReadResource(const TJson& params) const {
  std::string uri = rtl::JsonGetStr(params, "uri");
  if (uri.empty()) throw EMcpJsonRpcError(kJsonRpcInvalidParams, "Invalid params: missing uri");
  TMcpResourceRead read;
  std::string mimeType;
  bool found = false;
  {
    std::lock_guard guard(FLock);
    // Exact URIs are searched before the templates, so a template cannot hide a resource that was
    // added by its own URI.
    for (auto& r : FResources)
      if (r->Uri == uri) {
        // The callback is copied so that it can run after the lock is released; it may take long
        // or call back into the server.
        read = r->Read;
        mimeType = r->MimeType;
        found = true;
        break;
      }
    if (!found)
      for (auto& t : FTemplates)
        if (UriTemplateMatches(t->UriTemplate, uri)) {
          read = t->Read;
          mimeType = t->MimeType;
          found = true;
          break;
        }
  }
  if (!found) throw EMcpJsonRpcError(kMcpResourceNotFound, "Resource not found: " + uri);
  std::vector<TMcpResourceContent> contents;
  try {
    // An entry without a callback gives an empty contents list, not an error.
    if (read) contents = read(uri);
  } catch (const EMcpJsonRpcError&) {
    // Passed on unchanged to keep the code the callback chose; other exceptions become internal
    // errors below.
    throw;
  } catch (const std::exception& e) {
    throw EMcpJsonRpcError(kJsonRpcInternalError, e.what());
  }
  TJson list = TJson::array();
  for (auto& c : contents) {
    TJson e = TJson::object();
    // Contents may name their own URI and type, for example when one read returns several parts;
    // empty fields fall back to the requested URI and the type of the matched entry.
    e["uri"] = c.Uri.empty() ? uri : c.Uri;
    std::string mt = c.MimeType.empty() ? mimeType : c.MimeType;
    if (!mt.empty()) e["mimeType"] = mt;
    // The text is written unchanged in both cases, so a callback that sets IsBlob has to supply it
    // already encoded.
    e[c.IsBlob ? "blob" : "text"] = c.Text;
    list.push_back(std::move(e));
  }
  return {{"contents", std::move(list)}};
}

TJson TMcpServer::Subscribe(const std::string& sessionId, const TJson& params, bool subscribe) {
  std::string uri = rtl::JsonGetStr(params, "uri");
  if (uri.empty()) throw EMcpJsonRpcError(kJsonRpcInvalidParams, "Invalid params: missing uri");
  // Without a session there is nowhere to keep the subscription, yet the client still gets a
  // success. The URI is not compared with the known resources.
  if (!sessionId.empty() && FTransport != nullptr) {
    if (subscribe)
      FTransport->Sessions().Subscribe(sessionId, uri);
    else
      FTransport->Sessions().Unsubscribe(sessionId, uri);
  }
  return TJson::object();
}

TJson TMcpServer::SetLogLevel(const std::string& sessionId, const TJson& params) {
  static const char* levels[] = {"debug", "info", "notice", "warning", "error", "critical", "alert", "emergency"};
  std::string level = rtl::JsonGetStr(params, "level");
  // The comparison is exact, so "Info" is refused, and so is a missing level.
  if (std::none_of(std::begin(levels), std::end(levels), [&](const char* l) { return level == l; }))
    throw EMcpJsonRpcError(kJsonRpcInvalidParams, "Invalid params: unknown log level \"" + level + "\"");
  if (!sessionId.empty() && FTransport != nullptr) FTransport->Sessions().SetLogLevel(sessionId, level);
  return TJson::object();
}

}  // namespace mcpkit
