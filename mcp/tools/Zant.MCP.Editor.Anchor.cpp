// Lines of a UTF-8 buffer, anchored block matching with its messages, guarded edits and the CR LF conversion.
#include "Zant.MCP.Editor.Anchor.h"

#include <algorithm>
#include <cstdlib>

#include "Zant.MCP.Editor.ReadGuard.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.ToolRegistry.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Finds a block of whole lines in an editor buffer and supports the edits made there. Text is cut
// into lines by SplitLines, FindMatches compares them with the anchor's lines, and PickMatch
// chooses one match or explains why it cannot. An edit is framed by ApplyEdit, which reads and
// checks the buffer, and FinishEdit, which records the new text for the session; match offsets
// hold just for the buffer they were computed from. EnsureCRLF makes the line breaks uniform after
// a write. Line records count bytes from 1, match offsets from 0.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first ACount characters (UTF-16 code units) of AText and "..." when it is longer.
std::string CutForMessage(const std::string& AText, size_t ACount) {
  // Measured in UTF-16 units because cutting at a byte count could split a UTF-8 sequence.
  const std::u16string wide = rtl::Utf8ToUtf16(AText);
  if (wide.size() <= ACount) return AText;
  return rtl::Utf16ToUtf8(wide.substr(0, ACount)) + "...";
}

// The result has at least one element: "" gives one empty part, and "a\r\n" gives "a" and "".
std::vector<std::string> SplitAtCrLf(const std::string& AText) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = AText.find("\r\n", start);
    if (at == std::string::npos) {
      parts.push_back(AText.substr(start));
      return parts;
    }
    parts.push_back(AText.substr(start, at - start));
    start = at + 2;
  }
}

std::string JoinLineNumbers(const std::vector<int32_t>& ALines) {
  std::string r;
  for (size_t i = 0; i < ALines.size() && i < 5; ++i) r += (i ? ", " : "") + std::to_string(ALines[i]);
  if (ALines.size() > 5) r += ", ...";
  return r;
}

// Lone breaks: an LF without CR before it, a CR without LF after it.
int32_t CountLoneBreaks(const std::string& AText) {
  int32_t n = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    // The halves of a CR LF pair each see the other and count nothing, so "a\nb\r\nc\r" gives 2.
    // EnsureCRLF uses the same two tests when it converts.
    if (AText[i] == '\n' && (i == 0 || AText[i - 1] != '\r')) ++n;
    else if (AText[i] == '\r' && (i + 1 >= AText.size() || AText[i + 1] != '\n')) ++n;
  }
  return n;
}

}  // namespace

// --- the buffer and its lines ---------------------------------------------------------------------------

