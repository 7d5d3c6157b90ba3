// Code tokenizers for Pascal, the C family (C and JavaScript), Python, SQL and JSON, chosen by language alias.
#include "Zant.CompLib.Markdown.SyntaxHighlight.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

namespace zant::complib {

namespace {

using sv = std::u16string_view;

struct TRange {
  char16_t First, Last;
};

// Letters (Unicode categories Lu, Ll, Lt, Lm, Lo) of the Basic Multilingual Plane; a surrogate is no letter.
constexpr TRange kLetters[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA}, {0x00C0, 0x00D6},
    {0x00D8, 0x00F6}, {0x00F8, 0x02C1}, {0x02C6, 0x02D1}, {0x02E0, 0x02E4}, {0x02EC, 0x02EC}, {0x02EE, 0x02EE},
    {0x0370, 0x0374}, {0x0376, 0x0377}, {0x037A, 0x037D}, {0x037F, 0x037F}, {0x0386, 0x0386}, {0x0388, 0x038A},
    {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03F5}, {0x03F7, 0x0481}, {0x048A, 0x052F}, {0x0531, 0x0556},
    {0x0559, 0x0559}, {0x0560, 0x0588}, {0x05D0, 0x05EA}, {0x05EF, 0x05F2}, {0x0620, 0x064A}, {0x066E, 0x066F},
    {0x0671, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6}, {0x06EE, 0x06EF}, {0x06FA, 0x06FC}, {0x06FF, 0x06FF},
    {0x0710, 0x0710}, {0x0712, 0x072F}, {0x074D, 0x07A5}, {0x07B1, 0x07B1}, {0x07CA, 0x07EA}, {0x07F4, 0x07F5},
    {0x07FA, 0x07FA}, {0x0800, 0x0815}, {0x081A, 0x081A}, {0x0824, 0x0824}, {0x0828, 0x0828}, {0x0840, 0x0858},
    {0x0860, 0x086A}, {0x0870, 0x0887}, {0x0889, 0x088E}, {0x08A0, 0x08C9}, {0x0904, 0x0939}, {0x093D, 0x093D},
    {0x0950, 0x0950}, {0x0958, 0x0961}, {0x0971, 0x0980}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8},
    {0x09AA, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09BD, 0x09BD}, {0x09CE, 0x09CE}, {0x09DC, 0x09DD},
    {0x09DF, 0x09E1}, {0x09F0, 0x09F1}, {0x09FC, 0x09FC}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A28},
    {0x0A2A, 0x0A30}, {0x0A32, 0x0A33}, {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C}, {0x0A5E, 0x0A5E},
    {0x0A72, 0x0A74}, {0x0A85, 0x0A8D}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3},
    {0x0AB5, 0x0AB9}, {0x0ABD, 0x0ABD}, {0x0AD0, 0x0AD0}, {0x0AE0, 0x0AE1}, {0x0AF9, 0x0AF9}, {0x0B05, 0x0B0C},
    {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B35, 0x0B39}, {0x0B3D, 0x0B3D},
    {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B71, 0x0B71}, {0x0B83, 0x0B83}, {0x0B85, 0x0B8A}, {0x0B8E, 0x0B90},
    {0x0B92, 0x0B95}, {0x0B99, 0x0B9A}, {0x0B9C, 0x0B9C}, {0x0B9E, 0x0B9F}, {0x0BA3, 0x0BA4}, {0x0BA8, 0x0BAA},
    {0x0BAE, 0x0BB9}, {0x0BD0, 0x0BD0}, {0x0C05, 0x0C0C}, {0x0C0E, 0x0C10}, {0x0C12, 0x0C28}, {0x0C2A, 0x0C39},
    {0x0C3D, 0x0C3D}, {0x0C58, 0x0C5A}, {0x0C5D, 0x0C5D}, {0x0C60, 0x0C61}, {0x0C80, 0x0C80}, {0x0C85, 0x0C8C},
    {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9}, {0x0CBD, 0x0CBD}, {0x0CDD, 0x0CDE},
    {0x0CE0, 0x0CE1}, {0x0CF1, 0x0CF2}, {0x0D04, 0x0D0C}, {0x0D0E, 0x0D10}, {0x0D12, 0x0D3A}, {0x0D3D, 0x0D3D},
    {0x0D4E, 0x0D4E}, {0x0D54, 0x0D56}, {0x0D5F, 0x0D61}, {0x0D7A, 0x0D7F}, {0x0D85, 0x0D96}, {0x0D9A, 0x0DB1},
    {0x0DB3, 0x0DBB}, {0x0DBD, 0x0DBD}, {0x0DC0, 0x0DC6}, {0x0E01, 0x0E30}, {0x0E32, 0x0E33}, {0x0E40, 0x0E46},
    {0x0E81, 0x0E82}, {0x0E84, 0x0E84}, {0x0E86, 0x0E8A}, {0x0E8C, 0x0EA3}, {0x0EA5, 0x0EA5}, {0x0EA7, 0x0EB0},
    {0x0EB2, 0x0EB3}, {0x0EBD, 0x0EBD}, {0x0EC0, 0x0EC4}, {0x0EC6, 0x0EC6}, {0x0EDC, 0x0EDF}, {0x0F00, 0x0F00},
    {0x0F40, 0x0F47}, {0x0F49, 0x0F6C}, {0x0F88, 0x0F8C}, {0x1000, 0x102A}, {0x103F, 0x103F}, {0x1050, 0x1055},
    {0x105A, 0x105D}, {0x1061, 0x1061}, {0x1065, 0x1066}, {0x106E, 0x1070}, {0x1075, 0x1081}, {0x108E, 0x108E},
    {0x10A0, 0x10C5}, {0x10C7, 0x10C7}, {0x10CD, 0x10CD}, {0x10D0, 0x10FA}, {0x10FC, 0x1248}, {0x124A, 0x124D},
    {0x1250, 0x1256}, {0x1258, 0x1258}, {0x125A, 0x125D}, {0x1260, 0x1288}, {0x128A, 0x128D}, {0x1290, 0x12B0},
    {0x12B2, 0x12B5}, {0x12B8, 0x12BE}, {0x12C0, 0x12C0}, {0x12C2, 0x12C5}, {0x12C8, 0x12D6}, {0x12D8, 0x1310},
    {0x1312, 0x1315}, {0x1318, 0x135A}, {0x1380, 0x138F}, {0x13A0, 0x13F5}, {0x13F8, 0x13FD}, {0x1401, 0x166C},
    {0x166F, 0x167F}, {0x1681, 0x169A}, {0x16A0, 0x16EA}, {0x16F1, 0x16F8}, {0x1700, 0x1711}, {0x171F, 0x1731},
    {0x1740, 0x1751}, {0x1760, 0x176C}, {0x176E, 0x1770}, {0x1780, 0x17B3}, {0x17D7, 0x17D7}, {0x17DC, 0x17DC},
    {0x1820, 0x1878}, {0x1880, 0x1884}, {0x1887, 0x18A8}, {0x18AA, 0x18AA}, {0x18B0, 0x18F5}, {0x1900, 0x191E},
    {0x1950, 0x196D}, {0x1970, 0x1974}, {0x1980, 0x19AB}, {0x19B0, 0x19C9}, {0x1A00, 0x1A16}, {0x1A20, 0x1A54},
    {0x1AA7, 0x1AA7}, {0x1B05, 0x1B33}, {0x1B45, 0x1B4C}, {0x1B83, 0x1BA0}, {0x1BAE, 0x1BAF}, {0x1BBA, 0x1BE5},
    {0x1C00, 0x1C23}, {0x1C4D, 0x1C4F}, {0x1C5A, 0x1C7D}, {0x1C80, 0x1C88}, {0x1C90, 0x1CBA}, {0x1CBD, 0x1CBF},
    {0x1CE9, 0x1CEC}, {0x1CEE, 0x1CF3}, {0x1CF5, 0x1CF6}, {0x1CFA, 0x1CFA}, {0x1D00, 0x1DBF}, {0x1E00, 0x1F15},
    {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B},
    {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4},
    {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC},
    {0x2071, 0x2071}, {0x207F, 0x207F}, {0x2090, 0x209C}, {0x2102, 0x2102}, {0x2107, 0x2107}, {0x210A, 0x2113},
    {0x2115, 0x2115}, {0x2119, 0x211D}, {0x2124, 0x2124}, {0x2126, 0x2126}, {0x2128, 0x2128}, {0x212A, 0x212D},
    {0x212F, 0x2139}, {0x213C, 0x213F}, {0x2145, 0x2149}, {0x214E, 0x214E}, {0x2183, 0x2184}, {0x2C00, 0x2CE4},
    {0x2CEB, 0x2CEE}, {0x2CF2, 0x2CF3}, {0x2D00, 0x2D25}, {0x2D27, 0x2D27}, {0x2D2D, 0x2D2D}, {0x2D30, 0x2D67},
    {0x2D6F, 0x2D6F}, {0x2D80, 0x2D96}, {0x2DA0, 0x2DA6}, {0x2DA8, 0x2DAE}, {0x2DB0, 0x2DB6}, {0x2DB8, 0x2DBE},
    {0x2DC0, 0x2DC6}, {0x2DC8, 0x2DCE}, {0x2DD0, 0x2DD6}, {0x2DD8, 0x2DDE}, {0x2E2F, 0x2E2F}, {0x3005, 0x3006},
    {0x3031, 0x3035}, {0x303B, 0x303C}, {0x3041, 0x3096}, {0x309D, 0x309F}, {0x30A1, 0x30FA}, {0x30FC, 0x30FF},
    {0x3105, 0x312F}, {0x3131, 0x318E}, {0x31A0, 0x31BF}, {0x31F0, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0xA48C},
    {0xA4D0, 0xA4FD}, {0xA500, 0xA60C}, {0xA610, 0xA61F}, {0xA62A, 0xA62B}, {0xA640, 0xA66E}, {0xA67F, 0xA69D},
    {0xA6A0, 0xA6E5}, {0xA717, 0xA71F}, {0xA722, 0xA788}, {0xA78B, 0xA7CA}, {0xA7D0, 0xA7D1}, {0xA7D3, 0xA7D3},
    {0xA7D5, 0xA7D9}, {0xA7F2, 0xA801}, {0xA803, 0xA805}, {0xA807, 0xA80A}, {0xA80C, 0xA822}, {0xA840, 0xA873},
    {0xA882, 0xA8B3}, {0xA8F2, 0xA8F7}, {0xA8FB, 0xA8FB}, {0xA8FD, 0xA8FE}, {0xA90A, 0xA925}, {0xA930, 0xA946},
    {0xA960, 0xA97C}, {0xA984, 0xA9B2}, {0xA9CF, 0xA9CF}, {0xA9E0, 0xA9E4}, {0xA9E6, 0xA9EF}, {0xA9FA, 0xA9FE},
    {0xAA00, 0xAA28}, {0xAA40, 0xAA42}, {0xAA44, 0xAA4B}, {0xAA60, 0xAA76}, {0xAA7A, 0xAA7A}, {0xAA7E, 0xAAAF},
    {0xAAB1, 0xAAB1}, {0xAAB5, 0xAAB6}, {0xAAB9, 0xAABD}, {0xAAC0, 0xAAC0}, {0xAAC2, 0xAAC2}, {0xAADB, 0xAADD},
    {0xAAE0, 0xAAEA}, {0xAAF2, 0xAAF4}, {0xAB01, 0xAB06}, {0xAB09, 0xAB0E}, {0xAB11, 0xAB16}, {0xAB20, 0xAB26},
    {0xAB28, 0xAB2E}, {0xAB30, 0xAB5A}, {0xAB5C, 0xAB69}, {0xAB70, 0xABE2}, {0xAC00, 0xD7A3}, {0xD7B0, 0xD7C6},
    {0xD7CB, 0xD7FB}, {0xF900, 0xFA6D}, {0xFA70, 0xFAD9}, {0xFB00, 0xFB06}, {0xFB13, 0xFB17}, {0xFB1D, 0xFB1D},
    {0xFB1F, 0xFB28}, {0xFB2A, 0xFB36}, {0xFB38, 0xFB3C}, {0xFB3E, 0xFB3E}, {0xFB40, 0xFB41}, {0xFB43, 0xFB44},
    {0xFB46, 0xFBB1}, {0xFBD3, 0xFD3D}, {0xFD50, 0xFD8F}, {0xFD92, 0xFDC7}, {0xFDF0, 0xFDFB}, {0xFE70, 0xFE74},
    {0xFE76, 0xFEFC}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, {0xFF66, 0xFFBE}, {0xFFC2, 0xFFC7}, {0xFFCA, 0xFFCF},
    {0xFFD2, 0xFFD7}, {0xFFDA, 0xFFDC},
};

