// What the content-anchored editing tools share: the buffer as UTF-8 bytes and its lines, finding and picking a
// quoted block of lines, the messages for a failed match, the guarded start and finish of an edit, and turning
// a buffer's line breaks into CR LF. Positions are byte offsets into the buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

struct TBufferLine {
  int32_t TextStart = 0;  // 1-based byte index of the line's first byte
  int32_t TextLen = 0;    // without the break
  int32_t BreakLen = 0;   // 2 for CR LF, 1 for LF or CR, 0 at the end
};

enum TAnchorMatchMode { ammExact, ammIgnoreIndent };

struct TAnchorMatch {
  int32_t StartPos = 0;         // 0-based offset of the block's first byte
  int32_t EndPos = 0;           // just behind the block's last line, before its break
  int32_t EndPosWithBreak = 0;  // EndPos plus that line's break
  int32_t PrevBreakPos = -1;    // where the break before the block begins; -1 at line 1
  int32_t StartLine = 0;
  int32_t EndLine = 0;
  std::string Indent;  // ammIgnoreIndent: the leading blanks of the block's first line
};

struct TAnchorArgs {
  TAnchorMatchMode Mode = ammExact;
  int32_t Occurrence = 0;
  bool All = false;
  int32_t NearLine = 0;
};

// --- the buffer and its lines ---------------------------------------------------------------------------
// The whole buffer, read in requests of 65536 bytes; empty without an editor.
std::string ReadEditorText(const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor);
// 4 behind a UTF-8 byte-order mark (text longer than 2 bytes), else 1.
int32_t TextStartAfterBom(const std::string& AText);
std::vector<TBufferLine> SplitLines(const std::string& AText);
int32_t LineCount(const std::string& AText);
// The length without one final LF and then one final CR.
int32_t LengthWithoutFinalBreak(const std::string& AText);
// Each line's text without its break.
std::vector<std::string> BufferLinesAsText(const std::string& AText);

// --- the anchor text ------------------------------------------------------------------------------------
// Breaks unified, trailing breaks dropped, split at the breaks; inner blank lines stay.
std::vector<std::string> SplitAnchorText(const std::string& AAnchor);
int32_t AnchorTextLineCount(const std::string& AText);
// The indent in front of every non-blank line (CR LF breaks), when both are non-empty.
std::string ApplyIndent(const std::string& AText, const std::string& AIndent);

// --- matching -------------------------------------------------------------------------------------------
std::vector<TAnchorMatch> FindMatches(const std::string& ABuffer, const std::string& AAnchor, TAnchorMatchMode AMode);
// One match, or false with the message naming ALabel (the argument that carried the anchor).
bool PickMatch(const std::string& ABuffer, const std::string& AAnchor, const std::string& ALabel,
               const std::vector<TAnchorMatch>& AMatches, int32_t AOccurrence, int32_t ANearLine, TAnchorMatch& AMatch,
               std::string& AError);
// "matchMode", "occurrence" and "nearLine" of the running call; the first error text ("Error: ...") or empty.
std::string ReadMatchArgs(TAnchorArgs& AArgs);
// The match list and the diagnosis of a failed match, as PickMatch words them.
std::string DescribeMatches(const std::string& ABuffer, const std::vector<TAnchorMatch>& AMatches);
std::string NotFoundHint(const std::string& ABuffer, const std::string& AAnchor, const std::string& ALabel);

// --- guarded edits (main thread) ---------------------------------------------------------------------------
// Finds the shown source editor of AFile and checks that the session has read its current text; changes
// nothing. Empty on success, else the error text.
std::string ApplyEdit(const std::string& AFile, const std::string& ASessionId, rtl::IntfPtr<ota::IOTAModule>& AModule,
                      rtl::IntfPtr<ota::IOTASourceEditor>& AEditor, std::string& ABuffer);
// Records the new text for the session, centres the editor on ALine; the buffer's line count.
int32_t FinishEdit(const std::string& ASessionId, const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor, int32_t ALine);
// Converts every lone CR or LF of the buffer to CR LF; the number converted. Raises when the editor cannot be
// converted or the conversion went wrong (the buffer is then put back as it was).
int32_t EnsureCRLF(const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor);
// The answer of a positional write (ADone, e.g. "Inserted 4 characters") after the buffer's breaks were made
// CR LF, with the sentence about converted breaks. When the conversion fails the answer still says that the
// text was written, so the agent does not write it twice.
TMcpToolResult AnswerAfterCrlfConversion(const std::string& ADone, const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor);

// The names later tools use.
namespace Anchor {
inline std::string ReadBufferText(const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor) { return ReadEditorText(AEditor); }
inline int32_t ContentStart(const std::string& AText) { return TextStartAfterBom(AText); }
inline int32_t ContentEnd(const std::string& AText) { return LengthWithoutFinalBreak(AText); }
inline std::vector<TBufferLine> ScanLines(const std::string& AText) { return zant::mcp::SplitLines(AText); }
inline int32_t CountLines(const std::string& AText) { return LineCount(AText); }
inline std::vector<std::string> SplitLines(const std::string& AText) { return BufferLinesAsText(AText); }
inline std::vector<std::string> SplitNeedle(const std::string& AText) { return SplitAnchorText(AText); }
inline int32_t CountTextLines(const std::string& AText) { return AnchorTextLineCount(AText); }
bool LineEquals(const std::string& ABuffer, const TBufferLine& ALine, const std::string& ANeedleLine,
                TAnchorMatchMode AMode);
std::string MatchPreview(const std::string& ABuffer, const TAnchorMatch& AMatch);
// The trimmed matchMode text as a mode, or the error text.
std::string ParseMatchMode(const std::string& AText, TAnchorMatchMode& AMode);
std::string ParseOccurrence(const std::string& AText, int32_t& AOccurrence, bool& AAll);
// Replaces the whole content, keeping the first view's cursor; marks the editor and its module modified.
void ReplaceContent(const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor,
                    const rtl::IntfPtr<ota::IOTAEditorContent>& AContent, const std::string& ABytes);
inline int32_t FinishEdit(const std::string& ASessionId, const rtl::IntfPtr<ota::IOTAModule>&,
                          const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor, int32_t ALine) {
  return zant::mcp::FinishEdit(ASessionId, AEditor, ALine);
}
using zant::mcp::ApplyEdit;
using zant::mcp::ApplyIndent;
using zant::mcp::DescribeMatches;
using zant::mcp::EnsureCRLF;
using zant::mcp::FindMatches;
using zant::mcp::NotFoundHint;
using zant::mcp::PickMatch;
using zant::mcp::ReadMatchArgs;
}  // namespace Anchor

}  // namespace zant::mcp