std::string ReadEditorText(const IntfPtr<ota::IOTASourceEditor>& AEditor) {
  std::string text;
  // A missing editor or reader gives the same empty text as an empty buffer.
  if (!AEditor) return text;
  IntfPtr<ota::IOTAEditReader> reader = AEditor->CreateReader();
  if (!reader) return text;
  // On the stack: a large buffer from the heap costs more per call than reading a unit.
  constexpr int kChunk = 16384;
  char chunk[kChunk];
  // Advances by the bytes actually delivered, so a short read is not taken for the end; 0 or less
  // is. A chunk may end inside a UTF-8 sequence, which does no harm because the bytes are joined
  // again.
  for (int pos = 0;;) {
    const int n = reader->GetText(pos, chunk, kChunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
    pos += n;
  }
  return text;
}

// The position is 1-based: a three-byte mark puts the first text byte at 4. Without skipping it,
// an anchor for the first line would not match.
int32_t TextStartAfterBom(const std::string& AText) {
  return AText.size() > 2 && AText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 4 : 1;
}

// "ab\r\ncd" gives {1, 2, 2} and {5, 2, 0}: start, length without the break, length of the break.
// A final break opens no further line, so "ab\r\n" is one line, and an empty text or a lone byte
// order mark has none.
std::vector<TBufferLine> SplitLines(const std::string& AText) {
  std::vector<TBufferLine> lines;
  const auto size = static_cast<int32_t>(AText.size());
  int32_t pos = TextStartAfterBom(AText);  // 1-based
  while (pos <= size) {
    int32_t end = pos;  // 1-based index of the break (or one past the text)
    while (end <= size && AText[end - 1] != '\r' && AText[end - 1] != '\n') ++end;
    TBufferLine line{pos, end - pos, 0};
    if (end <= size) {
      // Since "end" is 1-based, AText[end] is the byte after the break character. The test against
      // size comes first so that a CR at the very end counts as a break of one byte.
      line.BreakLen = (AText[end - 1] == '\r' && end < size && AText[end] == '\n') ? 2 : 1;
    }
    lines.push_back(line);
    pos = end + line.BreakLen;
    if (line.BreakLen == 0) break;
  }
  return lines;
}

int32_t LineCount(const std::string& AText) { return static_cast<int32_t>(SplitLines(AText).size()); }

int32_t LengthWithoutFinalBreak(const std::string& AText) {
  size_t n = AText.size();
  // LF is taken before CR so that a pair goes as a whole. One break is removed at most:
  // "a\r\n\r\n" gives 3.
  if (n > 0 && AText[n - 1] == '\n') --n;
  if (n > 0 && AText[n - 1] == '\r') --n;
  return static_cast<int32_t>(n);
}

std::vector<std::string> BufferLinesAsText(const std::string& AText) {
  std::vector<std::string> result;
  for (const auto& l : SplitLines(AText))
    result.push_back(AText.substr(static_cast<size_t>(l.TextStart - 1), static_cast<size_t>(l.TextLen)));
  return result;
}

// --- the anchor text ------------------------------------------------------------------------------------

std::vector<std::string> SplitAnchorText(const std::string& AAnchor) {
  // SplitAtCrLf knows just CR LF, so an anchor sent with LF has to be normalised first. Breaks at
  // the end are dropped, so "a\n\n" and "a" are the same anchor; empty lines at the start stay and
  // must match.
  std::string text = NormalizeLineBreaks(AAnchor);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  // Without this, an anchor of nothing but breaks would become one empty line and match each empty
  // line of the buffer.
  if (text.empty()) return {};
  return SplitAtCrLf(text);
}

int32_t AnchorTextLineCount(const std::string& AText) { return static_cast<int32_t>(SplitAnchorText(AText).size()); }

std::string ApplyIndent(const std::string& AText, const std::string& AIndent) {
  // With no indent to add, the text goes back as it came, its line breaks included.
  if (AText.empty() || AIndent.empty()) return AText;
  std::vector<std::string> parts = SplitAtCrLf(NormalizeLineBreaks(AText));
  std::string r;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) r += "\r\n";
    // Blank lines get no indent, so no trailing whitespace arises: "a\n\nb" with an indent of two
    // spaces gives "  a\r\n\r\n  b".
    if (!rtl::Trim(parts[i]).empty()) r += AIndent;
    r += parts[i];
  }
  return r;
}

// --- matching -------------------------------------------------------------------------------------------

bool Anchor::LineEquals(const std::string& ABuffer, const TBufferLine& ALine, const std::string& ANeedleLine,
                        TAnchorMatchMode AMode) {
  size_t b = static_cast<size_t>(ALine.TextStart - 1);
  const size_t bEnd = b + static_cast<size_t>(ALine.TextLen);
  size_t n = 0;
  // Skips leading spaces and tabs on both sides independently, so a tab on one side equals two
  // spaces on the other. Trailing blanks still count.
  if (AMode == ammIgnoreIndent) {
    while (b < bEnd && IsBlank(ABuffer[b])) ++b;
    while (n < ANeedleLine.size() && IsBlank(ANeedleLine[n])) ++n;
  }
  return bEnd - b == ANeedleLine.size() - n && ABuffer.compare(b, bEnd - b, ANeedleLine, n, std::string::npos) == 0;
}

