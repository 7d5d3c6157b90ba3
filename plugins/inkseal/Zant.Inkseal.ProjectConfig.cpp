// Project signing settings as JSON: resolving the project in the open group, validating changes, writing and
// confirming them.
#include "Zant.Inkseal.ProjectConfig.h"

#include <filesystem>

#include "Zant.Inkseal.Common.h"
#include "Zant.Inkseal.ProjectSettings.h"
#include "Zant.Inkseal.Signer.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"
#include "vcl/Windows.h"
#include "win/Paths.h"

namespace zant::inkseal {
namespace {

// Reads and changes the signing settings of a project in the open group, taking and returning JSON
// text. Both entry points first resolve the caller's project text to one project, and failures
// come back as an object with an "error" member. A change starts from the stored settings,
// collects the problems of all given members, saves only when there are none, then loads again to
// confirm. Successful reads and changes share one answer builder, which loads the settings afresh
// instead of taking the caller's copy.
constexpr const char* kAllowed = "enabled, description, url, configurations";

// Puts the separator before each item except the first, so an empty list gives "" and a single
// item stands alone.
std::string Joined(const std::vector<std::string>& AItems, const std::string& ASeparator) {
  std::string text;
  for (size_t i = 0; i < AItems.size(); ++i) text += (i ? ASeparator : "") + AItems[i];
  return text;
}

// Works on the path text without touching the disk: folder /work/suite and file
// /work/suite/app/App.dproj give app/App.dproj. Without a folder the file name comes back
// unchanged.
std::string RelativeTo(const std::string& AFolder, const std::string& AFile) {
  if (AFolder.empty()) return AFile;
  return std::filesystem::path(AFile).lexically_relative(AFolder).string();
}

// Builds the success reply for reading and changing alike. Because it loads the settings itself,
// it reports what the project holds now. The pendingSave member appears only when the flag is set,
// so a plain read lacks it.
std::string Answer(const rtl::IntfPtr<ota::IOTAProject>& AProject, bool APendingSave) {
  const TInksealProjectSettings settings = LoadProjectSigningSettings(AProject);
  rtl::TJson json = rtl::TJson::object();
  json["project"] = AProject->GetFileName();
  json["enabled"] = settings.Enabled;
  json["description"] = settings.Description;
  json["url"] = settings.Url;
  rtl::TJson configurations = rtl::TJson::array();
  // The stored list is one text separated by semicolons; blank parts are dropped, so "Release;
  // ;Debug" becomes ["Release","Debug"].
  for (const std::string& item : rtl::SplitString(settings.Configurations, ";"))
    if (!rtl::Trim(item).empty()) configurations.push_back(rtl::Trim(item));
  json["configurations"] = configurations;
  rtl::TJson available = rtl::TJson::array();
  for (const std::string& name : BuildableConfigurations(AProject)) available.push_back(name);
  json["available"] = rtl::TJson{{"configs", available}};
  std::string reason;
  // This call has to come before reason is read on the next line, since it receives that variable
  // as its argument.
  json["canSign"] = CanSign(reason);
  json["reason"] = reason;
  if (APendingSave) json["pendingSave"] = true;
  return rtl::JsonToString(json, false);
}

// Call this only inside a catch block: it takes no exception argument and relies on the one being
// handled.
std::string ExceptionJson() {
  const TCaughtException e = CaughtException();
  return ErrorJson(e.ClassName + ": " + e.Message);
}

}  // namespace

std::string ErrorJson(const std::string& AText) { return rtl::JsonToString(rtl::TJson{{"error", AText}}, false); }

// The "errors" array carries every problem, even a single one. One problem is also spelled out in
// "error"; three give "3 problems" there. Callers pass a list that is not empty.
std::string ProblemsJson(const std::vector<std::string>& AProblems) {
  rtl::TJson json = rtl::TJson::object();
  json["error"] = AProblems.size() == 1
                      ? "Nothing was changed: " + AProblems[0]
                      : rtl::Format("Nothing was changed - %d problems, see \"errors\".", static_cast<int>(AProblems.size()));
  json["errors"] = AProblems;
  return rtl::JsonToString(json, false);
}

// Tries paths over all projects first and bare names second, so a path can pick one of two
// projects with the same name. Comparison ignores case. A null result always comes with a text in
// AFailure; on success that text is empty.
rtl::IntfPtr<ota::IOTAProject> ResolveGroupProject(const std::string& AProject, std::string& AFailure) {
  AFailure.clear();
  // "/" and "\" name the same folder; the key is compared as this machine writes paths.
  const std::string key = win::ToNativePath(rtl::Trim(AProject));
  if (key.empty()) {
    AFailure = "project is required - a project of the open project group (name, file name, path relative to the group or "
               "full path).";
    return nullptr;
  }
  const rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::GetProjectContextService();
  const rtl::IntfPtr<ota::IOTAProjectGroup> group = modules ? modules->GetMainProjectGroup() : nullptr;
  if (!group) {
    AFailure = "No project group is open.";
    return nullptr;
  }
  const std::string folder = rtl::ExtractFileDir(group->GetFileName());
  std::vector<rtl::IntfPtr<ota::IOTAProject>> projects;
  // Null entries are skipped here, so the loops below can use each project without checking.
  for (int i = 0; i < group->GetProjectCount(); ++i)
    if (rtl::IntfPtr<ota::IOTAProject> project = group->GetProject(i)) projects.push_back(project);

  const bool absolute = !key.empty() && key[0] == '/';
  for (const auto& project : projects) {
    const std::string file = project->GetFileName();
    // A bare file name can already match here: with App.dproj directly in the group folder and
    // another in sub, "App.dproj" picks the first and is not reported as ambiguous.
    if (rtl::SameText(key, RelativeTo(folder, file))) return project;
    if (!absolute && !folder.empty() && rtl::SameText(rtl::ExpandFileName(rtl::CombinePath(folder, key)), file)) return project;
    if (absolute && rtl::SameText(rtl::ExpandFileName(key), file)) return project;
  }
  std::vector<rtl::IntfPtr<ota::IOTAProject>> matches;
  std::vector<std::string> names, paths;
  for (const auto& project : projects) {
    const std::string file = rtl::ExtractFileName(project->GetFileName());
    const std::string name = rtl::ChangeFileExt(file, "");
    names.push_back(name);
    // The key may be given with or without its extension. Paths are collected alongside the
    // matches so that an ambiguous name can be answered with texts that the path pass accepts.
    if (rtl::SameText(key, file) || rtl::SameText(key, name)) {
      matches.push_back(project);
      paths.push_back(RelativeTo(folder, project->GetFileName()));
    }
  }
  if (matches.size() == 1) return matches[0];
  if (matches.size() > 1)
    AFailure = rtl::Format("Project \"%s\" is ambiguous - pass the path: %s", AProject, Joined(paths, ", "));
  else
    AFailure = rtl::Format("Project \"%s\" is not in the open project group. Projects: %s", AProject, Joined(names, ", "));
  return nullptr;
}

// Gives "" when the project, its options, the configurations interface or the base configuration
// is absent; callers must treat that as no base name.
std::string BaseConfigurationName(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configurations;
  if (AProject)
    if (rtl::IntfPtr<ota::IOTAProjectOptions> options = AProject->GetProjectOptions()) rtl::Supports(options, configurations);
  if (!configurations) return {};
  const rtl::IntfPtr<ota::IOTABuildConfiguration> base = configurations->GetBaseConfiguration();
  return base ? base->GetName() : std::string();
}

// Returns the names joined by semicolons in the order requested, using the project's spelling and
// dropping duplicates: ["release","Release","Debug"] becomes "Release;Debug". Any bad item adds a
// problem and makes the result "", so the caller must check AProblems before using it.
std::string ValidateConfigurations(const rtl::IntfPtr<ota::IOTAProject>& AProject, const rtl::TJson& AValue,
                                   std::vector<std::string>& AProblems) {
  if (!AValue.is_array()) {
    AProblems.push_back("\"configurations\" must be a list of configuration names.");
    return {};
  }
  if (AValue.empty()) {
    AProblems.push_back("\"configurations\" must not be empty - the Inkseal would load an empty list as \"Release\" "
                        "(ZANT/Zant_Inkseal#2). To switch signing off, set enabled=false.");
    return {};
  }
  const std::vector<std::string> buildable = BuildableConfigurations(AProject);
  const std::string base = BaseConfigurationName(AProject);
  const std::string buildableText = Joined(buildable, ", ");
  std::vector<std::string> accepted;
  // The list may already hold problems from other members, so only growth beyond this count marks
  // these configurations as bad.
  const size_t problemsBefore = AProblems.size();
  for (const rtl::TJson& item : AValue) {
    if (!item.is_string()) {
      AProblems.push_back("\"configurations\" must contain names (text) only.");
      continue;
    }
    const std::string name = rtl::Trim(item.get<std::string>());
    auto found = std::find_if(buildable.begin(), buildable.end(), [&](const std::string& b) { return rtl::SameText(b, name); });
    if (found != buildable.end()) {
      if (std::none_of(accepted.begin(), accepted.end(), [&](const std::string& a) { return rtl::SameText(a, *found); }))
        accepted.push_back(*found);
    } else if (!base.empty() && rtl::SameText(name, base)) {
      // The base name gets its own message because it does exist in the project; it just cannot be
      // chosen.
      AProblems.push_back(rtl::Format("\"%s\" is the common base of all configurations and is not built on its own "
                                      "(buildable: %s).",
                                      name, buildableText));
    } else {
      AProblems.push_back(rtl::Format("The project has no buildable configuration \"%s\" (buildable: %s).", name, buildableText));
    }
  }
  return AProblems.size() == problemsBefore ? Joined(accepted, ";") : std::string();
}

std::string GetProjectConfig(const std::string& AProject) {
  try {
    std::string failure;
    const rtl::IntfPtr<ota::IOTAProject> project = ResolveGroupProject(AProject, failure);
    if (!project) return ErrorJson(failure);
    return Answer(project, false);
  } catch (...) {
    return ExceptionJson();
  }
}

// All or nothing: one bad member leaves the project unchanged, even if the others are valid.
std::string SetProjectConfig(const std::string& AProject, const std::string& AChanges) {
  try {
    std::string failure;
    const rtl::IntfPtr<ota::IOTAProject> project = ResolveGroupProject(AProject, failure);
    if (!project) return ErrorJson(failure);
    // Checked before the settings are loaded; a held mouse capture blocks the change just as a
    // modal form does.
    if ((vcl::Application && vcl::Application->ModalLevel() > 0) || vcl::GetCapture())
      return ErrorJson("A modal IDE dialog is open - an open Inkseal project dialog would overwrite the change when it "
                       "closes. Close it and try again.");
    rtl::TJson changes;
    if (!rtl::JsonTryParse(AChanges, changes) || !changes.is_object())
      return ErrorJson("The changes must be a JSON object with at least one of enabled, description, url, configurations.");
    // Starting from the stored values keeps every member the caller leaves out as it was.
    TInksealProjectSettings settings = LoadProjectSigningSettings(project);
    std::vector<std::string> problems;
    if (changes.empty())
      problems.push_back("Nothing to change - give at least one of enabled, description, url, configurations.");
    for (const auto& [name, value] : changes.items()) {
      if (name == "enabled") {
        if (value.is_boolean())
          settings.Enabled = value.get<bool>();
        else
          problems.push_back("\"enabled\" must be true or false.");
      } else if (name == "description") {
        if (value.is_string())
          settings.Description = rtl::Trim(value.get<std::string>());
        else
          problems.push_back("\"description\" must be text (\"\" clears it).");
      } else if (name == "url") {
        if (value.is_string())
          settings.Url = rtl::Trim(value.get<std::string>());
        else
          problems.push_back("\"url\" must be text (\"\" clears it).");
      } else if (name == "configurations") {
        settings.Configurations = ValidateConfigurations(project, value, problems);
      } else {
        // An unknown member counts as a problem, so a misspelt name stops the save instead of
        // being ignored.
        problems.push_back(rtl::Format("Unknown member \"%s\" - allowed: %s.", name, kAllowed));
      }
    }
    // Must stay ahead of the save: settings may be partly changed by now, but so far only in this
    // local copy.
    if (!problems.empty()) return ProblemsJson(problems);
    SaveProjectSigningSettings(project, settings);
    const TInksealProjectSettings stored = LoadProjectSigningSettings(project);
    // Compares exact text, including case and the order of configurations, against what was just
    // loaded back.
    if (stored.Enabled != settings.Enabled || stored.Description != settings.Description || stored.Url != settings.Url ||
        stored.Configurations != settings.Configurations)
      return ErrorJson("The settings did not take effect in the project - see the Zant tab of the IDE message window.");
    return Answer(project, true);
  } catch (...) {
    return ExceptionJson();
  }
}

}  // namespace zant::inkseal
