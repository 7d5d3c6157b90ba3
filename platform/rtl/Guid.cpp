// Run-time GUID parsing, formatting and creation.
#include "rtl/Guid.h"

#include <openssl/rand.h>

#include <cstdio>

#include "rtl/Exception.h"

namespace rtl {

// Converts TGUID values between binary and text and creates new ones. Parsing goes through
// detail::ParseGuid in the header, with TryStringToGUID returning nullopt and StringToGUID raising
// on the same failure. Formatting gives the braced upper-case form that the parser reads back.
std::string TGUID::ToString() const {
  char buf[39];
  // The text is 38 characters, so 39 bytes leave room for the terminating NUL.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, D2, D3, D4[0], D4[1],
                D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
  return buf;
}

std::string GUIDToString(const TGUID& g) { return g.ToString(); }

std::optional<TGUID> TryStringToGUID(std::string_view text) {
  TGUID g;
  if (!detail::ParseGuid(text, g)) return std::nullopt;
  return g;
}

TGUID StringToGUID(std::string_view text) {
  if (auto g = TryStringToGUID(text)) return *g;
  throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
}

TGUID CreateGUID() {
  uint8_t b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw EOSError("The system's random generator failed");
  // b[6] becomes the high byte of D3, so the third group of the text starts with 4.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  TGUID g;
  g.D1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  g.D2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  g.D3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
  return g;
}

}  // namespace rtl
