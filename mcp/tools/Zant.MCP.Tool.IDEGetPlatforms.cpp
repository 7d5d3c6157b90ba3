// ide_get_platforms.
#include "Zant.MCP.Tool.IDEGetPlatforms.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Paths.h"

namespace zant::mcp {

namespace {

// Reports the platforms a project supports together with its current platform and configuration.
// The project parameter is read first; the lambda on the main thread resolves it with FindProject
// and either fills lJson or sets lError. The answer names the project that was found, so the
// client can check that it is the intended one.
TMcpToolResult GetPlatforms(const std::string&, const std::string&) {
  const std::string lProjectParam = GetParamStr("project");
  return JsonOnMainThread([&](rtl::TJson& lJson, std::string& lError) {
    rtl::IntfPtr<ota::IOTAProject> project = FindProject(lProjectParam);
    if (!project) {
      // The message is built from the parameter as it was passed.
      lError = ProjectParamErrorText(lProjectParam);
      return;
    }
    lJson["project"] = rtl::ExtractFileName(project->GetFileName());
    lJson["currentPlatform"] = project->GetCurrentPlatform();
    lJson["currentConfiguration"] = project->GetCurrentConfiguration();
    rtl::TJson platforms = rtl::TJson::array();
    // Platform support is a separate interface. A project without it still gets an answer, with an
    // empty supportedPlatforms array instead of an error.
    if (auto p = project.As<ota::IOTAProjectPlatforms>())
      for (const std::string& name : p->GetSupportedPlatforms()) platforms.push_back(name);
    lJson["supportedPlatforms"] = std::move(platforms);
  });
}

}  // namespace

void RegisterIDEGetPlatforms(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_platforms";
  def.Description =
      "Returns the target platforms (Win32, Win64, Android, etc.) the project named in \"project\" can be built for, "
      "with its current platform and configuration. supportedPlatforms are the valid ones, not necessarily enabled - "
      "project_get_config reports the enabled platforms.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("project",
               "Project name or path (e.g. \"MyApp.dproj\"). Pass this explicitly to target the intended project - do "
               "not rely on the active project (it may have been switched).",
               mptString, true);
  def.Func = GetPlatforms;
}

}  // namespace zant::mcp
