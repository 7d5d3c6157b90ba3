// Message digests, HMAC, Base64 and random bytes over OpenSSL.
#include "rtl/Hash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "rtl/Files.h"


namespace rtl {
namespace {

// Computes digests, HMAC, hex, Base64 and random bytes by handing the cryptography to OpenSSL and
// doing the text encodings itself. A digest runs through NewContext, one or more updates and
// Finish, in that order, and the string and file functions differ mainly in where the bytes come
// from. Results stay raw until BytesToHex turns them into text. Standard and URL-safe Base64 share
// Encode and Decode, told apart by an alphabet or a flag. No state is kept between calls.
const EVP_MD* DigestOf(THashAlgorithm algorithm) {
  switch (algorithm) {
    case THashAlgorithm::MD5:
      return EVP_md5();
    case THashAlgorithm::SHA1:
      return EVP_sha1();
    case THashAlgorithm::SHA256:
      return EVP_sha256();
    case THashAlgorithm::SHA512:
      return EVP_sha512();
  }
  // Reached only by a value outside the enumeration, since the switch returns for its four
  // members.
  return EVP_sha256();
}

using TMdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Returns a context ready for updates. The owner is built before the check, so a context whose
// initialisation fails is still freed when the exception leaves.
TMdCtx NewContext(THashAlgorithm algorithm) {
  TMdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), DigestOf(algorithm), nullptr) != 1)
    throw EInvalidOperation("Cannot initialise the message digest");
  return ctx;
}

// Ends the computation and returns the raw digest, sized by what OpenSSL reports in len. The
// context takes no further updates afterwards unless it is initialised again.
std::string Finish(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, md, &len) != 1) throw EInvalidOperation("Cannot compute the message digest");
  return std::string(reinterpret_cast<const char*>(md), len);
}


// The position of a character is its 6-bit value, so the order must agree with ValueOf. The two
// alphabets differ only at 62 and 63.
constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Packs three bytes into 24 bits and emits them as four 6-bit indexes, highest first: "Man" is
// 0x4D616E, giving 19, 22, 5, 46 and so "TWFu".
std::string Encode(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended and spilling
  // into their neighbours in v.
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, and the missing ones count as zero bits. "M" gives "TQ" and "Ma"
    // gives "TWE", which padding extends to "TQ==" and "TWE=".
    uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

// Returns the 6-bit value, or -1 for a character outside the chosen alphabet. With url set, '+'
// and '/' are rejected just as '-' and '_' are without it.
int ValueOf(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

// Works in two passes: the first drops white space, counts padding and validates, and the second
// unpacks the bits. Positions in the error messages are zero-based and count the skipped
// characters too.
std::string Decode(std::string_view text, bool url) {
  std::string symbols;
  symbols.reserve(text.size());
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) throw EConvertError("Invalid Base64 text: data after padding at position " + std::to_string(i));
    if (ValueOf(c, url) < 0)
      throw EConvertError("Invalid Base64 text: character '" + std::string(1, c) + "' at position " +
                          std::to_string(i));
    symbols += c;
  }
  size_t rest = symbols.size() % 4;
  // A single left-over symbol carries 6 bits, too few for a byte, so it is refused in both modes.
  // Unpadded remainders of 2 or 3 pass only for the URL form. Once padding appears it must
  // complete the group: "TQ==" passes, "TQ=" does not.
  bool padOk = padding == 0 ? (rest != 1 && (url || rest == 0)) : (padding <= 2 && rest + padding == 4);
  if (!padOk) throw EConvertError("Invalid Base64 text: length is not a whole number of groups");

  std::string out;
  out.reserve(symbols.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : symbols) {
    // Old bits may shift out of the top of acc, because only the lowest 12 or fewer are still
    // needed. For "TQ", acc is 19 * 64 + 16 = 1232 with 12 bits; shifting right by 4 gives 77,
    // 'M', and the 4 bits left at the end are dropped.
    acc = (acc << 6) | static_cast<uint32_t>(ValueOf(c, url));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::string BytesToHex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    // A negative char would give a negative index into kHex.
    auto b = static_cast<unsigned char>(ch);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string HashRaw(THashAlgorithm algorithm, std::string_view data) {
  TMdCtx ctx = NewContext(algorithm);
  if (EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1)
    throw EInvalidOperation("Cannot compute the message digest");
  return Finish(ctx.get());
}

std::string HashString(THashAlgorithm algorithm, std::string_view data) { return BytesToHex(HashRaw(algorithm, data)); }
std::string HashMD5(std::string_view data) { return HashString(THashAlgorithm::MD5, data); }
std::string HashSHA1(std::string_view data) { return HashString(THashAlgorithm::SHA1, data); }
std::string HashSHA256(std::string_view data) { return HashString(THashAlgorithm::SHA256, data); }
std::string HashSHA512(std::string_view data) { return HashString(THashAlgorithm::SHA512, data); }

// The file is opened before the contexts are made, so an error in opening comes first. An empty
// algorithm list yields an empty result, though the file is still read through.
std::vector<std::string> HashFile(std::initializer_list<THashAlgorithm> algorithms, const std::string& path) {
  TFileReader file(path);
  std::vector<TMdCtx> contexts;
  for (THashAlgorithm algorithm : algorithms) contexts.push_back(NewContext(algorithm));
  char buf[65536];
  // A read of zero bytes ends the loop. Feeding the block to every context is what lets one pass
  // serve several algorithms with a fixed buffer.
  while (const size_t n = file.Read(buf, sizeof buf))
    for (auto& ctx : contexts) EVP_DigestUpdate(ctx.get(), buf, n);
  std::vector<std::string> digests;
  for (auto& ctx : contexts) digests.push_back(BytesToHex(Finish(ctx.get())));
  return digests;
}

// The braces select the list overload, whose result has exactly one element here, so front() is
// valid.
std::string HashFile(THashAlgorithm algorithm, const std::string& path) { return HashFile({algorithm}, path).front(); }

std::string HashFileMD5(const std::string& path) { return HashFile(THashAlgorithm::MD5, path); }
std::string HashFileSHA1(const std::string& path) { return HashFile(THashAlgorithm::SHA1, path); }
std::string HashFileSHA256(const std::string& path) { return HashFile(THashAlgorithm::SHA256, path); }
std::string HashFileSHA512(const std::string& path) { return HashFile(THashAlgorithm::SHA512, path); }

std::string HmacSHA256(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), md, &len) == nullptr)
    throw EInvalidOperation("Cannot compute the HMAC");
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string Base64Encode(std::string_view bytes) { return Encode(bytes, kStd, true); }
std::string Base64Decode(std::string_view text) { return Decode(text, false); }
std::string Base64UrlEncode(std::string_view bytes) { return Encode(bytes, kUrl, false); }
std::string Base64UrlDecode(std::string_view text) { return Decode(text, true); }

// Fills the string in place and returns it only when complete. A count of zero skips the loop and
// gives an empty string.
std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  for (size_t done = 0; done < count;) {
    // RAND_bytes takes an int length, so large requests are split: 3 GiB takes three rounds of 1
    // << 30 bytes.
    int chunk = static_cast<int>(std::min<size_t>(count - done, 1 << 30));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + done), chunk) != 1)
      throw EInvalidOperation("The random generator failed");
    done += static_cast<size_t>(chunk);
  }
  return out;
}

}  // namespace rtl
