// Regular expressions over PCRE2 in UTF-8 mode with a TRegEx-like interface and a process-wide pattern cache.
#include "rtl/RegEx.h"

// Compiles patterns with PCRE2, keeps the results in a process-wide cache and builds matching,
// replacing and splitting on them. A TRegEx takes its compiled pattern from the cache; Match
// copies the input into a shared subject, and TMatch::Search turns PCRE2's byte offsets into
// groups that also carry UTF-16 positions. NextMatch searches on from the end of the previous
// match, and Matches, Replace and Split are loops over it. The two IsMatch forms build no groups.
// The macro must be defined before pcre2.h is included, since it maps the generic pcre2_ names to
// the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>

#include "rtl/Strings.h"

namespace rtl {
namespace regex_detail {

// Owns one compiled pattern and is shared as const by the cache, the TRegEx objects and their
// matches; the last holder frees Code. Do not copy it, as two copies would free the same Code.
struct TCompiled {
  pcre2_code* Code = nullptr;
  // Options PCRE2 accepts only when matching, kept here so that each match attempt adds them to
  // its own.
  uint32_t MatchOptions = 0;
  // Leaves out group 0, the whole match, which is why Search sizes its groups with CaptureCount +
  // 1.
  uint32_t CaptureCount = 0;
  std::unordered_map<std::string, uint32_t> Names;

  ~TCompiled() { pcre2_code_free(Code); }
};

// The text of one run of matches. Each match shares it, so NextMatch still works after the
// caller's string is gone.
struct TSubject {
  std::string Text;
};

}  // namespace regex_detail

using regex_detail::TCompiled;
using regex_detail::TSubject;

namespace {

std::string Pcre2Message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  // A negative result means PCRE2 does not know the code or the buffer was too short; the number
  // is then reported instead of the text.
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buf));
}

std::shared_ptr<const TCompiled> Compile(std::string_view pattern, TRegExOptions options) {
  // With PCRE2_MATCH_INVALID_UTF a subject holding malformed UTF-8 does not fail the match; the
  // malformed bytes simply match nothing. The pattern itself must still be valid UTF-8.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options & roIgnoreCase) flags |= PCRE2_CASELESS;
  if (options & roMultiLine) flags |= PCRE2_MULTILINE;
  if (options & roExplicitCapture) flags |= PCRE2_NO_AUTO_CAPTURE;
  if (options & roSingleLine) flags |= PCRE2_DOTALL;
  if (options & roIgnorePatternSpace) flags |= PCRE2_EXTENDED;
  if (options & roUnicodeProperties) flags |= PCRE2_UCP;

  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> ctx(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  // CR, LF and CR LF each end a line for "^", "$" and ".". NextCharStart relies on this when it
  // steps over CR LF as one.
  pcre2_set_newline(ctx.get(), PCRE2_NEWLINE_ANYCRLF);

  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error,
                                   &offset, ctx.get());
  if (code == nullptr)
    throw ERegularExpressionError("Error in regular expression at offset " + std::to_string(offset) + ": " +
                                  Pcre2Message(error));

  auto compiled = std::make_shared<TCompiled>();
  compiled->Code = code;
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT support matching is interpreted; nothing to report
  if (options & roNotEmpty) compiled->MatchOptions |= PCRE2_NOTEMPTY;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &compiled->CaptureCount);

  uint32_t nameCount = 0, entrySize = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &nameCount);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < nameCount; ++i) {
    // Each table entry is entrySize bytes long: the group number in two bytes, high byte first,
    // then the zero-terminated name. Bytes 1 and 2 give 1 * 256 + 2 = 258.
    PCRE2_SPTR entry = table + static_cast<size_t>(i) * entrySize;
    uint32_t number = (static_cast<uint32_t>(entry[0]) << 8) | entry[1];
    // emplace keeps the number already stored when a name occurs more than once in the table.
    compiled->Names.emplace(reinterpret_cast<const char*>(entry + 2), number);
  }
  return compiled;
}

