// editor_get_selection.
#include "Zant.MCP.Tool.EditorGetSelection.h"

#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Json.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Returns the selected text of an open file together with where it starts and ends. GetSelection
// takes the file name and runs this worker on the main thread, where it resolves the source editor
// and asks its first edit view for the selection block. Having no selection is a normal answer,
// not an error.
TMcpToolResult Selection(const std::string& AFile) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTASourceEditor> editor;
  const std::string error = GetSourceEditorOrError(AFile, module, editor, false);
  if (!error.empty()) return ToolErrorResult(error);
  if (editor->GetEditViewCount() < 1) return ToolErrorResult("Error: No edit view available");
  IntfPtr<ota::IOTAEditBlock> block = editor->GetEditView(0)->GetBlock();
  rtl::TJson j;
  // Both branches produce the same five keys, so a client can read them without checking that they
  // exist. Without a valid block the text is empty and every position is 0. The null test has to
  // come first, as GetIsValid is called on the block itself.
  if (block && block->GetIsValid())
    j = {{"text", block->GetText()},
         {"startLine", block->GetStartingRow()},
         {"startCol", block->GetStartingColumn()},
         {"endLine", block->GetEndingRow()},
         {"endCol", block->GetEndingColumn()}};
  else
    j = {{"text", ""}, {"startLine", 0}, {"startCol", 0}, {"endLine", 0}, {"endCol", 0}};
  return TMcpToolResult(rtl::JsonToString(j));
}

TMcpToolResult GetSelection(const std::string&, const std::string&) {
  const std::string file = GetParamStr("file");
  // Copies the file name into the closure, which then needs nothing from this frame.
  return RunOnMainThread([file] { return Selection(file); });
}

}  // namespace

void RegisterGetSelection(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_get_selection";
  def.Description = "Returns the currently selected text in the file given by the \"file\" parameter with position info";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("file", "Full path or unit name of the target file (must be open in the IDE). Required.", mptString,
               true);
  def.Func = GetSelection;
}

}  // namespace zant::mcp
