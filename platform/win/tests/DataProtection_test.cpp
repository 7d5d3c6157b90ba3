// Data protection: round trips, damaged and foreign blobs, and the key file's rules.
#include "win/DataProtection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"
#include "rtl/Exception.h"

namespace {

// Checks protection at two levels: the string helpers ProtectBytes and UnprotectBytes, which throw
// rtl::EOSError on failure, and the CryptProtectData pair, which return false and leave the reason
// in GetLastError. Every test gets a fresh FProfile, and the key file is looked for under that
// profile's AppData/Roaming, so no key passes from one test to the next. Control runs from round
// trips through altered blobs to a key that belongs to someone else, has loose permissions or has
// been overwritten.
class DataProtection : public ::testing::Test {
 protected:
  wintest::TUserProfile FProfile;
};

// The mask drops the file type bits and keeps the permission bits. A failed stat gives 0, so a
// missing file can't pass for 0600 or 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(DataProtection, RoundTripsWithDescriptionAndEntropy) {
  // The explicit length 3 keeps the leading zero byte; built from the bare literal, the last case
  // would be just another empty string.
  const std::string cases[] = {"", "p", "PIN 1234", std::string(100000, 'x'), std::string("\0\xff\x01", 3)};
  for (const auto& plain : cases) {
    std::string blob = win::ProtectBytes(plain, "ZANT Inkseal - token password", "extra");
    // This bites in the "PIN 1234" case, where finding the text would mean the blob carries it in
    // the clear.
    EXPECT_EQ(blob.find("PIN 1234"), std::string::npos);
    std::string description;
    EXPECT_EQ(win::UnprotectBytes(blob, &description, "extra"), plain);
    EXPECT_EQ(description, "ZANT Inkseal - token password");
  }
  // The same text protects to different blobs each time.
  EXPECT_NE(win::ProtectBytes("same"), win::ProtectBytes("same"));
}

TEST_F(DataProtection, TheWindowsFunctionsHandOutLocalMemory) {
  std::string secret = "certificate password";
  win::DATA_BLOB in{static_cast<win::DWORD>(secret.size()), reinterpret_cast<win::BYTE*>(secret.data())};
  win::DATA_BLOB protectedBlob, out;
  ASSERT_TRUE(win::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, win::CRYPTPROTECT_UI_FORBIDDEN,
                                    &protectedBlob));
  // A non-null starting value shows that the call stores a pointer itself. No description was
  // given when protecting, and the answer must then be an empty string, not null.
  char* description = reinterpret_cast<char*>(1);
  ASSERT_TRUE(win::CryptUnprotectData(&protectedBlob, &description, nullptr, nullptr, nullptr,
                                      win::CRYPTPROTECT_UI_FORBIDDEN, &out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData), secret);
  ASSERT_NE(description, nullptr);
  EXPECT_STREQ(description, "");
  // LocalFree returns null on success. The caller owns three blocks here: the data of both blobs
  // and the description.
  EXPECT_EQ(win::LocalFree(out.pbData), nullptr);
  win::LocalFree(protectedBlob.pbData);
  win::LocalFree(description);

  // At this point out still holds the address freed above, so the null check below proves that a
  // failing call clears it.
  EXPECT_FALSE(win::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, win::CRYPTPROTECT_LOCAL_MACHINE, &out));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_SUPPORTED);
  EXPECT_EQ(out.pbData, nullptr);
  EXPECT_FALSE(win::CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}

