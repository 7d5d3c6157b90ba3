// JSON over nlohmann::ordered_json (member order kept): parsing with positioned errors, output, files, typed getters.
#include "rtl/Json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace rtl {
namespace {

struct TJsonFault {
  std::string reason;
  size_t line = 0;
  size_t column = 0;
  size_t position = 0;  // 1-based byte position
};

// Line and column (in characters) of the 1-based byte position in text.
void Locate(std::string_view text, TJsonFault& fault) {
  size_t offset = fault.position == 0 ? 0 : std::min(fault.position - 1, text.size());
  fault.line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++fault.line;
      lineStart = i + 1;
    }
  }
  fault.column = 1;
  for (size_t i = lineStart; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++fault.column;
  }
}

// The byte position of the bracket that nests deeper than allowed, or 0.
size_t FindExcessiveNesting(std::string_view text) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonMaxDepth) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return 0;
}

// nlohmann's text is "[json.exception.parse_error.101] parse error at line 1, column 2: <reason>"; keep the reason.
std::string ReasonOf(const nlohmann::json::parse_error& e) {
  std::string_view what = e.what();
  auto head = what.find("parse error");
  if (head != std::string_view::npos) {
    auto colon = what.find(": ", head);
    if (colon != std::string_view::npos) return std::string(what.substr(colon + 2));
  }
  return std::string(what);
}

// The value of the four hex digits at text[at], or -1.
int Hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// A string escape of half a UTF-16 surrogate pair without its other half ("\ud800") is valid JSON but no
// character: out gets text with each such escape written as "\ufffd", of the same length, so that fault positions
// stay those of text. False when text has none.
bool ReplaceLoneSurrogates(std::string_view text, std::string& out) {
  if (text.find('\\') == std::string_view::npos) return false;
  bool inString = false, changed = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;
      continue;
    }
    const int unit = Hex4(text, i + 2);
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      const bool pair = unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                        Hex4(text, i + 8) >= 0xDC00 && Hex4(text, i + 8) <= 0xDFFF;
      if (pair) {
        i += 11;
        continue;
      }
      if (!changed) out.assign(text);
      changed = true;
      out.replace(i + 2, 4, "fffd");
    }
    i += 5;
  }
  return changed;
}

bool TryParse(std::string_view text, TJson& out, TJsonFault& fault) {
  std::string replaced;
  const std::string_view source = ReplaceLoneSurrogates(text, replaced) ? std::string_view(replaced) : text;
  if (size_t deep = FindExcessiveNesting(text)) {
    fault.reason = "nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels";
    fault.position = deep;
    Locate(text, fault);
    return false;
  }
  try {
    out = TJson::parse(source.begin(), source.end());
    return true;
  } catch (const nlohmann::json::parse_error& e) {
    fault.reason = ReasonOf(e);
    fault.position = e.byte;
  } catch (const nlohmann::json::exception& e) {
    fault.reason = e.what();
    fault.position = 0;
  }
  Locate(text, fault);
  return false;
}

std::string Describe(const TJsonFault& f, const std::string& where) {
  return "Invalid JSON" + where + " at line " + std::to_string(f.line) + ", column " + std::to_string(f.column) +
         " (position " + std::to_string(f.position) + "): " + f.reason;
}

