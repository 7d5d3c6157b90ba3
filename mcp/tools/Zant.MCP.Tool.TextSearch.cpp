// text_search: line-by-line search of the files on disk for a literal text or a regular expression.
#include "Zant.MCP.Tool.TextSearch.h"

#include <algorithm>
#include <optional>

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/RegEx.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

bool IsAscii(const std::string& AText) {
  for (char c : AText)
    if (static_cast<unsigned char>(c) & 0x80) return false;
  return true;
}

void FoldAscii(std::string& AText) {
  for (char& c : AText)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The file as UTF-8 text: by its byte-order mark, else it must be well-formed UTF-8; false with the reason.
bool ReadSearchText(const std::string& APath, std::string& AText, std::string& AReason) {
  try {
    std::string bytes = rtl::ReadFileBytes(APath);
    const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
      AText = rtl::DecodeText(bytes).Text;
      return true;
    }
    const size_t skip = bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF ? 3 : 0;
    if (!rtl::IsValidUtf8(std::string_view(bytes).substr(skip))) {
      AReason = "not valid UTF-8 and no byte-order mark (probably ANSI - file_encoding tells)";
      return false;
    }
    AText = skip ? bytes.substr(skip) : std::move(bytes);
    return true;
  } catch (const std::exception& e) {
    AReason = e.what();
    return false;
  }
}

// One search's matcher: a literal (ASCII case folded when case is ignored) or a regular expression per line.
class TLineMatcher {
 public:
  TLineMatcher(const std::string& APattern, bool ARegex, bool ACaseSensitive) {
    if (ARegex || (!ACaseSensitive && !IsAscii(APattern))) {
      // A literal with non-ASCII letters is compared with Unicode case folding, as the engine does it.
      FRegex.emplace(ARegex ? APattern : rtl::TRegEx::Escape(APattern), ACaseSensitive ? rtl::roNone : rtl::roIgnoreCase);
      FRegex->IsMatch(std::string());  // a bad pattern has raised by now
    } else {
      FNeedle = APattern;
      FFold = !ACaseSensitive;
      if (FFold) FoldAscii(FNeedle);
    }
  }
  bool Literal() const { return !FRegex; }
  // Literal search over a whole (folded) text: the offset of the next hit at or after AFrom, npos when none.
  size_t Find(const std::string& AText, size_t AFrom) const { return AText.find(FNeedle, AFrom); }
  bool Fold() const { return FFold; }
  bool HasBreak() const { return FNeedle.find_first_of("\r\n") != std::string::npos; }
  bool LineMatches(const std::string& ALine) const { return FRegex->IsMatch(ALine); }

 private:
  std::optional<rtl::TRegEx> FRegex;
  std::string FNeedle;
  bool FFold = false;
};

struct TLineSpan {
  size_t Start, End;  // the line's text, without its break
};

// The lines as a string list splits them (CR LF, LF, lone CR; a final break adds no line).
std::vector<TLineSpan> LineSpans(const std::string& AText) {
  std::vector<TLineSpan> spans;
  size_t start = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] != '\r' && AText[i] != '\n') continue;
    spans.push_back({start, i});
    if (AText[i] == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < AText.size()) spans.push_back({start, AText.size()});
  return spans;
}

struct TSearch {
  const TLineMatcher& Matcher;
  int32_t ContextLines;
  int32_t MaxResults;
  rtl::TJson Matches = rtl::TJson::array();
  int32_t Count = 0;

  void Add(const std::string& AText, const std::vector<TLineSpan>& ALines, size_t AIndex, const std::string& AFile) {
    const auto line = [&](size_t i) { return AText.substr(ALines[i].Start, ALines[i].End - ALines[i].Start); };
    rtl::TJson m{{"file", AFile}, {"line", AIndex + 1}, {"text", rtl::Trim(line(AIndex))}};
    if (ContextLines > 0) {
      rtl::TJson context = rtl::TJson::array();
      const size_t from = AIndex > static_cast<size_t>(ContextLines) ? AIndex - static_cast<size_t>(ContextLines) : 0;
      const size_t to = std::min(ALines.size() - 1, AIndex + static_cast<size_t>(ContextLines));
      for (size_t i = from; i <= to; ++i) context.push_back(std::to_string(i + 1) + ": " + line(i));
      m["context"] = std::move(context);
    }
    Matches.push_back(std::move(m));
    ++Count;
  }

  void SearchFile(const std::string& AText, const std::string& AFile) {
    if (Matcher.Literal()) {
      if (Matcher.HasBreak()) return;  // no single line can hold it
      // Most files hold no hit: look through the whole text first and split it into lines only when it has one.
      std::string folded;
      if (Matcher.Fold()) {
        folded = AText;
        FoldAscii(folded);
      }
      const std::string& hay = Matcher.Fold() ? folded : AText;
      size_t hit = Matcher.Find(hay, 0);
      if (hit == std::string::npos) return;
      // The needle holds no line break, so every hit lies inside one line: the line that contains its start.
      const std::vector<TLineSpan> lines = LineSpans(AText);
      size_t index = 0;
      while (hit != std::string::npos && Count < MaxResults) {
        while (lines[index].End <= hit) ++index;
        Add(AText, lines, index, AFile);
        hit = Matcher.Find(hay, lines[index].End);
        ++index;
      }
      return;
    }
    const std::vector<TLineSpan> lines = LineSpans(AText);
    for (size_t i = 0; i < lines.size() && Count < MaxResults; ++i)
      if (Matcher.LineMatches(AText.substr(lines[i].Start, lines[i].End - lines[i].Start))) Add(AText, lines, i, AFile);
  }
};