bool IsLetter(char16_t c) {
  if (c < 128) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const TRange* end = std::end(kLetters);
  const TRange* it =
      std::upper_bound(std::begin(kLetters), end, c, [](char16_t v, const TRange& r) { return v < r.First; });
  return it != std::begin(kLetters) && c <= (it - 1)->Last;
}

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsIdentStart(char16_t c) { return c == '_' || IsLetter(c); }
bool IsIdentChar(char16_t c) { return IsIdentStart(c) || IsDigit(c); }

using TKeywordSet = std::unordered_set<std::u16string>;

TKeywordSet MakeSet(std::initializer_list<const char*> words) {
  TKeywordSet set;
  for (const char* w : words) set.emplace(w, w + std::char_traits<char>::length(w));
  return set;
}

// Built once on first use and only read afterwards.
const std::unordered_map<std::u16string, TKeywordSet>& KeywordSets() {
  static const std::unordered_map<std::u16string, TKeywordSet> sets = {
      {u"pascal", MakeSet({"and",
                           "array",
                           "as",
                           "asm",
                           "begin",
                           "case",
                           "class",
                           "const",
                           "constructor",
                           "destructor",
                           "div",
                           "do",
                           "downto",
                           "else",
                           "end",
                           "except",
                           "exports",
                           "file",
                           "finalization",
                           "finally",
                           "for",
                           "function",
                           "goto",
                           "if",
                           "implementation",
                           "in",
                           "inherited",
                           "initialization",
                           "inline",
                           "interface",
                           "is",
                           "label",
                           "library",
                           "mod",
                           "nil",
                           "not",
                           "object",
                           "of",
                           "or",
                           "out",
                           "packed",
                           "procedure",
                           "program",
                           "property",
                           "raise",
                           "record",
                           "repeat",
                           "set",
                           "shl",
                           "shr",
                           "then",
                           "to",
                           "try",
                           "type",
                           "unit",
                           "until",
                           "uses",
                           "var",
                           "while",
                           "with",
                           "xor"})},
      {u"javascript", MakeSet({"async",   "await",    "break", "case",   "catch",  "class",   "const",   "continue",
                               "default", "delete",   "do",    "else",   "export", "extends", "finally", "for",
                               "from",    "function", "if",    "import", "in",     "let",     "new",     "of",
                               "return",  "switch",   "throw", "try",    "typeof", "var",     "while"})},
      {u"python",
       MakeSet({"and",  "as",     "assert",  "async", "await",  "break",  "class", "continue", "def",  "del", "elif",
                "else", "except", "finally", "for",   "from",   "global", "if",    "import",   "in",   "is",  "lambda",
                "not",  "or",     "pass",    "raise", "return", "try",    "while", "with",     "yield"})},
      {u"c", MakeSet({"auto",   "break",   "case",   "char",     "class",     "const",    "continue", "default",
                      "do",     "double",  "else",   "enum",     "extern",    "float",    "for",      "goto",
                      "if",     "include", "int",    "long",     "namespace", "return",   "short",    "sizeof",
                      "static", "struct",  "switch", "template", "typedef",   "unsigned", "void",     "while"})},
      {u"sql",
       MakeSet({"add",    "all",      "alter", "and",    "as",    "asc",    "between", "by",   "create", "delete",
                "desc",   "distinct", "drop",  "exists", "from",  "group",  "having",  "in",   "index",  "inner",
                "insert", "into",     "join",  "left",   "like",  "not",    "null",    "on",   "or",     "order",
                "right",  "select",   "set",   "table",  "union", "update", "values",  "where"})},
  };
  return sets;
}