std::vector<TAnchorMatch> FindMatches(const std::string& ABuffer, const std::string& AAnchor, TAnchorMatchMode AMode) {
  std::vector<TAnchorMatch> matches;
  const std::vector<std::string> needle = SplitAnchorText(AAnchor);
  if (needle.empty()) return matches;
  const std::vector<TBufferLine> lines = SplitLines(ABuffer);
  // More anchor lines than buffer lines cannot match.
  if (lines.size() < needle.size()) return matches;
  // Has no step of its own: a mismatch moves on by one line, a match by the whole block, so
  // matches do not overlap. An anchor of two equal lines in a run of three gives one match, at the
  // first.
  for (size_t i = 0; i + needle.size() <= lines.size();) {
    bool equal = true;
    for (size_t k = 0; k < needle.size() && equal; ++k) equal = Anchor::LineEquals(ABuffer, lines[i + k], needle[k], AMode);
    if (!equal) {
      ++i;
      continue;
    }
    const TBufferLine& first = lines[i];
    const TBufferLine& last = lines[i + needle.size() - 1];
    TAnchorMatch m;
    // Converts to 0-based offsets with an exclusive end. For "cd" in "ab\r\ncd": StartPos 4,
    // EndPos 6, EndPosWithBreak 6 because the last line has no break, PrevBreakPos 2.
    m.StartPos = first.TextStart - 1;
    m.EndPos = last.TextStart - 1 + last.TextLen;
    m.EndPosWithBreak = m.EndPos + last.BreakLen;
    // Where the break before the block begins, or -1 when the block starts on the first line and
    // there is no such break.
    m.PrevBreakPos = i == 0 ? -1 : lines[i - 1].TextStart - 1 + lines[i - 1].TextLen;
    m.StartLine = static_cast<int32_t>(i) + 1;
    m.EndLine = static_cast<int32_t>(i + needle.size());
    if (AMode == ammIgnoreIndent) {
      // Takes the indent from the buffer's first matched line, not from the anchor. In exact mode
      // Indent stays empty.
      size_t p = static_cast<size_t>(m.StartPos);
      while (p < ABuffer.size() && IsBlank(ABuffer[p])) ++p;
      m.Indent = ABuffer.substr(static_cast<size_t>(m.StartPos), p - static_cast<size_t>(m.StartPos));
    }
    matches.push_back(std::move(m));
    i += needle.size();
  }
  return matches;
}

std::string Anchor::MatchPreview(const std::string& ABuffer, const TAnchorMatch& AMatch) {
  const size_t start = static_cast<size_t>(AMatch.StartPos);
  // Shows the first line of the match alone, without its indent, to keep messages short.
  size_t end = ABuffer.find_first_of("\r\n", start);
  if (end == std::string::npos) end = ABuffer.size();
  return CutForMessage(rtl::Trim(ABuffer.substr(start, end - start)), 80);
}

std::string DescribeMatches(const std::string& ABuffer, const std::vector<TAnchorMatch>& AMatches) {
  std::string r;
  // Numbers start at 1, the same counting that PickMatch uses for AOccurrence. Of 15 matches 12
  // are listed, followed by "; ... (3 more)".
  for (size_t i = 0; i < AMatches.size() && i < 12; ++i) {
    if (i) r += "; ";
    r += "#" + std::to_string(i + 1) + " at line " + std::to_string(AMatches[i].StartLine) + " (\"" +
         Anchor::MatchPreview(ABuffer, AMatches[i]) + "\")";
  }
  if (AMatches.size() > 12) r += "; ... (" + std::to_string(AMatches.size() - 12) + " more)";
  return r;
}

std::string NotFoundHint(const std::string& ABuffer, const std::string& AAnchor, const std::string& ALabel) {
  std::string first;
  // Leading blank lines say nothing about the place, so the first line with text is used. An
  // anchor of blank lines gives no hint.
  for (const auto& line : SplitAnchorText(AAnchor)) {
    first = rtl::Trim(line);
    if (!first.empty()) break;
  }
  if (first.empty()) return {};
  const std::string quoted = "\"" + CutForMessage(first, 80) + "\"";
  std::vector<int32_t> complete, inside;
  const std::vector<std::string> lines = BufferLinesAsText(ABuffer);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Compared without surrounding blanks, so a line that differs just in its indentation counts
    // as complete and leads to the message that names indentation as a cause.
    const std::string trimmed = rtl::Trim(lines[i]);
    if (trimmed == first) complete.push_back(static_cast<int32_t>(i) + 1);
    else if (trimmed.find(first) != std::string::npos) inside.push_back(static_cast<int32_t>(i) + 1);
  }
  // A complete line is the stronger clue, so lines that merely contain the text are mentioned just
  // when there is none.
  if (!complete.empty())
    return "Its first line (" + quoted + ") occurs as a complete line at line(s) " + JoinLineNumbers(complete) +
           " - so the mismatch is further down in the block (indentation, trailing whitespace or a changed line). "
           "Re-read that region.";
  if (inside.empty())
    return "Its first line (" + quoted +
           ") occurs nowhere in the file, not even inside a line - check the file, or re-read the current content.";
  return "Its first line (" + quoted + ") is not a complete line of the file, but it does occur INSIDE line(s) " +
         JoinLineNumbers(inside) + ". " + ALabel +
         " is matched line by line and must consist of complete lines - pass the whole line.";
}

