// ide_show_mcp_server.
#include "Zant.MCP.Tool.IDEShowMCPServer.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "vcl/Forms.h"
#include "vcl/WindowCalls.h"
#include "vcl/Windows.h"

namespace zant::mcp {

namespace {

// The server's dock window, brought to the front and out of the task bar's minimised state; false while the
// plug-in has not created it.
bool ShowMcpServerWindow() {
  vcl::TCustomForm* form = FindFormByClassName("TfrmMCPServer");
  if (!form) return false;
  form->Show();
  if (vcl::IsIconic(form->Handle())) vcl::ShowWindow(form->Handle(), vcl::SW_RESTORE);
  form->BringToFront();
  return true;
}

TMcpToolResult ShowMcpServer(const std::string&, const std::string&) {
  return RunOnMainThread([] {
    try {
      if (!ShowMcpServerWindow()) return ErrorTextResult("Error: the MCP Server window is not available");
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
