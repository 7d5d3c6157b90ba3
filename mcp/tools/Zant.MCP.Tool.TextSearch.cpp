// text_search: line-by-line search of the files on disk for a literal text or a regular expression.
#include "Zant.MCP.Tool.TextSearch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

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

// One file's part of the answer, filled by a worker and taken in file order by the answering thread.
struct TFileHits {
  // The matches as JSON text, written on the worker; Ends[i] is where match i ends in it.
  std::string Text;
  std::vector<size_t> Ends;
  bool Unreadable = false;
  std::string Reason;
  std::exception_ptr Error;
  std::atomic<bool> Done{false};
};

void AppendNumber(std::string& AOut, size_t AValue) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, AValue).ptr;
  AOut.append(digits, end);
}

std::string_view TrimView(std::string_view AText) {
  size_t b = 0, e = AText.size();
  while (b < e && static_cast<unsigned char>(AText[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(AText[e - 1]) <= ' ') --e;
  return AText.substr(b, e - b);
}

struct TSearch {
  const TLineMatcher& Matcher;
  int32_t ContextLines;

  // Writes the match as JsonToString writes {"file","line","text"[,"context"]}; AFileJson is the file's name already
  // as a JSON string.
  void Add(std::string_view AText, const std::vector<TLineSpan>& ALines, size_t AIndex, std::string_view AFileJson,
           TFileHits& AOut) const {
    const auto line = [&](size_t i) { return AText.substr(ALines[i].Start, ALines[i].End - ALines[i].Start); };
    std::string& out = AOut.Text;
    if (!AOut.Ends.empty()) out += ',';
    out += "{\"file\":";
    out += AFileJson;
    out += ",\"line\":";
    AppendNumber(out, AIndex + 1);
    out += ",\"text\":";
    rtl::JsonAppendString(out, TrimView(line(AIndex)));
    if (ContextLines > 0) {
      out += ",\"context\":[";
      const size_t from = AIndex > static_cast<size_t>(ContextLines) ? AIndex - static_cast<size_t>(ContextLines) : 0;
      const size_t to = std::min(ALines.size() - 1, AIndex + static_cast<size_t>(ContextLines));
      std::string entry;
      for (size_t i = from; i <= to; ++i) {
        if (i > from) out += ',';
        entry.clear();
        AppendNumber(entry, i + 1);
        entry += ": ";
        entry += line(i);
        rtl::JsonAppendString(out, entry);
      }
      out += ']';
    }
    out += '}';
    AOut.Ends.push_back(out.size());
  }

  // The file's first matches, at most ACap of them.
  void SearchFile(const std::string& AText, const std::string& AFile, size_t ACap, TFileHits& AOut) const {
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
      const std::string fileJson = FileJson(AFile);
      size_t index = 0;
      while (hit != std::string::npos && AOut.Ends.size() < ACap) {
        while (lines[index].End <= hit) ++index;
        Add(AText, lines, index, fileJson, AOut);
        hit = Matcher.Find(hay, lines[index].End);
        ++index;
      }
      return;
    }
    const std::vector<TLineSpan> lines = LineSpans(AText);
    std::string fileJson, line;
    for (size_t i = 0; i < lines.size() && AOut.Ends.size() < ACap; ++i) {
      line.assign(AText, lines[i].Start, lines[i].End - lines[i].Start);
      if (!Matcher.LineMatches(line)) continue;
      if (fileJson.empty()) fileJson = FileJson(AFile);
      Add(AText, lines, i, fileJson, AOut);
    }
  }

  static std::string FileJson(const std::string& AFile) {
    std::string json;
    rtl::JsonAppendString(json, AFile);
    return json;
  }

  void SearchOne(const std::string& APath, const std::string& AName, size_t ACap, TFileHits& AHits) const {
    try {
      std::string text;
      if (!ReadSearchText(APath, text, AHits.Reason)) {
        AHits.Unreadable = true;
        return;
      }
      SearchFile(text, AName, ACap, AHits);
    } catch (...) {
      AHits.Error = std::current_exception();
    }
  }
};

// Files are read and searched on a few workers; the answer takes them in list order, so its order of files and
// matches is that of a search one file after the other. Workers stay at most kAhead files ahead of the answer, and
// stop once it has maxResults matches.
class TParallelSearch {
 public:
  static constexpr size_t kAhead = 256;

  TParallelSearch(const TSearch& ASearch, const std::vector<std::string>& AFiles, const std::string& ABase,
                  int32_t AMaxResults)
      : FSearch(ASearch), FFiles(AFiles), FBase(ABase), FMaxResults(AMaxResults), FHits(AFiles.size()) {}

  ~TParallelSearch() { Finish(); }

  // Appends the matches, as the elements of a JSON array, to AMatches and the skipped files to ASkipped; returns the
  // number of matches. Raises the first error in file order.
  int32_t Run(std::string& AMatches, rtl::TJson& ASkipped) {
    const size_t threads = std::min<size_t>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())),
                                            FFiles.size());
    if (threads > 1) {
      FWorkers.reserve(threads);
      for (size_t t = 0; t < threads; ++t) FWorkers.emplace_back([this] { Work(); });
    }
    int32_t count = 0;
    for (size_t i = 0; i < FFiles.size() && count < FMaxResults; ++i) {
      TFileHits& hits = FHits[i];
      if (FWorkers.empty())
        SearchFile(i);
      else
        hits.Done.wait(false, std::memory_order_acquire);
      if (hits.Error) std::rethrow_exception(hits.Error);
      if (hits.Unreadable) {
        ASkipped.push_back(RelativeToFolder(FBase, FFiles[i]) + ": " + hits.Reason);
      } else {
        const size_t take = std::min(hits.Ends.size(), static_cast<size_t>(FMaxResults - count));
        if (take > 0) {
          if (count > 0) AMatches += ',';
          AMatches.append(hits.Text, 0, hits.Ends[take - 1]);
          count += static_cast<int32_t>(take);
        }
      }
      std::string().swap(hits.Text);
      std::vector<size_t>().swap(hits.Ends);
      FFound.store(count, std::memory_order_relaxed);
      FTaken.store(i + 1, std::memory_order_release);
      FTaken.notify_all();
    }
    Finish();
    return count;
  }

 private:
  void SearchFile(size_t AIndex) {
    const size_t cap = static_cast<size_t>(FMaxResults - FFound.load(std::memory_order_relaxed));
    FSearch.SearchOne(FFiles[AIndex], RelativeToFolder(FBase, FFiles[AIndex]), cap, FHits[AIndex]);
  }

  void Work() {
    for (;;) {
      const size_t i = FNext.fetch_add(1, std::memory_order_relaxed);
      if (i >= FFiles.size()) return;
      for (size_t taken = FTaken.load(std::memory_order_acquire); i >= taken + kAhead;
           taken = FTaken.load(std::memory_order_acquire)) {
        if (FStop.load(std::memory_order_acquire)) return;
        FTaken.wait(taken, std::memory_order_acquire);
      }
      if (FStop.load(std::memory_order_acquire)) return;
      SearchFile(i);
      FHits[i].Done.store(true, std::memory_order_release);
      FHits[i].Done.notify_one();
    }
  }

  void Finish() {
    if (FWorkers.empty()) return;
    FStop.store(true, std::memory_order_release);
    FTaken.store(FFiles.size() + kAhead, std::memory_order_release);
    FTaken.notify_all();
    for (std::thread& t : FWorkers) t.join();
    FWorkers.clear();
  }

  const TSearch& FSearch;
  const std::vector<std::string>& FFiles;
  const std::string& FBase;
  const int32_t FMaxResults;
  std::vector<TFileHits> FHits;
  std::vector<std::thread> FWorkers;
  std::atomic<size_t> FNext{0};
  std::atomic<size_t> FTaken{0};
  std::atomic<int32_t> FFound{0};
  std::atomic<bool> FStop{false};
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
    const TSearch search{*matcher, contextLines};
    std::string matches = "{\"matches\":[";
    rtl::TJson skipped = rtl::TJson::array();
    for (const std::string& loop : loops) skipped.push_back(RelativeToFolder(base, loop) + ": " + kLinkLoopText);
    const int32_t count = TParallelSearch(search, files, base, maxResults).Run(matches, skipped);
    // The workers wrote the matches as text; the rest of the answer joins them as the one object would be written.
    rtl::TJson rest = rtl::TJson::object();
    rest["skipped"] = std::move(skipped);
    rest["path"] = path;
    rest["pattern"] = pattern;
    rest["regex"] = regex;
    rest["filePattern"] = filePattern;
    rest["count"] = count;
    rest["truncated"] = count >= maxResults;
    const std::string tail = rtl::JsonToString(rest);
    matches += "],";
    matches.append(tail, 1, std::string::npos);
    return TMcpToolResult(std::move(matches));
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
  def.DiskHeavy = true;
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
