// Form files: the text and binary readers and writers over the one object model.
#include "dfm/Dfm.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace dfm {

namespace {

// Counted in UTF-16 units of the value, not in characters written: the quotes and the digits of a
// #nnn code do not count.
constexpr size_t kLineLength = 64;     // characters of a string per text line
constexpr size_t kBytesPerLine = 32;   // bytes of binary data per text line
// These bits go into the low half of a prefix byte whose high half is 0xF. An inherited object
// with a position gets 0xF0 | 1 | 2 = 0xF3.
constexpr uint8_t ffInherited = 1, ffChildPos = 2, ffInline = 4;

// Decides in TDfmValue::String between the one-byte string kinds and the wide one.
bool IsAscii(const std::u16string& s) {
  for (char16_t c : s)
    if (c > 127) return false;
  return true;
}

std::string Indent(int level) { return std::string(static_cast<size_t>(level) * 2, ' '); }

}  // namespace

EDfmError::EDfmError(const std::string& message, int line, int column)
    : rtl::Exception(line > 0 ? "Line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message
                              : "Offset " + std::to_string(column) + ": " + message),
      FReason(message), FLine(line), FColumn(column) {}

// ---- the model -----------------------------------------------------------------------------------------

TDfmValue TDfmValue::Integer(int64_t v) {
  TDfmValue r;
  r.Int = v;
  // The smallest kind that holds the number wins: 127 is vaInt8, 128 is vaInt16 and 40000 is
  // vaInt32.
  if (v >= INT8_MIN && v <= INT8_MAX)
    r.Type = vaInt8;
  else if (v >= INT16_MIN && v <= INT16_MAX)
    r.Type = vaInt16;
  else if (v >= INT32_MIN && v <= INT32_MAX)
    r.Type = vaInt32;
  else
    r.Type = vaInt64;
  return r;
}

// ASCII text of up to 255 characters is a vaString, whose length is stored in one byte; longer
// ASCII text is a vaLString, and anything else is wide. The kind is chosen before the move empties
// s.
TDfmValue TDfmValue::String(std::u16string s) {
  TDfmValue r;
  r.Type = IsAscii(s) ? (s.size() <= 255 ? vaString : vaLString) : vaWString;
  r.Str = std::move(s);
  return r;
}

TDfmValue TDfmValue::Utf8String(std::string_view utf8) { return String(rtl::Utf8ToUtf16(utf8)); }

// Five words have value kinds of their own and are recognised in any letter case; their spelling
// is not kept. Other names are stored as written.
TDfmValue TDfmValue::Identifier(std::string ident) {
  TDfmValue r;
  if (rtl::SameText(ident, "True"))
    r.Type = vaTrue;
  else if (rtl::SameText(ident, "False"))
    r.Type = vaFalse;
  else if (rtl::SameText(ident, "nil"))
    r.Type = vaNil;
  else if (rtl::SameText(ident, "Null"))
    r.Type = vaNull;
  else {
    r.Type = vaIdent;
    r.Ident = std::move(ident);
  }
  return r;
}

// A linear search for the first property of that name, ignoring letter case. The pointer is into
// Props, so adding or removing properties may invalidate it.
const TDfmProperty* TDfmObject::Find(std::string_view name) const {
  for (const TDfmProperty& p : Props)
    if (rtl::SameText(p.Name, name)) return &p;
  return nullptr;
}

// Casting const away is allowed because this overload runs on a non-const object.
TDfmProperty* TDfmObject::Find(std::string_view name) {
  return const_cast<TDfmProperty*>(static_cast<const TDfmObject*>(this)->Find(name));
}

// An existing property keeps its place and its spelling, and only the value changes; a new one
// goes to the end. The order matters because the writers follow it.
void TDfmObject::Set(const std::string& name, TDfmValue value) {
  if (TDfmProperty* p = Find(name)) {
    p->Value = std::move(value);
    return;
  }
  Props.push_back({name, std::move(value)});
}

// Removes the first match and returns at once, since erase invalidates the iterator.
bool TDfmObject::Remove(std::string_view name) {
  for (auto it = Props.begin(); it != Props.end(); ++it)
    if (rtl::SameText(it->Name, name)) {
      Props.erase(it);
      return true;
    }
  return false;
}

// The length 3 is given explicitly because the last byte is a NUL. Input shorter than that
// compares unequal.
bool HasResourceHeader(std::string_view bytes) { return bytes.substr(0, 3) == std::string_view("\xFF\x0A\x00", 3); }

bool IsBinaryDfm(std::string_view bytes) { return bytes.substr(0, 4) == kBinarySignature || HasResourceHeader(bytes); }

// ---- writing text ---------------------------------------------------------------------------------------

