// file_read.
#include "Zant.MCP.Tool.FileRead.h"

#include <optional>

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// The most text one answer carries; the lines asked for beyond it are refused, never read in full.
constexpr size_t kMaxContentBytes = 8 * 1024 * 1024;
// What each line adds to the answer besides its text: its number, a tab and the line break.
constexpr size_t kLineOverhead = 8;

// Cuts a text fed in pieces into lines as a string list does (CR LF, LF or a lone CR; a final break adds no
// line), counts them all and keeps only the lines from AFirst to ALast (0: to the end).
class TLineSlicer {
 public:
  TLineSlicer(int32_t AFirst, int32_t ALast) : FFirst(AFirst), FLast(ALast) {}

  // False once the lines kept hold more than kMaxContentBytes; nothing more is taken then.
  bool Feed(std::string_view AText) {
    size_t pos = 0;
    while (pos < AText.size()) {
      if (FAfterCR && AText[pos] == '\n') {
        FAfterCR = false;
        ++pos;
        continue;
      }
      FAfterCR = false;
      const size_t brk = AText.find_first_of("\r\n", pos);
      const size_t end = brk == std::string_view::npos ? AText.size() : brk;
      if (end > pos) {
        FHasText = true;
        if (Kept()) {
          FKeptBytes += end - pos;
          if (FKeptBytes > kMaxContentBytes) return false;
          FCurrent.append(AText.substr(pos, end - pos));
        }
      }
      if (brk == std::string_view::npos) break;
      if (!EndLine()) return false;
      FAfterCR = AText[brk] == '\r';
      pos = brk + 1;
    }
    return true;
  }
  bool Finish() { return !FHasText || EndLine(); }
  int32_t Total() const { return FDone; }
  std::vector<std::string>& Lines() { return FLines; }

 private:
  bool Kept() const {
    const int64_t line = int64_t{FDone} + 1;
    return line >= FFirst && (FLast < 1 || line <= FLast);
  }
  // False when the line kept made the lines too large.
  bool EndLine() {
    if (Kept()) {
      FLines.push_back(std::move(FCurrent));
      FKeptBytes += kLineOverhead;
    }
    FCurrent.clear();
    FHasText = false;
    if (FDone < MaxInt) ++FDone;
    return FKeptBytes <= kMaxContentBytes;
  }

  int32_t FFirst, FLast;
  int32_t FDone = 0;  // lines ended so far
  bool FAfterCR = false;
  bool FHasText = false;  // the line under way has a character
  std::string FCurrent;
  size_t FKeptBytes = 0;
  std::vector<std::string> FLines;
};

// UTF-16 bytes in pieces to UTF-8: an odd byte and a high surrogate at a piece's end wait for the next piece.
class TUtf16Decoder {
 public:
  explicit TUtf16Decoder(bool ABigEndian) : FBigEndian(ABigEndian) {}
  std::string Decode(std::string_view ABytes, bool ALast) {
    FPending.append(ABytes);
    std::u16string units(FPending.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
      const auto b0 = static_cast<unsigned char>(FPending[2 * i]), b1 = static_cast<unsigned char>(FPending[2 * i + 1]);
      units[i] = static_cast<char16_t>(FBigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    }
    size_t used = units.size() * 2;
    if (!ALast && !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
      units.pop_back();
      used -= 2;
    }
    FPending.erase(0, ALast ? FPending.size() : used);
    return rtl::Utf16ToUtf8(units);
  }

 private:
  bool FBigEndian;
  std::string FPending;
};

// How the lines were read: Error holds the whole error answer, or the reader's message (Io).
struct TLinesOutcome {
  std::string Error;
  bool Io = false;
  bool TooLarge = false;  // the lines asked for hold more than one answer carries
};

// Reads APath piece by piece as ReadTextDetectEncoding decodes it (UTF-8 or UTF-16 by the byte-order mark,
// else the bytes as they are) into ASlicer, within what one call may read.
TLinesOutcome ReadLines(const std::string& APath, TLineSlicer& ASlicer) {
  enum class TKind { Unknown, Utf8, Utf16LE, Utf16BE } kind = TKind::Unknown;
  std::string head;  // the first bytes, until the mark is known
  std::optional<TUtf16Decoder> utf16;
  bool fits = true;
  const auto feed = [&](std::string_view APiece, bool ALast) {
    if (kind == TKind::Unknown) {
      head.append(APiece);
      if (head.size() < 3 && !ALast) return;
      const auto b = [&](size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0; };
      size_t skip = 0;
      if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) kind = TKind::Utf8, skip = 3;
      else if (head.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) kind = TKind::Utf16LE, skip = 2;
      else if (head.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) kind = TKind::Utf16BE, skip = 2;
      else kind = TKind::Utf8;
      if (kind != TKind::Utf8) utf16.emplace(kind == TKind::Utf16BE);
      head.erase(0, skip);
      APiece = head;
    }
    fits = utf16 ? ASlicer.Feed(utf16->Decode(APiece, ALast)) : ASlicer.Feed(APiece);
    head.clear();
  };
  const TReadOutcome read = ReadFileInPieces(
      APath, {kMaxReadBytes, "one file_read call reads (it counts every line of the file)", "nothing was read."},
      [&](std::string_view APiece) {
        feed(APiece, false);
        return fits;
      });
  if (!read.Error.empty()) return {read.Error, !read.Bounded};
  if (fits) feed({}, true);
  if (!fits || !ASlicer.Finish()) return {{}, false, true};
  return {};
}

