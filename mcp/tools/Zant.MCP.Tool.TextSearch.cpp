// text_search: line-by-line search of the files on disk for a literal text or a regular expression.
#include "Zant.MCP.Tool.TextSearch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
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

char FoldByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A file larger than the tools hold whole is not read: one search reads a whole file at a time on each of its
// workers. It is named in "skipped" with its size.
constexpr size_t kMaxSearchBytes = static_cast<size_t>(kMaxWholeFileBytes);

std::string TooLargeText(const std::string& AHow) {
  return AHow + " the " + std::to_string(kMaxSearchBytes / (1024 * 1024)) + " MiB text_search reads of one file";
}

// What one worker reads files into, kept from file to file.
struct TScratch {
  std::string Buffer;  // the bytes read; only the first Length count
  size_t Length = 0;
  std::string Decoded;  // the text of a UTF-16 file
};

// The file as UTF-8 text: by its byte-order mark, else it must be well-formed UTF-8; false with the reason. The text
// lies in AScratch.
bool ReadSearchText(const std::string& APath, TScratch& AScratch, std::string_view& AText, std::string& AReason) {
  try {
    rtl::TFileReader file(APath);
    const size_t expected = file.Size() > 0 ? static_cast<size_t>(file.Size()) : 0;
    if (expected > kMaxSearchBytes) {
      AReason = TooLargeText("holds " + std::to_string(expected) + " bytes, more than");
      return false;
    }
    // One byte beyond the size given, so that the end is seen in the same pass; a file that grows meanwhile is read
    // on up to the bound.
    std::string& buffer = AScratch.Buffer;
    if (buffer.size() < expected + 1) buffer.resize(std::max(expected + 1, size_t(64 * 1024)));
    size_t used = 0;
    while (const size_t n = file.Read(buffer.data() + used, buffer.size() - used)) {
      used += n;
      if (used < buffer.size()) continue;
      if (buffer.size() > kMaxSearchBytes) {
        AReason = TooLargeText("grew past");
        return false;
      }
      buffer.resize(std::min(buffer.size() * 2, kMaxSearchBytes + 1));
    }
    AScratch.Length = used;
    const std::string_view bytes(buffer.data(), used);
    const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
      AScratch.Decoded = rtl::DecodeText(bytes).Text;
      AText = AScratch.Decoded;
      return true;
    }
    const size_t skip = bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF ? 3 : 0;
    AText = bytes.substr(skip);
    if (!rtl::IsValidUtf8(AText)) {
      AReason = "not valid UTF-8 and no byte-order mark (probably ANSI - file_encoding tells)";
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    AReason = e.what();
    return false;
  }
}

// How often a byte turns up in source code, roughly: the rank in this list, most frequent first. The literal
// search looks for the needle's rarest byte and compares the needle around it.
int Commonness(unsigned char c) {
  static const std::string_view kOrder =
      " e\r\ntainorslcdpu;()TmfhgI:=bSCAy,.RvEwFP'DNMLOkB0xG1VHU2W_qK-j+3z<>Y45X[]Q6J789Z/*\"{}#$@^&!?\\|`~%";
  const size_t at = kOrder.find(static_cast<char>(c));
  return at == std::string_view::npos ? 0 : static_cast<int>(kOrder.size() - at);
}

// A literal needle (ASCII, folded when case is ignored) found through its rarest byte.
class TLiteral {
 public:
  TLiteral(std::string ANeedle, bool AFold) : FNeedle(std::move(ANeedle)), FFold(AFold) {
    if (FFold)
      for (char& c : FNeedle) c = FoldByte(c);
    int best = INT32_MAX;
    for (size_t i = 0; i < FNeedle.size(); ++i) {
      const auto c = static_cast<unsigned char>(FNeedle[i]);
      const bool letter = FFold && c >= 'a' && c <= 'z';
      const int common =
          letter ? std::max(Commonness(c), Commonness(static_cast<unsigned char>(c - 32))) : Commonness(c);
      if (common < best) {
        best = common;
        FRare = i;
        FLow = c;
        FHigh = letter ? static_cast<unsigned char>(c - 32) : c;
      }
    }
  }
  bool HasBreak() const { return FNeedle.find_first_of("\r\n") != std::string::npos; }
  const std::string& Needle() const { return FNeedle; }

