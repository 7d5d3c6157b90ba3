// The configuration tools: project_get_config, project_set_config, project_set_platforms, project_add_config and
// project_remove_config. Every change goes through the IDE and is saved by it; answers give the state read back.
#include "Zant.MCP.Tool.ProjectConfig.h"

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

// Five handlers share one path: read the arguments, refuse missing ones, then give RunConfigBody a
// lambda that works on the project on the main thread. The four that change something hold the IDE
// lock, finish all their checks before the first change, and call SaveProject only when something
// was changed. Answers are read from the IDE afterwards, mostly by ConfigStateJson, so they show
// what took effect and not what was asked for. AddConfigTool sets the flags common to the
// registrations at the end.
const char* const ShortProjectText = "Project name (e.g. \"MyApp.dproj\") or full file path.";

// Messages and answers name the project without its folder.
std::string FileNameOf(const IntfPtr<ota::IOTAProject>& AProject) {
  return rtl::ExtractFileName(AProject->GetFileName());
}

// Reads the IDE's state at the moment of the call, so handlers that change something call it after
// the change. AConfigs is used without a check and must be set, which RunConfigBody ensures for
// handlers that ask for configurations.
rtl::TJson ConfigStateJson(const IntfPtr<ota::IOTAProject>& AProject, const TConfigs& AConfigs) {
  const std::string active = AConfigs->GetActiveConfigurationName();
  rtl::TJson configs = rtl::TJson::array();
  for (int i = 0; i < AConfigs->GetConfigurationCount(); ++i) {
    TBuildNode c = AConfigs->GetConfiguration(i);
    // Empty entries are skipped, so the array can be shorter than the IDE's count.
    if (!c) continue;
    TBuildNode parent = c->GetParent();
    // The root configuration has no parent and gets an explicit null, so the "parent" key is
    // present in each entry.
    configs.push_back(rtl::TJson{{"name", c->GetName()},
                                 {"active", rtl::SameText(c->GetName(), active)},
                                 {"parent", parent ? rtl::TJson(parent->GetName()) : rtl::TJson(nullptr)},
                                 {"childCount", c->GetChildCount()}});
  }
  return rtl::TJson{{"project", FileNameOf(AProject)},
                    {"activeConfiguration", active},
                    {"activePlatform", AConfigs->GetActivePlatformName()},
                    {"platforms", EnabledPlatforms(AProject)},
                    {"configurations", std::move(configs)}};
}

// All five tools send their success answers through here, which keeps the layout the same.
TMcpToolResult Indented(const rtl::TJson& AJson) { return TMcpToolResult(rtl::JsonToString(AJson, true)); }

// Callers use this only after a real change; a request that changes nothing must leave the project
// file alone.
void SaveProject(const IntfPtr<ota::IOTAProject>& AProject) {
  // Marks the project before the save, so the IDE sees it as having changes to write.
  AProject->MarkModified();
  // In the ToolsAPI the first argument would ask for a new file name, and the second saves without
  // asking the user. Both are set so that no dialog appears.
  AProject->Save(false, true);
}

using TConfigBody = std::function<TMcpToolResult(const IntfPtr<ota::IOTAProject>&, const TConfigs&)>;

