// Certificate stores over folders of certificate files parsed with OpenSSL; providers from the registry and
// key containers as files in the user's key folder.
#include "win/Crypt.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "rtl/Files.h"
#include "rtl/Hash.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Environment.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace win {

// Serves the Windows certificate-store and CryptoAPI provider calls from ordinary folders and
// files. Opening a store parses the certificate files of its folder into memory blocks;
// enumeration hands out counted references to those blocks, and adding a certificate or setting a
// property writes back to the folder. Blocks and stores are both reference-counted, so after a
// plain close the store lives on until callers have freed their contexts. Provider handles are the
// addresses of entries in one global list guarded by a mutex, whereas a store and its certificate
// list have no lock, so calls that share a store must be serialized by the caller. Most failures
// are reported as FALSE or nullptr with the reason in SetLastError.
struct TCertContextBlock;

struct TCertStore {
  std::string Folder;
  // Taken from CERT_STORE_READONLY_FLAG when the store is opened; adding certificates and setting
  // properties are then refused with ERROR_ACCESS_DENIED.
  bool ReadOnly = true;
  std::vector<TCertContextBlock*> Certificates;  // the store's own reference to each
  // One reference for the open handle plus one for every context reference handed to a caller. The
  // list's own references to its blocks are not counted here, otherwise the count could not reach
  // zero.
  std::atomic<int> Refs{1};
};

namespace {

// Holds one subkey per provider, with the provider's name as the subkey name and its type in the
// value "Type".
constexpr const char* kProviderKey = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider";
constexpr int64_t kFileTimeUnixOffset = 116444736000000000LL;  // 1601-01-01 to 1970-01-01 in 100 ns

}  // namespace

// One certificate: the context handed out first, everything it points to after it.
struct TCertContextBlock {
  // Must stay the first member: BlockOf turns a context pointer back into its block by a plain
  // cast.
  CERT_CONTEXT Context;
  // Its pointers lead into the strings and vectors below, so those must not be changed or moved
  // once MakeBlock has filled them in.
  CERT_INFO Info;
  // Starts at 1, which becomes the reference of the store's list once the block is put there.
  std::atomic<int> Refs{1};
  // Null until the block joins a store, and again after a forced close. While it is set, each
  // caller reference to this block goes with one reference to the store.
  TCertStore* Store = nullptr;
  std::string File;  // the certificate's file in the store folder
  // Owned by the block and kept after parsing, because names and key usage are read from it on
  // demand.
  X509* Cert = nullptr;
  // Backing bytes for Context and Info. Serial is stored least significant byte first; Sha1 is the
  // raw 20-byte digest of Der, not hex text.
  std::string Der, Serial, Issuer, Subject, SignatureOid, KeyOid, KeyParams, KeyBits, Sha1;
  // Parallel to Extensions: entry i of both vectors backs the pointers in Extensions[i].
  std::vector<std::string> ExtensionOids, ExtensionValues;
  std::vector<CERT_EXTENSION> Extensions;
  // Tells a certificate without key provider information from one whose container and provider
  // names are merely empty.
  bool HasKeyProvInfo = false;
  std::string Container, Provider;
  DWORD ProvType = 0, ProvFlags = 0, KeySpec = 0;

  ~TCertContextBlock() {
    if (Cert) X509_free(Cert);
  }
};

namespace {

// Works only for contexts that live inside a block made by MakeBlock. A CERT_CONTEXT that a caller
// built or copied would be read as a block it is not part of.
TCertContextBlock* BlockOf(PCCERT_CONTEXT context) {
  // The context is the block's first member.
  return reinterpret_cast<TCertContextBlock*>(const_cast<CERT_CONTEXT*>(context));
}

BYTE* Bytes(std::string& s) { return reinterpret_cast<BYTE*>(s.data()); }

std::string ObjText(const ASN1_OBJECT* obj) {
  char text[128];
  const int n = OBJ_obj2txt(text, sizeof text, obj, 1);
  // OBJ_obj2txt returns the full text length even when it had to cut the text, so the length is
  // limited to the 127 characters that fit before the terminator.
  return n > 0 ? std::string(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1)) : std::string();
}

