// AES-256-GCM data protection under a per-user key file that only its owner may read.
#include "win/DataProtection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "win/Environment.h"

namespace win {
namespace {

// Key file: kKeyMagic and then the raw 32-byte AES-256 key, 40 bytes in all. Changing any of these
// sizes or magics makes existing key files or protected blobs unreadable.
constexpr size_t kKeySize = 32;
constexpr char kKeyMagic[8] = {'Z', 'A', 'N', 'T', 'K', 'E', 'Y', '1'};
constexpr char kBlobMagic[4] = {'Z', 'D', 'P', '1'};
constexpr size_t kKeyIdSize = 8;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// magic, key id, nonce, description length; then the description, the cipher text and the tag.
constexpr size_t kFixedHeader = sizeof kBlobMagic + kKeyIdSize + kNonceSize + 4;

// Key bytes that are wiped when they go out of scope.
struct TKey {
  unsigned char Bytes[kKeySize];
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to
  // die.
  ~TKey() { OPENSSL_cleanse(Bytes, sizeof Bytes); }
};

// A failure with its Windows code and the detail SysErrorMessage gives.
struct TFailure {
  // ReadKey sets NTE_BAD_KEY_STATE when the key file does not exist; Open looks for that code to
  // reword the message.
  DWORD Code;
  std::string Detail;
};

std::string KeyFolder() { return GetKnownFolderPath(TKnownFolder::RoamingAppData) + "/.zant-keys"; }

// The mask strips the file-type bits, so a regular file with mode 0100640 prints as 0640.
std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Reads and checks the key file; the file must exist.
bool ReadKey(const std::string& path, TKey& key, TFailure& failure) {
  // O_NOFOLLOW refuses a symbolic link in place of the key file. The checks below use fstat on the
  // open descriptor, so they apply to the very file that is read, even if the path is replaced
  // meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    failure = {errno == ENOENT ? NTE_BAD_KEY_STATE : ERROR_ACCESS_DENIED,
               "cannot open the key file " + path + ": " + std::strerror(errno)};
    return false;
  }
  struct stat st;
  // One byte larger than a valid file: an overlong file reads as 41 bytes instead of 40 and is
  // refused as damaged.
  unsigned char buffer[sizeof kKeyMagic + kKeySize + 1];
  ssize_t n = -1;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    failure = {ERROR_ACCESS_DENIED, "the key file " + path + " is not a regular file; refused"};
    ok = false;
  } else if (ok && st.st_uid != ::geteuid()) {
    failure = {ERROR_ACCESS_DENIED, "the key file " + path + " belongs to another user; refused"};
    ok = false;
  } else if (ok && (st.st_mode & 077) != 0) {
    // Any permission bit for group or others is enough to refuse: 0640 & 077 leaves 040, while
    // 0600 leaves 0.
    failure = {ERROR_ACCESS_DENIED, "the key file " + path + " is open to other users (mode " + Octal(st.st_mode) +
                                        "); refused"};
    ok = false;
  }
  if (ok) n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  // A failed read gives -1 and a short file gives fewer than 40 bytes, so both end here too.
  if (ok && (n != static_cast<ssize_t>(sizeof kKeyMagic + kKeySize) ||
             std::memcmp(buffer, kKeyMagic, sizeof kKeyMagic) != 0)) {
    failure = {ERROR_ACCESS_DENIED, "the key file " + path + " is damaged; refused"};
    ok = false;
  }
  if (ok) std::memcpy(key.Bytes, buffer + sizeof kKeyMagic, kKeySize);
  // The buffer still holds the key, so it is wiped whether or not the checks passed.
  OPENSSL_cleanse(buffer, sizeof buffer);
  return ok;
}

