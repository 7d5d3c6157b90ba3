// editor_get_lines_range: lines of an IDE buffer, anchored to their numbers; the read the block tools require.
#include "Zant.MCP.Tool.EditorGetLinesRange.h"

#include "Zant.MCP.Editor.Anchor.h"
#include "Zant.MCP.Editor.BlockEdit.h"
#include "Zant.MCP.Editor.ReadGuard.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Returns a range of lines from the editor's buffer and records the file as read for the calling
// session. The whole text is fetched once, and that one snapshot is both passed to ReadGuard and
// split into the lines returned, so the recorded content and the answer cannot differ. The
// requested bounds are then fitted to the real line count, and the answer carries the fitted
// bounds next to the lines.
TMcpToolResult GetLinesRange(const std::string&, const std::string& ASessionId) {
  const std::string file = GetParamStr("file");
  // Zero stands for a bound that was left out, for this parameter and the next; the callback
  // replaces it once the line count is known.
  const int32_t startLine = GetParamInt("startLine", 0, 0, MaxInt);
  const int32_t endLine = GetParamInt("endLine", 0, 0, MaxInt);
  // Trimmed for the test only, so a name made of nothing but blanks is refused before an editor is
  // looked up.
  if (rtl::Trim(file).empty()) return ToolErrorResult("Error: file is required");
  return ReadSourceEditor(file, true, [&](const IntfPtr<ota::IOTASourceEditor>& AEditor) {
    const std::string text = Anchor::ReadBufferText(AEditor);
    // The whole buffer counts as read, whatever part of it is returned.
    ReadGuard::MarkRead(ASessionId, AEditor->GetFileName(), text);
    const std::vector<std::string> lines = Anchor::SplitLines(text);
    const auto total = static_cast<int32_t>(lines.size());
    // Raised to 1 when absent but not limited at the top, so a start past the end gives an empty
    // range and not the last line.
    const int32_t first = startLine < 1 ? 1 : startLine;
    // A missing end and one past the end both become the last line. With 120 lines, startLine 100
    // and endLine 500 give 100 to 120, which is 21 lines.
    const int32_t last = endLine < 1 || endLine > total ? total : endLine;
    rtl::TJson array = rtl::TJson::array();
    // Line numbers start at 1 and the vector at 0, hence i - 1. When last is below first the loop
    // does not run and the array stays empty.
    for (int32_t i = first; i <= last; ++i) array.push_back(lines[static_cast<size_t>(i - 1)]);
    return JsonResult(rtl::TJson{{"file", AEditor->GetFileName()},
                                 {"startLine", first},
                                 {"totalLines", total},
                                 {"lines", std::move(array)},
                                 {"endLine", last < first ? first - 1 : last}});
  });
}

}  // namespace

void RegisterEditorGetLinesRange(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_get_lines_range";
  def.Description =
      "Returns source lines from startLine to endLine (1-based, inclusive) of the file given by the \"file\" "
      "parameter, as a JSON array. Reads the IDE buffer, so it reflects unsaved changes - unlike file_read and "
      "text_search, which read from disk; prefer it for files open in the IDE. The array is explicitly anchored: "
      "lines[i] is line (startLine + i), so you never have to count lines yourself. The response also carries "
      "totalLines. Both line parameters are optional: omit startLine to read from the beginning, endLine to read to "
      "the end. To change what you read, pass the lines back as oldText to editor_replace_block, which keeps the "
      "edit correct even if the file shifts in between. This call also REGISTERS the file as read for this session: "
      "the editing tools refuse to write a file this session has not read, or that changed since it was read.";
  // Read-only with regard to the file; the call does change the session's read record.
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("file", "Full path or unit name of the target file (must be open in the IDE). Required.", mptString,
               true);
  def.AddParam("startLine",
               "Start line number (1-based). Pass 0 or omit to start from the beginning of the file.", mptInteger,
               false);
  def.AddParam("endLine", "End line number (1-based, inclusive). Pass 0 or omit to read to the end of the file.",
               mptInteger, false);
  def.Func = GetLinesRange;
}

}  // namespace zant::mcp
