// The YAML reader: a recursive-descent parser for the subset the suite reads (block and flow collections, plain,
// quoted and block scalars, comments, tags, anchors, aliases, merge keys, one document).
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "uQxYaml.Internal.h"
#include "uQxYaml.h"

namespace zant::yaml {

using detail::Trim;

namespace {

inline bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
inline bool IsBreak(char c) noexcept { return c == '\r' || c == '\n'; }
inline bool IsWhite(char c) noexcept { return IsBlank(c) || IsBreak(c); }
inline bool IsSeparator(char c) noexcept { return c == ' ' || IsBreak(c); }

inline int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digits as a 64-bit pattern; false for no digits, another character or more than 64 bits.
bool ParseHex64(std::string_view ADigits, uint64_t& AValue) noexcept {
  if (ADigits.empty()) return false;
  uint64_t value = 0;
  for (char c : ADigits) {
    const int d = HexDigit(c);
    if (d < 0 || value > (std::numeric_limits<uint64_t>::max() >> 4)) return false;
    value = (value << 4) | static_cast<uint64_t>(d);
  }
  AValue = value;
  return true;
}

// The platform's Int64 syntax: leading spaces, a sign, then decimal digits or hexadecimal after "$", "x", "X",
// "0x" or "0X".
bool TryInt64(std::string_view AText, int64_t& AValue) noexcept {
  size_t i = 0;
  while (i < AText.size() && AText[i] == ' ') ++i;
  bool negative = false;
  if (i < AText.size() && (AText[i] == '-' || AText[i] == '+')) negative = AText[i++] == '-';
  if (i >= AText.size()) return false;
  const std::string_view rest = AText.substr(i);
  std::string_view hex;
  bool isHex = true;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')
    hex = rest.substr(1);
  else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
    hex = rest.substr(2);
  else
    isHex = false;
  uint64_t magnitude = 0;
  if (isHex) {
    if (!ParseHex64(hex, magnitude)) return false;
  } else {
    for (char c : rest) {
      if (c < '0' || c > '9') return false;
      const uint64_t d = static_cast<uint64_t>(c - '0');
      if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
      magnitude = magnitude * 10 + d;
    }
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > limit) return false;
  }
  AValue = static_cast<int64_t>(negative ? uint64_t{0} - magnitude : magnitude);
  return true;
}

bool SameTextAscii(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// "." as decimal separator, optional sign and exponent; also NAN, INF, +INF and -INF in any letter case.
bool TryFloat(std::string_view AText, double& AValue) noexcept {
  if (SameTextAscii(AText, "NAN")) {
    AValue = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (SameTextAscii(AText, "INF") || SameTextAscii(AText, "+INF")) {
    AValue = std::numeric_limits<double>::infinity();
    return true;
  }
  if (SameTextAscii(AText, "-INF")) {
    AValue = -std::numeric_limits<double>::infinity();
    return true;
  }
  size_t i = 0;
  const size_t n = AText.size();
  if (i < n && (AText[i] == '+' || AText[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && AText[i] >= '0' && AText[i] <= '9') ++i, ++digits;
  if (i < n && AText[i] == '.') {
    ++i;
    while (i < n && AText[i] >= '0' && AText[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (AText[i] == 'e' || AText[i] == 'E')) {
    ++i;
    if (i < n && (AText[i] == '+' || AText[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < n && AText[i] >= '0' && AText[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  if (i != n) return false;
  std::string_view number = AText;
  if (number[0] == '+') number.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  AValue = value;
  return true;
}

void AppendCodeUnit(std::string& AOut, uint32_t ACode) {
  // A lone surrogate has no UTF-8 form.
  detail::AppendUtf8(AOut, ACode >= 0xD800 && ACode <= 0xDFFF ? 0xFFFD : static_cast<char32_t>(ACode));
}

[[noreturn]] void RaiseBadHex(std::string_view ADigits) {
  throw rtl::EConvertError("'$" + std::string(ADigits) + "' is not a valid integer value");
}

}  // namespace

class TqxYamlParseHelper::TDepthGuard {
 public:
  explicit TDepthGuard(TqxYamlParseHelper& AHelper) : FHelper(AHelper) {
    if (++FHelper.FDepth > kqxYamlMaxDepth) {
      --FHelper.FDepth;
      FHelper.Fail("", "nesting deeper than " + std::to_string(kqxYamlMaxDepth) + " levels");
    }
  }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;
  ~TDepthGuard() { --FHelper.FDepth; }

 private:
  TqxYamlParseHelper& FHelper;
};

namespace {

// Flow collections raise the flow level for their lifetime.
struct TFlowLevel {
  int32_t& Level;
  explicit TFlowLevel(int32_t& ALevel) : Level(ALevel) { ++Level; }
  ~TFlowLevel() { --Level; }
};

}  // namespace

TqxYamlParseHelper::TqxYamlParseHelper(std::string_view AYaml) : FYaml(AYaml) {}

TqxYamlParseHelper::~TqxYamlParseHelper() = default;

void TqxYamlParseHelper::Fail(std::string_view AExpected, std::string_view AMsg) const {
  throw EqxYamlParseException(*this, AExpected, AMsg);
}

int32_t TqxYamlParseHelper::CurrentLine() const {
  const size_t end = std::min(FPos, FYaml.size());
  int32_t line = 1;
  for (size_t i = 0; i < end; ++i)
    if (FYaml[i] == '\n') ++line;
  return line;
}

int32_t TqxYamlParseHelper::CurrentCol() const {
  const size_t end = std::min(FPos, FYaml.size());
  const size_t lf = end == 0 ? std::string_view::npos : FYaml.rfind('\n', end - 1);
  const size_t start = lf == std::string_view::npos ? 0 : lf + 1;
  return 1 + static_cast<int32_t>(rtl::Utf16Length(FYaml.substr(start, end - start)));
}

int32_t TqxYamlParseHelper::Position() const {
  const size_t end = std::min(FPos, FYaml.size());
  return 1 + static_cast<int32_t>(rtl::Utf16Length(FYaml.substr(0, end))) +
         static_cast<int32_t>(FPos - end);
}

void TqxYamlParseHelper::SkipWhitespace() noexcept {
  while (FPos < FYaml.size() && IsBlank(FYaml[FPos])) ++FPos;
}

void TqxYamlParseHelper::SkipComment() noexcept {
  if (FPos >= FYaml.size() || FYaml[FPos] != '#') return;
  while (FPos < FYaml.size() && !IsBreak(FYaml[FPos])) ++FPos;
}

void TqxYamlParseHelper::SkipWhitespaceAndComments() noexcept {
  while (FPos < FYaml.size()) {
    const char c = FYaml[FPos];
    if (IsWhite(c))
      ++FPos;
    else if (c == '#')
      SkipComment();
    else
      break;
  }
}

// The start of the line holding FPos. Remembers the last answer, so that reading forward costs only the characters
// passed since.
size_t TqxYamlParseHelper::LineStart() {
  const size_t pos = std::min(FPos, FYaml.size());
  if (pos >= FLineQuery) {
    size_t i = pos;
    while (i > FLineQuery && FYaml[i - 1] != '\n') --i;
    FLineStart = (i == FLineQuery) ? FLineStart : i;
  } else {
    size_t i = pos;
    while (i > 0 && FYaml[i - 1] != '\n') --i;
    FLineStart = i;
  }
  FLineQuery = pos;
  return FLineStart;
}

int32_t TqxYamlParseHelper::IndentAt(size_t ALineStart) const noexcept {
  size_t i = ALineStart;
  while (i < FYaml.size() && FYaml[i] == ' ') ++i;
  return static_cast<int32_t>(i - ALineStart);
}

int32_t TqxYamlParseHelper::GetCurrentIndent() { return IndentAt(LineStart()); }

char TqxYamlParseHelper::GetChar() {
  if (IsAtEnd()) Fail("character", "unexpected end");
  return FYaml[FPos++];
}

std::string_view TqxYamlParseHelper::PeekLine() const noexcept {
  if (FPos >= FYaml.size()) return {};
  size_t end = FPos;
  while (end < FYaml.size() && !IsBreak(FYaml[end])) ++end;
  return FYaml.substr(FPos, end - FPos);
}

bool TqxYamlParseHelper::AtSeparator(size_t APos) const noexcept {
  return APos < FYaml.size() && IsSeparator(FYaml[APos]);
}

// Whether the rest of the line reads as "key: ...": a colon before a separator (or the end of the text), outside
// quotes, before any "#".
bool TqxYamlParseHelper::LineHoldsMapping() const noexcept {
  const size_t n = FYaml.size();
  size_t i = FPos;
  while (i < n) {
    const char c = FYaml[i];
    if (IsBreak(c) || c == '#') return false;
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < n && FYaml[j] != c && !IsBreak(FYaml[j])) ++j;
      if (j >= n || IsBreak(FYaml[j])) return false;
      i = j + 1;
      continue;
    }
    if (c == ':' && (i + 1 >= n || IsSeparator(FYaml[i + 1]))) return true;
    ++i;
  }
  return false;
}

namespace {

int64_t CountNodes(const TqxYamlBase& ANode, int64_t ALimit) {
  int64_t count = 1;
  const TqxYamlType type = ANode.YamlType();
  if (type == ytSeq) {
    for (const TqxYamlBase* item : static_cast<const TqxYamlSeq&>(ANode)) {
      if (count > ALimit) break;
      count += CountNodes(*item, ALimit - count);
    }
  } else if (type == ytMap) {
    const auto& map = static_cast<const TqxYamlMap&>(ANode);
    for (size_t i = 0, n = detail::TAccess::Count(map); i < n && count <= ALimit; ++i)
      count += CountNodes(detail::TAccess::Node(map, i), ALimit - count);
  }
  return count;
}

}  // namespace

// An alias or a merged entry: a copy, counted against the bound of nodes such copies may create.
std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::CloneCounted(const TqxYamlBase& ANode, size_t AAt) {
  const int64_t count = CountNodes(ANode, FAliasBudget);
  if (count > FAliasBudget) {
    FPos = AAt;
    Fail("", "aliases and merge keys create more than " + std::to_string(kqxYamlMaxAliasNodes) + " nodes");
  }
  FAliasBudget -= count;
  return std::unique_ptr<TqxYamlBase>(ANode.Clone());
}

std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::ParseNode(int32_t AMinIndent) {
  SkipWhitespaceAndComments();
  if (IsAtEnd()) return nullptr;

  const char first = PeekChar();
  if ((first == '-' || first == '.') && FPos == LineStart()) {
    const std::string_view line = PeekLine();
    if (line == "---" || line == "...") {
      FPos += 3;
      SkipWhitespaceAndComments();
      if (IsAtEnd()) return nullptr;
    }
  }

  bool hasTag = false;
  std::string_view tag;
  if (PeekChar() == '!') {
    tag = ParseTag();
    hasTag = true;
    SkipWhitespace();
  }

  bool hasAnchor = false;
  std::string_view anchor;
  if (!IsAtEnd() && PeekChar() == '&') {
    ++FPos;
    anchor = ParseAnchorName();
    hasAnchor = true;
    SkipWhitespace();
    SkipComment();
    const size_t before = FPos;
    while (!IsAtEnd() && IsBreak(PeekChar())) ++FPos;
    // The anchored node starts on a following line: read from its first character, so that a block sequence or a
    // flow collection there is recognised as one.
    if (FPos != before) SkipWhitespaceAndComments();
  }

  if (!IsAtEnd() && PeekChar() == '*') {
    const size_t at = FPos;
    ++FPos;
    const std::string_view name = ParseAnchorName();
    std::unique_ptr<TqxYamlBase> result;
    auto it = FAnchors.find(std::string(name));
    if (it != FAnchors.end()) {
      result = CloneCounted(*it->second, at);
    } else {
      std::string text = "*";
      text += name;
      result = std::make_unique<TqxYamlStr>(std::move(text));
    }
    if (hasTag) result->SetTag(std::string(tag));
    return result;
  }

  if (IsAtEnd()) return nullptr;

  std::unique_ptr<TqxYamlBase> node;
  const char c = PeekChar();
  if (c == '{')
    node = ParseFlowMapping();
  else if (c == '[')
    node = ParseFlowSequence();
  else if (c == '-' && AtSeparator(FPos + 1))
    node = ParseBlockSequence(GetCurrentIndent());
  else if (LineHoldsMapping())
    node = ParseBlockMapping(GetCurrentIndent());
  else
    node = ParseScalar(AMinIndent);

  if (hasTag) node->SetTag(std::string(tag));
  if (hasAnchor) {
    node->SetAnchor(std::string(anchor));
    FAnchors[std::string(anchor)] = node.get();
  }
  return node;
}

void TqxYamlParseHelper::AddParsed(TqxYamlSeq& ASeq, std::unique_ptr<TqxYamlBase> ANode) {
  ASeq.FItems.push_back(ANode.get());
  ANode.release()->FParent = &ASeq;
  ASeq.FModified = true;  // as an Add outside parsing leaves it
}

void TqxYamlParseHelper::AddParsed(TqxYamlMap& AMap, std::string_view AKey, std::unique_ptr<TqxYamlBase> ANode) {
  AMap.Append(AKey, ANode.get());
  ANode.release()->FParent = &AMap;
  AMap.FModified = true;
}

std::unique_ptr<TqxYamlMap> TqxYamlParseHelper::ParseBlockMapping(int32_t AMinIndent) {
  TDepthGuard depth(*this);
  auto map = std::make_unique<TqxYamlMap>();
  bool haveColumn = false;
  size_t keyColumn = 0;
  const size_t n = FYaml.size();
  while (!IsAtEnd()) {
    SkipWhitespaceAndComments();
    if (IsAtEnd()) break;
    const size_t lineStart = LineStart();
    const int32_t indent = IndentAt(lineStart);
    if (indent < AMinIndent) break;
    const size_t column = FPos - lineStart;
    if (!haveColumn) {
      keyColumn = column;
      haveColumn = true;
    } else if (column != keyColumn) {
      break;
    }
    const char c = PeekChar();
    if (c == '-' && AtSeparator(FPos + 1)) break;

    std::string key;
    if (c == '"' || c == '\'') {
      key = ParseQuotedString(c);
    } else {
      const size_t start = FPos;
      while (FPos < n && !IsBreak(FYaml[FPos]) && FYaml[FPos] != ':') ++FPos;
      key = Trim(FYaml.substr(start, FPos - start));
    }
    SkipWhitespace();
    if (IsAtEnd() || PeekChar() != ':') break;
    ++FPos;
    SkipWhitespace();
    SkipComment();

    if (!IsAtEnd() && !IsBreak(PeekChar())) {
      std::unique_ptr<TqxYamlBase> value = ParseNode(indent + 1);
      if (!value) continue;
      if (key == "<<" && value->YamlType() == ytMap) {
        const auto& merged = static_cast<const TqxYamlMap&>(*value);
        TqxYamlBase* child = nullptr;
        for (int32_t i = 0; merged.TryGet(i, child); ++i) {
          const std::string name = merged.GetChildName(i);
          if (map->IndexOf(name) < 0) AddParsed(*map, name, CloneCounted(*child, FPos));
        }
        // Kept until the end: anchors inside it may still be aliased.
        FMerged.push_back(std::move(value));
        continue;
      }
      AddParsed(*map, key, std::move(value));
    } else {
      while (!IsAtEnd() && IsBreak(PeekChar())) ++FPos;
      SkipWhitespaceAndComments();
      if (IsAtEnd() || GetCurrentIndent() <= indent) {
        AddParsed(*map, key, std::make_unique<TqxYamlNull>());
      } else if (std::unique_ptr<TqxYamlBase> value = ParseNode(indent + 1)) {
        AddParsed(*map, key, std::move(value));
      }
    }
  }
  return map;
}

std::unique_ptr<TqxYamlSeq> TqxYamlParseHelper::ParseBlockSequence(int32_t AMinIndent) {
  TDepthGuard depth(*this);
  auto seq = std::make_unique<TqxYamlSeq>();
  while (!IsAtEnd()) {
    SkipWhitespaceAndComments();
    if (IsAtEnd()) break;
    const int32_t indent = GetCurrentIndent();
    if (indent < AMinIndent || PeekChar() != '-') break;
    if (FPos + 1 < FYaml.size() && !IsSeparator(FYaml[FPos + 1])) break;
    ++FPos;
    if (PeekChar() == ' ') ++FPos;
    std::unique_ptr<TqxYamlBase> item = ParseNode(indent + 1);
    if (!item) item = std::make_unique<TqxYamlNull>();
    AddParsed(*seq, std::move(item));
  }
  return seq;
}

std::unique_ptr<TqxYamlMap> TqxYamlParseHelper::ParseFlowMapping() {
  TDepthGuard depth(*this);
  auto map = std::make_unique<TqxYamlMap>();
  ++FPos;
  TFlowLevel level(FFlowLevel);
  SkipWhitespaceAndComments();
  if (PeekChar() == '}') {
    ++FPos;
    return map;
  }
  const size_t n = FYaml.size();
  for (;;) {
    SkipWhitespaceAndComments();
    std::string key;
    char c = PeekChar();
    if (c == '"' || c == '\'') {
      key = ParseQuotedString(c);
    } else {
      const size_t start = FPos;
      while (FPos < n) {
        c = FYaml[FPos];
        if (IsBreak(c) || c == ',' || c == ':' || c == '}') break;
        ++FPos;
      }
      key = Trim(FYaml.substr(start, FPos - start));
    }
    SkipWhitespaceAndComments();
    if (IsAtEnd() || PeekChar() != ':') Fail(":", "in flow mapping");
    ++FPos;
    SkipWhitespaceAndComments();
    std::unique_ptr<TqxYamlBase> value;
    c = PeekChar();
    if (c == '{')
      value = ParseFlowMapping();
    else if (c == '[')
      value = ParseFlowSequence();
    else
      value = ParseScalar(0);
    AddParsed(*map, key, std::move(value));
    SkipWhitespaceAndComments();
    if (IsAtEnd()) break;
    c = PeekChar();
    if (c == '}') {
      ++FPos;
      break;
    }
    if (c == ',') {
      ++FPos;
      if (IsAtEnd()) break;
    }
  }
  return map;
}

std::unique_ptr<TqxYamlSeq> TqxYamlParseHelper::ParseFlowSequence() {
  TDepthGuard depth(*this);
  auto seq = std::make_unique<TqxYamlSeq>();
  ++FPos;
  TFlowLevel level(FFlowLevel);
  SkipWhitespaceAndComments();
  if (PeekChar() == ']') {
    ++FPos;
    return seq;
  }
  while (!IsAtEnd()) {
    SkipWhitespaceAndComments();
    if (IsAtEnd()) break;
    const size_t before = FPos;
    std::unique_ptr<TqxYamlBase> item;
    const char c = PeekChar();
    if (c == '{')
      item = ParseFlowMapping();
    else if (c == '[')
      item = ParseFlowSequence();
    else
      item = ParseScalar(0);
    const bool consumed = FPos != before;
    AddParsed(*seq, std::move(item));
    SkipWhitespaceAndComments();
    if (IsAtEnd()) break;
    const char next = PeekChar();
    if (next == ']') {
      ++FPos;
      break;
    }
    if (next == ',') {
      ++FPos;
      continue;
    }
    // Neither the item nor a separator moved on ("}" or ": " inside brackets): reading on would never end.
    if (!consumed) Fail(",", "in flow sequence");
  }
  return seq;
}

std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::ParseScalar(int32_t AMinIndent) {
  SkipWhitespace();
  if (IsAtEnd()) return std::make_unique<TqxYamlNull>();
  const char c = PeekChar();
  if (c == '\'' || c == '"') return std::make_unique<TqxYamlStr>(ParseQuotedString(c));
  if (c == '|' || c == '>') return std::make_unique<TqxYamlStr>(ParseBlockScalar(c));
  return DetectScalarType(ParsePlainScalar(AMinIndent));
}

std::string_view TqxYamlParseHelper::ParsePlainScalar(int32_t) {
  const size_t start = FPos;
  const size_t n = FYaml.size();
  const bool inFlow = FFlowLevel > 0;
  while (FPos < n) {
    const char c = FYaml[FPos];
    if (IsBreak(c)) break;
    if (inFlow && (c == ',' || c == ']' || c == '}')) break;
    if (c == '#' && FPos > 0 && FYaml[FPos - 1] == ' ') break;
    if (c == ':' && FPos + 1 < n && IsSeparator(FYaml[FPos + 1])) break;
    ++FPos;
  }
  return Trim(FYaml.substr(start, FPos - start));
}

std::string TqxYamlParseHelper::ParseQuotedString(char AQuoteChar) {
  ++FPos;
  std::string out;
  const size_t n = FYaml.size();
  const bool isDouble = AQuoteChar == '"';
  while (FPos < n) {
    // Copy the run up to the next quote or backslash in one go.
    size_t run = FPos;
    while (run < n && FYaml[run] != AQuoteChar && !(isDouble && FYaml[run] == '\\')) ++run;
    out.append(FYaml, FPos, run - FPos);
    FPos = run;
    if (FPos >= n) break;
    if (FYaml[FPos] == AQuoteChar) {
      if (!isDouble && FPos + 1 < n && FYaml[FPos + 1] == '\'') {
        out += '\'';
        FPos += 2;
        continue;
      }
      ++FPos;
      return out;
    }
    ++FPos;  // the backslash
    if (FPos >= n) Fail("escape sequence", "");
    const char e = FYaml[FPos++];
    switch (e) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const std::string_view digits = FYaml.substr(FPos, 4);
        FPos += digits.size();
        uint64_t code = 0;
        if (!ParseHex64(digits, code)) RaiseBadHex(digits);
        // A high surrogate followed by an escaped low one is one character.
        if (code >= 0xD800 && code <= 0xDBFF && FPos + 6 <= n && FYaml[FPos] == '\\' && FYaml[FPos + 1] == 'u') {
          uint64_t low = 0;
          if (ParseHex64(FYaml.substr(FPos + 2, 4), low) && low >= 0xDC00 && low <= 0xDFFF) {
            FPos += 6;
            detail::AppendUtf8(out, static_cast<char32_t>(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)));
            break;
          }
        }
        AppendCodeUnit(out, static_cast<uint32_t>(code));
        break;
      }
      case 'x': {
        const std::string_view digits = FYaml.substr(FPos, 2);
        FPos += digits.size();
        uint64_t code = 0;
        if (!ParseHex64(digits, code)) RaiseBadHex(digits);
        detail::AppendUtf8(out, static_cast<char32_t>(code));
        break;
      }
      default:
        out += '\\';
        out += e;
    }
  }
  return out;
}

std::string TqxYamlParseHelper::ParseBlockScalar(char AStyle) {
  const size_t n = FYaml.size();
  const auto skipLineBreak = [this, n](size_t& APos) {
    if (APos < n && FYaml[APos] == '\r') ++APos;
    if (APos < n && FYaml[APos] == '\n') ++APos;
  };
  ++FPos;
  while (FPos < n && !IsBreak(FYaml[FPos])) ++FPos;
  skipLineBreak(FPos);

  // The first line with content fixes the indentation.
  size_t blockIndent = 0;
  for (size_t look = FPos;;) {
    size_t i = look;
    while (i < n && FYaml[i] == ' ') ++i;
    if (i >= n) break;
    if (!IsBreak(FYaml[i])) {
      blockIndent = i - look;
      break;
    }
    look = i;
    skipLineBreak(look);
  }

  const char separator = AStyle == '|' ? '\n' : ' ';
  std::string out;
  size_t blankLines = 0;  // written only when content follows: the text has no final line break
  while (FPos < n) {
    const size_t lineStart = FPos;
    size_t i = lineStart;
    while (i < n && FYaml[i] == ' ') ++i;
    if (i >= n || IsBreak(FYaml[i])) {
      ++blankLines;
      FPos = i;
      skipLineBreak(FPos);
      continue;
    }
    if (i - lineStart < blockIndent) break;
    size_t end = i;
    while (end < n && !IsBreak(FYaml[end])) ++end;
    out.append(blankLines, '\n');
    blankLines = 0;
    if (!out.empty()) out += separator;
    out.append(FYaml, lineStart + blockIndent, end - lineStart - blockIndent);
    FPos = end;
    skipLineBreak(FPos);
  }
  return out;
}

std::string_view TqxYamlParseHelper::ParseTag() {
  const size_t start = FPos;
  while (FPos < FYaml.size() && !IsWhite(FYaml[FPos])) ++FPos;
  return FYaml.substr(start, FPos - start);
}

std::string_view TqxYamlParseHelper::ParseAnchorName() {
  const size_t start = FPos;
  while (FPos < FYaml.size()) {
    const char c = FYaml[FPos];
    if (IsWhite(c) || c == ',' || c == ':' || c == ']' || c == '}') break;
    ++FPos;
  }
  return FYaml.substr(start, FPos - start);
}

std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::DetectScalarType(std::string_view AValue) {
  if (AValue.empty() || AValue == "null" || AValue == "~") return std::make_unique<TqxYamlNull>();

  const char c = AValue[0];
  // Most plain texts are words that can be nothing but strings.
  const bool maybeWord = c == 't' || c == 'T' || c == 'y' || c == 'Y' || c == 'o' || c == 'O' || c == 'f' ||
                         c == 'F' || c == 'n' || c == 'N';
  const bool maybeNumber = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == '$' || c == 'x' ||
                           c == 'X' || c == ' ' || c == 'i' || c == 'I' || c == 'n' || c == 'N';
  if (!maybeWord && !maybeNumber) return std::make_unique<TqxYamlStr>(AValue);

  if (maybeWord && AValue.size() <= 5) {
    static constexpr std::array<std::string_view, 9> kTrue = {"true", "True", "TRUE", "yes", "Yes",
                                                              "YES",  "on",   "On",   "ON"};
    static constexpr std::array<std::string_view, 9> kFalse = {"false", "False", "FALSE", "no", "No",
                                                               "NO",    "off",   "Off",   "OFF"};
    for (std::string_view word : kTrue)
      if (AValue == word) return std::make_unique<TqxYamlBool>(true);
    for (std::string_view word : kFalse)
      if (AValue == word) return std::make_unique<TqxYamlBool>(false);
  }
  if (!maybeNumber) return std::make_unique<TqxYamlStr>(AValue);

  int64_t integer = 0;
  if (TryInt64(AValue, integer)) return std::make_unique<TqxYamlInt>(integer);
  if (AValue.size() > 2 && AValue[0] == '0') {
    uint64_t pattern = 0;
    if ((AValue[1] == 'x' || AValue[1] == 'X') && ParseHex64(AValue.substr(2), pattern))
      return std::make_unique<TqxYamlInt>(static_cast<int64_t>(pattern));
    if (AValue[1] == 'o' || AValue[1] == 'O') {
      uint64_t value = 0;
      bool octal = true;
      for (char d : AValue.substr(2)) {
        if (d < '0' || d > '7') {
          octal = false;
          break;
        }
        value = value * 8 + static_cast<uint64_t>(d - '0');
      }
      if (octal) return std::make_unique<TqxYamlInt>(static_cast<int64_t>(value));
    }
  }
  double number = 0;
  if (TryFloat(AValue, number)) return std::make_unique<TqxYamlFloat>(number);
  if (AValue == ".inf" || AValue == ".Inf" || AValue == ".INF")
    return std::make_unique<TqxYamlFloat>(std::numeric_limits<double>::infinity());
  if (AValue == "-.inf" || AValue == "-.Inf" || AValue == "-.INF")
    return std::make_unique<TqxYamlFloat>(-std::numeric_limits<double>::infinity());
  if (AValue == ".nan" || AValue == ".NaN" || AValue == ".NAN")
    return std::make_unique<TqxYamlFloat>(std::numeric_limits<double>::quiet_NaN());
  return std::make_unique<TqxYamlStr>(AValue);
}

namespace {

// A key written bare in a flow mapping reads back as itself when nothing in it ends the key or starts a quote or
// a comment, and the reader's trimming leaves it alone.
bool FlowKeyReadsBack(std::string_view AKey) noexcept {
  if (AKey.empty()) return true;
  if (Trim(AKey).size() != AKey.size()) return false;
  if (AKey[0] == '\'' || AKey[0] == '"' || AKey[0] == '#') return false;
  for (char c : AKey)
    if (c == ',' || c == ':' || c == '}' || IsBreak(c)) return false;
  return true;
}

bool FlowReadsBack(const TqxYamlBase& ANode, int32_t ADepth) {
  // Only the library's own classes: others may write themselves differently.
  const std::type_info& type = typeid(ANode);
  switch (ANode.YamlType()) {
    case ytMap: {
      if (type != typeid(TqxYamlMap) || ADepth > kqxYamlMaxDepth) return false;
      const auto& map = static_cast<const TqxYamlMap&>(ANode);
      for (size_t i = 0, n = detail::TAccess::Count(map); i < n; ++i)
        if (!FlowKeyReadsBack(detail::TAccess::Key(map, i)) ||
            !FlowReadsBack(detail::TAccess::Node(map, i), ADepth + 1))
          return false;
      return true;
    }
    case ytSeq:
      if (type != typeid(TqxYamlSeq) || ADepth > kqxYamlMaxDepth) return false;
      for (const TqxYamlBase* item : static_cast<const TqxYamlSeq&>(ANode))
        if (!FlowReadsBack(*item, ADepth + 1)) return false;
      return true;
    case ytString: return type == typeid(TqxYamlStr);
    case ytInteger: return type == typeid(TqxYamlInt);
    case ytFloat: return type == typeid(TqxYamlFloat);
    case ytBoolean: return type == typeid(TqxYamlBool);
    case ytNull: return type == typeid(TqxYamlNull);
  }
  return false;
}

}  // namespace

std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::CopyNodeAsFlowReads(const TqxYamlBase& ANode) {
  switch (ANode.YamlType()) {
    case ytMap: {
      const auto& source = static_cast<const TqxYamlMap&>(ANode);
      auto map = std::make_unique<TqxYamlMap>();
      map->FChildren.reserve(source.FChildren.size());
      for (const TqxYamlMap::TEntry& entry : source.FChildren) AddParsed(*map, entry.Key, CopyNodeAsFlowReads(*entry.Node));
      return map;
    }
    case ytSeq: {
      const auto& source = static_cast<const TqxYamlSeq&>(ANode);
      auto seq = std::make_unique<TqxYamlSeq>();
      seq->FItems.reserve(source.FItems.size());
      for (const TqxYamlBase* item : source.FItems) AddParsed(*seq, CopyNodeAsFlowReads(*item));
      return seq;
    }
    case ytString: {
      // A bare string is read as a plain scalar; a quoted one comes back unchanged.
      const std::string& text = static_cast<const TqxYamlStr&>(ANode).Value();
      if (detail::NeedsQuotes(text)) return std::make_unique<TqxYamlStr>(text);
      return DetectScalarType(Trim(text));
    }
    case ytFloat:
      return DetectScalarType(ANode.ToYamlString(0));
    case ytInteger:
      return std::make_unique<TqxYamlInt>(static_cast<const TqxYamlInt&>(ANode).Value());
    case ytBoolean:
      return std::make_unique<TqxYamlBool>(static_cast<const TqxYamlBool&>(ANode).Value());
    default:
      return std::make_unique<TqxYamlNull>();
  }
}

std::unique_ptr<TqxYamlColl> TqxYamlParseHelper::CopyAsFlowReads(const TqxYamlColl& AColl) {
  if (!FlowReadsBack(AColl, 1)) return nullptr;
  std::unique_ptr<TqxYamlBase> copy = CopyNodeAsFlowReads(AColl);
  static_cast<TqxYamlColl&>(*copy).FModified = false;  // as after a Parse
  return std::unique_ptr<TqxYamlColl>(static_cast<TqxYamlColl*>(copy.release()));
}

}  // namespace zant::yaml