// Bounded LRU of compiled patterns keyed by options and pattern text.
class TPatternCache {
 public:
  std::shared_ptr<const TCompiled> Get(std::string_view pattern, TRegExOptions options) {
    // The options are part of the key because the same text compiles differently under other
    // flags. The number holds no colon, so the first colon always ends it and two different pairs
    // cannot share a key.
    std::string key = std::to_string(options) + ':' + std::string(pattern);
    {
      std::lock_guard<std::mutex> lock(FLock);
      auto it = FIndex.find(key);
      if (it != FIndex.end()) {
        // splice relinks the node without copying it, so the iterators stored in FIndex stay valid
        // while the entry becomes the most recently used.
        FOrder.splice(FOrder.begin(), FOrder, it->second);
        return it->second->second;
      }
    }
    // Compiling outside the lock; a concurrent compile of the same pattern just loses the race below.
    auto compiled = Compile(pattern, options);
    std::lock_guard<std::mutex> lock(FLock);
    // Looked up again because another thread may have added the key while the lock was released.
    // Its entry wins, so that a key has one node in FOrder.
    auto it = FIndex.find(key);
    if (it != FIndex.end()) {
      FOrder.splice(FOrder.begin(), FOrder, it->second);
      return it->second->second;
    }
    // The list takes a copy of the key before the index takes the original by move; swapping the
    // two steps would leave the list without its key and eviction unable to find the index entry.
    FOrder.emplace_front(key, compiled);
    FIndex.emplace(std::move(key), FOrder.begin());
    while (FOrder.size() > TRegEx::kCacheCapacity) {
      // The index entry goes first because its key is read from the node that pop_back destroys.
      // Eviction drops only the cache's reference; a TRegEx or match still using the pattern keeps
      // it alive.
      FIndex.erase(FOrder.back().first);
      FOrder.pop_back();
    }
    return compiled;
  }

  size_t Size() {
    std::lock_guard<std::mutex> lock(FLock);
    return FOrder.size();
  }

 private:
  using TEntry = std::pair<std::string, std::shared_ptr<const TCompiled>>;
  // Guards FOrder and FIndex together; they must change under one lock, since each index entry
  // points at a list node.
  std::mutex FLock;
  // Most recently used entry at the front, next one to evict at the back.
  std::list<TEntry> FOrder;
  std::unordered_map<std::string, std::list<TEntry>::iterator> FIndex;
};

TPatternCache& Cache() {
  static auto* cache = new TPatternCache();  // never destroyed: matches may run during static destruction
  return *cache;
}

// UTF-16 code units of the UTF-8 bytes text[from, to).
size_t Utf16Units(const std::string& text, size_t from, size_t to) {
  return Utf16Length(std::string_view(text).substr(from, to - from));
}

// Runs one match attempt; returns PCRE2's result code, falling back to the interpreter when the JIT stack is short.
int Exec(const TCompiled& pattern, const std::string& text, size_t start, uint32_t options, pcre2_match_data* md) {
  auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = pcre2_match(pattern.Code, subject, text.size(), start, options | pattern.MatchOptions, md, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(pattern.Code, subject, text.size(), start, options | pattern.MatchOptions | PCRE2_NO_JIT, md,
                     nullptr);
  // No match is an ordinary result left to the caller. Any other negative code raises, so callers
  // see either PCRE2_ERROR_NOMATCH or a value of at least 0.
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH)
    throw ERegularExpressionError("Error while matching regular expression: " + Pcre2Message(rc));
  return rc;
}

