// buildprofile_remove.
#include "Zant.MCP.Tool.BuildProfileRemove.h"

#include "Zant.Forgeplan.Intf.h"
#include "Zant.MCP.BuildProfile.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

TMcpToolResult BuildProfileRemove(const std::string&, const std::string&) {
  const std::string project = rtl::Trim(GetParamStr("project"));
  const std::string profile = rtl::Trim(GetParamStr("profile"));
  if (project.empty()) return ProjectRequiredResult();
  if (profile.empty()) return ProfileRequiredResult();
  return CallForgeplan(
      [&](forgeplan::IForgeplanService& AService) { return AService.RemoveBuildProfile(project, profile); });
}

}  // namespace

void RegisterBuildProfileRemove(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "buildprofile_remove";
  def.Description =
      std::string(
          "Deletes a build profile. References to it - group profiles that point at a removed project profile - stay "
          "and show up in \"notes\". Returns the remaining profiles like buildprofile_list plus \"removed\" (the name) "
          "and \"pendingSave\": true - the change is written with the IDE's next save (editor_save_all writes it now). "
          "Refused while a build run is active or a modal IDE dialog is open. ") +
      kForgeplanNeeded;
  def.Destructive = true;
  def.ReturnType = mrtJson;
  def.AddParam("project", kProjectParamText, mptString, true);
  def.AddParam("profile", "Name of the build profile (case-insensitive).", mptString, true);
  def.Func = BuildProfileRemove;
}

}  // namespace zant::mcp
