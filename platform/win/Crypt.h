// Certificate stores and cryptographic service providers (wincrypt): system stores are folders of
// certificates per store name, read with OpenSSL; providers and their key containers live in the registry and
// in per-user key folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/DateTime.h"
#include "win/Errors.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

// ---- layout ------------------------------------------------------------------------------------------------
//
// A system store is the folder <APPDATA>/.zant-certificates/<store> of the current user, or
// <PROGRAMDATA>/.zant-certificates/<store> of the local machine (store names ignore case). Every "*.cer",
// "*.crt", "*.der" and "*.pem" file in it holds one certificate, DER or PEM; they are enumerated in file-name
// order. A certificate's properties lie beside it in "<file>.properties.json": {"keyProvInfo": {"container",
// "provider", "providerType", "flags", "keySpec"}} links it to a private key. Certificates added through
// CertAddEncodedCertificateToStore are written as "<SHA-1 in upper-case hex>.cer".
//
// Providers are the keys below HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography\Defaults\Provider, each with
// its integer value "Type", in name order; while that key does not exist, the providers that Windows installs
// are listed. A provider's key containers are the files of <APPDATA>/.zant-keys/containers/<provider> (with
// CRYPT_MACHINE_KEYSET: <PROGRAMDATA>/.zant-keys/containers/<provider>), one file per container, in name order.
std::string CertificateStoreFolder(const std::string& storeName, bool machine);
std::string KeyContainerFolder(const std::string& providerName, bool machine);

// ---- codes -------------------------------------------------------------------------------------------------

inline constexpr DWORD X509_ASN_ENCODING = 0x00000001;
inline constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;

inline constexpr uintptr_t CERT_STORE_PROV_SYSTEM = 10;
inline constexpr DWORD CERT_SYSTEM_STORE_CURRENT_USER = 1u << 16;
inline constexpr DWORD CERT_SYSTEM_STORE_LOCAL_MACHINE = 2u << 16;
inline constexpr DWORD CERT_STORE_OPEN_EXISTING_FLAG = 0x00004000;
inline constexpr DWORD CERT_STORE_READONLY_FLAG = 0x00008000;
inline constexpr DWORD CERT_CLOSE_STORE_FORCE_FLAG = 0x00000001;

inline constexpr DWORD CERT_STORE_ADD_NEW = 1;
inline constexpr DWORD CERT_STORE_ADD_USE_EXISTING = 2;
inline constexpr DWORD CERT_STORE_ADD_REPLACE_EXISTING = 3;

inline constexpr DWORD CERT_KEY_PROV_INFO_PROP_ID = 2;
inline constexpr DWORD CERT_SHA1_HASH_PROP_ID = 3;
inline constexpr DWORD CERT_HASH_PROP_ID = CERT_SHA1_HASH_PROP_ID;

inline constexpr DWORD CERT_NAME_SIMPLE_DISPLAY_TYPE = 4;
inline constexpr DWORD CERT_NAME_ISSUER_FLAG = 0x1;

inline constexpr DWORD CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG = 0x2;
inline constexpr DWORD CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG = 0x4;

inline constexpr uintptr_t X509_BASIC_CONSTRAINTS2 = 15;

inline constexpr DWORD CRYPT_MACHINE_KEYSET = 0x00000020;
inline constexpr DWORD CRYPT_NEWKEYSET = 0x00000008;
inline constexpr DWORD CRYPT_DELETEKEYSET = 0x00000010;
inline constexpr DWORD CRYPT_SILENT = 0x00000040;
inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;
inline constexpr DWORD PP_ENUMCONTAINERS = 2;
inline constexpr DWORD PP_NAME = 4;
inline constexpr DWORD CRYPT_FIRST = 1;
inline constexpr DWORD CRYPT_NEXT = 2;
inline constexpr DWORD AT_KEYEXCHANGE = 1;
inline constexpr DWORD AT_SIGNATURE = 2;

inline constexpr DWORD PROV_RSA_FULL = 1;
inline constexpr DWORD PROV_RSA_SIG = 2;
inline constexpr DWORD PROV_DSS = 3;
inline constexpr DWORD PROV_RSA_SCHANNEL = 12;
inline constexpr DWORD PROV_DSS_DH = 13;
inline constexpr DWORD PROV_DH_SCHANNEL = 18;
inline constexpr DWORD PROV_RSA_AES = 24;

inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004u;
inline constexpr DWORD CRYPT_E_EXISTS = 0x80092005u;
inline constexpr DWORD CRYPT_E_ASN1_BADTAG = 0x8009310Bu;
inline constexpr DWORD NTE_BAD_KEYSET = 0x80090016u;
inline constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019u;
inline constexpr DWORD NTE_PROV_TYPE_NO_MATCH = 0x8009001Bu;
inline constexpr DWORD NTE_BAD_KEYSET_PARAM = 0x8009001Fu;
inline constexpr DWORD NTE_EXISTS = 0x8009000Fu;
inline constexpr DWORD NTE_BAD_TYPE = 0x8009000Au;
inline constexpr DWORD NTE_BAD_UID = 0x80090001u;

// ---- structures (texts are UTF-8) ----------------------------------------------------------------------------

struct CRYPT_INTEGER_BLOB {
  DWORD cbData = 0;
  BYTE* pbData = nullptr;
};
using CERT_NAME_BLOB = CRYPT_INTEGER_BLOB;
using CRYPT_OBJID_BLOB = CRYPT_INTEGER_BLOB;
using CRYPT_DATA_BLOB = CRYPT_INTEGER_BLOB;

struct CRYPT_BIT_BLOB {
  DWORD cbData = 0;
  BYTE* pbData = nullptr;
  DWORD cUnusedBits = 0;
};

struct CRYPT_ALGORITHM_IDENTIFIER {
  char* pszObjId = nullptr;
  CRYPT_OBJID_BLOB Parameters;  // the DER of the parameters; empty when there are none
};

struct CERT_PUBLIC_KEY_INFO {
  CRYPT_ALGORITHM_IDENTIFIER Algorithm;
  CRYPT_BIT_BLOB PublicKey;
};

struct CERT_EXTENSION {
  char* pszObjId = nullptr;
  BOOL fCritical = FALSE;
  CRYPT_OBJID_BLOB Value;  // the DER of the extension's value
};

struct CERT_INFO {
  DWORD dwVersion = 0;
  CRYPT_INTEGER_BLOB SerialNumber;  // little-endian, as Windows keeps it
  CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
  CERT_NAME_BLOB Issuer;  // DER
  FILETIME NotBefore;     // UTC
  FILETIME NotAfter;
  CERT_NAME_BLOB Subject;
  CERT_PUBLIC_KEY_INFO SubjectPublicKeyInfo;
  CRYPT_BIT_BLOB IssuerUniqueId;
  CRYPT_BIT_BLOB SubjectUniqueId;
  DWORD cExtension = 0;
  CERT_EXTENSION* rgExtension = nullptr;
};

struct TCertStore;
using HCERTSTORE = TCertStore*;

struct CERT_CONTEXT {
  DWORD dwCertEncodingType = X509_ASN_ENCODING;
  BYTE* pbCertEncoded = nullptr;
  DWORD cbCertEncoded = 0;
  CERT_INFO* pCertInfo = nullptr;
  HCERTSTORE hCertStore = nullptr;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

struct CRYPT_KEY_PROV_INFO {
  char* pwszContainerName = nullptr;
  char* pwszProvName = nullptr;
  DWORD dwProvType = 0;
  DWORD dwFlags = 0;  // CRYPT_MACHINE_KEYSET
  DWORD cProvParam = 0;
  void* rgProvParam = nullptr;
  DWORD dwKeySpec = 0;
};

struct CERT_ENHKEY_USAGE {
  DWORD cUsageIdentifier = 0;
  char** rgpszUsageIdentifier = nullptr;
};

struct CERT_BASIC_CONSTRAINTS2_INFO {
  BOOL fCA = FALSE;
  BOOL fPathLenConstraint = FALSE;
  DWORD dwPathLenConstraint = 0;
};

using HCRYPTPROV = uintptr_t;

// ---- stores and certificates -------------------------------------------------------------------------------

// Opens a system store (storeProvider CERT_STORE_PROV_SYSTEM, storeName its name) of the current user or the
// local machine. With CERT_STORE_OPEN_EXISTING_FLAG a missing store fails (ERROR_FILE_NOT_FOUND); otherwise,
// unless read-only, it is created. Unsupported providers fail with ERROR_INVALID_PARAMETER. The store is a
// snapshot of the folder when it was opened, plus what is added through it.
HCERTSTORE CertOpenStore(uintptr_t storeProvider, DWORD encodingType, HCRYPTPROV hCryptProv, DWORD flags,
                         const char* storeName);
// The store stays alive while contexts of it are held (CERT_CLOSE_STORE_FORCE_FLAG frees it regardless).
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);
// The certificate after prev (the first for nullptr); prev is freed. Nullptr with CRYPT_E_NOT_FOUND at the end.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT prev);
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT context);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);
// Adds an encoded certificate to a writable store. ERROR_ACCESS_DENIED for a read-only store,
// CRYPT_E_ASN1_BADTAG for bytes that are no certificate, CRYPT_E_EXISTS for CERT_STORE_ADD_NEW and a
// certificate the store holds; *added (when given) is the store's context, freed by the caller.
BOOL CertAddEncodedCertificateToStore(HCERTSTORE store, DWORD encodingType, const BYTE* encoded, DWORD size,
                                      DWORD disposition, PCCERT_CONTEXT* added);
