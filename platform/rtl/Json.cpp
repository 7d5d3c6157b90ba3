// JSON over nlohmann::ordered_json (member order kept): parsing with positioned errors, output, files, typed getters.
#include "rtl/Json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

void JsonAppendString(std::string& out, std::string_view s) {
  size_t extra = 0;
  bool ascii = true;
  for (unsigned char c : s) {
    const uint8_t e = kEscapes.Extra[c];
    if (e == kOther) ascii = false;
    else extra += e;
  }
  // Invalid UTF-8 goes to nlohmann, whose replacement of bad bytes the output keeps; IsValidUtf8 has its rules.
  if (!ascii && !IsValidUtf8(s)) {
    out += Dump(TJson(std::string(s)), -1);
    return;
  }
  const size_t at = out.size();
  out.resize(at + s.size() + extra + 2);
  char* p = out.data() + at;
  *p++ = '"';
  if (extra == 0) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  } else {
    static const char* const kHex = "0123456789abcdef";
    for (unsigned char c : s) {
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
  *p = '"';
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
