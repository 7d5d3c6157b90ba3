// A project's signing settings, kept by the IDE as four project options in the project file: whether its
// output is signed after a build, the signature's description and URL, and for which configurations.
#pragma once

#include <string>

#include "toolsapi/ToolsAPI.h"

namespace zant::inkseal {

struct TInksealProjectSettings {
  bool Enabled = false;               // "CodeSign_Enabled": "True" or "False"
  std::string Description;            // "CodeSign_Description" (signtool /d)
  std::string Url;                    // "CodeSign_Url" (signtool /du)
  std::string Configurations = "Release";  // "CodeSign_Configurations": names separated by ";", blank: all

  static TInksealProjectSettings Defaults() { return {}; }
  // Blank Configurations applies to every configuration; otherwise one item of the list split strictly at ";"
  // must equal the name, both trimmed, ignoring case.
  bool AppliesToConfiguration(const std::string& AConfigName) const;
};

// The option's value as trimmed text; ADefault when it is unset, blank or cannot be read.
std::string ReadProjectOptionString(const rtl::IntfPtr<ota::IOTAProjectOptions>& AOptions, const std::string& AKey,
                                    const std::string& ADefault);
// True exactly when the text is "True" (any case).
bool ReadProjectOptionBool(const rtl::IntfPtr<ota::IOTAProjectOptions>& AOptions, const std::string& AKey, bool ADefault);

// The project's settings; the defaults without a project or options. Never fails.
TInksealProjectSettings LoadProjectSigningSettings(const rtl::IntfPtr<ota::IOTAProject>& AProject);
// Writes the four options (texts trimmed) and marks the project modified, so that the IDE saves it; nothing
// without a project. A failure is logged; what was written before it stays.
void SaveProjectSigningSettings(const rtl::IntfPtr<ota::IOTAProject>& AProject, const TInksealProjectSettings& ASettings);

}  // namespace zant::inkseal