// Start of the next character after pos, CR LF counted as one when CR LF ends lines.
size_t NextCharStart(const std::string& text, size_t pos) {
  // One past the end tells Search that no place is left to try; text.size() itself would still
  // allow an empty match there.
  if (pos >= text.size()) return text.size() + 1;
  if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') return pos + 2;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so a search never starts inside one.
  // From a two-byte character at 0 the result is 2.
  size_t i = pos + 1;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

// Number 0 is the whole match. A group that exists but took no part in the match is returned with
// its success flag unset; only a number beyond the pattern's groups raises.
const TGroup& TGroupCollection::operator[](size_t number) const {
  if (number >= FGroups.size())
    throw ERegularExpressionError("Group index out of range: " + std::to_string(number));
  return FGroups[number];
}

const TGroup& TGroupCollection::operator[](std::string_view name) const {
  if (FPattern) {
    auto it = FPattern->Names.find(std::string(name));
    if (it != FPattern->Names.end() && it->second < FGroups.size()) return FGroups[it->second];
  }
  throw ERegularExpressionError("Invalid group name: " + std::string(name));
}

// Leaves group untouched when it returns false. A known name whose group did not take part still
// gives true, with an unsuccessful group.
bool TGroupCollection::TryGetNamedGroup(std::string_view name, TGroup& group) const {
  if (!FPattern) return false;
  auto it = FPattern->Names.find(std::string(name));
  if (it == FPattern->Names.end() || it->second >= FGroups.size()) return false;
  group = FGroups[it->second];
  return true;
}

namespace {
// Value returns a reference, so a failed match needs an empty text that outlives the call.
const TGroup kNoGroup;
}

const std::string& TMatch::Value() const { return Success() ? FGroups.FGroups[0].Value() : kNoGroup.Value(); }
// Positions of a found match start at 1, so 0 here can only mean failure. ByteOffset starts at 0
// and needs Success to tell the two apart.
size_t TMatch::Index() const { return Success() ? FGroups.FGroups[0].Index() : 0; }
size_t TMatch::Length() const { return Success() ? FGroups.FGroups[0].Length() : 0; }
size_t TMatch::ByteOffset() const { return Success() ? FGroups.FGroups[0].ByteOffset() : 0; }
size_t TMatch::ByteLength() const { return Success() ? FGroups.FGroups[0].ByteLength() : 0; }

TMatch TMatch::Search(const std::shared_ptr<const TCompiled>& pattern, const std::shared_ptr<const TSubject>& subject,
                      size_t startByte, bool afterEmptyMatch) {
  TMatch result;
  const std::string& text = subject->Text;
  // A start equal to the size is allowed, because patterns such as "$" can match empty at the end.
  if (startByte > text.size()) return result;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(pattern->Code, nullptr), &pcre2_match_data_free);
  if (!md) throw ERegularExpressionError("Out of memory while matching regular expression");

  int rc;
  if (afterEmptyMatch) {
    // As Perl does: first try a non-empty match at the same place, else move on one character.
    rc = Exec(*pattern, text, startByte, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, md.get());
    if (rc == PCRE2_ERROR_NOMATCH) {
      startByte = NextCharStart(text, startByte);
      if (startByte > text.size()) return result;
      rc = Exec(*pattern, text, startByte, 0, md.get());
    }
  } else {
    rc = Exec(*pattern, text, startByte, 0, md.get());
  }
  if (rc == PCRE2_ERROR_NOMATCH) return result;

  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  uint32_t pairs = pcre2_get_ovector_count(md.get());
  size_t groups = std::min<size_t>(pattern->CaptureCount + 1, pairs);
  // All the pattern's groups get a slot, even trailing ones that did not take part, so group
  // numbers stay valid indexes.
  result.FGroups.FGroups.resize(pattern->CaptureCount + 1);
  result.FGroups.FPattern = pattern;
  result.FSubject = subject;
  // \K can put the start after the end; such a match is treated as empty at its end.
  size_t matchStart = std::min(ov[0], ov[1]);
  result.FEndByte = ov[1];
  // Counting UTF-16 units from the match start forward keeps a run over many matches linear.
  size_t baseUnits = Utf16Units(text, 0, matchStart);
  for (size_t g = 0; g < groups; ++g) {
    // A group that did not take part has no offsets; its slot keeps its default state.
    if (ov[2 * g] == PCRE2_UNSET) continue;
    size_t s = std::min(ov[2 * g], ov[2 * g + 1]), e = ov[2 * g + 1];
    TGroup& group = result.FGroups.FGroups[g];
    group.FSuccess = true;
    group.FValue.assign(text, s, e - s);
    group.FByteOffset = s;
    // A group captured in a lookbehind can start before the match, and is then counted from the
    // start of the text. For "ab" found after a two-byte character and "-", the match starts at
    // byte 3, baseUnits is 2 and the index is 3.
    group.FIndex = 1 + (s >= matchStart ? baseUnits + Utf16Units(text, matchStart, s) : Utf16Units(text, 0, s));
    group.FLength = Utf16Units(text, s, e);
  }
  return result;
}

TMatch TMatch::NextMatch() const {
  if (!Success()) return TMatch();
  // An empty match ends where it starts, so a plain search from there would find it again forever;
  // the last argument makes Search look for something else.
  return Search(FGroups.FPattern, FSubject, FEndByte, FEndByte == ByteOffset());
}

TRegEx::TRegEx(std::string_view pattern, TRegExOptions options) : FPattern(Cache().Get(pattern, options)) {}

