// editor_get_line_state: one line of an open file as the code editor's gutter shows it.
#include "Zant.MCP.Tool.EditorGetLineState.h"

#include "Zant.MCP.Editor.BlockEdit.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "toolsapi/CodeEditor.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Reports what the code editor knows about one line: its text, whether it is folded away, and its
// markers such as breakpoints and errors. GetLineState collects the arguments and lets
// ReadSourceEditor supply the source editor. LineStateOf then goes step by step from the editor
// services to the control of the first edit view, to that control's state and to the line. Each
// step needs the one before it, and each can yield nothing, in which case its own error text tells
// where the chain broke.
TMcpToolResult LineStateOf(const std::string& AFile, const IntfPtr<ota::IOTASourceEditor>& AEditor,
                           int32_t ALine) {
  IntfPtr<ota::INTACodeEditorServices> services = plugin::IDEService<ota::INTACodeEditorServices>();
  if (!services) return ToolErrorResult("Error: INTACodeEditorServices not available");
  // Has to precede GetCodeEditor below, which is given view 0.
  if (AEditor->GetEditViewCount() < 1) return ToolErrorResult("Error: no editor view for file: " + AFile);
  vcl::TWinControl* control = services->GetCodeEditor(AEditor->GetEditView(0));
  if (!control) return ToolErrorResult("Error: no code editor control for file: " + AFile);
  IntfPtr<ota::INTACodeEditorState> state = services->GetEditorState(control);
  if (!state) return ToolErrorResult("Error: Cannot get editor state");
  IntfPtr<ota::INTACodeEditorLineState> line = state->GetLineState(ALine);
  if (!line) return ToolErrorResult("Error: Line " + std::to_string(ALine) + " not accessible");
  // The flags are read once, so all the markers in the answer come from the same moment. They are
  // independent bits: a line carrying celfBreakpoint and celfCompiled gives true for those two and
  // false for the other five.
  const uint32_t flags = line->GetLineFlags();
  const auto has = [flags](uint32_t AFlag) { return (flags & AFlag) != 0; };
  // The line field repeats the number that was asked for, while logicalLine is what the editor
  // reports for the line it returned.
  return JsonResult(rtl::TJson{{"line", ALine},
                               {"logicalLine", line->GetLogicalLine()},
                               {"text", line->GetText()},
                               {"isElided", line->GetIsElided()},
                               {"hasBreakpoint", has(ota::celfBreakpoint)},
                               {"hasError", has(ota::celfError)},
                               {"isExecutionPoint", has(ota::celfExecutionPoint)},
                               {"isCompiled", has(ota::celfCompiled)},
                               {"isHighlighted", has(ota::celfHighlighted)},
                               {"hasInvalidBreakpoint", has(ota::celfInvalidBreakpoint)},
                               {"hasDisabledBreakpoint", has(ota::celfDisabledBreakpoint)}});
}

// The callback captures by reference, which holds only while ReadSourceEditor finishes the
// callback before it returns; file and line live in this frame.
TMcpToolResult GetLineState(const std::string&, const std::string&) {
  const std::string file = GetParamStr("file");
  const int32_t line = RequireParamInt("line", 1, MaxInt);
  return ReadSourceEditor(file, true, [&](const IntfPtr<ota::IOTASourceEditor>& AEditor) {
    return LineStateOf(file, AEditor, line);
  });
}

}  // namespace

// Marked read-only: the handler queries the editor and changes neither text nor breakpoints.
void RegisterEditorGetLineState(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_get_line_state";
  def.Description =
      "Returns the state of a specific line (breakpoint, error, execution point, compiled status) in the file given "
      "by the \"file\" parameter";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("file", "Full path or unit name of the target file (must be open in the IDE). Required.", mptString,
               true);
  def.AddParam("line", "Logical line number (1-based)", mptInteger, true);
  def.Func = GetLineState;
}

}  // namespace zant::mcp
