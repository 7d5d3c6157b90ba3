// The registry stand-in: key and value rules, access, damaged files and concurrent writers.
#include "win/Registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "TestSupport.h"
#include "win/Modules.h"

namespace {

// A new fixture object is built for each test, so FProfile points APPDATA, LOCALAPPDATA and
// PROGRAMDATA at its own folder before the test body runs. Tests can therefore reuse key names
// such as Software without finding values left by one another.
class Registry : public ::testing::Test {
 protected:
  wintest::TUserProfile FProfile;
};

TEST_F(Registry, RootsLiveInTheirFolders) {
  EXPECT_EQ(win::RegistryFileName(win::HKEY_CURRENT_USER),
            FProfile / "AppData/Roaming/.zant-registry/HKEY_CURRENT_USER.json");
  EXPECT_EQ(win::RegistryFileName(win::HKEY_LOCAL_MACHINE),
            FProfile / "ProgramData/.zant-registry/HKEY_LOCAL_MACHINE.json");
  // A root without a file of its own must raise rather than yield a path.
  EXPECT_THROW(win::RegistryFileName(0x80000000u), win::ERegistryException);
}

TEST_F(Registry, ValuesOfEachTypeRoundTrip) {
  win::TRegistry reg;
  // The second argument asks for the key to be created. The spelling used here is the one stored,
  // which CurrentPath reports further down.
  ASSERT_TRUE(reg.OpenKey("Software\\Valdrik Systems\\Test", true));
  reg.WriteString("Name", "Grüße");
  reg.WriteExpandString("Path", "%APPDATA%\\x");
  reg.WriteInteger("Count", -5);
  reg.WriteBool("Enabled", true);
  // The explicit length is needed because the data starts with a zero byte; without it the string
  // would be built empty.
  reg.WriteBinaryData("Blob", std::string("\0\x01\xff", 3));

  // The writer is still open at this point, so these reads also show that a write is visible to
  // other registry objects at once.
  win::TRegistry other(win::KEY_READ);
  // A leading backslash starts the path at the root. The different letter case must still find the
  // key, and CurrentPath answers with the stored spelling and without the backslash.
  ASSERT_TRUE(other.OpenKeyReadOnly("\\SOFTWARE\\valdrik systems\\TEST"));
  EXPECT_EQ(other.CurrentPath(), "Software\\Valdrik Systems\\Test");
  EXPECT_EQ(other.ReadString("name"), "Grüße");
  EXPECT_EQ(other.ReadString("Path"), "%APPDATA%\\x");
  EXPECT_EQ(other.ReadInteger("COUNT"), -5);
  EXPECT_TRUE(other.ReadBool("Enabled"));
  EXPECT_EQ(other.ReadBinaryData("Blob"), std::string("\0\x01\xff", 3));
  // Values are listed in the order they were written, not sorted.
  EXPECT_EQ(other.GetValueNames(), (std::vector<std::string>{"Name", "Path", "Count", "Enabled", "Blob"}));
  EXPECT_EQ(other.GetDataType("Count"), win::TRegDataType::rdInteger);
  EXPECT_EQ(other.GetDataType("Path"), win::TRegDataType::rdExpandString);
  EXPECT_EQ(other.GetDataType("Missing"), win::TRegDataType::rdUnknown);
  // The size follows the UTF-16 form, not the UTF-8 text passed in: (5 + 1) * 2 = 12, although
  // "Grüße" takes 7 bytes in UTF-8.
  EXPECT_EQ(other.GetDataSize("Name"), 12);  // five UTF-16 characters and the terminator
  EXPECT_EQ(other.GetDataSize("Blob"), 3);
  // A missing value gives -1, which keeps it apart from a value that holds zero bytes.
  EXPECT_EQ(other.GetDataSize("Missing"), -1);

  // Rewriting a value under another case keeps its stored name and position.
  reg.WriteString("NAME", "neu");
  EXPECT_EQ(other.GetValueNames().front(), "Name");
  EXPECT_EQ(other.ReadString("Name"), "neu");
}

TEST_F(Registry, ReadingTheWrongKindRaises) {
  win::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\T", true));
  reg.WriteInteger("Number", 1);
  reg.WriteString("Text", "x");
  // A missing string reads as empty, while a missing integer raises further down, since no number
  // could stand for "not there".
  EXPECT_EQ(reg.ReadString("Missing"), "");
  // The exception is caught by hand because its message and class name are checked too, which
  // EXPECT_THROW cannot do.
  try {
    reg.ReadString("Number");
    ADD_FAILURE();
  } catch (const win::ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'Number'");
    EXPECT_STREQ(e.ClassName(), "ERegistryException");
  }
  EXPECT_THROW(reg.ReadInteger("Text"), win::ERegistryException);
  EXPECT_THROW(reg.ReadInteger("Missing"), win::ERegistryException);
  EXPECT_THROW(reg.ReadBinaryData("Text"), win::ERegistryException);
}

TEST_F(Registry, KeysAreListedInNameOrderAndDeletedWithTheirSubKeys) {
  win::TRegistry reg;
  // The parents Software and BDS do not exist yet, so CreateKey has to make each missing level of
  // the path.
  for (const char* name : {"Software\\BDS\\37.0", "Software\\BDS\\9.0", "Software\\BDS\\alpha",
                           "Software\\BDS\\Beta\\Deep"})
    ASSERT_TRUE(reg.CreateKey(name));
  ASSERT_TRUE(reg.OpenKey("Software\\BDS", false));
  // Names compare as text without regard to case. "37.0" comes before "9.0" because '3' sorts
  // before '9', and "alpha" comes before "Beta", which plain byte order would reverse.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"37.0", "9.0", "alpha", "Beta"}));
  EXPECT_TRUE(reg.HasSubKeys());
  // Without a leading backslash the path is taken from the open key, here Software\BDS; the next
  // check starts at the root instead.
  EXPECT_TRUE(reg.KeyExists("beta\\DEEP"));
  EXPECT_TRUE(reg.KeyExists("\\Software"));
  EXPECT_FALSE(reg.KeyExists("Gamma"));

  // Beta still holds the subkey Deep, and both go in one call. A second delete finds nothing and
  // returns false, and the root itself cannot be deleted.
  EXPECT_TRUE(reg.DeleteKey("BETA"));
  EXPECT_FALSE(reg.KeyExists("Beta\\Deep"));
  EXPECT_FALSE(reg.DeleteKey("Beta"));
  EXPECT_FALSE(reg.DeleteKey("\\"));

  // A key deleted under an open registry object: reads see nothing, writes raise.
  win::TRegistry other;
  ASSERT_TRUE(other.OpenKey("\\Software\\BDS\\alpha", false));
  EXPECT_TRUE(reg.DeleteKey("alpha"));
  EXPECT_TRUE(other.GetValueNames().empty());
  EXPECT_THROW(other.WriteString("x", "y"), win::ERegistryException);
}

TEST_F(Registry, AccessRulesAreKept) {
  win::TRegistry writer;
  ASSERT_TRUE(writer.OpenKey("Software\\Ro", true));
  writer.WriteString("Value", "1");

  // The extra WOW64 flag must not widen the access: the object stays read-only.
  win::TRegistry reader(win::KEY_READ | win::KEY_WOW64_64KEY);
  EXPECT_FALSE(reader.OpenKey("Software\\New", true));  // cannot create with read access
  // The refused open must not leave a half-made key behind.
  EXPECT_FALSE(reader.KeyExists("Software\\New"));
  ASSERT_TRUE(reader.OpenKey("Software\\Ro", false));
  EXPECT_THROW(reader.WriteString("Value", "2"), win::ERegistryException);
  // Without write access a write raises, but a delete only reports false, so callers have to check
  // its result.
  EXPECT_FALSE(reader.DeleteValue("Value"));

  // This object is built with the same default access as the writer, so the refusal below comes
  // from OpenKeyReadOnly alone.
  win::TRegistry readOnly;
  ASSERT_TRUE(readOnly.OpenKeyReadOnly("Software\\Ro"));
  EXPECT_THROW(readOnly.WriteInteger("Value", 2), win::ERegistryException);
  EXPECT_FALSE(readOnly.OpenKeyReadOnly("Software\\Missing"));
  // The failed open just before leaves the earlier key open, so this still reads Software\Ro. The
  // value "1" also shows that the refused writes and the refused delete changed nothing.
  EXPECT_EQ(readOnly.ReadString("Value"), "1");

  ASSERT_TRUE(writer.DeleteValue("value"));
  EXPECT_FALSE(writer.ValueExists("Value"));
  EXPECT_FALSE(writer.DeleteValue("Value"));
}

TEST_F(Registry, RootsAreSeparate) {
  win::TRegistry user;
  ASSERT_TRUE(user.OpenKey("Software\\Valdrik Systems\\Zant Sealhouse", true));
  user.WriteString("FarquillDll", "/user/only");
  win::TRegistry machine(win::KEY_READ);
  // The root is chosen before the key is opened, because the path is looked up under the current
  // root. Without this call the object works on HKEY_CURRENT_USER.
  machine.SetRootKey(win::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(machine.OpenKeyReadOnly("Software\\Valdrik Systems\\Zant Sealhouse"));
  win::TRegistry admin;
  admin.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(admin.OpenKey("Software\\Valdrik Systems\\Zant Sealhouse", true));
  admin.WriteString("FarquillDll", "/opt/farquill.dll");
  // The same object failed to open this key before admin created it, so a failed lookup must not
  // be remembered.
  ASSERT_TRUE(machine.OpenKeyReadOnly("Software\\Valdrik Systems\\Zant Sealhouse"));
  EXPECT_EQ(machine.ReadString("FarquillDll"), "/opt/farquill.dll");
  EXPECT_EQ(user.ReadString("FarquillDll"), "/user/only");
}

TEST_F(Registry, DamagedFileIsReportedAndNeverOverwritten) {
  std::string file = win::RegistryFileName(win::HKEY_CURRENT_USER);
  // No registry object has written here yet, so the test has to make the folder before it can
  // plant a damaged file.
  rtl::ForceDirectories(file.substr(0, file.rfind('/')));
  // The cases are JSON that breaks off, a number given as a word, binary data of three characters,
  // and a list where an object belongs. The last three are well-formed JSON, so parsing alone does
  // not catch them.
  const char* damaged[] = {
      "{\"keys\": {\"Software\": ",
      R"({"keys": {"Software": {"values": {"X": {"type": "REG_DWORD", "data": "seven"}}}}})",
      R"({"keys": {"Software": {"values": {"X": {"type": "REG_BINARY", "data": "abc"}}}}})",
      R"({"keys": []})",
  };
  for (const char* text : damaged) {
    rtl::WriteFileAtomic(file, text);
    win::TRegistry reg;
    // Both calls stand inside the try block, so the test accepts the error from the open or from
    // the write.
    try {
      reg.OpenKey("Software", true);
      reg.WriteString("Y", "z");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const win::ERegistryException& e) {
      EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("damaged"), std::string::npos) << e.Message();
    }
    // The bytes must be the planted ones, so the refused write has not replaced content that might
    // still be repaired by hand.
    EXPECT_EQ(rtl::ReadFileBytes(file), text);
  }
}

TEST_F(Registry, InvalidUtf8IsRefusedBeforeAnythingIsWritten) {
  win::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software", true));
  reg.WriteString("Good", "ok");
  // The copy is taken after a successful write, so the comparison covers a file with real content.
  std::string before = rtl::ReadFileBytes(win::RegistryFileName(win::HKEY_CURRENT_USER));
  // The bytes FF and FE cannot occur in UTF-8.
  EXPECT_THROW(reg.WriteString("Bad", "\xff\xfe"), win::ERegistryException);
  EXPECT_EQ(rtl::ReadFileBytes(win::RegistryFileName(win::HKEY_CURRENT_USER)), before);
}

// Writers in several processes and threads at once: every value each of them wrote is there afterwards.
TEST_F(Registry, ConcurrentWritersLoseNothing) {
  constexpr int kProcesses = 2, kThreads = 2, kValues = 10;
  // Each thread has its own registry object and its own value names, such as "p1_1_9" for child 1,
  // thread 1, value 9. No write replaces another's value, so a lost update shows up as a missing
  // name.
  auto writeAll = [](const std::string& prefix) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The captures are copies because t changes while earlier threads are still running.
      threads.emplace_back([t, prefix] {
        win::TRegistry reg;
        reg.OpenKey("Software\\Concurrent", true);
        for (int i = 0; i < kValues; ++i) reg.WriteInteger(prefix + std::to_string(t) + "_" + std::to_string(i), i);
      });
    }
    for (auto& thread : threads) thread.join();
  };
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The children are forked before the parent starts its own threads. A fork copies only the
    // calling thread, so a lock held by another one would stay locked in the child.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves through _exit, so it neither runs on into the rest of the test nor
      // destroys the fixture it shares with the parent. An exception becomes exit status 1, which
      // the parent checks.
      try {
        writeAll("p" + std::to_string(p) + "_");
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  writeAll("parent_");
  // The children must have ended before the values are counted, or the count could come out too
  // low.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  win::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Concurrent"));
  // Two children and the parent, with 2 threads of 10 values each: (2 + 1) * 2 * 10 = 60.
  EXPECT_EQ(reg.GetValueNames().size(), static_cast<size_t>((kProcesses + 1) * kThreads * kValues));
  EXPECT_EQ(reg.ReadInteger("p1_1_9"), 9);
}

}  // namespace

