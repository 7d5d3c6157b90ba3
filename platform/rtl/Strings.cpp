// UTF-8 / UTF-16 conversion and Delphi's string routines over UTF-8 text.
#include "rtl/Strings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace rtl {

namespace {

// Converts text between UTF-8, UTF-16 and code page 1252, and implements case mapping, comparison,
// search, slicing and quoting over byte strings. Code that needs whole characters walks the text
// with DecodeUtf8, which moves an index past one code point or one bad sequence, and AppendUtf8
// writes code points back. Comparison, search, trimming and quoting work on raw bytes, so their
// positions are byte offsets, while SliceUnits counts UTF-16 units for LeftStr, RightStr and
// MidStr. The functions share no mutable state and need no particular call order.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at s[i] and moves i past it. An ill-formed sequence yields U+FFFD and consumes its
// maximal subpart (at least one byte), as the Unicode standard recommends. valid tells which happened.
char32_t DecodeUtf8(std::string_view s, size_t& i, bool& valid) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // The caller must ensure i < s.size(); the lead byte is read without a bounds check.
  const unsigned char b0 = byte(i);
  valid = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  // lo and hi bound the next continuation byte. Some lead bytes narrow them for the second byte,
  // which is enough to reject overlong forms, surrogates and values above U+10FFFF without
  // checking cp afterwards.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  // C0 and C1 are left out because they could encode nothing but values below 0x80, which have a
  // one-byte form.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // E0 followed by 80..9F would encode a value below 0x800, which fits in two bytes.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // F0 followed by 80..8F would encode a value below 0x10000, which fits in three bytes.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or F5..FF cannot start a sequence, so it is consumed alone
    // and the caller's loop still advances.
    ++i;
    valid = false;
    return kReplacement;
  }
  size_t k = i + 1;
  for (int n = 0; n < need; ++n, ++k) {
    if (k >= s.size() || byte(k) < lo || byte(k) > hi) {
      // The offending byte is not consumed, since it may start the next character: E2 82 41 gives
      // one U+FFFD, and the following call returns "A".
      i = k;
      valid = false;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (byte(k) & 0x3F);
    // The narrowed range applies to the second byte alone; later ones may be anything in 80..BF.
    lo = 0x80;
    hi = 0xBF;
  }
  i = k;
  return cp;
}

// For callers that are content to treat a bad sequence as U+FFFD. They cannot tell it from a
// U+FFFD that was really in the text.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  bool valid;
  return DecodeUtf8(s, i, valid);
}

// Inverse of DecodeUtf8: the size of cp picks one to four bytes, so U+20AC becomes E2 82 AC. cp is
// not checked, so callers must pass neither surrogates nor values above U+10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 units needed for cp: code points from U+10000 up take a surrogate pair.
int Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Maps one code point to one code point, so a letter whose upper case is two letters, such as
// U+00DF, stays as it is. The exceptions must be tested before the ranges that contain them.
char32_t UpperOf(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  // 0xF7 is the division sign, which sits among the letters but has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // The upper case of U+00FF lies outside Latin-1, so the fixed distance of 0x20 does not apply.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return 'I';  // dotless i
    if (c == 0x17F) return 'S';  // long s
    // These are either upper case already (0x130, 0x178) or have no single upper-case partner; the
    // parity rule below would turn them into unrelated letters.
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x178) return c;
    // Upper case sits on odd code points in these two runs, on even ones elsewhere in the block.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 0 ? c - 1 : c;
    // Pairs here are an even upper case followed by its odd lower case: 0x101 becomes 0x100.
    return c % 2 == 1 ? c - 1 : c;
  }
  // Must come before the Greek range, which would map it to the unassigned 0x3A2.
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3C9) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // This Cyrillic run lies 0x50 above its capitals, not 0x20: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Mirrors UpperOf, but the two are not exact inverses: dotless i and long s go to "I" and "S"
// there, and those come back as plain "i" and "s".
char32_t LowerOf(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Has to precede the block rule, where the even 0x178 would become 0x179.
  if (c == 0x178) return 0xFF;
  if (c == 0x130) return 'i';
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
    return c % 2 == 0 ? c + 1 : c;
  }
  // 0x3A2 is an unassigned gap among the Greek capitals, opposite the final sigma.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// Rebuilds s with map applied to each well-formed code point. With UpperOf and LowerOf the result
// never outgrows s, as their mappings keep or shorten the encoded length, so the reserve is
// enough.
template <class Map>
std::string MapCodePoints(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    bool valid;
    const char32_t cp = DecodeUtf8(s, i, valid);
    if (valid)
      AppendUtf8(out, map(cp));
    else
      out.append(s.substr(start, i - start));  // bytes that are not UTF-8 stay as they were
  }
  return out;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative, count as blank, and
