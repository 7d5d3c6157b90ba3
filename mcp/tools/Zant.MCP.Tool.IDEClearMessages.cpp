// ide_clear_messages.
#include "Zant.MCP.Tool.IDEClearMessages.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"

namespace zant::mcp {

namespace {

// Brings up the IDE's message view and empties it, in one step on the main thread. A missing
// service or an exception becomes an error result.
TMcpToolResult ClearMessages(const std::string&, const std::string&) {
  return RunOnMainThread([] {
    try {
      auto messages = plugin::IDEService<ota::IOTAMessageServices>();
      if (!messages) return ToolErrorResult("IOTAMessageServices not available");
      // Comes after the service check, so a call that fails there leaves the view as it was.
      ExecuteIdeAction("ViewMessagesCommand");
      messages->ClearAllMessages();
      return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"success", true}}));
    } catch (const std::exception& e) {
      return ToolErrorResult(ExceptionText(e));
    }
  });
}

}  // namespace

void RegisterIDEClearMessages(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_clear_messages";
  def.Description = "Clears all messages from the IDE Messages window";
  // Clearing an empty view changes nothing, so a repeated call does no harm.
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.Func = ClearMessages;
}

}  // namespace zant::mcp