namespace {

// 16 significant digits in fixed notation with 18 decimals, as the IDE writes Extended and Double values.
std::string FixedFloatText(long double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[64];
  // Scientific notation gives one digit, a point and 15 more digits, from which the fixed form is
  // built. 3.25 gives exponent 0 and the digits 3250000000000000, and ends as
  // 3.250000000000000000.
  std::snprintf(buf, sizeof buf, "%.15Le", v);
  std::string s(buf);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  size_t e = s.find('e');
  int exponent = std::stoi(s.substr(e + 1));
  // Index 1 holds the decimal point and is skipped.
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);  // 16 digits
  // Negative zero is written without its sign.
  if (v == 0) negative = false, exponent = 0;
  // From exponent 16 on, the whole part needs more than the 16 digits at hand, and the substr
  // calls below would start past their end. Exponent 15 still fits, with an empty fraction.
  if (exponent >= 16) {
    const long double a = v < 0 ? -v : v;
    if (a <= std::numeric_limits<double>::max()) return (negative ? "-" : "") + rtl::FloatToStr(static_cast<double>(a));
    // Beyond what a double holds (an Extended value only): its own digits, never "INF".
    std::snprintf(buf, sizeof buf, "%.18LG", a);
    return (negative ? "-" : "") + std::string(buf);
  }
  std::string intPart, frac;
  if (exponent >= 0) {
    intPart = digits.substr(0, static_cast<size_t>(exponent) + 1);
    frac = digits.substr(static_cast<size_t>(exponent) + 1);
  } else {
    intPart = "0";
    // For 0.05 the exponent is -2, so one zero goes in front of the digits and the fraction starts
    // with "05".
    frac = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  if (frac.size() < 18)
    frac.append(18 - frac.size(), '0');
  else if (frac.size() > 18) {
    // Digits that fall beyond 18 decimals are dropped, as a fixed format does (they are below 1E-18).
    frac.resize(18);
  }
  // After the cut to 18 decimals a tiny number such as -1E-20 consists of zeros only, and then the
  // minus sign is dropped.
  bool allZero = intPart.find_first_not_of('0') == std::string::npos && frac.find_first_not_of('0') == std::string::npos;
  return (negative && !allZero ? "-" : "") + intPart + "." + frac;
}

// Writes printable ASCII in quotes and other characters, the apostrophe among them, as decimal
// codes: it's becomes 'it'#39's'. A text longer than 64 units starts on a line of its own and is
// continued with " +".
void AppendStringText(std::string& out, const std::u16string& w, int level) {
  if (w.empty()) {
    out += "''";
    return;
  }
  const std::string newLine = "\r\n" + Indent(level + 1);
  const size_t len = w.size();
  if (len > kLineLength) out += newLine;
  // i is the next unit to write and k the index where the current output line began, so i - k is
  // the length used on that line.
  size_t i = 0, k = 0;
  while (i < len) {
    bool lineBreak = false;
    char16_t c = w[i];
    if (c >= u' ' && c != u'\'' && c <= 127) {
      // The first unit has passed the test above, so the do loop takes it unchecked and always
      // moves forward.
      size_t j = i;
      do ++i;
      while (i < len && w[i] >= u' ' && w[i] != u'\'' && w[i] <= 127 && i - k < kLineLength);
      if (i - k >= kLineLength) lineBreak = true;
      out += '\'';
      for (; j < i; ++j) out += static_cast<char>(w[j]);
      out += '\'';
    } else {
      out += '#';
      out += std::to_string(static_cast<unsigned>(c));
      ++i;
      if (i - k >= kLineLength) lineBreak = true;
    }
    // No " +" follows the last part, because ReadString demands another part after a plus sign.
    if (lineBreak && i < len) {
      out += " +";
      out += newLine;
      k = i;
    }
  }
}

void AppendProps(std::string& out, const std::vector<TDfmProperty>& props, int level);

// Writes the value without a final line break, which the caller adds. The level is that of the
// owning property; nested lines are indented one step deeper.
void AppendValue(std::string& out, const TDfmValue& v, int level) {
  const std::string newLine = "\r\n" + Indent(level + 1);
  switch (v.Type) {
    case vaNull: out += "Null"; break;
    case vaInt8: case vaInt16: case vaInt32: case vaInt64: out += std::to_string(v.Int); break;
    case vaExtended: case vaDouble: out += FixedFloatText(v.Float); break;
    // The letters s, c and d after a number tell ReadNumber which kind to restore; without them it
    // would become an integer or vaExtended.
    case vaSingle: out += rtl::FloatToStr(static_cast<double>(static_cast<float>(v.Float))) + "s"; break;
    // The stored integer is written as it is, and ReadNumber puts the number before the "c" back
    // into Int in the same way.
    case vaCurrency: out += std::to_string(v.Int) + "c"; break;
    case vaDate: out += rtl::FloatToStr(static_cast<double>(v.Float)) + "d"; break;
    case vaString: case vaLString: case vaWString: case vaUTF8String: AppendStringText(out, v.Str, level); break;
    case vaIdent: out += v.Ident; break;
    case vaFalse: out += "False"; break;
    case vaTrue: out += "True"; break;
    case vaNil: out += "nil"; break;
    case vaSet: {
      out += '[';
      for (size_t i = 0; i < v.Set.size(); ++i) {
        if (i) out += ", ";
        out += v.Set[i];
      }
      out += ']';
      break;
    }
    case vaList: {
      out += '(';
      for (const TDfmValue& item : v.List) {
        out += newLine;
        AppendValue(out, item, level + 1);
      }
      out += ')';
      break;
    }
    case vaCollection: {
      out += '<';
      // An item's properties are indented two levels deeper than the owner and its "end" one
      // level, in line with "item".
      for (const TDfmItem& item : v.Items) {
        out += newLine;
        out += "item";
        if (item.HasOrder) out += " [" + std::to_string(item.Order) + "]";
        out += "\r\n";
        AppendProps(out, item.Props, level + 2);
        out += Indent(level + 1) + "end";
      }
      out += '>';
      break;
    }
    case vaBinary: {
      static const char* hex = "0123456789ABCDEF";
      out += '{';
      // Up to 31 bytes stay on the line of the brace. From 32 on, each group of 32 gets its own
      // line, so 40 bytes take two lines, the second with 8.
      const bool multiLine = v.Bytes.size() >= kBytesPerLine;
      for (size_t pos = 0; pos < v.Bytes.size(); pos += kBytesPerLine) {
        if (multiLine) out += newLine;
        size_t end = std::min(v.Bytes.size(), pos + kBytesPerLine);
        for (size_t i = pos; i < end; ++i) {
          // The byte is made unsigned first, as a negative char would give an index outside the
          // digit table.
          auto b = static_cast<unsigned char>(v.Bytes[i]);
          out += hex[b >> 4];
          out += hex[b & 15];
        }
      }
      out += '}';
      break;
    }
  }
}

// Shared by objects and collection items. It ends each property with a line break.
void AppendProps(std::string& out, const std::vector<TDfmProperty>& props, int level) {
  for (const TDfmProperty& p : props) {
    out += Indent(level) + p.Name + " = ";
    AppendValue(out, p.Value, level);
    out += "\r\n";
  }
}

// Properties go before the children, an order ReadObject insists on. An object without a name is
// written as the class alone, without the colon.
void AppendObject(std::string& out, const TDfmObject& obj, int level) {
  out += Indent(level);
  out += obj.Kind == okInherited ? "inherited " : obj.Kind == okInline ? "inline " : "object ";
  if (!obj.Name.empty()) out += obj.Name + ": ";
  out += obj.ClassName;
  if (obj.HasPosition) out += " [" + std::to_string(obj.Position) + "]";
  out += "\r\n";
  AppendProps(out, obj.Props, level + 1);
  for (const TDfmObject& child : obj.Children) AppendObject(out, child, level + 1);
  out += Indent(level) + "end\r\n";
}

}  // namespace

