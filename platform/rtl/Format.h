// Delphi-compatible number formatting and parsing: Format, FormatFloat, IntToStr, StrToInt, FloatToStr, Round.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

// One argument of Format, as Delphi's "array of const" element. Strings are viewed, not copied: the record lives
// only as long as the call it is made for.
struct TVarRec {
  enum class TKind : uint8_t { Int, UInt, Float, String, Char, Bool, Pointer };

  TKind Kind = TKind::Int;
  // The argument was a 32-bit (or narrower) integer: %u and %x show a negative one as its 32-bit pattern.
  bool Narrow = false;
  union {
    int64_t VInt;
    uint64_t VUInt;
    double VFloat;
    char VChar;
    bool VBool;
    const void* VPointer;
  };
  std::string_view VString;

  TVarRec(bool b) : Kind(TKind::Bool), VBool(b) {}
  TVarRec(char c) : Kind(TKind::Char), VChar(c) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  TVarRec(T v) : Narrow(sizeof(T) <= 4) {
    if constexpr (std::is_signed_v<T>) {
      Kind = TKind::Int;
      VInt = v;
    } else {
      Kind = TKind::UInt;
      VUInt = v;
    }
  }
  template <std::floating_point T>
  TVarRec(T v) : Kind(TKind::Float), VFloat(static_cast<double>(v)) {}
  TVarRec(std::string_view s) : Kind(TKind::String), VInt(0), VString(s) {}
  TVarRec(const std::string& s) : TVarRec(std::string_view(s)) {}
  TVarRec(const char* s) : TVarRec(s ? std::string_view(s) : std::string_view()) {}
  TVarRec(char* s) : TVarRec(static_cast<const char*>(s)) {}
  TVarRec(std::nullptr_t) : Kind(TKind::Pointer), VPointer(nullptr) {}
  template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>)
  TVarRec(T* p) : Kind(TKind::Pointer), VPointer(p) {}
};

// Delphi's Format over a span of argument records. The syntax of a specifier is
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with type one of d u e f g n m p s x (either case; hexadecimal digits are upper case as in Delphi), index, width
// and precision as digits or "*" (taken from the next argument, which must be an integer), and "%%" for "%".
// A missing argument, an argument of the wrong kind or a malformed specifier raises EConvertError
// "Format '<fmt>' invalid or incompatible with argument". Numbers use "." and "," whatever the locale.
std::string FormatArgs(std::string_view fmt, std::span<const TVarRec> args);

// rtl::Format("%s has %d items", name, count). Integers go to %d %u %x (and to "*"), floating point values to
// %e %f %g %n %m, strings and chars to %s, pointers to %p; bools print as "True"/"False" with %s and as 1/0
// with the integer types.
template <class... Args>
std::string Format(std::string_view fmt, const Args&... args) {
  const std::array<TVarRec, sizeof...(Args)> recs{TVarRec(args)...};
  return FormatArgs(fmt, std::span<const TVarRec>(recs.data(), recs.size()));
}

// Delphi's FormatFloat. Mask characters: "0" digit or zero, "#" digit or nothing, "." decimal point, ","
// thousands separators, "E+"/"E-"/"e+"/"e-" scientific notation (the zeros after it give the minimum exponent
// digits), '...' and "..." literal text, ";" sections for positive;negative;zero (an empty section falls back to
// the first). The value is taken to 15 significant digits and rounded half away from zero at the mask's last digit.
// An empty mask gives FloatToStr's form.
std::string FormatFloat(std::string_view mask, double value);

// Delphi's FloatToStr: 15 significant digits, fixed notation unless the exponent is below -4 or beyond 15
// ("0.1", "1E20", "1.5E-7"); "NAN", "INF", "-INF" for the special values.
std::string FloatToStr(double value);

namespace detail {
std::string SignedToStr(int64_t v);
std::string UnsignedToStr(uint64_t v);
std::string HexOf(uint64_t v, int digits);
}  // namespace detail

template <std::integral T>
std::string IntToStr(T value) {
  if constexpr (std::is_signed_v<T>)
    return detail::SignedToStr(value);
  else
    return detail::UnsignedToStr(value);
}

// Upper-case hexadecimal with at least digits digits; negative values show their two's complement at their own
// width (IntToHex(-1, 2) == "FFFFFFFF" for an int, 16 digits for an int64_t).
template <std::integral T>
std::string IntToHex(T value, int digits) {
  using U = std::make_unsigned_t<T>;
  return detail::HexOf(static_cast<uint64_t>(static_cast<U>(value)), digits);
}

// Parse as Delphi's Val: leading spaces, an optional sign, decimal digits or hexadecimal after "$", "0x" or "0X";
// nothing may follow. A hexadecimal text may use the full bit pattern of the type ("$FFFFFFFF" is -1).
// StrToInt and StrToInt64 raise EConvertError "'<s>' is not a valid integer value" on bad text or overflow.
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
bool TryStrToInt(std::string_view s, int32_t& value);
bool TryStrToInt64(std::string_view s, int64_t& value);
int32_t StrToIntDef(std::string_view s, int32_t defaultValue);
int64_t StrToInt64Def(std::string_view s, int64_t defaultValue);

// Parse "[sign] digits [. digits] [E [sign] digits]" with "." as decimal separator, blanks around allowed, and
// "INF", "-INF", "NAN" as FloatToStr writes them. StrToFloat raises EConvertError
// "'<s>' is not a valid floating point value" on bad text or overflow.
double StrToFloat(std::string_view s);
bool TryStrToFloat(std::string_view s, double& value);
double StrToFloatDef(std::string_view s, double defaultValue);

// "True"/"False" when useBoolStrs, else Delphi's "-1"/"0".
std::string BoolToStr(bool value, bool useBoolStrs = false);

// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when c is 0 or the result does not fit,
// as Windows answers.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Delphi's Round on doubles: to the nearest integer, halves to the even one (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Trunc: toward zero. Both raise EInvalidOp "Invalid floating point operation" for NaN, infinities and values
// outside the int64 range.
int64_t Round(double value);
int64_t Trunc(double value);

}  // namespace rtl
ZANT_PLATFORM_END
