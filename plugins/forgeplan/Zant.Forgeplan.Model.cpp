// The build profile model.
#include "Zant.Forgeplan.Model.h"

#include <algorithm>
#include <vector>

#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "win/VersionInfo.h"

namespace zant::forgeplan {
namespace {

// Finds, adds and removes profiles by name, parses and formats four-part versions, and works out
// what a build step does with the version number. Project and group settings share the templates
// below, so both trim names and compare them without case. A settings object owns its profiles; a
// pointer it hands out lasts until that profile is removed or the settings are cleared.
// ComputeStepVersion merges project settings, optional group settings and the configuration's
// present version into a TStepVersion without changing any of them; the counting itself is done
// later by the planner.
template <class TProfile>
TProfile* FindIn(const std::vector<std::unique_ptr<TProfile>>& AProfiles, const std::string& AName) {
  const std::string name = rtl::Trim(AName);
  for (auto& p : AProfiles)
    if (rtl::SameText(p->Name(), name)) return p.get();
  return nullptr;
}

// Both checks run before the list is touched, so a raise leaves it as it was. The name is stored
// trimmed, and with "Release" present " release " counts as taken.
template <class TProfile>
TProfile* AddTo(std::vector<std::unique_ptr<TProfile>>& AProfiles, const std::string& AName, const char* ANoName,
                const char* ATaken) {
  const std::string name = rtl::Trim(AName);
  if (name.empty()) throw EForgeplanError(ANoName);
  if (FindIn(AProfiles, name)) throw EForgeplanError(rtl::Format(ATaken, name));
  AProfiles.push_back(std::make_unique<TProfile>(name));
  return AProfiles.back().get();
}

// An unknown name is ignored. A known one destroys the profile, so pointers obtained from
// FindProfile or AddProfile for it must not be used afterwards.
template <class TProfile>
void RemoveFrom(std::vector<std::unique_ptr<TProfile>>& AProfiles, const std::string& AName) {
  TProfile* found = FindIn(AProfiles, AName);
  if (!found) return;
  AProfiles.erase(std::find_if(AProfiles.begin(), AProfiles.end(), [&](auto& p) { return p.get() == found; }));
}

// Indexed by the enumerator's value, so the order must follow TCountBuild and TVersionOverride.
// The loops in TryCountBuild and TryVersionOverride carry the lengths 3 and 4 and must grow with
// these arrays.
const char* const kCountTexts[] = {"None", "PerRun", "PerStep"};
const char* const kOverrideTexts[] = {"None", "MajorMinor", "MajorMinorRelease", "Full"};

}  // namespace

// ---- TBuildVersion ---------------------------------------------------------------------------------------

bool TBuildVersion::TryParse(const std::string& AText, TBuildVersion& AVersion) {
  AVersion = {};
  const std::string text = rtl::Trim(AText);
  if (text.empty()) return false;
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty pieces are kept: "1..2" splits into "1", "" and "2", and the empty one then fails as a
  // number, which rejects the whole text.
  while (true) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.empty() || parts.size() > 4) return false;
  int32_t values[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i) {
    int32_t v = 0;
    if (!rtl::TryStrToInt(rtl::Trim(parts[i]), v) || v < 0 || v > kMaxVersionPart) return false;
    values[i] = v;
  }
  // Parts that were not given are still 0 here, so "2.5" becomes 2.5.0.0.
  AVersion = {values[0], values[1], values[2], values[3]};
  return true;
}

bool TBuildVersion::FromFile(const std::string& AFileName, TBuildVersion& AVersion) {
  AVersion = {};
  try {
    win::DWORD handle = 0;
    const win::DWORD size = win::GetFileVersionInfoSize(AFileName, &handle);
    if (size == 0) return false;
    std::vector<char> block(size);
    if (!win::GetFileVersionInfo(AFileName, handle, size, block.data())) return false;
    const void* fixed = nullptr;
    win::UINT length = 0;
    // The root block "\" is the fixed file information. The pointer leads into the local buffer,
    // so the numbers are copied out before that goes away.
    if (!win::VerQueryValue(block.data(), "\\", &fixed, &length, size) || !fixed ||
        length < sizeof(win::VS_FIXEDFILEINFO))
      return false;
    const auto* info = static_cast<const win::VS_FIXEDFILEINFO*>(fixed);
    // Each 32-bit half packs two parts, the first in the high word: 0x00020005 in dwFileVersionMS
    // gives Major 2 and Minor 5.
    AVersion = {static_cast<int32_t>(info->dwFileVersionMS >> 16), static_cast<int32_t>(info->dwFileVersionMS & 0xFFFF),
                static_cast<int32_t>(info->dwFileVersionLS >> 16), static_cast<int32_t>(info->dwFileVersionLS & 0xFFFF)};
    return true;
  } catch (...) {
    AVersion = {};
    return false;
  }
}