// trimming would eat into UTF-8 characters.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Tries each byte offset in turn, so the cost grows with the product of both lengths. An empty sub
// matches at from, provided from is not past the end.
size_t FindIgnoringCase(std::string_view s, std::string_view sub, size_t from) {
  if (sub.size() > s.size()) return std::string_view::npos;
  for (size_t i = from; i + sub.size() <= s.size(); ++i)
    if (SameText(s.substr(i, sub.size()), sub)) return i;
  return std::string_view::npos;
}

// The bytes of the code points whose UTF-16 units lie inside [first, first + count).
std::string SliceUnits(std::string_view s, long long first, long long count) {
  if (count <= 0) return {};
  // The sum is taken in long long because first and count can each be close to INT_MAX.
  const long long last = first + count;
  size_t begin = std::string_view::npos, end = 0;
  long long unit = 0;
  size_t i = 0;
  while (i < s.size() && unit < last) {
    const size_t at = i;
    const int w = Units(DecodeUtf8(s, i));
    // A character counts only if all its units fit. In "a", U+1F600, "b", the slice [0, 2) yields
    // just "a", because the pair occupies units 1 and 2.
    if (unit >= first && unit + w <= last) {
      if (begin == std::string_view::npos) begin = at;
      end = i;
    }
    unit += w;
  }
  if (begin == std::string_view::npos) return {};
  return std::string(s.substr(begin, end - begin));
}

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

bool IsPlainIdent(std::string_view s) {
  // The empty check also protects s[0] and s.begin() + 1 below.
  if (s.empty() || !IsIdentStart(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), IsIdentChar);
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: no sequence, good or bad, yields more units than it has bytes.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII are copied without the general decoder, as in the other direction.
    size_t end = i;
    while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
    if (end > i) {
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char16_t>(s[k]);
      i = end;
      // DecodeUtf8 must not be called at the end of the text.
      if (i == s.size()) break;
    }
    const char32_t cp = DecodeUtf8(s, i);
    if (cp >= 0x10000) {
      // Splits the 20 bits above 0x10000 in two: U+1F600 leaves 0xF600, giving D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Most text is runs of ASCII: copy those without the general encoder.
    size_t end = i;
    while (end < s.size() && s[end] < 0x80) ++end;
    if (end > i) {
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(s[k]);
      i = end;
      if (i == s.size()) break;
    }
    const char16_t u = s[i];
    // A high surrogate counts only with a low one right after it; any other surrogate falls to the
    // next branch and becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
      // Skips the low half; the loop's own increment skips the high one.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      ++n;
    } else {
      // Counts a bad sequence as one unit, so the result equals the size of what Utf8ToUtf16
      // returns.
      n += Units(DecodeUtf8(s, i));
    }
  }
  return n;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Source text is mostly ASCII: eight bytes at a time while none has its high bit set.
    for (uint64_t word; s.size() - i >= 8; i += 8) {
      // memcpy avoids an unaligned read, and the mask tests every byte alike, so byte order does
      // not matter.
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
    }
    if (i >= s.size()) break;
    // Steps singly to the non-ASCII byte inside the word that stopped the fast loop, or through a
    // tail shorter than eight bytes.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    bool valid;
    DecodeUtf8(s, i, valid);
    if (!valid) return false;
  }
  return true;
}

namespace {
// Code page 1252 in 0x80..0x9F; the rest of the bytes are Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

std::string AnsiToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? char32_t(kCp1252High[b - 0x80]) : char32_t(b));
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view s, bool* lossless) {
  std::string out;
  out.reserve(s.size());
  bool all = true;
  size_t i = 0;
  while (i < s.size()) {
    bool valid;
    const char32_t cp = DecodeUtf8(s, i, valid);
    // -1 marks "no byte found", since 0 is a valid result.
    int byte = -1;
    if (valid && (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))) {
      byte = static_cast<int>(cp);
    } else if (valid) {
      // The 0x80..0x9F bytes need a reverse lookup: U+20AC is entry 0 and gives 0x80. A control
      // such as U+0085 is not in the table and ends up as "?".
      for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == cp) byte = 0x80 + k;
    }
    if (byte < 0) {
      all = false;
      byte = '?';
    }
    out.push_back(static_cast<char>(byte));
  }
  if (lossless) *lossless = all;
  return out;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

// Folding to upper case affects order, not just equality: "_" (0x5F) sorts after every letter,
// while lower-case folding would put it before them. On a common prefix the shorter text comes
// first.
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ASCII folding never changes the length, so differing sizes settle the answer at once.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char>::compare compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SameStr(std::string_view a, std::string_view b) { return a == b; }

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AnsiUpperCase(std::string_view s) { return MapCodePoints(s, UpperOf); }
std::string AnsiLowerCase(std::string_view s) { return MapCodePoints(s, LowerOf); }