  // The hits in one text, in order; each Next(AFrom) is the first at or after AFrom, npos when none.
  class TScan {
   public:
    TScan(const TLiteral& ALiteral, std::string_view AText) : L(ALiteral), T(AText) {}
    size_t Next(size_t AFrom) {
      const size_t m = L.FNeedle.size();
      if (m > T.size()) return std::string_view::npos;
      const size_t last = T.size() - m + L.FRare;  // where the rare byte of the last possible hit lies
      for (size_t at = AFrom + L.FRare; at <= last;) {
        const size_t low = Find(FLowAt, L.FLow, at, last);
        const size_t hit = L.FLow == L.FHigh ? low : std::min(low, Find(FHighAt, L.FHigh, at, last));
        if (hit > last) return std::string_view::npos;
        if (L.Matches(T.data() + hit - L.FRare)) return hit - L.FRare;
        at = hit + 1;
      }
      return std::string_view::npos;
    }

   private:
    // The next ACh at or after AFrom up to ALast, remembered in ACache so that each byte is looked through once.
    size_t Find(size_t& ACache, unsigned char ACh, size_t AFrom, size_t ALast) {
      if (ACache != kUnknown && (ACache == std::string_view::npos || ACache >= AFrom)) return ACache;
      const void* p = std::memchr(T.data() + AFrom, ACh, ALast + 1 - AFrom);
      ACache = p == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(p) - T.data());
      return ACache;
    }
    static constexpr size_t kUnknown = std::string_view::npos - 1;
    const TLiteral& L;
    std::string_view T;
    size_t FLowAt = kUnknown, FHighAt = kUnknown;
  };

 private:
  bool Matches(const char* AAt) const {
    if (!FFold) return std::memcmp(AAt, FNeedle.data(), FNeedle.size()) == 0;
    for (size_t i = 0; i < FNeedle.size(); ++i)
      if (FoldByte(AAt[i]) != FNeedle[i]) return false;
    return true;
  }

  std::string FNeedle;
  bool FFold;
  size_t FRare = 0;
  unsigned char FLow = 0, FHigh = 0;
};

// One search's matcher: a literal (ASCII case folded when case is ignored) or a regular expression per line.
class TLineMatcher {
 public:
  TLineMatcher(const std::string& APattern, bool ARegex, bool ACaseSensitive) {
    if (ARegex || (!ACaseSensitive && !IsAscii(APattern))) {
      // A literal with non-ASCII letters is compared with Unicode case folding, as the engine does it.
      FRegex.emplace(ARegex ? APattern : rtl::TRegEx::Escape(APattern),
                     ACaseSensitive ? rtl::roNone : rtl::roIgnoreCase);
      FRegex->IsMatch(std::string());  // a bad pattern has raised by now
    } else {
      FLiteral.emplace(APattern, !ACaseSensitive);
    }
  }
  const TLiteral* Literal() const { return FLiteral ? &*FLiteral : nullptr; }
  bool LineMatches(std::string_view ALine) const { return FRegex->IsMatchIn(ALine); }

 private:
  std::optional<rtl::TRegEx> FRegex;
  std::optional<TLiteral> FLiteral;
};

// Lines as a string list splits them: at CR LF, LF and a lone CR; a final break adds no line.
bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// The end of the line that holds AAt: its break, or the end of the text.
size_t LineEnd(std::string_view AText, size_t AAt) {
  while (AAt < AText.size() && !IsBreak(AText[AAt])) ++AAt;
  return AAt;
}

// The start of the line that holds AAt, looking back no further than AFloor (a line start).
size_t LineStart(std::string_view AText, size_t AAt, size_t AFloor) {
  while (AAt > AFloor && !IsBreak(AText[AAt - 1])) --AAt;
  return AAt;
}

// Past the break at AEnd (a line's end); the text's size when there is none.
size_t PastBreak(std::string_view AText, size_t AEnd) {
  if (AEnd >= AText.size()) return AText.size();
  return AText[AEnd] == '\r' && AEnd + 1 < AText.size() && AText[AEnd + 1] == '\n' ? AEnd + 2 : AEnd + 1;
}

