// project_set_options: one option into one node of the configuration tree, saved through the IDE, answered with
// the values read back.
#include "Zant.MCP.Tool.ProjectSetOptions.h"

#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.ProjectOptions.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Checks a request to write one project option, carries it out on the IDE's main thread and
// answers with JSON read back from the configuration tree. SetOptions gathers the parameters into
// a TSetOptionsCall and turns away bad input before the main thread is involved. SetOptionsBody
// then finds the project and the node, applies the option, saves if something changed, and only
// after that describes the result. Failures come back as error results with a plain text, except a
// version mismatch, which keeps its full JSON answer. RegisterSetOptions publishes the tool and
// its parameters, with SetOptions as the handler.
struct TSetOptionsCall {
  // Config and Platform are stored trimmed, Project and Value as they were passed. An empty
  // Platform means the configuration node itself, not one of its platform nodes.
  std::string Project, Value, Config, Platform;
  TMcpProjectOption Option;
  // The default is only a starting value: SetOptions replaces it with the option's default mode or
  // the parsed one before the call is used.
  TMcpOptionMode Mode = omAppend;
};

// Expects a call that has passed the checks in SetOptions, because option, mode and value are not
// tested again here. Each early return comes before ApplyOption, so a project or node that cannot
// be resolved leaves the project file as it was.
TMcpToolResult SetOptionsBody(const TSetOptionsCall& A) {
  try {
    IntfPtr<ota::IOTAProject> project = FindProject(A.Project);
    if (!project) return ToolErrorResult(ProjectParamErrorText(A.Project));
    TConfigs configs;
    if (!TryGetConfigurations(project, configs))
      return ToolErrorResult("Error: this project does not expose build configurations.");
    std::string error;
    // The configuration node is resolved without a platform because the answer needs it
    // separately: for its name, for DescribeOption and for VersionReport. An omitted config
    // arrives here as an empty string, since SetOptions fills in no default, so ResolveConfig has
    // to make the choice.
    TBuildNode configNode = ResolveConfig(configs, A.Config, "", error);
    if (!configNode) return ToolErrorResult(error);
    // This is the node that gets written. With config=Release and platform=Win64 it is resolved
    // for that pair while configNode stays at Release; with an empty platform both calls have the
    // same arguments.
    TBuildNode target = ResolveConfig(configs, A.Config, A.Platform, error);
    if (!target) return ToolErrorResult(error);
    // A write to a whole configuration names no platform, yet ApplyOption and
    // EntriesStillEffective take one to check against, so the active platform stands in. For
    // example, platform="" while Win64 is active checks against Win64, although the value is
    // written to the configuration node.
    const std::string checkPlatform = A.Platform.empty() ? configs->GetActivePlatformName() : A.Platform;
    std::vector<TMcpSkippedPath> skipped;
    // The project's folder goes along as the base for relative entries, so that "..\Lib" can be
    // compared with an absolute library path. Entries left out because the global path covers them
    // come back in skipped, and the return value alone decides whether the project is saved.
    const bool changed = ApplyOption(target, A.Option, A.Mode, A.Value, rtl::ExtractFileDir(project->GetFileName()),
                                     checkPlatform, skipped);
    // When nothing changed, the project is neither marked nor saved, so a repeated call does not
    // rewrite the project file.
    if (changed) {
      project->MarkModified();
      // The first argument keeps the file name, so no Save As dialog appears; the second saves
      // without asking the user. Both matter because nobody may be at the IDE to answer a dialog
      // while the tool call waits.
      project->Save(false, true);
    }
    // "option" is the name from the option record that was found, not the caller's spelling, while
    // "platform" repeats the request and is therefore empty for a write to the configuration node.
    // "changed" tells a real write from a call that found nothing to do.
    rtl::TJson j{{"project", rtl::ExtractFileName(project->GetFileName())},
                 {"option", A.Option.Name},
                 {"msbuildProperty", A.Option.MSBuildProperty},
                 {"mode", OptionModeName(A.Mode)},
                 {"config", configNode->GetName()},
                 {"platform", A.Platform},
                 {"changed", changed},
                 {"activeConfiguration", configs->GetActiveConfigurationName()},
                 {"activePlatform", configs->GetActivePlatformName()}};
    // The key appears only when something was left out. One call can both write and skip: of two
    // entries, the uncovered one may be written, giving changed=true, while the covered one is
    // listed here with the global path it matched.
    if (!skipped.empty()) {
      rtl::TJson list = rtl::TJson::array();
      for (const TMcpSkippedPath& s : skipped)
        list.push_back(rtl::TJson{
            {"path", s.Entry},
            {"coveredByGlobalLibraryPath", s.GlobalMatch},
            {"reason",
             "Already reachable through the global IDE library path, which this project inherits via the "
             "$(DCC_UnitSearchPath) tail - a project-local entry would be a second route to the same library. Use "
             "ide_get_library_paths to see that list."}});
      j["skipped"] = std::move(list);
    }
    // A removed entry that a parent node still hands down stays in effect: say so instead of a bare "no change".
    if (A.Mode == omRemove) {
      // Asked after the write on purpose: the node's own entries are gone by then, so what is
      // still found must come from further up the tree.
      const std::vector<std::string> still = EntriesStillEffective(target, A.Option, A.Value, checkPlatform);
      if (!still.empty()) {
        j["stillEffective"] = still;
        j["stillEffectiveNote"] =
            "These entries are not (or no longer) this node's own, but it still inherits them from a parent node, "
            "so a build keeps using them. Remove them in the node that sets them (\"buildChain\" and \"details\" of "
            "project_get_options show which one).";
      }
    }
    // Reads the written node back, using the platform the node itself reports rather than the
    // request's text. This has to follow ApplyOption, or the answer would show the old value.
    j["target"] = DescribeOption(configNode, target->GetPlatform(), A.Option);
    // Describes the active configuration, which may be a different node from the one written.
    // After a write to Release while Debug is active, "target" shows Release and "effective" shows
    // Debug. Without an active configuration the key is left out.
    if (TBuildNode active = configs->GetActiveConfiguration())
      j["effective"] = DescribeOption(active, configs->GetActivePlatformName(), A.Option);
    TMcpToolResult result;
    // A version is checked for each configuration and platform below the node, because an own
    // value further down can hide the new one. Inherit is left out, as it carries no value to
    // compare with.
    if (A.Option.Kind == okVersion && A.Mode != omInherit) {
      // Starts as true and is handed to VersionReport, which clears it when an entry does not
      // match A.Value.
      bool allMatch = true;
      j["builds"] = VersionReport(configNode, target->GetPlatform(), A.Value, allMatch);
      if (!allMatch) {
        j["error"] = rtl::Format(
            "Error: version %s is not in effect for every configuration/platform below \"%s\" - see \"builds\" "
            "(matches=false). A build there would still stamp the old version. \"builds\" follows MSBuild: a derived "
            "configuration (e.g. ReleaseSetup below Release) does not get its parent's platform node (Release/Win32) "
            "on build, although the IDE shows it there - and the IDE drops an own value in the derived platform node "
            "that equals the parent's.",
            A.Value, configNode->GetName());
        // The flag is set on the normal result instead of returning ToolErrorResult, so the caller
        // gets the failure together with "builds", "target" and "changed". The write has already
        // been saved at this point and is not undone.
        result.IsError = true;
      }
    }
    result.Text = rtl::JsonToString(j, true);
    return result;
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: ") + e.what());
  }
}