std::string WriteDfmText(const TDfmObject& root) {
  std::string out;
  AppendObject(out, root, 0);
  return out;
}

// Writes one value as it would stand in a form at that level; ValueFromText reads such text back.
std::string ValueToText(const TDfmValue& value, int level) {
  std::string out;
  AppendValue(out, value, level);
  return out;
}

// ---- reading text ---------------------------------------------------------------------------------------

namespace {

// A recursive descent parser over one UTF-8 buffer. FPos is the single cursor, and a method leaves
// it just behind what it has read. Errors leave through Fail as exceptions, so callers never see a
// half-read object. The limits are held by reference and must outlive the reader.
class TTextReader {
 public:
  TTextReader(std::string text, const TDfmLimits& limits) : FText(std::move(text)), FLimits(limits) {}

  // Accepts exactly one object; anything but blanks after its "end" is an error.
  TDfmObject ReadRoot() {
    SkipBlanks();
    TDfmObject root = ReadObject(0);
    SkipBlanks();
    if (FPos < FText.size()) Fail("Text after the final \"end\"");
    return root;
  }

  TDfmValue ReadSingleValue() {
    SkipBlanks();
    TDfmValue v = ReadValue(0);
    SkipBlanks();
    if (FPos < FText.size()) Fail("Text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const { Fail(message, FPos); }
  // The position is worked out only when an error occurs, by counting from the start of the text.
  // UTF-8 continuation bytes and carriage returns do not advance the column, so a two-byte letter
  // counts once.
  [[noreturn]] void Fail(const std::string& message, size_t pos) const {
    int line = 1, column = 1;
    for (size_t i = 0; i < pos && i < FText.size(); ++i) {
      if (FText[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(FText[i]) & 0xC0) != 0x80 && FText[i] != '\r') {
        ++column;
      }
    }
    throw EDfmError(message, line, column);
  }

  bool AtEnd() const { return FPos >= FText.size(); }
  // Gives NUL at the end of the text, so callers can compare the result without testing for the
  // end first.
  char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }

  void SkipBlanks() {
    while (!AtEnd()) {
      char c = FText[FPos];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        ++FPos;
      else
        break;
    }
  }

  static bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

  // An identifier; with dots, a dotted name ("Font.Style", "DataModule1.ImageList1").
  std::string ReadIdent(bool dots, const char* what) {
    SkipBlanks();
    if (!IsIdentStart(Peek())) Fail(std::string("Expected ") + what);
    size_t start = FPos;
    // A dot belongs to the name only when a letter or underscore follows it, so "Font." ends
    // before the dot.
    while (!AtEnd() && (IsIdentChar(FText[FPos]) || (dots && FText[FPos] == '.' && FPos + 1 < FText.size() &&
                                                     IsIdentStart(FText[FPos + 1]))))
      ++FPos;
    return FText.substr(start, FPos - start);
  }

  // Skips blanks but leaves the word itself unread, so a caller has to advance FPos by its length.
  // The character after it must not continue an identifier: "EndColor" is not taken for "end".
  bool PeekWord(std::string_view word) {
    SkipBlanks();
    if (FText.size() - FPos < word.size()) return false;
    if (!rtl::SameText(std::string_view(FText).substr(FPos, word.size()), word)) return false;
    size_t after = FPos + word.size();
    return after >= FText.size() || !IsIdentChar(FText[after]);
  }

  void Expect(char c) {
    SkipBlanks();
    if (Peek() != c) Fail(std::string("Expected \"") + c + "\"");
    ++FPos;
  }

  // Objects, lists and collections recurse, so this bound keeps deeply nested input from
  // exhausting the stack. The root has depth 0.
  void Enter(int depth) const {
    if (depth > FLimits.MaxDepth) Fail("Nesting deeper than " + std::to_string(FLimits.MaxDepth) + " levels");
  }

  // Reads a bracketed whole number such as "[3]", used both for an object's position and for the
  // order of a collection item.
  int64_t ReadOrder() {
    Expect('[');
    SkipBlanks();
    TDfmValue v = ReadNumber();
    if (!v.IsInteger()) Fail("Expected a whole number");
    Expect(']');
    return v.Int;
  }

  TDfmObject ReadObject(int depth) {
    Enter(depth);
    TDfmObject obj;
    // PeekWord does not consume the keyword, so each branch adds its length to FPos.
    if (PeekWord("object"))
      obj.Kind = okObject, FPos += 6;
    else if (PeekWord("inherited"))
      obj.Kind = okInherited, FPos += 9;
    else if (PeekWord("inline"))
      obj.Kind = okInline, FPos += 6;
    else
      Fail("Expected \"object\", \"inherited\" or \"inline\"");
    // Whether the first word is a name or a class is known only after looking for a colon:
    // "Button1: TButton" has both, "TButton" alone is a class.
    std::string first = ReadIdent(false, "a name or class name");
    SkipBlanks();
    if (Peek() == ':') {
      ++FPos;
      obj.Name = first;
      obj.ClassName = ReadIdent(false, "a class name");
    } else {
      obj.ClassName = first;
    }
    SkipBlanks();
    if (Peek() == '[') {
      obj.HasPosition = true;
      obj.Position = ReadOrder();
    }
    for (;;) {
      SkipBlanks();
      if (AtEnd()) Fail("Missing \"end\" of " + (obj.Name.empty() ? obj.ClassName : obj.Name));
      // The keywords are tested before properties, so a property cannot have one of these four
      // words as its name.
      if (PeekWord("end")) {
        FPos += 3;
        return obj;
      }
      if (PeekWord("object") || PeekWord("inherited") || PeekWord("inline")) {
        obj.Children.push_back(ReadObject(depth + 1));
        continue;
      }
      // Once a child has been read, no further property may follow, which matches the order in
      // both written forms.
      if (!obj.Children.empty()) Fail("Expected \"object\" or \"end\"");
      obj.Props.push_back(ReadProperty(depth));
    }
  }

  TDfmProperty ReadProperty(int depth) {
    TDfmProperty p;
    p.Name = ReadIdent(true, "a property name");
    Expect('=');
    SkipBlanks();
    p.Value = ReadValue(depth);
    return p;
  }

  // Reads an integer, a hexadecimal number or a decimal number with an optional suffix. Whole
  // numbers get the smallest integer kind, a suffix chooses single, currency or date, and other
  // decimals become vaExtended.
  TDfmValue ReadNumber() {
    size_t start = FPos;
    std::string s;
    if (Peek() == '-' || Peek() == '+') s += FText[FPos++];
    if (Peek() == '$') {
      ++FPos;
      size_t h = FPos;
      while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
      // Sixteen hexadecimal digits are 64 bits, so within this limit stoull cannot overflow.
      if (h == FPos || FPos - h > 16) Fail("Invalid hexadecimal number", start);
      const uint64_t u = std::stoull(FText.substr(h, FPos - h), nullptr, 16);
      // Unsigned, the digits are the bits of an Int64 ($FFFFFFFFFFFFFFFF is -1); negated, a magnitude, which
      // reaches down to -$8000000000000000 and no further.
      if (s != "-") return TDfmValue::Integer(static_cast<int64_t>(u));
      if (u > (uint64_t{1} << 63)) Fail("Number out of range", start);
      // Subtracting in unsigned arithmetic avoids signed overflow at the limit: 0 - 2^63 is again
      // the bit pattern of the smallest Int64.
      return TDfmValue::Integer(static_cast<int64_t>(uint64_t{0} - u));
    }
    bool isFloat = false;
    while (!AtEnd()) {
      char c = FText[FPos];
      if (c >= '0' && c <= '9') {
        s += c;
      } else if (c == '.' || c == 'e' || c == 'E') {
        isFloat = true;
        s += c;
        // A sign is part of the number only right after the exponent letter, so both characters
        // are taken here. Elsewhere a sign ends the number.
        if ((c == 'e' || c == 'E') && FPos + 1 < FText.size() && (FText[FPos + 1] == '-' || FText[FPos + 1] == '+'))
          s += FText[++FPos];
      } else {
        break;
      }
      ++FPos;
    }
    if (s.empty() || s == "-" || s == "+") Fail("Expected a number", start);
    // Hexadecimal numbers have returned already, so their digits C and D cannot be mistaken for a
    // suffix.
    char suffix = static_cast<char>(std::tolower(static_cast<unsigned char>(Peek())));
    if (suffix == 's' || suffix == 'c' || suffix == 'd') {
      // A suffix makes even "5c" take the floating-point path, where the kind is chosen.
      isFloat = true;
      ++FPos;
    } else {
      suffix = 0;
    }
    // A letter, digit or underscore straight after the number makes the whole token invalid, as in
    // "12abc".
    if (IsIdentChar(Peek())) Fail("Invalid number", start);
    TDfmValue v;
    if (!isFloat) {
      // strtoll reports overflow through errno and does not clear it on success, so a value left
      // by an earlier call must go first.
      errno = 0;
      char* end = nullptr;
      long long n = std::strtoll(s.c_str(), &end, 10);
      if (errno == ERANGE || *end) Fail("Number out of range", start);
      return TDfmValue::Integer(n);
    }
    char* end = nullptr;
    long double f = std::strtold(s.c_str(), &end);
    // strtold stops at the first character it cannot use, so text such as "1.2.3" leaves a rest
    // and is refused.
    if (!end || *end) Fail("Invalid number", start);
    // What the kind cannot hold would come back as INF, which no reader takes for a number.
    const long double limit = suffix == 's'   ? std::numeric_limits<float>::max()
                              : suffix == 'd' ? std::numeric_limits<double>::max()
                                              : std::numeric_limits<long double>::max();
    // Written as a negated comparison so that a NaN, for which each comparison is false, would
    // fail as well.
    if (!(std::fabs(f) <= limit)) Fail("Number out of range", start);
    switch (suffix) {
      case 's': v.Type = vaSingle; v.Float = static_cast<float>(f); break;
      case 'c':
        v.Type = vaCurrency;
        // The bound lies just below 2^63, about 9.223e18, so the rounding fits in an Int64.
        if (!(std::fabs(f) < 9.2e18L)) Fail("Number out of range", start);
        v.Int = static_cast<int64_t>(std::llroundl(f));
        break;
      case 'd': v.Type = vaDate; v.Float = f; break;
      default: v.Type = vaExtended; v.Float = f; break;
    }
    return v;
  }

  // One or more quoted parts and #nnn characters, joined by "+" across lines.
  std::u16string ReadString() {
    // The inner loop joins parts that touch, as in 'it'#39's', and the outer loop goes on after a
    // "+". The result is kept in UTF-16 because the # codes are UTF-16 units.
    std::u16string result;
    for (;;) {
      // Stays false when no part was found, so an empty place before or after a "+" is an error.
      bool any = false;
      for (;;) {
        char c = Peek();
        if (c == '\'') {
          size_t start = FPos++;
          std::string part;
          for (;;) {
            if (AtEnd() || FText[FPos] == '\n' || FText[FPos] == '\r') Fail("Unterminated string", start);
            // Two quotes in a row stand for one apostrophe; a single one ends the part.
            if (FText[FPos] == '\'') {
              if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                part += '\'';
                FPos += 2;
                continue;
              }
              ++FPos;
              break;
            }
            part += FText[FPos++];
          }
          // Converted only once the part is complete, so a multi-byte UTF-8 sequence is not split.
          result += rtl::Utf8ToUtf16(part);
        } else if (c == '#') {
          size_t start = FPos++;
          if (Peek() == '$') {
            ++FPos;
            size_t h = FPos;
            while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
            // Four hexadecimal digits cover one UTF-16 unit. A character beyond that range takes
            // two codes in a row.
            if (h == FPos || FPos - h > 4) Fail("Invalid character code", start);
            result += static_cast<char16_t>(std::stoul(FText.substr(h, FPos - h), nullptr, 16));
          } else {
            size_t d = FPos;
            while (!AtEnd() && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
            // Five digits can still exceed a unit, for example 70000, hence the separate check
            // below.
            if (d == FPos || FPos - d > 5) Fail("Invalid character code", start);
            unsigned long code = std::stoul(FText.substr(d, FPos - d));
            if (code > 0xFFFF) Fail("Character code above 65535", start);
            result += static_cast<char16_t>(code);
          }
        } else {
          break;
        }
        any = true;
        // Tested after each part, so a long run of parts stops soon after passing the limit.
        if (result.size() > FLimits.MaxBytes) Fail("String too long");
      }
      if (!any) Fail("Expected a string");
      SkipBlanks();
      if (Peek() != '+') return result;
      ++FPos;
      SkipBlanks();
    }
  }

  // The first character decides the kind of value. Only lists and collections go deeper, so they
  // alone check the nesting here.
  TDfmValue ReadValue(int depth) {
    SkipBlanks();
    char c = Peek();
    if (AtEnd()) Fail("Expected a value");
    if (c == '\'' || c == '#') return TDfmValue::String(ReadString());
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '$') return ReadNumber();
    if (IsIdentStart(c)) return TDfmValue::Identifier(ReadIdent(true, "an identifier"));
    TDfmValue v;
    switch (c) {
      case '[': {
        ++FPos;
        v.Type = vaSet;
        SkipBlanks();
        // An empty set "[]" is allowed, but after a comma another element must follow.
        if (Peek() != ']') {
          for (;;) {
            v.Set.push_back(ReadIdent(false, "a set element"));
            SkipBlanks();
            if (Peek() == ',') {
              ++FPos;
              continue;
            }
            break;
          }
        }
        Expect(']');
        return v;
      }
      case '(': {
        Enter(depth + 1);
        ++FPos;
        v.Type = vaList;
        for (;;) {
          SkipBlanks();
          if (AtEnd()) Fail("Missing \")\"");
          if (Peek() == ')') break;
          // Remembered so that the error points at the item and not behind it.
          const size_t itemAt = FPos;
          v.List.push_back(ReadValue(depth + 1));
          // In the binary form the code of Null also marks the end of a list, so such a list could
          // not be written there.
          if (v.List.back().Type == vaNull) Fail("Null cannot stand inside a list", itemAt);
        }
        ++FPos;
        return v;
      }
      case '<': {
        Enter(depth + 1);
        ++FPos;
        v.Type = vaCollection;
        for (;;) {
          SkipBlanks();
          if (Peek() == '>') break;
          if (!PeekWord("item")) Fail("Expected \"item\" or \">\"");
          FPos += 4;
          TDfmItem item;
          SkipBlanks();
          if (Peek() == '[') {
            item.HasOrder = true;
            item.Order = ReadOrder();
            // Records the smallest integer kind for the order; the binary reader records the kind
            // it found in the data.
            item.OrderType = TDfmValue::Integer(item.Order).Type;
          }
          for (;;) {
            SkipBlanks();
            if (AtEnd()) Fail("Missing \"end\" of a collection item");
            if (PeekWord("end")) {
              FPos += 3;
              break;
            }
            item.Props.push_back(ReadProperty(depth + 1));
          }
          v.Items.push_back(std::move(item));
        }
        ++FPos;
        return v;
      }
      case '{': {
        size_t start = FPos++;
        v.Type = vaBinary;
        // Holds the first digit of a pair, or -1 when none is waiting. For "4A" it becomes 4, and
        // then 4 * 16 + 10 = 74 is stored. Blanks are skipped even between the two digits.
        int high = -1;
        for (;;) {
          if (AtEnd()) Fail("Missing \"}\"", start);
          char h = FText[FPos++];
          if (h == '}') break;
          if (h == ' ' || h == '\t' || h == '\r' || h == '\n') continue;
          int digit = std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                      : (h >= 'A' && h <= 'F')                    ? h - 'A' + 10
                      : (h >= 'a' && h <= 'f')                    ? h - 'a' + 10
                                                                  : -1;
          if (digit < 0) Fail("Invalid binary data", FPos - 1);
          if (high < 0) {
            high = digit;
          } else {
            v.Bytes += static_cast<char>(high * 16 + digit);
            high = -1;
          }
        }
        // A digit still waiting at the closing brace has no partner.
        if (high >= 0) Fail("Odd number of hexadecimal digits", FPos - 1);
        return v;
      }
      default: Fail(std::string("Unexpected character \"") + c + "\"");
    }
  }

