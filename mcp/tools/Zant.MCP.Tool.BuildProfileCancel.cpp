// buildprofile_cancel.
#include "Zant.MCP.Tool.BuildProfileCancel.h"

#include "Zant.Forgeplan.Intf.h"
#include "Zant.MCP.BuildProfile.Helper.h"

namespace zant::mcp {

namespace {

TMcpToolResult BuildProfileCancel(const std::string&, const std::string&) {
  return CallForgeplan([](forgeplan::IForgeplanService& AService) { return AService.CancelBuild(); });
}

}  // namespace

void RegisterBuildProfileCancel(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "buildprofile_cancel";
  def.Description =
      std::string(
          "Cancels the running build run after the current step - a step that is building is not interrupted; the "
          "remaining steps become \"notRun\". Refused when no run is active. Returns the state like "
          "buildprofile_status; wait for the end with buildprofile_status and waitSeconds. ") +
      kForgeplanNeeded;
  def.ReturnType = mrtJson;
  def.Func = BuildProfileCancel;
}

}  // namespace zant::mcp
