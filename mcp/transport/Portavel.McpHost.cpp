// TMcpHost: server settings, tool and resource registration with their closures, start, stop and broadcast.
#include "Portavel.McpHost.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "rtl/Json.h"
#include "rtl/ModuleTls.h"

namespace zant::mcp {

namespace {

std::atomic<int32_t> gActiveCalls{0};
TMcpHost* gHost = nullptr;

thread_local std::string tSessionId ZANT_MODULE_TLS;
thread_local std::string tArguments ZANT_MODULE_TLS;

// Counts a call inside the library for as long as it runs, however it leaves.
struct TActiveCall {
  TActiveCall() { gActiveCalls.fetch_add(1); }
  ~TActiveCall() { gActiveCalls.fetch_sub(1); }
};

std::string Fmt(const char* format, int value, const std::string& text) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value, text.c_str());
  return buffer;
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != 0; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

mcpkit::TMcpPropertyType PropertyTypeOf(TMcpParamType t) {
  // Same names, same positions.
  return static_cast<mcpkit::TMcpPropertyType>(static_cast<int>(t));
}

// Unloading the library destroys a host that still exists. By then the caller's module, where the sinks lead,
// may be gone (this also runs at the end of the process), so nothing is logged from here on; a host whose calls
// outlived the stop stays as it is, since they still return into it.
struct THostReaper {
  ~THostReaper() {
    try {
      TMcpHost* host = McpHostInstance();
      if (host == nullptr) return;
      host->DetachLog();
      host->StopServer();
      if (!host->CallsOutlivedStop()) delete TakeMcpHost();
    } catch (...) {
    }
  }
} gReaper;

}  // namespace

const char* const kDefaultInstructions =
    "This MCP server (\"delphi-ide\") drives the running Delphi / RAD Studio IDE: read and edit source code and "
    "forms, manage tasklane (tlane), compile, run and debug, and inspect the IDE."
    "\r\n\r\n"
    "Critical rules: never edit Delphi sources with tools that bypass the IDE - use this server's tools (editor_*, "
    "file_write, text_replace); for files open in the IDE prefer editor_* over file_*, and save before "
    "text_search; pass the project argument to project tools explicitly; never compile the MCP plugin's own host "
    "package."
    "\r\n\r\n"
    "Domain guidance lives in the skill resources (harbel://skill/<name>). Call resources/list to see which skills "
    "this server registers, then read the relevant SKILL.md before starting domain work.";

void TMcpLogBox::Set(const TMcpLogSinks& sinks) {
  std::lock_guard guard(FLock);
  FSinks = sinks;
}

TMcpLogMsgProc TMcpLogBox::ErrorSink() const {
  std::lock_guard guard(FLock);
  return FSinks.Error;
}

void TMcpLogBox::Emit(TMcpLogMsgProc TMcpLogSinks::*sink, const std::string& text) const {
  TMcpLogMsgProc proc;
  {
    std::lock_guard guard(FLock);
    proc = FSinks.*sink;
  }
  if (!proc) return;
  try {
    proc(text);
  } catch (...) {
    // A failing sink must not turn a logged event into a failed call.
  }
}

void TMcpStreamableTransport::HandleConnectionException(const std::exception& e) {
  if (dynamic_cast<const mcpkit::EMcpConnectionError*>(&e) != nullptr) {
    Log(std::string("Client connection ended: ") + e.what());
    return;
  }
  mcpkit::TMcpStreamableHttpTransport::HandleConnectionException(e);
}

TMcpHost::TMcpHost() : FLog(std::make_shared<TMcpLogBox>()) {}

TMcpHost::~TMcpHost() {
  StopServer();
  if (CallsOutlivedStop()) {
    // Running calls still return into these; leaving them is the price of not crashing.
    (void)FServer.release();
    (void)FTransport.release();
  }
}

bool TMcpHost::Init(const TMcpLogSinks& ALog, int32_t AContractVersion) {
  FLog->Set(ALog);
  if (AContractVersion != McpContractVersion) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "Contract version mismatch: host=%d caller=%d - DLL unusable",
                  McpContractVersion, AContractVersion);
    FLog->Error(buffer);
    return false;
  }
  EnsureServer();
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "Portavel.dll initialized (contract v%d)", McpContractVersion);
  FLog->Info(buffer);
  return true;
}

