// The todo change listener.
#include "Zant.MCP.TLaneListener.h"

#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Server.h"
#include "Zant.Plugin.Base.h"

namespace zant::mcp {
namespace {

void NotifyUri(const std::string& AUri) {
  rtl::IntfPtr<IMain> main = CurrentMain();
  if (!main || !main->GetServer()) return;
  main->GetServer()->BroadcastNotification("notifications/resources/updated",
                                           std::make_unique<rtl::TJson>(rtl::TJson{{"uri", AUri}}));
}

}  // namespace

TTLaneChangeListener::TTLaneChangeListener() { plugin::SubscribeAll(this); }

TTLaneChangeListener::~TTLaneChangeListener() { plugin::UnsubscribeAll(this); }

void TTLaneChangeListener::OnTLaneChanged(const rtl::IntfPtr<tlane::ITLaneChangedEvent>& AEvent) {
  plugin::PluginLogInfo("EventBus: TLane changed (" + (AEvent ? AEvent->GetTodoDir() : std::string()) + ")");
  NotifyUri("tlane://current/list");
  NotifyUri("tlane://current/info");
}

}  // namespace zant::mcp
