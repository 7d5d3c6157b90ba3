// The code-signing configuration tools' bridge to the signing plug-in.
#include "Zant.MCP.Inkseal.Helper.h"

#include "Zant.Inkseal.Intf.h"
#include "Zant.MCP.BuildProfile.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.Plugin.Base.h"

namespace zant::mcp {

// Runs an operation on the signing plug-in's project settings and turns its outcome into a tool
// result. The call runs on the main thread and leaves its findings in a local struct, from which
// the calling thread then picks the answer or the fitting error.
const char* const kInksealProjectParamText =
    "Project of the open project group - name without extension, file name, path relative to the group or full "
    "path. Required; an empty value is refused.";

TMcpToolResult InksealProjectRequiredResult() {
  return ToolErrorResult("project is required - a project of the open project group.");
}

TMcpToolResult CallInksealConfig(const TInksealConfigCall& ACall) {
  // Filled on the main thread, read here once the synchronous call is back.
  struct {
    bool lAvailable = false;
    bool lSignerLoaded = false;
    std::string lAnswer;
    std::string lFailure;
  } call;
  RunOnMainThread([&] {
    try {
      rtl::IntfPtr<inkseal::IInksealProjectConfig> config =
          plugin::GetHostInterface(inkseal::IInksealProjectConfig::IID).As<inkseal::IInksealProjectConfig>();
      if (config) {
        call.lAvailable = true;
        call.lAnswer = ACall(*config);
      } else {
        // Asking for the other interface separates a plug-in that is loaded but lacks project
        // settings from one that is not loaded, so the user gets the right advice.
        call.lSignerLoaded = static_cast<bool>(plugin::GetHostInterface(inkseal::IInksealService::IID));
      }
    } catch (const std::exception& e) {
      // Exceptions are turned into text inside the main-thread call, so that they do not leave it.
      call.lFailure = BridgeFailureText(e);
    } catch (...) {
      call.lFailure = "Exception: unknown exception";
    }
    return TMcpToolResult();
  });
  // The failure is tested first: lAvailable is already true when ACall raises, and lAnswer would
  // then be empty.
  if (!call.lFailure.empty()) return ToolErrorResult(call.lFailure);
  if (call.lAvailable) return ParseServiceJson("Inkseal", call.lAnswer);
  if (call.lSignerLoaded)
    return ToolErrorResult(
        "The loaded Zant Inkseal plugin does not offer project settings yet - it is older than this MCP server. "
        "Rebuild and reload the Inkseal plugin.");
  return ToolErrorResult("The Zant Inkseal plugin is not loaded in this IDE - no code signing service available.");
}

}  // namespace zant::mcp