  std::string FText;
  const TDfmLimits& FLimits;
  size_t FPos = 0;
};

// Checks the size before copying or converting, drops a byte order mark, and treats text that is
// not valid UTF-8 as ANSI. The readers after it can therefore rely on UTF-8.
std::string TextAsUtf8(std::string_view text, const TDfmLimits& limits) {
  if (text.size() > limits.MaxBytes)
    throw EDfmError("Form larger than " + std::to_string(limits.MaxBytes) + " bytes", 1, 1);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return rtl::IsValidUtf8(text) ? std::string(text) : rtl::AnsiToUtf8(text);
}

}  // namespace

TDfmObject ReadDfmText(std::string_view text, const TDfmLimits& limits) {
  TTextReader reader(TextAsUtf8(text, limits), limits);
  return reader.ReadRoot();
}

// Uses the default limits. They are declared before the reader because it keeps a reference to
// them.
TDfmValue ValueFromText(std::string_view text) {
  TDfmLimits limits;
  TTextReader reader(TextAsUtf8(text, limits), limits);
  return reader.ReadSingleValue();
}

// ---- the binary form ------------------------------------------------------------------------------------

namespace {

// Writes the 80-bit extended format by hand: a 64-bit mantissa with an explicit leading bit, then
// 15 exponent bits and the sign. For 1.0, frexp gives 0.5 and 1, so the exponent field is 16383
// and the mantissa 2^63.
void PutExtended(std::string& out, long double v) {
  uint64_t mantissa = 0;
  uint16_t se = 0;
  // signbit is used instead of a comparison so that negative zero keeps its sign.
  if (std::signbit(v)) se = 0x8000;
  long double a = std::fabs(v);
  if (std::isnan(v)) {
    se |= 0x7FFF;
    mantissa = 0xC000000000000000ULL;
  } else if (std::isinf(v)) {
    se |= 0x7FFF;
    mantissa = 0x8000000000000000ULL;
  } else if (a != 0) {
    int e = 0;
    long double m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    int biased = e - 1 + 16383;
    if (biased <= 0) {  // below the normal range: denormal
      // Numbers too small for the normal range are scaled by a fixed power of two, the same one
      // that GetExtended removes when the exponent field is 0.
      mantissa = static_cast<uint64_t>(std::ldexp(a, 16382 + 63));
      biased = 0;
    } else {
      mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    }
    se |= static_cast<uint16_t>(biased);
  }
  // Writing byte by byte, lowest first, makes the result independent of the byte order of the
  // machine.
  for (int i = 0; i < 8; ++i) out += static_cast<char>((mantissa >> (8 * i)) & 0xFF);
  out += static_cast<char>(se & 0xFF);
  out += static_cast<char>(se >> 8);
}

// The reverse of PutExtended. For 1.0 the mantissa 2^63 is scaled by 16383 - 16383 - 63, which
// gives 1 again.
long double GetExtended(const unsigned char* p) {
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | p[i];
  uint16_t se = static_cast<uint16_t>(p[8] | (p[9] << 8));
  bool negative = (se & 0x8000) != 0;
  int exponent = se & 0x7FFF;
  long double v;
  if (exponent == 0x7FFF)
    v = (mantissa << 1) ? std::numeric_limits<long double>::quiet_NaN() : std::numeric_limits<long double>::infinity();
  else if (exponent == 0)
    v = std::ldexp(static_cast<long double>(mantissa), -16382 - 63);
  else
    v = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
  return negative ? -v : v;
}

// Goes through the unsigned type so that the shifts work on the plain bit pattern of a negative
// number.
template <class T>
void PutLE(std::string& out, T v) {
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// The length has a single byte, so a longer name is refused instead of being written with a
// wrapped length.
void PutShortString(std::string& out, const std::string& s) {
  if (s.size() > 255) throw EDfmError("Name longer than 255 characters: " + s.substr(0, 40) + "...", 0, 0);
  out += static_cast<char>(s.size());
  out += s;
}

void PutValue(std::string& out, const TDfmValue& v);

// Writes the kind and then the number cut to that width. The caller must pass a kind that fits;
// PutValue and PutObject take care of that.
void PutInteger(std::string& out, TValueType type, int64_t n) {
  out += static_cast<char>(type);
  switch (type) {
    case vaInt8: PutLE<int8_t>(out, static_cast<int8_t>(n)); break;
    case vaInt16: PutLE<int16_t>(out, static_cast<int16_t>(n)); break;
    case vaInt32: PutLE<int32_t>(out, static_cast<int32_t>(n)); break;
    default: PutLE<int64_t>(out, n); break;
  }
}

// The final zero byte stands where the next name length would be, and EndOfList recognises it.
void PutProps(std::string& out, const std::vector<TDfmProperty>& props) {
  for (const TDfmProperty& p : props) {
    PutShortString(out, p.Name);
    PutValue(out, p.Value);
  }
  out += '\0';
}

// Writes the kind byte and then the data. Integers are handled first, because their kind may still
// change before it is written.
void PutValue(std::string& out, const TDfmValue& v) {
  switch (v.Type) {
    case vaInt8: case vaInt16: case vaInt32: case vaInt64: {
      // A kind too small for the number (a model changed by hand) widens rather than wraps.
      TValueType fit = TDfmValue::Integer(v.Int).Type;
      auto width = [](TValueType t) { return t == vaInt8 ? 1 : t == vaInt16 ? 2 : t == vaInt32 ? 4 : 8; };
      // A vaInt8 holding 300 is written as vaInt16, while a vaInt32 holding 5 stays vaInt32, so a
      // form read from binary keeps its widths.
      PutInteger(out, width(fit) > width(v.Type) ? fit : v.Type, v.Int);
      return;
    }
    default: break;
  }
  out += static_cast<char>(v.Type);
  switch (v.Type) {
    case vaNull: case vaFalse: case vaTrue: case vaNil: break;
    case vaExtended: PutExtended(out, v.Float); break;
    case vaDouble: case vaDate: {
      double d = static_cast<double>(v.Float);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      PutLE<uint64_t>(out, bits);
      break;
    }
    case vaSingle: {
      float f = static_cast<float>(v.Float);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutLE<uint32_t>(out, bits);
      break;
    }
    case vaCurrency: PutLE<int64_t>(out, v.Int); break;
    case vaString: case vaLString: {
      bool lossless = true;
      std::string ansi = rtl::Utf8ToAnsi(rtl::Utf16ToUtf8(v.Str), &lossless);
      // The kind byte is still the last byte of out here, so it can be replaced in place. This
      // works only as long as nothing is appended before it. The limit of 255 applies to the ANSI
      // bytes.
      if (!lossless || (v.Type == vaString && ansi.size() > 255)) {
        // Text the short or ANSI kinds cannot hold goes as a wide string instead of losing characters.
        out.back() = static_cast<char>(vaWString);
        PutLE<int32_t>(out, static_cast<int32_t>(v.Str.size()));
        for (char16_t c : v.Str) PutLE<uint16_t>(out, c);
        break;
      }
      if (v.Type == vaString)
        out += static_cast<char>(ansi.size());
      else
        PutLE<int32_t>(out, static_cast<int32_t>(ansi.size()));
      out += ansi;
      break;
    }
    case vaWString:
      // The length counts 16-bit units here; for vaUTF8String and vaLString it counts bytes.
      PutLE<int32_t>(out, static_cast<int32_t>(v.Str.size()));
      for (char16_t c : v.Str) PutLE<uint16_t>(out, c);
      break;
    case vaUTF8String: {
      std::string utf8 = rtl::Utf16ToUtf8(v.Str);
      PutLE<int32_t>(out, static_cast<int32_t>(utf8.size()));
      out += utf8;
      break;
    }
    case vaIdent: PutShortString(out, v.Ident); break;
    case vaSet:
      for (const std::string& e : v.Set) PutShortString(out, e);
      // An empty name closes the set, and the reader stops at it.
      out += '\0';
      break;
    case vaList:
      for (const TDfmValue& item : v.List) {
        // Its code is the end of the list.
        if (item.Type == vaNull) throw EDfmError("Null cannot stand inside a list in a binary form", 0, 0);
        PutValue(out, item);
      }
      out += '\0';
      break;
    case vaCollection:
      for (const TDfmItem& item : v.Items) {
        // An item starts with the vaList code, with its order number in front when it has one. A
        // zero byte in that place ends the collection.
        if (item.HasOrder) PutInteger(out, TDfmValue::Integer(item.Order).Type, item.Order);
        out += static_cast<char>(vaList);
        PutProps(out, item.Props);
      }
      out += '\0';
      break;
    case vaBinary:
      PutLE<int32_t>(out, static_cast<int32_t>(v.Bytes.size()));
      out += v.Bytes;
      break;
    default: break;
  }
}

// Writes an optional prefix, the class name, the name, the properties and the children, closed by
// a zero byte. A plain object without a position gets no prefix at all.
void PutObject(std::string& out, const TDfmObject& obj) {
  uint8_t flags = (obj.Kind == okInherited ? ffInherited : 0) | (obj.Kind == okInline ? ffInline : 0) |
                  (obj.HasPosition ? ffChildPos : 0);
  if (flags) {
    out += static_cast<char>(0xF0 | flags);
    if (obj.HasPosition) PutInteger(out, TDfmValue::Integer(obj.Position).Type, obj.Position);
  }
  PutShortString(out, obj.ClassName);
  PutShortString(out, obj.Name);
  PutProps(out, obj.Props);
  for (const TDfmObject& child : obj.Children) PutObject(out, child);
  out += '\0';
}

// Reads the binary form with one cursor, FPos, over bytes it does not own, so the caller's data
// and limits must outlive it. Data is consumed through Take, which checks the bounds; the few
// direct looks at FBytes test the position themselves.
class TBinaryReader {
 public:
  TBinaryReader(std::string_view bytes, const TDfmLimits& limits) : FBytes(bytes), FLimits(limits) {}

  // The resource header is optional, the signature is not. Bytes left over after the root object
  // are an error.
  TDfmObject ReadRoot(TResourceHeader* header) {
    if (FBytes.size() > FLimits.MaxBytes)
      Fail("Form larger than " + std::to_string(FLimits.MaxBytes) + " bytes");
    if (HasResourceHeader(FBytes)) ReadHeader(header);
    if (FBytes.substr(FPos, 4) != kBinarySignature) Fail("Missing the \"TPF0\" signature");
    FPos += 4;
    TDfmObject root = ReadObject(0);
    if (FPos != FBytes.size()) Fail(std::to_string(FBytes.size() - FPos) + " bytes after the root object");
    return root;
  }

 private:
  // Reports the current FPos as the offset, so callers that have read past the faulty spot set
  // FPos back first.
  [[noreturn]] void Fail(const std::string& message) const { throw EDfmError(message, 0, static_cast<int>(FPos)); }

  void ReadHeader(TResourceHeader* header) {
    // Skips the three marker bytes. A NUL-terminated name, 16 bits of flags and a 32-bit size of
    // the form follow.
    FPos = 3;
    const size_t nameEnd = FBytes.find('\0', FPos);
    if (nameEnd == std::string_view::npos) Fail("Unterminated resource name");
    TResourceHeader h;
    h.Name = std::string(FBytes.substr(FPos, nameEnd - FPos));
    FPos = nameEnd + 1;
    h.Flags = LE<uint16_t>();
    const size_t sizeAt = FPos;
    const uint32_t size = LE<uint32_t>();
    // The size must match the rest of the input exactly, neither more nor less. FPos goes back so
    // that the error points at the size field, and the 4 in the message is that field's own width.
    if (size != FBytes.size() - FPos) {
      FPos = sizeAt;
      Fail("The resource header gives " + std::to_string(size) + " bytes of form, but " +
           std::to_string(FBytes.size() - sizeAt - 4) + " follow");
    }
    // Assigned after the checks, so a bad header leaves the caller's object untouched. Without a
    // receiver the header is still checked.
    if (header) *header = std::move(h);
  }

  // The text writer would put such a value out as INF or NAN, which the text reader takes for an
  // identifier, so these values are refused on reading.
  void RequireFinite(long double value, size_t at) {
    if (std::isfinite(value)) return;
    FPos = at;
    Fail("Floating-point value that is infinite or not a number");
  }

  // The one place offsets into the input are checked.
  const unsigned char* Take(size_t count) {
    // Compares with the bytes left instead of adding to FPos, so a huge count cannot overflow the
    // sum.
    if (count > FBytes.size() - FPos) Fail("Unexpected end of data (" + std::to_string(count) + " bytes needed)");
    auto p = reinterpret_cast<const unsigned char*>(FBytes.data() + FPos);
    FPos += count;
    return p;
  }
  uint8_t Byte() { return *Take(1); }
  template <class T>
  T LE() {
    const unsigned char* p = Take(sizeof(T));
    std::make_unsigned_t<T> u = 0;
    // Starts at the highest byte and shifts down to the lowest, whatever the byte order of the
    // machine.
    for (size_t i = sizeof(T); i-- > 0;) u = static_cast<std::make_unsigned_t<T>>((u << 8) | p[i]);
    return static_cast<T>(u);
  }
  // Reads an element count and checks it against the data left before anything is allocated.
  // Dividing by the unit avoids an overflow in n * unit: with 10 bytes left and unit 2, at most 5
  // passes.
  size_t Length(size_t unit) {
    int32_t n = LE<int32_t>();
    if (n < 0) Fail("Negative length " + std::to_string(n));
    if (static_cast<size_t>(n) > (FBytes.size() - FPos) / unit)
      Fail("Length " + std::to_string(n) + " exceeds the data left (" + std::to_string(FBytes.size() - FPos) + " bytes)");
    return static_cast<size_t>(n);
  }
  std::string ShortString() {
    uint8_t n = Byte();
    const unsigned char* p = Take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  void Enter(int depth) const {
    if (depth > FLimits.MaxDepth) Fail("Nesting deeper than " + std::to_string(FLimits.MaxDepth) + " levels");
  }
  // Consumes the zero byte that closes a list. Another byte is left in place, as it is the start
  // of the next element.
  bool EndOfList() {
    if (FPos >= FBytes.size()) Fail("Unexpected end of data (list not closed)");
    if (FBytes[FPos] == 0) {
      ++FPos;
      return true;
    }
    return false;
  }

  std::vector<TDfmProperty> ReadProps(int depth) {
    std::vector<TDfmProperty> props;
    while (!EndOfList()) {
      TDfmProperty p;
      p.Name = ShortString();
      p.Value = ReadValue(depth);
      props.push_back(std::move(p));
    }
    return props;
  }

  TDfmValue ReadValue(int depth) {
    size_t at = FPos;
    uint8_t code = Byte();
    // vaDouble is the highest kind accepted. The check comes before the cast, so the switch below
    // sees no code above it.
    if (code > static_cast<uint8_t>(vaDouble)) {
      FPos = at;
      Fail("Unknown value type " + std::to_string(code));
    }
    TDfmValue v;
    v.Type = static_cast<TValueType>(code);
    switch (v.Type) {
      case vaNull: case vaFalse: case vaTrue: case vaNil: break;
      case vaInt8: v.Int = LE<int8_t>(); break;
      case vaInt16: v.Int = LE<int16_t>(); break;
      case vaInt32: v.Int = LE<int32_t>(); break;
      case vaInt64: v.Int = LE<int64_t>(); break;
      case vaExtended: v.Float = GetExtended(Take(10)); RequireFinite(v.Float, at); break;
      case vaDouble: case vaDate: {
        uint64_t bits = LE<uint64_t>();
        double d;
        std::memcpy(&d, &bits, 8);
        v.Float = d;
        RequireFinite(v.Float, at);
        break;
      }
      case vaSingle: {
        uint32_t bits = LE<uint32_t>();
        float f;
        std::memcpy(&f, &bits, 4);
        v.Float = f;
        RequireFinite(v.Float, at);
        break;
      }
      case vaCurrency: v.Int = LE<int64_t>(); break;
      case vaString: v.Str = rtl::Utf8ToUtf16(rtl::AnsiToUtf8(ShortString())); break;
      case vaLString: {
        size_t n = Length(1);
        // The bytes are ANSI and pass through UTF-8 to reach the UTF-16 of the model.
        v.Str = rtl::Utf8ToUtf16(rtl::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(Take(n)), n)));
        break;
      }
      case vaWString: {
        // The count is in 16-bit units, so the data takes twice as many bytes.
        size_t n = Length(2);
        const unsigned char* p = Take(n * 2);
        v.Str.resize(n);
        for (size_t i = 0; i < n; ++i) v.Str[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        break;
      }
      case vaUTF8String: {
        size_t n = Length(1);
        v.Str = rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(Take(n)), n));
        break;
      }
      case vaIdent: v.Ident = ShortString(); break;
      case vaSet:
        for (;;) {
          // A set has no count; an empty name ends it.
          std::string e = ShortString();
          if (e.empty()) break;
          v.Set.push_back(std::move(e));
        }
        break;
      case vaList:
        Enter(depth + 1);
        while (!EndOfList()) v.List.push_back(ReadValue(depth + 1));
        break;
      case vaCollection:
        Enter(depth + 1);
        while (!EndOfList()) {
          TDfmItem item;
          size_t itemAt = FPos;
          uint8_t next = Byte();
          // An integer code here means an order number before the item. The cursor steps back so
          // that ReadValue reads the code and the number together.
          if (next == static_cast<uint8_t>(vaInt8) || next == static_cast<uint8_t>(vaInt16) ||
              next == static_cast<uint8_t>(vaInt32)) {
            FPos = itemAt;
            TDfmValue order = ReadValue(depth + 1);
            item.HasOrder = true;
            item.Order = order.Int;
            item.OrderType = order.Type;
            // Moved forward so that an error below points at the byte after the order number.
            itemAt = FPos;
            next = Byte();
          }
          if (next != static_cast<uint8_t>(vaList)) {
            FPos = itemAt;
            Fail("Expected a collection item");
          }
          item.Props = ReadProps(depth + 1);
          v.Items.push_back(std::move(item));
        }
        break;
      case vaBinary: {
        size_t n = Length(1);
        v.Bytes.assign(reinterpret_cast<const char*>(Take(n)), n);
        break;
      }
    }
    return v;
  }

