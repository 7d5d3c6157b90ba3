// ide_step_out.
#include "Zant.MCP.Tool.IDEStepOut.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"

namespace zant::mcp {

// Registers the tool that runs the halted program until the current routine returns. It has no
// parameters and no logic of its own: RunDebugStep gets the IDE action to execute and the step
// name, and its result is the answer.
void RegisterIDEStepOut(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_step_out";
  def.Description =
      "Run Until Return (Shift+F8): continues execution until the current routine returns, then halts in the caller. Requires an active debug session halted at a breakpoint. Waits until the process halts again and returns "
      "the new source position {currentFile, currentLine}; returns {finished:true} if the program ran to completion.";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.Func = [](const std::string&, const std::string&) { return RunDebugStep("RunUntilReturnCommand", "step_out"); };
}

}  // namespace zant::mcp
