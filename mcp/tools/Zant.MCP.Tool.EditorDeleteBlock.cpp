// editor_delete_block: deletes whole lines of an open file, found by their content.
#include "Zant.MCP.Tool.EditorDeleteBlock.h"

#include "Zant.MCP.Editor.BlockEdit.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Removes whole lines from an open buffer, choosing them by their text. RunBlockEdit drives the
// work with two callbacks: one validates the arguments, the other picks the matching blocks,
// deletes them through a single undoable writer and reports what went. The callbacks share oldText
// and the match arguments through captured locals, so validation has to run before the edit.
// FinishEdit closes the sequence once the writer has been released.
const char* const kToolName = "editor_delete_block";

TMcpToolResult DeleteBlock(const std::string&, const std::string& ASessionId) {
  std::string oldText;
  TAnchorArgs args;
  // Fills oldText and args in the enclosing function and returns an error text, where an empty
  // string means the arguments are fine.
  const TBlockCheck check = [&]() -> std::string {
    oldText = GetParamStr("oldText");
    if (oldText.empty()) return "Error: oldText is required";
    return Anchor::ReadMatchArgs(args);
  };
  return RunBlockEdit(kToolName, ASessionId, check, [&](TBlockEdit& AEdit) {
    std::vector<TAnchorMatch> blocks;
    std::string error;
    // Stands before the writer is created, so a missing or ambiguous match returns with the buffer
    // untouched.
    if (!ChooseBlocks(AEdit.Buffer, oldText, "oldText", args,
                      "Error: oldText not found in the file. Nothing was deleted.", blocks, error))
      return ToolErrorResult(error);
    rtl::TJson deleted = rtl::TJson::array();
    {
      // The inner braces end the writer's life before FinishEdit runs. Moving FinishEdit inside
      // them would let it work while the edit is still open.
      IntfPtr<ota::IOTAEditWriter> writer = AEdit.Editor->CreateUndoableWriter();
      // One writer serves all the matches and only moves forward, so the blocks have to come in
      // ascending order. Its positions refer to the text before the edit, which is why an earlier
      // deletion does not shift the later ranges.
      for (const TAnchorMatch& m : blocks) {
        int32_t from = 0, to = 0;
        // CopyTo keeps the text up to from, and DeleteTo drops what lies between from and to. With
        // from 100 and to 140, 40 bytes disappear and the writer stands at 140 for the next match.
        DeletedRange(m, writer->Position(), from, to);
        writer->CopyTo(from);
        writer->DeleteTo(to);
        // These are line numbers from before the deletion. Blocks at 10-12 and 20-22 are reported
        // just so, although the second one would sit at 17-19 once the first is gone.
        deleted.push_back(rtl::TJson{{"startLine", m.StartLine}, {"endLine", m.EndLine}});
      }
    }  // one undo step
    // Takes front(), so it relies on a successful ChooseBlocks having delivered at least one
    // match.
    const int32_t totalLines = Anchor::FinishEdit(AEdit.SessionId, AEdit.Module, AEdit.Editor, blocks.front().StartLine);
    // The deleted field counts blocks, not lines; the lines follow from the ranges in blocks.
    return JsonResult(rtl::TJson{{"file", AEdit.Editor->GetFileName()},
                                 {"deleted", blocks.size()},
                                 {"totalLines", totalLines},
                                 {"blocks", std::move(deleted)}});
  });
}

}  // namespace

void RegisterEditorDeleteBlock(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = kToolName;
  def.Description =
      "Deletes a block of source lines from a file open in the IDE. The block is identified by its CONTENT "
      "(oldText), not by line numbers. oldText must match a consecutive run of whole lines; the line break of the "
      "last deleted line goes with it, so no empty line is left behind. AMBIGUITY IS AN ERROR: if oldText occurs "
      "several times and neither occurrence nor nearLine is given, nothing is deleted and every match is listed; a "
      "missing oldText is an error too. Prefer this tool over file_write for files open in the IDE. Use "
      "editor_save_current_file after modifications. The target file MUST be given via the \"file\" parameter.";
  def.Destructive = true;
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the target file (must be open in the IDE). Required - the delete targets "
               "THIS file regardless of the active editor.",
               mptString, true);
  def.AddParam("oldText",
               "The exact block to delete - one or more consecutive whole lines, copied from the current file "
               "content.",
               mptString, true);
  // Typed as a string because it takes either a number or the word all.
  def.AddParam("occurrence",
               "Which match to delete when oldText is not unique: a 1-based number, or \"all\" for every match. Omit "
               "to require a unique match.",
               mptString, false);
  def.AddParam("nearLine",
               "Disambiguation hint: pick the match closest to this line number. Only used when oldText is not unique "
               "and occurrence is omitted.",
               mptInteger, false);
  def.AddParam("matchMode",
               "\"exact\" (default) compares lines byte for byte. \"ignore-indent\" compares them without leading "
               "whitespace.",
               mptString, false);
  def.Func = DeleteBlock;
}

}  // namespace zant::mcp