// Runs one of OpenSSL's i2d functions, given as a template argument, and returns the DER bytes, or
// an empty string when encoding fails.
template <class T, int (*Encode)(const T*, unsigned char**)>
std::string Encoded(const T* value) {
  // A null output pointer makes the i2d function allocate the buffer itself, which is why it is
  // released with OPENSSL_free below.
  unsigned char* out = nullptr;
  const int n = Encode(value, &out);
  if (n <= 0) return {};
  std::string bytes(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  OPENSSL_free(out);
  return bytes;
}

// Yields a zero FILETIME for a missing or unreadable time and for dates before 1601. 1970-01-01
// 00:00:00 UTC gives exactly kFileTimeUnixOffset ticks, split into high 0x019DB1DE and low
// 0xD53E8000.
FILETIME ToFileTime(const ASN1_TIME* time) {
  struct tm tm {};
  if (!time || !ASN1_TIME_to_tm(time, &tm)) return {};
  // Certificate times are UTC, so timegm is needed; mktime would shift the result by the local
  // time zone.
  const int64_t unixTime = static_cast<int64_t>(::timegm(&tm));
  const int64_t ticks = unixTime * 10000000LL + kFileTimeUnixOffset;
  if (ticks < 0) return {};
  return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

// The content bytes of a DER TLV (tag, length, content).
std::string DerContent(const std::string& tlv) {
  if (tlv.size() < 2) return {};
  size_t pos = 1;
  size_t length = static_cast<unsigned char>(tlv[pos++]);
  // With the top bit set, the low seven bits give the number of length bytes that follow. The
  // bytes 82 01 2C mean two length bytes and a content length of 1 * 256 + 44 = 300.
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    // A count of 0 is the indefinite form, which DER does not allow. More than four length bytes,
    // or length bytes running past the end, are refused as well.
    if (count == 0 || count > 4 || pos + count > tlv.size()) return {};
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(tlv[pos++]);
  }
  // Content that is cut short gives an empty result, while bytes after the element are ignored.
  if (pos + length > tlv.size()) return {};
  return tlv.substr(pos, length);
}

// The counterpart of the length parsing in DerContent. Lengths below 128 take a single byte; 300
// first yields 2C, then 01 in front of it, and finally the prefix 82, giving 82 01 2C.
std::string DerLength(size_t length) {
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  std::string bytes;
  while (length) {
    bytes.insert(bytes.begin(), static_cast<char>(length & 0xFF));
    length >>= 8;
  }
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

std::string DerTlv(unsigned char tag, const std::string& content) {
  return std::string(1, static_cast<char>(tag)) + DerLength(content.size()) + content;
}

// Builds the block for a parsed certificate (which it takes over).
std::unique_ptr<TCertContextBlock> MakeBlock(X509* cert) {
  auto block = std::make_unique<TCertContextBlock>();
  // From here on the block's destructor frees the certificate, so the caller must not.
  block->Cert = cert;
  // The certificate is encoded again from its parsed form, so a PEM file also ends up as DER here,
  // and the hash below is the usual SHA-1 thumbprint whatever the file format was.
  block->Der = Encoded<X509, i2d_X509>(cert);
  unsigned char sha1[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(block->Der.data()), block->Der.size(), sha1);
  block->Sha1.assign(reinterpret_cast<char*>(sha1), sizeof sha1);

  CERT_INFO& info = block->Info;
  // OpenSSL counts versions from zero just as CERT_INFO does, so an X.509 v3 certificate gives 2.
  info.dwVersion = static_cast<DWORD>(X509_get_version(cert));
  // The INTEGER's content bytes are most significant first, while CERT_INFO holds the serial
  // number least significant first. Serial 0x0102 has the content 01 02 and is stored as 02 01.
  std::string serial = DerContent(Encoded<ASN1_INTEGER, i2d_ASN1_INTEGER>(X509_get0_serialNumber(cert)));
  std::reverse(serial.begin(), serial.end());
  block->Serial = serial;
  block->Issuer = Encoded<X509_NAME, i2d_X509_NAME>(X509_get_issuer_name(cert));
  block->Subject = Encoded<X509_NAME, i2d_X509_NAME>(X509_get_subject_name(cert));
  const X509_ALGOR* sigAlg = X509_get0_tbs_sigalg(cert);
  const ASN1_OBJECT* sigObj = nullptr;
  X509_ALGOR_get0(&sigObj, nullptr, nullptr, sigAlg);
  block->SignatureOid = ObjText(sigObj);
  info.NotBefore = ToFileTime(X509_get0_notBefore(cert));
  info.NotAfter = ToFileTime(X509_get0_notAfter(cert));

  ASN1_OBJECT* keyObj = nullptr;
  const unsigned char* keyBytes = nullptr;
  int keyLength = 0;
  X509_ALGOR* keyAlg = nullptr;
  if (X509_PUBKEY* pub = X509_get_X509_PUBKEY(cert);
      pub && X509_PUBKEY_get0_param(&keyObj, &keyBytes, &keyLength, &keyAlg, pub)) {
    block->KeyOid = ObjText(keyObj);
    // These are the content bytes of the key's bit string without the leading octet that counts
    // unused bits; CertGetPublicKeyLength puts that octet back.
    if (keyBytes && keyLength > 0) block->KeyBits.assign(reinterpret_cast<const char*>(keyBytes), static_cast<size_t>(keyLength));
    int ptype = V_ASN1_UNDEF;
    const void* pval = nullptr;
    X509_ALGOR_get0(nullptr, &ptype, &pval, keyAlg);
    // Absent parameters leave KeyParams empty. Otherwise the complete DER element is kept, such as
    // 05 00 for the NULL that RSA keys carry, so that it can be appended to the algorithm
    // identifier unchanged.
    if (ptype != V_ASN1_UNDEF) {
      ASN1_TYPE* type = ASN1_TYPE_new();
      if (type && ASN1_TYPE_set1(type, ptype, pval)) block->KeyParams = Encoded<ASN1_TYPE, i2d_ASN1_TYPE>(type);
      ASN1_TYPE_free(type);
    }
  }

  const int count = X509_get_ext_count(cert);
  for (int i = 0; i < count; ++i) {
    X509_EXTENSION* ext = X509_get_ext(cert, i);
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
    block->ExtensionOids.push_back(ObjText(X509_EXTENSION_get_object(ext)));
    block->ExtensionValues.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                        static_cast<size_t>(ASN1_STRING_length(data)));
    CERT_EXTENSION e;
    e.fCritical = X509_EXTENSION_get_critical(ext) ? TRUE : FALSE;
    block->Extensions.push_back(e);
  }
  // The pointers are set in a second pass because push_back may reallocate the vectors, and moving
  // a short std::string also moves its characters. Pointers taken in the loop above could be left
  // dangling.
  for (size_t i = 0; i < block->Extensions.size(); ++i) {
    block->Extensions[i].pszObjId = block->ExtensionOids[i].data();
    block->Extensions[i].Value = {static_cast<DWORD>(block->ExtensionValues[i].size()), Bytes(block->ExtensionValues[i])};
  }

  // The strings have their final contents by now, and the block sits on the heap where it is not
  // moved, so these pointers stay valid for as long as the block lives.
  info.SerialNumber = {static_cast<DWORD>(block->Serial.size()), Bytes(block->Serial)};
  info.SignatureAlgorithm.pszObjId = block->SignatureOid.data();
  info.Issuer = {static_cast<DWORD>(block->Issuer.size()), Bytes(block->Issuer)};
  info.Subject = {static_cast<DWORD>(block->Subject.size()), Bytes(block->Subject)};
  info.SubjectPublicKeyInfo.Algorithm.pszObjId = block->KeyOid.data();
  info.SubjectPublicKeyInfo.Algorithm.Parameters = {static_cast<DWORD>(block->KeyParams.size()), Bytes(block->KeyParams)};
  // The final 0 is the number of unused bits in the last byte of the key.
  info.SubjectPublicKeyInfo.PublicKey = {static_cast<DWORD>(block->KeyBits.size()), Bytes(block->KeyBits), 0};
  info.cExtension = static_cast<DWORD>(block->Extensions.size());
  info.rgExtension = block->Extensions.empty() ? nullptr : block->Extensions.data();

  block->Context.dwCertEncodingType = X509_ASN_ENCODING;
  block->Context.pbCertEncoded = Bytes(block->Der);
  block->Context.cbCertEncoded = static_cast<DWORD>(block->Der.size());
  block->Context.pCertInfo = &block->Info;
  return block;
}

// DER or PEM bytes as a certificate; nullptr for anything else.
X509* ParseCertificate(const std::string& bytes) {
  // The PEM marker may stand anywhere, since PEM files can have text before it. The first
  // certificate in the file is used and further ones are ignored.
  if (bytes.find("-----BEGIN") != std::string::npos) {
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return cert;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
  // d2i_X509 moves p past what it consumed. Anything left over means the input is not exactly one
  // certificate, and it is rejected.
  if (cert && p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

std::string PropertiesFile(const std::string& certFile) { return certFile + ".properties.json"; }

// Needs block.File to be set. A missing file, or one without a keyProvInfo object, leaves the
// block without key provider information.
void ReadProperties(TCertContextBlock& block) {
  const std::string path = PropertiesFile(block.File);
  if (!rtl::FileExists(path)) return;
  rtl::TJson json;
  try {
    json = rtl::JsonLoadFile(path);
  } catch (...) {
    return;  // damaged properties: the certificate has none
  }
  const rtl::TJson& prov = rtl::JsonGetObject(json, "keyProvInfo");
  if (prov.empty()) return;
  block.HasKeyProvInfo = true;
  block.Container = rtl::JsonGetStr(prov, "container");
  block.Provider = rtl::JsonGetStr(prov, "provider");
  block.ProvType = static_cast<DWORD>(rtl::JsonGetInt(prov, "providerType"));
  block.ProvFlags = static_cast<DWORD>(rtl::JsonGetInt(prov, "flags"));
  block.KeySpec = static_cast<DWORD>(rtl::JsonGetInt(prov, "keySpec"));
}

// Stores what ReadProperties reads back. Without key provider information the properties file is
// removed, so a property that was cleared does not return when the store is next opened.
void WriteProperties(const TCertContextBlock& block) {
  const std::string path = PropertiesFile(block.File);
  if (!block.HasKeyProvInfo) {
    rtl::DeleteFile(path);
    return;
  }
  rtl::TJson json = rtl::TJson::object();
  rtl::TJson& prov = json["keyProvInfo"] = rtl::TJson::object();
  prov["container"] = block.Container;
  prov["provider"] = block.Provider;
  prov["providerType"] = block.ProvType;
  prov["flags"] = block.ProvFlags;
  prov["keySpec"] = block.KeySpec;
  rtl::JsonSaveFile(path, json, true);
}

bool IsCertificateFile(const std::string& name) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(name));
  return ext == ".cer" || ext == ".crt" || ext == ".der" || ext == ".pem";
}

// Takes in what is there when the store is opened; files that appear in the folder later are not
// noticed. Files that cannot be read or parsed are left out without failing the open.
void LoadStore(TCertStore& store) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(store.Folder, ec))
    if (entry.is_regular_file(ec) && IsCertificateFile(entry.path().filename().string()))
      names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; sorting by name makes the enumeration order
  // repeatable.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string path = rtl::CombinePath(store.Folder, name);
    std::string bytes;
    try {
      bytes = rtl::ReadFileBytes(path);
    } catch (...) {
      continue;
    }
    X509* cert = ParseCertificate(bytes);
    if (!cert) continue;
    std::unique_ptr<TCertContextBlock> block = MakeBlock(cert);
    block->File = path;
    // No store reference is taken for this pointer: the list belongs to the store, and
    // CertCloseStore empties it before giving up the handle's reference.
    block->Store = &store;
    block->Context.hCertStore = &store;
    ReadProperties(*block);
    store.Certificates.push_back(block.release());
  }
}

