// text_replace: replaces a text in one file on disk, refusing an ambiguous match.
#include "Zant.MCP.Tool.TextReplace.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// "#1 at line 3, #2 at line 9" for the first 12 occurrences, then how many more.
std::string OccurrenceList(const std::string& AText, const std::vector<size_t>& AHits) {
  std::string r;
  // Both counters carry over from one hit to the next, so the text is scanned only once. This
  // needs the hits in ascending order.
  size_t line = 1, counted = 0;
  for (size_t i = 0; i < AHits.size() && i < 12; ++i) {
    for (; counted < AHits[i]; ++counted)
      if (AText[counted] == '\n') ++line;
    r += (i ? ", #" : "#") + std::to_string(i + 1) + " at line " + std::to_string(line);
  }
  // Fifteen hits end in ", ... (3 more)".
  if (AHits.size() > 12) r += ", ... (" + std::to_string(AHits.size() - 12) + " more)";
  return r;
}

// Whether the file's bytes decode as text: a byte-order mark, or well-formed UTF-8 without one.
bool ReadableAsText(const std::string& ABytes) {
  // A plain char may be signed; 0xEF would then compare as a negative number and no mark would be
  // recognised.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(ABytes[i]); };
  if (ABytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return true;
  // The UTF-16 marks have to be tested before the UTF-8 check, because the bytes 0xFF and 0xFE
  // never occur in valid UTF-8.
  if (ABytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) return true;
  return rtl::IsValidUtf8(ABytes);
}

// Only the pair is replaced; a carriage return standing alone stays.
std::string CrLfToLf(const std::string& AText) { return rtl::StringReplace(AText, "\r\n", "\n", rtl::rfReplaceAll); }

// Checks everything first and writes once at the end, so each refusal before that leaves the file
// as it was. The steps build on each other: the path is settled, the file read and decoded, the
// line breaks of both texts fitted to it, the matches collected, and the new content put together
// in memory.
TMcpToolResult TextReplace(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("filePath");
  std::string oldText = GetParamStr("oldText");
  std::string newText = GetParamStr("newText");
  if (arg.empty()) return ToolErrorResult("Error: filePath is required");
  // The search loop below relies on this: it moves on by the length of oldText and would never end
  // with an empty one. An empty newText is allowed and deletes the match.
  if (oldText.empty()) return ToolErrorResult("Error: oldText is required");
  const std::string path = ResolvePathAgainstProject(arg);
  if (std::string refusal = NotRegularFileError(path, "Nothing was changed."); !refusal.empty())
    return ToolErrorResult(refusal);
  if (std::string refusal = FolderError(path, "text_replace changes one file. Nothing was changed."); !refusal.empty())
    return ToolErrorResult(refusal);
  if (!rtl::FileExists(path)) return ToolErrorResult("Error: File not found: " + path);
  if (IsFileOpenInIDESync(path)) return ToolErrorResult(CheckFileDeletable(path, false));
  const bool replaceAll = GetParamBool("replaceAll", false);
  const std::string occurrenceText = rtl::Trim(GetParamStr("occurrence"));
  // 0 stands for "not given". That is why a typed "0" is rejected below along with negative
  // numbers and text.
  int32_t occurrence = 0;
  if (!occurrenceText.empty() && (!rtl::TryStrToInt(occurrenceText, occurrence) || occurrence < 1))
    return ToolErrorResult("Error: occurrence must be a positive number, got \"" + occurrenceText + "\"");
  // One asks for every match and the other for a single one, so neither is given precedence.
  if (occurrence > 0 && replaceAll) return ToolErrorResult("Error: replaceAll and occurrence are mutually exclusive");
  std::string content;
  {
    // The file is read once, whole, and only up to what a tool holds in memory.
    std::string bytes;
    const TReadOutcome read =
        ReadWholeFile(path, {kMaxWholeFileBytes, "text_replace reads whole to change", "Nothing was changed."}, bytes);
    // A Bounded error goes out as it stands; others get the prefix that says the read failed.
    if (!read.Error.empty())
      return ToolErrorResult(read.Bounded ? read.Error : "Error: cannot read file: " + read.Error);
    // Bytes that are no UTF-8 would come back as replacement characters: such a file is left alone.
    if (!ReadableAsText(bytes))
      return ToolErrorResult("Error: " + path +
                             " has no BOM and is not valid UTF-8 (probably cp1252/ISO-8859-1). text_replace reads "
                             "files as UTF-8 and would write replacement characters back - nothing was changed. "
                             "file_encoding tells more; convert it in the IDE or an editor that knows the codepage.");
    content = rtl::DecodeText(bytes).Text;
  }
  // One CRLF anywhere makes the whole file count as CRLF. An oldText of "a\nb" is then searched as
  // "a\r\nb", which it would otherwise never match.
  if (content.find("\r\n") != std::string::npos) {
    oldText = NormalizeLineBreaks(oldText);
    newText = NormalizeLineBreaks(newText);
  } else {
    oldText = CrLfToLf(oldText);
    newText = CrLfToLf(newText);
  }
  std::vector<size_t> hits;
  // The search resumes behind each hit, so matches never overlap: "aa" occurs once in "aaa". The
  // splicing below depends on that and on the ascending order.
  for (size_t at = content.find(oldText); at != std::string::npos; at = content.find(oldText, at + oldText.size()))
    hits.push_back(at);
  const size_t n = hits.size();
  if (n == 0) return ToolErrorResult("Error: oldText not found in " + path + ". Nothing was changed.");
  if (occurrence > 0 && static_cast<size_t>(occurrence) > n)
    return ToolErrorResult("Error: occurrence " + std::to_string(occurrence) + " requested, but oldText occurs only " +
                           std::to_string(n) + " time(s): " + OccurrenceList(content, hits) + ". Nothing was changed.");
  // Past this point either all matches are wanted, one was named, or there is just one.
  if (n > 1 && occurrence == 0 && !replaceAll)
    return ToolErrorResult("Error: oldText is ambiguous - it occurs " + std::to_string(n) + " times in " + path + ": " +
                           OccurrenceList(content, hits) +
                           ". Nothing was changed. Extend oldText with surrounding context, or pass occurrence to "
                           "pick one, or replaceAll=true to replace them all.");
  std::string result;
  // done is the offset in content up to which the text has been copied or replaced.
  size_t done = 0, replaced = 0;
  for (size_t i = 0; i < n; ++i) {
    // Occurrence 2 selects index 1; without an occurrence index 0 is taken, which the check above
    // has made the only match.
    if (!replaceAll && i != static_cast<size_t>(occurrence > 0 ? occurrence - 1 : 0)) continue;
    // Copies what lies between the last replacement and this one, skipped matches included.
    // Replacing occurrence 2 of "a" with "b" in "x a y a" has hits at 2 and 6: six characters are
    // copied, "b" follows, and done becomes 7.
    result.append(content, done, hits[i] - done);
    result += newText;
    done = hits[i] + oldText.size();
    ++replaced;
  }
  // A match at the very end leaves done equal to the length, which append accepts and copies
  // nothing.
  result.append(content, done, std::string::npos);
  // This covers the whole file, not just the replaced part: a Delphi source with LF endings comes
  // out with CRLF throughout.
  if (IsDelphiSourceFile(path)) result = NormalizeLineBreaks(result);
  TEncodingChoice choice;
  // Parsing the encoding is inside the try too, so an exception from it also ends as an error
  // result, before the write has begun.
  try {
    choice = ParseEncodingParams(GetParamStr("encoding"), GetParamStr("bom"), path, true);
    WriteTextWithEncoding(path, result, choice);
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: cannot write file: ") + e.what());
  }
  // The two counts differ when one of several was picked: occurrence 2 of 5 answers replaced 1 and
  // matches 5.
  return JsonResult(
      rtl::TJson{{"file", path}, {"replaced", replaced}, {"matches", n}, {"encoding", EncodingName(choice)}});
}

}  // namespace

