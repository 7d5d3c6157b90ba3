// String helpers with Delphi's semantics over UTF-8 std::string, and the UTF-8 / UTF-16 conversions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

// Never throw: an ill-formed UTF-8 sequence (each maximal bad subpart) and a lone surrogate become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// The number of UTF-16 code units of a UTF-8 text, which is how Delphi counts characters; an ill-formed
// sequence counts as the one U+FFFD it would convert to.
size_t Utf16Length(std::string_view s);
// True when s is well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool IsValidUtf8(std::string_view s);
// Windows' ANSI code page 1252 (the Western code page of the IDE's machines). Its five unassigned bytes map to
// the C1 controls U+0081, U+008D, U+008F, U+0090, U+009D and back, as Windows' converter does, so every byte
// string survives the round trip. Utf8ToAnsi writes "?" for a character 1252 lacks (and for ill-formed UTF-8)
// and reports it through lossless.
std::string AnsiToUtf8(std::string_view s);
std::string Utf8ToAnsi(std::string_view s, bool* lossless = nullptr);

// Remove the characters up to and including the space (control characters too) from the ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Comparisons: the Text forms fold ASCII letters only (as upper case, as Delphi does); the Str forms compare
// bytes, which is code point order. Compare... returns < 0, 0 or > 0.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameStr(std::string_view a, std::string_view b);
int CompareStr(std::string_view a, std::string_view b);

// ASCII letters only; every other byte stays.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// For words the user sees: also Latin-1, Latin Extended-A, basic Greek and Cyrillic letters ("straße" keeps its ß).
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Delphi's argument orders: Starts/Ends take the part first, Contains takes the text first.
bool StartsText(std::string_view subText, std::string_view text);
bool EndsText(std::string_view subText, std::string_view text);
bool StartsStr(std::string_view subText, std::string_view text);
bool EndsStr(std::string_view subText, std::string_view text);
bool ContainsText(std::string_view text, std::string_view subText);
bool ContainsStr(std::string_view text, std::string_view subText);

// 1-based byte position of sub in s at or after offset (a byte position too), 0 when absent, when sub is empty
// or when offset is outside 1..s.size(). Byte positions pair with std::string::substr; LeftStr/RightStr/MidStr
// count UTF-16 code units instead.
int Pos(std::string_view sub, std::string_view s, int offset = 1);

enum TReplaceFlag : unsigned { rfReplaceAll = 1u << 0, rfIgnoreCase = 1u << 1 };
using TReplaceFlags = unsigned;  // rfReplaceAll | rfIgnoreCase, or 0

// Replaces the first (or, with rfReplaceAll, every) occurrence of oldPattern; rfIgnoreCase folds ASCII letters.
// An empty oldPattern leaves s as it is.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);

// Splits at every character of delimiters (a UTF-8 set of characters); empty parts are kept, an empty s gives none.
std::vector<std::string> SplitString(std::string_view s, std::string_view delimiters);

// Wraps s in quote characters, doubling the ones inside.
std::string QuotedStr(std::string_view s, char quote = '\'');
// The inverse of QuotedStr, as Delphi's AnsiDequotedStr: the text up to the closing quote with doubled quotes
// made single; s itself when it does not start with a quote or its closing quote is missing.
std::string DequotedStr(std::string_view s, char quote);

std::string StringOfChar(char c, int count);

// Parts of s counted in UTF-16 code units, as Delphi's LeftStr, RightStr and MidStr (start is 1-based; a start
// below 1 counts as 1). A character is never cut: one whose code units do not all fall inside is left out.
std::string LeftStr(std::string_view s, int count);
std::string RightStr(std::string_view s, int count);
std::string MidStr(std::string_view s, int start, int count);

// A Pascal identifier: an ASCII letter or "_", then letters, digits or "_"; with allowDots, such names
// joined by single dots ("Zant.Plugin.Base").
bool IsValidIdent(std::string_view s, bool allowDots = false);

namespace detail {
// Delphi's AnsiExtractQuotedStr: text[pos] must be quote; returns the quoted text with doubled quotes made single
// and moves pos past the closing quote (to the end when there is none). Returns "" and leaves pos when text[pos]
// is not quote.
std::string ExtractQuotedStr(std::string_view text, size_t& pos, char quote);
}  // namespace detail

}  // namespace rtl
ZANT_PLATFORM_END
