// What the plug-in's build of the imported-library unit adds: the categories' display names.
#pragma once

#include <string>

#include "DLLInfo.h"

namespace zant::sbom {

// "Windows", "Delphi", "Project", "ThirdParty", "ExternalModule" for 1 to 5; "" for 0 and any other value (a
// number read from a data file may be anything).
std::string ModuleCategoryName(int ACategory);

}  // namespace zant::sbom