TMcpToolResult TextSearch(const std::string&, const std::string&) {
  const std::string pattern = GetParamStr("pattern");
  if (pattern.empty()) return ToolErrorResult("Error: pattern is required");
  const std::string filePattern = GetParamStr("filePattern", "*.pas");
  std::string path = GetParamStr("path");
  if (path.empty()) path = GetActiveProjectDir();
  if (path.empty())
    return ToolErrorResult(
        "Error: no path given and there is no active project directory to fall back on - pass path explicitly");
  if (std::string refusal = NotRegularFileError(path, "nothing was searched."); !refusal.empty())
    return ToolErrorResult(refusal);
  const bool singleFile = rtl::FileExists(path) && !rtl::DirectoryExists(path);
  if (!singleFile && !rtl::DirectoryExists(path)) return ToolErrorResult("Error: search path not found: " + path);
  const std::string base = rtl::IncludeTrailingPathDelimiter(singleFile ? rtl::ExtractFileDir(path) : path);
  const int32_t contextLines = GetParamInt("contextLines", 0, 0, MaxInt);
  const int32_t maxResults = GetParamInt("maxResults", 50, 1, MaxInt);
  const bool caseSensitive = GetParamBool("caseSensitive", false);
  const bool regex = GetParamBool("regex", false);
  std::optional<TLineMatcher> matcher;
  try {
    matcher.emplace(pattern, regex, caseSensitive);
  } catch (const std::exception& e) {
    return ToolErrorResult("Error: invalid regular expression \"" + pattern + "\": " + e.what());
  }
  std::vector<std::string> files, loops;
  if (singleFile) {
    files.push_back(path);
  } else {
    try {
      files = ListFiles(path, filePattern, true, &loops);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: file enumeration failed: ") + e.what());
    }
  }
  try {
    TSearch search{*matcher, contextLines, maxResults};
    rtl::TJson skipped = rtl::TJson::array();
    for (const std::string& loop : loops) skipped.push_back(RelativeToFolder(base, loop) + ": " + kLinkLoopText);
    std::string text, reason;
    for (const std::string& file : files) {
      if (search.Count >= maxResults) break;
      const std::string name = RelativeToFolder(base, file);
      if (!ReadSearchText(file, text, reason)) {
        skipped.push_back(name + ": " + reason);
        continue;
      }
      search.SearchFile(text, name);
    }
    return JsonResult(rtl::TJson{{"matches", std::move(search.Matches)},
                                 {"skipped", std::move(skipped)},
                                 {"path", path},
                                 {"pattern", pattern},
                                 {"regex", regex},
                                 {"filePattern", filePattern},
                                 {"count", search.Count},
                                 {"truncated", search.Count >= maxResults}});
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: ") + e.what());
  }
}

}  // namespace

void RegisterTextSearch(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "text_search";
  def.Description =
      "Search source files line by line. By default the pattern is a LITERAL substring (like grep -F): \"A|B\" is "
      "searched as the three characters A, | and B. With regex=true it is a regular expression (PCRE, like grep -E); "
      "an invalid expression is rejected with the reason instead of finding nothing. Returns matching lines with "
      "file path, line number, and optional context lines. Uses the active project directory as default search "
      "path. Reads from disk as UTF-8 with BOM auto-detection; files that cannot be read are listed in the "
      "\"skipped\" array instead of being silently omitted. For a file open in the IDE with unsaved changes the "
      "content and line numbers are the DISK state - save first, or read open files with editor_get_lines_range. "
      "Treat the line numbers as a place to look, not as an edit coordinate: the editing tools are anchored to "
      "content (oldText), so pass the matched lines themselves to editor_replace_block.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("pattern", "Text to search for - a literal substring, or a regular expression when regex=true",
               mptString, true);
  def.AddParam("regex",
               "Treat pattern as a regular expression (PCRE) instead of a literal substring (default: false)",
               mptString, false);
  def.AddParam("filePattern", "Glob pattern for files to search (e.g. \"*.pas\", default: \"*.pas\")", mptString,
               false);
  def.AddParam("path",
               "Directory to search in (default: active project directory). A single file is accepted too - it is "
               "then the only file searched and filePattern is ignored.",
               mptString, false);
  def.AddParam("contextLines", "Number of context lines before and after match (default: 0)", mptString, false);
  def.AddParam("maxResults", "Maximum number of matching lines (default: 50)", mptString, false);
  def.AddParam("caseSensitive", "Case-sensitive search (default: false)", mptString, false);
  def.Func = TextSearch;
}

}  // namespace zant::mcp
