// file_move.
#include "Zant.MCP.Tool.FileMove.h"

#include <filesystem>

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"

namespace zant::mcp {

namespace {

// Moves or renames one file without replacing anything at the target. Both paths are resolved
// against the project and checked before the disk changes: the source must be a file not open in
// the IDE, and the target must be free. A plain rename is tried first, with copy and remove as the
// way across file systems.
TMcpToolResult FileMove(const std::string&, const std::string&) {
  const std::string sourceArg = GetParamStr("sourcePath");
  const std::string targetArg = GetParamStr("targetPath");
  if (sourceArg.empty() || targetArg.empty()) return ToolErrorResult("Error: sourcePath and targetPath are required");
  const std::string source = ResolvePathAgainstProject(sourceArg);
  const std::string target = ResolvePathAgainstProject(targetArg);
  if (!rtl::FileExists(source)) return ToolErrorResult("Error: source file not found: " + source);
  if (IsFileOpenInIDESync(source))
    return ToolErrorResult(
        "Error: Source file is open in the IDE editor. Close the file first with editor_close_file before moving.");
  // A folder in the way counts too: moving onto it would put the file inside it or fail half-way.
  if (rtl::FileExists(target) || rtl::DirectoryExists(target))
    return ToolErrorResult("Error: target already exists: " + target);
  try {
    const std::string dir = rtl::ExtractFileDir(target);
    // rename does not create parent folders, so they are made first. They remain if the move then
    // fails.
    if (!dir.empty() && !rtl::DirectoryExists(dir)) std::filesystem::create_directories(dir);
    std::error_code ec;
    // The overload with an error code is used so that a cross-device failure can be told apart and
    // handled instead of being thrown.
    std::filesystem::rename(source, target, ec);
    if (ec == std::errc::cross_device_link) {
      // Another file system: copy, then remove the source only once the copy is whole.
      std::filesystem::copy_file(source, target);
      // copy_file throws on failure, which skips this line and keeps the source.
      std::filesystem::remove(source);
    } else if (ec) {
      // Any other failure is thrown with both paths, so it leaves through the same catch as the
      // folder and copy errors.
      throw std::filesystem::filesystem_error("cannot move the file", source, target, ec);
    }
    return JsonResult(rtl::TJson{{"source", source}, {"target", target}, {"moved", true}});
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: ") + e.what());
  }
}

}  // namespace

void RegisterFileMove(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_move";
  def.Description =
      "Move or rename a file (mv equivalent). Creates target directory if needed. Uses project directory as default "
      "base path. Destructive operation. Refuses to move files currently open in the IDE. Close with "
      "editor_close_file first.";
  def.Destructive = true;
  def.ReturnType = mrtJson;
  def.AddParam("sourcePath", "Full or relative path of the source file", mptString, true);
  def.AddParam("targetPath", "Full or relative path of the target file", mptString, true);
  def.Func = FileMove;
}

}  // namespace zant::mcp
