// file_encoding.
#include "Zant.MCP.Tool.FileEncoding.h"

#include <algorithm>

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Reports a file's encoding, byte-order mark and line breaks, and on request rewrites it with
// other ones. TEncodingAnalyzer takes the bytes piece by piece through Feed and gives its result
// in Finish; AnalyzeFileEncoding drives it from the disk. FileEncoding analyses first, and if a
// rewrite is due it closes the file's module in the IDE, writes the file, opens it again and
// analyses it anew, so the answer describes what is now on disk.
const char* const kAnsiText = "ANSI (no BOM, not valid UTF-8 - probably cp1252/ISO-8859-1)";

// An empty Bom means the mark is still undecided; once Start has run it holds a mark's name or
// "none". Feed and Finish both branch on that.
struct TEncodingAnalysis {
  std::string Encoding, Bom, LineEnding;
  int64_t CrLf = 0, Lf = 0, Cr = 0, LineCount = 0, SizeBytes = 0;
};

// The analysis over the file's bytes fed in pieces, so that a file of any size takes a piece's memory: the mark
// from the first bytes, breaks counted on bytes or on the 16-bit units of a UTF-16 file (a pair split between
// pieces waits for the next), and the UTF-8 check over sequences that may be split as well.
class TEncodingAnalyzer {
 public:
  // Bytes gather in FHead until there are three, the length of the longest mark looked for. Then
  // Start decides, the bytes after the mark go to Units, and later pieces go there directly.
  // SizeBytes counts the mark too.
  void Feed(std::string_view ABytes) {
    FA.SizeBytes += static_cast<int64_t>(ABytes.size());
    if (FA.Bom.empty()) {
      FHead.append(ABytes);
      if (FHead.size() < 3) return;
      Start();
      Units(std::string_view(FHead).substr(FSkip));
      std::string().swap(FHead);
      return;
    }
    Units(ABytes);
  }
  // Call it once, after the last Feed. A file of fewer than three bytes has not been through Start
  // yet, so that is made up for here.
  TEncodingAnalysis Finish() {
    if (FA.Bom.empty()) {
      Start();
      Units(std::string_view(FHead).substr(std::min(FSkip, FHead.size())));
    }
    // A CR as the last unit was held back to see whether an LF follows; none came, so it counts as
    // a lone CR.
    if (FAfterCR) ++FA.Cr;
    if (FA.Bom == "none") {
      FValid = FValid && FCarry.empty();  // a sequence cut off by the end of the file
      // Without a byte of 0x80 or above, ASCII and the ANSI codepages look the same, hence the
      // joint name. With one, the UTF-8 check decides.
      FA.Encoding = !FHigh ? "ASCII/ANSI" : FValid ? "UTF-8 (no BOM)" : kAnsiText;
    } else {
      FA.Encoding = FA.Bom;
    }
    const int kinds = (FA.CrLf > 0) + (FA.Lf > 0) + (FA.Cr > 0);
    // Two or more kinds of break make "mixed"; otherwise at most one count is above zero and names
    // the kind.
    FA.LineEnding = kinds > 1 ? "mixed" : FA.CrLf ? "CRLF" : FA.Lf ? "LF" : FA.Cr ? "CR" : "none";
    // Lines are breaks plus one, so "a", CR LF, "b" gives 2, and "a", CR LF also gives 2, the last
    // one empty. Only a file of zero bytes has 0 lines.
    FA.LineCount = FA.CrLf + FA.Lf + FA.Cr + (FA.SizeBytes == 0 ? 0 : 1);
    return FA;
  }

