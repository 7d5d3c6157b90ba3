// file_delete.
#include "Zant.MCP.Tool.FileDelete.h"

#include <filesystem>

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Files.h"

namespace zant::mcp {

namespace {

// Deletes one file named by the caller and answers with its path and former size. The handler
// takes its argument through GetParamStr, resolves it against the project, then turns away
// folders, absent files and files open in the IDE before it touches the disk. RegisterFileDelete
// hooks it into the registry.
TMcpToolResult FileDelete(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("filePath");
  if (arg.empty()) return ToolErrorResult("Error: filePath is required");
  const std::string path = ResolvePathAgainstProject(arg);
  // This test has to come before the removal: std::filesystem::remove also deletes an empty
  // folder.
  if (rtl::DirectoryExists(path))
    return ToolErrorResult("Error: " + path + " is a folder - file_delete deletes single files, never folders. Nothing "
                           "was deleted.");
  if (!rtl::FileExists(path)) return ToolErrorResult("Error: File not found: " + path);
  if (IsFileOpenInIDESync(path)) return ToolErrorResult(CheckFileDeletable(path, true));
  try {
    // The size is taken first, since after the removal there is no file left to measure.
    const int64_t size = rtl::FileSize(path);
    std::filesystem::remove(path);
    return JsonResult(rtl::TJson{{"file", path}, {"deleted", true}, {"size", size}});
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: ") + e.what());
  }
}

}  // namespace

// The entry is filled through the reference Add returns; a copy would leave the registered one
// blank.
void RegisterFileDelete(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_delete";
  def.Description =
      "Delete a file from disk (rm equivalent). Very destructive operation. Does NOT delete directories. Uses "
      "project directory as default base path. Refuses to delete files currently open in the IDE; the answer names "
      "the way out for the kind of file (editor_close_file for a unit, project_remove_from_group for the files of an "
      "open project).";
  def.Destructive = true;
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("filePath", "Full or relative path of the file to delete", mptString, true);
  def.Func = FileDelete;
}

}  // namespace zant::mcp
