// ide_remove_all_breakpoints.
#include "Zant.MCP.Tool.IDERemoveAllBreakpoints.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Json.h"

namespace zant::mcp {

// Registers a tool that clears the IDE's source breakpoints and answers with how many it removed.
// The handler is a lambda that does its work in a single main-thread call, and exceptions inside
// it become error results. With no breakpoints set it succeeds and reports 0.
void RegisterIDERemoveAllBreakpoints(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_remove_all_breakpoints";
  def.Description = "Removes all source breakpoints from the IDE. Returns the number removed.";
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.Func = [](const std::string&, const std::string&) {
    return RunOnMainThread([]() -> TMcpToolResult {
      try {
        rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
        if (!debugger) return ToolErrorResult("Error: IOTADebuggerServices not available");
        int removed = 0;
        // Counting down keeps the remaining indexes valid as the list shrinks. Going up with three
        // entries, removing index 0 would move the second one to 0, and the step to 1 would miss
        // it.
        for (int i = debugger->GetSourceBkptCount() - 1; i >= 0; --i) {
          rtl::IntfPtr<ota::IOTASourceBreakpoint> bp = debugger->GetSourceBkpt(i);
          // An empty slot is passed over and not counted, so removed can be lower than the initial
          // count.
          if (!bp) continue;
          bp->SetEnabled(false);
          debugger->RemoveBreakpoint(rtl::IntfPtr<ota::IOTABreakpoint>(bp.get()));
          ++removed;
        }
        return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"success", true}, {"removed", removed}}));
      } catch (const std::exception& e) {
        return ToolErrorResult(std::string("Error: ") + e.what());
      }
    });
  };
}

}  // namespace zant::mcp
