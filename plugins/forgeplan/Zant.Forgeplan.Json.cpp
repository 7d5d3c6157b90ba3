// The profile JSON form.
#include "Zant.Forgeplan.Json.h"

#include <algorithm>
#include <optional>

#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

namespace zant::forgeplan {
namespace {

using rtl::TJson;

// Converts build profiles and version settings to JSON and back. The writers add members to an
// object the caller supplies, and an answer for a single profile uses member names that the
// matching Apply method accepts again. Each Apply method first reads its input into local values
// while the readers collect messages in FErrors, and it changes the settings only when that list
// is still empty. The readers leave their output alone when a member is absent, so presetting the
// locals from the current settings makes partial data work. Group items name their projects
// through MatchGroupProject, which accepts paths as well as bare file names.
std::string Join(const std::vector<std::string>& AItems) {
  std::string out;
  for (auto& i : AItems) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// Keeps an error message from ending in empty parentheses when a project offers nothing to choose
// from.
std::string JoinOrNone(const std::vector<std::string>& AItems) { return AItems.empty() ? "(none)" : Join(AItems); }

// The entry the trimmed text names, ignoring case, written as the list writes it.
std::optional<std::string> FindText(const std::vector<std::string>& AList, const std::string& AText) {
  // Only the caller's text is trimmed; the list entries are compared as they stand. With "Win32"
  // in the list, " win32 " answers "Win32", so the settings receive the list's spelling and not
  // the caller's.
  const std::string wanted = rtl::Trim(AText);
  for (auto& entry : AList)
    if (rtl::SameText(entry, wanted)) return entry;
  return std::nullopt;
}

// Separators count alike: callers write "/" or "\", the IDE's relative paths use "\" and full paths are native.
std::string Slashed(std::string AText) {
  // Used for comparing and for cutting out file names only; the changed text is never stored or
  // answered.
  std::replace(AText.begin(), AText.end(), '\\', '/');
  return AText;
}

// A plain text comparison: "..\Lib\A.dproj" equals "../lib/a.dproj", but ".." parts are not
// resolved here.
bool SamePathText(const std::string& A, const std::string& B) { return rtl::SameText(Slashed(A), Slashed(B)); }

TJson Strings(const std::vector<std::string>& AItems) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  TJson array = TJson::array();
  for (auto& i : AItems) array.push_back(i);
  return array;
}

TJson ProjectVersion(const TProjectSettings& S) {
  TJson v = TJson::object();
  v["enabled"] = S.HasVersion();
  // The value is written even when "enabled" is false, so a reader must look at "enabled" before
  // using it.
  v["value"] = S.Version().ToString();
  v["countBuild"] = CountBuildText(S.CountBuild());
  v["disableIdeAutoInc"] = S.DisableIdeAutoInc();
  return v;
}

TJson ProjectAvailable(const TProjectOffer& AOffer) {
  TJson a = TJson::object();
  a["platforms"] = Strings(AOffer.Platforms);
  a["configs"] = Strings(AOffer.Configs);
  return a;
}

TJson GroupVersion(const TGroupSettings& S) {
  TJson v = TJson::object();
  // Unlike a project's version, this one has no "enabled" member: "override" states how much of
  // "value" is imposed, and the count setting has a switch of its own.
  v["override"] = VersionOverrideText(S.VersionOverride());
  v["value"] = S.OverrideVersion().ToString();
  v["overrideCountBuild"] = S.OverrideCountBuild();
  v["countBuild"] = CountBuildText(S.CountBuild());
  return v;
}

TJson GroupAvailable(const std::vector<TGroupProjectOffer>& AOffers) {
  TJson projects = TJson::array();
  for (auto& o : AOffers) {
    TJson p = TJson::object();
    // The same path is stored in group items by ReadItems, so a caller can copy it from here into
    // data.items.
    p["project"] = o.Path;
    p["profiles"] = Strings(o.Profiles);
    projects.push_back(std::move(p));
  }
  TJson a = TJson::object();
  a["projects"] = std::move(projects);
  return a;
}

// These two lists only supply the allowed values for error messages; the parsing is done by
// TryCountBuild and TryVersionOverride. A value added there must be added here too, or the
// messages leave it out.
const std::vector<std::string> kCountNames = {"None", "PerRun", "PerStep"};
const std::vector<std::string> kOverrideNames = {"None", "MajorMinor", "MajorMinorRelease", "Full"};

}  // namespace

// Tries paths first and bare file names second. AIndex is a valid position in AOffers only when
// the answer is gmFound; for gmNotFound and gmAmbiguous it stays -1, so callers must check the
// result before indexing.
TGroupProjectMatch MatchGroupProject(const std::string& AText, const std::vector<TGroupProjectOffer>& AOffers,
                                     int& AIndex) {
  AIndex = -1;
  const std::string text = rtl::Trim(AText);
  if (text.empty()) return gmNotFound;
  const std::string native = win::ToNativePath(text);
  const bool absolute = !native.empty() && native[0] == '/';
  // Only an absolute path is expanded. A relative one would be resolved against the process's
  // current directory, which need not be the group's folder, and could then match the wrong
  // project.
  const std::string expanded = absolute ? rtl::ExpandFileName(native) : std::string();
  // A path match wins at once, before names are counted. With "App.dproj" and "test\App.dproj" in
  // the group, the text "App.dproj" finds the first by its path, although the name pass would see
  // two candidates.
  for (size_t i = 0; i < AOffers.size(); ++i) {
    const TGroupProjectOffer& o = AOffers[i];
    if (SamePathText(o.Path, text) || SamePathText(o.FullPath, text) ||
        (absolute && rtl::SameText(expanded, rtl::ExpandFileName(o.FullPath)))) {
      AIndex = static_cast<int>(i);
      return gmFound;
    }
  }
  // The name pass must go through the whole list, because a second hit turns the answer into
  // gmAmbiguous. For "src\App.dproj" and "test\App.dproj", both "App" and "App.dproj" count 2.
  int count = 0, last = -1;
  for (size_t i = 0; i < AOffers.size(); ++i) {
    const std::string name = rtl::ExtractFileName(Slashed(AOffers[i].FullPath));
    // Only the last extension is dropped, so "App.Core.dproj" is found as "App.Core" but not as
    // "App".
    if (rtl::SameText(name, text) || rtl::SameText(rtl::ChangeFileExt(name, ""), text)) {
      ++count;
      last = static_cast<int>(i);
    }
  }
  if (count == 0) return gmNotFound;
  if (count > 1) return gmAmbiguous;
  AIndex = last;
  return gmFound;
}

// ---- writers ---------------------------------------------------------------------------------------------

void TProfileJson::WriteProjectList(TJson& AObject, const TProjectSettings& ASettings, const TProjectOffer& AOffer) {
  std::vector<std::string> names;
  for (auto& p : ASettings.Profiles()) names.push_back(p->Name());
  AObject["profiles"] = Strings(names);
  AObject["version"] = ProjectVersion(ASettings);
  AObject["available"] = ProjectAvailable(AOffer);
}

// The version comes from the project's settings and not from the profile, so the profiles of one
// project all answer the same version block.
void TProfileJson::WriteProjectProfile(TJson& AObject, const TProjectSettings& ASettings, const TProjectProfile& AProfile,
                                       const TProjectOffer& AOffer) {
  TJson cells = TJson::array();
  for (auto& c : AProfile.Cells()) {
    TJson cell = TJson::object();
    cell["platform"] = c.Platform;
    cell["config"] = c.Config;
    cells.push_back(std::move(cell));
  }
  AObject["cells"] = std::move(cells);
  AObject["version"] = ProjectVersion(ASettings);
  AObject["available"] = ProjectAvailable(AOffer);
}

void TProfileJson::WriteGroupList(TJson& AObject, const TGroupSettings& ASettings,
                                  const std::vector<TGroupProjectOffer>& AOffers) {
  std::vector<std::string> names;
  for (auto& p : ASettings.Profiles()) names.push_back(p->Name());
  AObject["profiles"] = Strings(names);
  AObject["version"] = GroupVersion(ASettings);
  AObject["available"] = GroupAvailable(AOffers);
}

void TProfileJson::WriteGroupProfile(TJson& AObject, const TGroupSettings& ASettings, const TGroupProfile& AProfile,
                                     const std::vector<TGroupProjectOffer>& AOffers) {
  // Written even when empty, so sending the answer back sets the same hotkey again.
  AObject["hotkey"] = AProfile.Hotkey();
  TJson items = TJson::array();
  for (auto& i : AProfile.Items()) {
    TJson item = TJson::object();
    item["project"] = i.ProjectPath;
    item["profile"] = i.ProfileName;
    items.push_back(std::move(item));
  }
  AObject["items"] = std::move(items);
  AObject["version"] = GroupVersion(ASettings);
  AObject["available"] = GroupAvailable(AOffers);
}

void TProfileJson::WriteNotes(TJson& AObject, const std::vector<std::string>& ANotes) { AObject["notes"] = Strings(ANotes); }

// ---- member readers --------------------------------------------------------------------------------------

bool TProfileJson::CheckMembers(const TJson& AObject, const std::string& APrefix, const std::vector<std::string>& AAllowed) {
  bool ok = true;
  for (auto it = AObject.begin(); it != AObject.end(); ++it)
    if (std::find(AAllowed.begin(), AAllowed.end(), it.key()) == AAllowed.end()) {
      FErrors.push_back(rtl::Format("%s: unknown member \"%s\" (allowed: %s).", APrefix, it.key(), Join(AAllowed)));
      ok = false;
    }
  return ok;
}

// False means either absent or of the wrong type, and only the second adds an error. AValue is
// unchanged in both cases, so a caller that needs to tell them apart has to look at FErrors. A
// JSON null counts as the wrong type.
bool TProfileJson::ReadString(const TJson& AObject, const std::string& APrefix, const char* AKey, std::string& AValue) {
  auto it = AObject.find(AKey);
  if (it == AObject.end()) return false;
  if (!it->is_string()) {
    FErrors.push_back(rtl::Format("%s.%s must be a string.", APrefix, AKey));
    return false;
  }
  AValue = it->get<std::string>();
  return true;
}

bool TProfileJson::RequireString(const TJson& AObject, const std::string& APrefix, const char* AKey, std::string& AValue) {
  // Only absence is reported here; a wrong type is left to ReadString, so one faulty member gives
  // one message.
  if (!AObject.contains(AKey)) {
    FErrors.push_back(rtl::Format("%s: \"%s\" is missing.", APrefix, AKey));
    return false;
  }
  return ReadString(AObject, APrefix, AKey, AValue);
}

bool TProfileJson::ReadBool(const TJson& AObject, const std::string& APrefix, const char* AKey, bool& AValue) {
  auto it = AObject.find(AKey);
  if (it == AObject.end()) return false;
  if (!it->is_boolean()) {
    FErrors.push_back(rtl::Format("%s.%s must be true or false.", APrefix, AKey));
    return false;
  }
  AValue = it->get<bool>();
  return true;
}

bool TProfileJson::ReadVersion(const TJson& AObject, const std::string& APrefix, const char* AKey, TBuildVersion& AValue) {
  std::string text;
  if (!ReadString(AObject, APrefix, AKey, text)) return false;
  // Parsing goes into a separate variable so that AValue keeps its preset when the text is no
  // valid version.
  TBuildVersion v;
  if (!TBuildVersion::TryParse(text, v)) {
    FErrors.push_back(rtl::Format("%s.%s \"%s\" is not a version of the form Major.Minor.Release.Build (each part 0 to %d).",
                                  APrefix, AKey, text, kMaxVersionPart));
    return false;
  }
  AValue = v;
  return true;
}

// The result matters beyond success: the Apply methods use it to tell a count the caller asked for
// from one taken over from the settings.
bool TProfileJson::ReadCountBuild(const TJson& AObject, const std::string& APrefix, const char* AKey, TCountBuild& AValue) {
  std::string text;
  if (!ReadString(AObject, APrefix, AKey, text)) return false;
  if (!TryCountBuild(text, AValue)) {
    FErrors.push_back(rtl::Format("%s.%s \"%s\" is not valid (allowed: %s).", APrefix, AKey, text, Join(kCountNames)));
    return false;
  }
  return true;
}

bool TProfileJson::ReadVersionOverride(const TJson& AObject, const std::string& APrefix, const char* AKey,
                                       TVersionOverride& AValue) {
  std::string text;
  if (!ReadString(AObject, APrefix, AKey, text)) return false;
  if (!TryVersionOverride(text, AValue)) {
    FErrors.push_back(rtl::Format("%s.%s \"%s\" is not valid (allowed: %s).", APrefix, AKey, text, Join(kOverrideNames)));
    return false;
  }
  return true;
}

// Both members are optional, but when present they must agree with the call, ignoring case and
// outer spaces. This stops data taken from one profile from being applied to another by mistake,
// and keeps a changed name from looking like a rename.
void TProfileJson::CheckScopeAndProfile(const TJson& AData, const char* AScope, const std::string& AProfileName) {
  std::string scope, profile;
  if (ReadString(AData, "data", "scope", scope) && !rtl::SameText(rtl::Trim(scope), AScope))
    FErrors.push_back(rtl::Format("data.scope is \"%s\", but the call addresses a %s profile.", scope, AScope));
  if (ReadString(AData, "data", "profile", profile) && !rtl::SameText(rtl::Trim(profile), rtl::Trim(AProfileName)))
    FErrors.push_back(rtl::Format("data.profile \"%s\" differs from the addressed profile \"%s\" - a profile is renamed "
                                  "with its own call, not through data.",
                                  profile, AProfileName));
}

// Goes on after a bad element so the caller gets all complaints at once. ACells may therefore hold
// the good elements even when the result is false, and must not be applied then.
bool TProfileJson::ReadCells(const TJson& AValue, const TProjectOffer& AOffer, std::vector<TBuildCell>& ACells) {
  if (!AValue.is_array()) {
    FErrors.push_back("data.cells must be an array of {\"platform\", \"config\"} objects.");
    return false;
  }
  // FErrors may already hold messages from earlier checks, so success is measured by whether the
  // list grew during this call. That also covers unknown members, whose CheckMembers result is not
  // looked at.
  const size_t before = FErrors.size();
  for (size_t i = 0; i < AValue.size(); ++i) {
    const std::string prefix = rtl::Format("data.cells[%d]", static_cast<int>(i));
    const TJson& element = AValue[i];
    if (!element.is_object()) {
      FErrors.push_back(rtl::Format("%s must be an object with \"platform\" and \"config\".", prefix));
      continue;
    }
    CheckMembers(element, prefix, {"platform", "config"});
    std::string platform, config;
    // Both results are fetched before they are tested; joining the calls with && would hide a
    // missing "config" behind a missing "platform".
    const bool hasPlatform = RequireString(element, prefix, "platform", platform);
    const bool hasConfig = RequireString(element, prefix, "config", config);
    if (!hasPlatform || !hasConfig) continue;
    std::optional<std::string> p = FindText(AOffer.Platforms, platform);
    if (!p)
      FErrors.push_back(rtl::Format("%s: platform \"%s\" is not enabled in the project (enabled: %s).", prefix, platform,
                                    JoinOrNone(AOffer.Platforms)));
    std::optional<std::string> c = FindText(AOffer.Configs, config);
    if (!c) {
      // The base configuration gets its own message, because "does not exist" would mislead a
      // caller who sees it in the project.
      if (!AOffer.BaseConfig.empty() && rtl::SameText(rtl::Trim(config), AOffer.BaseConfig))
        FErrors.push_back(rtl::Format("%s: \"%s\" is the common base of all configurations and is not built on its own "
                                      "(buildable: %s).",
                                      prefix, config, JoinOrNone(AOffer.Configs)));
      else
        FErrors.push_back(rtl::Format("%s: configuration \"%s\" does not exist in the project (buildable: %s).", prefix,
                                      config, JoinOrNone(AOffer.Configs)));
    }
    // Platform and configuration are checked independently, so an element wrong in both gives two
    // messages, and a cell is added only when both were found.
    if (p && c) ACells.push_back(TBuildCell{*p, *c});
  }
  return FErrors.size() == before;
}

// Resolves each project through MatchGroupProject and stores the offer's path and profile
// spelling, whatever form the caller used. As in ReadCells, AItems can be partly filled when the
// result is false.
bool TProfileJson::ReadItems(const TJson& AValue, const std::vector<TGroupProjectOffer>& AOffers,
                             std::vector<TGroupItem>& AItems) {
  if (!AValue.is_array()) {
    FErrors.push_back("data.items must be an array of {\"project\", \"profile\"} objects.");
    return false;
  }
  const size_t before = FErrors.size();
  std::vector<std::string> taken;
  for (size_t i = 0; i < AValue.size(); ++i) {
    const std::string prefix = rtl::Format("data.items[%d]", static_cast<int>(i));
    const TJson& element = AValue[i];
    if (!element.is_object()) {
      FErrors.push_back(rtl::Format("%s must be an object with \"project\" and \"profile\".", prefix));
      continue;
    }
    CheckMembers(element, prefix, {"project", "profile"});
    std::string project, profile;
    if (!RequireString(element, prefix, "project", project)) continue;
    auto member = element.find("profile");
    if (member == element.end()) {
      FErrors.push_back(rtl::Format("%s: \"profile\" is missing (use \"\" for none).", prefix));
      continue;
    }
    // Null is accepted here as "no profile" and leaves the text empty; passing it on to ReadString
    // would report a wrong type.
    if (!member->is_null() && !ReadString(element, prefix, "profile", profile)) continue;
    int index = -1;
    switch (MatchGroupProject(project, AOffers, index)) {
      case gmNotFound:
        FErrors.push_back(rtl::Format("%s: project \"%s\" is not part of the project group.", prefix, project));
        // Inside the switch, continue moves on to the next element of the loop, while the break
        // under gmFound leaves only the switch. Past this point the index is therefore valid.
        continue;
      case gmAmbiguous:
        FErrors.push_back(rtl::Format("%s: project \"%s\" is ambiguous - give its path.", prefix, project));
        continue;
      case gmFound: break;
    }
    const TGroupProjectOffer& offer = AOffers[static_cast<size_t>(index)];
    // Duplicates are found by the resolved path, so naming a project once as "App" and once by its
    // full path still counts as listing it twice.
    if (std::any_of(taken.begin(), taken.end(), [&](auto& t) { return rtl::SameText(t, offer.Path); })) {
      FErrors.push_back(rtl::Format("%s: project \"%s\" is listed more than once.", prefix, offer.Path));
      continue;
    }
    // Recorded before the test for an empty profile, so a project listed first with "" and then
    // with a profile is reported as a duplicate too.
    taken.push_back(offer.Path);
    // A project set to none adds no item. It still had to pass the checks above, so a misspelled
    // project is reported even here.
    if (rtl::Trim(profile).empty()) continue;
    if (std::optional<std::string> found = FindText(offer.Profiles, profile))
      AItems.push_back(TGroupItem{offer.Path, *found});
    else
      FErrors.push_back(rtl::Format("%s: project \"%s\" has no profile \"%s\" (profiles: %s).", prefix, offer.Path, profile,
                                    JoinOrNone(offer.Profiles)));
  }
  return FErrors.size() == before;
}

// ---- applying --------------------------------------------------------------------------------------------

bool TProfileJson::ApplyProjectProfile(const TJson& AData, TProjectSettings& ASettings, const std::string& AProfileName,
                                       const TProjectOffer& AOffer) {
  FErrors.clear();
  // "available", "notes" and "pendingSave" are allowed but never read, so an answer can be edited
  // and sent back without removing them first.
  CheckMembers(AData, "data", {"scope", "project", "profile", "cells", "version", "available", "notes", "pendingSave"});
  CheckScopeAndProfile(AData, "project", AProfileName);
  std::vector<TBuildCell> cells;
  // Presence is kept apart from content: without "cells" the profile's cells stay untouched, while
  // an empty array is a given value.
  const bool cellsGiven = AData.contains("cells");
  if (cellsGiven) ReadCells(AData["cells"], AOffer, cells);
  bool hasVersion = ASettings.HasVersion();
  TBuildVersion version = ASettings.Version();
  TCountBuild count = ASettings.CountBuild();
  bool disableAutoInc = ASettings.DisableIdeAutoInc();
  bool countRead = false;
  if (AData.contains("version")) {
    const TJson& v = AData["version"];
    if (!v.is_object()) {
      FErrors.push_back("data.version must be an object.");
    } else {
      CheckMembers(v, "data.version", {"enabled", "value", "countBuild", "disableIdeAutoInc"});
      ReadBool(v, "data.version", "enabled", hasVersion);
      ReadVersion(v, "data.version", "value", version);
      countRead = ReadCountBuild(v, "data.version", "countBuild", count);
      ReadBool(v, "data.version", "disableIdeAutoInc", disableAutoInc);
    }
  }
  // Counting builds requires a project version. A stored "PerRun" is dropped quietly when the data
  // only sends "enabled": false, but sending "countBuild": "PerRun" along with it is a
  // contradiction and is refused.
  if (!hasVersion) {
    if (countRead && count != cbNone)
      FErrors.push_back(rtl::Format("data.version.countBuild \"%s\" needs a project version of its own "
                                    "(data.version.enabled = true).",
                                    CountBuildText(count)));
    count = cbNone;
  }
  // The settings must not be changed above this line; that is what makes a refused call leave them
  // as they were.
  if (!FErrors.empty()) return false;
  TProjectProfile* profile = ASettings.FindProfile(AProfileName);
  // The profile is created only after the checks, so a refused call leaves no empty profile
  // behind.
  if (!profile) profile = ASettings.AddProfile(AProfileName);
  if (cellsGiven) {
    for (auto& c : profile->Cells()) profile->SetCell(c.Platform, c.Config, false);
    for (auto& c : cells) profile->SetCell(c.Platform, c.Config, true);
  }
  ASettings.SetHasVersion(hasVersion);
  ASettings.SetVersion(version);
  ASettings.SetCountBuild(count);
  ASettings.SetDisableIdeAutoInc(disableAutoInc);
  return true;
}

bool TProfileJson::ApplyGroupProfile(const TJson& AData, TGroupSettings& ASettings, const std::string& AProfileName,
                                     const std::vector<TGroupProjectOffer>& AOffers) {
  FErrors.clear();
  CheckMembers(AData, "data",
               {"scope", "group", "profile", "hotkey", "items", "version", "available", "notes", "pendingSave"});
  CheckScopeAndProfile(AData, "group", AProfileName);
  // Null here means the profile is new; creating it waits until the data has passed the checks.
  TGroupProfile* existing = ASettings.FindProfile(AProfileName);
  std::string hotkey = existing ? existing->Hotkey() : std::string();
  const bool hotkeyRead = ReadString(AData, "data", "hotkey", hotkey);
  std::vector<TGroupItem> items;
  const bool itemsGiven = AData.contains("items");
  if (itemsGiven) ReadItems(AData["items"], AOffers, items);
  // As with a project, the version block is shared by the group's profiles, and omitted members
  // keep their current values.
  TVersionOverride mode = ASettings.VersionOverride();
  TBuildVersion version = ASettings.OverrideVersion();
  bool overrideCount = ASettings.OverrideCountBuild();
  TCountBuild count = ASettings.CountBuild();
  bool countRead = false;
  if (AData.contains("version")) {
    const TJson& v = AData["version"];
    if (!v.is_object()) {
      FErrors.push_back("data.version must be an object.");
    } else {
      CheckMembers(v, "data.version", {"override", "value", "overrideCountBuild", "countBuild"});
      ReadVersionOverride(v, "data.version", "override", mode);
      ReadVersion(v, "data.version", "value", version);
      ReadBool(v, "data.version", "overrideCountBuild", overrideCount);
      countRead = ReadCountBuild(v, "data.version", "countBuild", count);
    }
  }
  // The count is tied to its own switch and not to "override", so a group may impose a count while
  // "override" is "None". An inherited count is reset silently; one given explicitly without the
  // switch is an error.
  if (!overrideCount) {
    if (countRead && count != cbNone)
      FErrors.push_back(rtl::Format("data.version.countBuild \"%s\" needs data.version.overrideCountBuild = true.",
                                    CountBuildText(count)));
    count = cbNone;
  }
  if (!FErrors.empty()) return false;
  TGroupProfile* profile = existing ? existing : ASettings.AddProfile(AProfileName);
  // An omitted hotkey keeps the present one, whereas an empty string is a given value and replaces
  // it.
  if (hotkeyRead) profile->SetHotkey(rtl::Trim(hotkey));
  if (itemsGiven) {
    for (auto& i : profile->Items()) profile->SetProfileFor(i.ProjectPath, "");
    for (auto& i : items) profile->SetProfileFor(i.ProjectPath, i.ProfileName);
  }
  ASettings.SetVersionOverride(mode);
  ASettings.SetOverrideVersion(version);
  ASettings.SetOverrideCountBuild(overrideCount);
  ASettings.SetCountBuild(count);
  return true;
}

}  // namespace zant::forgeplan
