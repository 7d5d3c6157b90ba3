// buildprofile_status.
#include "Zant.MCP.Tool.BuildProfileStatus.h"

#include "Zant.MCP.BuildProfile.Helper.h"

namespace zant::mcp {

namespace {

// Answers with the state of a build run, after an optional wait for its end. The handler turns
// waitSeconds into a number and passes it to WaitForBuildRun, which fills the answer. A value that
// cannot be used ends the call before any waiting starts.
TMcpToolResult BuildProfileStatus(const std::string&, const std::string&) {
  int32_t waitSeconds = 0;
  TMcpToolResult result;
  // On false, result already carries the error to return; going on would let the wait overwrite
  // it.
  if (!ParseWaitSeconds(GetParamStr("waitSeconds"), waitSeconds, result)) return result;
  WaitForBuildRun(result, waitSeconds);
  return result;
}

}  // namespace

void RegisterBuildProfileStatus(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "buildprofile_status";
  def.Description =
      std::string(
          "State of the running or last build run of the Forgeplan window: \"runId\" (0 = no run since the plugin was "
          "loaded or the window was opened), \"running\", \"title\", \"stopOnError\", and per step \"project\", "
          "\"platform\", \"config\", \"mode\", \"state\" (pending, running, succeeded, failed, notRun), "
          "\"plannedVersion\" (the number written before the build, null if the version is left to the IDE), "
          "\"durationMs\", \"errors\"/\"warnings\"/\"hints\" (null when they could not be read - never a made-up 0), "
          "\"fileVersion\" (read from the built file, null if there is none), \"targetFile\" and \"message\", plus a "
          "\"summary\" per state. With waitSeconds the call waits until the run has finished or the time is up. ") +
      kForgeplanNeeded;
  def.ReadOnly = true;
  // Asking or waiting leaves the run as it is, so the call may be repeated at will.
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("waitSeconds", kWaitSecondsParamText, mptInteger, false);
  def.Func = BuildProfileStatus;
}

}  // namespace zant::mcp
