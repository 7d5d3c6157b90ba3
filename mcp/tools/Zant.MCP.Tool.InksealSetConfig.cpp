// inkseal_set_config.
#include "Zant.MCP.Tool.InksealSetConfig.h"

#include "Zant.Inkseal.Intf.h"
#include "Zant.MCP.Inkseal.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// No client can send it: tells a missing argument from an empty one.
const std::string kNotGiven(1, '\0');

// Collects the arguments that were really passed into a JSON object of changes and hands its text
// to SetProjectConfig through CallInksealConfig. Optional arguments are read with kNotGiven as
// default, so an absent one leaves its key out while an empty text stays a change of its own. The
// checks made here end in an error result before the plugin is called. The registration below
// describes the parameters and installs this handler.
TMcpToolResult InksealSetConfig(const std::string&, const std::string&) {
  const std::string project = rtl::Trim(GetParamStr("project"));
  const std::string enabled = GetParamStr("enabled", kNotGiven);
  const std::string description = GetParamStr("description", kNotGiven);
  const std::string url = GetParamStr("url", kNotGiven);
  const std::string configurations = GetParamStr("configurations", kNotGiven);
  // The value was trimmed above, so a project name of blanks counts as missing too.
  if (project.empty()) return InksealProjectRequiredResult();
  rtl::TJson changes = rtl::TJson::object();
  if (enabled != kNotGiven) {
    // The argument is compared as text without regard to case: "TRUE" is accepted, while "1" or an
    // empty text ends in the error below.
    if (rtl::SameText(enabled, "true")) changes["enabled"] = true;
    else if (rtl::SameText(enabled, "false")) changes["enabled"] = false;
    else return ToolErrorResult(rtl::Format("enabled must be true or false, not \"%s\".", enabled));
  }
  // An empty text is passed on as "" and clears the setting; the comparison drops only an argument
  // that was not given.
  if (description != kNotGiven) changes["description"] = description;
  if (url != kNotGiven) changes["url"] = url;
  if (configurations != kNotGiven) {
    rtl::TJson list;
    // The list arrives as JSON text. Only its shape is checked here: "ReleaseSetup" without
    // brackets is refused, while [] passes this test and goes on to the plugin.
    if (!rtl::JsonTryParse(configurations, list) || !list.is_array())
      return ToolErrorResult("configurations must be a list of configuration names, e.g. [\"ReleaseSetup\"].");
    changes["configurations"] = std::move(list);
  }
  // With only "project" given, changes is still {} here, and the call ends as an error instead of
  // an empty write.
  if (changes.empty())
    return ToolErrorResult("Nothing to change - pass at least one of enabled, description, url, configurations.");
  const std::string text = rtl::JsonToString(changes);
  return CallInksealConfig(
      [&](inkseal::IInksealProjectConfig& AConfig) { return AConfig.SetProjectConfig(project, text); });
}

}  // namespace

void RegisterInksealSetConfig(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "inkseal_set_config";
  def.Description =
      "Changes the code signing settings of a project - only the parameters passed change, at least one is needed. "
      "enabled=true signs the build output after each successful build of one of the listed configurations. "
      "description and url go to signtool as /d and /du; an empty text clears them. configurations replaces the "
      "whole list and must name buildable configurations of the project (not the common base \"Base\"). An empty "
      "list is refused, because the plugin would read it as the Release configuration - switch signing off with "
      "enabled=false instead. All findings come back together in \"errors\" and nothing is written. On success the "
      "answer is the settings as stored (like inkseal_get_config) plus \"pendingSave\": true - the project file is "
      "only marked modified and is written by the IDE's next save (editor_save_all writes it now). Refused while a "
      "modal IDE dialog is open, because an open Inkseal project dialog would overwrite the change when it closes. "
      "Builds started by project_compile sign like builds from the IDE. Needs the Zant Inkseal plugin; "
      "server_status reports under \"inkseal\" whether it is loaded.";
  // Passing the same values again stores the same settings, so a client may repeat the call.
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("project", kInksealProjectParamText, mptString, true);
  def.AddParam("enabled", "Sign after each successful build of a listed configuration.", mptBoolean, false);
  def.AddParam("description",
               "Description of the signed content (signtool /d); Windows shows it in the User Account Control prompt. "
               "\"\" clears it.",
               mptString, false);
  def.AddParam("url", "Address with more information about the content (signtool /du). \"\" clears it.", mptString,
               false);
  def.AddParam("configurations",
               "Build configurations after whose build the project is signed, e.g. [\"ReleaseSetup\"]; replaces the "
               "whole list, must not be empty.",
               mptArrayOfStrings, false);
  def.Func = InksealSetConfig;
}

}  // namespace zant::mcp