namespace {

TEST_F(Registry, LocaleOverrideComesFromTheFirstLocalesKeyThatExists) {
  // The value names under a Locales key are program paths. An empty argument to GetLocaleOverride
  // has to mean this same path, that of the running program.
  const std::string program = win::GetModuleFileName(nullptr);
  EXPECT_EQ(win::GetLocaleOverride(""), "") << "nothing set";

  // An ASSERT inside the lambda ends only the lambda, not the test; the failure is still recorded.
  auto write = [](win::HKEY root, const std::string& key, const std::string& name, const std::string& value) {
    win::TRegistry reg;
    reg.SetRootKey(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, value);
  };
  write(win::HKEY_CURRENT_USER, "Software\\Borland\\Locales", program, "FRA");
  EXPECT_EQ(win::GetLocaleOverride(""), "FRA");
  // An empty value name writes the key's default value, which serves programs without an entry of
  // their own.
  write(win::HKEY_LOCAL_MACHINE, "Software\\CodeGear\\Locales", "", "ITA");
  EXPECT_EQ(win::GetLocaleOverride(""), "ITA") << "an earlier key with only a default value wins";
  EXPECT_EQ(win::GetLocaleOverride("C:\\Other\\App.exe"), "ITA");
  write(win::HKEY_CURRENT_USER, "Software\\Embarcadero\\Locales", "C:\\Other\\App.exe", "DEU");
  // This key comes before the other two in the search, and its entry matches the program asked for
  // by name.
  EXPECT_EQ(win::GetLocaleOverride("C:\\Other\\App.exe"), "DEU");
  EXPECT_EQ(win::GetLocaleOverride(""), "") << "the first existing key has no value for this program and no default";
}

}  // namespace
