// project_get_options: the option table's values for a configuration and platform as the build evaluates them.
#include "Zant.MCP.Tool.ProjectGetOptions.h"

#include "Zant.MCP.ProjectOptions.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Resolves project, configuration and platform in that order, then reads each option of the table
// twice, once with its details and once as the plain build value. Standard exceptions from these
// steps become an error text instead of leaving the function.
TMcpToolResult OptionsBody(const std::string& AProjectParam, const std::string& AConfigParam,
                           const std::string& APlatformParam) {
  try {
    IntfPtr<ota::IOTAProject> project = FindProject(AProjectParam);
    if (!project) return ToolErrorResult(ResolveProjectParam(AProjectParam));
    TConfigs configs;
    if (!TryGetConfigurations(project, configs))
      return ToolErrorResult("Error: this project does not expose build configurations.");
    // An empty parameter means the active configuration or platform. The names are fetched at the
    // time of the call, so the same request can describe another node after the user has switched
    // in the IDE.
    const std::string config = AConfigParam.empty() ? configs->GetActiveConfigurationName() : AConfigParam;
    std::string platform = APlatformParam.empty() ? configs->GetActivePlatformName() : APlatformParam;
    std::string error;
    // The configuration is resolved with an empty platform on purpose. The option reads below take
    // this node together with the platform name, rather than a node that already belongs to one
    // platform.
    TBuildNode node = ResolveConfig(configs, config, "", error);
    if (!node) return ToolErrorResult(error);
    // The second lookup supplies the platform name as the node itself holds it. Its failure counts
    // just when the caller named a platform; if the name came from the active platform, the read
    // goes on with that name and the error text is ignored.
    if (TBuildNode pn = ResolveConfig(configs, config, platform, error))
      platform = pn->GetPlatform();
    else if (!APlatformParam.empty())
      return ToolErrorResult(error);
    // The active pair is reported next to the pair that was read, so a caller who asked for
    // Release can see that, say, Debug is what the next compile uses.
    rtl::TJson j{{"project", rtl::ExtractFileName(project->GetFileName())},
                 {"configuration", config},
                 {"platform", platform},
                 {"activeConfiguration", configs->GetActiveConfigurationName()},
                 {"activePlatform", configs->GetActivePlatformName()},
                 {"buildChain", MSBuildChainNames(node, platform)}};
    rtl::TJson details = rtl::TJson::object();
    rtl::TJson differs = rtl::TJson::array();
    for (const TMcpProjectOption& o : AllProjectOptions()) {
      rtl::TJson d = DescribeOption(node, platform, o);
      // The presence of "ideShows" is the sign that dialog and build disagree on this option. It
      // has to be tested before the next line moves the object away.
      if (d.contains("ideShows")) differs.push_back(o.Name);
      details[o.Name] = std::move(d);
    }
    j["details"] = std::move(details);
    // The plain values go to the top level, beside keys such as "project" and "platform". An
    // option of the same name would overwrite such a key, so names in the option table must not
    // collide with them.
    for (const TMcpProjectOption& o : AllProjectOptions()) j[o.Name] = BuildValue(node, platform, o);
    // Both keys are left out when nothing differs, so a missing "ideDiffers" means that no option
    // carried an "ideShows" entry.
    if (!differs.empty()) {
      j["ideDiffers"] = std::move(differs);
      j["note"] =
          "The IDE's options dialog shows other values for the fields in \"ideDiffers\" than the build uses (see "
          "\"ideShows\" in their details). The values above are the build's.";
    }
    // Two outcomes are kept apart: without an options object the key "targetExtension" is missing,
    // while a failed read leaves it present but empty.
    if (IntfPtr<ota::IOTAProjectOptions> options = project->GetProjectOptions()) {
      std::string ext;
      // This inner handler catches everything, so that one unreadable value does not cost the
      // caller all the options gathered above.
      try {
        ext = ota::OptionValueToString(options->GetOptionValue("TargetExtension"));
      } catch (...) {
        ext.clear();
      }
      j["targetExtension"] = ext;
    }
    return TMcpToolResult(rtl::JsonToString(j, true));
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: ") + e.what());
  }
}

