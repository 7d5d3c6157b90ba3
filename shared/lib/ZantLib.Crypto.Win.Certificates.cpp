// Reading certificates of the system stores through CryptoAPI.
#include "ZantLib.Crypto.Win.Certificates.h"

#include <cmath>
#include <cstring>

#include "rtl/Files.h"
#include "rtl/Hash.h"
#include "rtl/Strings.h"

namespace zant::lib {
namespace {

// Reads certificates from the Windows system stores into plain records and finds, exports and
// checks them. EnumStoreCertificates walks a store, fills each record in two steps with the
// filters in between, and leaves out what they reject; FindCertificate searches its result.
// ExportCertificate walks the store itself, since it needs just the hash and the encoded bytes.
// Thumbprints are compared through SameThumbprint, which ignores case and separators. Dates are
// local time, and 0 stands for a missing one throughout.
constexpr const char* kKeyUsageNames[9] = {"digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment",
                                           "keyAgreement",     "keyCertSign",    "cRLSign",         "encipherOnly",
                                           "decipherOnly"};

// The certificate's closed store handle on every path.
struct TStoreScope {
  win::HCERTSTORE Store;
  ~TStoreScope() {
    // OpenCertStore may have returned null, and then there is nothing to close.
    if (Store) win::CertCloseStore(Store, 0);
  }
};

std::string Hex(const win::BYTE* data, size_t size) {
  return rtl::UpperCase(rtl::BytesToHex(std::string(reinterpret_cast<const char*>(data), size)));
}

rtl::TDateTime LocalTime(const win::FILETIME& AUtc) {
  // An unset file time becomes 0, as does a failed conversion, so callers treat both as a missing
  // date.
  if (AUtc.dwHighDateTime == 0 && AUtc.dwLowDateTime == 0) return 0;
  win::FILETIME local;
  if (!win::FileTimeToLocalFileTime(&AUtc, &local)) return 0;
  return win::FileTimeToDateTime(local);
}

std::string NameOf(win::PCCERT_CONTEXT AContext, bool AIssuer) {
  const win::DWORD flags = AIssuer ? win::CERT_NAME_ISSUER_FLAG : 0;
  // The first call only asks for the length, which includes the terminator: 1 therefore means an
  // empty name.
  const win::DWORD size = win::CertGetNameString(AContext, win::CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, nullptr, 0);
  if (size <= 1) return {};
  std::string name(size, '\0');
  win::CertGetNameString(AContext, win::CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, name.data(), size);
  // Cuts off the terminator that the call wrote into the string.
  name.resize(std::strlen(name.c_str()));
  return name;
}

// Step 1 and 2 of reading a certificate: the key link and the usage, which the filters need.
void ReadKeyAndUsage(win::PCCERT_CONTEXT AContext, TZantCertificate& ACert) {
  win::DWORD size = 0;
  if (win::CertGetCertificateContextProperty(AContext, win::CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) &&
      size >= sizeof(win::CRYPT_KEY_PROV_INFO)) {
    // The buffer holds the structure and also the strings its pointers lead to, so the names are
    // copied out while it still exists.
    std::vector<char> buffer(size);
    if (win::CertGetCertificateContextProperty(AContext, win::CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) {
      const auto* info = reinterpret_cast<const win::CRYPT_KEY_PROV_INFO*>(buffer.data());
      ACert.HasPrivateKey = true;
      ACert.ProviderName = info->pwszProvName ? info->pwszProvName : "";
      ACert.ContainerName = info->pwszContainerName ? info->pwszContainerName : "";
      ACert.ProviderType = info->dwProvType;
      ACert.KeySpec = info->dwKeySpec;
      ACert.MachineKey = (info->dwFlags & 0x20) != 0;
    }
  }
  // The property calls above may have changed size, and the next query must start from 0 again.
  size = 0;
  if (!win::CertGetEnhancedKeyUsage(AContext, 0, nullptr, &size) || size < sizeof(win::CERT_ENHKEY_USAGE)) return;
  std::vector<char> buffer(size);
  auto* usage = reinterpret_cast<win::CERT_ENHKEY_USAGE*>(buffer.data());
  if (!win::CertGetEnhancedKeyUsage(AContext, 0, usage, &size)) return;
  // An empty list counts as no restriction: the certificate passes as code signing while
  // ExtendedKeyUsage stays empty.
  if (usage->cUsageIdentifier == 0) {
    ACert.IsCodeSigning = true;
    return;
  }
  for (win::DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    const std::string oid = usage->rgpszUsageIdentifier[i];
    ACert.ExtendedKeyUsage.push_back(oid);
    if (oid == "1.3.6.1.5.5.7.3.3") ACert.IsCodeSigning = true;
  }
}

void ReadRest(win::PCCERT_CONTEXT AContext, TZantCertificate& ACert) {
  ACert.Der.assign(reinterpret_cast<const char*>(AContext->pbCertEncoded), AContext->cbCertEncoded);
  ACert.Subject = NameOf(AContext, false);
  ACert.Issuer = NameOf(AContext, true);
  // A SHA-1 hash has exactly 20 bytes.
  win::BYTE hash[20];
  win::DWORD size = sizeof hash;
  if (win::CertGetCertificateContextProperty(AContext, win::CERT_SHA1_HASH_PROP_ID, hash, &size))
    ACert.Thumbprint = Hex(hash, size);
  const win::CERT_INFO* info = AContext->pCertInfo;
  // Without the decoded information the record keeps the encoded bytes, names and thumbprint, and
  // the other fields keep their defaults.
  if (!info) return;
  ACert.ValidFrom = LocalTime(info->NotBefore);
  ACert.ValidTo = LocalTime(info->NotAfter);
  // CryptoAPI stores the number with its least significant byte first, so it is read from the end:
  // the bytes 01 A2 become "A201".
  for (win::DWORD i = info->SerialNumber.cbData; i > 0; --i) ACert.SerialNumber += Hex(&info->SerialNumber.pbData[i - 1], 1);
  // Usage bits count from the top of the first byte, and the ninth is the top bit of the second. A
  // first byte of A0 sets bits 0 and 2, which gives digitalSignature and keyEncipherment.
  win::BYTE usage[2] = {0, 0};
  if (win::CertGetIntendedKeyUsage(win::X509_ASN_ENCODING, info, usage, sizeof usage)) {
    for (int bit = 0; bit < 8; ++bit)
      if (usage[0] & (0x80 >> bit)) ACert.KeyUsage.push_back(kKeyUsageNames[bit]);
    if (usage[1] & 0x80) ACert.KeyUsage.push_back(kKeyUsageNames[8]);
  }
  const std::string algorithm = info->SubjectPublicKeyInfo.Algorithm.pszObjId ? info->SubjectPublicKeyInfo.Algorithm.pszObjId : "";
  ACert.PublicKeyAlgorithm = algorithm == "1.2.840.113549.1.1.1" ? "RSA" : algorithm == "1.2.840.10045.2.1" ? "EC" : algorithm;
  ACert.PublicKeyBits = win::CertGetPublicKeyLength(win::X509_ASN_ENCODING, &info->SubjectPublicKeyInfo);
  // When the extension is absent or cannot be decoded, IsCA stays false.
  if (const win::CERT_EXTENSION* ext = win::CertFindExtension("2.5.29.19", info->cExtension, info->rgExtension)) {
    win::CERT_BASIC_CONSTRAINTS2_INFO constraints;
    win::DWORD cb = sizeof constraints;
    if (win::CryptDecodeObject(win::X509_ASN_ENCODING, win::X509_BASIC_CONSTRAINTS2, ext->Value.pbData, ext->Value.cbData, 0,
                               &constraints, &cb))
      ACert.IsCA = constraints.fCA;
  }
  // Compares the two names only; no signature is checked, hence "issued" and not "signed".
  ACert.IsSelfIssued = win::CertCompareCertificateName(win::X509_ASN_ENCODING, &info->Subject, &info->Issuer);
}

}  // namespace

std::string ShortDate(rtl::TDateTime ADate) {
  // A date that cannot be formatted gives an empty text instead of an exception in the middle of a
  // list.
  try {
    return rtl::FormatDateTime("yyyy-mm-dd", ADate);
  } catch (...) {
    return {};
  }
}

std::string TZantCertificate::DisplayName() const {
  std::string text = Subject.empty() ? Thumbprint : Subject;
  if (ValidTo > 0) {
    if (IsOutsideValidity(*this))
      text += "  [expired " + ShortDate(ValidTo) + "]";
    else
      text += "  (valid until " + ShortDate(ValidTo) + ")";
  }
  return text;
}

win::HCERTSTORE OpenCertStore(const std::string& AStoreName, bool AMachine, bool AWritable) {
  // Without the open-existing flag CryptoAPI would create a missing store instead of failing.
  win::DWORD flags = (AMachine ? win::CERT_SYSTEM_STORE_LOCAL_MACHINE : win::CERT_SYSTEM_STORE_CURRENT_USER) |
                     win::CERT_STORE_OPEN_EXISTING_FLAG;
  if (!AWritable) flags |= win::CERT_STORE_READONLY_FLAG;
  return win::CertOpenStore(win::CERT_STORE_PROV_SYSTEM, win::X509_ASN_ENCODING | win::PKCS_7_ASN_ENCODING, 0, flags,
                            AStoreName.c_str());
}

std::vector<TZantCertificate> EnumStoreCertificates(const std::string& AStoreName, bool ACodeSigningOnly,
                                                    bool APrivateKeyOnly, bool AMachine) {
  std::vector<TZantCertificate> result;
  TStoreScope scope{OpenCertStore(AStoreName, AMachine, false)};
  if (!scope.Store) return result;
  win::PCCERT_CONTEXT context = nullptr;
  // Each call frees the context passed in and returns the next one, so the loop body must not free
  // it, and continue is fine. After the final null nothing is left to release.
  while ((context = win::CertEnumCertificatesInStore(scope.Store, context))) {
    TZantCertificate cert;
    // The filters need only these fields, so a rejected certificate is spared the costlier
    // decoding in ReadRest.
    ReadKeyAndUsage(context, cert);
    if (APrivateKeyOnly && !cert.HasPrivateKey) continue;
    if (ACodeSigningOnly && !cert.IsCodeSigning) continue;
    ReadRest(context, cert);
    result.push_back(std::move(cert));
  }
  return result;
}

bool FindCertificate(const std::string& AThumbprint, TZantCertificate& ACertificate, const std::string& AStoreName,
                     bool AMachine) {
  // The record is cleared before the search, so AThumbprint must not refer to a string inside
  // ACertificate.
  ACertificate = TZantCertificate();
  for (TZantCertificate& cert : EnumStoreCertificates(AStoreName, false, false, AMachine)) {
    if (SameThumbprint(AThumbprint, cert.Thumbprint)) {
      ACertificate = std::move(cert);
      return true;
    }
  }
  return false;
}

bool ExportCertificate(const std::string& AThumbprint, const std::string& AFileName, const std::string& AStoreName,
                       bool AMachine) {
  TStoreScope scope{OpenCertStore(AStoreName, AMachine, false)};
  if (!scope.Store) return false;
  win::PCCERT_CONTEXT context = nullptr;
  while ((context = win::CertEnumCertificatesInStore(scope.Store, context))) {
    win::BYTE hash[20];
    win::DWORD size = sizeof hash;
    if (!win::CertGetCertificateContextProperty(context, win::CERT_SHA1_HASH_PROP_ID, hash, &size)) continue;
    if (!SameThumbprint(AThumbprint, Hex(hash, size)) || !context->pbCertEncoded || !context->cbCertEncoded) continue;
    // The encoded bytes belong to the context and must be copied before it is freed.
    const std::string der(reinterpret_cast<const char*>(context->pbCertEncoded), context->cbCertEncoded);
    // Leaving the loop early means no further enumeration call will free this context, so it is
    // done here, before the scope closes the store.
    win::CertFreeCertificateContext(context);
    try {
      rtl::WriteFileAtomic(AFileName, der);
    } catch (...) {
      return false;
    }
    return true;
  }
  return false;
}

bool IsOutsideValidity(const TZantCertificate& ACertificate) {
  const rtl::TDateTime now = rtl::Now();
  // A bound of 0 is skipped, and a certificate is still valid at the exact moment of either bound.
  return (ACertificate.ValidTo > 0 && now > ACertificate.ValidTo) || (ACertificate.ValidFrom > 0 && ACertificate.ValidFrom > now);
}

std::string NormalizeThumbprint(const std::string& AText) {
  std::string result;
  // Digits and capitals sort below 'a', so the conversion touches lower-case letters only: "a1:b2"
  // becomes "A1B2".
  for (char c : AText)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
      result.push_back(static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c));
  return result;
}

bool SameThumbprint(const std::string& A, const std::string& B) {
  const std::string a = NormalizeThumbprint(A);
  // Without the check for empty, a blank search text would match a certificate whose thumbprint
  // could not be read.
  return !a.empty() && a == NormalizeThumbprint(B);
}

}  // namespace zant::lib