// The line breaks in [AFrom, ATo), both line starts: every CR and LF, less one for each CR LF.
size_t CountBreaks(std::string_view AText, size_t AFrom, size_t ATo) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL, kLow = ~kHigh;
  // High bit of each byte that equals c, exactly (no borrow between bytes).
  const auto equal = [&](uint64_t w, char c) {
    const uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
    return ~(((x & kLow) + kLow) | x) & kHigh;
  };
  size_t count = 0, i = AFrom;
  bool crBefore = false;  // the byte before the current word was a CR
  for (uint64_t w; ATo - i >= 8; i += 8) {
    std::memcpy(&w, AText.data() + i, 8);
    const uint64_t cr = equal(w, '\r'), lf = equal(w, '\n');
    if ((cr | lf) != 0) {
      const uint64_t pairs = ((cr << 8) & lf) | (crBefore ? lf & 0x80 : 0);
      // A CR, or an LF that does not end a CR LF: one high bit per break, counted by a multiply (the build's
      // instruction set has no population count).
      count += static_cast<size_t>((((cr | (lf & ~pairs)) >> 7) * kOnes) >> 56);
    }
    crBefore = (cr >> 63) != 0;
  }
  for (; i < ATo; ++i) {
    const char c = AText[i];
    if (c == '\r') {
      ++count;
    } else if (c == '\n') {
      if (!(i > AFrom && AText[i - 1] == '\r')) ++count;
    }
  }
  return count;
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

// A line of a file: its index (0-based) and where it lies.
struct TLine {
  size_t Index, Start, End;
};

struct TSearch {
  const TLineMatcher& Matcher;
  int32_t ContextLines;

  // Writes the match as JsonToString writes {"file","line","text"[,"context"]}; AFileJson is the file's name already
  // as a JSON string.
  void Add(std::string_view AText, const TLine& ALine, std::string_view AFileJson, TFileHits& AOut) const {
    std::string& out = AOut.Text;
    if (!AOut.Ends.empty()) out += ',';
    out += "{\"file\":";
    out += AFileJson;
    out += ",\"line\":";
    AppendNumber(out, ALine.Index + 1);
    out += ",\"text\":";
    rtl::JsonAppendString(out, TrimView(AText.substr(ALine.Start, ALine.End - ALine.Start)));
    if (ContextLines > 0) {
      out += ",\"context\":[";
      // Back to the first line of the context (clipped to the file), then forward to its last.
      TLine first = ALine;
      for (int32_t k = 0; k < ContextLines && first.Start > 0; ++k) {
        const size_t end = first.Start >= 2 && AText[first.Start - 1] == '\n' && AText[first.Start - 2] == '\r'
                               ? first.Start - 2
                               : first.Start - 1;
        first = {first.Index - 1, LineStart(AText, end, 0), end};
      }
      std::string entry;
      for (TLine line = first;;) {
        if (line.Index > first.Index) out += ',';
        entry.clear();
        AppendNumber(entry, line.Index + 1);
        entry += ": ";
        entry.append(AText.substr(line.Start, line.End - line.Start));
        rtl::JsonAppendString(out, entry);
        const size_t next = PastBreak(AText, line.End);
        if (line.Index >= ALine.Index + static_cast<size_t>(ContextLines) || next >= AText.size()) break;
        line = {line.Index + 1, next, LineEnd(AText, next)};
      }
      out += ']';
    }
    out += '}';
    AOut.Ends.push_back(out.size());
  }

  // The file's first matches, at most ACap of them.
  void SearchFile(std::string_view AText, const std::string& AFile, size_t ACap, TFileHits& AOut) const {
    if (const TLiteral* literal = Matcher.Literal()) {
      if (literal->HasBreak()) return;  // no single line can hold it
      // Most files hold no hit: the text is looked through as a whole, and lines are counted only up to each hit.
      TLiteral::TScan scan(*literal, AText);
      size_t hit = scan.Next(0);
      if (hit == std::string_view::npos) return;
      const std::string fileJson = FileJson(AFile);
      size_t index = 0, start = 0;  // a line start and its index
      while (hit != std::string_view::npos && AOut.Ends.size() < ACap) {
        // The needle holds no line break, so the hit lies inside one line: the line that contains its start.
        const size_t lineStart = LineStart(AText, hit, start);
        index += CountBreaks(AText, start, lineStart);
        const TLine line{index, lineStart, LineEnd(AText, hit + literal->Needle().size())};
        Add(AText, line, fileJson, AOut);
        start = PastBreak(AText, line.End);
        ++index;
        if (start >= AText.size()) break;
        hit = scan.Next(start);
      }
      return;
    }
    std::string fileJson;
    for (TLine line{0, 0, 0}; line.Start < AText.size() && AOut.Ends.size() < ACap; ++line.Index) {
      line.End = LineEnd(AText, line.Start);
      if (Matcher.LineMatches(AText.substr(line.Start, line.End - line.Start))) {
        if (fileJson.empty()) fileJson = FileJson(AFile);
        Add(AText, line, fileJson, AOut);
      }
      line.Start = PastBreak(AText, line.End);
    }
  }