void AddStoreRef(TCertStore* store) { store->Refs.fetch_add(1); }

// Drops the store list's reference to a certificate.
void ReleaseBlock(TCertContextBlock* block) {
  // fetch_sub returns the value before the subtraction, so 1 means that this was the last
  // reference.
  if (block->Refs.fetch_sub(1) == 1) delete block;
}

// TCertStore does not release its blocks when deleted, so the list has to be emptied before the
// last reference goes, as CertCloseStore does.
void ReleaseStore(TCertStore* store) {
  if (store->Refs.fetch_sub(1) == 1) delete store;
}

// Copies a text into a caller's buffer by the Windows size rules; false with ERROR_MORE_DATA when it is too small.
BOOL CopyOut(const std::string& text, void* data, DWORD* size) {
  // The size includes the terminating zero: "abc" needs 4. A null data pointer asks only for this
  // size, and a buffer that is too small gets it back along with the error.
  const DWORD need = static_cast<DWORD>(text.size() + 1);
  if (!data) {
    *size = need;
    return TRUE;
  }
  if (*size < need) {
    *size = need;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  std::memcpy(data, text.c_str(), need);
  *size = need;
  return TRUE;
}

// The first entry of the name for one of the attributes, as UTF-8.
std::string NameEntry(const X509_NAME* name, int nid) {
  if (!name) return {};
  // Searching after index -1 starts at the first entry, so with several entries of the same
  // attribute the first one counts.
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return text;
}

// Looks through the whole list for an e-mail address before it considers DNS names, whichever
// comes first in the certificate. Returns an empty string when the extension is missing or has
// neither.
std::string AltNameEntry(X509* cert, int nid) {
  GENERAL_NAMES* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, nid, nullptr, nullptr));
  if (!names) return {};
  std::string result;
  for (int type : {GEN_EMAIL, GEN_DNS}) {
    for (int i = 0; i < sk_GENERAL_NAME_num(names) && result.empty(); ++i) {
      const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, i);
      int kind = 0;
      ASN1_STRING* value = static_cast<ASN1_STRING*>(GENERAL_NAME_get0_value(entry, &kind));
      // The type must be checked before the value is touched, because for other kinds, such as a
      // directory name, the pointer does not lead to an ASN1_STRING.
      if (kind == type && value)
        result.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), static_cast<size_t>(ASN1_STRING_length(value)));
    }
    if (!result.empty()) break;
  }
  GENERAL_NAMES_free(names);
  return result;
}