 private:
  // Sets the mark, the bytes to skip and the unit width together. It must run before Units, which
  // depends on FStep and Bom.
  void Start() {
    const auto b = [&](size_t i) { return i < FHead.size() ? static_cast<unsigned char>(FHead[i]) : 0; };
    if (FHead.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) FA.Bom = "UTF-8", FSkip = 3;
    else if (FHead.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) FA.Bom = "UTF-16LE", FSkip = 2;
    else if (FHead.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) FA.Bom = "UTF-16BE", FSkip = 2;
    else FA.Bom = "none", FSkip = 0;
    FStep = FA.Bom == "UTF-16LE" || FA.Bom == "UTF-16BE" ? 2 : 1;
  }
  // Counts breaks one unit at a time, with FAfterCR as the only memory, so a CR LF pair split
  // between two pieces still counts as one. CR CR LF gives one Cr and one CrLf: the second CR
  // settles the first and then waits for the LF.
  void Unit(uint32_t c) {
    if (FAfterCR) {
      FAfterCR = false;
      if (c == '\n') {
        ++FA.CrLf;
        return;
      }
      // No return here: the earlier CR is settled, but the present unit may itself be a CR and is
      // tested below.
      ++FA.Cr;
    }
    if (c == '\r') FAfterCR = true;
    else if (c == '\n') ++FA.Lf;
  }
  // Splits the bytes into units of FStep bytes. Only a file without a mark gets the UTF-8 check,
  // so FCarry serves either UTF-16 or that check, never both in one file.
  void Units(std::string_view ABytes) {
    if (FStep == 1) {
      for (char c : ABytes) Unit(static_cast<unsigned char>(c));
      if (FA.Bom == "none") CheckUtf8(ABytes);
      return;
    }
    const bool le = FA.Bom == "UTF-16LE";
    // Breaks must be compared as whole 16-bit units. In little-endian order the bytes 0D 00 are a
    // CR, but 0D 0A are the single unit 0x0A0D and no break at all.
    const auto unit = [le](unsigned char A, unsigned char B) { return le ? A | (B << 8) : (A << 8) | B; };
    size_t i = 0;
    // The odd byte left by the last piece is the first half of a unit; it pairs with this piece's
    // first byte, and the loop then starts at 1.
    if (!FCarry.empty() && !ABytes.empty()) {
      Unit(unit(static_cast<unsigned char>(FCarry[0]), static_cast<unsigned char>(ABytes[0])));
      FCarry.clear();
      i = 1;
    }
    for (; i + 2 <= ABytes.size(); i += 2)
      Unit(unit(static_cast<unsigned char>(ABytes[i]), static_cast<unsigned char>(ABytes[i + 1])));
    if (i < ABytes.size()) FCarry.assign(ABytes.substr(i));  // an odd last byte is no unit
  }
  // The UTF-8 check of the bytes so far; a sequence that the piece's end cuts waits in FCarry.
  void CheckUtf8(std::string_view ABytes) {
    // FHigh stays set once a byte above 0x7F has been seen in any piece.
    for (char c : ABytes) FHigh = FHigh || (static_cast<unsigned char>(c) & 0x80);
    // Pure ASCII so far cannot leave a cut sequence, and a file found invalid stays invalid, so
    // both cases skip the work.
    if (!FHigh || !FValid) return;
    std::string joined = FCarry;
    joined.append(ABytes);
    size_t cut = joined.size();
    // Looks back for the lead byte of the last sequence, three bytes at most because the longest
    // sequence has four. If the piece ends in E2 82, k=2 finds E2, which needs 3 bytes but has 2,
    // so cut moves back by 2 and both bytes wait. With E2 82 AC the length is met and nothing is
    // held back.
    for (size_t k = 1; k <= 3 && k <= joined.size(); ++k) {
      const auto b = static_cast<unsigned char>(joined[joined.size() - k]);
      if ((b & 0xC0) == 0x80) continue;
      const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (length > k) cut = joined.size() - k;
      break;
    }
    // Only the part before the cut is judged; a sequence merely split by the piece's end would
    // otherwise make the file look like ANSI.
    FValid = rtl::IsValidUtf8(std::string_view(joined).substr(0, cut));
    FCarry = joined.substr(cut);
  }

  TEncodingAnalysis FA;
  std::string FHead;  // the first bytes, until the mark is known
  size_t FSkip = 0, FStep = 1;
  std::string FCarry;  // an odd byte of a UTF-16 file, or the start of a UTF-8 sequence
  bool FAfterCR = false, FHigh = false, FValid = true;
};

