// ide_step_into.
#include "Zant.MCP.Tool.IDEStepInto.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"

namespace zant::mcp {

// Registers the tool that steps into the next statement. The handler ignores its arguments and
// leaves the step, the wait for the next halt and the answer to RunDebugStep, which the other step
// tools share; only the IDE action and step name differ.
void RegisterIDEStepInto(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_step_into";
  def.Description =
      "Trace Into (F7): steps into the next statement in the paused debugger, entering called routines. Requires an active debug session halted at a breakpoint. Waits until the process halts again and returns "
      "the new source position {currentFile, currentLine}; returns {finished:true} if the program ran to completion.";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.Func = [](const std::string&, const std::string&) { return RunDebugStep("RunTraceIntoCommand", "step_into"); };
}

}  // namespace zant::mcp
