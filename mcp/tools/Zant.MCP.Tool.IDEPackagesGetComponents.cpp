// ide_packages_get_components.
#include "Zant.MCP.Tool.IDEPackagesGetComponents.h"

#include "Zant.MCP.IDEPaths.h"
#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Format.h"

namespace zant::mcp {

namespace {

// Looks up one package by its index and answers with the names of the components it registers. The
// base package service supplies the package name and component list, while the extended one adds
// file details where it is present. All service calls run inside the main-thread callback, which
// reports failure by filling lError and returning early.
TMcpToolResult GetComponents(const std::string&, const std::string&) {
  const int32_t index = RequireParamInt("packageIndex", 0, MaxInt);
  return JsonOnMainThread([&](rtl::TJson& lJson, std::string& lError) {
    auto services = PackageServicesOrError(lError);
    if (!services) return;
    const int count = services->GetPackageCount();
    // The lower bound was given to RequireParamInt; the upper one depends on the live package
    // count, so it is tested here. With 12 packages, index 11 passes and 12 is refused.
    if (index >= count) {
      lError = rtl::Format("Error: packageIndex %d out of range (0..%d)", index, count - 1);
      return;
    }
    lJson["components"] = rtl::TJson::array();
    lJson["packageName"] = services->GetPackageName(index);
    lJson["packageIndex"] = index;
    auto extended = plugin::IDEService<ota::IOTAPackageServices210>();
    // Without the extended service, or without info for this package, these three fields are left
    // out and the component list is still returned.
    if (auto info = extended ? extended->GetPackageInfo(index) : nullptr) {
      lJson["fileName"] = info->GetFileName();
      lJson["description"] = info->GetDescription();
      lJson["sourceDir"] = FindSourceFolder(info->GetFileName());
    }
    const int components = services->GetComponentCount(index);
    lJson["componentCount"] = components;
    for (int k = 0; k < components; ++k) lJson["components"].push_back(services->GetComponentName(index, k));
  });
}

}  // namespace

void RegisterIDEPackagesGetComponents(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_packages_get_components";
  def.Description =
      "Returns all components registered by a specific installed package. Use ide_packages_list_installed first to "
      "get the package index. Returns component class names registered by the package. Includes fileName (full BPL "
      "path) and sourceDir to help locate component source code.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("packageIndex", "Package index (0-based, from ide_packages_list_installed)", mptInteger, true);
  def.Func = GetComponents;
}

}  // namespace zant::mcp
