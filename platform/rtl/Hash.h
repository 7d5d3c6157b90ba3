// Message digests, HMAC, Base64 and random bytes over OpenSSL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <initializer_list>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

enum class THashAlgorithm { MD5, SHA1, SHA256, SHA512 };

// Digests of bytes as lower-case hex.
std::string HashString(THashAlgorithm algorithm, std::string_view data);
std::string HashMD5(std::string_view data);
std::string HashSHA1(std::string_view data);
std::string HashSHA256(std::string_view data);
std::string HashSHA512(std::string_view data);

// Digest of a file's content, read in blocks. Raises EFileNotFoundException / EFOpenError / EInOutError naming the
// path when it cannot be read.
std::string HashFile(THashAlgorithm algorithm, const std::string& path);
std::string HashFileMD5(const std::string& path);
std::string HashFileSHA1(const std::string& path);
std::string HashFileSHA256(const std::string& path);
std::string HashFileSHA512(const std::string& path);
// The digests of several algorithms, in the order asked, from one read of the file; raises as HashFile does.
std::vector<std::string> HashFile(std::initializer_list<THashAlgorithm> algorithms, const std::string& path);

// The raw digest bytes (16, 20, 32 or 64 of them).
std::string HashRaw(THashAlgorithm algorithm, std::string_view data);
// HMAC-SHA256 as lower-case hex.
std::string HmacSHA256(std::string_view key, std::string_view data);

// Lower-case hex of arbitrary bytes.
std::string BytesToHex(std::string_view bytes);

// Base64 with the standard alphabet and '=' padding, on one line.
std::string Base64Encode(std::string_view bytes);
// Decodes standard Base64; line breaks, spaces and tabs are skipped. Raises EConvertError on a character outside the
// alphabet, misplaced padding or a length that is not a whole number of groups.
std::string Base64Decode(std::string_view text);
// The URL-safe alphabet ('-' and '_') without padding; decoding accepts it with or without padding.
std::string Base64UrlEncode(std::string_view bytes);
std::string Base64UrlDecode(std::string_view text);

// Cryptographically strong random bytes. Raises EInvalidOperation if the generator fails.
std::string RandomBytes(size_t count);

}  // namespace rtl
ZANT_PLATFORM_END
