// Tests for whole-file reading with BOM detection and for atomic rewrites.
#include "rtl/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "rtl/Hash.h"
#include "rtl/Xml.h"

using namespace rtl;

namespace {

// Each test drives the file functions against a private temporary folder and then compares what it
// reads back or what the folder lists. Writes mostly go through WriteFileAtomic, and the listing
// shows whether a temporary stayed behind next to the target. A hook set through
// SetAtomicWriteFailHookForTests steers a write into failure or sudden death before its rename.
// That hook outlives the call that sets it, so teardown clears it before the folder goes.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { FDir = CreateTempDir("files_test_"); }
  void TearDown() override {
    // FailedAtomicWriteOfNewFileLeavesNothing ends with its hook still set; without this reset the
    // next test in the process would fail at its first write.
    SetAtomicWriteFailHookForTests(nullptr);
    RemoveDirTree(FDir);
  }
  std::string PathOf(const std::string& name) const { return FDir + "/" + name; }
  // Lists names with a leading dot too, because the writer's temporaries have one. The order is
  // whatever readdir yields, so callers with several entries sort them or pick by name.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* d = ::opendir(FDir.c_str());
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    return names;
  }
  std::string FDir;
};

// Returning false makes WriteFileAtomic give up with EInOutError.
bool FailWrite(const std::string&) { return false; }
// A writer that dies with its temporary written and not yet renamed.
bool DieMidWrite(const std::string&) { ::_exit(0); }

// Moves the modification time into the past, so that the age check in RemoveStaleTempFiles can be
// tested without waiting.
void Age(const std::string& path, std::chrono::seconds by) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - by);
}

}  // namespace

TEST_F(Files, DecodeTextDetectsBomAndConverts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    TTextEncoding encoding;
  };
  // Inputs with zero bytes pass an explicit length, since a plain literal would end at the first
  // zero. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, in UTF-8 F0 9F 98 80.
  // A high surrogate followed by "A" becomes U+FFFD, and the "A" is still decoded.
  const std::vector<Case> cases = {
      {"no BOM is UTF-8", "a\xC3\xA4" "b", "a\xC3\xA4" "b", TTextEncoding::Utf8},
      {"no BOM keeps invalid bytes", "a\xFF", "a\xFF", TTextEncoding::Utf8},
      {"UTF-8 BOM stripped", "\xEF\xBB\xBFx\r\n", "x\r\n", TTextEncoding::Utf8Bom},
      {"UTF-16LE", std::string("\xFF\xFE" "A\0\xE4\0", 6), "A\xC3\xA4", TTextEncoding::Utf16LE},
      {"UTF-16BE", std::string("\xFE\xFF\0A\0\xE4", 6), "A\xC3\xA4", TTextEncoding::Utf16BE},
      {"UTF-16LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80",
       TTextEncoding::Utf16LE},
      {"UTF-16LE lone high surrogate", std::string("\xFF\xFE\x3D\xD8" "A\0", 6), "\xEF\xBF\xBD" "A",
       TTextEncoding::Utf16LE},
      {"UTF-16LE odd trailing byte dropped", std::string("\xFF\xFE" "A\0B", 5), "A", TTextEncoding::Utf16LE},
      {"empty", "", "", TTextEncoding::Utf8},
  };
  for (const auto& c : cases) {
    TTextFile t = DecodeText(c.bytes);
    EXPECT_EQ(t.Text, c.text) << c.name;
    EXPECT_EQ(t.Encoding, c.encoding) << c.name;
  }
}

TEST_F(Files, EncodeTextRoundTripsEveryEncoding) {
  // Holds a line break, a two-byte character and one beyond U+FFFF, so UTF-16 needs a surrogate
  // pair and CR LF must survive unchanged.
  const std::string text = "Zeile \xC3\xA4\r\n\xF0\x9F\x98\x80 end";
  for (auto enc : {TTextEncoding::Utf8, TTextEncoding::Utf8Bom, TTextEncoding::Utf16LE, TTextEncoding::Utf16BE}) {
    TTextFile back = DecodeText(EncodeText(text, enc));
    EXPECT_EQ(back.Text, text) << static_cast<int>(enc);
    EXPECT_EQ(back.Encoding, enc) << static_cast<int>(enc);
  }
  // The round trip would also pass if encoder and decoder swapped the byte order alike, so the
  // bytes themselves are pinned: BOM FE FF, then 00 41.
  EXPECT_EQ(EncodeText("A", TTextEncoding::Utf16BE), std::string("\xFE\xFF\0A", 4));
}

