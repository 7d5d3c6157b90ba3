// editor_insert_block: inserts lines of an open file next to an anchor found by its content, or at an end.
#include "Zant.MCP.Tool.EditorInsertBlock.h"

#include "Zant.MCP.Editor.BlockEdit.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Inserts lines into an open buffer above or below an anchor block, or at either end of the file.
// RunBlockEdit is given a check that settles the single insert position and an edit that carries
// it out, linked by captured locals that the check has to fill first. The edit finds the anchor,
// converts line endings, works out a byte offset and the breaks needed around the text, and writes
// it all in one undo step. FinishEdit follows when the writer is gone.
const char* const kToolName = "editor_insert_block";

TMcpToolResult InsertBlock(const std::string&, const std::string& ASessionId) {
  std::string text, anchor, anchorName = "afterText";
  bool atEnd = false, atStart = false, before = false;
  TAnchorArgs args;
  // Returns an error text, or an empty string when the arguments are usable.
  const TBlockCheck check = [&]() -> std::string {
    text = GetParamStr("text");
    const std::string afterText = GetParamStr("afterText");
    const std::string beforeText = GetParamStr("beforeText");
    if (text.empty()) return "Error: text is required";
    atEnd = GetParamBool("atEnd", false);
    atStart = GetParamBool("atStart", false);
    // Each condition counts as 0 or 1, so the sum is the number of positions given. afterText
    // together with atEnd makes 2 and is refused; an empty anchor text counts as not given.
    const int positions = !afterText.empty() + !beforeText.empty() + atEnd + atStart;
    if (positions == 0)
      return "Error: give exactly one of afterText, beforeText, atEnd=true or atStart=true - the insert position "
             "must be explicit";
    if (positions > 1)
      return "Error: afterText, beforeText, atEnd and atStart are mutually exclusive - give exactly one";
    std::string error = Anchor::ReadMatchArgs(args);
    if (!error.empty()) return error;
    // The edit uses only blocks.front(), so a request for all matches is turned down here instead
    // of being served at one place.
    if (args.All)
      return "Error: occurrence=\"all\" is not supported for insert - name the anchor occurrence explicitly";
    // With atStart or atEnd the anchor stays empty, and the edit skips the search. anchorName
    // follows the choice so that ChooseBlocks is told which parameter the text came from.
    anchor = afterText;
    if (!beforeText.empty()) {
      anchor = beforeText;
      anchorName = "beforeText";
      before = true;
    }
    return {};
  };
  return RunBlockEdit(kToolName, ASessionId, check, [&](TBlockEdit& AEdit) {
    std::vector<TAnchorMatch> blocks;
    if (!atStart && !atEnd) {
      std::string error;
      if (!ChooseBlocks(AEdit.Buffer, anchor, anchorName, args, {}, blocks, error)) return ToolErrorResult(error);
    }
    // Has to run after the anchor is chosen and before any offset is taken. Turning LF into CRLF
    // lengthens the text: ten such breaks ahead of a position move it by ten bytes.
    const int32_t converted = ConvertBreaksBeforeEdit(AEdit, blocks);
    // A reference, not a copy, so the offsets below are measured on the buffer as AEdit holds it
    // after the conversion step.
    const std::string& buffer = AEdit.Buffer;
    int32_t offset = 0, insertedAtLine = 1;
    // These starting values suit an insert in front of existing text: the new lines need a break
    // behind them and none ahead. The branches below change them only where the surrounding text
    // differs.
    bool breakBefore = false, breakAfter = true;
    std::string indent;
    if (atStart) {
      // ContentStart counts from 1 and the writer's offset from 0. A result of 1 gives offset 0;
      // with a three-byte BOM, content starting at 4 gives offset 3, just behind it.
      offset = Anchor::ContentStart(buffer) - 1;
    } else if (atEnd) {
      offset = static_cast<int32_t>(buffer.size());
      insertedAtLine = Anchor::CountLines(buffer) + 1;
      // Appending needs a leading break only if the last line has none. Text x after a buffer
      // ending in "end." is written as a break and x; after a buffer that already ends in a break
      // it is just x.
      breakBefore = !buffer.empty() && buffer.back() != '\r' && buffer.back() != '\n';
      // Only an empty file gets a closing break here; otherwise the appended text ends without
      // one.
      breakAfter = buffer.empty();
    } else {
      const TAnchorMatch& m = blocks.front();
      indent = m.Indent;
      if (before) {
        // The text goes where the anchor begins, so its first line takes over the anchor's line
        // number and the anchor moves down.
        offset = m.StartPos;
        insertedAtLine = m.StartLine;
      } else {
        offset = m.EndPosWithBreak;
        insertedAtLine = m.EndLine + 1;
        // Equal positions mean the anchor is the last line and has no line break. The text then
        // brings its own, as it would otherwise be glued to the end of the anchor.
        breakBefore = m.EndPosWithBreak == m.EndPos;
      }
    }
    // Breaks at the end of the text are stripped below and then added back as needed, so it makes
    // no difference whether the caller ended the text with one. The text a, LF, b, LF becomes a,
    // CRLF, b and then gets exactly one closing CRLF if breakAfter is set.
    std::string prepared = NormalizeLineBreaks(text);
    // The indentation is that of the anchor; for atStart and atEnd there is no anchor and indent
    // is empty.
    if (args.Mode == ammIgnoreIndent) prepared = Anchor::ApplyIndent(prepared, indent);
    while (!prepared.empty() && (prepared.back() == '\r' || prepared.back() == '\n')) prepared.pop_back();
    // A text made only of line breaks has been stripped to nothing by now, so with breakAfter it
    // inserts a single empty line.
    if (breakAfter) prepared += "\r\n";
    if (breakBefore) prepared = "\r\n" + prepared;
    {
      // CopyTo carries over everything ahead of the offset and Insert adds the new text there. The
      // braces release the writer before FinishEdit runs.
      IntfPtr<ota::IOTAEditWriter> writer = AEdit.Editor->CreateUndoableWriter();
      writer->CopyTo(offset);
      writer->Insert(prepared.c_str());
    }  // one undo step
    const int32_t totalLines = Anchor::FinishEdit(AEdit.SessionId, AEdit.Module, AEdit.Editor, insertedAtLine);
    // insertedLines is counted from the text as the caller passed it, not from the prepared text
    // with its added breaks. undoHistoryCleared is derived from the conversion count, so it is
    // false when no line ending had to change.
    return JsonResult(rtl::TJson{{"file", AEdit.Editor->GetFileName()},
                                 {"insertedAtLine", insertedAtLine},
                                 {"insertedLines", Anchor::CountTextLines(text)},
                                 {"totalLines", totalLines},
                                 {"lineEndingsConverted", converted},
                                 {"undoHistoryCleared", converted > 0}});
  });
}

}  // namespace

