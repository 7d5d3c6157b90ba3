// Writing YAML nodes back as text: block form with two spaces per level, and flow form on one line.
#include <array>
#include <charconv>
#include <cmath>

#include "rtl/Format.h"
#include "uQxYaml.Internal.h"
#include "uQxYaml.h"

namespace zant::yaml {

namespace {

constexpr std::array<bool, 128> MakeForceQuote() {
  std::array<bool, 128> table{};
  for (char c : std::string_view("\n\r!\"#%&'*,-:<=>?@[]`{|}")) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 128> kForceQuote = MakeForceQuote();

void AppendIndent(std::string& AOut, int32_t AIndent) {
  if (AIndent > 0) AOut.append(static_cast<size_t>(AIndent), ' ');
}

// Characters a YAML text may not hold unescaped (controls, DEL, C1 controls, the byte-order mark) and those other
// readers take for line breaks (NEL, LS, PS): the text goes into double quotes with escapes.
size_t EscapeLength(std::string_view AText, size_t AIndex) noexcept {
  const auto c = static_cast<unsigned char>(AText[AIndex]);
  if (c < 0x20) return c == '\t' ? 0 : 1;
  if (c == 0x7F) return 1;
  if (c == 0xC2 && AIndex + 1 < AText.size()) {
    const auto d = static_cast<unsigned char>(AText[AIndex + 1]);
    return d >= 0x80 && d <= 0x9F ? 2 : 0;
  }
  if ((c == 0xE2 || c == 0xEF) && AIndex + 2 < AText.size()) {
    const std::string_view three = AText.substr(AIndex, 3);
    return three == "\xE2\x80\xA8" || three == "\xE2\x80\xA9" || three == "\xEF\xBB\xBF" ? 3 : 0;
  }
  return 0;
}

bool NeedsEscapes(std::string_view AText) noexcept {
  for (size_t i = 0; i < AText.size(); ++i)
    if (EscapeLength(AText, i) > 0) return true;
  return false;
}

void AppendDoubleQuoted(std::string_view AText, std::string& AOut) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  AOut += '"';
  for (size_t i = 0; i < AText.size();) {
    const char c = AText[i];
    const size_t escape = EscapeLength(AText, i);
    if (escape == 0) {
      if (c == '"' || c == '\\') AOut += '\\';
      AOut += c;
      ++i;
      continue;
    }
    switch (c) {
      case '\n': AOut += "\\n"; break;
      case '\r': AOut += "\\r"; break;
      case '\b': AOut += "\\b"; break;
      case '\f': AOut += "\\f"; break;
      case '\0': AOut += "\\0"; break;
      default: {
        // The code point, as \xXX for one byte and \uXXXX for the others.
        uint32_t code = static_cast<unsigned char>(c);
        if (escape == 2) code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(AText[i + 1]) & 0x3F);
        if (escape == 3)
          code = ((code & 0x0F) << 12) | ((static_cast<unsigned char>(AText[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(AText[i + 2]) & 0x3F);
        if (code < 0x100) {
          AOut += "\\x";
        } else {
          AOut += "\\u";
          AOut += kHex[(code >> 12) & 0xF];
          AOut += kHex[(code >> 8) & 0xF];
        }
        AOut += kHex[(code >> 4) & 0xF];
        AOut += kHex[code & 0xF];
      }
    }
    i += escape;
  }
  AOut += '"';
}

void AppendSingleQuoted(std::string_view AText, std::string& AOut) {
  AOut += '\'';
  for (char c : AText) {
    if (c == '\'') AOut += '\'';
    AOut += c;
  }
  AOut += '\'';
}

// A text in quotes: single quotes, or double quotes with escapes where single quotes cannot hold it unchanged
// (line breaks fold inside them).
void AppendQuoted(std::string_view AText, std::string& AOut) {
  if (NeedsEscapes(AText))
    AppendDoubleQuoted(AText, AOut);
  else
    AppendSingleQuoted(AText, AOut);
}

bool IsBlankChar(char c) noexcept { return c == ' ' || c == '\t'; }

// Whether a key must be quoted to read back as itself: a bare key ends at ": " or a comment, starts a quoted or
// flow key, an alias, a tag or an anchor with some characters, loses blanks at its ends, and "<<" would merge; in
// flow form a flow indicator or a colon ends it as well.
bool KeyNeedsQuotes(std::string_view AKey, bool AFlow) noexcept {
  if (AKey.empty() || AKey == "<<") return true;
  if (AKey.size() >= 3 && (AKey.substr(0, 3) == "---" || AKey.substr(0, 3) == "...")) return true;  // a marker
  if (IsBlankChar(AKey.front()) || IsBlankChar(AKey.back())) return true;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(AKey.front()) != std::string_view::npos) return true;
  if (NeedsEscapes(AKey)) return true;
  for (size_t i = 0; i < AKey.size(); ++i) {
    const char c = AKey[i];
    const char next = i + 1 < AKey.size() ? AKey[i + 1] : ' ';
    // Other readers end a plain text at any ":" in flow form.
    if (c == ':' && (IsBlankChar(next) || AFlow)) return true;
    if (c == '#' && i > 0 && IsBlankChar(AKey[i - 1])) return true;
    if (AFlow && std::string_view(",[]{}").find(c) != std::string_view::npos) return true;
  }
  return false;
}

void AppendKey(std::string_view AKey, bool AFlow, std::string& AOut) {
  if (KeyNeedsQuotes(AKey, AFlow))
    AppendQuoted(AKey, AOut);
  else
    AOut += AKey;
}

bool ReadsBackAs(std::string_view AText, double AValue) noexcept {
  double read = 0;
  if (detail::PlainScalarType(AText, &read) != ytFloat) return false;
  return read == AValue && std::signbit(read) == std::signbit(AValue);
}

}  // namespace

// Quoted: the empty text, the words of the Boolean and null kinds, texts with a character YAML gives a meaning,
// blanks at either end, and every text a bare form would read back as another kind (a number, a special float).
bool detail::NeedsQuotes(std::string_view AText) noexcept {
  if (AText.empty()) return true;
  for (unsigned char c : AText)
    if (c < 128 && kForceQuote[c]) return true;
  const auto edge = [](char c) { return c == ' ' || c == '\t'; };
  if (edge(AText.front()) || edge(AText.back())) return true;
  if (AText.size() >= 3 && AText.substr(0, 3) == "...") return true;  // a document end in the first column
  if (NeedsEscapes(AText)) return true;
  return PlainScalarType(AText) != ytString;
}

std::string TqxYamlFloat::ToYamlString(int32_t) const {
  if (std::isnan(FValue)) return ".nan";
  if (std::isinf(FValue)) return FValue > 0 ? ".inf" : "-.inf";
  std::string text = rtl::FloatToStr(FValue);
  if (text.find_first_of(".Ee") == std::string::npos) text += ".0";
  if (ReadsBackAs(text, FValue)) return text;
  // Fifteen digits do not hold this value: the shortest text that reads back as it.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, FValue);
  text.assign(buffer, ec == std::errc() ? end : buffer);
  for (char& c : text)
    if (c == 'e') c = 'E';
  if (text.find_first_of(".E") == std::string::npos) text += ".0";
  return text;
}

std::string TqxYamlStr::ToYamlString(int32_t) const {
  if (!detail::NeedsQuotes(FValue)) return std::string(FValue.data(), FValue.size());
  std::string out;
  out.reserve(FValue.size() + 2);
  AppendQuoted(FValue, out);
  return out;
}

namespace detail {

namespace {

void WriteMapBlock(const TqxYamlMap& AMap, int32_t AIndent, std::string& AOut);
void WriteSeqBlock(const TqxYamlSeq& ASeq, int32_t AIndent, std::string& AOut);

}  // namespace

void WriteBlock(const TqxYamlBase& ANode, int32_t AIndent, std::string& AOut) {
  switch (ANode.YamlType()) {
    case ytMap:
      WriteMapBlock(static_cast<const TqxYamlMap&>(ANode), AIndent, AOut);
      break;
    case ytSeq:
      WriteSeqBlock(static_cast<const TqxYamlSeq&>(ANode), AIndent, AOut);
      break;
    default:
      AOut += ANode.ToYamlString(0);
  }
}

void WriteFlow(const TqxYamlBase& ANode, std::string& AOut) {
  switch (ANode.YamlType()) {
    case ytMap: {
      const auto& map = static_cast<const TqxYamlMap&>(ANode);
      AOut += '{';
      for (size_t i = 0, n = TAccess::Count(map); i < n; ++i) {
        if (i > 0) AOut += ", ";
        AppendKey(TAccess::Key(map, i), true, AOut);
        AOut += ": ";
        WriteFlow(TAccess::Node(map, i), AOut);
      }
      AOut += '}';
      break;
    }
    case ytSeq: {
      const auto& seq = static_cast<const TqxYamlSeq&>(ANode);
      AOut += '[';
      bool first = true;
      for (const TqxYamlBase* item : seq) {
        if (!first) AOut += ", ";
        first = false;
        WriteFlow(*item, AOut);
      }
      AOut += ']';
      break;
    }
    default:
      AOut += ANode.ToYamlString(0);
  }
}

namespace {

void WriteMapBlock(const TqxYamlMap& AMap, int32_t AIndent, std::string& AOut) {
  for (size_t i = 0, n = TAccess::Count(AMap); i < n; ++i) {
    if (i > 0) AOut += '\n';
    AppendIndent(AOut, AIndent);
    AppendKey(TAccess::Key(AMap, i), false, AOut);
    const TqxYamlBase& value = TAccess::Node(AMap, i);
    const TqxYamlType type = value.YamlType();
    if (type != ytSeq && type != ytMap) {
      AOut += ": ";
      AOut += value.ToYamlString(0);
    } else if (value.ChildCount() > 0) {
      AOut += ":\n";
      WriteBlock(value, AIndent + 2, AOut);
    } else {
      AOut += type == ytSeq ? ": []" : ": {}";
    }
  }
}

void WriteSeqBlock(const TqxYamlSeq& ASeq, int32_t AIndent, std::string& AOut) {
  bool first = true;
  for (const TqxYamlBase* item : ASeq) {
    if (!first) AOut += '\n';
    first = false;
    AppendIndent(AOut, AIndent);
    switch (item->YamlType()) {
      case ytMap: {
        if (item->ChildCount() == 0) {  // a bare dash would read back as a null
          AOut += "- {}";
          break;
        }
        // The mapping's first line goes after the dash; the rest already carries the deeper indentation.
        std::string text;
        WriteMapBlock(static_cast<const TqxYamlMap&>(*item), AIndent + 2, text);
        const size_t lineEnd = text.find('\n');
        AOut += "- ";
        AOut += Trim(std::string_view(text).substr(0, lineEnd));
        if (lineEnd != std::string::npos) AOut.append(text, lineEnd, std::string::npos);
        break;
      }
      case ytSeq:
        if (item->ChildCount() == 0) {
          AOut += "- []";
          break;
        }
        AOut += "-\n";
        WriteSeqBlock(static_cast<const TqxYamlSeq&>(*item), AIndent + 2, AOut);
        break;
      default:
        AOut += "- ";
        AOut += item->ToYamlString(0);
    }
  }
}

}  // namespace
}  // namespace detail

std::string TqxYamlSeq::ToYamlString(int32_t AIndent) const {
  std::string out;
  detail::WriteBlock(*this, AIndent, out);
  return out;
}

std::string TqxYamlSeq::ToYamlFlow() const {
  std::string out;
  detail::WriteFlow(*this, out);
  return out;
}

std::string TqxYamlMap::ToYamlString(int32_t AIndent) const {
  std::string out;
  detail::WriteBlock(*this, AIndent, out);
  return out;
}

std::string TqxYamlMap::ToYamlFlow() const {
  std::string out;
  detail::WriteFlow(*this, out);
  return out;
}

}  // namespace zant::yaml
