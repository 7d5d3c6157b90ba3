// Reading and writing the build-profile section.
#include "Zant.Forgeplan.SettingsXml.h"

#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::forgeplan {
namespace {

// Translates between the section's XML and the settings model. Reading clears messages and model,
// then walks the child elements, keeps what it can use and answers bad values with a default and a
// message instead of an exception. The small attribute readers do that replacing and share one
// message list, so messages stand in document order. Writing checks the schema, empties the
// section and rebuilds it from the model alone, so elements that reading reported as unknown are
// gone after the next save.
bool IsElement(pugi::xml_node ANode) { return ANode.type() == pugi::node_element; }

// Appends without looking for an existing attribute, so the element must be new; a second call
// with the same name would add a duplicate.
void SetNumber(pugi::xml_node AElement, const char* AName, int32_t AValue) {
  AElement.append_attribute(AName).set_value(std::to_string(AValue).c_str());
}

// The attribute names must match those in ReadVersion, or a written number would read back as 0.
void WriteVersionParts(pugi::xml_node AElement, const TBuildVersion& V) {
  SetNumber(AElement, "Major", V.Major);
  SetNumber(AElement, "Minor", V.Minor);
  SetNumber(AElement, "Release", V.Release);
  SetNumber(AElement, "Build", V.Build);
}

// Removes every child and attribute and stamps the schema this build manager writes.
void ClearSection(pugi::xml_node ANode) {
  while (pugi::xml_node child = ANode.first_child()) ANode.remove_child(child);
  while (pugi::xml_attribute a = ANode.first_attribute()) ANode.remove_attribute(a);
  // Stamped after the old attributes are gone, so there is exactly one, and with the current
  // schema whatever number the settings were read with.
  ANode.append_attribute("Version").set_value(std::to_string(kSchemaVersion).c_str());
}

// Has to run before ClearSection, which destroys the old content. TSettingsStore refuses such
// settings earlier; this check covers callers that use the writer directly.
void CheckSchema(int32_t ASchema, bool ACanSave) {
  if (!ACanSave)
    throw EForgeplanError(rtl::Format("The Forgeplan section has schema %d; this Forgeplan writes %d and does not "
                                      "overwrite it.",
                                      ASchema, kSchemaVersion));
}

}  // namespace

// The default stands in for a missing attribute only; one that is present but blank yields an
// empty string.
std::string TSettingsXml::Text(pugi::xml_node AElement, const char* AName, const std::string& ADefault) const {
  pugi::xml_attribute a = AElement.attribute(AName);
  return a ? rtl::Trim(a.value()) : ADefault;
}

// A missing attribute gives the default silently, a bad one gives it with a message: Major="-3"
// reports and yields 0, while Major=" 7 " is trimmed to 7. Zero is valid.
int32_t TSettingsXml::Number(pugi::xml_node AElement, const char* AName, int32_t ADefault) {
  pugi::xml_attribute a = AElement.attribute(AName);
  if (!a) return ADefault;
  const std::string text = rtl::Trim(a.value());
  int32_t value = 0;
  if (rtl::TryStrToInt(text, value) && value >= 0) return value;
  FMessages.push_back(rtl::Format("<%s %s=\"%s\"> is not a non-negative number - using %d.", AElement.name(), AName,
                                  text, ADefault));
  return ADefault;
}

// Accepts just the two words, in any letter case; "1" or "yes" is reported and replaced by the
// default.
bool TSettingsXml::Boolean(pugi::xml_node AElement, const char* AName, bool ADefault) {
  pugi::xml_attribute a = AElement.attribute(AName);
  if (!a) return ADefault;
  const std::string text = rtl::Trim(a.value());
  if (rtl::SameText(text, "true")) return true;
  if (rtl::SameText(text, "false")) return false;
  FMessages.push_back(rtl::Format("<%s %s=\"%s\"> is neither \"true\" nor \"false\" - using %s.", AElement.name(), AName,
                                  text, ADefault ? "true" : "false"));
  return ADefault;
}

// A missing attribute becomes the text "None" and takes the same path as a written one. Text that
// TryCountBuild rejects is reported and counts as cbNone.
TCountBuild TSettingsXml::CountText(pugi::xml_node AElement, const char* AName) {
  const std::string text = Text(AElement, AName, "None");
  TCountBuild value = cbNone;
  if (TryCountBuild(text, value)) return value;
  FMessages.push_back(rtl::Format("Unknown CountBuild \"%s\" - using None.", text));
  return cbNone;
}

