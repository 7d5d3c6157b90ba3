// TGUID: the 16-byte interface identifier, parsed at compile time from "{8-4-4-4-12}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  constexpr bool operator==(const TGUID& o) const {
    if (D1 != o.D1 || D2 != o.D2 || D3 != o.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (D4[i] != o.D4[i]) return false;
    return true;
  }
  constexpr bool IsEmpty() const { return *this == TGUID{}; }

  // "{0A5B3C7D-8E1F-4926-A4B0-6D3E9C2F7A15}": upper case, braced, as the IDE shows GUIDs.
  std::string ToString() const;
};

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses "{8-4-4-4-12}" (braces optional). Returns false on any deviation.
constexpr bool ParseGuid(std::string_view s, TGUID& g) {
  if (s.size() == 38) {
    if (s.front() != '{' || s.back() != '}') return false;
    s = s.substr(1, 36);
  }
  if (s.size() != 36) return false;
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  uint8_t bytes[16] = {};
  int n = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '-') {
      ++i;
      continue;
    }
    int hi = HexDigit(s[i]);
    int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
    if (hi < 0 || lo < 0 || n >= 16) return false;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (n != 16) return false;
  g.D1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  g.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.D3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
  return true;
}
}  // namespace detail

// Compile-time GUID literal; a malformed text fails the build when used in a constant expression.
consteval TGUID GuidOf(std::string_view text) {
  TGUID g;
  if (!detail::ParseGuid(text, g)) throw "malformed GUID literal";
  return g;
}

// Run-time parse; nothing on malformed text.
std::optional<TGUID> TryStringToGUID(std::string_view text);
// Run-time parse; raises EConvertError on malformed text.
TGUID StringToGUID(std::string_view text);
std::string GUIDToString(const TGUID& g);
// A new random (version 4) GUID from the system's cryptographic generator.
TGUID CreateGUID();

}  // namespace rtl
ZANT_PLATFORM_END

template <>
struct std::hash<rtl::TGUID> {
  size_t operator()(const rtl::TGUID& g) const noexcept {
    uint64_t a = (uint64_t(g.D1) << 32) | (uint64_t(g.D2) << 16) | g.D3;
    uint64_t b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 8) | g.D4[i];
    return std::hash<uint64_t>{}(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};
