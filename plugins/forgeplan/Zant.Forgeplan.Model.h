// The build manager's model: build cells, project and group profiles, their settings and what one build step
// does with the version number. Plain data with a few checks; it knows nothing of the IDE. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Exception.h"

namespace zant::forgeplan {

// Failures the user is to read; the service turns them into an error answer.
RTL_EXCEPTION(EForgeplanError, rtl::Exception);

// The largest value of one part of a version number.
inline constexpr int32_t kMaxVersionPart = 65535;

struct TBuildVersion {
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Release = 0;
  int32_t Build = 0;

  // One to four parts separated by "." (blanks around them allowed), each 0..65535, missing parts 0. False and
  // 0.0.0.0 for anything else; never raises.
  static bool TryParse(const std::string& AText, TBuildVersion& AVersion);
  // The file version of the file's version resource; false and 0.0.0.0 when it has none. Never raises.
  static bool FromFile(const std::string& AFileName, TBuildVersion& AVersion);
  // "Major.Minor.Release.Build", always all four parts.
  std::string ToString() const;
  bool operator==(const TBuildVersion&) const = default;
};

struct TBuildCell {
  std::string Platform;
  std::string Config;
  static TBuildCell Create(const std::string& APlatform, const std::string& AConfig);
  // Both parts equal the trimmed arguments, ignoring case.
  bool Matches(const std::string& APlatform, const std::string& AConfig) const;
};

struct TGroupItem {
  std::string ProjectPath;  // relative to the group file's folder
  std::string ProfileName;
};

enum class TCountBuild { cbNone, cbPerRun, cbPerStep };
using enum TCountBuild;
enum class TVersionOverride { voNone, voMajorMinor, voMajorMinorRelease, voFull };
using enum TVersionOverride;
enum class TCounterOwner { coNone, coProject, coGroup };
using enum TCounterOwner;

// The texts the project files and the JSON form use.
const char* CountBuildText(TCountBuild AValue);
const char* VersionOverrideText(TVersionOverride AValue);
// The value whose text equals the trimmed text ignoring case; false for any other text.
bool TryCountBuild(const std::string& AText, TCountBuild& AValue);
bool TryVersionOverride(const std::string& AText, TVersionOverride& AValue);

class TProjectProfile {
 public:
  explicit TProjectProfile(const std::string& AName);
  const std::string& Name() const { return FName; }
  // Stored as given: callers that rename check uniqueness themselves.
  void SetName(const std::string& AValue) { FName = AValue; }
  bool HasCell(const std::string& APlatform, const std::string& AConfig) const;
  // Checking a cell it has changes nothing (the stored spelling stays); unchecking one it lacks neither.
  void SetCell(const std::string& APlatform, const std::string& AConfig, bool AChecked);
  std::vector<TBuildCell> Cells() const { return FCells; }

 private:
  std::string FName;
  std::vector<TBuildCell> FCells;
};

class TProjectSettings {
 public:
  TProjectSettings() { Clear(); }
  TProjectSettings(const TProjectSettings&) = delete;
  TProjectSettings& operator=(const TProjectSettings&) = delete;

  const std::vector<std::unique_ptr<TProjectProfile>>& Profiles() const { return FProfiles; }
  int32_t SchemaVersion() const { return FSchemaVersion; }
  void SetSchemaVersion(int32_t AValue) { FSchemaVersion = AValue; }
  bool HasVersion() const { return FHasVersion; }
  void SetHasVersion(bool AValue) { FHasVersion = AValue; }
  const TBuildVersion& Version() const { return FVersion; }
  void SetVersion(const TBuildVersion& AValue) { FVersion = AValue; }
  TCountBuild CountBuild() const { return FCountBuild; }
  void SetCountBuild(TCountBuild AValue) { FCountBuild = AValue; }
  bool DisableIdeAutoInc() const { return FDisableIdeAutoInc; }
  void SetDisableIdeAutoInc(bool AValue) { FDisableIdeAutoInc = AValue; }