// The main-thread part every tool shares: the project, its configurations (unless ANeedConfigs is off), and every
// exception answered as an error.
TMcpToolResult RunConfigBody(const std::string& AProjectParam, bool ANeedConfigs, const TConfigBody& ABody) {
  return RunOnMainThread([&]() -> TMcpToolResult {
    try {
      IntfPtr<ota::IOTAProject> project = FindProject(AProjectParam);
      if (!project) return ToolErrorResult(ProjectParamErrorText(AProjectParam));
      TConfigs configs;
      // The lookup runs in either case, but its failure counts only if the tool needs
      // configurations. Otherwise the body still runs and must not touch the configs it receives,
      // which is why SetPlatforms leaves that parameter unnamed.
      if (!TryGetConfigurations(project, configs) && ANeedConfigs)
        return ToolErrorResult("Error: this project does not expose build configurations.");
      return ABody(project, configs);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
  });
}

// Returns true when the caller has to stop and return AResult; otherwise AResult stays untouched.
// A name of blanks counts as missing.
bool ProjectMissing(const std::string& AProject, TMcpToolResult& AResult) {
  if (!rtl::Trim(AProject).empty()) return false;
  AResult = ToolErrorResult("Error: \"project\" is required.");
  return true;
}

// --- project_get_config ---

TMcpToolResult GetConfig(const std::string&, const std::string&) {
  const std::string project = GetParamStr("project");
  TMcpToolResult r;
  if (ProjectMissing(project, r)) return r;
  // Only reads, and unlike the other four handlers it opens no TIdeLockScope.
  return RunConfigBody(project, true, [](const IntfPtr<ota::IOTAProject>& p, const TConfigs& c) {
    return Indented(ConfigStateJson(p, c));
  });
}

// --- project_set_config ---

TMcpToolResult SetConfig(const std::string&, const std::string&) {
  // Held until the handler returns, so checking, switching and saving belong to one reservation.
  TIdeLockScope lock("project_set_config");
  const std::string project = GetParamStr("project");
  // Trimmed so that an argument of blanks counts as not given in the test below.
  const std::string config = rtl::Trim(GetParamStr("config"));
  const std::string platform = rtl::Trim(GetParamStr("platform"));
  TMcpToolResult r;
  if (ProjectMissing(project, r)) return r;
  if (config.empty() && platform.empty()) return ToolErrorResult("Error: pass \"config\", \"platform\" or both.");
  return RunConfigBody(project, true, [&](const IntfPtr<ota::IOTAProject>& p, const TConfigs& c) {
    TBuildNode found;
    // The assignment inside the condition is intended: found stays empty when no configuration was
    // asked for, and the lines below take that as "leave it alone".
    if (!config.empty() && !(found = FindConfiguration(c, config)))
      return ToolErrorResult(rtl::Format("Error: no configuration named \"%s\" in %s. Available: %s", config,
                                         FileNameOf(p), ConfigurationNames(c)));
    std::string canonical;
    // Checked before the configuration is switched, so a valid configuration with a bad platform
    // changes nothing. From here on canonical is compared and passed to the IDE, not the caller's
    // text; it stays empty when no platform was given.
    if (!platform.empty() && !TryEnabledPlatform(p, platform, canonical))
      return ToolErrorResult(PlatformNotEnabledMessage(p, platform));
    // Compares without case. With Debug and Win32 active, a call for "debug" and "Win64" gives
    // configChanges false and platformChanges true, so only the platform is switched.
    const bool configChanges = found && !rtl::SameText(found->GetName(), c->GetActiveConfigurationName());
    const bool platformChanges = !canonical.empty() && !rtl::SameText(canonical, p->GetCurrentPlatform());
    if (configChanges) c->SetActiveConfiguration(found);
    if (platformChanges) {
      IntfPtr<ota::IOTAProjectPlatforms> platforms;
      if (rtl::Supports(p, platforms)) platforms->SetCurrentPlatform(canonical);
    }
    const bool changed = configChanges || platformChanges;
    // When both already match, the project is neither marked nor saved and its file stays as it
    // is.
    if (changed) SaveProject(p);
    // Built after the switch, so it holds the state as the IDE now reports it.
    rtl::TJson j = ConfigStateJson(p, c);
    j["changed"] = changed;
    if (!changed) j["note"] = "The requested configuration/platform is already active - nothing was switched or saved.";
    return Indented(j);
  });
}

// --- project_set_platforms ---

TMcpToolResult SetPlatforms(const std::string&, const std::string&) {
  TIdeLockScope lock("project_set_platforms");
  const std::string project = GetParamStr("project");
  const std::string enable = rtl::Trim(GetParamStr("enable"));
  const std::string disable = rtl::Trim(GetParamStr("disable"));
  TMcpToolResult r;
  if (ProjectMissing(project, r)) return r;
  if (enable.empty() && disable.empty()) return ToolErrorResult("Error: pass \"enable\", \"disable\" or both.");
  // Passes false because platforms come from an interface of their own; a project without build
  // configurations can still be handled here.
  return RunConfigBody(project, false, [&](const IntfPtr<ota::IOTAProject>& p, const TConfigs&) {
    IntfPtr<ota::IOTAProjectPlatforms> platforms;
    if (!rtl::Supports(p, platforms))
      return ToolErrorResult("Error: this project does not expose its platforms (IOTAProjectPlatforms).");
    // The platforms this project could target, whether enabled or not. Requests are checked
    // against this list, and it supplies the spelling used later.
    const std::vector<std::string> possible = platforms->GetSupportedPlatforms();
    std::string possibleList;
    for (const auto& s : possible) possibleList += (possibleList.empty() ? "" : ", ") + s;
    std::vector<std::string> toEnable, toDisable;
    // Pass 0 goes through the enable list, pass 1 through the disable list. Both are checked to
    // the end before the first change, so a bad last entry in "disable" also stops the platforms
    // to be enabled.
    for (int pass = 0; pass < 2; ++pass)
      for (const std::string& entry : SplitEntries(pass == 0 ? enable : disable)) {
        std::string name;
        // Takes over the IDE's spelling: "win64" becomes "Win64" if that is how the project lists
        // it. If name stays empty, the project cannot target the entry.
        for (const auto& s : possible)
          if (rtl::SameText(s, entry)) name = s;
        if (name.empty())
          return ToolErrorResult(
              rtl::Format("Error: project %s cannot target platform \"%s\". Possible: %s - nothing "
                          "was changed.",
                          FileNameOf(p), entry, possibleList));
        // Applies only to the disable pass; naming the active platform under "enable" is allowed
        // and simply has no effect if it is already enabled.
        if (pass == 1 && rtl::SameText(name, p->GetCurrentPlatform()))
          return ToolErrorResult(
              rtl::Format("Error: \"%s\" is the active platform of %s and cannot be disabled - "
                          "switch to another one with project_set_config first. Nothing was "
                          "changed.",
                          name, FileNameOf(p)));
        (pass == 0 ? toEnable : toDisable).push_back(name);
      }
    // Tells whether the project already has the platform, enabled or not. It asks the IDE again on
    // each call, so a platform added earlier in the loop is found: with "Win64;Win64" the second
    // entry sees it as enabled and is skipped.
    auto isOne = [&](const std::string& AName) {
      for (const auto& s : platforms->GetPlatforms())
        if (rtl::SameText(s, AName)) return true;
      return false;
    };
    std::vector<std::string> enabled, disabled;
    for (const std::string& name : toEnable) {
      // The order matters: GetEnabled is asked only for platforms the project has. Those already
      // enabled are skipped and do not appear in the answer's "enabled" list.
      if (isOne(name) && platforms->GetEnabled(name)) continue;
      // A platform the project does not have yet must be added before it can be enabled.
      if (!isOne(name)) platforms->AddPlatform(name);
      platforms->SetEnabled(name, true);
      enabled.push_back(name);
    }
    // Runs after the enabling loop, so a platform named in both lists ends up disabled.
    for (const std::string& name : toDisable) {
      // A platform the project does not have counts as disabled already.
      if (!isOne(name) || !platforms->GetEnabled(name)) continue;
      platforms->SetEnabled(name, false);
      disabled.push_back(name);
    }
    // Both lists hold only platforms that were really switched, so two empty lists mean that there
    // is nothing to save.
    const bool changed = !enabled.empty() || !disabled.empty();
    if (changed) SaveProject(p);
    return Indented(rtl::TJson{{"project", FileNameOf(p)},
                               {"platforms", EnabledPlatforms(p)},
                               {"changed", changed},
                               {"enabled", enabled},
                               {"disabled", disabled}});
  });
}

// --- project_add_config ---

const char* const ForbiddenNameChars = "'\"$%@;<>()&*?|\\/:";

// Returns the error text, or an empty string for a usable name. Expects a trimmed name, so one of
// blanks is reported as missing.
std::string ValidateConfigName(const std::string& AName) {
  if (AName.empty()) return "Error: \"name\" is required - the name of the new configuration.";
  // The loop variable must be unsigned: as a signed char, a byte above 127, as in accented
  // letters, would be negative, count as less than 32 and be refused as a control character.
  // "Release;Setup" fails at the semicolon.
  for (unsigned char ch : AName)
    if (ch < 32 || std::string(ForbiddenNameChars).find(static_cast<char>(ch)) != std::string::npos)
      return rtl::Format(
          "Error: the configuration name \"%s\" contains a character that would break the .dproj (not allowed: %s and "
          "control characters). Nothing was added.",
          AName, std::string(ForbiddenNameChars));
  return {};
}

TMcpToolResult AddConfig(const std::string&, const std::string&) {
  TIdeLockScope lock("project_add_config");
  const std::string project = GetParamStr("project");
  const std::string name = rtl::Trim(GetParamStr("name"));
  const std::string parent = rtl::Trim(GetParamStr("parent"));
  TMcpToolResult r;
  if (ProjectMissing(project, r)) return r;
  // Name and parent are checked before the main thread is involved, as neither test needs the
  // project.
  if (const std::string error = ValidateConfigName(name); !error.empty()) return ToolErrorResult(error);
  if (parent.empty())
    return ToolErrorResult(
        "Error: \"parent\" is required - the configuration the new one inherits from, e.g. \"Release\".");
  return RunConfigBody(project, true, [&](const IntfPtr<ota::IOTAProject>& p, const TConfigs& c) {
    // Besides refusing duplicates, this makes the lookup after adding meaningful: a name that was
    // not there before and is there now must have been added.
    if (FindConfiguration(c, name))
      return ToolErrorResult(
          rtl::Format("Error: %s already has a configuration named \"%s\". Existing: %s - nothing "
                      "was added.",
                      FileNameOf(p), name, ConfigurationNames(c)));
    // Looked up before anything is added, because the IDE call needs the parent's node and not
    // just its name.
    TBuildNode parentNode = FindConfiguration(c, parent);
    if (!parentNode)
      return ToolErrorResult(
          rtl::Format("Error: no configuration named \"%s\" in %s to inherit from. Available: %s - "
                      "nothing was added.",
                      parent, FileNameOf(p), ConfigurationNames(c)));
    c->AddConfiguration(name, parentNode);
    // Success is judged by looking the name up again, since the call above gives no result that is
    // read here.
    TBuildNode added = FindConfiguration(c, name);
    if (!added)
      return ToolErrorResult(
          rtl::Format("Error: the IDE did not add the configuration \"%s\" to %s - it is not listed "
                      "afterwards.",
                      name, FileNameOf(p)));
    // Reached only once the new configuration is found, so a failed attempt is not saved.
    SaveProject(p);
    rtl::TJson j = ConfigStateJson(p, c);
    TBuildNode actualParent = added->GetParent();
    // Name, key, parent and platforms come from the new node itself, so they can differ from the
    // arguments.
    j["added"] = rtl::TJson{{"name", added->GetName()},
                            {"key", added->GetKey()},
                            {"parent", actualParent ? rtl::TJson(actualParent->GetName()) : rtl::TJson(nullptr)},
                            {"platforms", added->GetPlatforms()}};
    // A different parent is only a warning: the configuration exists and is already saved at this
    // point. Both sides are names reported by the IDE, so the caller's spelling plays no part.
    if (!actualParent || !rtl::SameText(actualParent->GetName(), parentNode->GetName()))
      j["warning"] = rtl::Format("The IDE did not put \"%s\" under \"%s\" - see \"parent\".", name, parent);
    return Indented(j);
  });
}

// --- project_remove_config ---

TMcpToolResult RemoveConfig(const std::string&, const std::string&) {
  TIdeLockScope lock("project_remove_config");
  const std::string project = GetParamStr("project");
  const std::string name = rtl::Trim(GetParamStr("name"));
  TMcpToolResult r;
  if (ProjectMissing(project, r)) return r;
  if (name.empty()) return ToolErrorResult("Error: \"name\" is required - the configuration to remove.");
  return RunConfigBody(project, true, [&](const IntfPtr<ota::IOTAProject>& p, const TConfigs& c) {
    TBuildNode found = FindConfiguration(c, name);
    if (!found)
      return ToolErrorResult(
          rtl::Format("Error: no configuration named \"%s\" in %s. Available: %s - nothing was "
                      "removed.",
                      name, FileNameOf(p), ConfigurationNames(c)));
    TBuildNode base = c->GetBaseConfiguration();
    // The root is recognised by its key and not by the name the caller typed. If the IDE reports
    // no base, this test is skipped.
    if (base && rtl::SameText(found->GetKey(), base->GetKey()))
      return ToolErrorResult(
          "Error: \"Base\" is the root every configuration inherits from and cannot be removed. Nothing was removed.");
    // Used twice: to refuse removal of the active configuration, and after the removal to notice
    // whether the IDE has switched to another one.
    const std::string remembered = c->GetActiveConfigurationName();
    if (rtl::SameText(found->GetName(), remembered))
      return ToolErrorResult(
          rtl::Format("Error: \"%s\" is the active configuration of %s - switch to another one with "
                      "project_set_config first. Nothing was removed.",
                      found->GetName(), FileNameOf(p)));
    // Removal is refused as long as other configurations inherit from this one. The message lists
    // them, so the caller knows what to remove first.
    if (found->GetChildCount() > 0) {
      std::string children;
      for (int i = 0; i < found->GetChildCount(); ++i)
        if (TBuildNode child = found->GetChild(i)) children += (children.empty() ? "" : ", ") + child->GetName();
      return ToolErrorResult(
          rtl::Format("Error: other configurations inherit from \"%s\" (%s) - remove them first. "
                      "Nothing was removed.",
                      found->GetName(), children));
    }
    // Copied now because the node is released on the next line, while the name is still needed for
    // the removal, the check and the answer.
    const std::string removedName = found->GetName();
    // Gives up our reference before the IDE removes the configuration, so that no interface to a
    // removed node is held.
    found = nullptr;
    c->RemoveConfiguration(removedName);
    // The lookup decides whether the removal worked; if the name is still listed, the handler
    // returns without saving.
    if (FindConfiguration(c, removedName))
      return ToolErrorResult(
          rtl::Format("Error: the IDE did not remove the configuration \"%s\" from %s - it is still "
                      "listed afterwards.",
                      removedName, FileNameOf(p)));
    bool switchedBack = false;
    // Example: Debug is active, ReleaseSetup is removed and the IDE moves to Release. The names
    // differ, Debug is found again and made active. If the active configuration did not move,
    // nothing is set.
    if (!rtl::SameText(c->GetActiveConfigurationName(), remembered))
      if (TBuildNode again = FindConfiguration(c, remembered)) {
        c->SetActiveConfiguration(again);
        switchedBack = true;
      }
    // Comes after switching back, so that the project is saved with the restored configuration
    // active.
    SaveProject(p);
    rtl::TJson j = ConfigStateJson(p, c);
    j["removed"] = removedName;
    // Read once more, because switchedBack only says that switching back was tried. Same name
    // without a switch gives no remark, same name after a switch gives the note, and a different
    // name gives the warning.
    const std::string now = c->GetActiveConfigurationName();
    if (rtl::SameText(now, remembered) && switchedBack)
      j["note"] = rtl::Format("The IDE switched the active configuration while removing; \"%s\" was made active again.",
                              remembered);
    else if (!rtl::SameText(now, remembered))
      j["warning"] = rtl::Format(
          "The IDE switched the active configuration from \"%s\" to \"%s\" while removing, and "
          "switching back failed - use project_set_config.",
          remembered, now);
    return Indented(j);
  });
}

// Fills in what the five registrations have in common and returns the registry's own entry; the
// caller still has to add the parameters and set Func. Tools that are not read-only are refused
// while an IDE dialog is open.
TMCPToolDef& AddConfigTool(TToolRegistry& ARegistry, const std::string& AName, bool AReadOnly, bool ADestructive,
                           bool AIdempotent, const std::string& ADescription) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = AName;
  def.Description = ADescription;
  def.ReadOnly = AReadOnly;
  def.Destructive = ADestructive;
  def.Idempotent = AIdempotent;
  def.RefuseIfDialogOpen = !AReadOnly;
  def.ReturnType = mrtJson;
  return def;
}

