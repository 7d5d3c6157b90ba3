// Delphi-compatible Format, FormatFloat and the number conversions, independent of the C locale.
#include "rtl/Format.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "rtl/Strings.h"

namespace rtl {

namespace {

// A finite value as decimal digits: value = 0.D1D2D3... * 10^Exponent. No digits means zero.
struct TDecimal {
  // Taken from the sign bit, so -0.0 and values that later round to zero still have it set; the
  // text builders test IsZero() before they write a minus.
  bool Negative = false;
  std::string Digits;
  // The decimal point sits this many digits into Digits: 123.45 is "12345" with Exponent 3, and
  // 0.00123 is "123" with Exponent -2.
  int Exponent = 0;

  bool IsZero() const { return Digits.empty(); }
};

// Gives each value one form: the last digit is never '0', and zero has no digits and Exponent 0.
// GeneralForm depends on this to drop trailing zeros, and IsZero() to recognise zero.
void TrimTrailingZeros(TDecimal& d) {
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  if (d.Digits.empty()) d.Exponent = 0;
}

// Keeps the first keep digits, rounding half away from zero on the decimal digits.
void RoundToDigits(TDecimal& d, int keep) {
  if (keep >= static_cast<int>(d.Digits.size())) return;
  // A negative keep means that the last kept place lies more than one position above the first
  // digit, so the value is below a tenth of a unit there and becomes zero. An example is 0.004 to
  // one decimal, with keep -1.
  if (keep < 0) {
    d.Digits.clear();
    d.Exponent = 0;
    return;
  }
  const bool up = d.Digits[keep] >= '5';
  d.Digits.resize(keep);
  if (up) {
    // Carries through a run of nines. For 9.996 to two decimals keep is 3: "999" turns into "000",
    // then a '1' goes in front and Exponent rises from 1 to 2, giving 10. With keep 0 the loop is
    // skipped and the inserted '1' is the whole result, as when 0.05 becomes 0.1.
    int i = keep - 1;
    while (i >= 0 && d.Digits[i] == '9') d.Digits[i--] = '0';
    if (i < 0) {
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exponent;
    } else {
      ++d.Digits[i];
    }
  }
  TrimTrailingZeros(d);
}

// Exponent digits stand before the point, so keeping Exponent + decimals digits cuts at the wanted
// decimal place. The sum may be zero or negative for small values, which RoundToDigits handles.
void RoundToDecimals(TDecimal& d, int decimals) {
  if (!d.IsZero()) RoundToDigits(d, d.Exponent + decimals);
}

// 17 significant digits come straight from the binary value (as close to Delphi's 18-digit extended reading as a
// double allows); they are then rounded to the requested significant digits in decimal.
TDecimal ToDecimal(double value, int significant) {
  TDecimal d;
  d.Negative = std::signbit(value);
  const double a = std::fabs(value);
  if (a == 0) return d;
  char buf[64];
  // A precision of 16 counts only the digits after the point, which makes 17 significant ones.
  // to_chars writes '.' in any locale, so the fixed positions used below hold.
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16);
  std::string_view text(buf, res.ptr - buf);  // d.dddddddddddddddde[+-]xx
  const size_t e = text.find('e');
  d.Digits.push_back(text[0]);
  // Starts at index 2 to step over the point, and stops before the 'e'.
  d.Digits.append(text.substr(2, e - 2));
  int exp10 = 0;
  // from_chars rejects a leading '+', so that sign is skipped, while a '-' is left for it to read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exp10);
  // The text has one digit before the point and TDecimal has none, hence one more power of ten.
  d.Exponent = exp10 + 1;
  TrimTrailingZeros(d);
  RoundToDigits(d, significant);
  return d;
}

// Places outside the stored digits read as '0'. This supplies both the zeros between the point and
// the first digit (negative index) and those trimmed from the end.
char DigitAt(const TDecimal& d, int index) {
  return index >= 0 && index < static_cast<int>(d.Digits.size()) ? d.Digits[index] : '0';
}

// Restores trimmed zeros: "12" with Exponent 4 gives "1200". The result is empty for values below
// one, and callers decide whether to show a "0".
std::string IntegerDigits(const TDecimal& d) {
  std::string s;
  for (int i = 0; i < d.Exponent; ++i) s.push_back(DigitAt(d, i));
  return s;
}

std::string GroupThousands(const std::string& digits) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[i]);
    // Counts the digits still to come, so groups are formed from the right: 1234567 gets commas
    // where 6 and 3 digits remain. The input must hold digits only; a sign would be counted as
    // one.
    const size_t rest = n - 1 - i;
    if (rest > 0 && rest % 3 == 0) out.push_back(',');
  }
  return out;
}