// The analysis, or the error answer in AError.
bool AnalyzeFileEncoding(const std::string& APath, TEncodingAnalysis& AAnalysis, std::string& AError,
                         const std::string& AErrorPrefix) {
  TEncodingAnalyzer analyzer;
  const TReadOutcome read = ReadFileInPieces(
      APath, {kMaxReadBytes, "one file_encoding call reads", "nothing was read or changed."},
      [&](std::string_view APiece) {
        analyzer.Feed(APiece);
        return true;
      });
  if (!read.Error.empty()) {
    // A message from the reading limit is already a complete answer; other read errors get the
    // caller's prefix, which tells a first read from the one after a rewrite.
    AError = read.Bounded ? read.Error : AErrorPrefix + read.Error;
    return false;
  }
  AAnalysis = analyzer.Finish();
  return true;
}

// AFixed only adds a note to the line ending's name; the counts are those of the analysis passed
// in.
rtl::TJson AnalysisJson(const std::string& APath, const TEncodingAnalysis& A, bool AFixed) {
  return rtl::TJson{{"file", APath},
                    {"encoding", A.Encoding},
                    {"bom", A.Bom},
                    {"lineEnding", A.LineEnding + (AFixed ? " (fixed)" : "")},
                    {"lineEndingCounts", rtl::TJson{{"crlf", A.CrLf}, {"lf", A.Lf}, {"cr", A.Cr}}},
                    {"lineCount", A.LineCount},
                    {"sizeBytes", A.SizeBytes}};
}

// Gives null when the service is absent or no module is found. FileEncoding calls it inside
// MainLoop::Send.
IntfPtr<ota::IOTAModule> FindOpenModule(const std::string& APath) {
  IntfPtr<ota::IOTAModuleServices> services = plugin::IDEService<ota::IOTAModuleServices>();
  return services ? services->FindModule(rtl::ExpandFileName(APath)) : nullptr;
}