  void Clear();
  // The first profile named like the trimmed name, ignoring case; nullptr when absent. Still owned here.
  TProjectProfile* FindProfile(const std::string& AName) const;
  // Raises EForgeplanError for an empty or taken name; the settings stay as they were then.
  TProjectProfile* AddProfile(const std::string& AName);
  void RemoveProfile(const std::string& AName);
  bool IsEmpty() const;
  // Settings written by a newer schema are read-only.
  bool CanSave() const { return FSchemaVersion < 2; }

 private:
  std::vector<std::unique_ptr<TProjectProfile>> FProfiles;
  int32_t FSchemaVersion = 1;
  bool FHasVersion = false;
  TBuildVersion FVersion;
  TCountBuild FCountBuild = cbNone;
  bool FDisableIdeAutoInc = false;
};

class TGroupProfile {
 public:
  explicit TGroupProfile(const std::string& AName);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& AValue) { FName = AValue; }
  // Free text, stored and shown, never interpreted.
  const std::string& Hotkey() const { return FHotkey; }
  void SetHotkey(const std::string& AValue) { FHotkey = AValue; }
  // A blank profile name takes the project out; another profile for the same path replaces it in place.
  void SetProfileFor(const std::string& AProjectPath, const std::string& AProfileName);
  std::string ProfileFor(const std::string& AProjectPath) const;
  std::vector<TGroupItem> Items() const { return FItems; }

 private:
  std::string FName;
  std::string FHotkey;
  std::vector<TGroupItem> FItems;
};

class TGroupSettings {
 public:
  TGroupSettings() { Clear(); }
  TGroupSettings(const TGroupSettings&) = delete;
  TGroupSettings& operator=(const TGroupSettings&) = delete;

  const std::vector<std::unique_ptr<TGroupProfile>>& Profiles() const { return FProfiles; }
  int32_t SchemaVersion() const { return FSchemaVersion; }
  void SetSchemaVersion(int32_t AValue) { FSchemaVersion = AValue; }
  TVersionOverride VersionOverride() const { return FVersionOverride; }
  void SetVersionOverride(TVersionOverride AValue) { FVersionOverride = AValue; }
  const TBuildVersion& OverrideVersion() const { return FOverrideVersion; }
  void SetOverrideVersion(const TBuildVersion& AValue) { FOverrideVersion = AValue; }
  bool OverrideCountBuild() const { return FOverrideCountBuild; }
  void SetOverrideCountBuild(bool AValue) { FOverrideCountBuild = AValue; }
  TCountBuild CountBuild() const { return FCountBuild; }
  void SetCountBuild(TCountBuild AValue) { FCountBuild = AValue; }

  void Clear();
  TGroupProfile* FindProfile(const std::string& AName) const;
  TGroupProfile* AddProfile(const std::string& AName);
  void RemoveProfile(const std::string& AName);
  bool IsEmpty() const;
  bool CanSave() const { return FSchemaVersion < 2; }
  // The project's version with the parts the group imposes replaced.
  TBuildVersion ResolveVersion(const TBuildVersion& AProjectVersion) const;

 private:
  std::vector<std::unique_ptr<TGroupProfile>> FProfiles;
  int32_t FSchemaVersion = 1;
  TVersionOverride FVersionOverride = voNone;
  TBuildVersion FOverrideVersion;
  bool FOverrideCountBuild = false;
  TCountBuild FCountBuild = cbNone;
};

// What one build step does with the version number.
struct TStepVersion {
  bool Apply = false;
  TBuildVersion Version;
  TCountBuild Count = cbNone;
  TCounterOwner Owner = coNone;
  bool DisableIdeAutoInc = false;
  std::string Problem;
};

// From the project's settings, the group's (nullptr outside a group run) and the version the step's
// configuration carries today.
TStepVersion ComputeStepVersion(const TProjectSettings& AProject, const TGroupSettings* AGroup,
                                const TBuildVersion& ANodeVersion);

}  // namespace zant::forgeplan