// minDigits leaves out the sign: exponent 5 with minDigits 3 and plus set gives "+005". Without
// plus, only a negative exponent shows a sign.
std::string ExponentText(int exponent, int minDigits, bool plus) {
  std::string s = exponent < 0 ? "-" : (plus ? "+" : "");
  std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(digits.size()) < minDigits) s.append(minDigits - digits.size(), '0');
  return s + digits;
}

std::string SpecialValue(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// ffFixed / ffNumber: decimals digits after the point.
std::string FixedText(double value, int decimals, bool thousands) {
  TDecimal d = ToDecimal(value, 17);
  RoundToDecimals(d, decimals);
  std::string intPart = d.Exponent > 0 ? IntegerDigits(d) : "0";
  if (thousands) intPart = GroupThousands(intPart);
  // Decided after rounding, so -0.001 to two decimals prints "0.00" and not "-0.00".
  std::string s = d.Negative && !d.IsZero() ? "-" : "";
  s += intPart;
  if (decimals > 0) {
    s.push_back('.');
    // Index Exponent is the first decimal place. For 0.05 Exponent is -1, so the indices -1 and 0
    // yield '0' and '5'.
    for (int k = 0; k < decimals; ++k) s.push_back(DigitAt(d, d.Exponent + k));
  }
  return s;
}

// ffExponent: precision significant digits, "E", a sign and at least expDigits exponent digits.
std::string ExponentForm(double value, int precision, int expDigits) {
  // Expects precision to be at least 1, which FloatText ensures by clamping.
  TDecimal d = ToDecimal(value, precision);
  std::string s = d.Negative && !d.IsZero() ? "-" : "";
  s.push_back(DigitAt(d, 0));
  if (precision > 1) {
    s.push_back('.');
    for (int k = 1; k < precision; ++k) s.push_back(DigitAt(d, k));
  }
  s.push_back('E');
  // Scientific notation has one digit before the point, so its exponent is one less than Exponent.
  // Zero has no leading digit to place and is written with exponent 0.
  s += ExponentText(d.IsZero() ? 0 : d.Exponent - 1, expDigits, true);
  return s;
}

// ffGeneral: the shorter of fixed and scientific, trailing zeros removed.
std::string GeneralForm(double value, int precision, int expDigits) {
  TDecimal d = ToDecimal(value, precision);
  if (d.IsZero()) return "0";
  std::string s = d.Negative ? "-" : "";
  const int n = static_cast<int>(d.Digits.size());
  // Exponent is one above the scientific exponent, so 0.0001 (Exponent -3) stays fixed and 0.00001
  // becomes 1E-5. At precision 15, a 15-digit integer stays fixed and 1E15 does not.
  if (d.Exponent > precision || d.Exponent < -3) {
    s.push_back(d.Digits[0]);
    if (n > 1) s += "." + d.Digits.substr(1);
    s.push_back('E');
    s += ExponentText(d.Exponent - 1, expDigits, false);
    return s;
  }
  if (d.Exponent <= 0) {
    s += "0.";
    // For 0.00123 the Exponent of -2 gives the two zeros between the point and "123".
    s.append(-d.Exponent, '0');
    s += d.Digits;
    return s;
  }
  s += IntegerDigits(d);
  if (n > d.Exponent) s += "." + d.Digits.substr(d.Exponent);
  return s;
}

[[noreturn]] void InvalidFormat(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// One pass over a format string and its arguments.
class TFormatter {
 public:
  // Both members are views, so the format string and the argument records must outlive the
  // formatter.
  TFormatter(std::string_view fmt, std::span<const TVarRec> args) : FFmt(fmt), FArgs(args) {}

  std::string Run() {
    std::string out;
    size_t i = 0;
    const size_t n = FFmt.size();
    while (i < n) {
      const size_t pct = FFmt.find('%', i);
      if (pct == std::string_view::npos) {
        out.append(FFmt.substr(i));
        break;
      }
      out.append(FFmt.substr(i, pct - i));
      i = pct + 1;
      // A '%' at the very end has no type letter and is an error, not literal text.
      if (i >= n) Fail();
      if (FFmt[i] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      // Specifier takes i by reference and leaves it just past the type letter, where the search
      // for the next '%' resumes.
      out += Specifier(i);
    }
    return out;
  }

 private:
  [[noreturn]] void Fail() const { InvalidFormat(FFmt); }

  const TVarRec& NextArg() {
    // The lower bound matters because an index given as "*:" comes from an argument and can be
    // negative.
    if (FArgIndex < 0 || FArgIndex >= static_cast<int>(FArgs.size())) Fail();
    return FArgs[FArgIndex++];
  }

  // Serves "*" and consumes an argument like any conversion does. Bools and values outside the
  // int32_t range are refused, so the result fits the int fields of a specifier.
  int IntArg() {
    const TVarRec& a = NextArg();
    if (a.Kind == TVarRec::TKind::Int && a.VInt >= std::numeric_limits<int32_t>::min() &&
        a.VInt <= std::numeric_limits<int32_t>::max())
      return static_cast<int>(a.VInt);
    if (a.Kind == TVarRec::TKind::UInt && a.VUInt <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return static_cast<int>(a.VUInt);
    Fail();
  }

  // Digits or "*"; false when neither is there.
  bool Number(size_t& i, int& value) {
    if (i < FFmt.size() && FFmt[i] == '*') {
      ++i;
      value = IntArg();
      return true;
    }
    if (i >= FFmt.size() || FFmt[i] < '0' || FFmt[i] > '9') return false;
    int64_t v = 0;
    while (i < FFmt.size() && FFmt[i] >= '0' && FFmt[i] <= '9') {
      v = v * 10 + (FFmt[i++] - '0');
      // Checked after each digit, so v cannot overflow however long the digit run is.
      if (v > std::numeric_limits<int32_t>::max()) Fail();
    }
    value = static_cast<int>(v);
    return true;
  }

  // A leading number is ambiguous until the next character is seen: it is an index if ':' follows,
  // otherwise the width. "%1:-8.2f" reads as argument 1, left-aligned, width 8, precision 2, while
  // "%8d" has only a width.
  std::string Specifier(size_t& i) {
    int first = 0;
    bool left = false;
    int width = -1;
    int precision = -1;
    const bool hasFirst = Number(i, first);
    if (i < FFmt.size() && FFmt[i] == ':') {
      // Moves the argument position for good: after "%1:s" a plain "%s" takes argument 2. A ':'
      // with no number before it goes back to argument 0.
      FArgIndex = hasFirst ? first : 0;
      ++i;
      if (i < FFmt.size() && FFmt[i] == '-') left = true, ++i;
      Number(i, width);
    } else if (hasFirst) {
      width = first;
    } else {
      if (i < FFmt.size() && FFmt[i] == '-') left = true, ++i;
      Number(i, width);
    }
    if (i < FFmt.size() && FFmt[i] == '.') {
      ++i;
      // A '.' without digits means precision 0, which differs from the -1 of a missing precision,
      // where Convert applies its defaults.
      if (!Number(i, precision)) precision = 0;
    }
    if (i >= FFmt.size()) Fail();
    const char type = static_cast<char>(FFmt[i] >= 'a' && FFmt[i] <= 'z' ? FFmt[i] - 32 : FFmt[i]);
    ++i;
    // Runs after the width and precision are read, so with "%*.*f" the arguments must come in the
    // order width, precision, value.
    std::string text = Convert(type, precision);
    // Padding follows Utf16Length and not the byte count of the text. A negative width taken from
    // "*" is never above len and so adds no padding.
    const int len = static_cast<int>(Utf16Length(text));
    if (width > len) {
      if (left)
        text.append(width - len, ' ');
      else
        text.insert(0, width - len, ' ');
    }
    return text;
  }

  // The sign is not part of digits; Convert puts it in front afterwards, so -5 with precision 3
  // becomes "-005".
  static std::string PadDigits(std::string digits, int precision) {
    if (precision > static_cast<int>(digits.size())) digits.insert(0, precision - digits.size(), '0');
    return digits;
  }

  static uint64_t UnsignedBits(const TVarRec& a) {
    // Without the cut to 32 bits, an int of -1 would be widened first and print as
    // 18446744073709551615 instead of 4294967295.
    if (a.Kind == TVarRec::TKind::Int) return a.Narrow ? static_cast<uint32_t>(a.VInt) : static_cast<uint64_t>(a.VInt);
    if (a.Kind == TVarRec::TKind::Bool) return a.VBool ? 1 : 0;
    // Only UInt is left here, as the callers check IsInteger first; for other kinds this would
    // read the wrong union member.
    return a.VUInt;
  }

  static bool IsInteger(const TVarRec& a) {
    return a.Kind == TVarRec::TKind::Int || a.Kind == TVarRec::TKind::UInt || a.Kind == TVarRec::TKind::Bool;
  }

  std::string Convert(char type, int precision) {
    switch (type) {
      case 'D': {
        const TVarRec& a = NextArg();
        if (!IsInteger(a)) Fail();
        // Negating in unsigned arithmetic keeps the smallest int64_t valid: its magnitude,
        // 9223372036854775808, has no signed counterpart.
        if (a.Kind == TVarRec::TKind::Int && a.VInt < 0)
          return "-" + PadDigits(detail::UnsignedToStr(0 - static_cast<uint64_t>(a.VInt)), precision);
        return PadDigits(detail::UnsignedToStr(UnsignedBits(a)), precision);
      }
      case 'U': {
        const TVarRec& a = NextArg();
        if (!IsInteger(a)) Fail();
        return PadDigits(detail::UnsignedToStr(UnsignedBits(a)), precision);
      }
      case 'X': {
        const TVarRec& a = NextArg();
        if (!IsInteger(a)) Fail();
        return detail::HexOf(UnsignedBits(a), precision);
      }
      case 'E': case 'F': case 'G': case 'N': case 'M': {
        const TVarRec& a = NextArg();
        // Integers are not converted, so passing 1 to %f raises while 1.0 works.
        if (a.Kind != TVarRec::TKind::Float) Fail();
        return FloatText(type, a.VFloat, precision);
      }
      case 'S': {
        const TVarRec& a = NextArg();
        std::string s;
        if (a.Kind == TVarRec::TKind::String)
          s = a.VString;
        else if (a.Kind == TVarRec::TKind::Char)
          s = std::string(1, a.VChar);
        else if (a.Kind == TVarRec::TKind::Bool)
          s = a.VBool ? "True" : "False";
        else
          Fail();
        // For strings the precision is an upper limit on the length, whereas for integers it is a
        // minimum digit count.
        if (precision >= 0) s = LeftStr(s, precision);
        return s;
      }
      case 'P': {
        const TVarRec& a = NextArg();
        if (a.Kind != TVarRec::TKind::Pointer) Fail();
        // Two hexadecimal digits per byte, so a pointer is padded to its full width: 16 digits
        // where pointers have 64 bits.
        return detail::HexOf(reinterpret_cast<uintptr_t>(a.VPointer), 2 * sizeof(void*));
      }
      default:
        Fail();
    }
  }

  static std::string FloatText(char type, double v, int precision) {
    if (!std::isfinite(v)) return SpecialValue(v);
    switch (type) {
      case 'E':
      case 'G': {
        // A missing or negative precision gives 15, 0 gives 1, and anything above 15 is cut to 15.
        const int p = precision < 1 ? (precision == 0 ? 1 : 15) : (precision > 15 ? 15 : precision);
        return type == 'E' ? ExponentForm(v, p, 3) : GeneralForm(v, p, 3);
      }
      default: {
        // Two decimals when no precision is given, at most 18. The scientific fallback below
        // serves F, N and M alike, and there the text has neither separators nor a currency sign.
        const int decimals = precision < 0 ? 2 : (precision > 18 ? 18 : precision);
        // Beyond 18 integer digits Delphi's fixed formats switch to scientific notation.
        if (std::fabs(v) >= 1e18) return ExponentForm(v, 15, 3);
        if (type == 'F') return FixedText(v, decimals, false);
        // FixedText has already dropped the minus of a value that rounds to zero, so currency
        // shows parentheses only for a nonzero amount: -1234.5 gives "1,234.50" in parentheses
        // after the sign, but -0.001 gives a plain 0.00.
        std::string s = FixedText(v, decimals, true);
        if (type == 'N') return s;
        // Currency in the invariant settings: the generic currency sign in front, negatives in parentheses.
        if (s[0] == '-') return "(\u00A4" + s.substr(1) + ")";
        return "\u00A4" + s;
      }
    }
  }

  std::string_view FFmt;
  std::span<const TVarRec> FArgs;
  int FArgIndex = 0;
};

// ---- FormatFloat masks ----

// The parts of one mask section that decide how the number is laid out.
struct TMask {
  // Counts '0' and '#' alike, before the point.
  int IntPlaceholders = 0;
  // Placeholders from the first '0' to the point: 1 for "#,##0" and 3 for "0##", since a '#' after
  // a '0' is also filled.
  int MinIntDigits = 0;
  int DecPlaceholders = 0;
  // The place of the last '0' after the point: 3 for "0.0#0#", so the '#' before it always shows a
  // digit too.
  int MinDecimals = 0;
  bool Thousands = false;
  bool Scientific = false;
  bool HasPlaceholders = false;
};

// Calls visit(kind, text) for each token of a section: 'l' literal text, '0' or '#' placeholder, '.' point,
// ',' separator, 'E' exponent marker (text: "E+", "e-" ... followed by its zeros).
template <class Visit>
void ScanSection(std::string_view sec, Visit&& visit) {
  bool point = false;
  bool scientific = false;
  size_t i = 0;
  while (i < sec.size()) {
    const char c = sec[i];
    if (c == '"' || c == '\'') {
      const size_t close = sec.find(c, i + 1);
      // An unclosed quote makes the rest of the section literal.
      const size_t end = close == std::string_view::npos ? sec.size() : close;
      visit('l', sec.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? sec.size() : close + 1;
    } else if ((c == '0' || c == '#') && !scientific) {
      visit(c, sec.substr(i, 1));
      ++i;
    } else if (c == '.' && !point && !scientific) {
      // Only the first point is the decimal point; later ones fall through to the literal branch.
      point = true;
      visit('.', sec.substr(i, 1));
      ++i;
    } else if (c == ',' && !scientific) {
      visit(',', sec.substr(i, 1));
      ++i;
    } else if ((c == 'E' || c == 'e') && !scientific && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
      // From here on, digits, points and commas are literal text. An 'E' that no sign follows
      // never gets here and is literal as well.
      scientific = true;
      size_t j = i + 2;
      while (j < sec.size() && sec[j] == '0') ++j;
      visit('E', sec.substr(i, j - i));
      i = j;
    } else {
      // Works byte by byte; a multi-byte character comes out whole because its bytes are visited
      // one after another.
      visit('l', sec.substr(i, 1));
      ++i;
    }
  }
}

TMask AnalyseSection(std::string_view sec) {
  TMask m;
  bool afterPoint = false;
  int firstZero = -1;
  ScanSection(sec, [&](char kind, std::string_view) {
    switch (kind) {
      case '0':
      case '#':
        m.HasPlaceholders = true;
        if (afterPoint) {
          ++m.DecPlaceholders;
          // DecPlaceholders already includes this placeholder, so the last '0' seen leaves its own
          // one-based place.
          if (kind == '0') m.MinDecimals = m.DecPlaceholders;
        } else {
          if (kind == '0' && firstZero < 0) firstZero = m.IntPlaceholders;
          ++m.IntPlaceholders;
        }
        break;
      case '.':
        afterPoint = true;
        break;
      case ',':
        // The position of the comma is not recorded: one anywhere turns on grouping by threes for
        // the whole integer part.
        m.Thousands = true;
        break;
      case 'E':
        m.Scientific = true;
        break;
      default:
        break;
    }
  });
  // For "#,##0.00" there are 4 integer placeholders and firstZero is 3, which leaves a minimum of
  // 1.
  m.MinIntDigits = firstZero < 0 ? 0 : m.IntPlaceholders - firstZero;
  return m;
}

std::vector<std::string_view> SplitSections(std::string_view mask) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  // Holds the open quote character, so a ';' in quoted text does not split and the other kind of
  // quote inside is ordinary text.
  char quote = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(mask.substr(start, i - start));
      start = i + 1;
    }
  }
  // Added even when empty, so the result has at least one element and FormatFloat may read
  // sections[0] unchecked.
  sections.push_back(mask.substr(start));
  return sections;
}

// The digits a section shows, after rounding to what it can show.
struct TMaskNumber {
  std::string IntDigits;  // without separators, zero-padded to the minimum
  std::string Fraction;   // trailing zeros removed down to the minimum
  int Exponent = 0;
  // Describes the rounded value and not the input; FormatFloat uses it to pick the zero section
  // and to suppress the minus.
  bool Zero = true;
};

TMaskNumber RoundForMask(double absValue, const TMask& m) {
  TMaskNumber r;
  // Rounding to 15 digits first hides binary noise: 1.005 reads as 1.0049999999999999 at 17 digits
  // but as 1.005 here, so "0.00" gives 1.01 where Format with %.2f gives 1.00.
  TDecimal d = ToDecimal(absValue, 15);
  if (m.Scientific) {
    // At least one digit is kept, so a nonzero value is not taken for zero when the mask has an
    // exponent but no placeholders.
    RoundToDigits(d, std::max(1, m.IntPlaceholders + m.DecPlaceholders));
    r.Zero = d.IsZero();
    if (!r.Zero) {
      // The integer placeholders take the leading digits and the exponent makes up for them: 12345
      // gives 1.23E+04 with "0.00E+00" and 12.3E+3 with "00.0E+0". It is computed after rounding,
      // so a carry is included.
      r.Exponent = d.Exponent - m.IntPlaceholders;
      for (int k = 0; k < m.IntPlaceholders; ++k) r.IntDigits.push_back(DigitAt(d, k));
      for (int k = 0; k < m.DecPlaceholders; ++k) r.Fraction.push_back(DigitAt(d, m.IntPlaceholders + k));
    } else {
      r.Fraction.assign(m.DecPlaceholders, '0');
    }
  } else {
    RoundToDecimals(d, m.DecPlaceholders);
    r.Zero = d.IsZero();
    // Below one there are no integer digits unless a '0' asks for them in the padding step, so
    // "#.##" shows 0.5 as ".5".
    if (d.Exponent > 0) r.IntDigits = IntegerDigits(d);
    for (int k = 0; k < m.DecPlaceholders; ++k) r.Fraction.push_back(DigitAt(d, d.Exponent + k));
  }
  if (static_cast<int>(r.IntDigits.size()) < m.MinIntDigits)
    r.IntDigits.insert(0, m.MinIntDigits - r.IntDigits.size(), '0');
  while (static_cast<int>(r.Fraction.size()) > m.MinDecimals && r.Fraction.back() == '0') r.Fraction.pop_back();
  return r;
}

std::string ApplySection(std::string_view sec, const TMask& m, const TMaskNumber& num) {
  std::string out;
  const int len = static_cast<int>(num.IntDigits.size());
  int emitted = 0;  // integer digits written so far
  int intSeen = 0;
  int decSeen = 0;
  const bool group = m.Thousands && !m.Scientific;
  // Writes the pending integer digits up to and including lastIndex. A negative index writes
  // nothing, which is how a '#' without a digit stays blank.
  auto emitIntegerUpTo = [&](int lastIndex) {
    for (; emitted <= lastIndex && emitted < len; ++emitted) {
      out.push_back(num.IntDigits[emitted]);
      const int rest = len - 1 - emitted;
      if (group && rest > 0 && rest % 3 == 0) out.push_back(',');
    }
  };
  ScanSection(sec, [&](char kind, std::string_view text) {
    switch (kind) {
      case '0':
      case '#':
        if (intSeen < m.IntPlaceholders) {
          // Lines placeholders up with the digits from the right, and the first one takes any
          // surplus. With "0-00" and 12345 the indices are 2, 3 and 4, giving "123-45".
          emitIntegerUpTo(len - m.IntPlaceholders + intSeen);
          ++intSeen;
        } else {
          emitIntegerUpTo(len - 1);
          if (decSeen < static_cast<int>(num.Fraction.size())) out.push_back(num.Fraction[decSeen]);
          ++decSeen;
        }
        break;
      case '.':
        // Flushes integer digits that no placeholder has claimed, so ".00" shows 12.5 as "12.50".
        emitIntegerUpTo(len - 1);
        // The point goes away with the last decimal: "0.##" shows 3 as "3".
        if (!num.Fraction.empty()) out.push_back('.');
        break;
      case ',':
        break;
      case 'E':
        emitIntegerUpTo(len - 1);
        out.push_back(text[0]);
        // The token is the letter, the sign and then zeros, so its length less two is the minimum
        // exponent digit count. With '-' in the mask a positive exponent shows no sign.
        out += ExponentText(num.Exponent, static_cast<int>(text.size()) - 2, text[1] == '+');
        break;
      default:
        out.append(text);
        break;
    }
  });
  // The condition lets a section made only of quoted text, such as a word for zero, print without
  // any digits.
  if (m.HasPlaceholders) emitIntegerUpTo(len - 1);
  return out;
}

}  // namespace

std::string FormatArgs(std::string_view fmt, std::span<const TVarRec> args) { return TFormatter(fmt, args).Run(); }

std::string FloatToStr(double value) {
  if (!std::isfinite(value)) return SpecialValue(value);
  return GeneralForm(value, 15, 0);
}

std::string FormatFloat(std::string_view mask, double value) {
  if (!std::isfinite(value)) return SpecialValue(value);
  const std::vector<std::string_view> sections = SplitSections(mask);
  auto usable = [&](size_t k) { return k < sections.size() && !sections[k].empty(); };
  // Tested before the zero section is considered. With ";(0)" 5 falls back to "5" while -5 uses
  // its own section and gives "(5)".
  if (!usable(0) && !(value < 0 && usable(1))) return FloatToStr(value);

  const bool negative = value < 0;
  std::string_view sec = sections[0];
  bool sign = negative;
  if (negative && usable(1)) {
    sec = sections[1];
    // The negative section is expected to show the sign itself, so none is added.
    sign = false;
  }
  TMask m = AnalyseSection(sec);
  TMaskNumber num = RoundForMask(std::fabs(value), m);
  // Depends on the rounded number, so 0.04 under a "0.0" first section already selects the third.
  // The mask and digits are then rebuilt, as that section has its own placeholders.
  if (num.Zero && usable(2)) {
    sec = sections[2];
    m = AnalyseSection(sec);
    num = RoundForMask(0, m);
    sign = false;
  }
  std::string out = ApplySection(sec, m, num);
  if (sign && !num.Zero) out.insert(0, 1, '-');
  return out;
}

namespace detail {

std::string SignedToStr(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string UnsignedToStr(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string HexOf(uint64_t v, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  // Runs at least once so that 0 yields "0".
  do {
    s.insert(s.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  if (digits > static_cast<int>(s.size())) s.insert(0, digits - s.size(), '0');
  return s;
}

}  // namespace detail

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Delphi's Val for a signed integer of the given width.
bool ParseInteger(std::string_view s, int bits, int64_t& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Refuses an empty text as well as a sign or prefix with no digit after it.
  if (i >= s.size()) return false;
  const uint64_t patternMax = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  // The negative side reaches one further: for 32 bits the limit is 2147483648 with a minus and
  // 2147483647 without.
  const uint64_t magnitudeMax = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  uint64_t acc = 0;
  for (; i < s.size(); ++i) {
    const int digit = HexValue(s[i]);
    if (digit < 0 || (!hex && digit > 9)) return false;
    if (hex) {
      // Tested before the shift, which would otherwise push set bits out of the allowed width;
      // leading zeros do no harm.
      if (acc > (patternMax >> 4)) return false;
      acc = acc << 4 | static_cast<uint64_t>(digit);
    } else {
      // The test is rearranged so that nothing overflows. At the last digit of 2147483648 acc is
      // 214748364 and the limit is 214748363, so it fails; with a minus the limit is 214748364 and
      // it passes.
      if (acc > (magnitudeMax - digit) / 10) return false;
      acc = acc * 10 + digit;
    }
  }
  int64_t value;
  if (hex) {
    value = bits == 64 ? static_cast<int64_t>(acc) : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(acc)));
    if (negative) value = static_cast<int64_t>(0 - static_cast<uint64_t>(value));
    // Wraps the negated pattern back into 32 bits: "-$80000000" would be +2147483648 and becomes
    // -2147483648, so TryStrToInt can narrow it without loss.
    if (bits == 32) value = static_cast<int32_t>(static_cast<uint32_t>(value));
  } else {
    value = negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
  }
  // Written only on success, so a failed parse leaves the caller's variable untouched.
  out = value;
  return true;
}

[[noreturn]] void InvalidInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

locale_t CLocale() {
  // Created once, on first use, and kept for the life of the process. It makes strtod_l read '.'
  // as the decimal point whatever locale the program has set.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

bool TryStrToInt64(std::string_view s, int64_t& value) { return ParseInteger(s, 64, value); }

bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t defaultValue) {
  int32_t v;
  return TryStrToInt(s, v) ? v : defaultValue;
}

int64_t StrToInt64Def(std::string_view s, int64_t defaultValue) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : defaultValue;
}

bool TryStrToFloat(std::string_view s, double& value) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  std::string_view t = s.substr(b, e - b);
  std::string_view body = t.empty() || (t[0] != '+' && t[0] != '-') ? t : t.substr(1);
  if (SameText(body, "INF")) {
    value = t[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  // The size comparison refuses a signed NAN, while INF may carry either sign.
  if (SameText(body, "NAN") && body.size() == t.size()) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Check the grammar ourselves: strtod would also take hexadecimal floats, "infinity" and leading white space.
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Shared by both sides of the point, so "5." and ".5" are accepted but "." is not.
  size_t mantissaDigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissaDigits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  // A string_view need not end in a null character, which strtod_l needs to find the end.
  const std::string text(t);
  const double v = strtod_l(text.c_str(), nullptr, CLocale());
  if (std::isinf(v)) return false;  // overflow; underflow to zero or a subnormal is a value
  value = v;
  return true;
}

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view s, double defaultValue) {
  double v;
  return TryStrToFloat(s, v) ? v : defaultValue;
}

std::string BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? "True" : "False";
  return value ? "-1" : "0";
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  int64_t q = p / c;
  const int64_t r = p % c;
  const int64_t absR = r < 0 ? -r : r;
  // Widened before negation, because the smallest int32_t has no positive counterpart in 32 bits.
  const int64_t absC = c < 0 ? -static_cast<int64_t>(c) : c;
  // Division truncates toward zero, so a remainder of at least half moves q one step away from
  // zero: 7 * 1 / 2 goes from 3 to 4 and -7 * 1 / 2 from -3 to -4.
  if (2 * absR >= absC) q += ((p < 0) != (c < 0)) ? -1 : 1;
  // -1 is also an ordinary result, so callers can't tell an overflow from a true -1.
  if (q < std::numeric_limits<int32_t>::min() || q > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(q);
}

namespace {
int64_t ToInt64Checked(double r) {
  // 2^63 is exact as a double; every double in [-2^63, 2^63) converts.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw EInvalidOp("Invalid floating point operation");
  return static_cast<int64_t>(r);
}
}  // namespace

int64_t Round(double value) {
  if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
  double r = std::floor(value);
  const double diff = value - r;
  // At an exact half r moves up only when it is odd: 2.5 has floor 2 and stays, 3.5 goes to 4, and
  // -2.5 has floor -3 and goes to -2. fmod gives -1 for negative odd values, hence the test
  // against 0 and not 1.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  return ToInt64Checked(r);
}

int64_t Trunc(double value) {
  if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
  return ToInt64Checked(std::trunc(value));
}

}  // namespace rtl
