// The "ZantForgeplan" section of project and group files: read into the model (never failing, with readable
// messages about what was skipped or corrected) and written back.
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Zant.Forgeplan.Model.h"

namespace zant::forgeplan {

// The section's name in both kinds of file, and the schema this build manager reads and writes.
inline constexpr const char* kSectionName = "ZantForgeplan";
inline constexpr int32_t kSchemaVersion = 1;

class TSettingsXml {
 public:
  // A null node reads as empty settings without messages.
  void ReadProject(pugi::xml_node ANode, TProjectSettings& ASettings);
  void ReadGroup(pugi::xml_node ANode, TGroupSettings& ASettings);
  // Replace the section's children and attributes. Raise EForgeplanError, leaving the section untouched, for
  // settings of a newer schema.
  void WriteProject(const TProjectSettings& ASettings, pugi::xml_node ANode);
  void WriteGroup(const TGroupSettings& ASettings, pugi::xml_node ANode);
  // The messages of the last read, in the order found.
  std::vector<std::string> Messages() const { return FMessages; }

 private:
  std::string Text(pugi::xml_node AElement, const char* AName, const std::string& ADefault) const;
  int32_t Number(pugi::xml_node AElement, const char* AName, int32_t ADefault);
  bool Boolean(pugi::xml_node AElement, const char* AName, bool ADefault);
  TCountBuild CountText(pugi::xml_node AElement, const char* AName);
  TVersionOverride OverrideText(pugi::xml_node AElement, const char* AName);
  TBuildVersion ReadVersion(pugi::xml_node AElement);
  int32_t ReadSchema(pugi::xml_node ANode);
  std::vector<std::string> FMessages;
};

}  // namespace zant::forgeplan