// Tries common name, organizational unit, organization and e-mail address in that order and falls
// back to the alternative name. A certificate with O=Example and no CN or OU is shown as
// "Example".
std::string SimpleDisplayName(TCertContextBlock& block, bool issuer) {
  const X509_NAME* name = issuer ? X509_get_issuer_name(block.Cert) : X509_get_subject_name(block.Cert);
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    std::string text = NameEntry(name, nid);
    if (!text.empty()) return text;
  }
  return AltNameEntry(block.Cert, issuer ? NID_issuer_alt_name : NID_subject_alt_name);
}

// Returns the name unchanged when it can serve as a single path component, otherwise an empty
// string. Store and container names pass through here because they are appended to a folder path
// and must not lead out of it.
std::string SafeName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return {};
  return name;
}

// ---- providers ----

struct TProvider {
  std::string Name;
  DWORD Type = 0;
};

// Uses the registry list when its key can be opened, even if that list is empty, and the built-in
// list when it cannot. An exception gives an empty list, so CryptAcquireContext then finds no
// provider.
std::vector<TProvider> InstalledProviders() {
  try {
    TRegistry registry(KEY_READ | KEY_WOW64_64KEY);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(kProviderKey)) {
      std::vector<TProvider> providers;
      for (const std::string& name : registry.GetKeyNames()) {
        TRegistry key(KEY_READ | KEY_WOW64_64KEY);
        key.SetRootKey(HKEY_LOCAL_MACHINE);
        // A provider whose "Type" is missing or not an integer is still listed, with type 0.
        DWORD type = 0;
        if (key.OpenKeyReadOnly(std::string(kProviderKey) + "\\" + name) && key.GetDataType("Type") == TRegDataType::rdInteger)
          type = static_cast<DWORD>(key.ReadInteger("Type"));
        providers.push_back({name, type});
      }
      return providers;
    }
  } catch (...) {
    return {};
  }
  // The order matters, since CryptAcquireContext takes the first entry of the wanted type when no
  // name is given: PROV_RSA_FULL leads to "Microsoft Base Cryptographic Provider v1.0".
  return {{"Microsoft Base Cryptographic Provider v1.0", PROV_RSA_FULL},
          {"Microsoft Base DSS and Diffie-Hellman Cryptographic Provider", PROV_DSS_DH},
          {"Microsoft Base DSS Cryptographic Provider", PROV_DSS},
          {"Microsoft Base Smart Card Crypto Provider", PROV_RSA_FULL},
          {"Microsoft DH SChannel Cryptographic Provider", PROV_DH_SCHANNEL},
          {"Microsoft Enhanced Cryptographic Provider v1.0", PROV_RSA_FULL},
          {"Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider", PROV_DSS_DH},
          {"Microsoft Enhanced RSA and AES Cryptographic Provider", PROV_RSA_AES},
          {"Microsoft RSA SChannel Cryptographic Provider", PROV_RSA_SCHANNEL},
          {"Microsoft Strong Cryptographic Provider", PROV_RSA_FULL}};
}

struct TProviderContext {
  std::string Name;
  DWORD Type = 0;
  bool Machine = false;
  std::vector<std::string> Containers;  // read on the first CRYPT_FIRST
  // Index of the container name that the next PP_ENUMCONTAINERS call returns.
  size_t Next = 0;
};

// Guards the list below while it is searched, extended or shortened.
std::mutex GContextsLock;
std::vector<std::unique_ptr<TProviderContext>> GContexts;

// The handle is only compared with the addresses in the list and not dereferenced, so zero or an
// unknown value gives nullptr.
TProviderContext* FindContext(HCRYPTPROV handle) {
  std::lock_guard lock(GContextsLock);
  for (auto& context : GContexts)
    if (reinterpret_cast<HCRYPTPROV>(context.get()) == handle) return context.get();
  return nullptr;
}