// Makes the key file when it is missing. Two processes may race here: the file is linked into place, so the
// first one wins and the other uses its key.
bool CreateKey(const std::string& path, TFailure& failure) {
  std::string folder = KeyFolder();
  // Only the parent folders are made here; the key folder itself is left to mkdir so that it is
  // created with mode 0700.
  rtl::ForceDirectories(folder.substr(0, folder.rfind('/')));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    failure = {ERROR_ACCESS_DENIED, "cannot create the key folder " + folder + ": " + std::strerror(errno)};
    return false;
  }
  // The temporary file lies in the key folder because link cannot cross file systems.
  std::string temp = folder + "/.dpapi.key.XXXXXX";
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) {
    failure = {ERROR_ACCESS_DENIED, "cannot create the key file in " + folder + ": " + std::strerror(errno)};
    return false;
  }
  unsigned char content[sizeof kKeyMagic + kKeySize];
  std::memcpy(content, kKeyMagic, sizeof kKeyMagic);
  bool ok = RAND_bytes(content + sizeof kKeyMagic, kKeySize) == 1;
  // fsync comes before link, so the final name appears only once the complete key has been
  // flushed.
  ok = ok && ::fchmod(fd, 0600) == 0 && ::write(fd, content, sizeof content) == static_cast<ssize_t>(sizeof content) &&
       ::fsync(fd) == 0;
  OPENSSL_cleanse(content, sizeof content);
  ::close(fd);
  // link, unlike rename, never replaces an existing file. EEXIST means that another process was
  // first; its key stays, and this one is dropped with the temporary file.
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  // Saved because unlink may change errno before the message is built.
  int error = errno;
  ::unlink(temp.c_str());
  if (!ok) failure = {ERROR_ACCESS_DENIED, "cannot create the key file " + path + ": " + std::strerror(error)};
  return ok;
}

// Protecting passes create = true. Unprotecting passes false, since a fresh key could not open
// existing data. Even after CreateKey the key is read back from the file, so that processes racing
// to create it end up with the same one.
bool LoadKey(bool create, TKey& key, TFailure& failure) {
  std::string path = DataProtectionKeyFileName();
  // Only a missing file leads to creation; for other access errors ReadKey runs and reports the
  // cause.
  if (create && ::access(path.c_str(), F_OK) != 0 && errno == ENOENT && !CreateKey(path, failure)) return false;
  return ReadKey(path, key, failure);
}

// The id is the first 8 bytes of SHA-256 over the label and the key. It is stored in clear in each
// blob and lets Open tell a wrong key from damaged data. Changing the label would change the id,
// and existing blobs would be refused.
void KeyId(const TKey& key, unsigned char* id) {
  static const char label[] = "zant data protection key id";
  // sizeof label counts the terminating NUL, which is left out of the hash.
  unsigned char input[sizeof label - 1 + kKeySize];
  std::memcpy(input, label, sizeof label - 1);
  std::memcpy(input + sizeof label - 1, key.Bytes, kKeySize);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  EVP_Digest(input, sizeof input, digest, &digestSize, EVP_sha256(), nullptr);
  OPENSSL_cleanse(input, sizeof input);
  std::memcpy(id, digest, kKeyIdSize);
}

// Little-endian whatever the host's byte order: 300 (0x12C) is stored as 2C 01 00 00.
void PutU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t GetU32(const unsigned char* p) {
  // Each byte is widened before the shift; as a plain int, a high byte shifted by 24 could reach
  // the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

using TCipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Encrypts into a LocalAlloc block; false only when OpenSSL fails.
bool Seal(const TKey& key, std::string_view plain, std::string_view description, std::string_view entropy,
          DATA_BLOB& out) {
  size_t headerSize = kFixedHeader + description.size();
  // The cipher text is as long as the plain text. With a 5-byte description and 10 bytes of data:
  // header 28 + 5 = 33, total 33 + 10 + 16 = 59.
  size_t total = headerSize + plain.size() + kTagSize;
  auto* blob = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, total));
  if (!blob) return false;
  unsigned char* p = blob;
  std::memcpy(p, kBlobMagic, sizeof kBlobMagic);
  p += sizeof kBlobMagic;
  KeyId(key, p);
  p += kKeyIdSize;
  // Only the place is remembered here; RAND_bytes fills it below.
  unsigned char* nonce = p;
  p += kNonceSize;
  PutU32(p, static_cast<uint32_t>(description.size()));
  p += 4;
  if (!description.empty()) std::memcpy(p, description.data(), description.size());
  TCipher ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  // The order matters. The nonce must be in the header before the header is authenticated, and its
  // length must be set before key and nonce are. GCM must not use a nonce twice under one key,
  // hence a random one per call. Updates with a null output only authenticate: the header, and so
  // the description, stays readable but cannot be altered unnoticed, and the entropy is bound to
  // the blob without being stored in it.
  bool ok = ctx && RAND_bytes(nonce, kNonceSize) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.Bytes, nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, blob, static_cast<int>(headerSize)) == 1 &&
            (entropy.empty() ||
             EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(entropy.data()),
                               static_cast<int>(entropy.size())) == 1) &&
            EVP_EncryptUpdate(ctx.get(), blob + headerSize, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), blob + headerSize + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, blob + headerSize + plain.size()) == 1;
  if (!ok) {
    LocalFree(blob);
    return false;
  }
  // The block now belongs to the caller, who releases it with LocalFree.
  out.pbData = blob;
  out.cbData = static_cast<DWORD>(total);
  return true;
}

