// Writing YAML nodes back as text: block form with two spaces per level, and flow form on one line.
#include <array>
#include <cmath>

#include "rtl/Format.h"
#include "uQxYaml.Internal.h"
#include "uQxYaml.h"

namespace zant::yaml {

namespace {

constexpr std::array<std::string_view, 20> kQuotedWords = {
    "null", "true", "false", "~",    "yes", "no",  "Yes", "No", "YES", "NO",
    "True", "False", "TRUE", "FALSE", "on", "off", "On",  "Off", "ON", "OFF"};

constexpr std::array<bool, 128> MakeForceQuote() {
  std::array<bool, 128> table{};
  for (char c : std::string_view("\n\r!\"#%&'*,-:<=>?@[]`{|}")) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 128> kForceQuote = MakeForceQuote();

void AppendIndent(std::string& AOut, int32_t AIndent) {
  if (AIndent > 0) AOut.append(static_cast<size_t>(AIndent), ' ');
}

}  // namespace

bool detail::NeedsQuotes(std::string_view AText) noexcept {
  if (AText.empty()) return true;
  const char first = AText[0];
  const bool mayBeWord = first == '~' || first == 'n' || first == 'N' || first == 't' || first == 'T' ||
                         first == 'f' || first == 'F' || first == 'y' || first == 'Y' || first == 'o' || first == 'O';
  if (mayBeWord && AText.size() <= 5)
    for (std::string_view word : kQuotedWords)
      if (AText == word) return true;
  for (unsigned char c : AText)
    if (c < 128 && kForceQuote[c]) return true;
  const auto edge = [](char c) { return c == ' ' || c == '\t'; };
  return edge(AText.front()) || edge(AText.back());
}

std::string TqxYamlFloat::ToYamlString(int32_t) const {
  if (std::isnan(FValue)) return ".nan";
  if (std::isinf(FValue)) return FValue > 0 ? ".inf" : "-.inf";
  std::string text = rtl::FloatToStr(FValue);
  if (text.find_first_of(".Ee") == std::string::npos) text += ".0";
  return text;
}

std::string TqxYamlStr::ToYamlString(int32_t) const {
  if (!detail::NeedsQuotes(FValue)) return FValue;
  std::string out;
  out.reserve(FValue.size() + 2);
  out += '\'';
  for (char c : FValue) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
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
        AOut += TAccess::Key(map, i);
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
    AOut += TAccess::Key(AMap, i);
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
