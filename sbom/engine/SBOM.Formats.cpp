// Checks of the value formats the CycloneDX schema names, written to the RFCs its checker follows.
#include "SBOM.Formats.h"

#include <arpa/inet.h>

#include <string>

namespace zant::sbom {

namespace {

// Decides whether a text has the form of an e-mail address, a date-time, a date or an IRI
// reference, by scanning its UTF-8 bytes. Small character tests serve the checks of single parts,
// and the public functions split the text and hand each piece to the check it belongs to. A misfit
// is answered with false, and no state is kept between calls. Pieces must pass the digit test
// before they are turned into numbers, because the conversion does not look at what it gets.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAlnum(char c) { return IsDigit(c) || IsAlpha(c); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The cast matters: where char is signed, the bytes of a multi-byte UTF-8 character are negative
// and would fail a plain comparison with 0x80.
bool IsNonAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Counts the bytes that do not continue a character, which have the bits 10 on top. "é" is C3 A9,
// and only C3 is counted, so it gives 1.
size_t CodePoints(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Non-ASCII bytes are let through one by one, which admits UTF-8 names without decoding them.
bool IsAtext(char c) {
  return IsAlnum(c) || IsNonAscii(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Atoms joined by single dots: "a.b" fits, while "a..b", ".a" and "a." do not.
bool IsDotString(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      // Reading one ahead stays inside the text, because the test above has ruled out a dot in the
      // last place.
      if (text[i + 1] == '.') return false;
    } else if (!IsAtext(text[i])) {
      return false;
    }
  }
  return true;
}

bool IsQuotedString(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      // A backslash needs a partner before the closing quote. In the four characters "a\" it
      // stands at index 2, and 2 + 2 reaches the size, so the text is refused instead of taking
      // the closing quote as escaped.
      if (i + 2 >= text.size()) return false;
      // The index moves on here, so an escaped quote or backslash is not looked at again by the
      // loop.
      unsigned char next = static_cast<unsigned char>(text[++i]);
      if (next < 0x20 || next > 0x7E) return false;
    } else if (c == '"' || (c < 0x20) || c == 0x7F) {
      return false;
    }
  }
  return true;
}

// A decimal 0-255 without leading zeros.
bool IsSnum(std::string_view text) {
  // Three digits at most, which also keeps the sum below small: "255" fits, "256" fails on its
  // value and "01" on its leading zero.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

bool IsIPv4(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    // The fourth part takes all that is left. For "1.2.3.4.5" that is "4.5", which fails as a
    // number because of the dot, so extra parts need no test of their own.
    size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos || !IsSnum(text.substr(0, dot))) return false;
    text = part < 3 ? text.substr(dot + 1) : std::string_view();
  }
  return true;
}

bool IsAddressLiteral(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  std::string_view inner = text.substr(1, text.size() - 2);
  if (inner.size() > 5 && (inner.substr(0, 5) == "IPv6:" || inner.substr(0, 5) == "ipv6:" ||
                           inner.substr(0, 5) == "IPV6:" || inner.substr(0, 5) == "Ipv6:")) {
    // Copied into a string because inet_pton reads up to a terminating null, which a view does not
    // promise.
    std::string address(inner.substr(5));
    in6_addr parsed{};
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
  }
  return IsIPv4(inner);
}

// The limit of 63 counts bytes, so a non-ASCII letter uses up more than one. Hyphens may stand
// inside a label but not at its ends.
bool IsDomainLabel(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  auto letDig = [](char c) { return IsAlnum(c) || IsNonAscii(c); };
  if (!letDig(label.front()) || !letDig(label.back())) return false;
  for (char c : label)
    if (!letDig(c) && c != '-') return false;
  return true;
}

bool IsDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253) return false;
  size_t labels = 0;
  std::string_view last;
  for (size_t start = 0;;) {
    size_t dot = domain.find('.', start);
    std::string_view label = domain.substr(start, dot == std::string_view::npos ? domain.npos : dot - start);
    // Empty labels fail here, which refuses a leading dot, a trailing dot and two dots in a row.
    if (!IsDomainLabel(label)) return false;
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // "localhost" fails for having one label, and "example.c" because its last label is a single
  // character; "example.org" passes.
  return labels >= 2 && CodePoints(last) >= 2;
}

// Expects digits only. The callers test that first and pass at most four of them, so the value
// cannot overflow.
int Number(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (!IsDigit(c)) return false;
  return !text.empty();
}

