// editor_replace_selection.
#include "Zant.MCP.Tool.EditorReplaceSelection.h"

#include "Zant.MCP.Editor.Anchor.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

const char* const kToolName = "editor_replace_selection";

TMcpToolResult ReplaceSelection(const std::string&, const std::string&) {
  return RunPositionalWrite(
      kToolName, "Replaced selection with ", [](const IntfPtr<ota::IOTAEditView>& AView, int& AStart, int& AEnd) {
        IntfPtr<ota::IOTAEditBlock> block = AView->GetBlock();
        if (!block || !block->GetIsValid()) return std::string("Error: No text selected");
        AStart = AView->CharPosToPos(
            ota::TOTACharPos{static_cast<int16_t>(block->GetStartingColumn() - 1), block->GetStartingRow()});
        AEnd = AView->CharPosToPos(
            ota::TOTACharPos{static_cast<int16_t>(block->GetEndingColumn() - 1), block->GetEndingRow()});
        return std::string();
      });
}

}  // namespace

void RegisterReplaceSelection(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = kToolName;
  def.Description =
      "Replaces the currently selected text with new text in the file given by the \"file\" parameter. Re-Targeted "
      "+ brought to the foreground first, so a user switching the active editor cannot misdirect the replace. A "
      "selection must exist in that file. Line endings are always written as CRLF; if the file carries LF or CR line "
      "endings, the WHOLE file is converted to CRLF along with the replace (the response says how many, and that "
      "clears the IDE undo history of the file). Works on the selection - typically the user's - so it neither "
      "requires a prior read of the file nor checks one; to change text you have read, use editor_replace_block.";
  def.ReturnType = mrtString;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file", "Full path or unit name of the target file (must be open in the IDE). Required.", mptString,
               true);
  def.AddParam("text", "The replacement text (line endings are written as CRLF)", mptString, true);
  def.Func = ReplaceSelection;
}

}  // namespace zant::mcp
