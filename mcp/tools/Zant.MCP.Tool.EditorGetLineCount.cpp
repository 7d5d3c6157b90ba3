// editor_get_line_count.
#include "Zant.MCP.Tool.EditorGetLineCount.h"

#include "Zant.MCP.Editor.BlockEdit.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Answers with the line count of an open file's edit buffer, as plain decimal text.
// ReadSourceEditor finds the editor for the file parameter and hands it to the callback, which
// takes the number from the buffer.
TMcpToolResult GetLineCount(const std::string&, const std::string&) {
  const std::string file = GetParamStr("file");
  return ReadSourceEditor(file, false, [](const IntfPtr<ota::IOTASourceEditor>& AEditor) {
    // The buffer is a second interface asked of the same editor object; if the editor does not
    // offer it, the result is null and the call ends in an error.
    IntfPtr<ota::IOTAEditBuffer> buffer = AEditor.As<ota::IOTAEditBuffer>();
    if (!buffer) return ErrorTextResult("Error: Cannot access edit buffer");
    return TMcpToolResult(std::to_string(buffer->GetLinesInBuffer()));
  });
}

}  // namespace

void RegisterEditorGetLineCount(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_get_line_count";
  def.Description = "Returns the total number of lines in the file given by the \"file\" parameter";
  def.ReadOnly = true;
  def.ReturnType = mrtString;
  def.AddParam("file", "Full path or unit name of the target file (must be open in the IDE). Required.", mptString,
               true);
  def.Func = GetLineCount;
}

}  // namespace zant::mcp
