// file_create_directory.
#include "Zant.MCP.Tool.FileCreateDir.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Files.h"

namespace zant::mcp {

namespace {

// Creates a folder together with its missing parents and reports whether it was new. A relative
// path is resolved against the project first, and the answer carries the resolved path. An
// existing folder counts as success, with created false and alreadyExists true.
TMcpToolResult CreateDirectory(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("path");
  if (arg.empty()) return ToolErrorResult("Error: path is required");
  const std::string path = ResolvePathAgainstProject(arg);
  // Must be read before the creation, as afterwards a new folder could not be told from an old
  // one.
  const bool existed = rtl::DirectoryExists(path);
  if (!existed && !rtl::ForceDirectories(path))
    return ToolErrorResult("Error: cannot create the folder " + path +
                           (rtl::FileExists(path) ? " - a file of that name exists" : ""));
  return JsonResult(rtl::TJson{{"path", path}, {"created", !existed}, {"alreadyExists", existed}});
}

}  // namespace

void RegisterFileCreateDir(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_create_directory";
  def.Description =
      "Create a directory (mkdir -p equivalent). Creates parent directories as needed. Uses project directory as "
      "default base path.";
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("path", "Full or relative path of the directory to create", mptString, true);
  def.Func = CreateDirectory;
}

}  // namespace zant::mcp
