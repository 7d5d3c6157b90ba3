// project_get_info and project_get_units: read-only, on the main thread, without the IDE lock.
#include "Zant.MCP.Tool.GetProjectInfo.h"

#include "Zant.MCP.ProjectOptions.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Guid.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// The body fills the answer object or names the error; an exception becomes "Error: " + its message.
using TProjectReader = std::function<rtl::TJson(const IntfPtr<ota::IOTAProject>&)>;

// The common frame of both tools: it finds the project, lets AReader build the answer and turns it
// into JSON text. AReader runs inside the try on the main thread, so a reader may use the IDE's
// interfaces and throw without handling errors itself.
TMcpToolResult ReadProject(const std::string& AProjectParam, const TProjectReader& AReader) {
  return RunOnMainThread([&]() -> TMcpToolResult {
    try {
      // Tested before the lookup, so that a missing service is reported as such and not as an
      // unknown project.
      if (!plugin::IDEService<ota::IOTAModuleServices>())
        return ToolErrorResult("Error: IOTAModuleServices not available");
      IntfPtr<ota::IOTAProject> project = FindProject(AProjectParam);
      // With no project found, the text returned by ResolveProjectParam becomes the error message.
      if (!project) return ToolErrorResult(ResolveProjectParam(AProjectParam));
      return TMcpToolResult(rtl::JsonToString(AReader(project)));
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
  });
}

rtl::TJson ProjectInfo(const IntfPtr<ota::IOTAProject>& AProject) {
  rtl::TJson j{{"name", rtl::ExtractFileName(AProject->GetFileName())},
               {"fileName", AProject->GetFileName()},
               {"guid", rtl::UpperCase(rtl::GUIDToString(AProject->GetProjectGUID()))},
               {"moduleCount", AProject->GetModuleCount()}};
  // platform and configuration are added only when the configurations can be had, and
  // configuration only when one is active. A client has to treat both members as optional.
  TConfigs configs;
  if (TryGetConfigurations(AProject, configs)) {
    j["platform"] = configs->GetActivePlatformName();
    if (configs->GetActiveConfiguration()) j["configuration"] = configs->GetActiveConfigurationName();
  }
  return j;
}

// Null module entries are skipped, so the list can be shorter than the moduleCount that
// ProjectInfo reports.
rtl::TJson ProjectUnits(const IntfPtr<ota::IOTAProject>& AProject) {
  // Created as an array from the start, so a project without modules answers with [] and not with
  // null.
  rtl::TJson units = rtl::TJson::array();
  for (int i = 0; i < AProject->GetModuleCount(); ++i)
    if (IntfPtr<ota::IOTAModuleInfo> m = AProject->GetModule(i))
      units.push_back(
          rtl::TJson{{"name", m->GetName()}, {"fileName", m->GetFileName()}, {"formName", m->GetFormName()}});
  return rtl::TJson{{"units", std::move(units)}};
}

// Sets up what the two tools share and returns the registry's entry by reference. Func is still
// unset then: each caller has to assign it.
TMCPToolDef& AddReadTool(TToolRegistry& ARegistry, const std::string& AName, const std::string& ADescription) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = AName;
  def.Description = ADescription;
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("project", ProjectParamDescription, mptString, true);
  return def;
}

}  // namespace

void RegisterGetProjectInfo(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddReadTool(
      ARegistry, "project_get_info",
      "Returns information about the Delphi project named by \"project\" (name, path, platform, configuration, GUID, "
      "module count)");
  // The parameter is read here, before ReadProject moves to the main thread. The two tools differ
  // only in the reader they pass.
  def.Func = [](const std::string&, const std::string&) { return ReadProject(GetParamStr("project"), ProjectInfo); };
}

void RegisterGetProjectUnits(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddReadTool(
      ARegistry, "project_get_units",
      "Lists all units/files in the Delphi project named by \"project\" with name, file path and form name");
  def.Func = [](const std::string&, const std::string&) { return ReadProject(GetParamStr("project"), ProjectUnits); };
}

}  // namespace zant::mcp