TMcpToolResult GetOptions(const std::string&, const std::string&) {
  const std::string project = GetParamStr("project");
  // Trimming makes a value of blanks count as left out, and OptionsBody then falls back to the
  // active one. The project gets no such fallback: blank text is refused here, before any work is
  // sent to the main thread.
  const std::string config = rtl::Trim(GetParamStr("config"));
  const std::string platform = rtl::Trim(GetParamStr("platform"));
  if (rtl::Trim(project).empty())
    return ToolErrorResult(
        "Error: \"project\" is required (name or path) - the active project is deliberately not used as a fallback.");
  // Capturing by reference relies on the call returning the finished result, while the three
  // strings are still alive.
  return RunOnMainThread([&] { return OptionsBody(project, config, platform); });
}

}  // namespace

void RegisterProjectGetOptions(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_get_options";
  def.Description =
      "Returns compiler and project options: output directory, unit output directory, the package output di"
      "rectories (bplOutputDir for the .bpl, dcpOutputDir for the .dcp - a package does not put its .bpl in"
      "to outputDir), search path, conditional defines, unit scope names, runtime packages, run parameters "
      "(Debugger_RunParams), the resource compiler for the project's .rc files (resourceCompiler, resourceC"
      "odePage, resourceOutputDir - their detail lists the \"allowedValues\" where there is a fixed set), the"
      " version information (version, verInfoKeys, the individual VerInfo_* numbers and flags) and the buil"
      "d configuration. Every value is the one the BUILD uses for that configuration and platform: it is fo"
      "rmed the way MSBuild evaluates the .dproj, along the nodes listed in \"buildChain\" (e.g. Base, Base/W"
      "in32, Release, ReleaseSetup, ReleaseSetup/Win32). The IDE's options dialog can show something else: "
      "it lets the platform node of a derived configuration (ReleaseSetup/Win32) inherit from its parent's "
      "platform node (Release/Win32), which MSBuild never applies there. Where the two differ, the field's "
      "detail carries the IDE's value as \"ideShows\", and \"ideDiffers\" names those fields. Exception: runPar"
      "ams is read by the IDE alone (no build target looks at it) - its value is the one the IDE hands to t"
      "he debugger. The \"version\" entry is the drift check: its detail reports the number built from the fo"
      "ur VerInfo_* fields, the FileVersion/ProductVersion carried inside VerInfo_Keys, which of those prop"
      "erties this node holds itself (\"locallySet\" - the rest only look right because they are inherited an"
      "d will follow the parent), and an \"inconsistency\" text whenever the two sources disagree. Compare tw"
      "o platforms by reading the same configuration twice. Read from the same build configuration project_"
      "set_options writes to, so the two always agree. Defaults to the ACTIVE configuration and platform - "
      "what the next compile uses; pass config/platform to inspect another node of the tree. Besides the pl"
      "ain values, \"details\" reports per field what this node itself carries (\"own\" - empty when it holds n"
      "o value of its own), what it inherits (\"inherited\") and whether inheritance is on (\"merged\" - the $("
      "DCC_UnitSearchPath) tail that pulls in the global IDE library path). These are the PROJECT'S OWN val"
      "ues. The global IDE library path - where all installed components and most libraries (DevExpress, TM"
      "S, ...) live - is inherited on top of them through that tail and is deliberately NOT repeated here, "
      "so a unit can be perfectly reachable although it appears nowhere in these values. Read that list wit"
      "h ide_get_library_paths before concluding that a path is missing. Change any of it with project_set_"
      "options, never by editing the .dproj.";
  // Holds as long as OptionsBody merely reads; a step that writes an option or switches the active
  // configuration would make this flag wrong.
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("project",
               "Project name or path (e.g. \"MyApp.dproj\"). Required - there is no fallback to the active project, "
               "which the user may have switched.",
               mptString, true);
  // Optional here and for the platform below: a missing value arrives in GetOptions as empty text,
  // which selects the active one.
  def.AddParam("config",
               "Configuration to read (e.g. \"Debug\", \"Release\", or \"Base\" for the values shared by all of "
               "them). Default: the active configuration.",
               mptString, false);
  def.AddParam("platform", "Platform to read (Win32, Win64, ...). Default: the active platform.", mptString, false);
  def.Func = GetOptions;
}

}  // namespace zant::mcp
