// The YAML reader: a recursive-descent parser of YAML 1.2 block and flow documents (block and flow collections,
// plain, quoted and block scalars, comments, directives, tags, anchors, aliases, merge keys), reading the first
// document. Text that is not YAML ends the collection it stands in instead of raising, with few exceptions.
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
inline bool IsSeparator(char c) noexcept { return IsWhite(c); }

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

namespace {

inline bool IsFlowIndicator(char c) noexcept { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// The characters at which a plain scalar may end, in block and in flow context.
constexpr std::array<bool, 256> MakePlainStops(bool AFlow) {
  std::array<bool, 256> table{};
  for (char c : std::string_view("\r\n:#")) table[static_cast<unsigned char>(c)] = true;
  if (AFlow)
    for (char c : std::string_view(",[]{}")) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kPlainStops = MakePlainStops(false);
constexpr std::array<bool, 256> kPlainStopsInFlow = MakePlainStops(true);

}  // namespace

// "---" or "..." in the first column, followed by a separator or the end: a document's start or end.
bool TqxYamlParseHelper::AtDocumentMarker(size_t APos) const noexcept {
  if (APos + 3 > FYaml.size() || (APos > 0 && FYaml[APos - 1] != '\n')) return false;
  const char c = FYaml[APos];
  if ((c != '-' && c != '.') || FYaml[APos + 1] != c || FYaml[APos + 2] != c) return false;
  return APos + 3 == FYaml.size() || IsSeparator(FYaml[APos + 3]);
}

// Whether only indentation precedes FPos on its line.
bool TqxYamlParseHelper::AtLineContent() {
  const size_t start = LineStart();
  return IndentAt(start) == static_cast<int32_t>(FPos - start);
}

// The position of the ":" that ends an implicit key starting at AFrom on this line, or npos when the line holds no
// key there. A quote opens a quoted key only at the key's start; inside a plain key it is an ordinary character.
size_t TqxYamlParseHelper::ScanImplicitKey(size_t AFrom) const noexcept {
  const size_t n = FYaml.size();
  const auto colonAfter = [&](size_t i) -> size_t {
    while (i < n && IsBlank(FYaml[i])) ++i;
    return i < n && FYaml[i] == ':' && (i + 1 >= n || IsSeparator(FYaml[i + 1])) ? i : std::string_view::npos;
  };
  const auto skipQuoted = [&](size_t i) -> size_t {  // i at the opening quote; returns past the closing one
    const char q = FYaml[i++];
    while (i < n && !IsBreak(FYaml[i])) {
      const char c = FYaml[i];
      if (q == '"' && c == '\\') {
        i += 2;
        continue;
      }
      if (c == q) {
        if (q == '\'' && i + 1 < n && FYaml[i + 1] == '\'') {
          i += 2;
          continue;
        }
        return i + 1;
      }
      ++i;
    }
    return std::string_view::npos;
  };
  if (AFrom >= n) return std::string_view::npos;
  size_t i = AFrom;
  const char first = FYaml[i];
  if (first == '"' || first == '\'') {
    i = skipQuoted(i);
    return i == std::string_view::npos ? i : colonAfter(i);
  }
  if (first == '[' || first == '{') {
    int depth = 0;
    while (i < n && !IsBreak(FYaml[i])) {
      const char c = FYaml[i];
      if (c == '"' || c == '\'') {
        i = skipQuoted(i);
        if (i == std::string_view::npos) return i;
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && --depth == 0) return colonAfter(i + 1);
      ++i;
    }
    return std::string_view::npos;
  }
  if (first == '*') {
    ++i;
    while (i < n && !IsWhite(FYaml[i]) && FYaml[i] != ',' && FYaml[i] != ':' && FYaml[i] != ']' && FYaml[i] != '}')
      ++i;
    return colonAfter(i);
  }
  for (;; ++i) {
    while (i < n && !kPlainStops[static_cast<unsigned char>(FYaml[i])]) ++i;
    if (i >= n) break;
    const char c = FYaml[i];
    if (IsBreak(c)) break;
    if (c == ':' && (i + 1 >= n || IsSeparator(FYaml[i + 1]))) return i;
    if (c == '#' && i > AFrom && IsBlank(FYaml[i - 1])) break;
  }
  return std::string_view::npos;
}

bool TqxYamlParseHelper::LineHoldsMapping() const noexcept { return ScanImplicitKey(FPos) != std::string_view::npos; }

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

void TqxYamlParseHelper::ParsePropertiesAt(TProperties& AProps, bool AInFlow) {
  for (;;) {
    const char c = PeekChar();
    if (c == '!' && !AProps.HasTag) {
      AProps.Tag = ParseTag();
      AProps.HasTag = true;
    } else if (c == '&' && !AProps.HasAnchor) {
      ++FPos;
      AProps.Anchor = ParseAnchorName();
      AProps.HasAnchor = true;
    } else {
      return;
    }
    if (AInFlow)
      SkipWhitespaceAndComments();
    else
      SkipWhitespace();
  }
}

void TqxYamlParseHelper::ApplyPropertiesTo(TqxYamlBase& ANode, const TProperties& AProps) {
  if (AProps.HasTag) ANode.SetTag(std::string(AProps.Tag));
  if (AProps.HasAnchor) {
    ANode.SetAnchor(std::string(AProps.Anchor));
    FAnchors[std::string(AProps.Anchor)] = &ANode;
  }
}

// "*name": a copy of the anchored node, or the text itself when no anchor of that name came before.
std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::ParseAlias() {
  const size_t at = FPos;
  ++FPos;
  const std::string_view name = ParseAnchorName();
  auto it = FAnchors.find(std::string(name));
  if (it != FAnchors.end()) return CloneCounted(*it->second, at);
  std::string text = "*";
  text += name;
  return std::make_unique<TqxYamlStr>(std::move(text));
}

std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::ParseNode(int32_t AMinIndent) {
  if (FPos == 0 && FYaml.substr(0, 3) == "\xEF\xBB\xBF") FPos = 3;
  // The document's prefix: comments, directives, an end marker of no document, then maybe its start marker.
  bool explicitStart = false;
  for (;;) {
    SkipWhitespaceAndComments();
    if (IsAtEnd()) return nullptr;
    if (FPos != LineStart()) break;
    const char c = PeekChar();
    if (c == '%' && !explicitStart) {
      while (!IsAtEnd() && !IsBreak(PeekChar())) ++FPos;
      continue;
    }
    if (!AtDocumentMarker(FPos)) break;
    if (c == '.') {
      if (explicitStart) return nullptr;  // the document is empty
      FPos += 3;
      continue;
    }
    if (explicitStart) return nullptr;  // an empty document before the next one
    explicitStart = true;
    FPos += 3;
  }
  return ParseBlockNode(AMinIndent - 1, TPlace::Top);
}

// A block node indented more than AParent: on the rest of the current line or on the following lines.
std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::ParseBlockNode(int32_t AParent, TPlace APlace) {
  SkipWhitespace();
  SkipComment();
  const auto fitsBelow = [&]() {
    // On a line of its own the node must be indented more than its parent; a sequence under a mapping's key may
    // stand at the key's column.
    const size_t start = LineStart();
    const int32_t column = static_cast<int32_t>(FPos - start);
    if (AtDocumentMarker(FPos)) return false;
    if (column > AParent) return true;
    return APlace == TPlace::MapValue && column == AParent && PeekChar() == '-' &&
           (FPos + 1 >= FYaml.size() || IsSeparator(FYaml[FPos + 1]));
  };
  if (IsAtEnd()) return nullptr;
  const bool sameLine = !IsBreak(PeekChar());
  if (!sameLine || APlace == TPlace::Top) {
    SkipWhitespaceAndComments();
    if (IsAtEnd() || !fitsBelow()) return nullptr;
  }

  TProperties props;
  ParseProperties(props, false);
  if (props.Any()) {
    if (IsAtEnd() || IsBreak(PeekChar()) || PeekChar() == '#') {
      // The node carrying the properties starts on a following line, or is empty.
      SkipComment();
      SkipWhitespaceAndComments();
      std::unique_ptr<TqxYamlBase> node;
      if (!IsAtEnd() && fitsBelow()) node = ParseBlockContent(AParent, APlace, false);
      if (!node) node = std::make_unique<TqxYamlNull>();
      ApplyProperties(*node, props);
      return node;
    }
    if (PeekChar() != '*' && ScanImplicitKey(FPos) != std::string_view::npos) {
      // Properties before a key on the same line belong to the key: the mapping starts at the properties.
      const size_t keyStart = props.HasTag && (!props.HasAnchor || props.Tag.data() < props.Anchor.data())
                                  ? static_cast<size_t>(props.Tag.data() - FYaml.data())
                                  : static_cast<size_t>(props.Anchor.data() - FYaml.data()) - 1;
      FPos = keyStart;
      return ParseBlockMapping(static_cast<int32_t>(keyStart - LineStart()));
    }
  }
  if (IsAtEnd()) {
    if (!props.Any()) return nullptr;
    auto node = std::make_unique<TqxYamlNull>();
    ApplyProperties(*node, props);
    return node;
  }
  if (PeekChar() == '*' && ScanImplicitKey(FPos) == std::string_view::npos) {
    std::unique_ptr<TqxYamlBase> alias = ParseAlias();
    if (props.HasTag) alias->SetTag(std::string(props.Tag));
    return alias;
  }
  std::unique_ptr<TqxYamlBase> node = ParseBlockContent(AParent, APlace, sameLine);
  if (!node) node = std::make_unique<TqxYamlNull>();
  ApplyProperties(*node, props);
  return node;
}

// The node at FPos, its properties read: a block collection starting here, a block scalar, a flow collection or a
// flow scalar.
std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::ParseBlockContent(int32_t AParent, TPlace APlace, bool ASameLine) {
  const char c = PeekChar();
  const auto column = [this] { return static_cast<int32_t>(FPos - LineStart()); };
  if ((c == '-' || c == '?') && (FPos + 1 >= FYaml.size() || IsSeparator(FYaml[FPos + 1])))
    return c == '-' ? std::unique_ptr<TqxYamlBase>(ParseBlockSequence(column()))
                    : std::unique_ptr<TqxYamlBase>(ParseBlockMapping(column()));
  switch (c) {
    case '|':
    case '>': return std::make_unique<TqxYamlStr>(ParseBlockScalar(c, AParent));
    case '"':
    case '\'':
    case '[':
    case '{':
    case '*':
      // A key cannot follow another key on its line.
      if ((APlace != TPlace::MapValue || !ASameLine) && LineHoldsMapping()) return ParseBlockMapping(column());
      if (c == '{') return ParseFlowMapping();
      if (c == '[') return ParseFlowSequence();
      if (c == '*') return ParseAlias();
      return std::make_unique<TqxYamlStr>(ParseQuotedString(c));
    default: {
      // A plain scalar whose first line ends at ": " is the first key of a mapping.
      const size_t start = FPos;
      const std::string_view text = ScanPlain(AParent + 1, false);
      if (FPlainAtColon) {
        FPos = start;
        return ParseBlockMapping(column());
      }
      return DetectScalarType(text);
    }
  }
}

void TqxYamlParseHelper::AddParsed(TqxYamlSeq& ASeq, std::unique_ptr<TqxYamlBase> ANode) {
  ASeq.FItems.push_back(ANode.get());
  ANode.release()->LinkParent(&ASeq);
  ASeq.FModified = true;  // as an Add outside parsing leaves it
}

void TqxYamlParseHelper::AddParsed(TqxYamlMap& AMap, std::string_view AKey, std::unique_ptr<TqxYamlBase> ANode) {
  AMap.Append(AKey, ANode.get());
  ANode.release()->LinkParent(&AMap);
  AMap.FModified = true;
}

// An entry of a mapping; the merge key (a plain "<<") with a mapping adds the keys the mapping does not hold yet.
void TqxYamlParseHelper::AddEntry(TqxYamlMap& AMap, std::string_view AKey, std::unique_ptr<TqxYamlBase> AValue,
                                  bool APlainKey) {
  if (APlainKey && AKey == "<<" && AValue->YamlType() == ytMap) {
    const auto& merged = static_cast<const TqxYamlMap&>(*AValue);
    TqxYamlBase* child = nullptr;
    for (int32_t i = 0; merged.TryGet(i, child); ++i) {
      const std::string name = merged.GetChildName(i);
      if (AMap.IndexOf(name) < 0) AddParsed(AMap, name, CloneCounted(*child, FPos));
    }
    FKept.push_back(std::move(AValue));
    return;
  }
  AddParsed(AMap, AKey, std::move(AValue));
}

// A key is kept as its text; its node stays alive while anchors inside it may still be aliased.
void TqxYamlParseHelper::KeepKey(std::unique_ptr<TqxYamlBase> ANode) {
  if (ANode && !FAnchors.empty()) FKept.push_back(std::move(ANode));
}

// The text of a key node: keys are texts, so a collection used as a key gives its flow text.
std::string TqxYamlParseHelper::KeyText(const TqxYamlBase* ANode) const {
  if (!ANode) return {};
  switch (ANode->YamlType()) {
    case ytString: return std::string(static_cast<const TqxYamlStr&>(*ANode).Value());
    case ytNull: return {};
    case ytSeq:
    case ytMap: return ANode->ToYamlFlow();
    default: return ANode->ToYamlString(0);
  }
}

// An implicit key with its properties, FPos then at its ":"; AFound false (FPos unchanged) when the line holds none.
void TqxYamlParseHelper::ReadBlockKey(std::string& AKey, bool& AFound, bool& APlain) {
  const size_t start = FPos;
  TProperties props;
  ParseProperties(props, false);
  const size_t colon = ScanImplicitKey(FPos);
  AFound = colon != std::string_view::npos;
  if (!AFound) {
    FPos = start;
    return;
  }
  const char c = PeekChar();
  APlain = false;
  if (c == '"' || c == '\'') {
    AKey = ParseQuotedString(c);
  } else if (c == '*' && !props.Any()) {
    std::unique_ptr<TqxYamlBase> alias = ParseAlias();
    AKey = KeyText(alias.get());
  } else if (c == '[' || c == '{') {
    std::unique_ptr<TqxYamlBase> node = c == '[' ? std::unique_ptr<TqxYamlBase>(ParseFlowSequence())
                                                 : std::unique_ptr<TqxYamlBase>(ParseFlowMapping());
    AKey = KeyText(node.get());
    KeepKey(std::move(node));
  } else {
    size_t end = colon;
    while (end > FPos && IsBlank(FYaml[end - 1])) --end;
    AKey.assign(FYaml, FPos, end - FPos);
    APlain = true;
  }
  FPos = colon;
  if (props.HasAnchor) {
    // An anchored key can be aliased as a value later.
    auto node = std::make_unique<TqxYamlStr>(AKey);
    ApplyProperties(*node, props);
    FKept.push_back(std::move(node));
  }
}

std::unique_ptr<TqxYamlMap> TqxYamlParseHelper::ParseBlockMapping(int32_t AColumn) {
  TDepthGuard depth(*this);
  auto map = std::make_unique<TqxYamlMap>();
  const size_t n = FYaml.size();
  std::string key;
  for (;;) {
    bool plainKey = false;
    std::unique_ptr<TqxYamlBase> value;
    if (PeekChar() == '?' && (FPos + 1 >= n || IsSeparator(FYaml[FPos + 1]))) {
      ++FPos;
      std::unique_ptr<TqxYamlBase> keyNode = ParseBlockNode(AColumn, TPlace::ExplicitKey);
      key = KeyText(keyNode.get());
      KeepKey(std::move(keyNode));
      SkipWhitespaceAndComments();
      if (!IsAtEnd() && PeekChar() == ':' && (FPos + 1 >= n || IsSeparator(FYaml[FPos + 1])) && AtLineContent() &&
          static_cast<int32_t>(FPos - LineStart()) == AColumn) {
        ++FPos;
        value = ParseBlockNode(AColumn, TPlace::MapValue);
      }
    } else {
      bool found = false;
      ReadBlockKey(key, found, plainKey);
      if (!found) break;  // not a mapping line: left to the caller
      ++FPos;
      value = ParseBlockNode(AColumn, TPlace::MapValue);
    }
    if (!value) value = std::make_unique<TqxYamlNull>();
    AddEntry(*map, key, std::move(value), plainKey);

    SkipWhitespaceAndComments();
    if (IsAtEnd() || AtDocumentMarker(FPos)) break;
    const size_t start = LineStart();
    if (static_cast<int32_t>(FPos - start) != AColumn || IndentAt(start) < AColumn) break;
    if (PeekChar() == '-' && (FPos + 1 >= n || IsSeparator(FYaml[FPos + 1]))) break;
  }
  return map;
}

std::unique_ptr<TqxYamlSeq> TqxYamlParseHelper::ParseBlockSequence(int32_t AColumn) {
  TDepthGuard depth(*this);
  auto seq = std::make_unique<TqxYamlSeq>();
  const size_t n = FYaml.size();
  for (;;) {
    ++FPos;  // the dash
    std::unique_ptr<TqxYamlBase> item = ParseBlockNode(AColumn, TPlace::SeqEntry);
    if (!item) item = std::make_unique<TqxYamlNull>();
    AddParsed(*seq, std::move(item));

    SkipWhitespaceAndComments();
    if (IsAtEnd() || AtDocumentMarker(FPos)) break;
    const size_t start = LineStart();
    if (static_cast<int32_t>(FPos - start) != AColumn || IndentAt(start) < AColumn) break;
    if (PeekChar() != '-' || (FPos + 1 < n && !IsSeparator(FYaml[FPos + 1]))) break;
  }
  return seq;
}

// A node in a flow collection; AAsKey keeps a plain scalar as its text.
TqxYamlParseHelper::TFlowNode TqxYamlParseHelper::ParseFlowNode(bool AAsKey) {
  TFlowNode result;
  SkipWhitespaceAndComments();
  TProperties props;
  ParseProperties(props, true);
  const char c = PeekChar();
  const size_t n = FYaml.size();
  if (!IsAtEnd() && c == '*') {
    result.Node = ParseAlias();
    if (props.HasTag) result.Node->SetTag(std::string(props.Tag));
    result.Found = true;
    result.Key = KeyText(result.Node.get());
    return result;
  }
  if (c == '[') {
    result.Node = ParseFlowSequence();
    result.JsonLike = true;
  } else if (c == '{') {
    result.Node = ParseFlowMapping();
    result.JsonLike = true;
  } else if (IsAtEnd() || IsFlowIndicator(c) ||
             (c == ':' && (FPos + 1 >= n || IsSeparator(FYaml[FPos + 1]) || IsFlowIndicator(FYaml[FPos + 1])))) {
    if (props.Any()) result.Node = std::make_unique<TqxYamlNull>();
  } else if (c == '"' || c == '\'') {
    result.Node = std::make_unique<TqxYamlStr>(ParseQuotedString(c));
    result.JsonLike = true;
  } else {
    const std::string_view text = ScanPlain(0, true);
    result.Key = text;
    result.Plain = true;
    if (AAsKey)
      result.Node = std::make_unique<TqxYamlStr>(text);
    else
      result.Node = DetectScalarType(text);
  }
  if (!result.Node) return result;
  result.Found = true;
  ApplyProperties(*result.Node, props);
  if (result.Node->YamlType() == ytString)
    result.Key = static_cast<TqxYamlStr&>(*result.Node).Value();
  else if (result.JsonLike)
    result.Key = KeyText(result.Node.get());
  return result;
}

std::unique_ptr<TqxYamlMap> TqxYamlParseHelper::ParseFlowMapping() {
  TDepthGuard depth(*this);
  auto map = std::make_unique<TqxYamlMap>();
  ++FPos;
  TFlowLevel level(FFlowLevel);
  for (;;) {
    SkipWhitespaceAndComments();
    if (IsAtEnd()) break;
    char c = PeekChar();
    if (c == '}') {
      ++FPos;
      break;
    }
    if (c == '?' && (FPos + 1 >= FYaml.size() || IsSeparator(FYaml[FPos + 1]))) ++FPos;
    TFlowNode keyNode = ParseFlowNode(true);
    std::string key = std::move(keyNode.Key);
    KeepKey(std::move(keyNode.Node));
    SkipWhitespaceAndComments();
    if (IsAtEnd()) Fail(":", "in flow mapping");
    c = PeekChar();
    std::unique_ptr<TqxYamlBase> value;
    if (c == ':') {
      ++FPos;
      value = std::move(ParseFlowNode(false).Node);
    } else if (c != ',' && c != '}') {
      Fail(":", "in flow mapping");
    }
    if (!value) value = std::make_unique<TqxYamlNull>();
    AddEntry(*map, std::move(key), std::move(value), keyNode.Plain);
    SkipWhitespaceAndComments();
    if (IsAtEnd()) break;
    c = PeekChar();
    if (c == ',') {
      ++FPos;
      continue;
    }
    if (c == '}') {
      ++FPos;
      break;
    }
    Fail(",", "in flow mapping");
  }
  return map;
}

std::unique_ptr<TqxYamlSeq> TqxYamlParseHelper::ParseFlowSequence() {
  TDepthGuard depth(*this);
  auto seq = std::make_unique<TqxYamlSeq>();
  ++FPos;
  TFlowLevel level(FFlowLevel);
  const size_t n = FYaml.size();
  for (;;) {
    SkipWhitespaceAndComments();
    if (IsAtEnd()) break;
    char c = PeekChar();
    if (c == ']') {
      ++FPos;
      break;
    }
    if (c == ',') {  // an empty entry
      ++FPos;
      AddParsed(*seq, std::make_unique<TqxYamlNull>());
      continue;
    }
    const bool explicitKey = c == '?' && (FPos + 1 >= n || IsSeparator(FYaml[FPos + 1]));
    if (explicitKey) ++FPos;
    TFlowNode entry = ParseFlowNode(false);
    SkipWhitespaceAndComments();
    c = PeekChar();
    std::unique_ptr<TqxYamlBase> item;
    if (c == ':' && (explicitKey || entry.JsonLike || FPos + 1 >= n || IsSeparator(FYaml[FPos + 1]) ||
                     IsFlowIndicator(FYaml[FPos + 1]))) {
      // A single pair: a mapping of one entry.
      ++FPos;
      std::unique_ptr<TqxYamlBase> value = std::move(ParseFlowNode(false).Node);
      if (!value) value = std::make_unique<TqxYamlNull>();
      auto pair = std::make_unique<TqxYamlMap>();
      AddEntry(*pair, std::move(entry.Key), std::move(value), entry.Plain);
      KeepKey(std::move(entry.Node));
      item = std::move(pair);
    } else if (entry.Found) {
      item = std::move(entry.Node);
    } else if (explicitKey) {
      auto pair = std::make_unique<TqxYamlMap>();
      AddParsed(*pair, "", std::make_unique<TqxYamlNull>());
      item = std::move(pair);
    } else if (!IsAtEnd()) {
      // Nothing readable here ("}" inside brackets): reading on would never end.
      Fail(",", "in flow sequence");
    }
    if (item) AddParsed(*seq, std::move(item));
    SkipWhitespaceAndComments();
    if (IsAtEnd()) break;
    c = PeekChar();
    if (c == ',') {
      ++FPos;
      continue;
    }
    if (c == ']') {
      ++FPos;
      break;
    }
    Fail(",", "in flow sequence");
  }
  return seq;
}

std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::ParseScalar(int32_t AMinIndent) {
  SkipWhitespace();
  if (IsAtEnd()) return std::make_unique<TqxYamlNull>();
  const char c = PeekChar();
  if (c == '\'' || c == '"') return std::make_unique<TqxYamlStr>(ParseQuotedString(c));
  if (c == '|' || c == '>') return std::make_unique<TqxYamlStr>(ParseBlockScalar(c, AMinIndent - 1));
  return DetectScalarType(ParsePlainScalar(AMinIndent));
}

std::string_view TqxYamlParseHelper::ParsePlainScalar(int32_t AMinIndent) {
  return ScanPlain(AMinIndent, FFlowLevel > 0);
}

// A plain scalar: each line up to a comment, a ": " or (in flow) a flow indicator; the lines that follow fold into
// it while they are indented by at least AMinIndent (any indentation in flow) and are no comment or marker.
std::string_view TqxYamlParseHelper::ScanPlain(int32_t AMinIndent, bool AInFlow) {
  const size_t n = FYaml.size();
  // One line from FPos: the end of its text, trailing blanks excluded; AStopped when the scalar cannot go on.
  const std::array<bool, 256>& stops = AInFlow ? kPlainStopsInFlow : kPlainStops;
  const auto scanLine = [&](size_t APos, bool& AStopped) {
    size_t i = APos;
    AStopped = true;
    for (;; ++i) {
      while (i < n && !stops[static_cast<unsigned char>(FYaml[i])]) ++i;
      if (i >= n) break;
      const char c = FYaml[i];
      if (IsBreak(c)) {
        AStopped = false;
        break;
      }
      if (c == ':') {
        if (i + 1 >= n || IsSeparator(FYaml[i + 1]) || (AInFlow && IsFlowIndicator(FYaml[i + 1]))) break;
      } else if (c == '#') {
        if (i > 0 && IsBlank(FYaml[i - 1])) break;
      } else {
        break;  // a flow indicator
      }
    }
    while (i > APos && IsBlank(FYaml[i - 1])) --i;
    return i;
  };
  const size_t start = FPos;
  bool stopped = false;
  size_t end = scanLine(start, stopped);
  FPos = end;
  FPlainAtColon = false;
  if (stopped) {
    size_t i = end;
    while (i < n && IsBlank(FYaml[i])) ++i;
    FPlainAtColon = i < n && FYaml[i] == ':';
    return FYaml.substr(start, end - start);
  }
  bool folded = false;
  for (size_t line = end;;) {
    // The next line with text, counting the empty ones between.
    while (line < n && !IsBreak(FYaml[line])) ++line;
    size_t breaks = 0, text = line;
    for (;;) {
      if (text < n && FYaml[text] == '\r') ++text;
      if (text < n && FYaml[text] == '\n') ++text;
      ++breaks;
      const size_t lineStart = text;
      while (text < n && FYaml[text] == ' ') ++text;
      const int32_t indent = static_cast<int32_t>(text - lineStart);
      while (text < n && IsBlank(FYaml[text])) ++text;
      if (text >= n) {
        text = std::string_view::npos;
        break;
      }
      if (IsBreak(FYaml[text])) continue;
      if ((!AInFlow && indent < AMinIndent) || FYaml[text] == '#' || AtDocumentMarker(lineStart) ||
          (AInFlow && (IsFlowIndicator(FYaml[text]) ||
                       (FYaml[text] == ':' && (text + 1 >= n || IsSeparator(FYaml[text + 1]))))))
        text = std::string_view::npos;
      break;
    }
    if (text == std::string_view::npos) break;
    if (!folded) {
      FPlain.assign(FYaml, start, end - start);
      folded = true;
    }
    if (breaks == 1)
      FPlain += ' ';
    else
      FPlain.append(breaks - 1, '\n');
    const size_t lineEnd = scanLine(text, stopped);
    FPlain.append(FYaml, text, lineEnd - text);
    FPos = lineEnd;
    if (stopped) break;
    line = lineEnd;
  }
  return folded ? std::string_view(FPlain) : FYaml.substr(start, end - start);
}

namespace {

// Appends the character of a "\x", "\u" or "\U" escape with ACount hexadecimal digits.
void AppendEscapedCode(std::string& AOut, uint64_t ACode) {
  if (ACode > 0x10FFFF || (ACode >= 0xD800 && ACode <= 0xDFFF))
    detail::AppendUtf8(AOut, 0xFFFD);
  else
    detail::AppendUtf8(AOut, static_cast<char32_t>(ACode));
}

}  // namespace

std::string TqxYamlParseHelper::ParseQuotedString(char AQuoteChar) {
  ++FPos;
  std::string out;
  const size_t n = FYaml.size();
  const bool isDouble = AQuoteChar == '"';
  size_t kept = 0;  // the text up to here is not trimmed at a line break (escapes and folds)
  while (FPos < n) {
    // Copy the run up to the next quote, backslash or line break in one go.
    size_t run = FPos;
    while (run < n && FYaml[run] != AQuoteChar && !IsBreak(FYaml[run]) && !(isDouble && FYaml[run] == '\\')) ++run;
    out.append(FYaml, FPos, run - FPos);
    FPos = run;
    if (FPos >= n) break;
    const char c = FYaml[FPos];
    if (IsBreak(c)) {
      // Folding: blanks around the break go; one break is a space, each further empty line a line feed.
      while (out.size() > kept && IsBlank(out.back())) out.pop_back();
      size_t breaks = 0;
      while (FPos < n && IsWhite(FYaml[FPos])) {
        if (FYaml[FPos] == '\n' || (FYaml[FPos] == '\r' && (FPos + 1 >= n || FYaml[FPos + 1] != '\n'))) ++breaks;
        ++FPos;
      }
      if (breaks <= 1)
        out += ' ';
      else
        out.append(breaks - 1, '\n');
      kept = out.size();
      continue;
    }
    if (c == AQuoteChar) {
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
      case 't':
      case '\t': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'a': out += '\a'; break;
      case 'v': out += '\v'; break;
      case 'e': out += '\x1B'; break;
      case ' ': out += ' '; break;
      case 'N': out += "\xC2\x85"; break;
      case '_': out += "\xC2\xA0"; break;
      case 'L': out += "\xE2\x80\xA8"; break;
      case 'P': out += "\xE2\x80\xA9"; break;
      case '\r':
      case '\n': {
        // An escaped line break joins the lines: the break and the next line's leading blanks go.
        if (e == '\r' && FPos < n && FYaml[FPos] == '\n') ++FPos;
        while (FPos < n && IsWhite(FYaml[FPos])) {
          if (FYaml[FPos] == '\n') out += '\n';
          ++FPos;
        }
        break;
      }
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
      case 'U':
      case 'x': {
        const std::string_view digits = FYaml.substr(FPos, e == 'x' ? 2 : 8);
        FPos += digits.size();
        uint64_t code = 0;
        if (!ParseHex64(digits, code)) RaiseBadHex(digits);
        AppendEscapedCode(out, code);
        break;
      }
      default:
        out += '\\';
        out += e;
    }
    kept = out.size();
  }
  return out;
}

std::string TqxYamlParseHelper::ParseBlockScalar(char AStyle, int32_t AParentIndent) {
  const size_t n = FYaml.size();
  const auto skipLineBreak = [this, n](size_t& APos) {
    if (APos < n && FYaml[APos] == '\r') ++APos;
    if (APos < n && FYaml[APos] == '\n') ++APos;
  };
  ++FPos;
  // The header: an indentation indicator and a chomping indicator in either order, then blanks and a comment.
  int32_t explicitIndent = 0;
  char chomping = 0;
  for (int k = 0; k < 2 && FPos < n; ++k) {
    const char c = FYaml[FPos];
    if (c >= '1' && c <= '9' && explicitIndent == 0) {
      explicitIndent = c - '0';
      ++FPos;
    } else if ((c == '+' || c == '-') && chomping == 0) {
      chomping = c;
      ++FPos;
    }
  }
  while (FPos < n && !IsBreak(FYaml[FPos])) ++FPos;
  skipLineBreak(FPos);

  const int32_t parent = std::max(AParentIndent, int32_t{-1});
  size_t blockIndent = 0;
  if (explicitIndent > 0) {
    blockIndent = static_cast<size_t>(std::max(parent, int32_t{0}) + explicitIndent);
  } else {
    // The first line with text fixes the indentation; the empty lines before it may be as deep.
    size_t deepest = 0;
    bool found = false;
    for (size_t look = FPos; look < n;) {
      size_t i = look;
      while (i < n && FYaml[i] == ' ') ++i;
      if (i < n && !IsBreak(FYaml[i])) {
        blockIndent = i - look;
        found = true;
        break;
      }
      deepest = std::max(deepest, i - look);
      look = i;
      skipLineBreak(look);
    }
    if (!found) blockIndent = deepest;
    blockIndent = std::max(blockIndent, static_cast<size_t>(parent + 1));
  }

  const bool literal = AStyle == '|';
  std::string out;
  size_t emptyLines = 0;   // empty lines since the last line with text
  bool any = false;        // a line with text was read
  bool lastBroken = false; // the last line with text ended in a line break
  bool lastSpaced = false; // the last line with text began with a blank (folded lines keep their breaks there)
  while (FPos < n) {
    const size_t lineStart = FPos;
    size_t i = lineStart;
    while (i < n && FYaml[i] == ' ' && i - lineStart < blockIndent) ++i;
    if (i >= n || IsBreak(FYaml[i])) {
      FPos = i;
      if (i < n) ++emptyLines;
      skipLineBreak(FPos);
      continue;
    }
    if (i - lineStart < blockIndent || (blockIndent == 0 && AtDocumentMarker(lineStart))) {
      FPos = lineStart;
      break;
    }
    size_t end = i;
    while (end < n && !IsBreak(FYaml[end])) ++end;
    const bool spaced = IsBlank(FYaml[i]);
    if (any) {
      if (literal || spaced || lastSpaced) {
        out += '\n';
        out.append(emptyLines, '\n');
      } else if (emptyLines == 0) {
        out += ' ';
      } else {
        out.append(emptyLines, '\n');
      }
    } else {
      out.append(emptyLines, '\n');
    }
    out.append(FYaml, i, end - i);
    any = true;
    emptyLines = 0;
    lastSpaced = spaced;
    FPos = end;
    lastBroken = FPos < n;
    skipLineBreak(FPos);
  }
  // Chomping: "-" drops the final line breaks, "+" keeps them all, the default keeps one.
  if (chomping == '+') {
    if (any && lastBroken) out += '\n';
    out.append(emptyLines, '\n');
  } else if (chomping != '-') {
    if (any && lastBroken) out += '\n';
  }
  return out;
}

std::string_view TqxYamlParseHelper::ParseTag() {
  const size_t start = FPos;
  const size_t n = FYaml.size();
  if (FPos + 1 < n && FYaml[FPos + 1] == '<') {  // a verbatim tag: "!<" up to ">"
    while (FPos < n && FYaml[FPos] != '>' && !IsWhite(FYaml[FPos])) ++FPos;
    if (FPos < n && FYaml[FPos] == '>') ++FPos;
    return FYaml.substr(start, FPos - start);
  }
  const bool inFlow = FFlowLevel > 0;
  while (FPos < n && !IsWhite(FYaml[FPos]) && !(inFlow && IsFlowIndicator(FYaml[FPos]))) ++FPos;
  return FYaml.substr(start, FPos - start);
}

std::string_view TqxYamlParseHelper::ParseAnchorName() {
  const size_t start = FPos;
  while (FPos < FYaml.size()) {
    const char c = FYaml[FPos];
    if (IsWhite(c) || c == ':' || IsFlowIndicator(c)) break;
    ++FPos;
  }
  return FYaml.substr(start, FPos - start);
}

namespace {

// The kind a plain scalar text stands for, with its value.
struct TPlainValue {
  TqxYamlType Type = ytString;
  int64_t Integer = 0;
  double Float = 0;
  bool Boolean = false;
};

TPlainValue ClassifyPlain(std::string_view AValue) noexcept {
  TPlainValue result;
  if (AValue.empty() || AValue == "null" || AValue == "~") {
    result.Type = ytNull;
    return result;
  }
  const char c = AValue[0];
  // Most plain texts are words that can be nothing but strings.
  const bool maybeWord = c == 't' || c == 'T' || c == 'y' || c == 'Y' || c == 'o' || c == 'O' || c == 'f' ||
                         c == 'F' || c == 'n' || c == 'N';
  const bool maybeNumber = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == '$' || c == 'x' ||
                           c == 'X' || c == ' ' || c == 'i' || c == 'I' || c == 'n' || c == 'N';
  if (!maybeWord && !maybeNumber) return result;

  if (maybeWord && AValue.size() <= 5) {
    static constexpr std::array<std::string_view, 9> kTrue = {"true", "True", "TRUE", "yes", "Yes",
                                                              "YES",  "on",   "On",   "ON"};
    static constexpr std::array<std::string_view, 9> kFalse = {"false", "False", "FALSE", "no", "No",
                                                               "NO",    "off",   "Off",   "OFF"};
    for (std::string_view word : kTrue)
      if (AValue == word) {
        result.Type = ytBoolean;
        result.Boolean = true;
        return result;
      }
    for (std::string_view word : kFalse)
      if (AValue == word) {
        result.Type = ytBoolean;
        return result;
      }
  }
  if (!maybeNumber) return result;

  if (TryInt64(AValue, result.Integer)) {
    result.Type = ytInteger;
    return result;
  }
  if (AValue.size() > 2 && AValue[0] == '0') {
    uint64_t pattern = 0;
    if ((AValue[1] == 'x' || AValue[1] == 'X') && ParseHex64(AValue.substr(2), pattern)) {
      result.Type = ytInteger;
      result.Integer = static_cast<int64_t>(pattern);
      return result;
    }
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
      if (octal) {
        result.Type = ytInteger;
        result.Integer = static_cast<int64_t>(value);
        return result;
      }
    }
  }
  result.Type = ytFloat;
  if (TryFloat(AValue, result.Float)) return result;
  if (AValue == ".inf" || AValue == ".Inf" || AValue == ".INF") {
    result.Float = std::numeric_limits<double>::infinity();
    return result;
  }
  if (AValue == "-.inf" || AValue == "-.Inf" || AValue == "-.INF") {
    result.Float = -std::numeric_limits<double>::infinity();
    return result;
  }
  if (AValue == ".nan" || AValue == ".NaN" || AValue == ".NAN") {
    result.Float = std::numeric_limits<double>::quiet_NaN();
    return result;
  }
  result.Type = ytString;
  return result;
}

}  // namespace

TqxYamlType detail::PlainScalarType(std::string_view AText, double* AFloat) noexcept {
  const TPlainValue value = ClassifyPlain(AText);
  if (AFloat) *AFloat = value.Float;
  return value.Type;
}

std::unique_ptr<TqxYamlBase> TqxYamlParseHelper::DetectScalarType(std::string_view AValue) {
  const TPlainValue value = ClassifyPlain(AValue);
  switch (value.Type) {
    case ytNull: return std::make_unique<TqxYamlNull>();
    case ytBoolean: return std::make_unique<TqxYamlBool>(value.Boolean);
    case ytInteger: return std::make_unique<TqxYamlInt>(value.Integer);
    case ytFloat: return std::make_unique<TqxYamlFloat>(value.Float);
    default: return std::make_unique<TqxYamlStr>(AValue);
  }
}

namespace {

bool FlowReadsBack(const TqxYamlBase& ANode, int32_t ADepth) {
  // Only the library's own classes: others may write themselves differently.
  const std::type_info& type = typeid(ANode);
  switch (ANode.YamlType()) {
    case ytMap: {
      if (type != typeid(TqxYamlMap) || ADepth > kqxYamlMaxDepth) return false;
      const auto& map = static_cast<const TqxYamlMap&>(ANode);
      for (size_t i = 0, n = detail::TAccess::Count(map); i < n; ++i)
        if (!FlowReadsBack(detail::TAccess::Node(map, i), ADepth + 1))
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
      const std::string_view text = static_cast<const TqxYamlStr&>(ANode).Value();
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
