// ide_show_mcp_server.
#include "Zant.MCP.Tool.IDEShowMCPServer.h"

#include "Zant.MCP.DockForm.Server.h"
#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"

namespace zant::mcp {

namespace {

// Opens the MCP Server dock window from a tool call. The handler moves to the main thread, where
// the form may be shown, and turns an exception into an error text; the registration below ties it
// to its tool name.
TMcpToolResult ShowMcpServer(const std::string&, const std::string&) {
  return RunOnMainThread([] {
    try {
      TfrmMCPServer::Show();
      return TMcpToolResult("MCP Server window opened");
    } catch (const std::exception& e) {
      return ErrorTextResult("Error: " + ExceptionText(e));
    }
  });
}

}  // namespace

void RegisterIDEShowMCPServer(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_show_mcp_server";
  def.Description = "Shows the MCP Server dock window in the Delphi IDE";
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.Func = ShowMcpServer;
}

}  // namespace zant::mcp
