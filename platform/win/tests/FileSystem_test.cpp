// Read-only files, mappings and views with Windows error codes, checked handles, and moves that respect the
// read-only attribute.
#include "win/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "TestSupport.h"

namespace {

using namespace std::string_literals;

// Lays small files in a temporary folder and runs the Windows-style calls on them: open, size,
// map, view, close and move. A failure shows in two steps: first the return value, which is
// INVALID_HANDLE_VALUE for CreateFile, null for the mapping calls and false for the others, then
// GetLastError. The code has to be read straight after the failing call, before another one can
// replace it.
void Write(const std::string& path, const std::string& text) { rtl::WriteFileAtomic(path, text); }

TEST(FileSystem, MapsAWholeFileReadOnlyAndOutlivesItsHandles) {
  wintest::TTempDir dir;
  // The s suffix keeps the zero byte in the text: 17 bytes in all, where a plain literal would
  // stop after 3.
  const std::string bytes = "MZ\x90\x00 mapped bytes"s;
  Write(dir / "a.bin", bytes);
  win::HANDLE file = win::CreateFile(dir / "a.bin", win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING,
                                     win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(file, win::INVALID_HANDLE_VALUE);
  uint64_t size = 0;
  ASSERT_TRUE(win::GetFileSizeEx(file, &size));
  EXPECT_EQ(size, bytes.size());
  win::HANDLE mapping = win::CreateFileMapping(file, win::PAGE_READONLY);
  ASSERT_NE(mapping, nullptr);
  const void* view = win::MapViewOfFile(mapping, win::FILE_MAP_READ);
  ASSERT_NE(view, nullptr);
  // Both handles go before the view is read. The view alone must keep the mapped bytes reachable
  // until it is unmapped.
  EXPECT_TRUE(win::CloseHandle(mapping));
  EXPECT_TRUE(win::CloseHandle(file));
  EXPECT_EQ(std::string(static_cast<const char*>(view), bytes.size()), bytes);
  EXPECT_TRUE(win::UnmapViewOfFile(view));
  // The address is no longer a view, and a second unmap has to notice that.
  EXPECT_FALSE(win::UnmapViewOfFile(view));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}

TEST(FileSystem, FailuresGiveTheWindowsCodes) {
  wintest::TTempDir dir;
  Write(dir / "empty", "");
  auto open = [](const std::string& path) {
    return win::CreateFile(path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING, 0);
  };
  EXPECT_EQ(open(dir / "missing"), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
  // A missing folder on the way gives another code than a missing file in an existing folder.
  EXPECT_EQ(open(dir / "nofolder/x"), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(open(dir.Path()), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);

  win::HANDLE file = open(dir / "empty");
  ASSERT_NE(file, win::INVALID_HANDLE_VALUE);
  // An empty file opens normally; it fails only when mapped, as there are no bytes to map.
  EXPECT_EQ(win::CreateFileMapping(file, win::PAGE_READONLY), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_INVALID);
  EXPECT_EQ(win::MapViewOfFile(file, win::FILE_MAP_READ), nullptr);  // a file is not a mapping
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
  EXPECT_TRUE(win::CloseHandle(file));
  // A closed handle must be recognised as such, here and in the size query below.
  EXPECT_FALSE(win::CloseHandle(file));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
  uint64_t size = 0;
  EXPECT_FALSE(win::GetFileSizeEx(file, &size));
}

TEST(FileSystem, MoveReplacesOnlyWhenAskedAndNeverAReadOnlyFile) {
  wintest::TTempDir dir;
  Write(dir / "new", "new");
  Write(dir / "old", "old");
  EXPECT_FALSE(win::MoveFileEx(dir / "new", dir / "old", 0));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);

  ::chmod((dir / "old").c_str(), 0444);
  // Mode 0444 makes the target read-only. A POSIX rename looks at the folder's permissions and
  // would replace the file, so the refusal has to come from a check of its own.
  EXPECT_FALSE(win::MoveFileEx(dir / "new", dir / "old", win::MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(rtl::ReadFileText(dir / "old"), "old");

  ::chmod((dir / "old").c_str(), 0644);
  EXPECT_TRUE(win::MoveFileEx(dir / "new", dir / "old", win::MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(rtl::ReadFileText(dir / "old"), "new");
  EXPECT_FALSE(rtl::FileExists(dir / "new"));
  // The move took the source away, so repeating it finds nothing to move.
  EXPECT_FALSE(win::MoveFileEx(dir / "new", dir / "old", win::MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