// Same pattern as CountText: an unknown mode must not start overriding versions, so it falls back
// to voNone with a message.
TVersionOverride TSettingsXml::OverrideText(pugi::xml_node AElement, const char* AName) {
  const std::string text = Text(AElement, AName, "None");
  TVersionOverride value = voNone;
  if (TryVersionOverride(text, value)) return value;
  FMessages.push_back(rtl::Format("Unknown VersionOverride mode \"%s\" - using None.", text));
  return voNone;
}

// Parts that are left out count as 0, so an element with only Major="2" and Minor="5" reads as
// 2.5.0.0.
TBuildVersion TSettingsXml::ReadVersion(pugi::xml_node AElement) {
  TBuildVersion v;
  v.Major = Number(AElement, "Major", 0);
  v.Minor = Number(AElement, "Minor", 0);
  v.Release = Number(AElement, "Release", 0);
  v.Build = Number(AElement, "Build", 0);
  return v;
}

// A section without the attribute, or with an unreadable one, counts as the current schema. A
// higher number, such as 2 against 1, is reported but returned unchanged, so the settings keep it
// for the check before saving.
int32_t TSettingsXml::ReadSchema(pugi::xml_node ANode) {
  const int32_t schema = Number(ANode, "Version", kSchemaVersion);
  if (schema > kSchemaVersion)
    FMessages.push_back(rtl::Format("Section written by a newer Forgeplan (schema %d, this one knows %d) - shown "
                                    "read-only, it will not be overwritten.",
                                    schema, kSchemaVersion));
  return schema;
}

void TSettingsXml::ReadProject(pugi::xml_node ANode, TProjectSettings& ASettings) {
  FMessages.clear();
  ASettings.Clear();
  if (!ANode) return;
  ASettings.SetSchemaVersion(ReadSchema(ANode));
  for (pugi::xml_node child : ANode.children()) {
    // Comments and text between the elements are skipped without a message.
    if (!IsElement(child)) continue;
    const std::string tag = child.name();
    if (tag == "Profile") {
      const std::string name = Text(child, "Name", "");
      // The first profile of a name wins; a later one is dropped with all its cells, because names
      // are how profiles are looked up.
      if (name.empty() || ASettings.FindProfile(name)) {
        FMessages.push_back(rtl::Format("Profile \"%s\" skipped: name empty or used twice.", name));
        continue;
      }
      TProjectProfile* profile = ASettings.AddProfile(name);
      for (pugi::xml_node cell : child.children()) {
        if (!IsElement(cell)) continue;
        // The profile is already in the model here, so it stays even when none of its cells can be
        // used.
        if (std::string(cell.name()) != "Cell") {
          FMessages.push_back(rtl::Format("Profile \"%s\": unknown element <%s> ignored.", profile->Name(), cell.name()));
          continue;
        }
        const std::string platform = Text(cell, "Platform", ""), config = Text(cell, "Config", "");
        if (platform.empty() || config.empty())
          FMessages.push_back(rtl::Format("Profile \"%s\": cell without Platform or Config ignored.", profile->Name()));
        else
          profile->SetCell(platform, config, true);
      }
    } else if (tag == "Version") {
      ASettings.SetHasVersion(true);
      ASettings.SetVersion(ReadVersion(child));
    } else if (tag == "VersionOptions") {
      ASettings.SetCountBuild(CountText(child, "CountBuild"));
      ASettings.SetDisableIdeAutoInc(Boolean(child, "DisableIdeAutoInc", false));
    } else {
      FMessages.push_back(rtl::Format("Unknown element <%s> ignored.", tag));
    }
  }
}