void TMcpHost::EnsureServer() {
  if (FServer) return;
  auto transport = std::make_unique<TMcpStreamableTransport>();
  transport->OnLog = [this](const std::string& text) { TransportLog(text); };
  transport->OnRequestCheck = [this](const mcpkit::TMcpHttpRequest& request, bool& allow, std::string& error) {
    CheckLocalRequest(request, allow, error);
  };
  auto server = std::make_unique<mcpkit::TMcpServer>();
  server->ServerName = "DelphiIDE-MCP";
  server->ProtocolVersion = "2026-07-28";
  server->AttachTransport(transport.get());
  FInnerProcessMessage = transport->OnProcessMessage;
  transport->OnProcessMessage = mcpkit::TMcpMessageHandler::Bind<&TMcpHost::ProcessMessageWithProbe>(this);
  server->OnLog = [log = FLog](const std::string& text) { log->Info(text); };
  server->ToolListChangedNotifications = true;
  server->ResourceNotifications = true;
  // The plug-in announces its resource changes itself, to its polling clients as well, once per change.
  server->AnnounceResourceListChanges = false;
  server->ResourceSubscriptions = true;
  server->Logging = true;
  server->PageSize = 200;
  server->OnBeforeExecute = [](const std::string&, const mcpkit::TJson* arguments) {
    tArguments = arguments != nullptr ? rtl::JsonToString(*arguments) : std::string("{}");
  };
  server->SetInstructions(FInstructions.empty() ? std::string(kDefaultInstructions) : FInstructions);
  FTransport = std::move(transport);
  FServer = std::move(server);
}

void TMcpHost::TransportLog(const std::string& AText) {
  if (StartsWithIgnoringCase(AText, "error: "))
    FLog->Error(AText);
  else
    FLog->Info(AText);
}

mcpkit::TMcpToolExecute TMcpHost::MakeToolMethod(const TMcpToolDef& ADef) {
  return [log = FLog, name = ADef.Name, func = ADef.Func, isJson = ADef.ReturnType == mrtJson](
             const mcpkit::TJson&) -> mcpkit::TMcpToolOutput {
    TActiveCall counted;
    TMcpToolResult result;
    rtl::JsonTakeVouch({});  // nothing left over from an earlier call of this thread counts
    try {
      result = func(tArguments, tSessionId);
    } catch (const std::exception& e) {
      log->Error("Tool " + name + " failed: " + e.what());
      throw;
    } catch (...) {
      log->Error("Tool " + name + " failed: unknown exception");
      throw;
    }
    if (result.IsError) mcpkit::SetToolCallError();
    // An object in the form the writer gives is what parsing and writing it again would give: it goes out as it
    // is, without the tree (about ten times its size) and the second text that would cost. A tool that wrote that
    // form itself vouched for its answer on this thread, and the answer is not read again to find it.
    const bool vouched = rtl::JsonTakeVouch(result.Text);
    if (!isJson || vouched || rtl::JsonIsCompactObject(result.Text))
      return mcpkit::TMcpToolOutput::FromText(std::move(result.Text));
    mcpkit::TJson parsed;
    if (rtl::JsonTryParse(result.Text, parsed)) return parsed;
    log->Error("Tool " + name + " returned an unparsable JSON payload");
    return mcpkit::TJson{{"error", "tool " + name + " returned a non-JSON payload"}};
  };
}

mcpkit::TMcpResourceRead TMcpHost::MakeResourceMethod(const TMcpResourceDef& ADef) {
  return [loader = ADef.Loader, mimeType = ADef.MimeType](const std::string& uri) {
    // Counted like a tool call: the library must stay loaded until the loader has returned into it.
    TActiveCall counted;
    TMcpResourceResult result;
    if (loader) result = loader(uri);
    if (result.ErrorCode != 0) throw mcpkit::EMcpJsonRpcError(result.ErrorCode, result.Data);
    mcpkit::TMcpResourceContent content;
    content.Uri = uri;
    content.MimeType = mimeType;
    content.Text = std::move(result.Data);
    content.IsBlob = result.Kind == mrkBlob;
    return std::vector<mcpkit::TMcpResourceContent>{std::move(content)};
  };
}

void TMcpHost::AddTool(const TMcpToolDef& ADef) {
  EnsureServer();
  mcpkit::TMcpTool tool;
  tool.Name = ADef.Name;
  tool.Description = ADef.Description;
  tool.Title = ADef.Title;
  tool.ReadOnlyHint = ADef.ReadOnlyHint;
  tool.DestructiveHint = ADef.DestructiveHint;
  tool.IdempotentHint = ADef.IdempotentHint;
  tool.OpenWorldHint = ADef.OpenWorldHint;
  tool.ResultType = ADef.ReturnType == mrtJson ? mcpkit::TMcpToolResultType::Json : mcpkit::TMcpToolResultType::String;
  tool.Execute = MakeToolMethod(ADef);
  for (auto& p : ADef.Params) {
    mcpkit::TMcpToolProperty property;
    property.Name = p.Name;
    property.Description = p.Description;
    property.Type = PropertyTypeOf(p.ParamType);
    property.Required = p.Required;
    for (auto& v : p.EnumValues) property.AllowedValues.push_back(v);
    tool.Properties.push_back(std::move(property));
  }
  FServer->AddTool(std::move(tool));
  FToolDefs.push_back(ADef);
  FLog->Debug("Registered tool: " + ADef.Name);
}