bool TRegEx::IsMatch(const std::string& input) const {
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
  if (!md) throw ERegularExpressionError("Out of memory while matching regular expression");
  // One pair of offsets is enough here. A pattern with groups then makes PCRE2 return 0, which is
  // still a match, hence >= 0 rather than > 0.
  return Exec(*FPattern, input, 0, 0, md.get()) >= 0;
}

bool TRegEx::IsMatchIn(std::string_view input) const {
  // One match data per thread: IsMatch only asks whether there is a match, so one pair of offsets serves every
  // pattern; it is freed with the thread.
  struct TMatchData {
    pcre2_match_data* Data = pcre2_match_data_create(1, nullptr);
    ~TMatchData() { pcre2_match_data_free(Data); }
  };
  // Reused by each call on this thread whatever the pattern, which spares an allocation per call.
  // Its offsets are overwritten each time and must not be kept.
  static thread_local TMatchData scratch;
  if (scratch.Data == nullptr) throw ERegularExpressionError("Out of memory while matching regular expression");
  // A default-constructed view has a null data pointer; PCRE2 gets a real address instead.
  const auto subject = reinterpret_cast<PCRE2_SPTR>(input.empty() ? "" : input.data());
  const TCompiled& pattern = *FPattern;
  int rc = pcre2_match(pattern.Code, subject, input.size(), 0, pattern.MatchOptions, scratch.Data, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(pattern.Code, subject, input.size(), 0, pattern.MatchOptions | PCRE2_NO_JIT, scratch.Data,
                     nullptr);
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH)
    throw ERegularExpressionError("Error while matching regular expression: " + Pcre2Message(rc));
  return rc >= 0;
}

TMatch TRegEx::Match(const std::string& input) const {
  auto subject = std::make_shared<TSubject>();
  subject->Text = input;
  return TMatch::Search(FPattern, subject, 0, false);
}

TMatchCollection TRegEx::Matches(const std::string& input) const {
  TMatchCollection all;
  // Empty matches count too: "a*" on "baa" gives an empty match at byte 0, "aa" at byte 1 and an
  // empty one at byte 3. At the end no next character is left, so the loop stops.
  for (TMatch m = Match(input); m.Success(); m = m.NextMatch()) all.push_back(m);
  return all;
}

namespace {

// Appends the expansion of a replacement template for match m.
void Expand(std::string& out, std::string_view tmpl, const TMatch& m) {
  const TGroupCollection& groups = m.Groups();
  auto groupValue = [&](size_t n) -> const std::string& { return groups[n].Value(); };
  size_t i = 0;
  while (i < tmpl.size()) {
    char c = tmpl[i];
    // A "$" as the last character has nothing to refer to and is copied as it is.
    if (c != '$' || i + 1 >= tmpl.size()) {
      out += c;
      ++i;
      continue;
    }
    char d = tmpl[i + 1];
    if (d == '$') {
      out += '$';
      i += 2;
    } else if (d == '&') {
      out += m.Value();
      i += 2;
    } else if (d >= '0' && d <= '9') {
      size_t n = static_cast<size_t>(d - '0');
      size_t used = 2;
      // Two digits are taken only when such a group exists. With a Count() of 12, "$11" is group
      // 11; with 3 it is group 1 followed by a literal "1".
      if (i + 2 < tmpl.size() && tmpl[i + 2] >= '0' && tmpl[i + 2] <= '9') {
        size_t two = n * 10 + static_cast<size_t>(tmpl[i + 2] - '0');
        if (two < groups.Count()) {
          n = two;
          used = 3;
        }
      }
      if (n < groups.Count())
        out += groupValue(n);
      else
        out.append(tmpl.substr(i, used));
      i += used;
    } else if (d == '{') {
      size_t close = tmpl.find('}', i + 2);
      if (close == std::string_view::npos) {
        out.append(tmpl.substr(i));
        break;
      }
      std::string_view ref = tmpl.substr(i + 2, close - i - 2);
      bool numeric = !ref.empty() && ref.find_first_not_of("0123456789") == std::string_view::npos;
      TGroup named;
      // Fewer than ten digits keep std::stoul within range. A number or name that matches no group
      // leaves the whole "${...}" in the output.
      if (numeric && ref.size() < 10 && std::stoul(std::string(ref)) < groups.Count())
        out += groupValue(std::stoul(std::string(ref)));
      else if (!numeric && groups.TryGetNamedGroup(ref, named))
        out += named.Value();
      else
        out.append(tmpl.substr(i, close - i + 1));
      i = close + 1;
    } else {
      // Only the "$" is written; the character after it is handled by the next turn of the loop.
      out += c;
      ++i;
    }
  }
}

// Matches are found in the original input, so text that produce inserts is never searched again. A
// negative count replaces all matches and 0 returns the input unchanged. Replacing digits by "#"
// in "a1b2" with count 1 copies "a", writes "#" and then copies "b2".
template <typename Produce>
std::string ReplaceMatches(const TRegEx& re, const std::string& input, int count, Produce produce) {
  std::string out;
  size_t last = 0;
  int done = 0;
  for (TMatch m = re.Match(input); m.Success() && (count < 0 || done < count); m = m.NextMatch(), ++done) {
    out.append(input, last, m.ByteOffset() - last);
    produce(out, m);
    last = m.ByteOffset() + m.ByteLength();
  }
  out.append(input, last, std::string::npos);
  return out;
}

}  // namespace