const TJson* Member(const TJson& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

TJson JsonParse(std::string_view text) {
  TJson result;
  TJsonFault fault;
  if (!TryParse(text, result, fault)) throw EJsonError(Describe(fault, ""), fault.line, fault.column, fault.position);
  return result;
}

bool JsonTryParse(std::string_view text, TJson& out, std::string* error) {
  TJson result;
  TJsonFault fault;
  if (!TryParse(text, result, fault)) {
    if (error != nullptr) *error = Describe(fault, "");
    return false;
  }
  out = std::move(result);
  return true;
}

TJson JsonLoadFile(const std::string& path) {
  std::string text = ReadFileText(path);
  TJson result;
  TJsonFault fault;
  if (!TryParse(text, result, fault))
    throw EJsonError(Describe(fault, " in \"" + path + "\""), fault.line, fault.column, fault.position);
  return result;
}

namespace {

std::string Dump(const TJson& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Bytes a character adds when escaped: 0 when copied as it is, 1 for a two-character escape, 5 for a six-character
// one; kOther for bytes past ASCII.
constexpr uint8_t kOther = 0xFF;
struct TEscapeTable {
  uint8_t Extra[256];
  constexpr TEscapeTable() : Extra() {
    for (int c = 0; c < 0x20; ++c) Extra[c] = 5;
    for (int c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) Extra[c] = 1;
    for (int c = 0x80; c < 0x100; ++c) Extra[c] = kOther;
  }
};
constexpr TEscapeTable kEscapes;

char ShortEscape(unsigned char c) {
  switch (c) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return static_cast<char>(c);  // the quote and the backslash stand for themselves
  }
}

}  // namespace

namespace {

// Eight bytes at a time: the high bit of each byte that is the byte asked for (or below 0x20), exactly, so that the
// lowest bit set is the first such byte.
constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL, kLow = ~kHigh;
inline uint64_t ZeroBytes(uint64_t x) { return ~(((x & kLow) + kLow) | x) & kHigh; }
inline uint64_t BytesEqual(uint64_t w, unsigned char c) { return ZeroBytes(w ^ (kOnes * c)); }
inline uint64_t ControlBytes(uint64_t w) { return ZeroBytes(w & (kOnes * 0xE0)); }
// The bytes a JSON string escapes: quote, backslash and the controls.
inline uint64_t EscapedBytes(uint64_t w) { return BytesEqual(w, '"') | BytesEqual(w, '\\') | ControlBytes(w); }
// How many bytes of a mask have their high bit set, by a multiply: the build's instruction set has no population count.
inline size_t HighBits(uint64_t m) { return static_cast<size_t>(((m >> 7) * kOnes) >> 56); }
inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

}  // namespace

void JsonAppendString(std::string& out, std::string_view s, size_t reserveAfter) {
  const size_t n = s.size();
  size_t extra = 0, i = 0;
  bool ascii = true;
  const auto count = [&](unsigned char c) {
    const uint8_t e = kEscapes.Extra[c];
    if (e == kOther) ascii = false;
    else extra += e;
  };
  for (; n - i >= 8; i += 8) {
    const uint64_t w = Load8(s.data() + i);
    if ((w & kHigh) == 0 && ControlBytes(w) == 0)
      extra += HighBits(BytesEqual(w, '"') | BytesEqual(w, '\\'));
    else
      for (size_t k = 0; k < 8; ++k) count(static_cast<unsigned char>(s[i + k]));
  }
  for (; i < n; ++i) count(static_cast<unsigned char>(s[i]));
  // Invalid UTF-8 goes to nlohmann, whose replacement of bad bytes the output keeps; IsValidUtf8 has its rules.
  if (!ascii && !IsValidUtf8(s)) {
    const std::string dumped = Dump(TJson(std::string(s)), -1);
    out.reserve(out.size() + dumped.size() + reserveAfter);
    out += dumped;
    return;
  }
  const size_t at = out.size();
  out.reserve(at + n + extra + 2 + reserveAfter);
  out.resize(at + n + extra + 2);
  char* p = out.data() + at;
  *p++ = '"';
  if (extra == 0) {
    std::memcpy(p, s.data(), n);
    p += n;
  } else {
    static const char* const kHex = "0123456789abcdef";
    const char* src = s.data();
    for (i = 0; i < n;) {
      // Eight bytes at a time. A word without a byte to escape goes in whole; in one whose only escapes are quotes
      // and backslashes (JSON text has one every few bytes) each byte goes in behind a backslash written either
      // way and kept only for those, with no branch to mispredict; a word with a control goes byte by byte.
      if (n - i >= 8) {
        const uint64_t w = Load8(src + i);
        const uint64_t paired = BytesEqual(w, '"') | BytesEqual(w, '\\');
        if (ControlBytes(w) == 0) {
          if (paired == 0) {
            std::memcpy(p, src + i, 8);
            p += 8;
          } else {
            for (size_t k = 0; k < 8; ++k) {
              const size_t e = static_cast<size_t>((paired >> (8 * k + 7)) & 1);
              p[0] = '\\';
              p[e] = src[i + k];
              p += 1 + e;
            }
          }
          i += 8;
          continue;
        }
      }
      for (const size_t stop = std::min(n, i + 8); i < stop;) {
        const auto c = static_cast<unsigned char>(src[i++]);
        switch (kEscapes.Extra[c]) {
          case 0:
          case kOther: *p++ = static_cast<char>(c); break;
          case 1:
            *p++ = '\\';
            *p++ = ShortEscape(c);
            break;
          default:
            std::memcpy(p, "\\u00", 4);
            p[4] = kHex[c >> 4];
            p[5] = kHex[c & 0xF];
            p += 6;
        }
      }
    }
  }
  *p = '"';
}

namespace {

// The checker of JsonIsCompactObject: each step reads one element at P and moves past it, false at the first byte
// that JsonToString would not have written there.
class TCompactForm {
 public:
  explicit TCompactForm(std::string_view text) : P(text.data()), End(text.data() + text.size()) {}

  bool Whole() { return P < End && *P == '{' && Value(0) && P == End; }

 private:
  bool Value(size_t depth) {
    if (P >= End) return false;
    switch (*P) {
      case '{': return Object(depth + 1);
      case '[': return Array(depth + 1);
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }

  bool Word(std::string_view word) {
    if (static_cast<size_t>(End - P) < word.size() || std::memcmp(P, word.data(), word.size()) != 0) return false;
    P += word.size();
    return true;
  }

  bool Object(size_t depth) {
    if (depth > kJsonMaxDepth) return false;
    ++P;
    if (P < End && *P == '}') return ++P, true;
    // A repeated key would be dropped by the parse; escapes are canonical here, so equal bytes are equal keys.
    // Most objects have a few keys, compared in place; a large one gets a set.
    std::string_view few[kFewKeys];
    size_t count = 0;
    std::unordered_set<std::string_view> many;
    for (;;) {
      const char* key = P;
      if (P >= End || *P != '"' || !String()) return false;
      const std::string_view name(key, static_cast<size_t>(P - key));
      if (count < kFewKeys) {
        if (std::find(few, few + count, name) != few + count) return false;
        few[count++] = name;
      } else {
        if (many.empty()) many.insert(few, few + kFewKeys);
        if (!many.insert(name).second) return false;
      }
      if (P >= End || *P++ != ':' || !Value(depth)) return false;
      if (P >= End) return false;
      if (*P == '}') return ++P, true;
      if (*P++ != ',') return false;
    }
  }

  bool Array(size_t depth) {
    if (depth > kJsonMaxDepth) return false;
    ++P;
    if (P < End && *P == ']') return ++P, true;
    for (;;) {
      if (!Value(depth) || P >= End) return false;
      if (*P == ']') return ++P, true;
      if (*P++ != ',') return false;
    }
  }

  bool String() {
    ++P;
    for (;;) {
      // Plain bytes eight at a time, on to the first that is not: a quote, a backslash, a control or past ASCII.
      while (End - P >= 8) {
        const uint64_t w = Load8(P);
        const uint64_t special = EscapedBytes(w) | (w & kHigh);
        if (special != 0) {
          P += static_cast<size_t>(__builtin_ctzll(special)) >> 3;
          break;
        }
        P += 8;
      }
      if (P >= End) return false;
      const auto c = static_cast<unsigned char>(*P);
      if (c == '"') return ++P, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!Escape()) return false;
      } else if (c >= 0x80) {
        if (!Utf8Sequence(c)) return false;
      } else {
        ++P;
      }
    }
  }

  // One well-formed UTF-8 sequence (no overlong form, surrogate or code point past U+10FFFF), as the parse demands.
  bool Utf8Sequence(unsigned char lead) {
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(End - P) <= need) return false;
    for (size_t k = 1; k <= need; ++k) {
      const auto b = static_cast<unsigned char>(P[k]);
      if (b < lo || b > hi) return false;
      lo = 0x80;
      hi = 0xBF;
    }
    P += need + 1;
    return true;
  }

  // The escapes JsonAppendString writes: the two-character ones, and u00xx in lower case for the other controls.
  bool Escape() {
    if (End - P < 2) return false;
    const char e = P[1];
    if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') return P += 2, true;
    if (e != 'u' || End - P < 6 || P[2] != '0' || P[3] != '0') return false;
    const auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1; };
    const int hi = hex(P[4]), lo = hex(P[5]);
    if (hi < 0 || hi > 1 || lo < 0) return false;
    const int code = hi * 16 + lo;
    if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
    P += 6;
    return true;
  }

  // Integers as the parse keeps them (no "-0", within 64 bits); a fraction or exponent only when the parse and
  // the writer give back the same text.
  bool Number() {
    const char* start = P;
    if (P < End && *P == '-') ++P;
    const char* digits = P;
    while (P < End && *P >= '0' && *P <= '9') ++P;
    const size_t n = static_cast<size_t>(P - digits);
    if (n == 0 || (n > 1 && *digits == '0')) return false;
    if (P < End && (*P == '.' || *P == 'e' || *P == 'E')) {
      while (P < End && (*P == '.' || *P == 'e' || *P == 'E' || *P == '+' || *P == '-' || (*P >= '0' && *P <= '9')))
        ++P;
      const std::string_view token(start, static_cast<size_t>(P - start));
      TJson value;
      return JsonTryParse(token, value) && value.is_number_float() && Dump(value, -1) == token;
    }
    const bool negative = start != digits;
    if (negative && n == 1 && *digits == '0') return false;
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    return n < limit.size() || (n == limit.size() && std::string_view(digits, n) <= limit);
  }

  static constexpr size_t kFewKeys = 16;
  const char* P;
  const char* End;
};

}  // namespace

