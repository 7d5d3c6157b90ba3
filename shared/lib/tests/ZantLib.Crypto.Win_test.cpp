// Certificates of the stores as records (filters, fields, thumbprints, export, validity) and providers with
// their key containers.
#include <gtest/gtest.h>

#include <algorithm>

#include "ZantCertificates.h"
#include "ZantLib.Crypto.Win.Certificates.h"
#include "ZantLib.Crypto.Win.Providers.h"
#include "ZantTest.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "win/Registry.h"

namespace {

using namespace zant::lib;
using zant::test::FixtureThumbprint;
using zant::test::InstallCertificate;

// Fills certificate stores and provider registrations itself, then reads them back through the
// enumeration, lookup, export and display functions. The environment points into a temporary
// folder made for each test, so a store stays empty until InstallCertificate has put something
// there. The manual clock fixes the present moment, which decides what counts as outside its
// validity. Most lookups go through FixtureThumbprint, so a test must install a fixture before it
// can find it.
class CryptoWin : public ::testing::Test {
 protected:
  CryptoWin() {
    FEnv.Set("APPDATA", FDir / "AppData");
    FEnv.Set("PROGRAMDATA", FDir / "ProgramData");
  }
  // The personal store of a signing setup: three certificates with a key (one of them for TLS clients only),
  // one without, one expired.
  void FillPersonalStore() {
    InstallCertificate("MY", "codesign.cer", "sign-key");
    InstallCertificate("MY", "tlsclient.cer", "client-key");
    InstallCertificate("MY", "noeku.cer", "any-key");
    InstallCertificate("MY", "leaf.cer");
    InstallCertificate("MY", "expired.cer", "old-key");
  }
  // Sorted, so that the expected lists do not depend on the order in which a store hands out its
  // certificates.
  static std::vector<std::string> Subjects(const std::vector<TZantCertificate>& certs) {
    std::vector<std::string> names;
    for (const auto& c : certs) names.push_back(c.Subject);
    std::sort(names.begin(), names.end());
    return names;
  }
  rtl::TManualClockScope FClock;  // 2025-01-01T12:00:00Z
  zant::test::TTempDir FDir{"crypto-win"};
  zant::test::TEnvironmentScope FEnv;
};

TEST_F(CryptoWin, ListsFilterByCodeSigningAndPrivateKey) {
  EXPECT_TRUE(EnumStoreCertificates("MY", true, true, false).empty());  // no store yet
  FillPersonalStore();
  // The expired certificate stays in the list because the filters look at purpose and key, not at
  // dates. noeku.cer, the Any Purpose one, passes as code signing too, while leaf.cer drops out
  // for want of a key.
  EXPECT_EQ(Subjects(EnumStoreCertificates("MY", true, true, false)),
            (std::vector<std::string>{"Valdrik Test Any Purpose", "Valdrik Test Code Signing", "Valdrik Test Expired"}));
  // Without the code signing filter only the TLS client certificate is added: three become four.
  // The fifth, leaf.cer, has no key and appears once that filter is off as well.
  EXPECT_EQ(Subjects(EnumStoreCertificates("MY", false, true, false)),
            (std::vector<std::string>{"Valdrik Test Any Purpose", "Valdrik Test Client", "Valdrik Test Code Signing",
                                      "Valdrik Test Expired"}));
  EXPECT_EQ(EnumStoreCertificates("MY", false, false, false).size(), 5u);
  EXPECT_TRUE(EnumStoreCertificates("MY", false, false, true).empty());  // the machine's store is another one
}

TEST_F(CryptoWin, RecordFieldsOfACertificate) {
  FillPersonalStore();
  InstallCertificate("CA", "ca.cer");
  TZantCertificate leaf, ca, client, code;
  ASSERT_TRUE(FindCertificate(FixtureThumbprint("leaf.cer"), leaf));
  // The CA certificate lies in another store, so the store has to be named; the lookups without a
  // name search the personal one.
  ASSERT_TRUE(FindCertificate(FixtureThumbprint("ca.cer"), ca, "CA"));
  ASSERT_TRUE(FindCertificate(FixtureThumbprint("tlsclient.cer"), client));
  ASSERT_TRUE(FindCertificate(FixtureThumbprint("codesign.cer"), code));

  EXPECT_EQ(leaf.Subject, "Valdrik Test Leaf");
  EXPECT_EQ(leaf.Issuer, "Valdrik Test Root CA");
  EXPECT_EQ(leaf.Thumbprint, FixtureThumbprint("leaf.cer"));
  // The leading 00 belongs to the number as DER stores it: FF has its top bit set and would read
  // as negative without it. The field keeps that byte, so FF00 shows as 00FF00.
  EXPECT_EQ(leaf.SerialNumber, "00FF00");
  // decipherOnly is bit 8 of the X.509 key usage, the only one that falls into a second byte, so
  // this list also proves that both bytes are read.
  EXPECT_EQ(leaf.KeyUsage, (std::vector<std::string>{"digitalSignature", "nonRepudiation", "keyAgreement", "decipherOnly"}));
  EXPECT_EQ(leaf.ExtendedKeyUsage, (std::vector<std::string>{"1.3.6.1.5.5.7.3.3", "1.3.6.1.5.5.7.3.4"}));
  EXPECT_TRUE(leaf.IsCodeSigning);
  EXPECT_FALSE(leaf.HasPrivateKey);
  EXPECT_EQ(leaf.ProviderName, "");
  EXPECT_EQ(leaf.ContainerName, "");
  EXPECT_EQ(leaf.PublicKeyAlgorithm, "EC");
  EXPECT_EQ(leaf.PublicKeyBits, 256u);
  EXPECT_FALSE(leaf.IsCA);
  EXPECT_FALSE(leaf.IsSelfIssued);
  EXPECT_EQ(leaf.Der, rtl::ReadFileBytes(zant::test::CertificateFixture("leaf.cer")));
  // ValidFrom holds local time, so the UTC date is converted before comparing; otherwise the test
  // would depend on the machine's time zone.
  EXPECT_DOUBLE_EQ(leaf.ValidFrom, rtl::UniversalToLocal(rtl::EncodeDate(2020, 1, 1)));

  EXPECT_TRUE(ca.IsCA);
  EXPECT_TRUE(ca.IsSelfIssued);
  EXPECT_EQ(ca.KeyUsage, (std::vector<std::string>{"keyCertSign", "cRLSign"}));
  EXPECT_EQ(ca.SerialNumber, "01");

  EXPECT_EQ(client.PublicKeyAlgorithm, "RSA");
  EXPECT_EQ(client.PublicKeyBits, 2048u);
  EXPECT_FALSE(client.IsCodeSigning);  // TLS client authentication only

  EXPECT_TRUE(code.HasPrivateKey);
  EXPECT_EQ(code.ProviderName, "Test Token Provider");
  EXPECT_EQ(code.ContainerName, "sign-key");
  EXPECT_EQ(code.KeySpec, 2u);
  EXPECT_FALSE(code.MachineKey);
  EXPECT_EQ(code.SerialNumber, "0A1B2C3D");
}

TEST_F(CryptoWin, ThumbprintsMatchAsPastedButNeverWhenEmpty) {
  FillPersonalStore();
  const std::string thumb = FixtureThumbprint("codesign.cer");
  std::string pasted = "\xE2\x80\x8E";  // a left-to-right mark copied along from a dialog
  // Separators alternate because i % 4 is 0, 2, 0, 2 and so on: 0A1B2C3D would become "0a 1b:2c
  // 3d:". Lower case, both separators and the invisible mark all have to vanish in the comparison.
  for (size_t i = 0; i < thumb.size(); i += 2) pasted += rtl::LowerCase(thumb.substr(i, 2)) + (i % 4 ? ":" : " ");
  TZantCertificate cert;
  ASSERT_TRUE(FindCertificate(pasted, cert));
  EXPECT_EQ(cert.Subject, "Valdrik Test Code Signing");
  EXPECT_EQ(NormalizeThumbprint(pasted), thumb);

  // A failed lookup must clear the record, so that a caller who ignores the result does not go on
  // with the previous certificate.
  cert.Subject = "left over";
  EXPECT_FALSE(FindCertificate(" : ", cert));
  EXPECT_EQ(cert.Subject, "");
  EXPECT_FALSE(SameThumbprint("", ""));
  // Neither text contains a hex digit, so nothing is left to compare, and two empty remainders
  // must not count as a match.
  EXPECT_FALSE(SameThumbprint("zz", "ZZ"));
  EXPECT_TRUE(SameThumbprint("ab-CD", "ABcd"));
}

TEST_F(CryptoWin, ValidityAndDisplayName) {
  FillPersonalStore();
  InstallCertificate("MY", "notyet.cer", "future-key");
  struct Case {
    const char* File;
    bool Outside;
  };
  for (const Case& c : {Case{"codesign.cer", false}, Case{"expired.cer", true}, Case{"notyet.cer", true}}) {
    TZantCertificate cert;
    ASSERT_TRUE(FindCertificate(FixtureThumbprint(c.File), cert)) << c.File;
    EXPECT_EQ(IsOutsideValidity(cert), c.Outside) << c.File;
    const std::string date = ShortDate(cert.ValidTo);
    EXPECT_EQ(cert.DisplayName(), cert.Subject + (c.Outside ? "  [expired " + date + "]" : "  (valid until " + date + ")"))
        << c.File;
  }
  // Without a subject the display name falls back to the thumbprint, and no validity note is
  // added.
  TZantCertificate bare;
  bare.Thumbprint = "ABCD";
  EXPECT_EQ(bare.DisplayName(), "ABCD");
  // The expired certificate ended yesterday at noon UTC.
  TZantCertificate expired;
  ASSERT_TRUE(FindCertificate(FixtureThumbprint("expired.cer"), expired));
  EXPECT_EQ(ShortDate(rtl::LocalToUniversal(expired.ValidTo)), "2024-12-31");
  // Moves the clock to one day before the end of validity, so the same record that was outside a
  // moment ago is inside now: the check asks the clock on each call.
  rtl::Clock::SetSystemTime(rtl::Clock::SystemTime(std::chrono::seconds(1735560000)));  // 2024-12-30T12:00:00Z
  EXPECT_FALSE(IsOutsideValidity(expired));
}

TEST_F(CryptoWin, ExportWritesTheDerBytesOfTheMatch) {
  FillPersonalStore();
  const std::string file = FDir / "out/public.cer";
  rtl::ForceDirectories(FDir / "out");
  // The old content shows that an export replaces an existing file.
  rtl::WriteFileAtomic(file, "old");
  ASSERT_TRUE(ExportCertificate(rtl::LowerCase(FixtureThumbprint("noeku.cer")), file));
  EXPECT_EQ(rtl::ReadFileBytes(file), rtl::ReadFileBytes(zant::test::CertificateFixture("noeku.cer")));
  // ca.cer was not installed in this test, so there is no match, and a failed search must not
  // leave an empty file behind.
  EXPECT_FALSE(ExportCertificate(FixtureThumbprint("ca.cer"), FDir / "out/none.cer"));
  EXPECT_FALSE(rtl::FileExists(FDir / "out/none.cer"));
  EXPECT_FALSE(ExportCertificate(FixtureThumbprint("noeku.cer"), FDir / "missing/folder/x.cer"));
  EXPECT_FALSE(ExportCertificate(FixtureThumbprint("noeku.cer"), file, "NOSUCHSTORE"));
}

TEST_F(CryptoWin, ProviderNamesAndTypes) {
  struct Case {
    uint32_t Type;
    const char* Text;
  };
  // A known type is named in words; an unknown one, such as 99, falls back to its number.
  for (const Case& c : {Case{1, "CSP (RSA Full)"}, Case{2, "CSP (RSA Signature)"}, Case{3, "CSP (DSS)"},
                        Case{12, "CSP (RSA SChannel)"}, Case{13, "CSP (DSS Diffie-Hellman)"}, Case{24, "CSP (RSA AES)"},
                        Case{99, "CSP (Type 99)"}})
    EXPECT_EQ((TZantCryptoProvider{"CSP", c.Type}).DisplayName(), c.Text);

  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Token CSP", true));
  reg.WriteInteger("Type", 24);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\  ", true));
  reg.WriteInteger("Type", 1);
  const std::vector<TZantCryptoProvider> providers = EnumCryptoProviders();
  ASSERT_EQ(providers.size(), 1u);  // a blank name is left out
  EXPECT_EQ(providers[0].DisplayName(), "Token CSP (RSA AES)");

  uint32_t type = 0;
  EXPECT_TRUE(FindProviderType("token csp", type));
  EXPECT_EQ(type, 24u);
  EXPECT_FALSE(FindProviderType("Nobody", type));
  // The failed search sets the type to 1 rather than leaving the 24 of the search before it.
  EXPECT_EQ(type, 1u);

  win::HCRYPTPROV prov = 0;
  // Created in reverse order, so the expected list below also shows that the names come back
  // sorted.
  for (const char* name : {"b-key", "a-key"}) {
    ASSERT_TRUE(win::CryptAcquireContext(&prov, name, "Token CSP", 24, win::CRYPT_NEWKEYSET));
    win::CryptReleaseContext(prov, 0);
  }
  EXPECT_EQ(ListKeyContainers("Token CSP", false), (std::vector<std::string>{"a-key", "b-key"}));
  // The containers were made without the machine flag, so the machine-wide list does not contain
  // them.
  EXPECT_TRUE(ListKeyContainers("Token CSP", true).empty());
  EXPECT_TRUE(ListKeyContainers("  ", false).empty());
  EXPECT_TRUE(ListKeyContainers("Nobody", false).empty());
  EXPECT_TRUE(EnumKeyContainers("Token CSP", 1, false).empty());  // the wrong type opens nothing
}

}  // namespace
