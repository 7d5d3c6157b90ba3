// ide_packages_with_components.
#include "Zant.MCP.Tool.IDEPackagesWithComponents.h"

#include "Zant.MCP.IDEPaths.h"
#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Lists the installed packages that register components, optionally narrowed by a text filter.
// WithComponents walks the packages on the main thread, gathers each one's component names and
// asks this function whether to keep it: an empty filter keeps everything, otherwise the package
// name or a single component name must contain the text. The filter must arrive in lower case,
// because only the names are lowered here. Once the list is built, the library search paths are
// added to the finished answer in a second step.
bool PackageMatches(const std::string& AName, const std::vector<std::string>& AComponents, const std::string& AFilter) {
  if (AFilter.empty() || rtl::LowerCase(AName).find(AFilter) != std::string::npos) return true;
  for (const std::string& c : AComponents)
    if (rtl::LowerCase(c).find(AFilter) != std::string::npos) return true;
  return false;
}

TMcpToolResult WithComponents(const std::string&, const std::string&) {
  const std::string filter = rtl::LowerCase(GetParamStr("filter"));
  TMcpToolResult result = JsonOnMainThread([&](rtl::TJson& lJson, std::string& lError) {
    auto services = PackageServicesOrError(lError);
    if (!services) return;
    auto extended = plugin::IDEService<ota::IOTAPackageServices210>();
    rtl::TJson packages = rtl::TJson::array();
    const int count = services->GetPackageCount();
    for (int i = 0; i < count; ++i) {
      const int n = services->GetComponentCount(i);
      // Packages without components are skipped before their names are fetched; they still count
      // in totalPackages.
      if (n == 0) continue;
      std::vector<std::string> components;
      for (int k = 0; k < n; ++k) components.push_back(services->GetComponentName(i, k));
      const std::string name = services->GetPackageName(i);
      if (!PackageMatches(name, components, filter)) continue;
      rtl::TJson entry{{"index", i}, {"name", name}};
      // File details depend on the extended service; without it the entry still carries index,
      // name and components.
      if (auto info = extended ? extended->GetPackageInfo(i) : nullptr) {
        entry["fileName"] = info->GetFileName();
        entry["description"] = info->GetDescription();
        const std::string source = FindSourceFolder(info->GetFileName());
        // Left out when no folder was found, so a sourceDir that is present is never empty.
        if (!source.empty()) entry["sourceDir"] = source;
      }
      entry["componentCount"] = n;
      // The whole list goes in even if just one component matched: a filter of "grid" that hits
      // one of ten components still returns all ten.
      entry["components"] = components;
      packages.push_back(std::move(entry));
    }
    lJson["packages"] = packages;
    // totalPackages counts every installed package, while packagesWithComponents counts the
    // entries kept after filtering. With 200 packages, 30 of them with components and 4 matching,
    // the answer holds 200 and 4.
    lJson["totalPackages"] = count;
    lJson["packagesWithComponents"] = packages.size();
    if (!filter.empty()) lJson["filter"] = filter;
  });
  // Errors go back unchanged, before the text is parsed as JSON.
  if (result.IsError) return result;
  // The answer comes back as text, so it is parsed again to add a field at the top level. The
  // search paths are gathered outside the main-thread callback above.
  rtl::TJson json = rtl::JsonParse(result.Text);
  json["librarySearchPaths"] = TIDEPaths::GetSourceSearchPaths("Win32");
  return TMcpToolResult(rtl::JsonToString(json));
}

}  // namespace

void RegisterIDEPackagesWithComponents(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_packages_with_components";
  def.Description =
      "Returns all installed design-time packages that register components, with their component class names. Each "
      "package carries fileName and \"sourceDir\": a best-effort source directory derived from the .bpl location "
      "(only when source sits near the .bpl). The top-level librarySearchPaths lists the IDE-configured browsing + "
      "library directories (dynamic, all $()-macros expanded) - search them for the source of any component. The "
      "filter is a case-insensitive substring match on package name or component class name. WARNING: Without "
      "filter, output can exceed 100KB (600+ packages). Always prefer using a filter for targeted searches.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("filter",
               "Optional filter text. Matches against package name and component class names (case-insensitive). "
               "Only packages with a match are returned.",
               mptString, false);
  def.Func = WithComponents;
}

}  // namespace zant::mcp