bool PickMatch(const std::string& ABuffer, const std::string& AAnchor, const std::string& ALabel,
               const std::vector<TAnchorMatch>& AMatches, int32_t AOccurrence, int32_t ANearLine, TAnchorMatch& AMatch,
               std::string& AError) {
  AError.clear();
  const std::string count = std::to_string(AMatches.size());
  if (AMatches.empty()) {
    AError = ALabel + " not found in the file. " + NotFoundHint(ABuffer, AAnchor, ALabel);
    return false;
  }
  // An explicit occurrence outranks ANearLine and is checked even when there is a single match:
  // occurrence 2 of one match is an error, not a fallback to the first.
  if (AOccurrence >= 1) {
    if (static_cast<size_t>(AOccurrence) > AMatches.size()) {
      AError = "occurrence " + std::to_string(AOccurrence) + " requested, but " + ALabel + " occurs only " + count +
               " time(s): " + DescribeMatches(ABuffer, AMatches);
      return false;
    }
    AMatch = AMatches[static_cast<size_t>(AOccurrence) - 1];
    return true;
  }
  if (AMatches.size() == 1) {
    AMatch = AMatches[0];
    return true;
  }
  // 0 means that no line was given; several matches are then refused rather than guessed at.
  if (ANearLine == 0) {
    AError = ALabel + " is ambiguous - it occurs " + count + " times: " + DescribeMatches(ABuffer, AMatches) +
             ". Nothing was changed. Extend " + ALabel + " with surrounding context, or pass occurrence / nearLine to "
             "pick one.";
    return false;
  }
  size_t best = 0;
  // -1 marks that no distance has been measured yet, so the first match is taken whatever its
  // distance.
  int64_t bestDistance = -1;
  bool tie = false;
  for (size_t i = 0; i < AMatches.size(); ++i) {
    // Widened to 64 bits before subtracting, so the difference cannot overflow.
    const int64_t d = std::llabs(static_cast<int64_t>(AMatches[i].StartLine) - ANearLine);
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance) {
      tie = true;
    }
  }
  if (tie) {
    AError = ALabel + " occurs " + count + " times and two of them are equally close to nearLine " +
             std::to_string(ANearLine) + ": " + DescribeMatches(ABuffer, AMatches) + ". Pass occurrence to pick one, "
             "or extend " + ALabel + " with context.";
    return false;
  }
  AMatch = AMatches[best];
  return true;
}

std::string Anchor::ParseMatchMode(const std::string& AText, TAnchorMatchMode& AMode) {
  const std::string mode = rtl::Trim(AText);
  // Set before the text is checked, so an unknown mode returns its error with AMode at exact.
  AMode = ammExact;
  if (mode.empty() || rtl::SameText(mode, "exact")) return {};
  if (rtl::SameText(mode, "ignore-indent")) {
    AMode = ammIgnoreIndent;
    return {};
  }
  return "Error: matchMode must be \"exact\" or \"ignore-indent\", got \"" + mode + "\"";
}

std::string Anchor::ParseOccurrence(const std::string& AText, int32_t& AOccurrence, bool& AAll) {
  const std::string text = rtl::Trim(AText);
  // 0 stands for "not given", which is why a typed "0" is refused below instead of being taken as
  // no choice.
  AOccurrence = 0;
  AAll = false;
  if (text.empty()) return {};
  if (rtl::SameText(text, "all")) {
    AAll = true;
    return {};
  }
  int32_t n = 0;
  if (rtl::TryStrToInt(text, n) && n >= 1) {
    AOccurrence = n;
    return {};
  }
  return "Error: occurrence must be \"all\" or a positive number, got \"" + text + "\"";
}