TEST_F(Files, ReadErrorsNameThePath) {
  const std::string missing = PathOf("missing.txt");
  try {
    ReadFileBytes(missing);
    FAIL() << "no exception";
  } catch (const EFileNotFoundException& e) {
    EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("No such file"), std::string::npos) << e.Message();
  }
  // A folder exists, so it raises the open error and not the one for a missing file.
  EXPECT_THROW(ReadFileText(FDir), EFOpenError);
}

// The reader of files that others name: whatever lies at the path, the open and the reads end at once.
TEST_F(Files, ReaderRefusesWhatIsNoRegularFileBeforeReadingAndNeverWaits) {
  const std::string fifo = PathOf("Unit1.dfm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket = PathOf("Unit2.pas");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  // Binding alone creates the socket's entry in the folder; nobody has to listen or connect.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string Path, Kind;
  };
  const std::vector<Case> cases = {
      {fifo, "a FIFO"}, {socket, "a socket"}, {"/dev/null", "a character device"}, {FDir, "a folder"}};
  for (const Case& c : cases) {
    // Read on another thread: a reader that waited would hold this test only until the guard lets the FIFO go.
    auto read = std::async(std::launch::async, [&] {
      try {
        ReadFileBytes(c.Path);
        return std::string("no exception");
      } catch (const EFOpenError& e) {
        return e.Message();
      }
    });
    if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // Opening the write end releases a reader blocked on the FIFO. This must come before FAIL
      // returns, because the future's destructor joins the thread and would hang with it.
      // O_NONBLOCK keeps this open from blocking when no reader is there.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ::close(writer);
      FAIL() << c.Path << ": the reader waits";
    }
    EXPECT_EQ(read.get(), "Cannot open file \"" + c.Path + "\". It is " + c.Kind + ", not a regular file.") << c.Path;
    // Hashing and reading the head must refuse the same paths as the whole-file reader.
    EXPECT_THROW(HashFileSHA256(c.Path), EFOpenError) << c.Path;
    EXPECT_THROW(ReadFileHead(c.Path, 3), EFOpenError) << c.Path;
  }
  ::close(listener);
  // A file of the kernel's that gives its size as 0 is read to its end.
  EXPECT_NE(ReadFileText("/proc/self/status").find("Pid:"), std::string::npos);
}

TEST_F(Files, ReadingWholeStopsAtItsLimitBeforeReadingALargerFile) {
  const std::string p = PathOf("Big.pas");
  WriteFileAtomic(p, "0123456789");
  // The limit is inclusive: 10 bytes pass a limit of 10, while a limit of 9 raises below.
  EXPECT_EQ(ReadFileBytes(p, 10), "0123456789");
  EXPECT_EQ(ReadFileText(p, 10), "0123456789");
  EXPECT_EQ(ReadFileHead(p, 4), "0123");
  // For the head, the count is a maximum: asking for 40 bytes of a 10-byte file returns the 10
  // there are.
  EXPECT_EQ(ReadFileHead(p, 40), "0123456789");
  try {
    ReadTextFile(p, 9);
    FAIL() << "no exception";
  } catch (const EFileTooLarge& e) {
    EXPECT_EQ(e.Message(), "Cannot read file \"" + p + "\". It holds 10 bytes, more than the limit of 9 bytes for "
                           "reading it whole.");
  }
  // Sparse: a reader that went on would allocate 64 GiB.
  ASSERT_EQ(::truncate(p.c_str(), int64_t{64} << 30), 0);
  try {
    // 64 << 30 is 68719476736 bytes. The limit, 32 * 1024 * 1024 = 33554432, is a whole number of
    // MiB and so is also given in that unit, unlike the 9 bytes above.
    ReadFileBytes(p, 32 * 1024 * 1024);
    FAIL() << "no exception";
  } catch (const EFileTooLarge& e) {
    EXPECT_EQ(e.Message(), "Cannot read file \"" + p + "\". It holds 68719476736 bytes, more than the limit of "
                           "33554432 bytes (32 MiB) for reading it whole.");
  }
  // Growing the file kept its first ten bytes, and the head reader takes its two however large the
  // file is.
  EXPECT_EQ(ReadFileHead(p, 2), "01");
  // The content is no XML, so this error type shows that the size is checked before parsing.
  EXPECT_THROW(XmlLoadFile(p, 1024), EFileTooLarge);
}