// hh:mm:ss[.frac] followed by "Z" or a numeric offset; a leap second only at 23:59 UTC.
bool IsTimeWithZone(std::string_view text) {
  // Nine characters are the least that can fit, eight for "14:05:09" and one for "Z"; the test
  // also makes the fixed positions below readable.
  if (text.size() < 9 || text[2] != ':' || text[5] != ':') return false;
  std::string_view hh = text.substr(0, 2), mm = text.substr(3, 2), ss = text.substr(6, 2);
  if (!AllDigits(hh) || !AllDigits(mm) || !AllDigits(ss)) return false;
  size_t at = 8;
  if (at < text.size() && text[at] == '.') {
    size_t digits = at + 1;
    while (digits < text.size() && IsDigit(text[digits])) ++digits;
    // A dot needs at least one digit after it, so "14:05:09.Z" is refused.
    if (digits == at + 1) return false;
    at = digits;
  }
  std::string_view zone = text.substr(at);
  // These defaults already describe UTC, which is why the branch for "Z" has nothing to do.
  int zoneSign = 1, zoneH = 0, zoneM = 0;
  if (zone == "Z" || zone == "z") {
  } else if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
    zoneSign = zone[0] == '-' ? -1 : 1;
    std::string_view offset = zone.substr(1);
    // The three offset forms are brought to four digits, so that one pair of conversions serves
    // them all: "+01", "+0100" and "+01:00" all become "0100".
    std::string digits;
    if (offset.size() == 2 && AllDigits(offset)) {
      digits = std::string(offset) + "00";
    } else if (offset.size() == 4 && AllDigits(offset)) {
      digits = offset;
    } else if (offset.size() == 5 && offset[2] == ':' && AllDigits(offset.substr(0, 2)) && AllDigits(offset.substr(3))) {
      digits = std::string(offset.substr(0, 2)) + std::string(offset.substr(3));
    } else {
      return false;
    }
    zoneH = Number(std::string_view(digits).substr(0, 2));
    zoneM = Number(std::string_view(digits).substr(2, 2));
  } else {
    return false;
  }
  if (zoneH > 23 || zoneM > 59) return false;
  int hour = Number(hh), minute = Number(mm), second = Number(ss);
  if (hour <= 23 && minute <= 59 && second < 60) return true;
  // A second of 60 is judged in UTC, so the offset is taken off first, with a borrow from the hour
  // when the minutes go below zero. "05:29:60+05:30" gives minute -1 and hour -1.
  int utcMinute = minute - zoneM * zoneSign;
  int utcHour = hour - zoneH * zoneSign - (utcMinute < 0 ? 1 : 0);
  // The value -1 stands for the last minute or hour of the previous turn, that is 59 or 23. So
  // "00:59:60+01:00", with hour -1 and minute 59, passes as 23:59 UTC.
  return (utcHour == 23 || utcHour == -1) && (utcMinute == 59 || utcMinute == -1) && second < 61;
}

// Refuses an empty text, so a reference that starts with a colon has no valid scheme.
bool IsSchemeText(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return false;
  for (char c : text)
    if (!IsAlnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace

bool IsEmailAddress(std::string_view text) {
  if (CodePoints(text) > 1000 - 14) return false;
  // The last "@" divides the address, because a quoted local part may hold one itself, as in
  // "a@b"@example.org with the quotes kept.
  size_t at = text.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view local = text.substr(0, at);
  std::string_view domain = text.substr(at + 1);
  if (!IsDotString(local) && !IsQuotedString(local)) return false;
  // A domain in brackets is an IP address and would fail the label rules, so the first character
  // chooses the check.
  return domain.starts_with('[') ? IsAddressLiteral(domain) : IsDomain(domain);
}

bool IsDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return false;
  // Index 0 is a filler that lets the month number be used directly.
  static const int kDays[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = Number(y), month = Number(m), day = Number(d);
  // 2024 and 2000 are leap years, 1900 is not, as it divides by 100 but not by 400.
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // The month range is tested first, and && stops there, so kDays is not read out of bounds for
  // month 00 or 13.
  return month >= 1 && month <= 12 && day >= 1 && day <= (month == 2 && leap ? 29 : kDays[month]);
}

bool IsDateTime(std::string_view text) {
  // One separator, "T", "t" or white space, between the two halves.
  size_t separator = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == 'T' || c == 't' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // A second separator refuses the whole text, so a blank after the zone or next to the "T" is
      // an error, not something to trim.
      if (separator != std::string_view::npos) return false;
      separator = i;
    }
  }
  if (separator == std::string_view::npos) return false;
  return IsDate(text.substr(0, separator)) && IsTimeWithZone(text.substr(separator + 1));
}

bool IsIriReference(std::string_view text) {
  constexpr std::string_view kExcluded = " \"<>\\^`{|}";
  size_t hashes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || kExcluded.find(char(c)) != std::string_view::npos) return false;
    // Both digits must exist before they are read: "%4" at the end of the text is refused by the
    // length test.
    if (c == '%' && (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))) return false;
    // The first "#" starts the fragment, and a fragment cannot hold another one.
    if (c == '#' && ++hashes > 1) return false;
  }
  // A colon before the first "/", "?" or "#" ends a scheme; a relative reference cannot have one there.
  size_t colon = text.find(':');
  size_t delimiter = text.find_first_of("/?#");
  // "1a:b" fails because "1a" is no scheme, while "a/b:c" passes because its colon comes after a
  // slash. An empty text has neither and passes as a relative reference.
  if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter))
    return IsSchemeText(text.substr(0, colon));
  return true;
}

}  // namespace zant::sbom
