// buildprofile_get.
#include "Zant.MCP.Tool.BuildProfileGet.h"

#include "Zant.Forgeplan.Intf.h"
#include "Zant.MCP.BuildProfile.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

TMcpToolResult BuildProfileGet(const std::string&, const std::string&) {
  const std::string project = rtl::Trim(GetParamStr("project"));
  const std::string profile = rtl::Trim(GetParamStr("profile"));
  if (project.empty()) return ProjectRequiredResult();
  if (profile.empty()) return ProfileRequiredResult();
  return CallForgeplan(
      [&](forgeplan::IForgeplanService& AService) { return AService.GetBuildProfile(project, profile); });
}

}  // namespace

void RegisterBuildProfileGet(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "buildprofile_get";
  def.Description =
      std::string(
          "Returns one build profile completely - the form buildprofile_set takes back. Project profile: "
          "{\"scope\":\"project\", \"project\":<.dproj path>, \"profile\":<name>, \"cells\":[{\"platform\",\"config\"}], "
          "\"version\":{\"enabled\", \"value\", \"countBuild\" (None|PerRun|PerStep), \"disableIdeAutoInc\"}, "
          "\"available\":{\"platforms\", \"configs\"}, \"notes\":[]}. Group profile (project=\"GROUP\"): "
          "{\"scope\":\"group\", \"group\":<.groupproj path>, \"profile\":<name>, \"hotkey\", \"items\":[{\"project\":<path "
          "relative to the group>, \"profile\":<project profile>}], \"version\":{\"override\" "
          "(None|MajorMinor|MajorMinorRelease|Full), \"value\", \"overrideCountBuild\", \"countBuild\"}, "
          "\"available\":{\"projects\":[{\"project\", \"profiles\"}]}, \"notes\":[]}. \"version\" belongs to the whole "
          "project or group, not only to this profile; \"available\" and \"notes\" are information only. ") +
      kForgeplanNeeded;
  def.ReadOnly = true;
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("project", kProjectParamText, mptString, true);
  def.AddParam("profile", "Name of the build profile (case-insensitive).", mptString, true);
  def.Func = BuildProfileGet;
}

}  // namespace zant::mcp
