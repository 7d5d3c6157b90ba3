// notifications_fetch.
#include "Zant.MCP.Tool.NotificationsFetch.h"

#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/DateTime.h"

namespace zant::mcp {

namespace {

// Hands a subscribed client its queued notifications as a JSON array with a count. The clientId is
// checked first, then the server is reached through CurrentMain, and its NotifyManager fills the
// item list. A client it does not know gets an error, so an empty array means that nothing is
// pending.
TMcpToolResult Fetch(const std::string&, const std::string&) {
  const std::string clientId = GetParamStr("clientId");
  if (clientId.empty()) return ToolErrorResult("Error: clientId must not be empty");
  // The server pointer is a plain one taken from main, so main is held until the function ends.
  rtl::IntfPtr<IMain> main = CurrentMain();
  TMCPServer* server = main ? main->GetServer() : nullptr;
  if (!server) return ToolErrorResult("Error: Main not available");
  std::vector<TMCPNotifyItem> items;
  if (!server->NotifyManager().FetchClient(clientId, items))
    return ToolErrorResult(
        "Error: clientId not subscribed. Call notifications_subscribe first (a subscription expires after 24 hours "
        "without subscribe or fetch; with 32 clients subscribed, a new one displaces the least recently used).");
  rtl::TJson list = rtl::TJson::array();
  for (const TMCPNotifyItem& item : items) {
    // In Delphi date formats nn stands for minutes, because mm is the month.
    rtl::TJson entry{{"timestamp", rtl::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", item.Timestamp)},
                     {"method", item.Method}};
    if (!item.Params.empty()) {
      rtl::TJson params;
      // Params is stored as text: valid JSON such as {"a":1} is nested as an object, anything else
      // is delivered as a plain string.
      entry["params"] = rtl::JsonTryParse(item.Params, params) ? params : rtl::TJson(item.Params);
    }
    list.push_back(std::move(entry));
  }
  // Taken before the list is moved into the answer.
  const size_t count = list.size();
  return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"notifications", std::move(list)}, {"count", count}}));
}

}  // namespace

void RegisterNotificationsFetch(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "notifications_fetch";
  def.Description =
      "Fetch and clear pending IDE notifications for a subscribed client. Call notifications_subscribe first. Returns "
      "array of notifications with timestamp, method, and params.";
  def.ReturnType = mrtJson;
  def.AddParam("clientId", "Client identifier used during subscribe", mptString, true);
  def.Func = Fetch;
}

}  // namespace zant::mcp
