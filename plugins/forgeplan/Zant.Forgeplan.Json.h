// The JSON form of build profiles for the service: members written from the model, and caller data read back
// with every problem collected as a message and the settings changed only when there was none.
#pragma once

#include <string>
#include <vector>

#include "Zant.Forgeplan.Model.h"
#include "rtl/Json.h"

namespace zant::forgeplan {

// What a project offers a profile.
struct TProjectOffer {
  std::vector<std::string> Platforms;  // enabled, in the project's order
  std::vector<std::string> Configs;    // buildable
  std::string BaseConfig;              // the common base, never built on its own
};

// One project of the open project group.
struct TGroupProjectOffer {
  std::string Path;      // relative to the group file's folder ("Sub\App.dproj")
  std::string FullPath;  // as the IDE reports it
  std::vector<std::string> Profiles;
};

enum class TGroupProjectMatch { gmFound, gmNotFound, gmAmbiguous };
using enum TGroupProjectMatch;

// The project of the group a caller's text names: its relative path, its full path, its file name or its name
// without extension ("/" and "\" alike). AIndex is the offer's index when found, else -1.
TGroupProjectMatch MatchGroupProject(const std::string& AText, const std::vector<TGroupProjectOffer>& AOffers,
                                     int& AIndex);

// One instance serves one service call.
class TProfileJson {
 public:
  // Each appends its members to AObject, which the caller owns.
  void WriteProjectList(rtl::TJson& AObject, const TProjectSettings& ASettings, const TProjectOffer& AOffer);
  void WriteProjectProfile(rtl::TJson& AObject, const TProjectSettings& ASettings, const TProjectProfile& AProfile,
                           const TProjectOffer& AOffer);
  void WriteGroupList(rtl::TJson& AObject, const TGroupSettings& ASettings, const std::vector<TGroupProjectOffer>& AOffers);
  void WriteGroupProfile(rtl::TJson& AObject, const TGroupSettings& ASettings, const TGroupProfile& AProfile,
                         const std::vector<TGroupProjectOffer>& AOffers);
  void WriteNotes(rtl::TJson& AObject, const std::vector<std::string>& ANotes);
  // False with Errors() holding every problem (the settings untouched); true when the data was applied.
  // The profile name must be a valid one (the model raises otherwise).
  bool ApplyProjectProfile(const rtl::TJson& AData, TProjectSettings& ASettings, const std::string& AProfileName,
                           const TProjectOffer& AOffer);
  bool ApplyGroupProfile(const rtl::TJson& AData, TGroupSettings& ASettings, const std::string& AProfileName,
                         const std::vector<TGroupProjectOffer>& AOffers);
  std::vector<std::string> Errors() const { return FErrors; }

 private:
  bool CheckMembers(const rtl::TJson& AObject, const std::string& APrefix, const std::vector<std::string>& AAllowed);
  bool ReadString(const rtl::TJson& AObject, const std::string& APrefix, const char* AKey, std::string& AValue);
  bool RequireString(const rtl::TJson& AObject, const std::string& APrefix, const char* AKey, std::string& AValue);
  bool ReadBool(const rtl::TJson& AObject, const std::string& APrefix, const char* AKey, bool& AValue);
  bool ReadVersion(const rtl::TJson& AObject, const std::string& APrefix, const char* AKey, TBuildVersion& AValue);
  bool ReadCountBuild(const rtl::TJson& AObject, const std::string& APrefix, const char* AKey, TCountBuild& AValue);
  bool ReadVersionOverride(const rtl::TJson& AObject, const std::string& APrefix, const char* AKey,
                           TVersionOverride& AValue);
  void CheckScopeAndProfile(const rtl::TJson& AData, const char* AScope, const std::string& AProfileName);
  bool ReadCells(const rtl::TJson& AValue, const TProjectOffer& AOffer, std::vector<TBuildCell>& ACells);
  bool ReadItems(const rtl::TJson& AValue, const std::vector<TGroupProjectOffer>& AOffers, std::vector<TGroupItem>& AItems);
  std::vector<std::string> FErrors;
};

}  // namespace zant::forgeplan
