// notifications_subscribe.
#include "Zant.MCP.Tool.NotificationsSubscribe.h"

#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

namespace {

// Starts or ends a client's notification subscription in the server's NotifyManager, depending on
// "enabled". Both ways need a non-empty clientId and a running server, and both answer with the
// resulting state as JSON. Once subscribed, the client collects its notifications with
// notifications_fetch under the same clientId.
TMcpToolResult Subscribe(const std::string&, const std::string&) {
  const std::string clientId = GetParamStr("clientId");
  if (clientId.empty()) return ToolErrorResult("Error: clientId must not be empty");
  // A call without "enabled" subscribes.
  const bool enabled = GetParamBool("enabled", true);
  rtl::IntfPtr<IMain> main = CurrentMain();
  TMCPServer* server = main ? main->GetServer() : nullptr;
  if (!server) return ToolErrorResult("Error: Main not available");
  if (!enabled) {
    // No result is read here, so the answer does not tell whether the client had been subscribed
    // before.
    server->NotifyManager().Unsubscribe(clientId);
    return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"subscribed", false}, {"clientId", clientId}}));
  }
  std::string evicted;
  server->NotifyManager().Subscribe(clientId, evicted);
  rtl::TJson json{{"subscribed", true}, {"clientId", clientId}};
  // The key appears only if another client had to make room, so its absence means that nobody was
  // displaced.
  if (!evicted.empty()) json["evictedClientId"] = evicted;
  return TMcpToolResult(rtl::JsonToString(json));
}

}  // namespace

void RegisterNotificationsSubscribe(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "notifications_subscribe";
  def.Description =
      "Subscribe to IDE notifications (file events, compile results, project changes). Returns queued notifications "
      "via notifications_fetch. Each client uses its own clientId - keep using the same one: a clientId that neither "
      "subscribes nor fetches for 24 hours is dropped, and at most 32 are kept (a new one displaces the least "
      "recently used; the answer names it as evictedClientId).";
  // Repeating a call with the same arguments leaves the client in the same state, subscribed or
  // not.
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("clientId", "Unique client identifier (e.g. \"claude-code-1\")", mptString, true);
  def.AddParam("enabled", "true to subscribe (default), false to unsubscribe", mptBoolean, false);
  def.Func = Subscribe;
}

}  // namespace zant::mcp
