// editor_get_cursor_position and editor_set_cursor_position.
#include "Zant.MCP.Tool.EditorCursorPosition.h"

#include <algorithm>

#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Json.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Reads and moves the text cursor of an open file. Each tool has a handler that collects the
// arguments and a worker that RunOnMainThread runs, because the editor interfaces are used there.
// Both workers resolve the file to a source editor, need at least one edit view and work on view
// 0, so a second view of the same file is left alone. This text is shared by the two
// registrations, which keeps their file parameter described alike.
const char* const kFileParam = "Full path or unit name of the target file (must be open in the IDE). Required.";

TMcpToolResult CursorOf(const std::string& AFile) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTASourceEditor> editor;
  const std::string error = GetSourceEditorOrError(AFile, module, editor, false);
  if (!error.empty()) return ToolErrorResult(error);
  // View 0 exists only when the count is at least one, so this test has to come before
  // GetEditView(0).
  if (editor->GetEditViewCount() < 1) return ToolErrorResult("Error: No active editor view");
  IntfPtr<ota::IOTAEditView> view = editor->GetEditView(0);
  const ota::TOTAEditPos pos = view->GetCursorPos();
  IntfPtr<ota::IOTAEditBuffer> buffer = view->GetBuffer();
  // The file name comes from the view's buffer and falls back to an empty string when the view has
  // none; line and column are still returned.
  return TMcpToolResult(rtl::JsonToString(
      rtl::TJson{{"line", pos.Line}, {"col", pos.Col}, {"fileName", buffer ? buffer->GetFileName() : ""}}));
}

TMcpToolResult GetCursor(const std::string&, const std::string&) {
  const std::string file = GetParamStr("file");
  return RunOnMainThread([file] { return CursorOf(file); });
}

// Sets the position, scrolls it into view, repaints, and then reads the position back so that the
// answer reports the real result and not the request.
TMcpToolResult MoveCursor(const std::string& AFile, int32_t ALine, int32_t ACol) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTASourceEditor> editor;
  const std::string error = GetSourceEditorOrError(AFile, module, editor, true);
  if (!error.empty()) return ErrorResultFromException(error);
  if (editor->GetEditViewCount() < 1) return ErrorResultFromException("Error: No active editor view");
  IntfPtr<ota::IOTAEditView> view = editor->GetEditView(0);
  // The cast to 16 bits loses nothing as long as the caller keeps the column at 32767 or below,
  // which SetCursor does. Unclamped, 40000 would turn into -25536.
  view->SetCursorPos(ota::TOTAEditPos{static_cast<int16_t>(ACol), ALine});
  view->MoveViewToCursor();
  view->Paint();
  // The IDE stops the cursor at the end of the file: the answer says where it went.
  const ota::TOTAEditPos pos = view->GetCursorPos();
  std::string text = rtl::Format("Cursor set to line %d, col %d", pos.Line, static_cast<int32_t>(pos.Col));
  if (pos.Line != ALine || pos.Col != ACol)
    text += rtl::Format(" (line %d, col %d was asked for; it lies past the end of the line or the file)", ALine, ACol);
  return TMcpToolResult(text);
}

TMcpToolResult SetCursor(const std::string&, const std::string&) {
  const std::string file = GetParamStr("file");
  const int32_t line = RequireParamInt("line", 1, MaxInt);
  // The IDE keeps an edit position's column in 16 bits: a larger one would wrap around, so it stops there.
  const int32_t col = std::clamp(RequireParamInt("col", 0, MaxInt), 1, 32767);
  return RunOnMainThread([file, line, col] { return MoveCursor(file, line, col); });
}

}  // namespace

void RegisterGetCursor(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_get_cursor_position";
  def.Description =
      "Returns the current cursor position (line, column) and file name of the file given by the \"file\" parameter";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("file", kFileParam, mptString, true);
  def.Func = GetCursor;
}

void RegisterSetCursor(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_set_cursor_position";
  def.Description = "Sets the cursor to a specific line and column in the file given by the \"file\" parameter";
  // The target is an absolute position, so repeating the call with the same arguments leads to the
  // same place.
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.AddParam("file", kFileParam, mptString, true);
  def.AddParam("line", "Line number (1-based)", mptInteger, true);
  // Zero is accepted here and raised to 1 by the clamp in SetCursor.
  def.AddParam("col", "Column number (1-based). Pass 0 for column 1.", mptInteger, true);
  def.Func = SetCursor;
}

}  // namespace zant::mcp
