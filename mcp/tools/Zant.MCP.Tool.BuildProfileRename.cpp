// buildprofile_rename.
#include "Zant.MCP.Tool.BuildProfileRename.h"

#include "Zant.Forgeplan.Intf.h"
#include "Zant.MCP.BuildProfile.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

TMcpToolResult BuildProfileRename(const std::string&, const std::string&) {
  const std::string project = rtl::Trim(GetParamStr("project"));
  const std::string profile = rtl::Trim(GetParamStr("profile"));
  const std::string newName = rtl::Trim(GetParamStr("newName"));
  if (project.empty()) return ProjectRequiredResult();
  if (profile.empty()) return ProfileRequiredResult();
  if (newName.empty()) return ToolErrorResult("newName is required.");
  return CallForgeplan([&](forgeplan::IForgeplanService& AService) {
    return AService.RenameBuildProfile(project, profile, newName);
  });
}

}  // namespace

void RegisterBuildProfileRename(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "buildprofile_rename";
  def.Description =
      std::string(
          "Renames a build profile. Group profiles that refer to a renamed project profile are NOT updated - as in the "
          "profile editor; they show up in \"notes\" afterwards. Returns the profile under its new name (like "
          "buildprofile_get) plus \"pendingSave\": true - the change is written with the IDE's next save "
          "(editor_save_all writes it now). Refused while a build run is active or a modal IDE dialog is open. ") +
      kForgeplanNeeded;
  def.ReturnType = mrtJson;
  def.AddParam("project", kProjectParamText, mptString, true);
  def.AddParam("profile", "Current name of the build profile (case-insensitive).", mptString, true);
  def.AddParam("newName", "New name; must not be taken by another profile.", mptString, true);
  def.Func = BuildProfileRename;
}

}  // namespace zant::mcp
