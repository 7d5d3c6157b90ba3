// editor_replace_block: replaces whole lines of an open file, found by their content.
#include "Zant.MCP.Tool.EditorReplaceBlock.h"

#include "Zant.MCP.Editor.BlockEdit.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Swaps whole lines of an open file for new ones, either the blocks matching a given text or the
// entire content. ReplaceBlock supplies two callbacks to RunBlockEdit: one reads and validates the
// parameters, the other performs the edit. They share the locals of ReplaceBlock, so the check has
// to run before the edit. The edit picks its blocks, converts line breaks, rewrites the blocks
// through one undoable writer and then measures the buffer again to verify the line numbers it
// reports.
const char* const kToolName = "editor_replace_block";

// Counts line feeds, not lines: the comparison adds 0 or 1 per character. "a\r\nb" gives 1, so a
// caller that wants the number of lines adds 1.
int32_t CountLf(const std::string& AText) {
  int32_t n = 0;
  for (char c : AText) n += c == '\n';
  return n;
}

// Parameter errors come back as text from the check, matching errors as a tool result from the
// edit callback. Both kinds return before the buffer is touched.
TMcpToolResult ReplaceBlock(const std::string&, const std::string& ASessionId) {
  std::string oldText, newText;
  bool wholeFile = false;
  TAnchorArgs args;
  const TBlockCheck check = [&]() -> std::string {
    oldText = GetParamStr("oldText");
    newText = GetParamStr("newText");
    const std::string whole = rtl::Trim(GetParamStr("wholeFile"));
    wholeFile = rtl::SameText(whole, "true");
    // A blank wholeFile counts as false. Something like "yes" is an error rather than a silent
    // false, since the flag decides whether the whole file is overwritten.
    if (!whole.empty() && !wholeFile && !rtl::SameText(whole, "false"))
      return "Error: wholeFile must be \"true\" or \"false\", got \"" + whole + "\"";
    if (!wholeFile && oldText.empty())
      return "Error: oldText is required (or pass wholeFile=true to replace the entire file)";
    return Anchor::ReadMatchArgs(args);
  };
  return RunBlockEdit(kToolName, ASessionId, check, [&](TBlockEdit& AEdit) {
    std::vector<TAnchorMatch> blocks;
    std::string error;
    // Whole-file mode becomes a single match covering the buffer, so the loop below needs no
    // special case for it.
    if (wholeFile) blocks = {WholeContentMatch(AEdit.Buffer)};
    else if (!ChooseBlocks(AEdit.Buffer, oldText, "oldText", args,
                           "Error: oldText not found in the file. Nothing was changed.", blocks, error))
      return ToolErrorResult(error);
    // Taken before the conversion and the edit, as the baseline for lineDelta.
    const int32_t linesBefore = Anchor::CountLines(AEdit.Buffer);
    // Has to precede the writer: a conversion replaces the buffer as a whole, and the writer must
    // work on the converted text.
    const int32_t converted = ConvertBreaksBeforeEdit(AEdit, blocks);

    std::string prepared = NormalizeLineBreaks(newText);
    // Decided before the trailing break is cut off. A newText of "\n" becomes "\r\n" and then an
    // empty string, yet still means one empty line and not a deletion.
    const bool deleteMode = prepared.empty();
    // Drops exactly one trailing break: "a\r\n\r\n" becomes "a\r\n", which leaves an empty line
    // behind the block.
    if (prepared.size() >= 2 && prepared.compare(prepared.size() - 2, 2, "\r\n") == 0) prepared.resize(prepared.size() - 2);
    rtl::TJson replacements = rtl::TJson::array();
    // Running sum of the lines gained or lost by the blocks handled so far. It is right only if
    // the blocks come in ascending order.
    int32_t shift = 0;
    {
      // One writer serves all blocks. It moves forward through the original text, so the match
      // positions stay valid although earlier blocks have changed length.
      IntfPtr<ota::IOTAEditWriter> writer = AEdit.Editor->CreateUndoableWriter();
      for (const TAnchorMatch& m : blocks) {
        const std::string text =
            args.Mode == ammIgnoreIndent && !deleteMode ? Anchor::ApplyIndent(prepared, m.Indent) : prepared;
        int32_t from = m.StartPos, to = m.EndPos;
        // A deletion must remove a line break along with the lines, or an empty line would remain.
        // The writer's position is passed in because text it has already gone past cannot be taken
        // back.
        if (deleteMode) DeletedRange(m, writer->Position(), from, to);
        writer->CopyTo(from);
        writer->DeleteTo(to);
        if (!text.empty()) writer->Insert(text.c_str());
        const int32_t oldLines = m.EndLine - m.StartLine + 1;
        // The last line has no break of its own, hence the plus 1: "a\r\nb" makes 2 lines, and an
        // empty text outside delete mode makes 1.
        const int32_t newLines = deleteMode ? 0 : CountLf(text) + 1;
        const int32_t newStart = m.StartLine + shift;
        // After a deletion newEndLine is one less than newStartLine, which denotes an empty range.
        replacements.push_back(rtl::TJson{{"matchedStartLine", m.StartLine},
                                          {"matchedEndLine", m.EndLine},
                                          {"newStartLine", newStart},
                                          {"newEndLine", newStart + newLines - 1}});
        shift += newLines - oldLines;
      }
    }  // releasing the writer applies every block as one undo step
    // Measured on the real buffer instead of derived from shift, so the two can be compared below.
    // The writer must be released by now, or the edit would not be in the buffer yet.
    const int32_t lineDelta = Anchor::CountLines(Anchor::ReadBufferText(AEdit.Editor)) - linesBefore;
    const int32_t totalLines = Anchor::FinishEdit(AEdit.SessionId, AEdit.Module, AEdit.Editor, blocks.front().StartLine);
    rtl::TJson j{{"file", AEdit.Editor->GetFileName()},
                 {"replaced", blocks.size()},
                 {"lineDelta", lineDelta},
                 {"totalLines", totalLines}};
    // A mismatch does not fail the call, because the edit has already been applied; the caller is
    // told not to rely on the computed line numbers.
    if (lineDelta != shift)
      j["warning"] = "The buffer changed by " + std::to_string(lineDelta) +
                     " line(s), but newStartLine/newEndLine were computed for " + std::to_string(shift) +
                     " - re-read the file before relying on them.";
    j["lineEndingsConverted"] = converted;
    j["undoHistoryCleared"] = converted > 0;
    j["replacements"] = std::move(replacements);
    return JsonResult(j);
  });
}

}  // namespace