std::string TRegEx::Replace(const std::string& input, std::string_view replacement, int count) const {
  return ReplaceMatches(*this, input, count, [&](std::string& out, const TMatch& m) { Expand(out, replacement, m); });
}

std::string TRegEx::Replace(const std::string& input, const TMatchEvaluator& evaluator, int count) const {
  // The evaluator's text is inserted literally; "$" has no special meaning in it, unlike in a
  // replacement template.
  return ReplaceMatches(*this, input, count, [&](std::string& out, const TMatch& m) { out += evaluator(m); });
}

std::vector<std::string> TRegEx::Split(const std::string& input, int count) const {
  std::vector<std::string> parts;
  size_t last = 0;
  for (TMatch m = Match(input); m.Success(); m = m.NextMatch()) {
    // Stops one part early, because the rest of the input becomes the last part: "a,b,c" split at
    // "," with count 2 gives "a" and "b,c". A count of 0 or less sets no limit.
    if (count > 0 && parts.size() + 1 >= static_cast<size_t>(count)) break;
    // An empty match at the very start or end does not make an empty part.
    if (m.ByteLength() == 0 && (m.ByteOffset() == 0 || m.ByteOffset() == input.size())) continue;
    parts.emplace_back(input, last, m.ByteOffset() - last);
    last = m.ByteOffset() + m.ByteLength();
  }
  // Runs even without a match, so the result has at least one part; empty input gives one empty
  // part.
  parts.emplace_back(input, last, std::string::npos);
  return parts;
}

bool TRegEx::IsMatch(const std::string& input, std::string_view pattern, TRegExOptions options) {
  // The temporary TRegEx goes through the cache, so repeated calls with the same pattern and
  // options compile it again only after it was evicted.
  return TRegEx(pattern, options).IsMatch(input);
}

TMatch TRegEx::Match(const std::string& input, std::string_view pattern, TRegExOptions options) {
  return TRegEx(pattern, options).Match(input);
}

TMatchCollection TRegEx::Matches(const std::string& input, std::string_view pattern, TRegExOptions options) {
  return TRegEx(pattern, options).Matches(input);
}

std::string TRegEx::Replace(const std::string& input, std::string_view pattern, std::string_view replacement,
                            TRegExOptions options) {
  return TRegEx(pattern, options).Replace(input, replacement);
}

std::string TRegEx::Replace(const std::string& input, std::string_view pattern, const TMatchEvaluator& evaluator,
                            TRegExOptions options) {
  return TRegEx(pattern, options).Replace(input, evaluator);
}

std::vector<std::string> TRegEx::Split(const std::string& input, std::string_view pattern, TRegExOptions options) {
  return TRegEx(pattern, options).Split(input);
}

std::string TRegEx::Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    switch (c) {
      case '\\': case '^': case '$': case '.': case '|': case '?': case '*': case '+': case '(': case ')':
      // "#" and space matter only under roIgnorePatternSpace and "-" only inside a character
      // class; escaping them keeps the result literal in those places too.
      case '[': case ']': case '{': case '}': case '#': case ' ': case '-':
        out += '\\';
        out += c;
        break;
      // Line breaks and tabs become escape sequences, since roIgnorePatternSpace would skip the
      // raw characters even after the text was escaped.
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\x{0}";
        break;
      default:
        out += c;
    }
  }
  return out;
}

size_t TRegEx::CacheSize() { return Cache().Size(); }

}  // namespace rtl
