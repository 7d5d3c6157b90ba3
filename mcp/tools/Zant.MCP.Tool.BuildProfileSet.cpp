// buildprofile_set.
#include "Zant.MCP.Tool.BuildProfileSet.h"

#include "Zant.Forgeplan.Intf.h"
#include "Zant.MCP.BuildProfile.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Turns one tool call into one SetBuildProfile call on the Forgeplan service. The handler reads
// its values through GetParamStr, which is why its two string arguments stay unnamed, and answers
// with the first missing one in the order project, profile, data. It does not parse the JSON. The
// registration at the end publishes the name, the texts and the parameters, and ties them to the
// handler.
TMcpToolResult BuildProfileSet(const std::string&, const std::string&) {
  const std::string project = rtl::Trim(GetParamStr("project"));
  const std::string profile = rtl::Trim(GetParamStr("profile"));
  // Handed on as sent: the service reads it.
  const std::string data = GetParamStr("data");
  if (project.empty()) return ProjectRequiredResult();
  if (profile.empty()) return ProfileRequiredResult();
  // Trimmed for the test alone: a text of blanks is refused, while blanks around an object travel
  // on unchanged.
  if (rtl::Trim(data).empty()) return ToolErrorResult("data is required - a JSON object.");
  // The lambda borrows project, profile and data by reference, so it has to finish before this
  // function returns.
  return CallForgeplan(
      [&](forgeplan::IForgeplanService& AService) { return AService.SetBuildProfile(project, profile, data); });
}

}  // namespace

// Add hands out a reference, so the fields set below land in the registry's own entry without a
// further call.
void RegisterBuildProfileSet(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "buildprofile_set";
  def.Description =
      std::string(
          "Writes a build profile and creates it if it does not exist yet. Read the profile with buildprofile_get, "
          "change it and pass the object back as \"data\" - or pass only the members to change. Only members present "
          "in data change; \"cells\" (project) and \"items\" (group) replace the whole list; inside \"version\" every "
          "member counts on its own. The informational members (scope, project, group, available, notes, pendingSave) "
          "may come back unchanged; the profile named in data must be the addressed one (renaming is "
          "buildprofile_rename). Cells need enabled platforms and buildable configurations, never the common base "
          "configuration \"Base\"; items need projects of the group and their existing profiles, an empty profile name "
          "meaning none for that project; a counted build number needs a project version of its own. Unknown members "
          "and invalid values are errors: all findings come back together in \"errors\" and nothing is written. On "
          "success the answer is the profile as stored plus \"pendingSave\": true - the project or group file is marked "
          "modified and written with the IDE's next save (editor_save_all writes it now), and the Forgeplan window "
          "reloads. Refused while a build run is active or a modal IDE dialog is open - an open profile editor would "
          "overwrite the change when it closes. ") +
      kForgeplanNeeded;
  // Sending the same data twice asks for the same stored profile, because data carries values and
  // not increments.
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("project", kProjectParamText, mptString, true);
  def.AddParam("profile", "Name of the build profile (case-insensitive).", mptString, true);
  def.AddParam("data", "JSON object with the members to write, in the form buildprofile_get returns.", mptJson, true);
  def.Func = BuildProfileSet;
}

}  // namespace zant::mcp