// Each refusal comes before the module is closed, so a refused call leaves both the file and the
// IDE as they were.
TMcpToolResult FileEncoding(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("filePath");
  if (arg.empty()) return ToolErrorResult("Error: filePath is required");
  const std::string path = ResolvePathAgainstProject(arg);
  if (std::string refusal = NotRegularFileError(path, "nothing was read or changed."); !refusal.empty())
    return ToolErrorResult(refusal);
  if (std::string refusal = FolderError(path, "file_encoding reads files. Nothing was read or changed.");
      !refusal.empty())
    return ToolErrorResult(refusal);
  if (!rtl::FileExists(path)) return ToolErrorResult("Error: File not found: " + path);
  const bool fix = GetParamBool("fix", false);
  TEncodingAnalysis analysis;
  std::string error;
  if (!AnalyzeFileEncoding(path, analysis, error, "Error: cannot read file: ")) return ToolErrorResult(error);
  const std::string encoding = GetParamStr("encoding");
  const std::string bom = GetParamStr("bom");
  // Taken from the first analysis, because the one after the rewrite overwrites it. Only lone LFs
  // count: a file with nothing but lone CRs is not rewritten for fix alone.
  const bool fixApplies = fix && analysis.Lf > 0;
  // Any text in encoding or bom asks for a rewrite, "auto" included, even if the file would come
  // out the same.
  const bool rewrite = fixApplies || !encoding.empty() || !bom.empty();
  if (rewrite && analysis.Encoding == kAnsiText)
    return ToolErrorResult("Error: " + path +
                           " has no BOM and is not valid UTF-8 (probably cp1252/ISO-8859-1). The tools read such "
                           "files as UTF-8 and cannot convert it - nothing was changed. Convert it in the IDE or an "
                           "editor that knows the codepage.");
  // The rewrite holds the whole text in memory: a file too large for that is refused before anything changes.
  if (rewrite && analysis.SizeBytes > kMaxWholeFileBytes)
    return ToolErrorResult("Error: " + path + " holds " + std::to_string(analysis.SizeBytes) +
                           " bytes, more than the " + std::to_string(kMaxWholeFileBytes / (1024 * 1024)) +
                           " MiB file_encoding rewrites (fix, encoding, bom) - it reads a file whole to rewrite it. "
                           "Nothing was changed.");
  if (rewrite) {
    TEncodingChoice choice;
    try {
      // Wrong parameter values throw here, before a module is closed for a rewrite that could not
      // take place.
      choice = ParseEncodingParams(encoding, bom, path, true);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
    // Remembered now, since after CloseModule the IDE no longer has the file open and the
    // reopening below needs to know.
    const bool open = IsFileOpenInIDESync(path);
    if (open) {
      const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(path));
      if (ext == ".groupproj" || ext == ".dproj" || ext == ".dpr" || ext == ".dpk")
        return ToolErrorResult("Error: " + path +
                               " belongs to an open project or project group - rewriting it here would mean closing "
                               "the whole project. Nothing was changed.");
      // Closing a module with unsaved edits by force would throw them away: refuse instead.
      std::string closeError;
      // The lambda works on this function's locals and closeError is read right after, so this
      // depends on Send returning only once the lambda has run.
      rtl::MainLoop::Send([&] {
        IntfPtr<ota::IOTAModule> module = FindOpenModule(path);
        // The module may have gone since the check above; then there is nothing to close and the
        // rewrite goes on.
        if (!module) return;
        if (ModuleHasModifiedEditor(module))
          closeError = "Error: " + path +
                       " is open in the IDE with unsaved changes - save them (editor_save_current_file) or discard "
                       "them (editor_reload_file) first. Nothing was changed.";
        else if (!module->CloseModule(true))
          closeError = "Error: the IDE did not close " + path + " - nothing was changed.";
      });
      if (!closeError.empty()) return ToolErrorResult(closeError);
    }
    try {
      std::string bytes;
      // The first analysis kept no bytes, so the file is read again, with the limit applied anew
      // in case it has grown.
      const TReadOutcome read = ReadWholeFile(
          path, {kMaxWholeFileBytes, "file_encoding rewrites (fix, encoding, bom)", "nothing was changed."}, bytes);
      if (!read.Error.empty()) {
        // A module closed above stays closed, as after a failed write.
        return ToolErrorResult(read.Bounded ? read.Error : "Error: cannot rewrite file: " + read.Error);
      }
      std::string text = rtl::DecodeText(bytes).Text;
      // Swapping with an empty string frees the raw bytes, so they do not sit beside the decoded
      // text during the rewrite.
      std::string().swap(bytes);
      // This tests fix, not fixApplies: when encoding or bom caused the rewrite, the text is
      // normalized even without a lone LF.
      if (fix) text = NormalizeLineBreaks(text);
      WriteTextWithEncoding(path, text, choice);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: cannot rewrite file: ") + e.what());
    }
    if (open) {
      rtl::MainLoop::Send([&] {
        if (IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>())
          actions->OpenFile(path);
      });
    }
    if (!AnalyzeFileEncoding(path, analysis, error, "Error: file was rewritten but re-reading it failed: "))
      return ToolErrorResult(error);
  }
  return JsonResult(AnalysisJson(path, analysis, rewrite && fixApplies));
}

}  // namespace

// The parameter fix is declared as a string, though the handler reads it with GetParamBool.
void RegisterFileEncoding(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "file_encoding";
  def.Description =
      "Check file encoding, BOM, and line endings. Returns encoding info (UTF-8, UTF-16LE, UTF-16BE, ASCII/ANSI), "
      "BOM presence, line ending type (CRLF/LF/CR/mixed), and line count. A file without BOM is reported as UTF-8 "
      "only if its bytes decode as UTF-8; otherwise it is reported as ANSI (probably cp1252), and fix/encoding/bom "
      "are refused for it - the tools cannot read it as text. With fix=true, converts LF-only line endings to CRLF "
      "(important for Delphi compiler) - preserving the file's existing encoding. Pass encoding to rewrite the file "
      "in a specific encoding.";
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.DiskHeavy = true;
  def.AddParam("filePath",
               "Full or relative path to the file to check (relative resolves against the active project directory)",
               mptString, true);
  def.AddParam("fix", "If true, convert LF to CRLF and save (default: false)", mptString, false);
  def.AddParam("encoding",
               "If set, rewrite the file in this encoding family (utf-8, utf-8-bom, utf-16le, utf-16be; any other "
               "value is rejected). Without it, the existing encoding is preserved.",
               mptString, false);
  def.AddParam("bom",
               "Byte-order mark: auto (preserve; utf-16 always gets a BOM), true, false. With encoding/bom set, the "
               "file is rewritten accordingly (even without fix).",
               mptString, false);
  def.Func = FileEncoding;
}

}  // namespace zant::mcp
