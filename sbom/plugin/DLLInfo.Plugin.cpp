// Display names of the imported-library categories.
#include "DLLInfo.Plugin.h"

namespace zant::sbom {

std::string ModuleCategoryName(int ACategory) {
  switch (ACategory) {
    case dcWindows: return "Windows";
    case dcDelphi: return "Delphi";
    case dcProject: return "Project";
    case dcThirdParty: return "ThirdParty";
    case dcExternalModule: return "ExternalModule";
    default: return "";
  }
}

}  // namespace zant::sbom