bool StartsText(std::string_view subText, std::string_view text) {
  return subText.size() <= text.size() && SameText(text.substr(0, subText.size()), subText);
}

bool EndsText(std::string_view subText, std::string_view text) {
  // The size test comes first because the subtraction would otherwise wrap around.
  return subText.size() <= text.size() && SameText(text.substr(text.size() - subText.size()), subText);
}

bool StartsStr(std::string_view subText, std::string_view text) { return text.starts_with(subText); }
bool EndsStr(std::string_view subText, std::string_view text) { return text.ends_with(subText); }

bool ContainsText(std::string_view text, std::string_view subText) {
  return FindIgnoringCase(text, subText, 0) != std::string_view::npos;
}

bool ContainsStr(std::string_view text, std::string_view subText) {
  return text.find(subText) != std::string_view::npos;
}

int Pos(std::string_view sub, std::string_view s, int offset) {
  // Rejecting offset < 1 first keeps the cast to size_t from turning a negative value into a huge
  // one.
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  const size_t at = s.find(sub, static_cast<size_t>(offset - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  // An empty pattern would match without moving from, and replacing all would never end.
  if (oldPattern.empty()) return std::string(s);
  const bool all = flags & rfReplaceAll;
  const bool ignoreCase = flags & rfIgnoreCase;
  std::string out;
  size_t from = 0;
  while (true) {
    const size_t at = ignoreCase ? FindIgnoringCase(s, oldPattern, from) : s.find(oldPattern, from);
    if (at == std::string_view::npos) break;
    out.append(s.substr(from, at - from));
    out.append(newPattern);
    // The search resumes after the match in s, so inserted text is never searched again and
    // matches do not overlap: replacing all "aa" with "b" in "aaa" gives "ba".
    from = at + oldPattern.size();
    if (!all) break;
  }
  out.append(s.substr(from));
  return out;
}

std::vector<std::string> SplitString(std::string_view s, std::string_view delimiters) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  // Delimiters are held as whole encoded characters, so a multi-byte one cannot match on a byte it
  // shares with another character.
  std::vector<std::string_view> delims;
  for (size_t i = 0; i < delimiters.size();) {
    const size_t at = i;
    DecodeUtf8(delimiters, i);
    delims.push_back(delimiters.substr(at, i - at));
  }
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    DecodeUtf8(s, i);
    const std::string_view ch = s.substr(at, i - at);
    if (std::find(delims.begin(), delims.end(), ch) != delims.end()) {
      parts.emplace_back(s.substr(start, at - start));
      start = i;
    }
  }
  // The last part is added even when empty: "a," split at "," gives "a" and "".
  parts.emplace_back(s.substr(start));
  return parts;
}

std::string QuotedStr(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
  return out;
}

namespace detail {
std::string ExtractQuotedStr(std::string_view text, size_t& pos, char quote) {
  if (pos >= text.size() || text[pos] != quote) return {};
  std::string out;
  size_t i = pos + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      // Two quotes in a row stand for one literal quote; a single one closes the text. From pos 0,
      // 'it''s'x yields it's and leaves pos at 7, on the x.
      if (i + 1 < text.size() && text[i + 1] == quote) {
        out.push_back(quote);
        i += 2;
        continue;
      }
      pos = i + 1;
      return out;
    }
    out.push_back(text[i++]);
  }
  pos = text.size();
  return out;
}
}  // namespace detail

std::string DequotedStr(std::string_view s, char quote) {
  size_t pos = 0;
  std::string result = detail::ExtractQuotedStr(s, pos, quote);
  // Text after the closing quote is dropped if something was extracted: 'ab'c gives ab. With an
  // empty result, as for ''c or unquoted text, s comes back whole.
  if ((result.empty() || pos == s.size()) && !s.empty() && (s.front() != quote || s.back() != quote))
    return std::string(s);
  return result;
}

std::string StringOfChar(char c, int count) { return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string(); }

std::string LeftStr(std::string_view s, int count) { return SliceUnits(s, 0, count); }

std::string RightStr(std::string_view s, int count) {
  if (count <= 0) return {};
  const long long total = static_cast<long long>(Utf16Length(s));
  // A count beyond the length starts at 0 and returns the whole text.
  const long long first = std::max(0LL, total - count);
  return SliceUnits(s, first, total - first);
}

std::string MidStr(std::string_view s, int start, int count) {
  return SliceUnits(s, std::max(start, 1) - 1LL, count);
}

bool IsValidIdent(std::string_view s, bool allowDots) {
  if (!allowDots) return IsPlainIdent(s);
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    // Empty parts fail in IsPlainIdent, which rules out "", "a..b", ".a" and "a."; in the last
    // case start equals s.size(), which substr still accepts.
    if (!IsPlainIdent(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace rtl
