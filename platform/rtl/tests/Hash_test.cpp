// Tests for digests, HMAC, Base64 and random bytes.
#include "rtl/Hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Files.h"

using namespace rtl;

// Checks the digest, HMAC, Base64 and random-byte functions against published vectors and against
// each other. The string digests are pinned first; the file digests are then compared with a known
// value or with the string form of the same bytes. The Base64 tests run both directions, so an
// encoder and a decoder that share a mistake still fail on the literal text. The tests share no
// state, and the one that needs a file makes and removes its own folder.
TEST(Hash, KnownDigestVectors) {
  struct Case {
    THashAlgorithm algorithm;
    std::string input;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {THashAlgorithm::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {THashAlgorithm::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {THashAlgorithm::SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {THashAlgorithm::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {THashAlgorithm::SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {THashAlgorithm::SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {THashAlgorithm::SHA512, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a8"
       "1a538327af927da3e"},
      {THashAlgorithm::SHA512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
       "e2a9ac94fa54ca49f"},
  };
  // The algorithm's number and the input go into the failure text, because the loop reports the
  // same source line for each row.
  for (const auto& c : cases) {
    EXPECT_EQ(HashString(c.algorithm, c.input), c.hex) << static_cast<int>(c.algorithm) << " '" << c.input << "'";
  }
  // The one-algorithm shortcuts are checked against the "abc" rows, which sit at the odd indexes
  // 1, 3, 5 and 7. A row inserted above them shifts these indexes.
  EXPECT_EQ(HashMD5("abc"), cases[1].hex);
  EXPECT_EQ(HashSHA1("abc"), cases[3].hex);
  EXPECT_EQ(HashSHA256("abc"), cases[5].hex);
  EXPECT_EQ(HashSHA512("abc"), cases[7].hex);
  // The raw form is the digest's bytes and not hex: 32 bytes here, against 64 characters in the
  // table.
  EXPECT_EQ(HashRaw(THashAlgorithm::SHA256, "abc").size(), 32u);
}

TEST(Hash, FileDigestStreamsAcrossBlocks) {
  std::string dir = CreateTempDir("hash_test_");
  std::string path = dir + "/million-a.bin";
  WriteFileAtomic(path, std::string(1000000, 'a'));
  EXPECT_EQ(HashFileSHA256(path), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(HashFileMD5(path), HashMD5(std::string(1000000, 'a')));
  // A missing file and a path that cannot be read as a file raise different exceptions; the folder
  // itself stands in for the second.
  EXPECT_THROW(HashFileSHA1(dir + "/missing"), EFileNotFoundException);
  EXPECT_THROW(HashFileSHA512(dir), EFOpenError);
  // Several digests from one read, in the order asked.
  EXPECT_EQ(HashFile({THashAlgorithm::SHA512, THashAlgorithm::SHA256, THashAlgorithm::MD5}, path),
            (std::vector<std::string>{HashFileSHA512(path), HashFileSHA256(path), HashFileMD5(path)}));
  EXPECT_THROW(HashFile({THashAlgorithm::SHA256, THashAlgorithm::SHA512}, dir + "/missing"), EFileNotFoundException);
  RemoveDirTree(dir);
}

TEST(Hash, HmacSHA256Vector) {
  EXPECT_EQ(HmacSHA256("key", "The quick brown fox jumps over the lazy dog"),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

TEST(Hash, Base64Rfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded) << plain;
    EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
  }
}

TEST(Hash, Base64DecodeSkipsLineBreaksAndRejectsBadInput) {
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\n"), "foobar");
  EXPECT_EQ(Base64Decode(" Zm9v YmE= "), "fooba");
  // In turn: a short last group, a single character, a foreign character, data after padding, too
  // much padding, leading padding, the URL alphabet's '-', and missing padding.
  for (const char* bad : {"Zm9", "Z", "Zm9v!", "Zg=a", "Zg===", "=Zg=", "Zm-v", "Zg"}) {
    EXPECT_THROW(Base64Decode(bad), EConvertError) << bad;
  }
}

TEST(Hash, Base64UrlAlphabetWithoutPadding) {
  // The 24 bits split into the six-bit values 62, 63, 62, 63, the two places where the alphabets
  // differ: '+' and '/' against '-' and '_'.
  const std::string bytes("\xFB\xFF\xBF", 3);
  EXPECT_EQ(Base64Encode(bytes), "+/+/");
  EXPECT_EQ(Base64UrlEncode(bytes), "-_-_");
  EXPECT_EQ(Base64UrlEncode("f"), "Zg");
  EXPECT_EQ(Base64UrlDecode("Zg"), "f");
  // Padding is left out on encoding but accepted on decoding.
  EXPECT_EQ(Base64UrlDecode("Zg=="), "f");
  EXPECT_EQ(Base64UrlDecode("-_-_"), bytes);
  EXPECT_THROW(Base64UrlDecode("+/+/"), EConvertError);
}

TEST(Hash, RandomBytesHaveRequestedLengthAndDiffer) {
  EXPECT_EQ(RandomBytes(0), "");
  std::string a = RandomBytes(32), b = RandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two equal draws of 256 random bits are too unlikely to make this check flaky.
  EXPECT_NE(a, b);
}
