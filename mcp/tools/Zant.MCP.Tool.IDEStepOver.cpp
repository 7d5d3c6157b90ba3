// ide_step_over.
#include "Zant.MCP.Tool.IDEStepOver.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"

namespace zant::mcp {

// Registers the tool that executes one statement without entering called routines. The work is
// done by RunDebugStep with the matching IDE action; the call is refused while a dialog is open,
// since the registration sets RefuseIfDialogOpen.
void RegisterIDEStepOver(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_step_over";
  def.Description =
      "Step Over (F8): executes the next statement in the paused debugger, running called routines without stepping into them. Requires an active debug session halted at a breakpoint. Waits until the process halts again and returns "
      "the new source position {currentFile, currentLine}; returns {finished:true} if the program ran to completion.";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.Func = [](const std::string&, const std::string&) { return RunDebugStep("RunStepOverCommand", "step_over"); };
}

}  // namespace zant::mcp
