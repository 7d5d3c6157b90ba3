// buildprofile_run.
#include "Zant.MCP.Tool.BuildProfileRun.h"

#include "Zant.Forgeplan.Intf.h"
#include "Zant.MCP.BuildProfile.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

TMcpToolResult BuildProfileRun(const std::string&, const std::string&) {
  int32_t waitSeconds = 0;
  TMcpToolResult refused;
  if (!ParseWaitSeconds(GetParamStr("waitSeconds"), waitSeconds, refused)) return refused;
  const std::string project = rtl::Trim(GetParamStr("project"));
  const std::string profile = rtl::Trim(GetParamStr("profile"));
  const std::string mode = rtl::Trim(GetParamStr("mode"));
  if (project.empty()) return ProjectRequiredResult();
  if (profile.empty()) return ProfileRequiredResult();
  if (mode.empty()) return ToolErrorResult("mode is required - Clean, Make or Build.");
  const bool stopOnError = GetParamBool("stopOnError", true);
  TMcpToolResult result = CallForgeplan([&](forgeplan::IForgeplanService& AService) {
    return AService.ExecuteBuildProfile(project, profile, mode, stopOnError);
  });
  if (!result.IsError && waitSeconds > 0) WaitForBuildRun(result, waitSeconds);
  return result;
}

}  // namespace

void RegisterBuildProfileRun(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "buildprofile_run";
  def.Description =
      std::string(
          "Runs a build profile: Clean, Make or Build of every cell (platform x configuration) of a project profile, "
          "or with project=\"GROUP\" of every project of a group profile in group order. The run happens in the "
          "Forgeplan window, which opens for it, as the same run as its buttons; only one run at a time. The pre-check "
          "(platform enabled, configuration present, SDK for Linux64, output file not locked by a loaded plugin, the "
          "Zant_Corehub host package only into another folder than the loaded one) comes back in \"errors\" when the "
          "run cannot start. A counted build number is only used when the run starts. The other folder does not make "
          "the host package safe: building it made the IDE unload the loaded host package by name and exit "
          "(2026-10-08) - never run a profile that contains it. Refused while a run is active or the IDE is in a modal "
          "dialog. A step whose version would not take effect fails without building. The answer is the state right "
          "after the start (like buildprofile_status) or, with waitSeconds, once it has finished or the time is up. "
          "Builds of a configuration the Inkseal plugin signs are signed as after any IDE build. ") +
      kForgeplanNeeded;
  def.ReturnType = mrtJson;
  def.AddParam("project", kProjectParamText, mptString, true);
  def.AddParam("profile", "Name of the build profile (case-insensitive).", mptString, true);
  def.AddParam("mode", "Clean, Make or Build.", mptString, {"Clean", "Make", "Build"}, true);
  def.AddParam("stopOnError",
               "Stop after the first failed step (default: true); the remaining steps become \"notRun\".", mptBoolean,
               false);
  def.AddParam("waitSeconds", kWaitSecondsParamText, mptInteger, false);
  def.Func = BuildProfileRun;
}

}  // namespace zant::mcp
