// inkseal_get_config.
#include "Zant.MCP.Tool.InksealGetConfig.h"

#include "Zant.Inkseal.Intf.h"
#include "Zant.MCP.Inkseal.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Reads a project's code signing settings through the Inkseal plugin. The handler trims and checks
// the project name, then passes a callback to CallInksealConfig, which supplies the configuration
// interface and produces the tool result. Nothing is changed, so the tool is registered as
// read-only and idempotent.
TMcpToolResult InksealGetConfig(const std::string&, const std::string&) {
  const std::string project = rtl::Trim(GetParamStr("project"));
  // A name of only blanks is empty after trimming and gets the same answer as a missing one,
  // before the plugin is asked.
  if (project.empty()) return InksealProjectRequiredResult();
  // The callback captures the local project name by reference, so it must run before this function
  // returns.
  return CallInksealConfig([&](inkseal::IInksealProjectConfig& AConfig) { return AConfig.GetProjectConfig(project); });
}

}  // namespace

void RegisterInksealGetConfig(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "inkseal_get_config";
  def.Description =
      "Returns the code signing settings of a project, as the Zant Inkseal plugin keeps them in the .dproj: "
      "{\"project\": the project file, \"enabled\": whether the build output is signed after each successful build "
      "of a listed configuration, \"description\" and \"url\": what signtool gets as /d and /du, \"configurations\": "
      "the build configurations after whose build the project is signed, \"available\":{\"configs\": the "
      "buildable configurations of the project}, \"canSign\": whether this machine can sign right now, \"reason\": "
      "why not}. \"available\", \"canSign\" and \"reason\" are information only; the machine-wide signing "
      "configuration itself is not part of the answer. Change the settings with inkseal_set_config; server_status "
      "reports under \"inkseal\" whether the plugin is loaded and whether signing is ready. Needs the Zant Inkseal "
      "plugin.";
  def.ReadOnly = true;
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("project", kInksealProjectParamText, mptString, true);
  def.Func = InksealGetConfig;
}

}  // namespace zant::mcp
