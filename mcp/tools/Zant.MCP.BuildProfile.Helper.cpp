// The build-profile tools' bridge to the build manager.
#include "Zant.MCP.BuildProfile.Helper.h"

#include <chrono>

#include "Zant.Forgeplan.Intf.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Clock.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

// Gives tool handlers on a request thread one way to the Forgeplan service: CallForgeplan looks it
// up and calls it on the main thread, then turns the JSON answer or the exception into a tool
// result. WaitForBuildRun repeats that call, reads each answer with ParseRunStatus and sleeps
// between calls on its own thread, so the main thread is held just for the short status reads.
// ParseWaitSeconds turns the waitSeconds text into the bounded number such a wait takes. No state
// is kept between calls.
const char* const kForgeplanNeeded =
    "Needs the Zant Forgeplan plugin; server_status reports under \"forgeplan\" whether it is loaded and whether "
    "profiles are set up.";
const char* const kProjectParamText =
    "Project of the open project group - name without extension, file name, path relative to the group or full "
    "path - or \"GROUP\" for the project group itself. Required; an empty value is refused.";
const char* const kWaitSecondsParamText =
    "Seconds to wait until the run has finished (0 = answer at once, the default; at most 1800). The answer is the "
    "state at that moment - check \"running\".";

std::string BridgeFailureText(const std::exception& AError) {
  // Exceptions of the rtl family carry their own class name; a standard one is reported under the
  // plain name "Exception".
  const auto* own = dynamic_cast<const rtl::Exception*>(&AError);
  return std::string(own ? own->ClassName() : "Exception") + ": " + AError.what();
}

TMcpToolResult CallForgeplan(const TForgeplanCall& ACall) {
  // Filled on the main thread, read here once the synchronous call is back.
  struct {
    std::string lFailure;
    std::string lAnswer;
    bool lLoaded = false;
  } call;
  RunOnMainThread([&] {
    try {
      // Looked up anew for each call and held by a local reference that ends with the lambda, so a
      // plug-in that has gone since the last call shows up as a null service here.
      rtl::IntfPtr<forgeplan::IForgeplanService> service =
          plugin::GetHostInterface(forgeplan::IForgeplanService::IID).As<forgeplan::IForgeplanService>();
      if (service) {
        call.lLoaded = true;
        call.lAnswer = ACall(*service);
      }
    } catch (const std::exception& e) {
      // Failures travel back as text, so no exception leaves the code that runs on the main
      // thread.
      call.lFailure = BridgeFailureText(e);
    } catch (...) {
      call.lFailure = "Exception: unknown exception";
    }
    // A placeholder; the real outcome is in "call".
    return TMcpToolResult();
  });
  // Tested before lLoaded: a lookup that raised leaves lLoaded false and would otherwise be
  // reported as a plug-in that is not loaded.
  if (!call.lFailure.empty()) return ToolErrorResult(call.lFailure);
  if (call.lLoaded) return ParseServiceJson("Forgeplan", call.lAnswer);
  return ToolErrorResult("The Zant Forgeplan plugin is not loaded in this IDE - no build profile service available.");
}

bool ParseWaitSeconds(const std::string& AText, int32_t& ASeconds, TMcpToolResult& AError) {
  ASeconds = 0;
  const std::string text = rtl::Trim(AText);
  if (text.empty()) return true;
  // Four digits are enough for 1800 and keep std::stoi within range. "12345", "-5" and "1.5" all
  // end up as -1 and are refused below.
  bool digits = text.size() <= 4;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  const int32_t value = digits ? std::stoi(text) : -1;
  if (value < 0 || value > kMaxBuildWaitSeconds) {
    AError = ToolErrorResult(
        rtl::Format("waitSeconds must be a whole number from 0 to %d, not \"%s\".", kMaxBuildWaitSeconds, AText));
    return false;
  }
  ASeconds = value;
  return true;
}

bool ParseRunStatus(const std::string& AStatus, bool& ARunning, int64_t& ARunId) {
  ARunning = false;
  ARunId = 0;
  rtl::TJson status;
  if (!rtl::JsonTryParse(AStatus, status) || !status.is_object()) return false;
  // A missing field or one of another type keeps its default and is no failure: {"running":"yes"}
  // gives true with ARunning false and ARunId 0.
  if (auto it = status.find("running"); it != status.end() && it->is_boolean()) ARunning = it->get<bool>();
  if (auto it = status.find("runId"); it != status.end() && it->is_number_integer()) ARunId = it->get<int64_t>();
  return true;
}

bool IsServerRunning() {
  rtl::IntfPtr<IMain> main = CurrentMain();
  TMCPServer* server = main ? main->GetServer() : nullptr;
  return server && server->Running();
}

void WaitForBuildRun(TMcpToolResult& AResult, int32_t AWaitSeconds) {
  const rtl::Clock::SteadyTime deadline =
      rtl::Clock::Steady() + std::chrono::milliseconds(static_cast<int64_t>(AWaitSeconds) * 1000);
  bool seen = false;
  int64_t firstRunId = 0;
  for (;;) {
    // Each pass overwrites AResult, so the caller gets the latest status, or the error that ended
    // the wait.
    AResult = CallForgeplan([](forgeplan::IForgeplanService& AService) { return AService.GetBuildStatus(); });
    if (AResult.IsError) return;
    bool running = false;
    int64_t runId = 0;
    ParseRunStatus(AResult.Text, running, runId);
    // The first answer fixes which run is waited for. If run 7 is followed at once by run 8, the
    // changed id ends the wait although "running" is still true.
    if (!seen) {
      seen = true;
      firstRunId = runId;
    }
    // With 0 seconds the deadline has already been reached at this first test, so the status is
    // read exactly once.
    if (!running || runId != firstRunId || rtl::Clock::Steady() >= deadline || !IsServerRunning()) return;
    // Only this request thread sleeps; the IDE goes on building.
    DebugSleep(kBuildStatusPollMs);
  }
}

TMcpToolResult ProjectRequiredResult() {
  return ToolErrorResult("project is required - a project of the open project group, or \"GROUP\" for the group itself.");
}

TMcpToolResult ProfileRequiredResult() { return ToolErrorResult("profile is required."); }

}  // namespace zant::mcp