std::string TBuildVersion::ToString() const { return rtl::Format("%d.%d.%d.%d", Major, Minor, Release, Build); }

// ---- cells and enumerations ------------------------------------------------------------------------------

TBuildCell TBuildCell::Create(const std::string& APlatform, const std::string& AConfig) {
  // Trimming here is what lets Matches trim only its arguments and compare the stored parts as
  // they are.
  return TBuildCell{rtl::Trim(APlatform), rtl::Trim(AConfig)};
}

bool TBuildCell::Matches(const std::string& APlatform, const std::string& AConfig) const {
  return rtl::SameText(Platform, rtl::Trim(APlatform)) && rtl::SameText(Config, rtl::Trim(AConfig));
}

const char* CountBuildText(TCountBuild AValue) { return kCountTexts[static_cast<int>(AValue)]; }

const char* VersionOverrideText(TVersionOverride AValue) { return kOverrideTexts[static_cast<int>(AValue)]; }

// AValue is written only on a match, so a caller's default survives an unknown text.
bool TryCountBuild(const std::string& AText, TCountBuild& AValue) {
  for (int i = 0; i < 3; ++i)
    if (rtl::SameText(rtl::Trim(AText), kCountTexts[i])) {
      AValue = static_cast<TCountBuild>(i);
      return true;
    }
  return false;
}

bool TryVersionOverride(const std::string& AText, TVersionOverride& AValue) {
  for (int i = 0; i < 4; ++i)
    if (rtl::SameText(rtl::Trim(AText), kOverrideTexts[i])) {
      AValue = static_cast<TVersionOverride>(i);
      return true;
    }
  return false;
}

// ---- project profiles and settings -----------------------------------------------------------------------

TProjectProfile::TProjectProfile(const std::string& AName) : FName(rtl::Trim(AName)) {}

bool TProjectProfile::HasCell(const std::string& APlatform, const std::string& AConfig) const {
  return std::any_of(FCells.begin(), FCells.end(), [&](const TBuildCell& c) { return c.Matches(APlatform, AConfig); });
}

void TProjectProfile::SetCell(const std::string& APlatform, const std::string& AConfig, bool AChecked) {
  auto found = std::find_if(FCells.begin(), FCells.end(), [&](const TBuildCell& c) { return c.Matches(APlatform, AConfig); });
  // A new cell goes to the end. The order matters, because the planner makes its steps in the
  // order of the cells.
  if (AChecked && found == FCells.end()) FCells.push_back(TBuildCell::Create(APlatform, AConfig));
  else if (!AChecked && found != FCells.end()) FCells.erase(found);
}

// Also resets the schema version, so settings that were read-only can be saved again after a
// Clear. All profile pointers handed out before become invalid.
void TProjectSettings::Clear() {
  FProfiles.clear();
  FSchemaVersion = 1;
  FHasVersion = false;
  FVersion = {};
  FCountBuild = cbNone;
  FDisableIdeAutoInc = false;
}

TProjectProfile* TProjectSettings::FindProfile(const std::string& AName) const { return FindIn(FProfiles, AName); }

TProjectProfile* TProjectSettings::AddProfile(const std::string& AName) {
  return AddTo(FProfiles, AName, "A profile needs a name.", "A profile named \"%s\" already exists.");
}

void TProjectSettings::RemoveProfile(const std::string& AName) { RemoveFrom(FProfiles, AName); }

// FVersion alone does not count: without FHasVersion its value has no effect on a step.
bool TProjectSettings::IsEmpty() const {
  return FProfiles.empty() && !FHasVersion && FCountBuild == cbNone && !FDisableIdeAutoInc;
}

// ---- group profiles and settings -------------------------------------------------------------------------