// A container is a regular file named after it. A provider folder that does not exist yet gives an
// empty list, and sorting keeps the order repeatable.
std::vector<std::string> ContainerNames(const TProviderContext& context) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(KeyContainerFolder(context.Name, context.Machine), ec))
    if (entry.is_regular_file(ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Prefers an existing folder whose name differs only in case, because Windows store names ignore
// case. With no match it returns the exact path, which CertOpenStore may then create.
std::string CertificateStoreFolder(const std::string& storeName, bool machine) {
  const std::string root = rtl::CombinePath(
      GetKnownFolderPath(machine ? TKnownFolder::ProgramData : TKnownFolder::RoamingAppData), ".zant-certificates");
  const std::string exact = rtl::CombinePath(root, storeName);
  const std::string found = FindFileIgnoringCase(exact);
  return found.empty() ? exact : found;
}

std::string KeyContainerFolder(const std::string& providerName, bool machine) {
  return rtl::CombinePath(
      rtl::CombinePath(GetKnownFolderPath(machine ? TKnownFolder::ProgramData : TKnownFolder::RoamingAppData),
                       ".zant-keys/containers"),
      providerName);
}

HCERTSTORE CertOpenStore(uintptr_t storeProvider, DWORD, HCRYPTPROV, DWORD flags, const char* storeName) {
  if (storeProvider != CERT_STORE_PROV_SYSTEM || !storeName || !*storeName || SafeName(storeName).empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The location is a value held in bits 16 to 23 of the flags, not a set of single bits, so it is
  // cut out and compared as a whole.
  const DWORD location = flags & 0x00FF0000;
  if (location != CERT_SYSTEM_STORE_CURRENT_USER && location != CERT_SYSTEM_STORE_LOCAL_MACHINE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool machine = location == CERT_SYSTEM_STORE_LOCAL_MACHINE;
  const bool readOnly = flags & CERT_STORE_READONLY_FLAG;
  const std::string folder = CertificateStoreFolder(storeName, machine);
  if (!rtl::DirectoryExists(folder)) {
    // Only a writable open without CERT_STORE_OPEN_EXISTING_FLAG creates the folder. A read-only
    // open of a store that does not exist fails instead.
    if ((flags & CERT_STORE_OPEN_EXISTING_FLAG) || readOnly) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (!rtl::ForceDirectories(folder)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  auto* store = new TCertStore;
  store->Folder = folder;
  store->ReadOnly = readOnly;
  LoadStore(*store);
  return store;
}

BOOL CertCloseStore(HCERTSTORE store, DWORD flags) {
  if (!store) return TRUE;
  std::vector<TCertContextBlock*> owned;
  // Emptying the list first leaves nothing to enumerate in a store that outlives this call because
  // of contexts still held.
  owned.swap(store->Certificates);
  if (flags & CERT_CLOSE_STORE_FORCE_FLAG) {
    // Contexts still held by callers keep their own memory but no longer pin the store.
    for (TCertContextBlock* block : owned) {
      // CertFreeCertificateContext gives back a store reference only when Store is set, so
      // clearing it keeps a later free of this block away from the store deleted below.
      block->Store = nullptr;
      block->Context.hCertStore = nullptr;
    }
    for (TCertContextBlock* block : owned) ReleaseBlock(block);
    delete store;
    return TRUE;
  }
  for (TCertContextBlock* block : owned) ReleaseBlock(block);
  // Gives up the handle's reference. If callers still hold contexts, the last
  // CertFreeCertificateContext deletes the store.
  ReleaseStore(store);
  return TRUE;
}

// Pass nullptr to start and the previous context to go on. The context returned belongs to the
// caller, so a loop that stops early has to free the last one itself.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT prev) {
  if (!store) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t next = 0;
  if (prev) {
    TCertContextBlock* previous = BlockOf(prev);
    auto it = std::find(store->Certificates.begin(), store->Certificates.end(), previous);
    // A prev that is no longer in the list, for instance after being replaced, ends the
    // enumeration instead of restarting it.
    next = it == store->Certificates.end() ? store->Certificates.size() : static_cast<size_t>(it - store->Certificates.begin()) + 1;
    // The call consumes prev, so the caller must not free it again. The position is worked out
    // first because this may delete the block.
    CertFreeCertificateContext(prev);
  }
  if (next >= store->Certificates.size()) {
    SetLastError(CRYPT_E_NOT_FOUND);
    return nullptr;
  }
  return CertDuplicateCertificateContext(&store->Certificates[next]->Context);
}

// Returns the same pointer with one more reference, not a copy, so a property set through one
// holder is seen by the others. Each call needs its own CertFreeCertificateContext.
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT context) {
  if (!context) return nullptr;
  TCertContextBlock* block = BlockOf(context);
  block->Refs.fetch_add(1);
  if (block->Store) AddStoreRef(block->Store);
  return context;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT context) {
  if (!context) return TRUE;
  TCertContextBlock* block = BlockOf(context);
  // Read before the count drops, because the block may be gone by the time the store reference is
  // given back.
  TCertStore* store = block->Store;
  if (block->Refs.fetch_sub(1) == 1) delete block;
  if (store) ReleaseStore(store);
  return TRUE;
}

BOOL CertAddEncodedCertificateToStore(HCERTSTORE store, DWORD, const BYTE* encoded, DWORD size, DWORD disposition,
                                      PCCERT_CONTEXT* added) {
  // Cleared before the checks so that a failed call does not leave the caller with a stale
  // pointer.
  if (added) *added = nullptr;
  if (!store || !encoded || disposition < CERT_STORE_ADD_NEW || disposition > CERT_STORE_ADD_REPLACE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (store->ReadOnly) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  X509* cert = ParseCertificate(std::string(reinterpret_cast<const char*>(encoded), size));
  if (!cert) {
    SetLastError(CRYPT_E_ASN1_BADTAG);
    return FALSE;
  }
  std::unique_ptr<TCertContextBlock> block = MakeBlock(cert);
  for (size_t i = 0; i < store->Certificates.size(); ++i) {
    TCertContextBlock* existing = store->Certificates[i];
    // Equal SHA-1 digests of the DER bytes mean the same certificate. A renewed certificate with
    // the same subject has a different digest and is added beside the old one.
    if (existing->Sha1 != block->Sha1) continue;
    if (disposition == CERT_STORE_ADD_NEW) {
      SetLastError(CRYPT_E_EXISTS);
      return FALSE;
    }
    if (disposition == CERT_STORE_ADD_USE_EXISTING) {
      if (added) *added = CertDuplicateCertificateContext(&existing->Context);
      return TRUE;
    }
    // Replacing keeps the file and its properties.
    block->File = existing->File;
    block->HasKeyProvInfo = existing->HasKeyProvInfo;
    block->Container = existing->Container;
    block->Provider = existing->Provider;
    block->ProvType = existing->ProvType;
    block->ProvFlags = existing->ProvFlags;
    block->KeySpec = existing->KeySpec;
    // The fields are copied above because dropping the list's reference may delete the old block;
    // callers who hold it keep it alive. The replacement joins at the end of the list, so the
    // enumeration order changes.
    store->Certificates.erase(store->Certificates.begin() + static_cast<long>(i));
    ReleaseBlock(existing);
    break;
  }
  // Still empty when no duplicate was found. The new file is named by the 40 hex digits of the
  // digest, and the .cer ending makes LoadStore pick it up next time.
  if (block->File.empty())
    block->File = rtl::CombinePath(store->Folder, rtl::UpperCase(rtl::BytesToHex(block->Sha1)) + ".cer");
  try {
    rtl::WriteFileAtomic(block->File, block->Der);
  } catch (...) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  block->Store = store;
  block->Context.hCertStore = store;
  // The block's initial reference passes to the list. The caller's context, if asked for, gets a
  // reference of its own just below.
  TCertContextBlock* raw = block.release();
  store->Certificates.push_back(raw);
  if (added) *added = CertDuplicateCertificateContext(&raw->Context);
  return TRUE;
}

// With null data only the required size is stored. A buffer that is too small gives
// ERROR_MORE_DATA with that size, and an absent or unsupported property gives CRYPT_E_NOT_FOUND.
BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, void* data, DWORD* size) {
  if (!context || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TCertContextBlock* block = BlockOf(context);
  if (propId == CERT_SHA1_HASH_PROP_ID) {
    const DWORD need = static_cast<DWORD>(block->Sha1.size());
    if (data && *size < need) {
      *size = need;
      SetLastError(ERROR_MORE_DATA);
      return FALSE;
    }
    if (data) std::memcpy(data, block->Sha1.data(), need);
    *size = need;
    return TRUE;
  }
  if (propId == CERT_KEY_PROV_INFO_PROP_ID) {
    if (!block->HasKeyProvInfo) {
      SetLastError(CRYPT_E_NOT_FOUND);
      return FALSE;
    }
    // One flat buffer holds the structure followed by both texts with their terminators. Container
    // "abc" and provider "xy" need sizeof(CRYPT_KEY_PROV_INFO) + 4 + 3 bytes.
    const DWORD need = static_cast<DWORD>(sizeof(CRYPT_KEY_PROV_INFO) + block->Container.size() + 1 + block->Provider.size() + 1);
    if (data && *size < need) {
      *size = need;
      SetLastError(ERROR_MORE_DATA);
      return FALSE;
    }
    *size = need;
    if (!data) return TRUE;
    auto* info = static_cast<CRYPT_KEY_PROV_INFO*>(data);
    char* text = static_cast<char*>(data) + sizeof(CRYPT_KEY_PROV_INFO);
    *info = CRYPT_KEY_PROV_INFO{};
    // The name pointers lead into the caller's own buffer, so they are valid only while that
    // buffer is, and a bytewise copy of it would still point to the original.
    info->pwszContainerName = text;
    std::memcpy(text, block->Container.c_str(), block->Container.size() + 1);
    text += block->Container.size() + 1;
    info->pwszProvName = text;
    std::memcpy(text, block->Provider.c_str(), block->Provider.size() + 1);
    info->dwProvType = block->ProvType;
    info->dwFlags = block->ProvFlags;
    info->dwKeySpec = block->KeySpec;
    return TRUE;
  }
  SetLastError(CRYPT_E_NOT_FOUND);
  return FALSE;
}

// Only the key provider information can be set, and null data removes it. The context must belong
// to a writable store, because the value is kept in a file next to the certificate.
BOOL CertSetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, DWORD, const void* data) {
  if (!context || propId != CERT_KEY_PROV_INFO_PROP_ID) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TCertContextBlock* block = BlockOf(context);
  if (!block->Store || block->Store->ReadOnly) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (data) {
    const auto* info = static_cast<const CRYPT_KEY_PROV_INFO*>(data);
    block->HasKeyProvInfo = true;
    block->Container = info->pwszContainerName ? info->pwszContainerName : "";
    block->Provider = info->pwszProvName ? info->pwszProvName : "";
    block->ProvType = info->dwProvType;
    block->ProvFlags = info->dwFlags;
    block->KeySpec = info->dwKeySpec;
  } else {
    block->HasKeyProvInfo = false;
  }
  try {
    WriteProperties(*block);
  } catch (...) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT context, DWORD flags, CERT_ENHKEY_USAGE* usage, DWORD* size) {
  if (!context || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TCertContextBlock* block = BlockOf(context);
  std::vector<std::string> oids;
  bool found = false;
  // Usages come only from the certificate's extension, so a caller asking for the property alone
  // gets an empty list.
  if (!(flags & CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG)) {
    if (auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(block->Cert, NID_ext_key_usage, nullptr, nullptr))) {
      found = true;
      for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) oids.push_back(ObjText(sk_ASN1_OBJECT_value(eku, i)));
      EXTENDED_KEY_USAGE_free(eku);
    }
  }
  // The buffer holds the structure, then the pointer array, then the texts. With 8-byte pointers
  // the single usage 1.3.6.1.5.5.7.3.1 adds 8 bytes for its pointer and 18 for its text.
  DWORD need = sizeof(CERT_ENHKEY_USAGE) + static_cast<DWORD>(oids.size() * sizeof(char*));
  for (const auto& oid : oids) need += static_cast<DWORD>(oid.size() + 1);
  if (usage && *size < need) {
    *size = need;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  *size = need;
  if (usage) {
    auto** pointers = reinterpret_cast<char**>(reinterpret_cast<char*>(usage) + sizeof(CERT_ENHKEY_USAGE));
    char* text = reinterpret_cast<char*>(pointers + oids.size());
    usage->cUsageIdentifier = static_cast<DWORD>(oids.size());
    usage->rgpszUsageIdentifier = oids.empty() ? nullptr : pointers;
    for (size_t i = 0; i < oids.size(); ++i) {
      pointers[i] = text;
      std::memcpy(text, oids[i].c_str(), oids[i].size() + 1);
      text += oids[i].size() + 1;
    }
  }
  // As on Windows, an empty list with CRYPT_E_NOT_FOUND means that the certificate does not
  // restrict its usage, so the call still succeeds.
  if (!found) SetLastError(CRYPT_E_NOT_FOUND);
  return TRUE;
}

// Returns the length including the terminator, so 1 stands for an empty name, which is also the
// result for a null context or another name type.
DWORD CertGetNameString(PCCERT_CONTEXT context, DWORD type, DWORD flags, void*, char* name, DWORD nameSize) {
  std::string text;
  if (context && type == CERT_NAME_SIMPLE_DISPLAY_TYPE) text = SimpleDisplayName(*BlockOf(context), flags & CERT_NAME_ISSUER_FLAG);
  const DWORD need = static_cast<DWORD>(text.size() + 1);
  if (!name || nameSize == 0) return need;
  // A short buffer gets a cut but terminated text. "Example" needs 8; with room for 4 the caller
  // receives "Exa" and the result 4.
  const DWORD copy = std::min<DWORD>(need - 1, nameSize - 1);
  std::memcpy(name, text.data(), copy);
  name[copy] = '\0';
  return copy + 1;
}

BOOL CertGetIntendedKeyUsage(DWORD, const CERT_INFO* info, BYTE* keyUsage, DWORD keyUsageSize) {
  if (keyUsage && keyUsageSize) std::memset(keyUsage, 0, keyUsageSize);
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const CERT_EXTENSION* ext = CertFindExtension("2.5.29.15", info->cExtension, info->rgExtension);
  if (!ext) {
    // FALSE with ERROR_SUCCESS tells the caller that the certificate has no key usage extension,
    // as opposed to one that could not be decoded.
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  const unsigned char* p = ext->Value.pbData;
  ASN1_BIT_STRING* bits = d2i_ASN1_BIT_STRING(nullptr, &p, ext->Value.cbData);
  if (!bits) {
    SetLastError(CRYPT_E_ASN1_BADTAG);
    return FALSE;
  }
  const int length = ASN1_STRING_length(bits);
  const unsigned char* data = ASN1_STRING_get0_data(bits);
  // The buffer was zeroed at the start, so bytes beyond the encoded bit string read as unset
  // usages, and usage bytes that do not fit are dropped.
  for (DWORD i = 0; keyUsage && i < keyUsageSize && static_cast<int>(i) < length; ++i) keyUsage[i] = data[i];
  ASN1_BIT_STRING_free(bits);
  return TRUE;
}

// Returns a pointer into the caller's array, not a copy, and takes the first match. Identifiers
// are compared as dotted text.
CERT_EXTENSION* CertFindExtension(const char* objId, DWORD count, CERT_EXTENSION* extensions) {
  if (!objId || !extensions) return nullptr;
  for (DWORD i = 0; i < count; ++i)
    if (extensions[i].pszObjId && std::strcmp(extensions[i].pszObjId, objId) == 0) return &extensions[i];
  return nullptr;
}

BOOL CryptDecodeObject(DWORD, uintptr_t structType, const BYTE* encoded, DWORD size, DWORD, void* structInfo,
                       DWORD* structInfoSize) {
  if (!structInfoSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Basic constraints are the one structure that can be decoded; other types are refused with
  // ERROR_FILE_NOT_FOUND.
  if (structType != X509_BASIC_CONSTRAINTS2) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const unsigned char* p = encoded;
  BASIC_CONSTRAINTS* constraints = encoded ? d2i_BASIC_CONSTRAINTS(nullptr, &p, size) : nullptr;
  if (!constraints) {
    SetLastError(CRYPT_E_ASN1_BADTAG);
    return FALSE;
  }
  CERT_BASIC_CONSTRAINTS2_INFO decoded;
  decoded.fCA = constraints->ca ? TRUE : FALSE;
  // An absent path length means no limit, which differs from a path length of 0, hence the
  // separate flag.
  if (constraints->pathlen) {
    decoded.fPathLenConstraint = TRUE;
    decoded.dwPathLenConstraint = static_cast<DWORD>(ASN1_INTEGER_get(constraints->pathlen));
  }
  BASIC_CONSTRAINTS_free(constraints);
  const DWORD need = sizeof decoded;
  if (structInfo && *structInfoSize < need) {
    *structInfoSize = need;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  *structInfoSize = need;
  if (structInfo) std::memcpy(structInfo, &decoded, need);
  return TRUE;
}

// Compares the encoded bytes, so names that read the same but are encoded differently, for
// instance with another string type, do not match. Two empty names are equal.
BOOL CertCompareCertificateName(DWORD, const CERT_NAME_BLOB* name1, const CERT_NAME_BLOB* name2) {
  if (!name1 || !name2) return FALSE;
  if (name1->cbData != name2->cbData) return FALSE;
  return name1->cbData == 0 || std::memcmp(name1->pbData, name2->pbData, name1->cbData) == 0 ? TRUE : FALSE;
}

// Rebuilds the DER SubjectPublicKeyInfo from the separate fields and lets OpenSSL parse it to
// learn the key size in bits. A key that is missing, malformed or of an unknown kind gives 0.
DWORD CertGetPublicKeyLength(DWORD, const CERT_PUBLIC_KEY_INFO* publicKey) {
  if (!publicKey || !publicKey->Algorithm.pszObjId) return 0;
  ASN1_OBJECT* oid = OBJ_txt2obj(publicKey->Algorithm.pszObjId, 1);
  if (!oid) return 0;
  const std::string oidDer = Encoded<ASN1_OBJECT, i2d_ASN1_OBJECT>(oid);
  ASN1_OBJECT_free(oid);
  std::string algorithm = oidDer;
  if (publicKey->Algorithm.Parameters.cbData)
    algorithm.append(reinterpret_cast<const char*>(publicKey->Algorithm.Parameters.pbData), publicKey->Algorithm.Parameters.cbData);
  // The content of a DER bit string begins with the number of unused bits in its last byte, which
  // CRYPT_BIT_BLOB keeps in a field of its own.
  std::string bits(1, static_cast<char>(publicKey->PublicKey.cUnusedBits));
  if (publicKey->PublicKey.cbData)
    bits.append(reinterpret_cast<const char*>(publicKey->PublicKey.pbData), publicKey->PublicKey.cbData);
  // The outer SEQUENCE (0x30) holds the algorithm SEQUENCE, made of identifier and parameters,
  // followed by the key as a BIT STRING (0x03).
  const std::string spki = DerTlv(0x30, DerTlv(0x30, algorithm) + DerTlv(0x03, bits));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(spki.data());
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
  if (!key) return 0;
  const int length = EVP_PKEY_get_bits(key);
  EVP_PKEY_free(key);
  return length > 0 ? static_cast<DWORD>(length) : 0;
}

rtl::TDateTime FileTimeToDateTime(const FILETIME& fileTime) {
  // The high half must be widened before the shift, as shifting a 32-bit value by 32 is undefined.
  const int64_t ticks = (static_cast<int64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
  // Ticks are 100 ns, so 10000 of them make a millisecond. A time 864000000000 ticks after the
  // Unix epoch is 86400000 ms, one day past UnixDateDelta.
  return rtl::UnixDateDelta + static_cast<double>(ticks - kFileTimeUnixOffset) / 10000.0 / rtl::MSecsPerDay;
}

FILETIME DateTimeToFileTime(rtl::TDateTime dateTime) {
  const int64_t ticks = rtl::DateTimeToUnixMs(dateTime) * 10000LL + kFileTimeUnixOffset;
  // Dates before 1601 cannot be expressed and become a zero FILETIME.
  if (ticks < 0) return {};
  return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
  if (!fileTime || !localFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    *localFileTime = DateTimeToFileTime(rtl::UniversalToLocal(FileTimeToDateTime(*fileTime)));
  } catch (...) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

// Meant to be called with index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS. The provider list is
// read anew on each call, so an index refers to the list as it is at that moment.
BOOL CryptEnumProviders(DWORD index, DWORD* reserved, DWORD flags, DWORD* providerType, char* name, DWORD* nameSize) {
  if (reserved || flags || !nameSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<TProvider> providers = InstalledProviders();
  if (index >= providers.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  if (providerType) *providerType = providers[index].Type;
  return CopyOut(providers[index].Name, name, nameSize);
}

BOOL CryptAcquireContext(HCRYPTPROV* provider, const char* container, const char* providerName, DWORD providerType,
                         DWORD flags) {
  if (provider) *provider = 0;
  const std::vector<TProvider> providers = InstalledProviders();
  const TProvider* chosen = nullptr;
  for (const auto& p : providers) {
    // A given name decides alone, ignoring case, and its type is checked afterwards; that way a
    // wrong type is reported as NTE_PROV_TYPE_NO_MATCH and not as a missing provider. Without a
    // name the first provider of the type is taken.
    if (providerName && *providerName ? rtl::SameText(p.Name, providerName) : p.Type == providerType) {
      chosen = &p;
      break;
    }
  }
  if (!chosen) {
    SetLastError(NTE_KEYSET_NOT_DEF);
    return FALSE;
  }
  if (chosen->Type != providerType) {
    SetLastError(NTE_PROV_TYPE_NO_MATCH);
    return FALSE;
  }
  const bool machine = flags & CRYPT_MACHINE_KEYSET;
  // CRYPT_VERIFYCONTEXT consists of several bits, so they must all be present. Such a context is
  // tied to no container, and the container name is ignored.
  const bool verify = (flags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT;
  if (!verify) {
    const std::string name = SafeName(container ? container : "");
    if (name.empty()) {
      SetLastError(NTE_BAD_KEYSET_PARAM);
      return FALSE;
    }
    const std::string folder = KeyContainerFolder(chosen->Name, machine);
    const std::string path = rtl::CombinePath(folder, name);
    // Deleting ends here: success returns no handle, *provider stays 0 and there is nothing to
    // release.
    if (flags & CRYPT_DELETEKEYSET) {
      if (!rtl::DeleteFile(path)) {
        SetLastError(NTE_BAD_KEYSET);
        return FALSE;
      }
      return TRUE;
    }
    if (flags & CRYPT_NEWKEYSET) {
      if (rtl::FileExists(path)) {
        SetLastError(NTE_EXISTS);
        return FALSE;
      }
      try {
        rtl::ForceDirectories(folder);
        // The container is created as an empty file. Its existence is what later opens and
        // ContainerNames look for.
        rtl::WriteFileAtomic(path, "");
      } catch (...) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
    } else if (!rtl::FileExists(path)) {
      SetLastError(NTE_BAD_KEYSET);
      return FALSE;
    }
  }
  if (!provider) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto context = std::make_unique<TProviderContext>();
  context->Name = chosen->Name;
  context->Type = chosen->Type;
  context->Machine = machine;
  *provider = reinterpret_cast<HCRYPTPROV>(context.get());
  std::lock_guard lock(GContextsLock);
  // The handle was taken before this move emptied the local pointer. It stays valid when the
  // vector grows, because only the unique_ptr moves and not the object it owns.
  GContexts.push_back(std::move(context));
  return TRUE;
}

BOOL CryptGetProvParam(HCRYPTPROV provider, DWORD param, BYTE* data, DWORD* dataSize, DWORD flags) {
  TProviderContext* context = FindContext(provider);
  if (!context || !dataSize) {
    SetLastError(context ? ERROR_INVALID_PARAMETER : NTE_BAD_UID);
    return FALSE;
  }
  if (param == PP_NAME) return CopyOut(context->Name, data, dataSize);
  if (param != PP_ENUMCONTAINERS) {
    SetLastError(NTE_BAD_TYPE);
    return FALSE;
  }
  // CRYPT_FIRST takes a fresh snapshot of the container names and restarts at the first one. Calls
  // without it go on through that snapshot, so containers added meanwhile do not appear.
  if (flags & CRYPT_FIRST) {
    context->Containers = ContainerNames(*context);
    context->Next = 0;
  }
  if (!data) {
    // A size query reports room for the longest name, so one buffer serves the whole enumeration:
    // for "a" and "key1" it is 5. It does not advance the position.
    size_t longest = 0;
    for (const auto& name : context->Containers) longest = std::max(longest, name.size());
    if (context->Next >= context->Containers.size() && !(flags & CRYPT_FIRST)) {
      SetLastError(ERROR_NO_MORE_ITEMS);
      return FALSE;
    }
    if (context->Containers.empty()) {
      SetLastError(ERROR_NO_MORE_ITEMS);
      return FALSE;
    }
    *dataSize = static_cast<DWORD>(longest + 1);
    return TRUE;
  }
  if (context->Next >= context->Containers.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  if (!CopyOut(context->Containers[context->Next], data, dataSize)) return FALSE;
  // Advances only after a successful copy, so a call that failed with ERROR_MORE_DATA can be
  // repeated with a larger buffer and gets the same name.
  ++context->Next;
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD) {
  std::lock_guard lock(GContextsLock);
  for (auto it = GContexts.begin(); it != GContexts.end(); ++it) {
    if (reinterpret_cast<HCRYPTPROV>(it->get()) == provider) {
      // Erasing the entry destroys the context along with its container snapshot. The container's
      // file stays, since only CRYPT_DELETEKEYSET removes it.
      GContexts.erase(it);
      return TRUE;
    }
  }
  SetLastError(NTE_BAD_UID);
  return FALSE;
}

}  // namespace win