// Undoes Seal. The checks run from cheap to costly: size and magic, description length, key, key
// id, and finally the GCM tag. On failure out and description are left untouched.
bool Open(std::string_view blobText, std::string_view entropy, DATA_BLOB& out, std::string* description,
          TFailure& failure) {
  const auto* blob = reinterpret_cast<const unsigned char*>(blobText.data());
  size_t size = blobText.size();
  // The smallest blob is 28 + 16 = 44 bytes. This also keeps the subtractions below from wrapping
  // around.
  if (size < kFixedHeader + kTagSize || std::memcmp(blob, kBlobMagic, sizeof kBlobMagic) != 0) {
    failure = {ERROR_INVALID_DATA, "the data is not protected data"};
    return false;
  }
  uint32_t descriptionSize = GetU32(blob + kFixedHeader - 4);
  // The length comes from the blob and is not yet authenticated, so it is bounded before use. In a
  // 59-byte blob at most 59 - 28 - 16 = 15 is accepted.
  if (descriptionSize > size - kFixedHeader - kTagSize) {
    failure = {ERROR_INVALID_DATA, "the protected data is damaged"};
    return false;
  }
  TKey key;
  if (!LoadKey(false, key, failure)) {
    if (failure.Code == NTE_BAD_KEY_STATE) failure.Detail = "the data was protected under another key (" + failure.Detail + ")";
    return false;
  }
  unsigned char id[kKeyIdSize];
  KeyId(key, id);
  if (std::memcmp(id, blob + sizeof kBlobMagic, kKeyIdSize) != 0) {
    failure = {NTE_BAD_KEY_STATE, "the data was protected under another key"};
    return false;
  }
  size_t headerSize = kFixedHeader + descriptionSize;
  size_t plainSize = size - headerSize - kTagSize;
  const unsigned char* nonce = blob + sizeof kBlobMagic + kKeyIdSize;
  // At least one byte is requested, so empty plain text still gets a block of its own.
  auto* plain = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, plainSize ? plainSize : 1));
  unsigned char tag[kTagSize];
  // Copied because EVP_CIPHER_CTX_ctrl takes a non-const pointer and the blob is const.
  std::memcpy(tag, blob + size - kTagSize, kTagSize);
  TCipher ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  // Header and entropy must be fed in the same order as in Seal. Decryption writes plain text
  // before the tag is checked; only EVP_DecryptFinal_ex decides whether it is genuine.
  bool ok = plain && ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.Bytes, nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, blob, static_cast<int>(headerSize)) == 1 &&
            (entropy.empty() ||
             EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(entropy.data()),
                               static_cast<int>(entropy.size())) == 1) &&
            EVP_DecryptUpdate(ctx.get(), plain, &len, blob + headerSize, static_cast<int>(plainSize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), plain + len, &len) == 1;
  if (!ok) {
    // LocalFree wipes the unverified plain text, so it never reaches the caller.
    LocalFree(plain);
    failure = {ERROR_INVALID_DATA, "the protected data is damaged or was protected with other entropy"};
    return false;
  }
  if (description) description->assign(reinterpret_cast<const char*>(blob + kFixedHeader), descriptionSize);
  out.pbData = plain;
  out.cbData = static_cast<DWORD>(plainSize);
  return true;
}

// A null blob and an empty one both give an empty view, so missing entropy and empty entropy count
// as the same.
std::string_view View(const DATA_BLOB* blob) {
  if (!blob || !blob->pbData) return {};
  return {reinterpret_cast<const char*>(blob->pbData), blob->cbData};
}