TGroupProfile::TGroupProfile(const std::string& AName) : FName(rtl::Trim(AName)) {}

void TGroupProfile::SetProfileFor(const std::string& AProjectPath, const std::string& AProfileName) {
  const std::string path = rtl::Trim(AProjectPath), profile = rtl::Trim(AProfileName);
  // Paths are compared without case, so a project has at most one item in a profile.
  auto found = std::find_if(FItems.begin(), FItems.end(), [&](const TGroupItem& i) { return rtl::SameText(i.ProjectPath, path); });
  if (profile.empty()) {
    if (found != FItems.end()) FItems.erase(found);
    return;
  }
  // Replacing keeps the item's position but takes over the new spelling of the path.
  if (found != FItems.end()) *found = TGroupItem{path, profile};
  else FItems.push_back(TGroupItem{path, profile});
}

// An empty result means the project is not part of this profile; the planner skips it on that
// ground.
std::string TGroupProfile::ProfileFor(const std::string& AProjectPath) const {
  const std::string path = rtl::Trim(AProjectPath);
  for (auto& i : FItems)
    if (rtl::SameText(i.ProjectPath, path)) return i.ProfileName;
  return "";
}

void TGroupSettings::Clear() {
  FProfiles.clear();
  FSchemaVersion = 1;
  FVersionOverride = voNone;
  FOverrideVersion = {};
  FOverrideCountBuild = false;
  FCountBuild = cbNone;
}

TGroupProfile* TGroupSettings::FindProfile(const std::string& AName) const { return FindIn(FProfiles, AName); }

TGroupProfile* TGroupSettings::AddProfile(const std::string& AName) {
  return AddTo(FProfiles, AName, "A group profile needs a name.", "A group profile named \"%s\" already exists.");
}

void TGroupSettings::RemoveProfile(const std::string& AName) { RemoveFrom(FProfiles, AName); }

// FCountBuild is left out because it has an effect only when FOverrideCountBuild is set.
bool TGroupSettings::IsEmpty() const { return FProfiles.empty() && FVersionOverride == voNone && !FOverrideCountBuild; }

TBuildVersion TGroupSettings::ResolveVersion(const TBuildVersion& AProjectVersion) const {
  TBuildVersion v = AProjectVersion;
  const TBuildVersion& o = FOverrideVersion;
  if (FVersionOverride == voNone) return v;
  v.Major = o.Major;
  v.Minor = o.Minor;
  if (FVersionOverride == voMajorMinor) return v;
  v.Release = o.Release;
  if (FVersionOverride == voFull) v.Build = o.Build;
  return v;
}

TStepVersion ComputeStepVersion(const TProjectSettings& AProject, const TGroupSettings* AGroup,
                                const TBuildVersion& ANodeVersion) {
  TStepVersion result;
  result.Apply = (AGroup && AGroup->VersionOverride() != voNone) || AProject.HasVersion();
  // Set before the early return, so the flag also reaches steps whose version is left alone.
  result.DisableIdeAutoInc = AProject.DisableIdeAutoInc();
  if (!result.Apply) return result;
  // A project without its own version starts from what the configuration carries, so the parts the
  // group does not impose stay as they are.
  result.Version = AProject.HasVersion() ? AProject.Version() : ANodeVersion;
  if (AGroup) result.Version = AGroup->ResolveVersion(result.Version);
  // With the override on, the group's choice wins even when it is cbNone, which switches off a
  // project's counting.
  result.Count = AGroup && AGroup->OverrideCountBuild() ? AGroup->CountBuild() : AProject.CountBuild();
  if (result.Count == cbNone) return result;
  // The counter belongs to whoever supplies the Build part. Only voFull takes it from the group;
  // with the smaller overrides it still comes from the project.
  if (AGroup && AGroup->VersionOverride() == voFull) {
    result.Owner = coGroup;
  } else if (AProject.HasVersion()) {
    result.Owner = coProject;
  } else {
    // Reached for example with a voMajorMinor group and a project without a version. Apply stays
    // true and the version stands, but nothing is counted; the planner turns the non-empty Problem
    // into an error.
    result.Count = cbNone;
    result.Problem =
        "the build number is to be counted, but the project has no own version and the group does not set all four "
        "parts - there is nothing to count on.";
  }
  return result;
}

}  // namespace zant::forgeplan
