// Certificate stores and providers: store folders, certificate fields, properties, key usages, providers and
// their key containers.
#include "win/Crypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "rtl/Files.h"
#include "rtl/Hash.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Registry.h"

namespace {

// The folder of the test certificates is a macro set by the build, so the tests do not depend on
// the current directory.
std::string Fixture(const std::string& name) { return std::string(ZANT_TEST_CERTIFICATES) + "/" + name; }

// Gives each test a profile of its own and helpers that work on the current user's stores. Add
// writes through a store it opens and closes itself, so what a test reads afterwards comes from a
// newly opened store.
class Crypt : public ::testing::Test {
 protected:
  // Adds the fixture certificate to the user's store, optionally with a private-key link.
  void Add(const std::string& store, const std::string& file, const char* container = nullptr) {
    // Without the open-existing flag a missing store is created here, which lets the tests start
    // from an empty profile.
    win::HCERTSTORE h = win::CertOpenStore(win::CERT_STORE_PROV_SYSTEM, win::X509_ASN_ENCODING, 0,
                                           win::CERT_SYSTEM_STORE_CURRENT_USER, store.c_str());
    ASSERT_NE(h, nullptr);
    std::string der = rtl::ReadFileBytes(Fixture(file));
    win::PCCERT_CONTEXT added = nullptr;
    // The added context is asked for because the key link is set on a context, not on the store.
    // It is a reference of its own and has to be freed below.
    ASSERT_TRUE(win::CertAddEncodedCertificateToStore(h, win::X509_ASN_ENCODING, reinterpret_cast<const win::BYTE*>(der.data()),
                                                      static_cast<win::DWORD>(der.size()),
                                                      win::CERT_STORE_ADD_REPLACE_EXISTING, &added));
    if (container) {
      // The link structure takes pointers to writable characters, so the names are copied into
      // local strings, which must live until the property is set.
      std::string provider = "Test Token Provider", name = container;
      win::CRYPT_KEY_PROV_INFO info;
      info.pwszContainerName = name.data();
      info.pwszProvName = provider.data();
      info.dwProvType = win::PROV_RSA_FULL;
      // The flag, the provider type and the key spec are the 32, 1 and 2 that
      // KeyProviderPropertyTravelsWithTheCertificate expects to read back.
      info.dwFlags = win::CRYPT_MACHINE_KEYSET;
      info.dwKeySpec = win::AT_SIGNATURE;
      ASSERT_TRUE(win::CertSetCertificateContextProperty(added, win::CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
    }
    win::CertFreeCertificateContext(added);
    win::CertCloseStore(h, 0);
  }
  // Opens the user's store without creating or changing it. Returns nullptr when the store does
  // not exist; otherwise the caller closes it.
  win::HCERTSTORE OpenReadOnly(const std::string& store) {
    return win::CertOpenStore(win::CERT_STORE_PROV_SYSTEM, win::X509_ASN_ENCODING, 0,
                              win::CERT_SYSTEM_STORE_CURRENT_USER | win::CERT_STORE_OPEN_EXISTING_FLAG |
                                  win::CERT_STORE_READONLY_FLAG,
                              store.c_str());
  }
  // The subject's display name, or the issuer's with CERT_NAME_ISSUER_FLAG. It returns a copy, so
  // the result stays good after the context is freed.
  std::string Name(win::PCCERT_CONTEXT c, win::DWORD flags = 0) {
    char buffer[256];
    win::CertGetNameString(c, win::CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, buffer, sizeof buffer);
    return buffer;
  }
  wintest::TUserProfile FProfile;
};

// The same read-only open fails before Add has created the store and succeeds after it.
TEST_F(Crypt, MissingStoreOpensOnlyWhenItMayBeCreated) {
  EXPECT_EQ(OpenReadOnly("MY"), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
  Add("MY", "codesign.cer");
  EXPECT_TRUE(rtl::DirectoryExists(FProfile / "AppData/Roaming/.zant-certificates/MY"));
  // Store names ignore case.
  win::HCERTSTORE h = OpenReadOnly("my");
  ASSERT_NE(h, nullptr);
  win::CertCloseStore(h, 0);
  // A store name becomes a folder name, so one with a path in it is refused, and so is an unknown
  // provider number.
  EXPECT_EQ(win::CertOpenStore(win::CERT_STORE_PROV_SYSTEM, 0, 0, win::CERT_SYSTEM_STORE_CURRENT_USER, "../MY"), nullptr);
  EXPECT_EQ(win::CertOpenStore(99, 0, 0, win::CERT_SYSTEM_STORE_CURRENT_USER, "MY"), nullptr);
}

// The two files to be skipped fail for different reasons: c.cer has a fitting extension but no
// certificate in it, d.txt holds a good certificate under an extension that is not read.
TEST_F(Crypt, EnumeratesFilesInNameOrderAndSkipsWhatIsNoCertificate) {
  const std::string folder = win::CertificateStoreFolder("MY", false);
  rtl::ForceDirectories(folder);
  // The files are written straight into the folder, b before a, so the expected order can only
  // come from their names.
  rtl::WriteFileAtomic(folder + "/b.cer", rtl::ReadFileBytes(Fixture("noeku.cer")));
  rtl::WriteFileAtomic(folder + "/a.crt", rtl::ReadFileBytes(Fixture("codesign.cer")));
  rtl::WriteFileAtomic(folder + "/c.cer", "not a certificate");
  rtl::WriteFileAtomic(folder + "/d.txt", rtl::ReadFileBytes(Fixture("ca.cer")));
  // PEM is read as well.
  const std::string der = rtl::ReadFileBytes(Fixture("ca.cer"));
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  const std::string b64 = rtl::Base64Encode(der);
  // PEM breaks its Base64 text into lines of 64 characters.
  for (size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
  pem += "-----END CERTIFICATE-----\n";
  rtl::WriteFileAtomic(folder + "/e.pem", pem);

  win::HCERTSTORE h = OpenReadOnly("MY");
  ASSERT_NE(h, nullptr);
  std::vector<std::string> names;
  // Each call frees the context passed in and returns the next one, so the loop frees nothing
  // itself. After the last one it returns null and sets CRYPT_E_NOT_FOUND.
  win::PCCERT_CONTEXT c = nullptr;
  while ((c = win::CertEnumCertificatesInStore(h, c))) names.push_back(Name(c));
  EXPECT_EQ(win::GetLastError(), win::CRYPT_E_NOT_FOUND);
  EXPECT_EQ(names, (std::vector<std::string>{"Valdrik Test Code Signing", "Valdrik Test Any Purpose", "Valdrik Test Root CA"}));
  win::CertCloseStore(h, 0);
}

// Reads one certificate through each of the calls that give its fields and compares them with the
// known contents of leaf.cer.
TEST_F(Crypt, CertificateFieldsAsWindowsGivesThem) {
  Add("MY", "leaf.cer");
  win::HCERTSTORE h = OpenReadOnly("MY");
  win::PCCERT_CONTEXT c = win::CertEnumCertificatesInStore(h, nullptr);
  ASSERT_NE(c, nullptr);
  const win::CERT_INFO* info = c->pCertInfo;
  EXPECT_EQ(Name(c), "Valdrik Test Leaf");
  EXPECT_EQ(Name(c, win::CERT_NAME_ISSUER_FLAG), "Valdrik Test Root CA");
  // Without a buffer the call returns the length needed, terminator included: 17 characters of
  // "Valdrik Test Leaf" and one more make 18.
  EXPECT_EQ(win::CertGetNameString(c, win::CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0), 18u);
  // The serial 0x00FF00 (with its sign byte) little-endian.
  ASSERT_EQ(info->SerialNumber.cbData, 3u);
  EXPECT_EQ(info->SerialNumber.pbData[0], 0x00);
  EXPECT_EQ(info->SerialNumber.pbData[1], 0xFF);
  EXPECT_EQ(info->SerialNumber.pbData[2], 0x00);
  // This identifier stands for an elliptic-curve public key; the key length below is in bits.
  EXPECT_STREQ(info->SubjectPublicKeyInfo.Algorithm.pszObjId, "1.2.840.10045.2.1");
  EXPECT_EQ(win::CertGetPublicKeyLength(win::X509_ASN_ENCODING, &info->SubjectPublicKeyInfo), 256u);
  // Another certificate issued this one, so subject and issuer differ. RootCertificateAndRsaKey
  // checks the opposite case.
  EXPECT_FALSE(win::CertCompareCertificateName(0, &info->Subject, &info->Issuer));
  // 2020-01-01 and 2099-12-31 UTC.
  EXPECT_EQ(rtl::DateToISO8601(win::FileTimeToDateTime(info->NotBefore)), "2020-01-01T00:00:00Z");
  EXPECT_EQ(rtl::DateToISO8601(win::FileTimeToDateTime(info->NotAfter)), "2099-12-31T00:00:00Z");

  // Filled with a pattern so that a byte the call leaves alone shows up. Usage bits count from the
  // top of the first byte, so decipherOnly, bit 8, is the top bit of the second byte and needs
  // both bytes to be copied.
  win::BYTE usage[2] = {0xEE, 0xEE};
  ASSERT_TRUE(win::CertGetIntendedKeyUsage(win::X509_ASN_ENCODING, info, usage, 2));
  EXPECT_EQ(usage[0], 0x80 | 0x40 | 0x08);  // digitalSignature, nonRepudiation, keyAgreement
  EXPECT_EQ(usage[1], 0x80);                // decipherOnly

  const win::CERT_EXTENSION* bc = win::CertFindExtension("2.5.29.19", info->cExtension, info->rgExtension);
  ASSERT_NE(bc, nullptr);
  win::CERT_BASIC_CONSTRAINTS2_INFO constraints;
  // On entry the size tells the decoder how much room the structure has.
  win::DWORD size = sizeof constraints;
  ASSERT_TRUE(win::CryptDecodeObject(win::X509_ASN_ENCODING, win::X509_BASIC_CONSTRAINTS2, bc->Value.pbData, bc->Value.cbData,
                                     0, &constraints, &size));
  EXPECT_FALSE(constraints.fCA);

  // First call for the size, second for the data. The buffer holds the structure and also the
  // strings its pointers lead to, so it must outlive every use of eku.
  size = 0;
  ASSERT_TRUE(win::CertGetEnhancedKeyUsage(c, 0, nullptr, &size));
  std::vector<char> buffer(size);
  auto* eku = reinterpret_cast<win::CERT_ENHKEY_USAGE*>(buffer.data());
  ASSERT_TRUE(win::CertGetEnhancedKeyUsage(c, 0, eku, &size));
  ASSERT_EQ(eku->cUsageIdentifier, 2u);
  // The two identifiers are code signing and e-mail protection, expected in this order.
  EXPECT_STREQ(eku->rgpszUsageIdentifier[0], "1.3.6.1.5.5.7.3.3");
  EXPECT_STREQ(eku->rgpszUsageIdentifier[1], "1.3.6.1.5.5.7.3.4");

  // The thumbprint is the SHA-1 of the whole encoded certificate, so it must equal the hash of the
  // file. It always takes 20 bytes.
  win::BYTE sha1[20];
  size = sizeof sha1;
  ASSERT_TRUE(win::CertGetCertificateContextProperty(c, win::CERT_SHA1_HASH_PROP_ID, sha1, &size));
  EXPECT_EQ(rtl::BytesToHex(std::string(reinterpret_cast<char*>(sha1), 20)), rtl::HashSHA1(rtl::ReadFileBytes(Fixture("leaf.cer"))));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded), rtl::ReadFileBytes(Fixture("leaf.cer")));
  win::CertFreeCertificateContext(c);
  win::CertCloseStore(h, 0);
}

// Covers what leaf.cer cannot show: a self-issued authority, a certificate without extended usages
// and an RSA key.
TEST_F(Crypt, RootCertificateAndRsaKey) {
  Add("CA", "ca.cer");
  Add("MY", "tlsclient.cer");
  win::HCERTSTORE ca = OpenReadOnly("CA");
  win::PCCERT_CONTEXT c = win::CertEnumCertificatesInStore(ca, nullptr);
  ASSERT_NE(c, nullptr);
  // A root names itself as its issuer.
  EXPECT_TRUE(win::CertCompareCertificateName(0, &c->pCertInfo->Subject, &c->pCertInfo->Issuer));
  const win::CERT_EXTENSION* bc = win::CertFindExtension("2.5.29.19", c->pCertInfo->cExtension, c->pCertInfo->rgExtension);
  ASSERT_NE(bc, nullptr);
  win::CERT_BASIC_CONSTRAINTS2_INFO constraints;
  win::DWORD size = sizeof constraints;
  ASSERT_TRUE(win::CryptDecodeObject(0, win::X509_BASIC_CONSTRAINTS2, bc->Value.pbData, bc->Value.cbData, 0, &constraints, &size));
  EXPECT_TRUE(constraints.fCA);
  size = 0;
  // Without an extended-usage extension: good for every use.
  ASSERT_TRUE(win::CertGetEnhancedKeyUsage(c, 0, nullptr, &size));
  std::vector<char> buffer(size);
  ASSERT_TRUE(win::CertGetEnhancedKeyUsage(c, 0, reinterpret_cast<win::CERT_ENHKEY_USAGE*>(buffer.data()), &size));
  // The call succeeds with an empty list, and only the last error tells the meaning:
  // CRYPT_E_NOT_FOUND says that there is no restriction. It has to be checked right after the
  // call, before another call can change it.
  EXPECT_EQ(win::GetLastError(), win::CRYPT_E_NOT_FOUND);
  EXPECT_EQ(reinterpret_cast<win::CERT_ENHKEY_USAGE*>(buffer.data())->cUsageIdentifier, 0u);
  win::CertFreeCertificateContext(c);
  win::CertCloseStore(ca, 0);

  win::HCERTSTORE my = OpenReadOnly("MY");
  c = win::CertEnumCertificatesInStore(my, nullptr);
  ASSERT_NE(c, nullptr);
  // This identifier stands for an RSA key.
  EXPECT_STREQ(c->pCertInfo->SubjectPublicKeyInfo.Algorithm.pszObjId, "1.2.840.113549.1.1.1");
  EXPECT_EQ(win::CertGetPublicKeyLength(0, &c->pCertInfo->SubjectPublicKeyInfo), 2048u);
  win::CertFreeCertificateContext(c);
  win::CertCloseStore(my, 0);
}

// Only one of the two certificates gets a key link, so the loop meets both outcomes: the property
// read back in full, and CRYPT_E_NOT_FOUND where there is none.
TEST_F(Crypt, KeyProviderPropertyTravelsWithTheCertificate) {
  Add("MY", "codesign.cer", "le-container");
  Add("MY", "noeku.cer");
  win::HCERTSTORE h = OpenReadOnly("MY");
  win::PCCERT_CONTEXT c = nullptr;
  std::vector<std::string> found;
  while ((c = win::CertEnumCertificatesInStore(h, c))) {
    win::DWORD size = 0;
    if (!win::CertGetCertificateContextProperty(c, win::CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
      EXPECT_EQ(win::GetLastError(), win::CRYPT_E_NOT_FOUND);
      found.push_back(Name(c) + ": none");
      continue;
    }
    // One byte less than needed must fail with ERROR_MORE_DATA and put the full size back into
    // smallSize, so that a caller can retry with the right buffer.
    win::DWORD smallSize = size - 1;
    std::vector<char> small(smallSize);
    EXPECT_FALSE(win::CertGetCertificateContextProperty(c, win::CERT_KEY_PROV_INFO_PROP_ID, small.data(), &smallSize));
    EXPECT_EQ(win::GetLastError(), win::ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, size);
    std::vector<char> buffer(size);
    ASSERT_TRUE(win::CertGetCertificateContextProperty(c, win::CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size));
    // The two names are pointers into the same buffer, so they are copied into the result string
    // while it is alive.
    auto* info = reinterpret_cast<win::CRYPT_KEY_PROV_INFO*>(buffer.data());
    found.push_back(Name(c) + ": " + info->pwszProvName + "/" + info->pwszContainerName + " type " +
                    std::to_string(info->dwProvType) + " flags " + std::to_string(info->dwFlags) + " spec " +
                    std::to_string(info->dwKeySpec));
    // A read-only store refuses changes.
    EXPECT_FALSE(win::CertSetCertificateContextProperty(c, win::CERT_KEY_PROV_INFO_PROP_ID, 0, nullptr));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"Valdrik Test Any Purpose: none",
                                              "Valdrik Test Code Signing: Test Token Provider/le-container type 1 flags 32 spec 2"}));
  win::CertCloseStore(h, 0);
}

// The same certificate is added again under different dispositions: as new it is refused, as a
// replacement it is accepted and must leave a single entry that still has its key link.
TEST_F(Crypt, AddingRespectsTheDisposition) {
  Add("MY", "codesign.cer", "c1");
  win::HCERTSTORE h = win::CertOpenStore(win::CERT_STORE_PROV_SYSTEM, 0, 0, win::CERT_SYSTEM_STORE_CURRENT_USER, "MY");
  std::string der = rtl::ReadFileBytes(Fixture("codesign.cer"));
  auto bytes = reinterpret_cast<const win::BYTE*>(der.data());
  const auto size = static_cast<win::DWORD>(der.size());
  EXPECT_FALSE(win::CertAddEncodedCertificateToStore(h, 0, bytes, size, win::CERT_STORE_ADD_NEW, nullptr));
  EXPECT_EQ(win::GetLastError(), win::CRYPT_E_EXISTS);
  // Replacing keeps the key link.
  EXPECT_TRUE(win::CertAddEncodedCertificateToStore(h, 0, bytes, size, win::CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
  // DER starts a certificate with the sequence tag 0x30; the 'j' here is 0x6A, hence the bad-tag
  // error.
  const std::string junk = "junk";
  EXPECT_FALSE(win::CertAddEncodedCertificateToStore(h, 0, reinterpret_cast<const win::BYTE*>(junk.data()), 4,
                                                     win::CERT_STORE_ADD_NEW, nullptr));
  EXPECT_EQ(win::GetLastError(), win::CRYPT_E_ASN1_BADTAG);
  win::CertCloseStore(h, 0);

  win::HCERTSTORE ro = OpenReadOnly("MY");
  // The certificate is in the store already, yet the error is ERROR_ACCESS_DENIED and not
  // CRYPT_E_EXISTS: the read-only check comes before the search for a duplicate.
  EXPECT_FALSE(win::CertAddEncodedCertificateToStore(ro, 0, bytes, size, win::CERT_STORE_ADD_NEW, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  int count = 0;
  win::PCCERT_CONTEXT c = nullptr;
  while ((c = win::CertEnumCertificatesInStore(ro, c))) {
    ++count;
    win::DWORD need = 0;
    // Asking for the size alone is enough to show that the link is still there.
    EXPECT_TRUE(win::CertGetCertificateContextProperty(c, win::CERT_KEY_PROV_INFO_PROP_ID, nullptr, &need));
  }
  EXPECT_EQ(count, 1);
  win::CertCloseStore(ro, 0);
}

// A duplicate is a counted reference: it must stay usable after the first reference is freed and
// the store closed, until it is freed itself.
TEST_F(Crypt, ContextOutlivesItsClosedStore) {
  Add("MY", "codesign.cer");
  win::HCERTSTORE h = OpenReadOnly("MY");
  win::PCCERT_CONTEXT c = win::CertEnumCertificatesInStore(h, nullptr);
  win::PCCERT_CONTEXT copy = win::CertDuplicateCertificateContext(c);
  win::CertFreeCertificateContext(c);
  win::CertCloseStore(h, 0);
  EXPECT_EQ(Name(copy), "Valdrik Test Code Signing");
  win::CertFreeCertificateContext(copy);
}

TEST_F(Crypt, FileTimesToLocalTime) {
  const rtl::TDateTime when = rtl::EncodeDateTime(2025, 7, 1, 10, 0, 0, 0);
  const win::FILETIME utc = win::DateTimeToFileTime(when);
  // A FILETIME counts steps of 100 nanoseconds since 1601 in two 32-bit halves; the high one times
  // 2^32 plus the low one gives the number noted here.
  EXPECT_EQ(utc.dwHighDateTime, 0x01DBEA6Eu);  // 133958376000000000
  EXPECT_EQ(utc.dwLowDateTime, 0xE82B1000u);
  win::FILETIME local;
  ASSERT_TRUE(win::FileTimeToLocalFileTime(&utc, &local));
  // Compared with rtl's own conversion rather than a fixed value, so the test holds in whatever
  // time zone it runs.
  EXPECT_DOUBLE_EQ(win::FileTimeToDateTime(local), rtl::UniversalToLocal(when));
}

TEST_F(Crypt, ProvidersComeFromTheRegistryOrTheWindowsDefaults) {
  // Lists the providers as "name type" by raising the index until the call fails, which must be
  // with ERROR_NO_MORE_ITEMS. It uses EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  auto names = [] {
    std::vector<std::string> list;
    for (win::DWORD i = 0;; ++i) {
      win::DWORD type = 0, size = 0;
      if (!win::CryptEnumProviders(i, nullptr, 0, &type, nullptr, &size)) {
        EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
        break;
      }
      // The size counts the terminator, so the string is filled at full length and then cut by
      // one.
      std::string name(size, '\0');
      EXPECT_TRUE(win::CryptEnumProviders(i, nullptr, 0, &type, name.data(), &size));
      name.resize(size - 1);
      list.push_back(name + " " + std::to_string(type));
    }
    return list;
  };
  std::vector<std::string> defaults = names();
  // With no provider registered the built-in list of ten is given.
  ASSERT_EQ(defaults.size(), 10u);
  EXPECT_EQ(defaults[7], "Microsoft Enhanced RSA and AES Cryptographic Provider 24");

  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Zeta Token CSP", true));
  reg.WriteInteger("Type", 1);
  // The leading backslash starts again from the root key; without it the path would be taken as
  // below the key opened before.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Alpha HSM", true));
  reg.WriteInteger("Type", 24);
  // One registered provider is enough to replace the whole default list. The order is by name, as
  // Alpha was written after Zeta.
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha HSM 24", "Zeta Token CSP 1"}));
}

// Creates two containers, goes through the refusals with their error codes, lists the containers
// and deletes one.
TEST_F(Crypt, KeyContainersOfAProvider) {
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Token CSP", true));
  reg.WriteInteger("Type", 1);
  win::HCRYPTPROV prov = 0;
  // Created in reverse order to show that the listing sorts them, and with the provider in lower
  // case to show that its name ignores case.
  for (const char* name : {"zeta", "alpha"})
    ASSERT_TRUE(win::CryptAcquireContext(&prov, name, "token csp", 1, win::CRYPT_NEWKEYSET)) << name;
  ASSERT_TRUE(win::CryptReleaseContext(prov, 0));
  // Each refusal below changes one thing about a valid request: the container exists already, its
  // name holds a path, it is missing, the provider is unknown, or the type is not the registered
  // one.
  EXPECT_FALSE(win::CryptAcquireContext(&prov, "alpha", "Token CSP", 1, win::CRYPT_NEWKEYSET));
  EXPECT_EQ(win::GetLastError(), win::NTE_EXISTS);
  EXPECT_FALSE(win::CryptAcquireContext(&prov, "../x", "Token CSP", 1, win::CRYPT_NEWKEYSET));
  EXPECT_EQ(win::GetLastError(), win::NTE_BAD_KEYSET_PARAM);
  EXPECT_FALSE(win::CryptAcquireContext(&prov, "missing", "Token CSP", 1, 0));
  EXPECT_EQ(win::GetLastError(), win::NTE_BAD_KEYSET);
  EXPECT_FALSE(win::CryptAcquireContext(&prov, nullptr, "Nobody's CSP", 1, win::CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(win::GetLastError(), win::NTE_KEYSET_NOT_DEF);
  EXPECT_FALSE(win::CryptAcquireContext(&prov, nullptr, "Token CSP", 24, win::CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(win::GetLastError(), win::NTE_PROV_TYPE_NO_MATCH);

  // A verify context names no container, so it can be opened just to ask the provider which ones
  // there are.
  ASSERT_TRUE(win::CryptAcquireContext(&prov, nullptr, "Token CSP", 1, win::CRYPT_VERIFYCONTEXT));
  std::vector<std::string> containers;
  win::DWORD flag = win::CRYPT_FIRST;
  for (;;) {
    win::DWORD size = 0;
    if (!win::CryptGetProvParam(prov, win::PP_ENUMCONTAINERS, nullptr, &size, flag)) break;
    // The extra zero byte ends the string whatever the reported size counts.
    std::vector<win::BYTE> buffer(size + 1, 0);
    if (!win::CryptGetProvParam(prov, win::PP_ENUMCONTAINERS, buffer.data(), &size, flag)) break;
    containers.emplace_back(reinterpret_cast<char*>(buffer.data()));
    // Changed only after the name is fetched: the size query and the fetch must both use the same
    // flag to speak of the same container.
    flag = win::CRYPT_NEXT;
  }
  EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(containers, (std::vector<std::string>{"alpha", "zeta"}));
  ASSERT_TRUE(win::CryptReleaseContext(prov, 0));
  // The handle is gone after the first release, so a second one must fail.
  EXPECT_FALSE(win::CryptReleaseContext(prov, 0));

  // The machine key set is another folder.
  ASSERT_TRUE(win::CryptAcquireContext(&prov, nullptr, "Token CSP", 1, win::CRYPT_VERIFYCONTEXT | win::CRYPT_MACHINE_KEYSET));
  win::DWORD size = 0;
  // Both containers were made in the user's key set, so the machine's listing already fails at its
  // first item.
  EXPECT_FALSE(win::CryptGetProvParam(prov, win::PP_ENUMCONTAINERS, nullptr, &size, win::CRYPT_FIRST));
  win::CryptReleaseContext(prov, 0);
  EXPECT_TRUE(win::CryptAcquireContext(&prov, "zeta", "Token CSP", 1, win::CRYPT_DELETEKEYSET));
  // The false selects the user's folder, the one the delete above worked on, as it was called
  // without the machine flag.
  EXPECT_FALSE(rtl::FileExists(win::KeyContainerFolder("Token CSP", false) + "/zeta"));
}

}  // namespace