  static std::string FileJson(const std::string& AFile) {
    std::string json;
    rtl::JsonAppendString(json, AFile);
    return json;
  }

  void SearchOne(const std::string& APath, const std::string& AName, size_t ACap, TScratch& AScratch,
                 TFileHits& AHits) const {
    try {
      std::string_view text;
      if (!ReadSearchText(APath, AScratch, text, AHits.Reason)) {
        AHits.Unreadable = true;
        return;
      }
      SearchFile(text, AName, ACap, AHits);
    } catch (...) {
      AHits.Error = std::current_exception();
    }
  }
};

// The files of a search as the listing finds them: workers and the answering thread read entries below Count()
// while the listing still adds more. Entries never move once added.
class TFileList {
 public:
  struct TEntry {
    std::string Path;
    TFileHits Hits;
  };

  TFileList() : FChunks(new std::unique_ptr<TEntry[]>[kMaxChunks]) {}

  // Only the listing thread adds; false when the list is full.
  bool Add(std::string APath) {
    const size_t n = FCount.load(std::memory_order_relaxed) & ~kDone;
    if (n >= kMaxChunks * kChunk) return false;
    if (n % kChunk == 0) FChunks[n / kChunk].reset(new TEntry[kChunk]);
    FChunks[n / kChunk][n % kChunk].Path = std::move(APath);
    FCount.store(n + 1, std::memory_order_release);
    FCount.notify_all();
    return true;
  }
  void Close() {
    FCount.fetch_or(kDone, std::memory_order_release);
    FCount.notify_all();
  }
  // Waits until entry AIndex exists or the list is closed without it; false then.
  bool WaitFor(size_t AIndex) const {
    for (size_t seen = FCount.load(std::memory_order_acquire);; seen = FCount.load(std::memory_order_acquire)) {
      if (AIndex < (seen & ~kDone)) return true;
      if (seen & kDone) return false;
      FCount.wait(seen, std::memory_order_acquire);
    }
  }
  TEntry& operator[](size_t AIndex) const { return FChunks[AIndex / kChunk][AIndex % kChunk]; }

 private:
  static constexpr size_t kChunk = 1024, kMaxChunks = 16384;
  static constexpr size_t kDone = size_t(1) << 63;
  std::unique_ptr<std::unique_ptr<TEntry[]>[]> FChunks;
  std::atomic<size_t> FCount{0};
};

// Files are read and searched on a few workers while the folder is still being listed; the answer takes them in
// list order, so its order of files and matches is that of a search one file after the other. Workers stay at most
// kAhead files ahead of the answer, and stop once it has maxResults matches.
class TParallelSearch {
 public:
  static constexpr size_t kAhead = 256;
  using TLister = std::function<void(const std::function<void(std::string)>& AFile)>;

  TParallelSearch(const TSearch& ASearch, const std::string& ABase, int32_t AMaxResults)
      : FSearch(ASearch), FBase(ABase), FMaxResults(AMaxResults) {}

  ~TParallelSearch() { Finish(); }

