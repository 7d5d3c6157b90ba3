// The credential store: generic credentials by target name, a protected file, crashes and concurrent writers.
#include "win/Credentials.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "TestSupport.h"
#include "rtl/Files.h"

namespace {

// Spells the token as UTF-16 little-endian, low byte first: 't' becomes 74 00. The zero bytes make
// these blobs a check that the store goes by the blob's size and does not stop at a terminator.
std::string TokenBytes(const std::u16string& token) {
  std::string bytes;
  for (char16_t c : token) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// Stores a generic credential and passes on the result, leaving the reason for a failure in
// GetLastError. The secret is taken by value because the blob field wants a pointer to writable
// bytes; the names are cast instead.
win::BOOL Write(const std::string& target, const std::string& user, std::string secret) {
  win::CREDENTIAL c;
  c.Type = win::CRED_TYPE_GENERIC;
  c.TargetName = const_cast<char*>(target.c_str());
  c.UserName = const_cast<char*>(user.c_str());
  c.CredentialBlobSize = static_cast<win::DWORD>(secret.size());
  c.CredentialBlob = reinterpret_cast<win::BYTE*>(secret.data());
  c.Persist = win::CRED_PERSIST_LOCAL_MACHINE;
  return win::CredWrite(&c, 0);
}

// The secret of a stored credential, or "<none>" with the last error set.
std::string Read(const std::string& target) {
  // The secret is copied out by its size before CredFree, since the blob belongs to the block that
  // call releases.
  win::PCREDENTIAL c = nullptr;
  if (!win::CredRead(target.c_str(), win::CRED_TYPE_GENERIC, 0, &c)) return "<none>";
  std::string secret(reinterpret_cast<char*>(c->CredentialBlob), c->CredentialBlobSize);
  win::CredFree(c);
  return secret;
}

// The test framework builds a new fixture object for each test, so every test gets its own
// FProfile, destroyed when the test ends.
class Credentials : public ::testing::Test {
 protected:
  wintest::TUserProfile FProfile;
};

// Takes three entries through their whole life. Two share a prefix and one does not, so the filter
// and the unfiltered listing must give different counts, 2 and 3.
TEST_F(Credentials, WriteReadEnumerateDelete) {
  const std::string target = "ZantSealhouse:https://sign.example.com";
  std::string token = TokenBytes(u"tok-1.s3cr3t");
  ASSERT_TRUE(Write(target, "token", token));
  ASSERT_TRUE(Write("ZantSealhouse:https://other.example.com", "token", TokenBytes(u"tok-2")));
  ASSERT_TRUE(Write("Unrelated", "me", ""));

  win::PCREDENTIAL c = nullptr;
  // The lookup ignores letter case, but the name that comes back is spelled as it was written.
  ASSERT_TRUE(win::CredRead("zantsealhouse:HTTPS://SIGN.example.com", win::CRED_TYPE_GENERIC, 0, &c));
  EXPECT_STREQ(c->TargetName, target.c_str());
  EXPECT_STREQ(c->UserName, "token");
  EXPECT_STREQ(c->Comment, "");
  EXPECT_EQ(c->Type, win::CRED_TYPE_GENERIC);
  EXPECT_EQ(c->Persist, win::CRED_PERSIST_LOCAL_MACHINE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c->CredentialBlob), c->CredentialBlobSize), token);
  // The high half grows by one about every seven minutes counted from 1601, so a time that was
  // really set cannot leave it at zero.
  EXPECT_GT(c->LastWritten.dwHighDateTime, 0u);
  win::CredFree(c);

  win::DWORD count = 0;
  win::PCREDENTIAL* list = nullptr;
  ASSERT_TRUE(win::CredEnumerate("ZantSealhouse:*", 0, &count, &list));
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(list[0]->TargetName, target.c_str());
  EXPECT_STREQ(list[1]->TargetName, "ZantSealhouse:https://other.example.com");
  // One call releases the array together with the credentials it points to; the entries are not
  // freed one by one.
  win::CredFree(list);
  ASSERT_TRUE(win::CredEnumerate(nullptr, 0, &count, &list));
  EXPECT_EQ(count, 3u);
  win::CredFree(list);
  // A filter that matches nothing is a failure with ERROR_NOT_FOUND, not a success with a count of
  // zero.
  EXPECT_FALSE(win::CredEnumerate("Nothing*", 0, &count, &list));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_FOUND);

  // Replacing keeps one entry.
  ASSERT_TRUE(Write(target, "token", TokenBytes(u"tok-3")));
  EXPECT_EQ(Read(target), TokenBytes(u"tok-3"));
  ASSERT_TRUE(win::CredDelete(target.c_str(), win::CRED_TYPE_GENERIC, 0));
  EXPECT_EQ(Read(target), "<none>");
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_FOUND);
  EXPECT_FALSE(win::CredDelete(target.c_str(), win::CRED_TYPE_GENERIC, 0));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_FOUND);
}

