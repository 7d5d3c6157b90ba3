// ide_show_message.
#include "Zant.MCP.Tool.IDEShowMessage.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"

namespace zant::mcp {

namespace {

TMcpToolResult ShowMessage(const std::string&, const std::string&) {
  const std::string lMsg = GetParamStr("message");
  std::string lPrefix = GetParamStr("prefix");
  if (lPrefix.empty()) lPrefix = "MCP";
  return RunOnMainThread([&] {
    TMcpToolResult lResult;
    try {
      auto messages = plugin::IDEService<ota::IOTAMessageServices>();
      if (!messages) return ToolErrorResult("IOTAMessageServices not available");
      ExecuteIdeAction("ViewMessagesCommand");
      messages->AddTitleMessage("[" + lPrefix + "] " + lMsg);
      lResult = TMcpToolResult(rtl::JsonToString(rtl::TJson{{"success", true}}));
    } catch (const std::exception& e) {
      lResult = ToolErrorResult(ExceptionText(e));
    }
    return lResult;
  });
}

}  // namespace

void RegisterIDEShowMessage(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_show_message";
  def.Description = "Adds a message to the IDE Messages window";
  def.ReturnType = mrtJson;
  def.AddParam("message", "The message text to display", mptString, true);
  def.AddParam("prefix", "Optional prefix/group for the message (default: MCP)", mptString, false);
  def.Func = ShowMessage;
}

}  // namespace zant::mcp