  // Lists the files with AList (on a thread of its own) and searches them. Appends the matches, as the elements of a
  // JSON array, to AMatches and the unreadable files to ASkipped; returns the number of matches. Raises the first
  // error of a file in list order; an error of the listing is given back in AListError, after the listing ended.
  int32_t Run(const TLister& AList, std::string& AMatches, rtl::TJson& ASkipped, std::exception_ptr& AListError) {
    const size_t threads = TextSearchThreads();
    const auto list = [&] {
      try {
        AList([&](std::string AFile) {
          if (!FFiles.Add(std::move(AFile))) throw std::length_error("more files than one search takes");
        });
      } catch (...) {
        AListError = std::current_exception();
      }
      FFiles.Close();
    };
    if (threads > 1) {
      FLister = std::thread(list);
      FWorkers.reserve(threads);
      for (size_t t = 0; t < threads; ++t) FWorkers.emplace_back([this] { Work(); });
    } else {
      list();
    }
    int32_t count = 0;
    TScratch scratch;
    for (size_t i = 0; count < FMaxResults && FFiles.WaitFor(i); ++i) {
      TFileHits& hits = FFiles[i].Hits;
      if (FWorkers.empty())
        SearchFile(i, scratch);
      else
        hits.Done.wait(false, std::memory_order_acquire);
      if (hits.Error) std::rethrow_exception(hits.Error);
      if (hits.Unreadable) {
        ASkipped.push_back(RelativeToFolder(FBase, FFiles[i].Path) + ": " + hits.Reason);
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
  void SearchFile(size_t AIndex, TScratch& AScratch) {
    const size_t cap = static_cast<size_t>(FMaxResults - FFound.load(std::memory_order_relaxed));
    TFileList::TEntry& entry = FFiles[AIndex];
    FSearch.SearchOne(entry.Path, RelativeToFolder(FBase, entry.Path), cap, AScratch, entry.Hits);
  }

  void Work() {
    TScratch scratch;
    for (;;) {
      const size_t i = FNext.fetch_add(1, std::memory_order_relaxed);
      if (!FFiles.WaitFor(i)) return;
      for (size_t taken = FTaken.load(std::memory_order_acquire); i >= taken + kAhead;
           taken = FTaken.load(std::memory_order_acquire)) {
        if (FStop.load(std::memory_order_acquire)) return;
        FTaken.wait(taken, std::memory_order_acquire);
      }
      if (FStop.load(std::memory_order_acquire)) return;
      SearchFile(i, scratch);
      FFiles[i].Hits.Done.store(true, std::memory_order_release);
      FFiles[i].Hits.Done.notify_one();
    }
  }

  // The listing always runs to its end, since an error anywhere in it is the search's answer.
  void Finish() {
    if (FLister.joinable()) FLister.join();
    if (FWorkers.empty()) return;
    FStop.store(true, std::memory_order_release);
    FTaken.store(SIZE_MAX / 2, std::memory_order_release);
    FTaken.notify_all();
    for (std::thread& t : FWorkers) t.join();
    FWorkers.clear();
  }

  const TSearch& FSearch;
  const std::string& FBase;
  const int32_t FMaxResults;
  TFileList FFiles;
  std::thread FLister;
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
  std::vector<std::string> loops;
  const TParallelSearch::TLister lister = [&](const std::function<void(std::string)>& AFile) {
    if (singleFile)
      AFile(path);
    else
      ListFilesEach(path, filePattern, true, AFile, &loops);
  };
  try {
    const TSearch search{*matcher, contextLines};
    std::string matches = "{\"matches\":[";
    rtl::TJson unreadable = rtl::TJson::array();
    std::exception_ptr listError, searchError;
    int32_t count = 0;
    try {
      count = TParallelSearch(search, base, maxResults).Run(lister, matches, unreadable, listError);
    } catch (...) {
      searchError = std::current_exception();
    }
    // A listing that failed is the answer, whatever the files listed before gave.
    if (listError) {
      try {
        std::rethrow_exception(listError);
      } catch (const std::exception& e) {
        return ToolErrorResult(std::string("Error: file enumeration failed: ") + e.what());
      } catch (...) {
        return ToolErrorResult("Error: file enumeration failed: unknown error");
      }
    }
    if (searchError) std::rethrow_exception(searchError);
    rtl::TJson skipped = rtl::TJson::array();
    for (const std::string& loop : loops) skipped.push_back(RelativeToFolder(base, loop) + ": " + kLinkLoopText);
    for (rtl::TJson& entry : unreadable) skipped.push_back(std::move(entry));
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
    TMcpToolResult result(std::move(matches));
    rtl::JsonVouchCompact(result.Text);
    return result;
  } catch (const std::exception& e) {
    return ToolErrorResult(std::string("Error: ") + e.what());
  }
}

}  // namespace

unsigned TextSearchThreads() { return std::max(1u, std::min(4u, std::thread::hardware_concurrency())); }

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