TEST_F(Files, ReadFileTextReadsUtf16File) {
  const std::string p = PathOf("u16.txt");
  WriteFileAtomic(p, std::string("\xFF\xFE" "h\0i\0", 6));
  EXPECT_EQ(ReadFileText(p), "hi");
  EXPECT_EQ(ReadTextFile(p).Encoding, TTextEncoding::Utf16LE);
}

TEST_F(Files, AtomicWriteCreatesAndReplacesWithoutLeftovers) {
  const std::string p = PathOf("a.json");
  WriteFileAtomic(p, "first");
  EXPECT_EQ(ReadFileBytes(p), "first");
  // The raw read shows the BOM in the file; ReadFileText would strip it.
  WriteTextFileAtomic(p, "second", /*bom=*/true);
  EXPECT_EQ(ReadFileBytes(p), "\xEF\xBB\xBFsecond");
  WriteTextFileAtomic(p, "third", TTextEncoding::Utf16LE);
  EXPECT_EQ(ReadFileText(p), "third");
  WriteFileAtomic(p, "");
  // An empty write leaves a file of size 0, which differs from the -1 that FileSize gives for a
  // missing one.
  EXPECT_EQ(FileSize(p), 0);
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.json"});
}

TEST_F(Files, AtomicWriteKeepsPermissionBits) {
  const std::string p = PathOf("secret.cfg");
  WriteFileAtomic(p, "old");
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  WriteFileAtomic(p, "new");
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The rename puts a new file in the old one's place, so the mode has to be carried over. The
  // mask drops the file type bits that stat reports in the same field.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Files, FailedAtomicWriteLeavesOldFileWholeAndNoTemporary) {
  const std::string p = PathOf("settings.json");
  // Much longer than the replacement, so truncation or a partial overwrite of the target would
  // show in the comparison.
  const std::string old(100000, 'o');
  WriteFileAtomic(p, old);
  SetAtomicWriteFailHookForTests(&FailWrite);
  try {
    WriteFileAtomic(p, "replacement that must not land");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find(p), std::string::npos) << e.Message();
  }
  SetAtomicWriteFailHookForTests(nullptr);
  EXPECT_EQ(ReadFileBytes(p), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(Files, FailedAtomicWriteOfNewFileLeavesNothing) {
  SetAtomicWriteFailHookForTests(&FailWrite);
  EXPECT_THROW(WriteFileAtomic(PathOf("new.txt"), "x"), EInOutError);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Files, AtomicWriteIntoMissingFolderRaisesCreateError) {
  const std::string p = PathOf("no/such/folder/x.txt");
  try {
    WriteFileAtomic(p, "x");
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    // The message has to name the path the caller gave; the dotted name of a temporary in that
    // folder would not match.
    EXPECT_NE(e.Message().find(p), std::string::npos) << e.Message();
  }
}

TEST_F(Files, AtomicWriteThroughSymlinkKeepsTheLink) {
  const std::string real = PathOf("real.txt");
  const std::string link = PathOf("link.txt");
  WriteFileAtomic(real, "old");
  // The link text is relative and resolves against the link's own folder, not the current
  // directory.
  ASSERT_EQ(::symlink("real.txt", link.c_str()), 0);
  WriteFileAtomic(link, "new");
  struct stat st;
  // lstat looks at the link itself. Renaming onto the link's path would turn it into a regular
  // file and leave real.txt with "old".
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(real), "new");
}

TEST_F(Files, AtomicWriteOntoLinksThatLoopRaisesAndLeavesThemAsTheyAre) {
  const std::string a = PathOf("a.pas"), b = PathOf("b.pas");
  ASSERT_EQ(::symlink("b.pas", a.c_str()), 0);
  ASSERT_EQ(::symlink("a.pas", b.c_str()), 0);
  try {
    WriteFileAtomic(a, "x");
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find("Too many levels of symbolic links"), std::string::npos) << e.Message();
  }
  struct stat st;
  ASSERT_EQ(::lstat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(b.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Entries().size(), 2u) << "no temporary left";
}

