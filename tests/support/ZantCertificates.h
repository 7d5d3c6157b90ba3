// The test certificates of tests/support/certificates and a way to put them into the stand-in's certificate
// stores. The test program defines ZANT_TEST_CERTIFICATES (that folder) and links zant_win.
#pragma once

#include <stdexcept>
#include <string>

#include "rtl/Files.h"
#include "rtl/Hash.h"
#include "rtl/Strings.h"
#include "win/Crypt.h"

namespace zant::test {

inline std::string CertificateFixture(const std::string& name) { return std::string(ZANT_TEST_CERTIFICATES) + "/" + name; }

// The SHA-1 thumbprint of a fixture certificate, upper-case hexadecimal.
inline std::string FixtureThumbprint(const std::string& name) {
  return rtl::UpperCase(rtl::HashSHA1(rtl::ReadFileBytes(CertificateFixture(name))));
}

// Adds the fixture certificate to a store of the current user (or the machine); with a container, linked to
// that private key of the provider.
inline void InstallCertificate(const std::string& store, const std::string& name, const std::string& container = {},
                               const std::string& provider = "Test Token Provider", bool machine = false) {
  win::HCERTSTORE h = win::CertOpenStore(win::CERT_STORE_PROV_SYSTEM, win::X509_ASN_ENCODING, 0,
                                         machine ? win::CERT_SYSTEM_STORE_LOCAL_MACHINE : win::CERT_SYSTEM_STORE_CURRENT_USER,
                                         store.c_str());
  if (!h) throw std::runtime_error("cannot open the store " + store);
  const std::string der = rtl::ReadFileBytes(CertificateFixture(name));
  win::PCCERT_CONTEXT added = nullptr;
  const bool ok = win::CertAddEncodedCertificateToStore(h, win::X509_ASN_ENCODING, reinterpret_cast<const win::BYTE*>(der.data()),
                                                        static_cast<win::DWORD>(der.size()),
                                                        win::CERT_STORE_ADD_REPLACE_EXISTING, &added);
  if (ok && !container.empty()) {
    std::string c = container, p = provider;
    win::CRYPT_KEY_PROV_INFO info;
    info.pwszContainerName = c.data();
    info.pwszProvName = p.data();
    info.dwProvType = win::PROV_RSA_FULL;
    info.dwKeySpec = win::AT_SIGNATURE;
    win::CertSetCertificateContextProperty(added, win::CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
  }
  win::CertFreeCertificateContext(added);
  win::CertCloseStore(h, 0);
  if (!ok) throw std::runtime_error("cannot add " + name);
}

}  // namespace zant::test