std::string ReadMatchArgs(TAnchorArgs& AArgs) {
  AArgs = TAnchorArgs{};
  // The arguments are read in turn until the first error. AArgs starts from its defaults, so what
  // was not reached holds no value from an earlier call.
  std::string error = Anchor::ParseMatchMode(GetParamStr("matchMode"), AArgs.Mode);
  if (error.empty()) error = Anchor::ParseOccurrence(GetParamStr("occurrence"), AArgs.Occurrence, AArgs.All);
  if (error.empty()) AArgs.NearLine = GetParamInt("nearLine", 0, 0, MaxInt);
  return error;
}

// --- guarded edits ----------------------------------------------------------------------------------------

std::string ApplyEdit(const std::string& AFile, const std::string& ASessionId, IntfPtr<ota::IOTAModule>& AModule,
                      IntfPtr<ota::IOTASourceEditor>& AEditor, std::string& ABuffer) {
  // Does no editing itself: it opens the editor, hands back its text and checks that text for the
  // session. The caller changes the buffer afterwards, and just when the returned text is empty.
  ABuffer.clear();
  std::string error = GetSourceEditorOrError(AFile, AModule, AEditor, true);
  if (!error.empty()) return error;
  ABuffer = ReadEditorText(AEditor);
  std::string message;
  // Checks the same string that the caller receives, so the offsets worked out from ABuffer belong
  // to the text that was checked.
  if (!CheckUnchanged(ASessionId, AEditor->GetFileName(), ABuffer, message)) return "Error: " + message;
  return {};
}

int32_t FinishEdit(const std::string& ASessionId, const IntfPtr<ota::IOTASourceEditor>& AEditor, int32_t ALine) {
  if (!AEditor) return 0;
  // The buffer is read again after the change, so that the session is recorded with the text its
  // own edit produced rather than with the one before it.
  MarkRead(ASessionId, AEditor->GetFileName(), ReadEditorText(AEditor));
  const int32_t lines = AEditor->GetLinesInBuffer();
  CenterEditorOnLine(ALine);
  return lines;
}

void Anchor::ReplaceContent(const IntfPtr<ota::IOTASourceEditor>& AEditor,
                            const IntfPtr<ota::IOTAEditorContent>& AContent, const std::string& ABytes) {
  // The cursor is saved before the whole text is replaced and put back at the end. An editor
  // without a view has no cursor to keep.
  IntfPtr<ota::IOTAEditView> view = AEditor->GetEditViewCount() > 0 ? AEditor->GetEditView(0) : nullptr;
  const ota::TOTAEditPos cursor = view ? view->GetCursorPos() : ota::TOTAEditPos{};
  AContent->SetContent(ABytes);
  AEditor->MarkModified();
  if (IntfPtr<ota::IOTAModule> module = AEditor->GetModule()) module->MarkModified();
  if (view) view->SetCursorPos(cursor);
}

