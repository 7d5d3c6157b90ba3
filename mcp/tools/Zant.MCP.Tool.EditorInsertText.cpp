// editor_insert_text.
#include "Zant.MCP.Tool.EditorInsertText.h"

#include "Zant.MCP.Editor.Anchor.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Writes caller-supplied text into the buffer of a named open file, at the cursor of its first
// edit view. InsertText takes the IDE lock, turns the line breaks into CRLF and hands over to the
// main thread. There InsertAtCursor resolves the editor, inserts through an undoable writer and
// then has the rest of the file converted. An exception thrown on that path becomes an error
// result.
const char* const kToolName = "editor_insert_text";

// The cursor is turned into a buffer offset before the writer exists, so the offset refers to the
// unchanged text.
TMcpToolResult InsertAtCursor(const std::string& AFile, const std::string& AText) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTASourceEditor> editor;
  const std::string error = GetSourceEditorOrError(AFile, module, editor, true);
  if (!error.empty()) return ErrorResultFromException(error);
  if (editor->GetEditViewCount() < 1) return ErrorResultFromException("Error: No edit view available");
  IntfPtr<ota::IOTAEditView> view = editor->GetEditView(0);
  const ota::TOTAEditPos cursor = view->GetCursorPos();
  // Editor columns count from 1, character indexes from 0: a cursor in column 1 gives index 0.
  const int pos = view->CharPosToPos(ota::TOTACharPos{static_cast<int16_t>(cursor.Col - 1), cursor.Line});
  {
    IntfPtr<ota::IOTAEditWriter> writer = editor->CreateUndoableWriter();
    writer->CopyTo(pos);
    writer->Insert(AText.c_str());
  }  // releasing the writer applies the change as one undo step
  // Counts UTF-16 units of the normalized text, not bytes: "a\nb" arrives here as "a\r\nb" and is
  // reported as 4 characters.
  return AnswerAfterCrlfConversion("Inserted " + std::to_string(rtl::Utf16Length(AText)) + " characters", editor);
}

// The lock is held until the main thread has answered. The lambda owns copies of both strings, so
// it does not depend on the locals of this call.
TMcpToolResult InsertText(const std::string&, const std::string&) {
  TIdeLockScope lock(kToolName);
  const std::string text = NormalizeLineBreaks(GetParamStr("text"));
  const std::string file = GetParamStr("file");
  return RunOnMainThread([file, text] {
    try {
      return InsertAtCursor(file, text);
    } catch (const std::exception& e) {
      return ErrorResultFromException(std::string("Error: ") + e.what());
    }
  });
}

}  // namespace

void RegisterInsertText(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = kToolName;
  def.Description =
      "Inserts text at the current cursor position of the file given by the \"file\" parameter. Re-Targeted: the "
      "file is brought to the foreground first, so a user switching the active editor cannot misdirect the insert. "
      "Line endings are always written as CRLF; if the file carries LF or CR line endings, the WHOLE file is "
      "converted to CRLF along with the insert (the response says how many, and that clears the IDE undo history of "
      "the file). Position-based, unlike editor_insert_block: it works on the cursor - typically the user's - so it "
      "neither requires a prior read of the file nor checks one. Prefer editor_insert_block, which is anchored to "
      "content.";
  def.ReturnType = mrtString;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file", "Full path or unit name of the target file (must be open in the IDE). Required.", mptString,
               true);
  def.AddParam("text", "The text to insert at cursor position (line endings are written as CRLF)", mptString, true);
  def.Func = InsertText;
}

}  // namespace zant::mcp