// Registers directly, not through AddTLaneTool, so the tool has no "project" parameter; a relative
// filePath is resolved against the active project instead.
void RegisterTextReplace(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "text_replace";
  def.Description =
      "Replace text in a file on disk (sed equivalent). Reads the file, replaces oldText with newText, writes back. "
      "Destructive operation. AMBIGUITY IS AN ERROR: if oldText occurs several times and neither replaceAll nor "
      "occurrence is given, the file is left UNCHANGED and every match is listed with its line number. oldText not "
      "found is an error too. Line endings of oldText/newText are auto-aligned to the file (CRLF for Delphi "
      "sources), so multi-line matches work and the output stays consistent. The file's existing encoding/BOM is "
      "preserved by default; override via the encoding parameter. IMPORTANT: Refuses to operate on files currently "
      "open in the IDE. For an open source file use editor_replace_block, editor_insert_block or "
      "editor_delete_block; an open form file belongs to the designer_* tools, an open project or project group to "
      "the project_* tools.";
  def.Destructive = true;
  def.ReturnType = mrtJson;
  def.DiskHeavy = true;
  def.AddParam("filePath",
               "Full or relative path to the file (relative resolves against the active project directory)",
               mptString, true);
  def.AddParam("oldText", "Text to search for", mptString, true);
  def.AddParam("newText", "Replacement text", mptString, true);
  // Both this and occurrence are declared as strings; TextReplace does the conversion to a flag
  // and a number itself.
  def.AddParam("replaceAll", "Replace every occurrence (default: false). Mutually exclusive with occurrence.",
               mptString, false);
  def.AddParam("occurrence",
               "Replace exactly this occurrence (1-based) when oldText is not unique. Mutually exclusive with "
               "replaceAll.",
               mptString, false);
  def.AddParam("encoding",
               "Output encoding family: auto (default; preserve the file's existing encoding), utf-8, utf-8-bom, "
               "utf-16le, utf-16be. Any other value is rejected.",
               mptString, {"auto", "utf-8", "utf-8-bom", "utf-16le", "utf-16be"}, false);
  def.AddParam("bom",
               "Write a byte-order mark: auto (default; preserve the file's existing BOM; utf-16 always gets a BOM), "
               "true, false. Any other value is rejected.",
               mptString, {"auto", "true", "false"}, false);
  def.Func = TextReplace;
}

}  // namespace zant::mcp