int32_t EnsureCRLF(const IntfPtr<ota::IOTASourceEditor>& AEditor) {
  if (!AEditor) return 0;
  const std::string before = ReadEditorText(AEditor);
  const int32_t linesBefore = LineCount(before);
  const int32_t lone = CountLoneBreaks(before);
  // Leaves before the content interface is asked for, so a buffer without lone breaks is not
  // rewritten and works in an editor that lacks the interface.
  if (lone == 0) return 0;
  IntfPtr<ota::IOTAEditorContent> content = AEditor.As<ota::IOTAEditorContent>();
  if (!content)
    throw rtl::EInvalidOperation(
        "The file has LF or CR line endings, and this editor does not offer IOTAEditorContent to convert them to "
        "CRLF.");
  std::string converted;
  // Each lone break grows by one byte, so this is the exact final size: "a\nb" needs 3 + 1.
  converted.reserve(before.size() + static_cast<size_t>(lone));
  for (size_t i = 0; i < before.size(); ++i) {
    const char c = before[i];
    // Looks at the neighbours in the source text, not in the output, so inserted bytes do not
    // influence later decisions. "a\nb\r\nc\r" becomes "a\r\nb\r\nc\r\n".
    if (c == '\n' && (i == 0 || before[i - 1] != '\r')) converted += "\r\n";
    else if (c == '\r' && (i + 1 >= before.size() || before[i + 1] != '\n')) converted += "\r\n";
    else converted += c;
  }
  Anchor::ReplaceContent(AEditor, content, converted);
  // Read back from the editor, not taken from "converted", to see what it really holds. SplitLines
  // already counted a lone LF or CR as a break, so a proper conversion leaves the line count the
  // same.
  const std::string after = ReadEditorText(AEditor);
  const int32_t linesAfter = LineCount(after);
  const int32_t left = CountLoneBreaks(after);
  if (linesAfter != linesBefore || left > 0) {
    // Put back before raising, so the caller's exception text about the restored buffer is true.
    Anchor::ReplaceContent(AEditor, content, before);
    throw rtl::EInvalidOperation(rtl::Format(
        "Converting the line endings to CRLF failed (lines %d -> %d, %d LF/CR left). The buffer was restored to its "
        "state after the edit, which still has LF line endings.",
        linesBefore, linesAfter, left));
  }
  return lone;
}

TMcpToolResult AnswerAfterCrlfConversion(const std::string& ADone, const IntfPtr<ota::IOTASourceEditor>& AEditor) {
  int32_t converted = 0;
  try {
    // Runs after the caller's edit is already in the buffer. A failure here therefore does not
    // undo that edit, and the message says so to prevent a second write.
    converted = EnsureCRLF(AEditor);
  } catch (const std::exception& e) {
    TMcpToolResult r("Error: " + ADone + " - the text IS in the buffer (do not write it again), but the file's line "
                     "breaks could not be made CRLF: " + e.what());
    r.IsError = true;
    return r;
  }
  if (converted == 0) return TMcpToolResult(ADone);
  return TMcpToolResult(ADone + " - " + std::to_string(converted) +
                        " line break(s) of the file converted to CRLF (IDE undo history of the file cleared)");
}

namespace {

TMcpToolResult WriteAtView(const std::string& AFile, const std::string& AText, const std::string& ADone,
                           const TWriteRange& ARange) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTASourceEditor> editor;
  const std::string error = GetSourceEditorOrError(AFile, module, editor, true);
  if (!error.empty()) return ErrorResultFromException(error);
  if (editor->GetEditViewCount() < 1) return ErrorResultFromException("Error: No edit view available");
  int start = 0, end = 0;
  // The caller supplies the rule that turns the view's state into byte offsets; a text it returns
  // stops the write before anything has changed.
  const std::string rangeError = ARange(editor->GetEditView(0), start, end);
  if (!rangeError.empty()) return ErrorResultFromException(rangeError);
  {
    IntfPtr<ota::IOTAEditWriter> writer = editor->CreateUndoableWriter();
    // The writer goes forward through the buffer: copy up to start, skip what is replaced, then
    // insert. With end equal to start nothing is deleted and the text is purely inserted.
    writer->CopyTo(start);
    if (end > start) writer->DeleteTo(end);
    writer->Insert(AText.c_str());
  }  // releasing the writer applies the change as one undo step
  // The writer has to be released by now, because the conversion reads the buffer and must find
  // the new text in it. The length is counted in UTF-16 units, not bytes.
  return AnswerAfterCrlfConversion(ADone + std::to_string(rtl::Utf16Length(AText)) + " characters", editor);
}

}  // namespace

TMcpToolResult RunPositionalWrite(const std::string& AToolName, const std::string& ADone, const TWriteRange& ARange) {
  // Held until the main-thread call has returned, so the write and the line break conversion after
  // it happen under one lock.
  TIdeLockScope lock(AToolName);
  const std::string text = NormalizeLineBreaks(GetParamStr("text"));
  const std::string file = GetParamStr("file");
  return RunOnMainThread([&] {
    try {
      return WriteAtView(file, text, ADone, ARange);
    } catch (const std::exception& e) {
      // Also covers exceptions raised by the ARange callback, so the caller gets an error result
      // in that case too.
      return ErrorResultFromException(std::string("Error: ") + e.what());
    }
  });
}

}  // namespace zant::mcp
