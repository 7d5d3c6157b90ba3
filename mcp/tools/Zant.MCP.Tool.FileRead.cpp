// file_read.
#include "Zant.MCP.Tool.FileRead.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Files.h"
#include "rtl/Format.h"

namespace zant::mcp {

namespace {

TMcpToolResult FileRead(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("filePath");
  if (arg.empty()) return ToolErrorResult("Error: filePath is required");
  const std::string path = ResolvePathAgainstProject(arg);
  if (!rtl::FileExists(path)) return ToolErrorResult("Error: File not found: " + path);
  int32_t first = GetParamInt("startLine", 1, 0, MaxInt);
  int32_t last = GetParamInt("endLine", 0, 0, MaxInt);
  std::vector<std::string> lines;
  try {
    lines = SplitTextLines(ReadTextDetectEncoding(path));
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: Cannot read file: ") + e.what());
  }
  const auto total = static_cast<int32_t>(lines.size());
  if (first < 1) first = 1;
  if (last < 1 || last > total) last = total;
  std::string content;
  for (int32_t i = first; i <= last; ++i) {
    if (i > first) content += "\r\n";
    content += rtl::Format("%5d\t%s", i, lines[static_cast<size_t>(i - 1)]);
  }
  return JsonResult(rtl::TJson{
      {"file", path}, {"totalLines", total}, {"startLine", first}, {"endLine", last}, {"content", content}});
}

}  // namespace

void RegisterFileRead(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_read";
  def.Description =
      "Read the contents of a file from disk. Supports any text file, not just units open in the IDE. Use "
      "startLine/endLine to read specific portions of large files. Returns the file content with line numbers. "
      "Reads as UTF-8 with BOM auto-detection. Uses project directory as default base path. For files open in the "
      "IDE, prefer editor_get_unit_source or editor_get_lines_range instead - they read from the IDE buffer and "
      "reflect unsaved changes.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("filePath", "Full or relative path to the file to read", mptString, true);
  def.AddParam("startLine", "First line to read (1-based, default: 1; 0 counts as 1)", mptString, false);
  def.AddParam("endLine", "Last line to read (1-based; 0 or omitted: to the end)", mptString, false);
  def.Func = FileRead;
}

}  // namespace zant::mcp
