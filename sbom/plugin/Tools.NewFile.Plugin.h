// What the plug-in's build of the new-file unit adds: a new SBOM file is opened in the IDE, where the SBOM editor
// takes it over. The plug-in's main unit installs it as the unit's NewFileSavedHook.
#pragma once

#include <string>

#include "Tools.NewFile.h"

namespace zant::sbom {

// Opens the file through the IDE's action services; nothing without them. Never raises (a failure is logged).
void OpenSavedFileInIde(const std::string& AFileName);

}  // namespace zant::sbom
