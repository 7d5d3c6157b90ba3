// editor_get_visible_range.
#include "Zant.MCP.Tool.EditorGetVisibleRange.h"

#include "Zant.MCP.Editor.BlockEdit.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Tells which rows of an open file the first edit view is showing. ReadSourceEditor resolves the
// file and passes the editor to the callback, which reads the top and bottom row from the view and
// adds the total line count and file name.
TMcpToolResult GetVisibleRange(const std::string&, const std::string&) {
  const std::string file = GetParamStr("file");
  return ReadSourceEditor(file, true, [](const IntfPtr<ota::IOTASourceEditor>& AEditor) {
    // Asks for view 0 only when there is one, so having no view and getting a null view end in the
    // same error below.
    IntfPtr<ota::IOTAEditView> view = AEditor->GetEditViewCount() > 0 ? AEditor->GetEditView(0) : nullptr;
    if (!view) return ToolErrorResult("Error: No edit view available");
    rtl::TJson j{{"topLine", view->GetTopRow()}, {"bottomLine", view->GetBottomRow()}};
    // The total is an extra: if the editor offers no buffer interface, the key is left out and the
    // visible range is still returned.
    if (IntfPtr<ota::IOTAEditBuffer> buffer = AEditor.As<ota::IOTAEditBuffer>())
      j["totalLines"] = buffer->GetLinesInBuffer();
    j["fileName"] = AEditor->GetFileName();
    return JsonResult(j);
  });
}

}  // namespace

void RegisterEditorGetVisibleRange(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_get_visible_range";
  def.Description =
      "Returns the currently visible line range in the file given by the \"file\" parameter (topLine, bottomLine, "
      "totalLines)";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("file", "Full path or unit name of the target file (must be open in the IDE). Required.", mptString,
               true);
  def.Func = GetVisibleRange;
}

}  // namespace zant::mcp