// CERT_KEY_PROV_INFO_PROP_ID (a CRYPT_KEY_PROV_INFO in one block) or CERT_SHA1_HASH_PROP_ID (20 bytes). With
// data nullptr only *size is set; a smaller buffer fails with ERROR_MORE_DATA (*size then tells the need); a
// property the certificate lacks fails with CRYPT_E_NOT_FOUND.
BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, void* data, DWORD* size);
// Sets (or with data nullptr removes) CERT_KEY_PROV_INFO_PROP_ID of a certificate of a writable store.
BOOL CertSetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, DWORD flags, const void* data);
// The enhanced key usage of the certificate's extension in one block. A certificate without one answers TRUE
// with no identifiers and the last error CRYPT_E_NOT_FOUND: it is good for every use.
BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT context, DWORD flags, CERT_ENHKEY_USAGE* usage, DWORD* size);
// The simple display name of the subject (with CERT_NAME_ISSUER_FLAG: the issuer): its common name, else the
// organisational unit, organisation or e-mail address, else the alternative name's e-mail or DNS name.
// Returns the bytes written with the terminating NUL (1 and "" when there is none); with name nullptr or
// nameSize 0 the size needed.
DWORD CertGetNameString(PCCERT_CONTEXT context, DWORD type, DWORD flags, void* typePara, char* name, DWORD nameSize);
// The key-usage bytes of the certificate's extension, zero-filled to keyUsageSize; FALSE (last error 0) without
// the extension.
BOOL CertGetIntendedKeyUsage(DWORD encodingType, const CERT_INFO* info, BYTE* keyUsage, DWORD keyUsageSize);
CERT_EXTENSION* CertFindExtension(const char* objId, DWORD count, CERT_EXTENSION* extensions);
// X509_BASIC_CONSTRAINTS2 into a CERT_BASIC_CONSTRAINTS2_INFO; other structure types fail with
// ERROR_FILE_NOT_FOUND, bad bytes with CRYPT_E_ASN1_BADTAG.
BOOL CryptDecodeObject(DWORD encodingType, uintptr_t structType, const BYTE* encoded, DWORD size, DWORD flags,
                       void* structInfo, DWORD* structInfoSize);
// Whether the two encoded names are equal.
BOOL CertCompareCertificateName(DWORD encodingType, const CERT_NAME_BLOB* name1, const CERT_NAME_BLOB* name2);
// The public key's length in bits; 0 when it cannot be read.
DWORD CertGetPublicKeyLength(DWORD encodingType, const CERT_PUBLIC_KEY_INFO* publicKey);

// UTC file time to local file time through the time-zone rules at that instant.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
// A file time as a TDateTime (and back), without changing the zone.
rtl::TDateTime FileTimeToDateTime(const FILETIME& fileTime);
FILETIME DateTimeToFileTime(rtl::TDateTime dateTime);

// ---- providers and key containers --------------------------------------------------------------------------

// The provider at index: its type and name (UTF-8 with NUL); with name nullptr only the size. FALSE with
// ERROR_NO_MORE_ITEMS past the last one, ERROR_MORE_DATA for a small buffer.
BOOL CryptEnumProviders(DWORD index, DWORD* reserved, DWORD flags, DWORD* providerType, char* name, DWORD* nameSize);
// A context of the named provider (nullptr: the first of that type). CRYPT_VERIFYCONTEXT needs no container;
// CRYPT_NEWKEYSET creates the container (NTE_EXISTS when it is there); CRYPT_DELETEKEYSET removes it and hands out
// no context; otherwise the container must exist (NTE_BAD_KEYSET). An unknown provider fails with
// NTE_KEYSET_NOT_DEF, a type that is not the provider's with NTE_PROV_TYPE_NO_MATCH, a container name that cannot
// be a file name with NTE_BAD_KEYSET_PARAM.
BOOL CryptAcquireContext(HCRYPTPROV* provider, const char* container, const char* providerName, DWORD providerType,
                         DWORD flags);
// PP_ENUMCONTAINERS (CRYPT_FIRST, then CRYPT_NEXT; ERROR_NO_MORE_ITEMS at the end; with data nullptr the size
// of the longest name with its NUL) and PP_NAME (the provider's name).
BOOL CryptGetProvParam(HCRYPTPROV provider, DWORD param, BYTE* data, DWORD* dataSize, DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);

}  // namespace win
ZANT_PLATFORM_END
