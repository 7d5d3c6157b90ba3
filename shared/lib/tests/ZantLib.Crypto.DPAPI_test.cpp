// ProtectString and UnprotectString: round trips, the stored form, and values that cannot be unprotected.
#include "ZantLib.Crypto.DPAPI.h"

#include <gtest/gtest.h>

#include "ZantTest.h"
#include "rtl/Hash.h"
#include "rtl/Strings.h"
#include "win/DataProtection.h"

namespace {

using namespace zant::lib;

// Sends text through ProtectString and UnprotectString, opens the stored value one layer down with
// win::UnprotectBytes, and checks that values which cannot be opened read as empty text. Each test
// starts with APPDATA pointing into its own temporary folder, and changing that variable is enough
// to become another user.
class DPAPI : public ::testing::Test {
 protected:
  DPAPI() { FEnv.Set("APPDATA", FDir / "AppData"); }
  zant::test::TTempDir FDir{"dpapi"};
  zant::test::TEnvironmentScope FEnv;
};

TEST_F(DPAPI, RoundTripAsBase64OfTheUtf16Text) {
  const std::string secret = "Pässwört \"1\" ✓";
  const std::string stored = ProtectString(secret, "ZANT Inkseal - token password", dsCurrentUser);
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find_first_of("\r\n "), std::string::npos);
  EXPECT_EQ(stored.find("Pä"), std::string::npos);
  EXPECT_EQ(UnprotectString("  " + stored + "\n"), secret);
  // The blob holds the UTF-16LE characters without a terminator, and the description.
  std::string description;
  const std::string plain = win::UnprotectBytes(rtl::Base64Decode(stored), &description);
  EXPECT_EQ(description, "ZANT Inkseal - token password");
  ASSERT_EQ(plain.size(), rtl::Utf8ToUtf16(secret).size() * 2);
  // P is 0x50 and ä is U+00E4, so the little-endian pairs are 50 00 E4 00. The explicit length 4
  // keeps the zero bytes from ending the expected string early.
  EXPECT_EQ(plain.substr(0, 4), std::string("P\0\xE4\0", 4));
}

TEST_F(DPAPI, EmptyAndUnusableValuesGiveEmptyText) {
  EXPECT_EQ(ProtectString("", "x", dsCurrentUser), "");
  // There is no machine-wide key on this platform.
  EXPECT_EQ(ProtectString("secret", "x", dsLocalMachine), "");
  const std::string stored = ProtectString("secret", "", dsCurrentUser);
  ASSERT_FALSE(stored.empty());
  std::string damaged = rtl::Base64Decode(stored);
  // One flipped bit in the last byte still encodes as valid Base64 of the same length, so the
  // refusal has to come from opening the blob, not from decoding it.
  damaged.back() ^= 0x01;
  for (const std::string& text : {std::string(), std::string(" \t "), std::string("not base64 !"),
                                  std::string("QUJD"), rtl::Base64Encode(damaged)})
    EXPECT_EQ(UnprotectString(text), "") << text;
}

TEST_F(DPAPI, AnotherUsersValueReadsAsEmpty) {
  const std::string stored = ProtectString("secret", "", dsCurrentUser);
  FEnv.Set("APPDATA", FDir / "OtherUser");
  EXPECT_EQ(UnprotectString(stored), "");
}

}  // namespace
