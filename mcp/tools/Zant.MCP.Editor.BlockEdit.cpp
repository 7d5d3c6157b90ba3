// The editor read of the line tools, the locked call of the block tools, their choice of blocks and the line-break conversion ahead of the edit.
#include "Zant.MCP.Editor.BlockEdit.h"

#include <algorithm>

#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.ToolRegistry.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// The match of lines AStart..AEnd of the buffer, as FindMatches fills it.
TAnchorMatch MatchOfLines(const std::vector<TBufferLine>& ALines, const TAnchorMatch& AFrom) {
  // Starting from a copy keeps StartLine, EndLine and Indent; only the byte offsets are worked out
  // anew from ALines. Both line numbers must lie within ALines, because the indexing below is
  // unchecked.
  TAnchorMatch m = AFrom;
  const TBufferLine& first = ALines[static_cast<size_t>(AFrom.StartLine - 1)];
  const TBufferLine& last = ALines[static_cast<size_t>(AFrom.EndLine - 1)];
  m.StartPos = first.TextStart - 1;
  m.EndPos = last.TextStart - 1 + last.TextLen;
  m.EndPosWithBreak = m.EndPos + last.BreakLen;
  if (AFrom.StartLine > 1) {
    const TBufferLine& before = ALines[static_cast<size_t>(AFrom.StartLine - 2)];
    m.PrevBreakPos = before.TextStart - 1 + before.TextLen;
  } else {
    m.PrevBreakPos = -1;
  }
  return m;
}

}  // namespace

TMcpToolResult ReadSourceEditor(const std::string& AFile, bool AJson, const TEditorRead& ABody) {
  const auto error = [AJson](const std::string& AText) { return AJson ? ToolErrorResult(AText) : ErrorTextResult(AText); };
  return RunOnMainThread([&] {
    try {
      rtl::IntfPtr<ota::IOTAModule> module;
      rtl::IntfPtr<ota::IOTASourceEditor> editor;
      const std::string text = GetSourceEditorOrError(AFile, module, editor, false);
      if (!text.empty()) return error(text);
      return ABody(editor);
    } catch (const std::exception& e) {
      return error(std::string("Error: ") + e.what());
    }
  });
}

TMcpToolResult RunBlockEdit(const std::string& AToolName, const std::string& ASessionId, const TBlockCheck& ACheck,
                            const TBlockBody& ABody) {
  // The scope object holds the lock until this function returns, so it also covers the main-thread
  // part below.
  TIdeLockScope lock(AToolName);
  const std::string file = GetParamStr("file");
  // Trimming serves only this test; the name goes on to ApplyEdit as it was given.
  if (rtl::Trim(file).empty()) return ToolErrorResult("Error: file is required");
  const std::string error = ACheck();
  if (!error.empty()) return ToolErrorResult(error);
  return RunOnMainThread([&] {
    try {
      TBlockEdit edit;
      edit.SessionId = ASessionId;
      const std::string startError = Anchor::ApplyEdit(file, ASessionId, edit.Module, edit.Editor, edit.Buffer);
      if (!startError.empty()) return ToolErrorResult(startError);
      return ABody(edit);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
  });
}

bool ChooseBlocks(const std::string& ABuffer, const std::string& AText, const std::string& ALabel,
                  const TAnchorArgs& AArgs, const std::string& ANotFoundAll, std::vector<TAnchorMatch>& ABlocks,
                  std::string& AError) {
  ABlocks = Anchor::FindMatches(ABuffer, AText, AArgs.Mode);
  if (AArgs.All) {
    if (ABlocks.empty()) AError = ANotFoundAll;
    return !ABlocks.empty();
  }
  TAnchorMatch picked;
  // PickMatch words its message without the "Error: " prefix, which is added here. ANotFoundAll
  // above is passed on as it is, so the caller must supply it complete.
  if (!Anchor::PickMatch(ABuffer, AText, ALabel, ABlocks, AArgs.Occurrence, AArgs.NearLine, picked, AError)) {
    AError = "Error: " + AError;
    return false;
  }
  ABlocks = {picked};
  return true;
}

TAnchorMatch WholeContentMatch(const std::string& ABuffer) {
  TAnchorMatch m;
  // ContentStart is 1-based: behind a byte-order mark it returns 4, which makes StartPos 3;
  // otherwise StartPos is 0.
  m.StartPos = Anchor::ContentStart(ABuffer) - 1;
  // For "ab\r\n" EndPos is 2 and EndPosWithBreak 4; without a final break the two are equal.
  m.EndPos = Anchor::ContentEnd(ABuffer);
  m.EndPosWithBreak = static_cast<int32_t>(ABuffer.size());
  m.PrevBreakPos = -1;
  m.StartLine = 1;
  m.EndLine = Anchor::CountLines(ABuffer);
  return m;
}

void DeletedRange(const TAnchorMatch& AMatch, int32_t AWriterPos, int32_t& AFrom, int32_t& ATo) {
  AFrom = AMatch.StartPos;
  ATo = AMatch.EndPosWithBreak;
  if (AMatch.EndPosWithBreak == AMatch.EndPos && AMatch.PrevBreakPos >= 0) AFrom = AMatch.PrevBreakPos;
  // The range must not reach back over bytes the writer has already passed: with PrevBreakPos 4
  // and the writer at 6, the deletion starts at 6.
  AFrom = std::max(AFrom, AWriterPos);
}

int32_t ConvertBreaksBeforeEdit(TBlockEdit& AEdit, std::vector<TAnchorMatch>& ABlocks) {
  const int32_t converted = Anchor::EnsureCRLF(AEdit.Editor);
  // Nothing was rewritten, so the offsets in ABlocks still fit AEdit.Buffer.
  if (converted == 0) return 0;
  // Each converted break adds one byte and shifts everything behind it, so the old text and
  // offsets no longer fit the editor.
  AEdit.Buffer = Anchor::ReadBufferText(AEdit.Editor);
  // The conversion keeps every line (EnsureCRLF checks that), so each block has the same lines as before.
  const std::vector<TBufferLine> lines = Anchor::ScanLines(AEdit.Buffer);
  // The range test protects the unchecked indexing in MatchOfLines.
  for (TAnchorMatch& m : ABlocks)
    if (m.StartLine >= 1 && m.EndLine >= m.StartLine && m.EndLine <= static_cast<int32_t>(lines.size()))
      m = MatchOfLines(lines, m);
  return converted;
}

}  // namespace zant::mcp