const char* const NeverEditDproj =
    "Never edit the .dproj to do this: it is a nested XML tree, and the IDE buffer writes its own view back on the "
    "next save - a one-line configuration edit has been observed to drop 34 unit references.";

}  // namespace

// The three flags are read-only, destructive and idempotent, in that order. As a read-only tool it
// remains usable while an IDE dialog is open.
void RegisterGetConfig(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddConfigTool(
      ARegistry, "project_get_config", true, false, false,
      "Returns the active build configuration and platform of the Delphi project named by \"project\", its enabled "
      "platforms and every build configuration with its \"parent\" (null for Base) and \"childCount\" (child "
      "configurations, not platform nodes). Call it before project_compile or ide_run_application to check what is "
      "about to be built: Debug and Release usually differ in output directory, so a smoke test against the wrong one "
      "silently uses a stale executable. Switch with project_set_config, or pass platform/configuration to "
      "project_compile for one build.");
  def.AddParam("project",
               "Project name (e.g. \"MyApp.dproj\") or full file path. Pass it explicitly - do not rely on the active "
               "project, it may have been switched.",
               mptString, true);
  def.Func = GetConfig;
}

// Marked idempotent: a repeated call finds the state already active, switches nothing and answers
// changed:false.
void RegisterSetConfig(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddConfigTool(
      ARegistry, "project_set_config", false, false, true,
      std::string("Switches the active build CONFIGURATION and/or PLATFORM of the Delphi project named by \"project\" "
                  "through the IDE itself and saves the project file so the change survives a restart. ") +
          NeverEditDproj +
          " project_clean and ide_run_application act on whatever is active here, project_compile too unless it is "
          "given its own platform/configuration. At least one of config and platform is required; only ENABLED "
          "platforms can be made active (enable others with project_set_platforms). The answer reports the state "
          "read back from the IDE, not the requested value, plus \"changed\": if the requested state is already "
          "active, nothing is switched or saved and the answer says changed:false.");
  def.AddParam("project", ShortProjectText, mptString, true);
  def.AddParam("config",
               "Configuration name, e.g. \"Debug\" or \"Release\". Case-insensitive; an unknown name is rejected with "
               "the list of the ones this project defines. Optional since the platform can be switched on its own - "
               "but config or platform must be given.",
               mptString, false);
  def.AddParam("platform",
               "Platform name, e.g. \"Win32\" or \"Win64\". Case-insensitive; a platform that is not enabled in the "
               "project is rejected with the list of enabled ones. Optional - but config or platform must be given.",
               mptString, false);
  def.Func = SetConfig;
}