// Every byte of a blob matters: a change anywhere fails cleanly, never with other data.
TEST_F(DataProtection, DamagedBlobsFailWithoutData) {
  std::string blob = win::ProtectBytes("the secret", "description", "");
  // Wrong from the outset: empty, four bytes, plain text, one byte short and one byte too long.
  // The loop then adds one copy for each byte of the blob.
  std::vector<std::string> damaged = {"", "ZDP1", "not protected at all, just text", blob.substr(0, blob.size() - 1),
                                      blob + "x"};
  for (size_t i = 0; i < blob.size(); ++i) {
    std::string copy = blob;
    // Flipping one bit guarantees that the copy differs from the original, whatever the byte was.
    copy[i] = static_cast<char>(copy[i] ^ 0x20);
    damaged.push_back(copy);
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    win::DATA_BLOB in{static_cast<win::DWORD>(damaged[i].size()),
                      reinterpret_cast<win::BYTE*>(damaged[i].data())};
    // Length 5 and address 1 are junk on purpose: the zero checks below hold only if the failing
    // call resets both fields.
    win::DATA_BLOB out{5, reinterpret_cast<win::BYTE*>(1)};
    EXPECT_FALSE(win::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) << "case " << i;
    // Either code will do, because the one reported may depend on which byte was changed.
    EXPECT_TRUE(win::GetLastError() == win::ERROR_INVALID_DATA || win::GetLastError() == win::NTE_BAD_KEY_STATE)
        << "case " << i << ": " << win::GetLastError();
    EXPECT_EQ(out.pbData, nullptr);
    EXPECT_EQ(out.cbData, 0u);
  }
  // The blob is intact here. Wrong entropy gives the same code as damage, so a caller can't tell
  // the two apart.
  EXPECT_THROW(win::UnprotectBytes(blob, nullptr, "other entropy"), rtl::EOSError);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_DATA);
}

TEST_F(DataProtection, AnotherUsersDataFailsWithTheKeyError) {
  std::string blob = win::ProtectBytes("mine");
  wintest::TTempDir otherUser;
  wintest::TEnvironmentScope env;
  // Moving APPDATA moves the key folder. The first attempt meets an empty folder, the second a key
  // that ProtectBytes has just made; both must end in the same error.
  env.Set("APPDATA", otherUser.Path());
  try {
    win::UnprotectBytes(blob);
    ADD_FAILURE();
  } catch (const rtl::EOSError& e) {
    EXPECT_EQ(static_cast<win::DWORD>(e.ErrorCode()), win::NTE_BAD_KEY_STATE);
    EXPECT_NE(e.Message().find("another key"), std::string::npos) << e.Message();
  }
  win::ProtectBytes("theirs");  // the other user gets a key of their own
  EXPECT_THROW(win::UnprotectBytes(blob), rtl::EOSError);
  EXPECT_EQ(win::GetLastError(), win::NTE_BAD_KEY_STATE);
}

TEST_F(DataProtection, KeyFileIsPrivateAndRefusedOtherwise) {
  std::string key = win::DataProtectionKeyFileName();
  EXPECT_EQ(key, FProfile / "AppData/Roaming/.zant-keys/dpapi.key");
  // This call has to precede the mode checks, since protecting is what brings the key file into
  // being.
  std::string blob = win::ProtectBytes("x");
  EXPECT_EQ(ModeOf(key), 0600u);
  EXPECT_EQ(ModeOf(key.substr(0, key.rfind('/'))), 0700u);
  std::string keyBytes = rtl::ReadFileBytes(key);

  // Each mode is 0600 plus a single bit: group read (0040), others read (0004) and group write
  // (0020). One extra bit is enough for refusal.
  for (mode_t loose : {0640, 0604, 0620}) {
    ::chmod(key.c_str(), loose);
    EXPECT_THROW(win::ProtectBytes("y"), rtl::EOSError) << std::oct << loose;
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    EXPECT_NE(win::SysErrorMessage(win::ERROR_ACCESS_DENIED).find("refused"), std::string::npos);
    EXPECT_THROW(win::UnprotectBytes(blob), rtl::EOSError);
    EXPECT_EQ(rtl::ReadFileBytes(key), keyBytes);  // refused, not replaced
  }
  ::chmod(key.c_str(), 0600);
  // With the mode back at 0600 the old blob opens again, so the refusals left the key usable.
  EXPECT_EQ(win::UnprotectBytes(blob), "x");

  // Only the content is wrong this time. The mode is set again after the write, or the permission
  // check could answer first and hide the "damaged" message.
  rtl::WriteFileAtomic(key, "short");
  ::chmod(key.c_str(), 0600);
  EXPECT_THROW(win::UnprotectBytes(blob), rtl::EOSError);
  EXPECT_NE(win::SysErrorMessage(win::GetLastError()).find("damaged"), std::string::npos);
}

}  // namespace