TEST_F(Files, TheTemporaryOfAWriterThatDiedIsRemovedOnceNobodyCanBeWritingIt) {
  const std::string p = PathOf("a.json");
  WriteFileAtomic(p, "old");
  // The writer dies in a child process, so the hook is set only in the child's copy of memory and
  // the parent's later writes succeed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetAtomicWriteFailHookForTests(&DieMidWrite);
    WriteFileAtomic(p, "new, never renamed");
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit status 0 comes from DieMidWrite, so it proves that the write reached the hook; a write
  // that returned would exit with 1.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  const std::string left = entries[0] == "a.json" ? entries[1] : entries[0];
  EXPECT_TRUE(left.starts_with(".a.json.") && left.ends_with(".tmp")) << left;
  EXPECT_EQ(ReadFileBytes(p), "old");

  EXPECT_EQ(RemoveStaleTempFiles(FDir), 0) << "a young one may be a writer that has not locked it yet";
  Age(PathOf(left), std::chrono::minutes(2));
  // Old as well, but another writer's, or not the atomic writer's at all.
  const std::string locked = ".b.json.abcdefghij7.tmp";
  // Apart from the locked one, each name misses the pattern: no leading dot, no random part,
  // capitals in that part, or ten characters there instead of eleven.
  const std::vector<std::string> kept = {"notes.tmp", ".notes.tmp", "a.json.abcdefghij1.tmp",
                                         ".a.json.ABCDEFGHIJ1.tmp", ".a.json.abcdefghij.tmp", locked};
  for (const std::string& name : kept) {
    WriteFileAtomic(PathOf(name), "x");
    // Aging follows the write, which would otherwise set a fresh time.
    Age(PathOf(name), std::chrono::minutes(2));
  }
  const int fd = ::open(PathOf(locked).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file description, so it also holds against a second open of the
  // file within this same process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // being written
  // Only the dead writer's temporary counts: its lock ended with its process, its name fits and it
  // is old enough.
  EXPECT_EQ(RemoveStaleTempFiles(FDir), 1);
  ::close(fd);
  entries = Entries();
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> expected = kept;
  expected.push_back("a.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(RemoveStaleTempFiles(PathOf("missing")), 0);
}

TEST_F(Files, FileSystemQueries) {
  const std::string nested = PathOf("a/b/c");
  EXPECT_TRUE(ForceDirectories(nested));
  EXPECT_TRUE(ForceDirectories(nested));  // already there
  EXPECT_TRUE(DirectoryExists(nested));
  EXPECT_FALSE(FileExists(nested));

  const std::string f = nested + "/f.txt";
  // A missing file yields -1 from both queries, not an exception.
  EXPECT_EQ(FileSize(f), -1);
  EXPECT_EQ(FileAge(f), -1);
  WriteFileAtomic(f, "12345");
  EXPECT_TRUE(FileExists(f));
  EXPECT_EQ(FileSize(f), 5);
  EXPECT_GT(FileAge(f), 0);
  EXPECT_GT(FileLastWriteTime(f).time_since_epoch().count(), 0);
  EXPECT_FALSE(ForceDirectories(f + "/sub"));  // a file is in the way

  const std::string g = nested + "/g.txt";
  EXPECT_TRUE(RenameFile(f, g));
  EXPECT_FALSE(FileExists(f));
  EXPECT_TRUE(DeleteFile(g));
  // The file is already gone, so the second delete reports false.
  EXPECT_FALSE(DeleteFile(g));
  EXPECT_FALSE(DeleteFile(nested));  // folders are not files
  EXPECT_FALSE(GetCurrentDir().empty());
}

TEST_F(Files, TempFileNameCreatesDistinctFiles) {
  std::string a = TempFileName("t", FDir);
  // The first call has already created its file, so the second must settle on another name.
  std::string b = TempFileName("t", FDir);
  EXPECT_NE(a, b);
  EXPECT_TRUE(FileExists(a));
  EXPECT_TRUE(FileExists(b));
}
