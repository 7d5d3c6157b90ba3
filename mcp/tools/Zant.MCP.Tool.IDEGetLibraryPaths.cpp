// ide_get_library_paths.
#include "Zant.MCP.Tool.IDEGetLibraryPaths.h"

#include "Zant.MCP.IDEPaths.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Returns the IDE's browsing and library paths for one platform. The handler asks TIDEPaths for
// both lists directly, without going through the main-thread helper, and echoes the platform name
// so the client sees which one was used, the default included.
TMcpToolResult GetLibraryPaths(const std::string&, const std::string&) {
  std::string platform = rtl::Trim(GetParamStr("platform"));
  // Trimming comes first, so a blank name also ends as Win32. A name is not validated here: an
  // unknown one is passed on as it is.
  if (platform.empty()) platform = "Win32";
  const rtl::TJson json{{"platform", platform},
                        {"browsingPaths", TIDEPaths::GetBrowsingPaths(platform)},
                        {"libraryPaths", TIDEPaths::GetLibraryPaths(platform)}};
  return TMcpToolResult(rtl::JsonToString(json));
}

}  // namespace

void RegisterIDEGetLibraryPaths(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_library_paths";
  def.Description =
      "Returns the IDE's configured source/library search paths for a platform: browsingPaths (source/.pas "
      "directories) and libraryPaths (.dcu/lib directories). Read dynamically from the IDE's EnvOptions.proj with "
      "all $()-macros expanded (including environment.proj entries). browsingPaths locate the source of installed "
      "components and centrally deployed libraries. Every project inherits libraryPaths automatically through the "
      "$(DCC_UnitSearchPath) tail of its own search path. Check here before adding a search path with "
      "project_set_options; that tool skips directories this list already covers.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("platform", "Target platform (e.g. Win32, Win64). Defaults to Win32.", mptString, false);
  def.Func = GetLibraryPaths;
}

}  // namespace zant::mcp
