// A new SBOM file written by the plug-in opens in the IDE.
#include "Tools.NewFile.Plugin.h"

#include "Tools.LOG.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::sbom {

void OpenSavedFileInIde(const std::string& AFileName) {
  try {
    if (rtl::IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>())
      actions->OpenFile(AFileName);
  } catch (const std::exception& e) {
    LogLine("NewFile: cannot open " + AFileName + " in the IDE: " + e.what());
  } catch (...) {
  }
}

}  // namespace zant::sbom