// Searches the raw bytes of the file: the user name must be as unreadable there as the secret.
TEST_F(Credentials, StoreFileHoldsNoSecretInTheClear) {
  ASSERT_TRUE(Write("Target", "user-name-visible?", "plain-secret-value"));
  std::string file = rtl::ReadFileBytes(win::CredentialStoreFileName());
  EXPECT_EQ(file.find("plain-secret-value"), std::string::npos);
  EXPECT_EQ(file.find("user-name-visible?"), std::string::npos);
  EXPECT_EQ(win::CredentialStoreFileName(), FProfile / "AppData/Roaming/.zant-keys/credentials.dat");
}

// Each refusal must leave its own error code. The blob limit is tested on both sides: big is one
// byte over it and fails, big.substr(1) is exactly at it and is stored.
TEST_F(Credentials, BadRequestsAreRefused) {
  std::string big(win::CRED_MAX_CREDENTIAL_BLOB_SIZE + 1, 'x');
  EXPECT_FALSE(Write("Big", "u", big));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Write("Big", "u", big.substr(1)));
  EXPECT_FALSE(Write("", "u", "x"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  win::CREDENTIAL domain;
  domain.Type = 2;
  domain.TargetName = const_cast<char*>("Domain");
  EXPECT_FALSE(win::CredWrite(&domain, 0));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_SUPPORTED);
  // This request carries no blob. With the preserve flag the write may change the user name but
  // must leave the stored secret as it was.
  win::CREDENTIAL keep;
  keep.TargetName = const_cast<char*>("Big");
  keep.UserName = const_cast<char*>("renamed");
  ASSERT_TRUE(win::CredWrite(&keep, win::CRED_PRESERVE_CREDENTIAL_BLOB));
  EXPECT_EQ(Read("Big"), big.substr(1));
}

// One flipped bit in the middle of the file must be noticed on reading, and the error message must
// name the file.
TEST_F(Credentials, DamagedStoreFailsAndIsNotOverwritten) {
  ASSERT_TRUE(Write("Target", "u", "secret"));
  std::string file = win::CredentialStoreFileName();
  std::string stored = rtl::ReadFileBytes(file);
  std::string damaged = stored;
  damaged[damaged.size() / 2] ^= 1;
  rtl::WriteFileAtomic(file, damaged);
  EXPECT_EQ(Read("Target"), "<none>");
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_DATA);
  EXPECT_NE(win::SysErrorMessage(win::ERROR_INVALID_DATA).find(file), std::string::npos);
  // A write has to fail as well: it reads the store before changing it, and starting from an empty
  // one would replace all the old entries with the new one.
  EXPECT_FALSE(Write("Other", "u", "x"));
  EXPECT_EQ(rtl::ReadFileBytes(file), damaged);
}

// The save of a child process is stopped for good after the new store is written to its temporary file and
// before it replaces the old one: the old content must be read back whole.
int gSaveReached = -1;
// The read end of a pipe nobody writes to. The child also holds the inherited write end, so its
// read blocks instead of seeing the end of the file.
int gHold = -1;
// Runs in the child only. The byte it writes tells the parent that the save has reached the
// critical point.
bool StopInsideTheSave(const std::string&) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(gSaveReached, &byte, 1);
  ::read(gHold, &byte, 1);  // never answered: the parent kills us here
  return true;
}

// The parent waits for the child's byte, kills it there and then reads the store itself.
TEST_F(Credentials, SurvivesACrashInTheMiddleOfASave) {
  ASSERT_TRUE(Write("ZantSealhouse:https://a", "token", "old-secret"));
  int reached[2], hold[2];
  ASSERT_EQ(::pipe(reached), 0);
  ASSERT_EQ(::pipe(hold), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The hook and its descriptors are set after the fork, so the parent's own save further down
    // runs normally.
    gSaveReached = reached[1];
    gHold = hold[0];
    rtl::SetAtomicWriteFailHookForTests(StopInsideTheSave);
    Write("ZantSealhouse:https://a", "token", "new-secret");
    ::_exit(3);  // the hook never lets the save finish
  }
  char byte = 0;
  ASSERT_EQ(::read(reached[0], &byte, 1), 1);
  // SIGKILL cannot be caught, so no destructor or cleanup of the child runs, just as in a real
  // crash.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Tells a death by the signal from an ordinary exit with code 3, which would mean that the hook
  // did not hold the save.
  EXPECT_TRUE(WIFSIGNALED(status));
  for (int fd : {reached[0], reached[1], hold[0], hold[1]}) ::close(fd);

  EXPECT_EQ(Read("ZantSealhouse:https://a"), "old-secret");
  // The dead writer's lock went with it.
  ASSERT_TRUE(Write("ZantSealhouse:https://a", "token", "after-crash"));
  EXPECT_EQ(Read("ZantSealhouse:https://a"), "after-crash");
}

// Four threads write six different names each, so 24 entries must remain. If two writers read the
// same old store, the later save would drop the other's entry and the count would fall short.
TEST_F(Credentials, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4, kEach = 6;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) Write("T" + std::to_string(t) + "-" + std::to_string(i), "u", "s");
    });
  for (auto& thread : threads) thread.join();
  win::DWORD count = 0;
  win::PCREDENTIAL* list = nullptr;
  ASSERT_TRUE(win::CredEnumerate("T*", 0, &count, &list));
  EXPECT_EQ(count, static_cast<win::DWORD>(kThreads * kEach));
  win::CredFree(list);
}

}  // namespace
