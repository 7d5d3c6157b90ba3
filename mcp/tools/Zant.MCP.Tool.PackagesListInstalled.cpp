// ide_packages_list_installed.
#include "Zant.MCP.Tool.PackagesListInstalled.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.OTAHelper.IDEServices.h"

namespace zant::mcp {

namespace {

// Lists the installed design-time packages by walking the IDE's package services on the main
// thread. The basic service gives name and component count; the extended one, where present, adds
// file name and description under the same index. Without the basic service the lambda returns
// early and lError carries the failure.
TMcpToolResult ListInstalled(const std::string&, const std::string&) {
  return JsonOnMainThread([](rtl::TJson& lJson, std::string& lError) {
    auto services = PackageServicesOrError(lError);
    if (!services) return;
    // May come back empty; the loop then still lists each package, only without file name and
    // description.
    auto extended = plugin::IDEService<ota::IOTAPackageServices210>();
    rtl::TJson packages = rtl::TJson::array();
    for (int i = 0; i < services->GetPackageCount(); ++i) {
      rtl::TJson entry{{"index", i}, {"name", services->GetPackageName(i)},
                       {"componentCount", services->GetComponentCount(i)}};
      // The two keys are left out when there is no package info, so readers must not count on
      // them.
      if (auto info = extended ? extended->GetPackageInfo(i) : nullptr) {
        entry["fileName"] = info->GetFileName();
        entry["description"] = info->GetDescription();
      }
      packages.push_back(std::move(entry));
    }
    lJson["packages"] = std::move(packages);
  });
}

}  // namespace

void RegisterPackagesListInstalled(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_packages_list_installed";
  def.Description =
      "Returns all installed design-time packages (BPLs) with their names and registered component counts. Includes "
      "fileName (full BPL path) and package description. Useful for checking which libraries are available. "
      "WARNING: Returns ALL packages (600+) without filtering - output can exceed 100KB. Consider using "
      "ide_packages_with_components with a filter parameter for targeted searches.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.Func = ListInstalled;
}

}  // namespace zant::mcp