// The checks run from general to specific, since each relies on the one before: the mode is judged
// against the option found, and the value against both. The parameters are read through
// GetParamStr, so the two string arguments stay unnamed.
TMcpToolResult SetOptions(const std::string&, const std::string&) {
  // Held until the function returns, so it spans the checks as well as the work on the main
  // thread.
  TIdeLockScope lock("project_set_options");
  TSetOptionsCall call;
  call.Project = GetParamStr("project");
  const std::string option = rtl::Trim(GetParamStr("option"));
  // Not trimmed, unlike its neighbours: blanks at the ends may belong to the value, so trimming is
  // used below only to test for emptiness.
  call.Value = GetParamStr("value");
  const std::string mode = rtl::Trim(GetParamStr("mode"));
  call.Config = rtl::Trim(GetParamStr("config"));
  call.Platform = rtl::Trim(GetParamStr("platform"));
  if (rtl::Trim(call.Project).empty())
    return ToolErrorResult(
        "Error: \"project\" is required (name or path) - the active project is deliberately not used as a fallback.");
  if (option.empty()) return ToolErrorResult("Error: \"option\" is required. Available: " + ProjectOptionNames());
  if (!FindProjectOption(option, call.Option))
    return ToolErrorResult(rtl::Format("Error: unknown option \"%s\". Available: %s", option, ProjectOptionNames()));
  // The default mode depends on the option, so this can only follow FindProjectOption, which fills
  // call.Option.
  if (mode.empty())
    call.Mode = DefaultOptionMode(call.Option);
  else if (!TryParseOptionMode(mode, call.Mode))
    return ToolErrorResult(rtl::Format("Error: unknown mode \"%s\". Available: %s", mode, OptionModeNames()));
  // Catches a mode that exists but does not fit the option, such as prepend on the single-value
  // outputDir. The message lists the modes that do fit, so the caller can correct the call in one
  // step.
  if (!OptionAllowsMode(call.Option, call.Mode))
    return ToolErrorResult(rtl::Format("Error: mode \"%s\" does not apply to option \"%s\" (%s). Available for it: %s.",
                                       OptionModeName(call.Mode), call.Option.Name, OptionKindName(call.Option.Kind),
                                       AllowedModeNames(call.Option)));
  // A value of blanks counts as empty. With append, "  " is refused here; with replace, "" goes on
  // to ValidateOptionValue, which may still refuse it for the option at hand.
  if (rtl::Trim(call.Value).empty() && call.Mode != omReplace && call.Mode != omInherit)
    return ToolErrorResult(
        "Error: \"value\" is required unless mode is \"replace\" (replace with an empty value clears the field) or "
        "\"inherit\" (which takes no value at all).");
  std::string error;
  if (!ValidateOptionValue(call.Option, call.Mode, call.Value, error)) return ToolErrorResult(error);
  // Capturing by reference works because the result of the body is returned from here, so call
  // stays alive on this stack frame until the body has finished.
  return RunOnMainThread([&] { return SetOptionsBody(call); });
}

}  // namespace