void TMcpHost::AddResource(const TMcpResourceDef& ADef) {
  EnsureServer();
  if (!ADef.URITemplate.empty()) {
    mcpkit::TMcpResourceTemplate t;
    t.Name = ADef.Name;
    t.UriTemplate = ADef.URITemplate;
    t.Description = ADef.Description;
    t.MimeType = ADef.MimeType;
    t.Read = MakeResourceMethod(ADef);
    FServer->AddResourceTemplate(std::move(t));
  } else {
    mcpkit::TMcpResource r;
    r.Name = ADef.Name;
    r.Uri = ADef.URI;
    r.Description = ADef.Description;
    r.MimeType = ADef.MimeType;
    r.Title = ADef.Title;
    r.Size = ADef.Size;
    r.Read = MakeResourceMethod(ADef);
    FServer->AddResource(std::move(r));
  }
  FResourceDefs.push_back(ADef);
  FLog->Debug("Registered resource: " + ADef.Name);
}

bool TMcpHost::RemoveResource(const std::string& AUri) {
  if (!FServer || !FServer->RemoveResource(AUri)) return false;
  std::erase_if(FResourceDefs, [&](const TMcpResourceDef& d) { return d.URITemplate.empty() && d.URI == AUri; });
  FLog->Debug("Removed resource: " + AUri);
  return true;
}

void TMcpHost::SetInstructions(const std::string& AInstructions) {
  FInstructions = AInstructions;
  if (FServer && !AInstructions.empty()) FServer->SetInstructions(AInstructions);
}

bool TMcpHost::StartServer(int32_t APort, const std::string& AEndpoint) {
  try {
    EnsureServer();
    FTransport->Port = APort;
    FTransport->EndpointPath = AEndpoint;
    FServer->Start();
    FLog->Info(Fmt("Server started on port %d%s", APort, AEndpoint));
    if (!(FTransport->OnProcessMessage == mcpkit::TMcpMessageHandler::Bind<&TMcpHost::ProcessMessageWithProbe>(this)))
      FLog->Warning(
          "client probe is not wired to the transport - no handshake measurements will be taken (A0274)");
    return true;
  } catch (const std::exception& e) {
    FLog->Error(std::string("Start failed: ") + e.what());
    return false;
  }
}

void TMcpHost::StopServer() {
  try {
    if (FServer) FServer->Stop();
  } catch (const std::exception& e) {
    FLog->Error(std::string("Stop failed: ") + e.what());
  }
}

bool TMcpHost::IsRunning() const { return FTransport && FTransport->Running(); }

std::string TMcpHost::SessionProtocol(const std::string& ASessionId) const {
  return FServer ? FServer->SessionProtocol(ASessionId) : std::string();
}

void TMcpHost::Broadcast(const std::string& AMethod, const std::string& AParamsJson) {
  if (!IsRunning()) return;
  try {
    mcpkit::TJson params;
    if (!AParamsJson.empty() && (!rtl::JsonTryParse(AParamsJson, params) || !params.is_object())) params = nullptr;
    FTransport->Broadcast(rtl::JsonToString(mcpkit::JsonRpcNotification(AMethod, params)));
  } catch (const std::exception& e) {
    FLog->Error(std::string("Broadcast failed: ") + e.what());
  }
}

void TMcpHost::Clear() {
  if (FServer) {
    if (IsRunning()) StopServer();
    FServer->ClearTools();
    FServer->ClearResources();
  }
  FToolDefs.clear();
  FResourceDefs.clear();
}

TMcpHost* GetMcpHost() {
  if (gHost == nullptr) gHost = new TMcpHost();
  return gHost;
}

TMcpHost* McpHostInstance() { return gHost; }

TMcpHost* TakeMcpHost() {
  TMcpHost* host = gHost;
  gHost = nullptr;
  return host;
}

void ReleaseMcpHost(TMcpHost* host) {
  if (host == nullptr) return;
  host->StopServer();
  if (host->CallsOutlivedStop()) {
    host->LogWarning("McpShutdown: " + std::to_string(ActiveCalls()) +
                     " calls still running - host kept alive until they return");
    return;
  }
  delete host;
}

std::string ExceptionClassName(const std::exception& e) {
  if (auto* r = dynamic_cast<const rtl::Exception*>(&e)) return r->ClassName();
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name != nullptr ? name : typeid(e).name();
  std::free(name);
  return result;
}

int32_t ActiveCalls() { return gActiveCalls.load(); }

std::string CurrentSessionId() { return tSessionId; }
std::string CurrentArguments() { return tArguments; }

// The gate writes the session id for the tool closure on the same worker thread.
void SetCurrentSessionId(const std::string& id) { tSessionId = id; }

}  // namespace zant::mcp