BOOL Fail(const TFailure& failure) {
  SetLastErrorWithDetail(failure.Code, failure.Detail);
  return FALSE;
}

// Must directly follow the failed call, before anything else replaces the last error.
[[noreturn]] void RaiseLast() {
  DWORD code = GetLastError();
  throw rtl::EOSError(SysErrorMessage(code), static_cast<int32_t>(code));
}

// Blocks from LocalAlloc carry their size in front, so LocalFree can wipe them.
constexpr size_t kAllocHeader = 16;

}  // namespace

// The result points 16 bytes into the malloc block, behind the stored size, so it may be released
// only with LocalFree, never with free.
void* LocalAlloc(UINT flags, size_t bytes) {
  auto* block = static_cast<unsigned char*>(std::malloc(kAllocHeader + bytes));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(block, &bytes, sizeof bytes);
  if (flags & LMEM_ZEROINIT) std::memset(block + kAllocHeader, 0, bytes);
  return block + kAllocHeader;
}

void* LocalFree(void* memory) {
  if (!memory) return nullptr;
  auto* block = static_cast<unsigned char*>(memory) - kAllocHeader;
  size_t bytes;
  std::memcpy(&bytes, block, sizeof bytes);
  // The size stored by LocalAlloc tells how much to wipe, so callers need not clear secrets
  // themselves.
  OPENSSL_cleanse(block, kAllocHeader + bytes);
  std::free(block);
  return nullptr;
}

std::string DataProtectionKeyFileName() { return KeyFolder() + "/dpapi.key"; }

BOOL CryptProtectData(const DATA_BLOB* dataIn, const char* dataDescr, const DATA_BLOB* optionalEntropy, void*, void*,
                      DWORD flags, DATA_BLOB* dataOut) {
  // Reset first, so a failed call leaves no stale pointer. For this reason dataIn and dataOut must
  // be different structures.
  if (dataOut) *dataOut = DATA_BLOB{};
  if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData)) return Fail({ERROR_INVALID_PARAMETER, {}});
  if (flags & CRYPTPROTECT_LOCAL_MACHINE)
    return Fail({ERROR_NOT_SUPPORTED, "data protection for the whole machine is not available; protect for the user"});
  TKey key;
  TFailure failure;
  if (!LoadKey(true, key, failure)) return Fail(failure);
  if (!Seal(key, View(dataIn), dataDescr ? std::string_view(dataDescr) : std::string_view(), View(optionalEntropy),
            *dataOut))
    return Fail({ERROR_NOT_ENOUGH_MEMORY, "encryption failed"});
  return TRUE;
}

BOOL CryptUnprotectData(const DATA_BLOB* dataIn, char** dataDescr, const DATA_BLOB* optionalEntropy, void*, void*,
                        DWORD, DATA_BLOB* dataOut) {
  if (dataOut) *dataOut = DATA_BLOB{};
  if (dataDescr) *dataDescr = nullptr;
  if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData)) return Fail({ERROR_INVALID_PARAMETER, {}});
  std::string description;
  TFailure failure;
  if (!Open(View(dataIn), View(optionalEntropy), *dataOut, &description, failure)) return Fail(failure);
  if (dataDescr) {
    // The extra zeroed byte is the terminating NUL. The caller releases this text with LocalFree,
    // separately from the data.
    auto* text = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, description.size() + 1));
    if (text) std::memcpy(text, description.data(), description.size());
    *dataDescr = text;
  }
  return TRUE;
}

std::string ProtectBytes(std::string_view plain, std::string_view description, std::string_view entropy) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out;
  // The copy supplies the NUL that CryptProtectData relies on; a description with an embedded NUL
  // ends there.
  std::string text(description);
  if (!CryptProtectData(&in, text.c_str(), entropy.empty() ? nullptr : &extra, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &out))
    RaiseLast();
  // Copied into a string so that the LocalAlloc block can be wiped and released at once.
  std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return blob;
}

std::string UnprotectBytes(std::string_view blob, std::string* description, std::string_view entropy) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out;
  char* text = nullptr;
  // The description is requested only when the caller wants it, so no text block is left to free
  // otherwise.
  if (!CryptUnprotectData(&in, description ? &text : nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
    RaiseLast();
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  if (description) {
    *description = text ? text : "";
    LocalFree(text);
  }
  return plain;
}

}  // namespace win