void RegisterSetOptions(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_set_options";
  def.Description =
      "Writes one project option of the Delphi project named by \"project\" through the IDE into one node of its "
      "configuration tree and saves the project file - the counterpart of project_get_options, with the same names. "
      "MOST LIBRARIES AND ALL INSTALLED COMPONENTS DO NOT BELONG HERE. Component libraries (DevExpress, TMS, ...) are "
      "reached through the GLOBAL IDE library path (Tools > Options > Language > Delphi > Library), which every "
      "project inherits through the $(DCC_UnitSearchPath) tail of its own search path; a project entry would be a "
      "second route that drifts apart - ide_get_library_paths shows what is covered. This tool is meant for "
      "project-local library folders, such as an API_Base\\ or lib\\ subdirectory next to the .dproj, the case when "
      "a project fails to build with F2613 although the unit exists on disk. Appending or prepending a directory the "
      "global library path already covers is therefore skipped, not written, and listed under \"skipped\" in the "
      "answer. The comparison normalizes to absolute paths, so a relative \"..\\..\\Lib\" is recognized as the same "
      "folder as the absolute spelling. Entries containing $()-macros cannot be compared and are always written. "
      "mode=replace writes verbatim and does not apply that check. Never edit the .dproj to change these values: the "
      "IDE buffer writes its own view back on the next save - a one-line edit has been observed to drop 34 unit "
      "references. List options (searchPath, defines, unitScopeNames, usePackages) keep their inherited values, and "
      "adding a value that is already present does not duplicate it; removing an entry that a parent node still "
      "hands down is reported under \"stillEffective\". RUNTIME PACKAGES: usePackages carries what the Packages page "
      "shows; its values live in the PLATFORM nodes (Base_Win32/Base_Win64), so pass platform=Win32 - writing to the "
      "configuration alone leaves the platform value in place, and that one wins on the next build. VERSION "
      "STAMPING: use option=version with config=Base; it writes the four VerInfo_* numbers and "
      "FileVersion/ProductVersion inside VerInfo_Keys together, the pair that drifts apart when set one at a time "
      "(also through autoIncVersion, which only ever bumps the one block it lives in). Writing to Base and clearing "
      "the per-configuration overrides with mode=inherit makes that drift structurally impossible; setting a single "
      "key of VerInfo_Keys leaves every other key of the block as it was. option=version takes effect for everything "
      "below the node it writes to (without platform also the platform nodes of that configuration and the "
      "configurations derived from it with their platforms, wherever an own value would otherwise hide the new one "
      "on build), and the VerInfo_Keys block it writes is always the full effective block, never just the two "
      "version keys. The answer lists under \"builds\" what each configuration/platform will actually stamp; if any "
      "of them does not match, the call fails (isError) even though something was written. RESOURCE SCRIPTS: a .rc "
      "file entered in the project as <RcCompile> (project_add_file does that) is compiled by the IDE on every build "
      "with the compiler chosen by resourceCompiler; the default brcc (brcc32) fails on resource names containing "
      "dots and on a UTF-8 BOM and reads UTF-8 without BOM as Windows-1252; resourceCompiler=rc handles all of that, "
      "and for .rc files without BOM also resourceCodePage=65001; write both to Base. The answer reports the state "
      "read back from the IDE, not the requested value, and always names the configuration and platform it acted "
      "on: \"target\" for the node written, \"effective\" for the active configuration and platform. Both give the "
      "values the build uses, as project_get_options does; where the IDE's options dialog shows something else, the "
      "IDE's value is there as \"ideShows\".";
  // Repeating a call aims at the same end state: list entries already present are not added twice,
  // and replace writes the same text again.
  def.Idempotent = true;
  def.RefuseIfDialogOpen = true;
  def.ReturnType = mrtJson;
  def.AddParam("project",
               "Project name (e.g. \"MyApp.dproj\") or full file path. Required - there is no fallback to the active "
               "project, because writing a search path into the wrong project only surfaces days later at build time.",
               mptString, true);
  def.AddParam(
      "option",
      "The option to write. searchPath (DCC_UnitSearchPath), defines (DCC_Define), unitScopeNames (DCC_Namespace), "
      "usePackages (DCC_UsePackage: the runtime packages the project links against; platform-node caveat above), "
      "outputDir (DCC_ExeOutput: the .exe/.dll; a package's .bpl does NOT go there), unitOutputDir (DCC_DcuOutput), "
      "bplOutputDir (DCC_BplOutput: where a package puts its .bpl), dcpOutputDir (DCC_DcpOutput: a package's .dcp; "
      "empty = the IDE default), runParams (Debugger_RunParams: the Run > Parameters command line; "
      "ide_run_application can set it directly via its \"parameters\" argument, which writes it into the ACTIVE "
      "configuration and platform - to change or clear what the next run gets, write there as well: config and "
      "platform as \"effective\" names them, e.g. config=Debug, platform=Win32, mode=replace, value=\"\" clears "
      "it; a value written to Base is hidden by that one). RESOURCE COMPILER (for the "
      "project's .rc files): resourceCompiler (BRCC_CompilerToUse: brcc = brcc32, the IDE default; rc = resinator via "
      "cgrc, ships with Delphi; msrc = rc.exe from the Windows SDK; any other value is rejected), resourceCodePage "
      "(BRCC_CodePage: whole number, e.g. 65001 for UTF-8 files without BOM), resourceOutputDir (BRCC_OutputDir: "
      "where the .res is written; empty = the project folder). VERSION INFO: version (writes the four VerInfo_* "
      "numbers AND FileVersion/ProductVersion inside VerInfo_Keys in one go - use this one for release stamping, see "
      "below), verInfoKeys (VerInfo_Keys: the Name=Value block itself), majorVersion, minorVersion, releaseVersion, "
      "buildVersion, verInfoLocale (whole numbers), includeVerInfo, autoIncVersion, verInfoPreRelease, verInfoDebug, "
      "verInfoSpecial, verInfoPrivate, verInfoDLL (true/false). Same names project_get_options returns.",
      mptString, true);
  // Required although it may be blank: clearing with replace and going back with inherit both
  // expect an explicit "", which separates them from a forgotten value.
  def.AddParam("value",
               "The value. For list options this is semicolon-separated and may carry several entries at once; for "
               "verInfoKeys it is semicolon-separated Name=Value pairs; for version it is "
               "\"Major.Minor.Release.Build\"; for resourceCompiler one of brcc, rc, msrc. May be empty only with "
               "mode=replace, which then clears the field (not for resourceCompiler, which only takes its listed "
               "values), or mode=inherit, which takes no value (pass \"\").",
               mptString, true);
  // Optional, and an omitted mode reaches SetOptions as empty text, where DefaultOptionMode
  // supplies the one that suits the option.
  def.AddParam("mode",
               "append (default for list and Name=Value options; adds at the end, and for verInfoKeys sets the named "
               "keys while leaving every other key untouched), prepend (adds in front, so it wins the search - lists "
               "only), remove (drops the given entries or keys), replace (overwrites the whole field; the default for "
               "single-value options), inherit (deletes this node's OWN value so the parent configuration applies "
               "again). inherit is NOT the same as replace with an empty value: that stores an empty own value and "
               "cuts inheritance off, which is how a Release/Win32 block ends up carrying a version its Win64 sibling "
               "never sees. A mode that does not apply to the chosen option is rejected, not silently swapped.",
               mptString, false);
  def.AddParam("config",
               "Configuration to write to. Default \"Base\" - its values apply to every configuration. Pass \"Debug\" "
               "or \"Release\" to write to one of them only.",
               mptString, false);
  def.AddParam("platform",
               "Platform to write to (Win32, Win64, ...). Default empty = write to the configuration itself, which "
               "applies to all its platforms.",
               mptString, false);
  def.Func = SetOptions;
}

}  // namespace zant::mcp
