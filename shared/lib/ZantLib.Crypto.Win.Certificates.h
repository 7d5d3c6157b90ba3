// The certificates of the Windows certificate stores as plain records: listing with filters, finding one by its
// SHA-1 thumbprint, exporting its public part, and checking its validity period.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/DateTime.h"
#include "win/Crypt.h"

namespace zant::lib {

struct TZantCertificate {
  std::string Subject;     // simple display name
  std::string Issuer;      // simple display name of the issuer
  std::string Thumbprint;  // SHA-1, upper-case hexadecimal without separators
  rtl::TDateTime ValidFrom = 0;  // local time; 0 when not available
  rtl::TDateTime ValidTo = 0;
  std::string ProviderName;   // of the associated private key
  std::string ContainerName;
  uint32_t ProviderType = 0;
  uint32_t KeySpec = 0;
  bool MachineKey = false;
  bool HasPrivateKey = false;  // key provider information exists
  bool IsCodeSigning = false;  // no enhanced key usage at all, or code signing among them
  std::string SerialNumber;    // upper-case hexadecimal, most significant byte first
  std::vector<std::string> KeyUsage;          // names of the key-usage bits set
  std::vector<std::string> ExtendedKeyUsage;  // object identifiers
  std::string PublicKeyAlgorithm;             // "RSA", "EC" or the algorithm's object identifier
  uint32_t PublicKeyBits = 0;
  bool IsCA = false;
  bool IsSelfIssued = false;
  std::string Der;  // the DER-encoded certificate

  // The subject (the thumbprint when it is empty); with a ValidTo, "  [expired <date>]" when outside the
  // validity period, else "  (valid until <date>)".
  std::string DisplayName() const;
};

// A system store of the current user (or the local machine) that exists; read-only unless AWritable. Nullptr
// when it cannot be opened. The caller closes it with win::CertCloseStore.
win::HCERTSTORE OpenCertStore(const std::string& AStoreName, bool AMachine, bool AWritable);
// The store's certificates in its order, filtered; empty when the store cannot be opened.
std::vector<TZantCertificate> EnumStoreCertificates(const std::string& AStoreName, bool ACodeSigningOnly,
                                                    bool APrivateKeyOnly, bool AMachine);
// The first certificate of the store whose thumbprint is the same; ACertificate is cleared when none is.
bool FindCertificate(const std::string& AThumbprint, TZantCertificate& ACertificate, const std::string& AStoreName = "MY",
                     bool AMachine = false);
// Writes the DER bytes of the first certificate with that thumbprint to AFileName (replacing it); false when there
// is none or the file cannot be written.
bool ExportCertificate(const std::string& AThumbprint, const std::string& AFileName, const std::string& AStoreName = "MY",
                       bool AMachine = false);
// The current local time lies after a set ValidTo or before a set ValidFrom.
bool IsOutsideValidity(const TZantCertificate& ACertificate);
// Only 0-9, A-F and a-f, upper-cased: blanks, colons and invisible characters pasted along vanish.
std::string NormalizeThumbprint(const std::string& AText);
// The normalised A is not empty and equals the normalised B.
bool SameThumbprint(const std::string& A, const std::string& B);
// A date as the user reads it in lists (the stand-in's short date format is ISO 8601).
std::string ShortDate(rtl::TDateTime ADate);

}  // namespace zant::lib
