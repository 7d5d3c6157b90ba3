// Windows-authored paths on the native file system.
#include "win/Paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"

namespace {

// Checks how Windows paths turn into native ones and how files are found in any letter case. Drive
// mappings are state shared by the process, so the fixture resets them before and after each test;
// on the way out it clears the variable first, or the reset could pick it up again. The file
// search needs no mappings and uses a plain test.
class DriveMap : public ::testing::Test {
 protected:
  void SetUp() override { win::ResetDriveMappings(); }
  void TearDown() override {
    FEnv.Clear("ZANT_DRIVE_MAP");
    win::ResetDriveMappings();
  }
  wintest::TEnvironmentScope FEnv;
};

TEST_F(DriveMap, ConvertsWindowsPaths) {
  win::SetDriveMapping('d', "/mnt/data");
  // A mapped drive is replaced by its folder: with d set to /mnt/data, "D:\\Projects\\App.dproj"
  // becomes "/mnt/data/Projects/App.dproj". C leads to the root without being set. E has no
  // mapping, so only its slashes change.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\Studio\\bin", "/Program Files/Studio/bin"},
      {"c:/Users/me", "/Users/me"},
      {"C:\\", "/"},
      {"C:", "/"},
      {"D:\\Projects\\App.dproj", "/mnt/data/Projects/App.dproj"},
      {"d:", "/mnt/data"},
      {"E:\\elsewhere", "E:/elsewhere"},
      {"\\\\server\\share\\file.txt", "//server/share/file.txt"},
      {"..\\lib\\Win32", "../lib/Win32"},
      {"/already/native", "/already/native"},
      {"a:b", "a:b"},
      {"", ""},
  };
  for (const auto& [path, native] : cases) EXPECT_EQ(win::ToNativePath(path), native) << path;
}

TEST_F(DriveMap, ComesFromTheSetting) {
  // Four entries: a plain one, one with a colon and a closing slash, one without an equals sign
  // and one without a folder. The last two map nothing, so Q keeps its letter.
  FEnv.Set("ZANT_DRIVE_MAP", "C=/srv/c;x:=/mnt/x/;bad;Q=");
  win::ResetDriveMappings();
  EXPECT_EQ(win::ToNativePath("C:\\Windows"), "/srv/c/Windows");
  EXPECT_EQ(win::ToNativePath("X:\\y"), "/mnt/x/y");
  EXPECT_EQ(win::ToNativePath("Q:\\y"), "Q:/y");
  // An empty folder removes the mapping, even for C.
  win::SetDriveMapping('C', "");
  EXPECT_EQ(win::ToNativePath("C:\\Windows"), "C:/Windows");
}

TEST(Paths, FindsFilesWhateverTheirLetterCase) {
  wintest::TTempDir dir;
  ::mkdir((dir / "Source").c_str(), 0755);
  ::mkdir((dir / "Source/Units").c_str(), 0755);
  rtl::WriteFileAtomic(dir / "Source/Units/Main.PAS", "unit Main;");
  // Two names that differ only in case, which needs a file system that tells them apart.
  rtl::WriteFileAtomic(dir / "Source/Units/main.pas", "exact");

  // Neither file is spelled exactly so. "Main.PAS" wins because capital M sorts before small m.
  EXPECT_EQ(win::FindFileIgnoringCase(dir / "source/UNITS/Main.pas"), dir / "Source/Units/Main.PAS");
  // The exact file name wins although the folder had to be matched ignoring case.
  EXPECT_EQ(win::FindFileIgnoringCase(dir / "SOURCE/units/main.pas"), dir / "Source/Units/main.pas");
  EXPECT_EQ(win::FindFileIgnoringCase(dir / "Source/Units/Main.PAS"), dir / "Source/Units/Main.PAS");
  EXPECT_EQ(win::FindFileIgnoringCase(dir / "Source/Units/MAIN.pas"), dir / "Source/Units/Main.PAS")
      << "only the name differs: the first match in name order";
  EXPECT_EQ(win::FindFileIgnoringCase(dir / "Source/Units/"), dir / "Source/Units/");
  EXPECT_EQ(win::FindFileIgnoringCase(dir / "Source/Units/gone.pas"), "");
  // The dot parts stay in the result as written; only real names are corrected to their spelling
  // on disk.
  EXPECT_EQ(win::FindFileIgnoringCase(dir / "source/./units/../Units/MAIN.pas"),
            dir / "Source/./Units/../Units/Main.PAS");
  EXPECT_EQ(win::FindFileIgnoringCase(dir / "source/units/missing.pas"), "");
  EXPECT_EQ(win::FindFileIgnoringCase(dir / "nothing/main.pas"), "");
  EXPECT_EQ(win::FindFileIgnoringCase(""), "");
}

}  // namespace