  TDfmObject ReadObject(int depth) {
    Enter(depth);
    TDfmObject obj;
    // A byte with its four high bits set is the flag prefix; otherwise it is the length of the
    // class name and stays unread.
    if (FPos < FBytes.size() && (static_cast<uint8_t>(FBytes[FPos]) & 0xF0) == 0xF0) {
      uint8_t flags = Byte() & 0x0F;
      // With both bits set, inline wins over inherited.
      obj.Kind = (flags & ffInline) ? okInline : (flags & ffInherited) ? okInherited : okObject;
      if (flags & ffChildPos) {
        TDfmValue pos = ReadValue(depth);
        if (!pos.IsInteger()) Fail("Expected the child position as a whole number");
        obj.HasPosition = true;
        obj.Position = pos.Int;
      }
    }
    obj.ClassName = ShortString();
    // Refused because neither text form of an object can do without a class name.
    if (obj.ClassName.empty()) Fail("Empty class name");
    obj.Name = ShortString();
    obj.Props = ReadProps(depth);
    while (!EndOfList()) obj.Children.push_back(ReadObject(depth + 1));
    return obj;
  }

  std::string_view FBytes;
  const TDfmLimits& FLimits;
  size_t FPos = 0;
};

}  // namespace

std::string WriteDfmBinary(const TDfmObject& root, const TResourceHeader* header) {
  // The form is built first because the header in front of it has to state its size.
  std::string form(kBinarySignature);
  PutObject(form, root);
  if (!header) return form;
  // The name is stored up to its first NUL, so one inside it would shift the fields that follow.
  if (header->Name.find('\0') != std::string::npos) throw EDfmError("Resource name with a NUL character", 0, 0);
  std::string out("\xFF\x0A\x00", 3);
  out += header->Name;
  out += '\0';
  PutLE<uint16_t>(out, header->Flags);
  PutLE<uint32_t>(out, static_cast<uint32_t>(form.size()));
  return out + form;
}

TDfmObject ReadDfmBinary(std::string_view bytes, const TDfmLimits& limits, TResourceHeader* header) {
  TBinaryReader reader(bytes, limits);
  return reader.ReadRoot(header);
}

// The first bytes decide: a signature or a resource header means binary, and anything else is read
// as text.
TDfmObject ReadDfm(std::string_view bytes, const TDfmLimits& limits) {
  return IsBinaryDfm(bytes) ? ReadDfmBinary(bytes, limits) : ReadDfmText(bytes, limits);
}

}  // namespace dfm