void RegisterEditorInsertBlock(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = kToolName;
  def.Description =
      "Inserts a block of text into a file open in the IDE, positioned relative to an ANCHOR (afterText / "
      "beforeText) rather than to a line number - so it stays correct even if earlier edits shifted the file. Give "
      "exactly one of afterText (insert below the anchor block) or beforeText (insert above it), or atEnd=true / "
      "atStart=true instead. A missing anchor is an error, never \"somewhere\". AMBIGUITY IS AN ERROR: an anchor "
      "that occurs several times needs occurrence or nearLine, and an anchor that is not found changes nothing. "
      "Line endings are always written as CRLF; if the file carries LF or CR line endings, the WHOLE file is "
      "converted to CRLF along with the insert (lineEndingsConverted says how many; undoHistoryCleared: true, the "
      "IDE undo history of the file is cleared). Use editor_save_current_file after modifications. The target file "
      "MUST be given via the \"file\" parameter; the insert is applied to that file regardless of which editor is "
      "in the foreground.";
  // Not marked idempotent, unlike the cursor tool: each repeat inserts the text once more.
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the target file (must be open in the IDE). Required - the insert targets "
               "THIS file regardless of the active editor.",
               mptString, true);
  def.AddParam("text",
               "Text to insert (CRLF or LF for multiple lines - the line endings are always written as CRLF).",
               mptString, true);
  def.AddParam("afterText",
               "Anchor block; the text is inserted on the line AFTER it. One or more consecutive whole lines, copied "
               "from the current file content.",
               mptString, false);
  def.AddParam("beforeText",
               "Anchor block; the text is inserted on the line BEFORE it. One or more consecutive whole lines, "
               "copied from the current file content.",
               mptString, false);
  // Declared as a string while the check reads it with GetParamBool, which is why the description
  // asks for the word true; atStart works the same way.
  def.AddParam("atEnd", "Set to \"true\" to append at the end of the file (no anchor).", mptString, false);
  def.AddParam("atStart", "Set to \"true\" to insert at the beginning of the file, behind a BOM (no anchor).",
               mptString, false);
  def.AddParam("occurrence",
               "Which anchor match to use when the anchor is not unique: a 1-based number. Omit to require a unique "
               "match.",
               mptString, false);
  def.AddParam("nearLine",
               "Disambiguation hint: pick the anchor match closest to this line number. Only used when the anchor is "
               "not unique and occurrence is omitted.",
               mptInteger, false);
  def.AddParam("matchMode",
               "\"exact\" (default) compares anchor lines byte for byte. \"ignore-indent\" compares them without "
               "leading whitespace and applies the indentation found at the anchor to the inserted text.",
               mptString, false);
  def.Func = InsertBlock;
}

}  // namespace zant::mcp