void RegisterEditorReplaceBlock(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = kToolName;
  def.Description =
      "Replaces a block of source lines in a file open in the IDE. The block is identified by its CONTENT (oldText), "
      "not by line numbers - so the edit stays correct even if earlier edits shifted the file. oldText must match a "
      "consecutive run of whole lines; leading/trailing line breaks of oldText are ignored and line endings are "
      "aligned to the file automatically (send LF or CRLF). newText replaces those lines and, like oldText, "
      "describes whole lines: ONE trailing line break of newText is ignored - add a second one to leave an empty "
      "line behind the block (\"\\n\" alone replaces the block with one empty line). Line endings are always "
      "written as CRLF; if the file carries LF or CR line endings, the WHOLE file is converted to CRLF along with "
      "the edit - lineEndingsConverted in the response says how many, and that conversion replaces the buffer as a "
      "whole and clears the IDE undo history of the file (undoHistoryCleared: true). An empty newText deletes the "
      "block. AMBIGUITY IS AN ERROR: if oldText occurs several times and neither occurrence nor nearLine is given, "
      "nothing is changed and every match is listed with its line number. If oldText is not found, nothing is "
      "changed and the response says where its first line does occur. The answer carries the matched and resulting "
      "line numbers plus lineDelta (measured on the buffer before and after the edit), so follow-up edits stay "
      "oriented. Prefer this tool over text_replace for files open in the IDE. Use editor_save_current_file after "
      "modifications. The target file MUST be given via the \"file\" parameter; the edit is applied to that file "
      "regardless of which editor is in the foreground.";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the target file (must be open in the IDE). Required - the edit targets THIS "
               "file regardless of the active editor, so a user switching the foreground file cannot misdirect the "
               "edit.",
               mptString, true);
  // Registered as optional because whole-file mode does without it; the check in ReplaceBlock
  // enforces it otherwise.
  def.AddParam("oldText",
               "The exact block to replace - one or more consecutive whole lines, copied from the current file "
               "content. Required unless wholeFile=true.",
               mptString, false);
  def.AddParam("newText",
               "Replacement lines. One trailing line break is ignored (a second one leaves an empty line behind the "
               "block); line endings are always written as CRLF. Empty string deletes the block.",
               mptString, true);
  def.AddParam("occurrence",
               "Which match to use when oldText is not unique: a 1-based number, or \"all\" for every match. Omit to "
               "require a unique match.",
               mptString, false);
  def.AddParam("nearLine",
               "Disambiguation hint: pick the match closest to this line number. Only used when oldText is not unique "
               "and occurrence is omitted.",
               mptInteger, false);
  def.AddParam("matchMode",
               "\"exact\" (default) compares lines byte for byte. \"ignore-indent\" compares them without leading "
               "whitespace and applies the indentation found at the match site to newText.",
               mptString, false);
  def.AddParam("wholeFile",
               "Set to \"true\" to replace the ENTIRE file content with newText. oldText is then not used. Must be "
               "requested explicitly - it is never the effect of a missing parameter.",
               mptString, false);
  def.Func = ReplaceBlock;
}

}  // namespace zant::mcp