char16_t LowerAscii(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

bool IsKeyword(const TKeywordSet& set, sv ident) {
  std::u16string lower(ident);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return set.contains(lower);
}

// The frame every scanner shares: characters no rule claims collect as pending default text, which is
// flushed before the next token and at the end. Pending text is always the run [FPending, I).
class TScanner {
 public:
  explicit TScanner(sv code) : C(code) {}

  sv C;
  size_t I = 0;

  bool At(sv s) const { return C.substr(I, s.size()) == s; }
  char16_t Ch(size_t k = 0) const { return I + k < C.size() ? C[I + k] : 0; }
  bool Done() const { return I >= C.size(); }
  void Skip() { ++I; }

  // The token [I, to) of the kind; pending text goes out first as tkDefault.
  void Emit(TMdTokenKind kind, size_t to) {
    to = std::min(to, C.size());
    Flush();
    if (to > I) FOut.push_back({kind, std::u16string(C.substr(I, to - I))});
    I = FPending = std::max(to, I);
  }

  TMdTokenArray Finish() {
    I = C.size();
    Flush();
    return std::move(FOut);
  }

  // Ends of common constructs, starting at I; an unclosed one runs to the end of the code.
  size_t LineEnd() const {
    size_t lf = C.find(u'\n', I);
    return lf == sv::npos ? C.size() : lf;
  }
  size_t After(sv close, size_t from) const {
    size_t p = C.find(close, from);
    return p == sv::npos ? C.size() : p + close.size();
  }
  // A string opened by the quote at I; backslash skips the next character.
  size_t EscapedString(char16_t quote) const {
    for (size_t p = I + 1; p < C.size(); ++p) {
      if (C[p] == '\\')
        ++p;
      else if (C[p] == quote)
        return p + 1;
    }
    return C.size();
  }
  // A string opened by the quote at I where two quotes in a row stand for one.
  size_t DoubledQuoteString(char16_t quote) const {
    for (size_t p = I + 1; p < C.size(); ++p) {
      if (C[p] != quote) continue;
      if (p + 1 < C.size() && C[p + 1] == quote)
        ++p;
      else
        return p + 1;
    }
    return C.size();
  }
  template <class Pred>
  size_t While(size_t from, Pred pred) const {
    while (from < C.size() && pred(C[from])) ++from;
    return from;
  }
  size_t IdentEnd() const { return While(I + 1, IsIdentChar); }

 private:
  void Flush() {
    if (I > FPending) FOut.push_back({tkDefault, std::u16string(C.substr(FPending, I - FPending))});
    FPending = I;
  }

  size_t FPending = 0;
  TMdTokenArray FOut;
};

bool IsPascalNumberChar(char16_t c) { return IsHexDigit(c) || c == '.' || c == 'X' || c == 'x'; }

TMdTokenArray ScanPascal(sv code) {
  const TKeywordSet& keywords = KeywordSets().at(u"pascal");
  TScanner s(code);
  while (!s.Done()) {
    char16_t c = s.Ch();
    if (s.At(u"//")) {
      s.Emit(tkComment, s.LineEnd());
    } else if (c == '{') {
      s.Emit(s.Ch(1) == '$' ? tkDirective : tkComment, s.After(u"}", s.I + 1));
    } else if (s.At(u"(*")) {
      s.Emit(tkComment, s.After(u"*)", s.I + 2));
    } else if (c == '\'') {
      s.Emit(tkString, s.DoubledQuoteString('\''));
    } else if (IsDigit(c) || (c == '$' && IsHexDigit(s.Ch(1)))) {
      s.Emit(tkNumber, s.While(s.I + 1, IsPascalNumberChar));
    } else if (IsIdentStart(c)) {
      size_t end = s.IdentEnd();
      s.Emit(IsKeyword(keywords, code.substr(s.I, end - s.I)) ? tkKeyword : tkDefault, end);
    } else if (c < 128 && sv(u"()*+,-./:;<=>@[]^").find(c) != sv::npos) {
      s.Emit(tkSymbol, s.I + 1);
    } else {
      s.Skip();
    }
  }
  return s.Finish();
}

TMdTokenArray ScanCFamily(sv code, const std::u16string& language) {
  const TKeywordSet& keywords = KeywordSets().at(language);
  const bool isC = language == u"c";
  TScanner s(code);
  while (!s.Done()) {
    char16_t c = s.Ch();
    if (s.At(u"//")) {
      s.Emit(tkComment, s.LineEnd());
    } else if (s.At(u"/*")) {
      s.Emit(tkComment, s.After(u"*/", s.I + 2));
    } else if (c == '#' && isC) {
      s.Emit(tkDirective, s.LineEnd());
    } else if (c == '"' || c == '\'' || (c == '`' && !isC)) {
      s.Emit(tkString, s.EscapedString(c));
    } else if (IsDigit(c)) {
      s.Emit(tkNumber, s.While(s.I + 1, IsPascalNumberChar));
    } else if (IsIdentStart(c)) {
      size_t end = s.IdentEnd();
      s.Emit(IsKeyword(keywords, code.substr(s.I, end - s.I)) ? tkKeyword : tkDefault, end);
    } else {
      s.Skip();
    }
  }
  return s.Finish();
}

TMdTokenArray ScanPython(sv code) {
  const TKeywordSet& keywords = KeywordSets().at(u"python");
  TScanner s(code);
  while (!s.Done()) {
    char16_t c = s.Ch();
    if (c == '#') {
      s.Emit(tkComment, s.LineEnd());
    } else if (s.At(u"\"\"\"") || s.At(u"'''")) {
      s.Emit(tkString, s.After(code.substr(s.I, 3), s.I + 3));
    } else if (c == '"' || c == '\'') {
      s.Emit(tkString, s.EscapedString(c));
    } else if (IsDigit(c)) {
      s.Emit(tkNumber, s.While(s.I + 1, [](char16_t x) {
        return IsDigit(x) || x == '.' || x == 'E' || x == 'e' || x == 'X' || x == 'x';
      }));
    } else if (IsIdentStart(c)) {
      size_t end = s.IdentEnd();
      sv ident = code.substr(s.I, end - s.I);
      bool keyword = IsKeyword(keywords, ident) || ident == u"True" || ident == u"False" || ident == u"None";
      s.Emit(keyword ? tkKeyword : tkDefault, end);
    } else {
      s.Skip();
    }
  }
  return s.Finish();
}

TMdTokenArray ScanSql(sv code) {
  const TKeywordSet& keywords = KeywordSets().at(u"sql");
  TScanner s(code);
  while (!s.Done()) {
    char16_t c = s.Ch();
    if (s.At(u"--")) {
      s.Emit(tkComment, s.LineEnd());
    } else if (s.At(u"/*")) {
      s.Emit(tkComment, s.After(u"*/", s.I + 2));
    } else if (c == '\'') {
      s.Emit(tkString, s.DoubledQuoteString('\''));
    } else if (IsDigit(c)) {
      s.Emit(tkNumber, s.While(s.I + 1, [](char16_t x) { return IsDigit(x) || x == '.'; }));
    } else if (IsIdentStart(c)) {
      size_t end = s.IdentEnd();
      s.Emit(IsKeyword(keywords, code.substr(s.I, end - s.I)) ? tkKeyword : tkDefault, end);
    } else {
      s.Skip();
    }
  }
  return s.Finish();
}

TMdTokenArray ScanJson(sv code) {
  TScanner s(code);
  while (!s.Done()) {
    char16_t c = s.Ch();
    if (c == '"') {
      s.Emit(tkString, s.EscapedString('"'));
    } else if (IsDigit(c) || (c == '-' && IsDigit(s.Ch(1)))) {
      s.Emit(tkNumber, s.While(s.I + 1, [](char16_t x) {
        return IsDigit(x) || x == '+' || x == '-' || x == '.' || x == 'E' || x == 'e';
      }));
    } else if (IsLetter(c)) {
      size_t end = s.IdentEnd();
      sv word = code.substr(s.I, end - s.I);
      s.Emit(word == u"true" || word == u"false" || word == u"null" ? tkKeyword : tkDefault, end);
    } else if (c < 128 && sv(u",:[]{}").find(c) != sv::npos) {
      s.Emit(tkSymbol, s.I + 1);
    } else {
      s.Skip();
    }
  }
  return s.Finish();
}

std::u16string NormalizeLanguage(sv language) {
  size_t b = 0, e = language.size();
  while (b < e && language[b] <= 32) ++b;
  while (e > b && language[e - 1] <= 32) --e;
  std::u16string name(language.substr(b, e - b));
  std::transform(name.begin(), name.end(), name.begin(), LowerAscii);
  static const std::unordered_map<std::u16string, std::u16string> aliases = {{u"delphi", u"pascal"},
                                                                             {u"pas", u"pascal"},
                                                                             {u"objectpascal", u"pascal"},
                                                                             {u"js", u"javascript"},
                                                                             {u"typescript", u"javascript"},
                                                                             {u"ts", u"javascript"},
                                                                             {u"py", u"python"},
                                                                             {u"cpp", u"c"},
                                                                             {u"c++", u"c"},
                                                                             {u"cxx", u"c"},
                                                                             {u"h", u"c"}};
  auto it = aliases.find(name);
  return it == aliases.end() ? name : it->second;
}

}  // namespace

TMdTokenArray TMdHighlighter::Tokenize(std::u16string_view aCode, std::u16string_view aLanguage) {
  std::u16string language = NormalizeLanguage(aLanguage);
  if (language == u"pascal") return ScanPascal(aCode);
  if (language == u"json") return ScanJson(aCode);
  if (language == u"sql") return ScanSql(aCode);
  if (language == u"python") return ScanPython(aCode);
  if (language == u"javascript" || language == u"c") return ScanCFamily(aCode, language);
  return {TMdToken{tkDefault, std::u16string(aCode)}};
}

}  // namespace zant::complib