void TSettingsXml::ReadGroup(pugi::xml_node ANode, TGroupSettings& ASettings) {
  FMessages.clear();
  ASettings.Clear();
  if (!ANode) return;
  ASettings.SetSchemaVersion(ReadSchema(ANode));
  for (pugi::xml_node child : ANode.children()) {
    if (!IsElement(child)) continue;
    const std::string tag = child.name();
    if (tag == "Profile") {
      const std::string name = Text(child, "Name", "");
      if (name.empty() || ASettings.FindProfile(name)) {
        FMessages.push_back(rtl::Format("Group profile \"%s\" skipped: name empty or used twice.", name));
        continue;
      }
      TGroupProfile* profile = ASettings.AddProfile(name);
      // Taken over as text without any check here; a profile without the attribute gets an empty
      // hotkey.
      profile->SetHotkey(Text(child, "Hotkey", ""));
      for (pugi::xml_node item : child.children()) {
        if (!IsElement(item)) continue;
        if (std::string(item.name()) != "Item") {
          FMessages.push_back(rtl::Format("Group profile \"%s\": unknown element <%s> ignored.", profile->Name(), item.name()));
          continue;
        }
        const std::string project = Text(item, "Project", ""), profileName = Text(item, "Profile", "");
        // An item needs both halves, since one names the project file and the other the profile to
        // use in it.
        if (project.empty() || profileName.empty())
          FMessages.push_back(rtl::Format("Group profile \"%s\": item without Project or Profile ignored.", profile->Name()));
        else
          profile->SetProfileFor(project, profileName);
      }
    } else if (tag == "VersionOverride") {
      // The number is read even when the mode is None, but WriteGroup stores the element only for
      // another mode, so such a number does not survive a save.
      ASettings.SetVersionOverride(OverrideText(child, "Mode"));
      ASettings.SetOverrideVersion(ReadVersion(child));
    } else if (tag == "CountBuild") {
      // The element itself switches the override on. With Mode="None" it overrides with None,
      // which is different from having no element.
      ASettings.SetOverrideCountBuild(true);
      ASettings.SetCountBuild(CountText(child, "Mode"));
    } else {
      FMessages.push_back(rtl::Format("Unknown element <%s> ignored.", tag));
    }
  }
}

void TSettingsXml::WriteProject(const TProjectSettings& ASettings, pugi::xml_node ANode) {
  // The order matters: a refused write must throw while the section is still complete.
  CheckSchema(ASettings.SchemaVersion(), ASettings.CanSave());
  ClearSection(ANode);
  for (auto& profile : ASettings.Profiles()) {
    pugi::xml_node p = ANode.append_child("Profile");
    p.append_attribute("Name").set_value(profile->Name().c_str());
    for (auto& cell : profile->Cells()) {
      pugi::xml_node c = p.append_child("Cell");
      c.append_attribute("Platform").set_value(cell.Platform.c_str());
      c.append_attribute("Config").set_value(cell.Config.c_str());
    }
  }
  if (ASettings.HasVersion()) WriteVersionParts(ANode.append_child("Version"), ASettings.Version());
  // Left out when both options have their default. If either is set, both are written, for
  // instance CountBuild="None" with DisableIdeAutoInc="true".
  if (ASettings.CountBuild() != cbNone || ASettings.DisableIdeAutoInc()) {
    pugi::xml_node o = ANode.append_child("VersionOptions");
    o.append_attribute("CountBuild").set_value(CountBuildText(ASettings.CountBuild()));
    o.append_attribute("DisableIdeAutoInc").set_value(ASettings.DisableIdeAutoInc() ? "true" : "false");
  }
}

void TSettingsXml::WriteGroup(const TGroupSettings& ASettings, pugi::xml_node ANode) {
  CheckSchema(ASettings.SchemaVersion(), ASettings.CanSave());
  ClearSection(ANode);
  for (auto& profile : ASettings.Profiles()) {
    pugi::xml_node p = ANode.append_child("Profile");
    p.append_attribute("Name").set_value(profile->Name().c_str());
    // An empty hotkey is left out, which ReadGroup turns back into an empty one.
    if (!profile->Hotkey().empty()) p.append_attribute("Hotkey").set_value(profile->Hotkey().c_str());
    for (auto& item : profile->Items()) {
      pugi::xml_node i = p.append_child("Item");
      i.append_attribute("Project").set_value(item.ProjectPath.c_str());
      i.append_attribute("Profile").set_value(item.ProfileName.c_str());
    }
  }
  if (ASettings.VersionOverride() != voNone) {
    pugi::xml_node o = ANode.append_child("VersionOverride");
    o.append_attribute("Mode").set_value(VersionOverrideText(ASettings.VersionOverride()));
    WriteVersionParts(o, ASettings.OverrideVersion());
  }
  // Depends on the flag and not on the mode, so an override with None is stored too and comes back
  // as an override.
  if (ASettings.OverrideCountBuild())
    ANode.append_child("CountBuild").append_attribute("Mode").set_value(CountBuildText(ASettings.CountBuild()));
}

}  // namespace zant::forgeplan
