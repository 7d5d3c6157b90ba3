// buildprofile_list.
#include "Zant.MCP.Tool.BuildProfileList.h"

#include "Zant.Forgeplan.Intf.h"
#include "Zant.MCP.BuildProfile.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

TMcpToolResult BuildProfileList(const std::string&, const std::string&) {
  const std::string project = rtl::Trim(GetParamStr("project"));
  if (project.empty()) return ProjectRequiredResult();
  return CallForgeplan([&](forgeplan::IForgeplanService& AService) { return AService.ListBuildProfiles(project); });
}

}  // namespace

void RegisterBuildProfileList(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "buildprofile_list";
  def.Description =
      std::string("Lists the build profiles of a project, or with project=\"GROUP\" of the open project group (Zant "
                  "Forgeplan). Returns \"profiles\" (the names), \"version\" (the version settings of the project or "
                  "group), \"available\" (what the IDE offers: the enabled platforms and existing configurations of a "
                  "project, or the projects of the group with their profile names) and \"notes\" (problems found while "
                  "loading and checking, e.g. a cell whose platform is no longer enabled). Read one profile with "
                  "buildprofile_get. ") +
      kForgeplanNeeded;
  def.ReadOnly = true;
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("project", kProjectParamText, mptString, true);
  def.Func = BuildProfileList;
}

}  // namespace zant::mcp