bool JsonIsCompactObject(std::string_view text) { return TCompactForm(text).Whole(); }

namespace {
thread_local std::string_view tVouched;
}  // namespace

void JsonVouchCompact(std::string_view text) { tVouched = text; }

bool JsonTakeVouch(std::string_view text) {
  const bool vouched = !text.empty() && text.data() == tVouched.data() && text.size() == tVouched.size();
  tVouched = {};
  return vouched;
}

namespace {

// The compact dump of nlohmann, byte for byte; numbers with a fraction and binary values are left to it.
void AppendJson(std::string& out, const TJson& value) {
  switch (value.type()) {
    case TJson::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        JsonAppendString(out, it.key());
        out += ':';
        AppendJson(out, it.value());
      }
      out += '}';
      return;
    }
    case TJson::value_t::array: {
      out += '[';
      bool first = true;
      for (const TJson& item : value) {
        if (!first) out += ',';
        first = false;
        AppendJson(out, item);
      }
      out += ']';
      return;
    }
    case TJson::value_t::string: JsonAppendString(out, value.get_ref<const std::string&>()); return;
    case TJson::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case TJson::value_t::null: out += "null"; return;
    case TJson::value_t::number_integer: out += std::to_string(value.get<int64_t>()); return;
    case TJson::value_t::number_unsigned: out += std::to_string(value.get<uint64_t>()); return;
    default: out += Dump(value, -1); return;
  }
}

}  // namespace