// Marked idempotent, since platforms already in the requested state are skipped and then nothing
// is saved.
void RegisterSetPlatforms(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddConfigTool(
      ARegistry, "project_set_platforms", false, false, true,
      "Enables and disables target platforms of the Delphi project named by \"project\" through the IDE, as the "
      "Projects window does with \"Target Platforms > Add Platform\" and its enable/disable switch, and saves the "
      "project file. Only an enabled platform can be made active (project_set_config) or built (project_compile). A "
      "platform the project type cannot target is rejected, and so is disabling the active platform - in both cases "
      "nothing is changed. The answer lists the enabled platforms read back, the ones this call switched, and "
      "\"changed\" (false when every platform was already in the requested state, and then the project is not "
      "saved).");
  def.AddParam("project", ShortProjectText, mptString, true);
  def.AddParam("enable",
               "Platforms to enable, semicolon-separated, e.g. \"Win64\" or \"Win32;Win64\". Case-insensitive. "
               "Optional - but enable or disable must be given.",
               mptString, false);
  def.AddParam("disable",
               "Platforms to disable, semicolon-separated. The active platform cannot be disabled - switch it first "
               "with project_set_config. Optional - but enable or disable must be given.",
               mptString, false);
  def.Func = SetPlatforms;
}

// Not idempotent: a second identical call fails because the name then exists.
void RegisterAddConfig(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddConfigTool(
      ARegistry, "project_add_config", false, false, false,
      std::string("Adds a build CONFIGURATION to the Delphi project named by \"project\" as the child of an existing "
                  "one through the IDE, as the Configuration Manager does, and saves the project file. The new "
                  "configuration inherits every setting from its parent (e.g. \"Release\"): without values of its own "
                  "it builds like the parent, into the parent's output folder pattern with its own name for "
                  "$(Config). Give it values of its own afterwards with project_set_options (config=<name>, without "
                  "platform). A name that exists, a parent that does not exist and a name with characters that would "
                  "break the .dproj are rejected, and nothing is added. The answer is the state like "
                  "project_get_config plus \"added\" with name, key, parent and platforms; project_remove_config "
                  "removes it again. ") +
          NeverEditDproj);
  def.AddParam("project", ShortProjectText, mptString, true);
  def.AddParam("name",
               "Name of the new configuration, e.g. \"ReleaseSetup\". Must not exist in the project yet "
               "(case-insensitive).",
               mptString, true);
  def.AddParam("parent",
               "Existing configuration the new one inherits from, e.g. \"Release\" or \"Base\". Case-insensitive; an "
               "unknown name is rejected with the list of the ones the project defines.",
               mptString, true);
  def.Func = AddConfig;
}

// The only one of the five marked destructive, as the settings of the configuration are lost with
// it. A repeated call ends in an error because the name is no longer found.
void RegisterRemoveConfig(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddConfigTool(
      ARegistry, "project_remove_config", false, true, false,
      std::string("Removes a build CONFIGURATION of the Delphi project named by \"project\" through the IDE and saves "
                  "the project file - the counterpart to project_add_config. Its own settings go with it. Refused for "
                  "\"Base\", for the active configuration (switch first with project_set_config) and for a "
                  "configuration other configurations inherit from (remove those first); in each case nothing is "
                  "removed. The active configuration stays active: the IDE switches it while removing, the tool "
                  "switches back and says so in \"note\". The answer is the state like project_get_config plus "
                  "\"removed\". ") +
          NeverEditDproj);
  def.AddParam("project", ShortProjectText, mptString, true);
  def.AddParam("name",
               "Name of the configuration to remove. Case-insensitive; an unknown name is rejected with the list of "
               "the ones the project defines.",
               mptString, true);
  def.Func = RemoveConfig;
}

}  // namespace zant::mcp
