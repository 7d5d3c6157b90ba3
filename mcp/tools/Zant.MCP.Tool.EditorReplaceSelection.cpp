// editor_replace_selection.
#include "Zant.MCP.Tool.EditorReplaceSelection.h"

#include "Zant.MCP.Editor.Anchor.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Overwrites the selection in the first edit view of a named open file. ReplaceSelection takes the
// IDE lock, normalizes the text to CRLF and moves to the main thread, where ReplaceBlock reads the
// selection's bounds, deletes that range and inserts the text through one writer. The remaining
// line breaks of the file are converted afterwards. Without a valid selection nothing is changed.
const char* const kToolName = "editor_replace_selection";

// Both bounds are converted to buffer offsets before the writer is created, since they describe
// the text as it is before the edit. An empty text simply deletes the selection.
TMcpToolResult ReplaceBlock(const std::string& AFile, const std::string& AText) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTASourceEditor> editor;
  const std::string error = GetSourceEditorOrError(AFile, module, editor, true);
  if (!error.empty()) return ErrorResultFromException(error);
  if (editor->GetEditViewCount() < 1) return ErrorResultFromException("Error: No edit view available");
  IntfPtr<ota::IOTAEditView> view = editor->GetEditView(0);
  IntfPtr<ota::IOTAEditBlock> block = view->GetBlock();
  if (!block || !block->GetIsValid()) return ErrorResultFromException("Error: No text selected");
  // Block columns count from 1 and character indexes from 0: a selection from column 5 to column 9
  // of one row gives the indexes 4 and 8.
  const int start = view->CharPosToPos(
      ota::TOTACharPos{static_cast<int16_t>(block->GetStartingColumn() - 1), block->GetStartingRow()});
  const int end =
      view->CharPosToPos(ota::TOTACharPos{static_cast<int16_t>(block->GetEndingColumn() - 1), block->GetEndingRow()});
  {
    // The inner scope releases the writer, which applies the deletion and the insertion together,
    // before the conversion step below gets the editor.
    IntfPtr<ota::IOTAEditWriter> writer = editor->CreateUndoableWriter();
    writer->CopyTo(start);
    writer->DeleteTo(end);
    writer->Insert(AText.c_str());
  }
  return AnswerAfterCrlfConversion(
      "Replaced selection with " + std::to_string(rtl::Utf16Length(AText)) + " characters", editor);
}

// The lock spans the whole main-thread call. The strings are captured by value, and exceptions are
// converted inside the lambda.
TMcpToolResult ReplaceSelection(const std::string&, const std::string&) {
  TIdeLockScope lock(kToolName);
  const std::string text = NormalizeLineBreaks(GetParamStr("text"));
  const std::string file = GetParamStr("file");
  return RunOnMainThread([file, text] {
    try {
      return ReplaceBlock(file, text);
    } catch (const std::exception& e) {
      return ErrorResultFromException(std::string("Error: ") + e.what());
    }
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
