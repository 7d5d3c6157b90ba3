// What the plug-in's build of the project settings unit adds: the SBOM keys read and written through the IDE's
// options of the open project, so that unsaved changes count. The IDE stores them in the project file's base
// configuration, where the engine reads them.
#pragma once

#include <string>

#include "Tool.ProjectSettings.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::sbom {

// The option's text; ADefault when it is unset, empty or only blanks, or cannot be read. Never raises.
std::string ReadProjectOption(const rtl::IntfPtr<ota::IOTAProjectOptions>& AOptions, const std::string& AName,
                              const std::string& ADefault);
// The defaults, then every key the project's options hold. Never raises; a nil project gives the defaults.
void LoadSbomSettings(TSBOMGenerationSettings& ASettings, const rtl::IntfPtr<ota::IOTAProject>& AProject);
// Writes all 26 keys ("True"/"False" for flags, texts as they are). Neither marks nor saves the project beyond what
// the options do; errors reach the caller. Nothing for a nil project.
void SaveSbomSettings(const rtl::IntfPtr<ota::IOTAProject>& AProject, const TSBOMGenerationSettings& ASettings);
// SBOM_Enabled equals "True" ignoring case; false for nil.
bool IsSbomEnabled(const rtl::IntfPtr<ota::IOTAProject>& AProject);

}  // namespace zant::sbom
