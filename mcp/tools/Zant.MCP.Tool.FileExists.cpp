// file_exists.
#include "Zant.MCP.Tool.FileExists.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"

namespace zant::mcp {

namespace {

// Tells whether a path exists and whether it is a file or a folder. A missing path is a normal
// answer with all three flags false, not an error; only an empty filePath is refused. Size and
// time are added for files alone.
TMcpToolResult FileExists(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("filePath");
  if (arg.empty()) return ToolErrorResult("Error: filePath is required");
  const std::string path = ResolvePathAgainstProject(arg);
  const bool isFile = rtl::FileExists(path);
  // The folder test runs only when the file test failed, so at most one flag is true.
  const bool isDir = !isFile && rtl::DirectoryExists(path);
  rtl::TJson j{{"path", path}, {"exists", isFile || isDir}, {"isFile", isFile}, {"isDirectory", isDir}};
  if (isFile) {
    j["size"] = rtl::FileSize(path);
    // The file time is converted from UTC to local time; nn stands for minutes, as mm is the
    // month.
    j["modified"] = rtl::FormatDateTime(
        "yyyy-mm-dd hh:nn:ss", rtl::UniversalToLocal(rtl::TimePointToDateTime(rtl::FileLastWriteTime(path))));
  }
  return JsonResult(j);
}

}  // namespace

void RegisterFileExists(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_exists";
  def.Description =
      "Check if a file or directory exists. Returns existence, type (file/directory), size, and last modified "
      "timestamp. Uses project directory as default base path.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("filePath", "Full or relative path to check", mptString, true);
  def.Func = FileExists;
}

}  // namespace zant::mcp