std::string JsonToString(const TJson& value, bool indented) {
  if (indented) return Dump(value, 2);
  std::string out;
  AppendJson(out, value);
  return out;
}

void JsonSaveFile(const std::string& path, const TJson& value, bool indented) {
  WriteFileAtomic(path, JsonToString(value, indented));
}

std::string JsonGetStr(const TJson& obj, std::string_view key, const std::string& def) {
  const TJson* m = Member(obj, key);
  return m != nullptr && m->is_string() ? m->get<std::string>() : def;
}

int64_t JsonGetInt(const TJson& obj, std::string_view key, int64_t def) {
  const TJson* m = Member(obj, key);
  if (m == nullptr) return def;
  if (m->is_number_unsigned()) {
    auto u = m->get<uint64_t>();
    return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : def;
  }
  if (m->is_number_integer()) return m->get<int64_t>();
  if (m->is_number_float()) {
    double d = m->get<double>();
    // 2^63 itself does not fit; the lower bound -2^63 does.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<int64_t>(d);
  }
  return def;
}

double JsonGetFloat(const TJson& obj, std::string_view key, double def) {
  const TJson* m = Member(obj, key);
  return m != nullptr && m->is_number() ? m->get<double>() : def;
}

bool JsonGetBool(const TJson& obj, std::string_view key, bool def) {
  const TJson* m = Member(obj, key);
  return m != nullptr && m->is_boolean() ? m->get<bool>() : def;
}

const TJson& JsonGetArray(const TJson& obj, std::string_view key) {
  static const TJson kEmpty = TJson::array();
  const TJson* m = Member(obj, key);
  return m != nullptr && m->is_array() ? *m : kEmpty;
}

const TJson& JsonGetObject(const TJson& obj, std::string_view key) {
  static const TJson kEmpty = TJson::object();
  const TJson* m = Member(obj, key);
  return m != nullptr && m->is_object() ? *m : kEmpty;
}

}  // namespace rtl