TMcpToolResult FileRead(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("filePath");
  if (arg.empty()) return ToolErrorResult("Error: filePath is required");
  const std::string path = ResolvePathAgainstProject(arg);
  if (std::string refusal = NotRegularFileError(path, "nothing was read."); !refusal.empty())
    return ToolErrorResult(refusal);
  if (std::string refusal =
          FolderError(path, "file_read reads files; file_search lists what a folder holds. Nothing was read.");
      !refusal.empty())
    return ToolErrorResult(refusal);
  if (!rtl::FileExists(path)) return ToolErrorResult("Error: File not found: " + path);
  int32_t first = GetParamInt("startLine", 1, 0, MaxInt);
  int32_t last = GetParamInt("endLine", 0, 0, MaxInt);
  if (first < 1) first = 1;
  TLineSlicer slicer(first, last);
  const TLinesOutcome outcome = ReadLines(path, slicer);
  if (outcome.TooLarge)
    return ToolErrorResult(rtl::Format(
        "Error: the lines asked for from line %d on hold more than %d MiB, more than one answer carries - read them "
        "in smaller slices with startLine and endLine. Nothing was read.",
        first, static_cast<int>(kMaxContentBytes / (1024 * 1024))));
  if (!outcome.Error.empty())
    return ToolErrorResult(outcome.Io ? "Error: Cannot read file: " + outcome.Error : outcome.Error);
  const int32_t total = slicer.Total();
  if (last < 1 || last > total) last = total;
  const std::vector<std::string>& lines = slicer.Lines();
  std::string content;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) content += "\r\n";
    content += rtl::Format("%5d\t%s", first + static_cast<int32_t>(i), lines[i]);
  }
  return JsonResult(rtl::TJson{
      {"file", path}, {"totalLines", total}, {"startLine", first}, {"endLine", last}, {"content", content}});
}

}  // namespace

void RegisterFileRead(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_read";
  def.Description =
      "Read the contents of a file from disk. Supports any text file, not just units open in the IDE. Use "
      "startLine/endLine to read specific portions of large files. Returns the file content with line numbers. "
      "Reads as UTF-8 with BOM auto-detection. Uses project directory as default base path. For files open in the "
      "IDE, prefer editor_get_unit_source or editor_get_lines_range instead - they read from the IDE buffer and "
      "reflect unsaved changes.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.DiskHeavy = true;
  def.AddParam("filePath", "Full or relative path to the file to read", mptString, true);
  def.AddParam("startLine", "First line to read (1-based, default: 1; 0 counts as 1)", mptString, false);
  def.AddParam("endLine", "Last line to read (1-based; 0 or omitted: to the end)", mptString, false);
  def.Func = FileRead;
}

}  // namespace zant::mcp
