// Format, FormatFloat, FloatToStr and the number conversions, checked against Delphi's results.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "rtl/Format.h"

namespace {

// The tests run tables of inputs through the text and number conversions and compare each result
// with a fixed expectation. Format rows are evaluated while their table is built, error rows are
// kept as callables and run later, and the other tables hold plain values that a loop converts.
// Rounding is the thread through many rows, since the functions differ: Format and FormatFloat
// take halves away from zero, as MulDiv does, while Round takes them to the even neighbour. Failed
// conversions are checked for their exception and, for integers, for leaving the output variable
// alone.
struct TFormatRow {
  const char* Fmt;
  std::string Got;
  std::string Want;
};

// The format string serves as both the call's argument and the label in a failure message.
// __VA_OPT__ adds the comma only when arguments follow, which lets a row such as "%%" have none.
#define ROW(want, fmt, ...) TFormatRow{fmt, rtl::Format(fmt __VA_OPT__(, ) __VA_ARGS__), want}

TEST(Format, SpecifiersFollowDelphi) {
  // For integers the precision is a minimum digit count without the sign: -5 with "%.3d" gives
  // -005, and "%.1d" does not shorten 42. For strings it is a maximum length. Negative values
  // under %u and %x take the width of their C++ type, so -1 gives 8 or 16 hex digits. An explicit
  // index moves the running position: in "%1:s %s" the second specifier takes argument 2. With
  // "%*:s" the index itself comes from the arguments, so 1 selects "b". For %e the precision
  // counts all significant digits, so 3 gives 1.23.
  const std::vector<TFormatRow> rows = {
      ROW("abc", "%s", "abc"),
      ROW("x=abc;", "x=%s;", std::string("abc")),
      ROW("view", "%s", std::string_view("view")),
      ROW("c", "%s", 'c'),
      ROW("True/False", "%s/%s", true, false),
      ROW("", "%s", static_cast<const char*>(nullptr)),
      ROW("42", "%d", 42),
      ROW("-42", "%d", -42),
      ROW("1", "%d", true),
      ROW("-9223372036854775808", "%d", std::numeric_limits<int64_t>::min()),
      ROW("18446744073709551615", "%d", std::numeric_limits<uint64_t>::max()),
      ROW("   42", "%5d", 42),
      ROW("42   |", "%-5d|", 42),
      ROW("0042", "%.4d", 42),
      ROW("-005", "%.3d", -5),
      ROW("    -005", "%8.3d", -5),
      ROW("42", "%.1d", 42),
      ROW("4294967295", "%u", -1),
      ROW("18446744073709551615", "%u", int64_t{-1}),
      ROW("FF", "%x", 255),
      ROW("FF", "%X", 255),
      ROW("00FF", "%.4x", 255),
      ROW("FFFFFFFF", "%x", -1),
      ROW("FFFFFFFFFFFFFFFF", "%x", int64_t{-1}),
      ROW("  00AB", "%6.4x", 0xAB),
      ROW("a-b-a", "%0:s-%1:s-%0:s", "a", "b"),
      ROW("b c", "%1:s %s", "a", "b", "c"),
      ROW("ab      |", "%-8s|", "ab"),
      ROW("      ab|", "%8s|", "ab"),
      ROW("x  |", "%0:-3s|", "x"),
      ROW("abc", "%.3s", "abcdef"),
      ROW("    \xC3\xA4", "%5s", "\xC3\xA4"),   // width counts characters, not bytes
      ROW("\xC3\xA4\xC3\xB6", "%.2s", "\xC3\xA4\xC3\xB6\xC3\xBC"),
      ROW("   42", "%*d", 5, 42),
      ROW("7   |", "%-*d|", 4, 7),
      ROW("3.142", "%.*f", 3, 3.14159),
      ROW("    3.14", "%*.*f", 8, 2, 3.14159),
      ROW("b", "%*:s", 1, "b"),
      ROW("%", "%%"),
      ROW("100% x", "100%% %s", "x"),
      ROW("a", "%s", "a", "ignored"),
      ROW("1.50", "%f", 1.5),
      ROW("2.67", "%.2f", 2.675),  // the binary value lies below 2.675
      ROW("3", "%.0f", 2.5),       // halves go away from zero, unlike printf
      ROW("-3", "%.0f", -2.5),
      ROW("0.10", "%.2f", 0.1f),
      ROW("1,234,567.89", "%n", 1234567.891),
      ROW("1,235", "%.0n", 1234.5),
      ROW("-1,234.50", "%n", -1234.5),
      ROW("999.00", "%n", 999.0),
      ROW("\xC2\xA4" "1,234.50", "%m", 1234.5),
      ROW("(\xC2\xA4" "1,234.50)", "%m", -1234.5),
      ROW("1.23450000000000E+003", "%e", 1234.5),
      ROW("1.23E+003", "%.3e", 1234.5),
      ROW("-1.23E-004", "%.3e", -0.000123456),
      ROW("0.00000000000000E+000", "%e", 0.0),
      ROW("1234.5", "%g", 1234.5),
      ROW("0.1", "%g", 0.1),
      ROW("0000000000001234", "%p", reinterpret_cast<void*>(0x1234)),
      ROW("0000000000000000", "%p", nullptr),
      ROW("NAN INF", "%f %e", std::nan(""), std::numeric_limits<double>::infinity()),
  };
  for (const TFormatRow& r : rows) EXPECT_EQ(r.Got, r.Want) << "format " << r.Fmt;
}

TEST(Format, MismatchedOrMissingArgumentsRaise) {
  struct TErrorRow {
    const char* Fmt;
    // Wrapping the call delays it until EXPECT_THROW runs it; called directly, it would throw
    // while the table is being built.
    std::function<void()> Call;
  };
  // The first field is a label here, not always the format. In the last row the star takes the
  // only argument, 5, as its width, which leaves nothing for %d.
  const std::vector<TErrorRow> rows = {
      {"%d with a string", [] { rtl::Format("%d", "abc"); }},
      {"%s with an integer", [] { rtl::Format("%s", 5); }},
      {"%d without arguments", [] { rtl::Format("%d"); }},
      {"%s after the last argument", [] { rtl::Format("%s %s", "a"); }},
      {"%f with an integer", [] { rtl::Format("%f", 5); }},
      {"%d with a double", [] { rtl::Format("%d", 1.5); }},
      {"%x with a double", [] { rtl::Format("%x", 1.5); }},
      {"%p with an integer", [] { rtl::Format("%p", 5); }},
      {"%s with a pointer", [] { rtl::Format("%s", reinterpret_cast<void*>(1)); }},
      {"unknown type", [] { rtl::Format("%k", 1); }},
      {"dangling %", [] { rtl::Format("abc %"); }},
      {"specifier without type", [] { rtl::Format("%5", 1); }},
      {"index past the arguments", [] { rtl::Format("%1:s", "only"); }},
      {"* with a string", [] { rtl::Format("%*d", "x", 5); }},
      {"* without its value", [] { rtl::Format("%*d", 5); }},
  };
  for (const TErrorRow& r : rows) EXPECT_THROW(r.Call(), rtl::EConvertError) << r.Fmt;

  try {
    rtl::Format("%d items", "three");
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    // The message quotes the whole format string, not just the specifier that failed.
    EXPECT_EQ(e.Message(), "Format '%d items' invalid or incompatible with argument");
    EXPECT_STREQ(e.ClassName(), "EConvertError");
  }
}

TEST(Format, FormatFloatMasks) {
  struct TRow {
    const char* Mask;
    double Value;
    const char* Want;
  };
  // Sections stand for positive, negative and zero values, and a negative section shows the value
  // without its minus: -5 gives (5.00). Rounding 2.675 to 15 digits first makes it an exact half,
  // hence 2.68 where Format gives 2.67. In exponent masks the integer digits set the scale, so
  // "00.0E+0" writes 1234 as 12.3E+2. A carry shifts the exponent: 9.96 rounds to 10.0 and becomes
  // 1.0E+01. "E-" writes a sign for negative exponents only, and a percent sign is plain text that
  // does not scale the value.
  const TRow rows[] = {
      {"0", 1.5, "2"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.00", 2.675, "2.68"},  // 15 significant digits first, then half away from zero
      {"0.00", 1.005, "1.01"},
      {"0.00", 0, "0.00"},
      {"0.00", -0.001, "0.00"},
      {"0.##", 1, "1"},
      {"0.##", 1.5, "1.5"},
      {"0.##", 1.234, "1.23"},
      {"0.##", 1.235, "1.24"},
      {"0.0#", 2, "2.0"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0", 999.5, "1,000"},
      {"#,##0", 0, "0"},
      {"#,##0", 12, "12"},
      {"#.##", 0, ""},
      {"#.##", 0.5, ".5"},
      {"000", 7, "007"},
      {"000", 12345, "12345"},
      {"0", 1e20, "100000000000000000000"},
      {"0.0E+00", 1234, "1.2E+03"},
      {"0.00E+00", 0.000123456, "1.23E-04"},
      {"0.0E-00", 1234, "1.2E03"},
      {"0.0E-00", 0.01234, "1.2E-02"},
      {"0.0E+00", 0, "0.0E+00"},
      {"00.0E+0", 1234, "12.3E+2"},
      {"0.0E+00", 9.96, "1.0E+01"},
      {"0.00;(0.00)", -5, "(5.00)"},
      {"0.00;(0.00)", 5, "5.00"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"0.00;(0.00);\"zero\"", -0.001, "zero"},  // zero after rounding takes the zero section
      {"0.00;;\"zero\"", -5, "-5.00"},           // an empty section falls back to the first
      {"\"Total: \"0.00", 5, "Total: 5.00"},
      {"'#'0", 5, "#5"},
      {"0 %", 50, "50 %"},
      {"0.00 'kB;'", 1.5, "1.50 kB;"},
      {"", 1.5, "1.5"},
      {"0.00", std::nan(""), "NAN"},
      {"0.00", -std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const TRow& r : rows) EXPECT_EQ(rtl::FormatFloat(r.Mask, r.Value), r.Want) << r.Mask << " with " << r.Value;
}

TEST(Format, FloatToStrUsesFifteenDigitsGeneralForm) {
  struct TRow {
    double Value;
    const char* Want;
  };
  // The exponent form starts where the digits run out: 123456789012345 has 15 digits and stays
  // plain, while 1e15 needs 16 and becomes 1E15. At the small end 0.0001 is still plain and
  // 0.00001 is not. Fifteen digits also hide binary noise: 0.1 + 0.2 is slightly above 0.3 but
  // prints as 0.3. Negative zero loses its sign.
  const TRow rows[] = {
      {0.1, "0.1"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {100, "100"},
      {-2.5, "-2.5"},
      {0, "0"},
      {-0.0, "0"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},
      {-1.25e300, "-1.25E300"},
      {std::nan(""), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const TRow& r : rows) EXPECT_EQ(rtl::FloatToStr(r.Value), r.Want) << r.Value;
}

TEST(Format, IntegerTextRoundTrips) {
  EXPECT_EQ(rtl::IntToStr(0), "0");
  // The smallest value has no positive counterpart in int64_t, so negating it before taking digits
  // would overflow.
  EXPECT_EQ(rtl::IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(rtl::IntToStr(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(rtl::IntToHex(255, 4), "00FF");
  // The digit count is a minimum; six digits are not cut to two.
  EXPECT_EQ(rtl::IntToHex(0xABCDEF, 2), "ABCDEF");
  // The argument's type decides the width: an int of -1 gives 8 digits, an int64_t gives 16.
  EXPECT_EQ(rtl::IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(rtl::IntToHex(int64_t{-1}, 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(rtl::IntToHex(0, 0), "0");
  // Without the second argument, true is written as -1, not 1.
  EXPECT_EQ(rtl::BoolToStr(true), "-1");
  EXPECT_EQ(rtl::BoolToStr(false), "0");
  EXPECT_EQ(rtl::BoolToStr(true, true), "True");
  EXPECT_EQ(rtl::BoolToStr(false, true), "False");
}

TEST(Format, StrToIntAcceptsWhatDelphisValAccepts) {
  struct TRow {
    const char* Text;
    int32_t Want;
  };
  // Hex is read as a 32-bit pattern, so $FFFFFFFF is -1. A minus may precede the prefix, making
  // -$10 equal to -16.
  const TRow good[] = {
      {"42", 42},          {"  42", 42},          {"-42", -42},         {"+7", 7},
      {"007", 7},          {"$FF", 255},          {"0x1A", 26},         {"0X1a", 26},
      {"-$10", -16},       {"$FFFFFFFF", -1},     {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
  };
  for (const TRow& r : good) {
    int32_t v = 0;
    EXPECT_TRUE(rtl::TryStrToInt(r.Text, v)) << r.Text;
    EXPECT_EQ(v, r.Want) << r.Text;
    EXPECT_EQ(rtl::StrToInt(r.Text), r.Want) << r.Text;
  }
  // Leading blanks are accepted but trailing ones are not. The decimal bounds are exceeded by one
  // on either side, and $1FFFFFFFF needs 33 bits.
  const char* bad[] = {"", " ", "42 ", "4x", "2147483648", "-2147483649", "$", "0x", "1.5", "- 5", "$1FFFFFFFF", "x1"};
  for (const char* text : bad) {
    // No conversion here should yield 123, so any write to the variable on failure shows.
    int32_t v = 123;
    EXPECT_FALSE(rtl::TryStrToInt(text, v)) << text;
    EXPECT_EQ(v, 123) << "a failed parse leaves the value: " << text;
    EXPECT_EQ(rtl::StrToIntDef(text, -7), -7) << text;
    EXPECT_THROW(rtl::StrToInt(text), rtl::EConvertError) << text;
  }
  try {
    rtl::StrToInt("abc");
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }

  EXPECT_EQ(rtl::StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(rtl::StrToInt64("-9223372036854775808"), INT64_MIN);
  // As in the 32-bit case, the full hex pattern wraps to -1, while the decimal
  // 9223372036854775808, one above the maximum, is refused below.
  EXPECT_EQ(rtl::StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(rtl::StrToInt64("4294967296"), 4294967296LL);
  int64_t v64 = 0;
  EXPECT_FALSE(rtl::TryStrToInt64("9223372036854775808", v64));
  EXPECT_THROW(rtl::StrToInt64("1e3"), rtl::EConvertError);
  EXPECT_EQ(rtl::StrToInt64Def("", 5), 5);
}

TEST(Format, StrToFloatUsesInvariantSeparator) {
  struct TRow {
    const char* Text;
    double Want;
  };
  // Blanks are allowed on both sides here, unlike for integers. 1e-400 is too small for a double
  // and becomes 0, whereas the too large 1e400 is among the rejected texts.
  const TRow good[] = {
      {"1.5", 1.5}, {" 1.5 ", 1.5}, {"-1e3", -1000}, {".5", 0.5}, {"5.", 5},
      {"1E-2", 0.01}, {"+2.5E+1", 25}, {"0", 0}, {"1e-400", 0},
  };
  for (const TRow& r : good) {
    // Starts at a value that no row expects, so a conversion that succeeds without storing its
    // result is noticed, even for 0.
    double v = -1;
    EXPECT_TRUE(rtl::TryStrToFloat(r.Text, v)) << r.Text;
    EXPECT_EQ(v, r.Want) << r.Text;
  }
  EXPECT_EQ(rtl::StrToFloat("INF"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(rtl::StrToFloat("-inf"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(rtl::StrToFloat("NAN")));
  // The text keeps 15 digits, so the way back gives 0.333333333333333 and not the exact double of
  // 1.0 / 3.
  EXPECT_EQ(rtl::StrToFloat(rtl::FloatToStr(1.0 / 3)), 0.333333333333333);

  // "0x10" and "infinity" are forms that C's strtod accepts, so a parser built on it has to
  // exclude them itself.
  const char* bad[] = {"1,5", "", "  ", "e5", "1e", "0x10", "abc", "1e400", "1.5.2", "--1", "infinity", "1 5"};
  for (const char* text : bad) {
    double v = 9;
    EXPECT_FALSE(rtl::TryStrToFloat(text, v)) << text;
    EXPECT_EQ(rtl::StrToFloatDef(text, 2.5), 2.5) << text;
  }
  try {
    rtl::StrToFloat("1,5");
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1,5' is not a valid floating point value");
  }
}

TEST(Format, MulDivRoundsHalfAwayFromZero) {
  struct TRow {
    int32_t A, B, C, Want;
  };
  // 10 * 3 / 4 is 7.5 and gives 8; with one negative operand it gives -8. Below a half the result
  // drops: 1 / 3 gives 0, while 2 / 3 gives 1. A zero divisor and a result beyond 32 bits both
  // return -1, which can therefore also be an ordinary quotient.
  const TRow rows[] = {
      {10, 3, 4, 8},     {-10, 3, 4, -8},    {10, -3, 4, -8},  {-10, -3, 4, 8},   {10, 3, -4, -8},
      {1, 1, 3, 0},      {2, 1, 3, 1},       {5, 1, 2, 3},     {-5, 1, 2, -3},    {96, 120, 96, 120},
      {7, 9, 0, -1},     {INT32_MAX, 2, 1, -1},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},  // the product needs 64 bits
  };
  for (const TRow& r : rows) EXPECT_EQ(rtl::MulDiv(r.A, r.B, r.C), r.Want) << r.A << "*" << r.B << "/" << r.C;
}

TEST(Format, RoundIsBankersAndTruncGoesTowardZero) {
  struct TRow {
    double Value;
    int64_t Round, Trunc;
  };
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The last value is 2^52 + 1, where
  // doubles are 1 apart; adding 0.5 and truncating would land on ...498 instead of ...497.
  const TRow rows[] = {
      {2.5, 2, 2},    {3.5, 4, 3},    {-2.5, -2, -2}, {-3.5, -4, -3}, {0.5, 0, 0},   {1.5, 2, 1},
      {2.4, 2, 2},    {2.6, 3, 2},    {-2.6, -3, -2}, {-0.4, 0, 0},   {2.9, 3, 2},   {-2.9, -3, -2},
      {4503599627370497.0, 4503599627370497, 4503599627370497},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(rtl::Round(r.Value), r.Round) << r.Value;
    EXPECT_EQ(rtl::Trunc(r.Value), r.Trunc) << r.Value;
  }
  EXPECT_THROW(rtl::Round(std::nan("")), rtl::EInvalidOp);
  // 1e19 lies above the int64_t maximum of about 9.22e18, so there is no result to return and the
  // call raises.
  EXPECT_THROW(rtl::Round(1e19), rtl::EInvalidOp);
  EXPECT_THROW(rtl::Trunc(-std::numeric_limits<double>::infinity()), rtl::EInvalidOp);
  // -2^63 is exactly representable as a double and is the lowest int64_t, so the range check must
  // include it.
  EXPECT_EQ(rtl::Trunc(-9223372036854775808.0), INT64_MIN);
}

}  // namespace
