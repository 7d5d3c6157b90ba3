// Path-name helpers over native paths.
#include <gtest/gtest.h>

#include <string>

#include "rtl/Files.h"
#include "rtl/Paths.h"

namespace {

// In each row Path and File joined give back the whole name. Dir is Path without its last
// delimiter, except for the root and a doubled delimiter, where it stays as it is.
TEST(Paths, PartsOfAFileName) {
  struct TRow {
    const char* Name;
    const char* Path;
    const char* Dir;
    const char* File;
    // Runs from the last dot of File and includes it: ".gz" for "b.tar.gz", and a lone "." for
    // "file.".
    const char* Ext;
  };
  const TRow rows[] = {
      {"/home/u/Project1.dproj", "/home/u/", "/home/u", "Project1.dproj", ".dproj"},
      {"/a/b.tar.gz", "/a/", "/a", "b.tar.gz", ".gz"},
      {"/a.d/file", "/a.d/", "/a.d", "file", ""},  // a dot in a folder is no extension
      {"/a/.bashrc", "/a/", "/a", ".bashrc", ".bashrc"},
      {"/a/file.", "/a/", "/a", "file.", "."},
      {"file.txt", "", "", "file.txt", ".txt"},
      {"/file", "/", "/", "file", ""},  // the root keeps its delimiter
      {"/a/b/", "/a/b/", "/a/b", "", ""},
      {"a//b", "a//", "a//", "b", ""},
      {"", "", "", "", ""},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(rtl::ExtractFilePath(r.Name), r.Path) << r.Name;
    EXPECT_EQ(rtl::ExtractFileDir(r.Name), r.Dir) << r.Name;
    EXPECT_EQ(rtl::ExtractFileName(r.Name), r.File) << r.Name;
    EXPECT_EQ(rtl::ExtractFileExt(r.Name), r.Ext) << r.Name;
  }
}

TEST(Paths, ChangeFileExtReplacesOnlyTheNamesExtension) {
  // The new extension may hold dots of its own; only the old text from the last dot on is
  // replaced.
  EXPECT_EQ(rtl::ChangeFileExt("/a/Project1.dproj", ".cdx.json"), "/a/Project1.cdx.json");
  EXPECT_EQ(rtl::ChangeFileExt("/a.d/file", ".txt"), "/a.d/file.txt");
  EXPECT_EQ(rtl::ChangeFileExt("/a/b.tar.gz", ""), "/a/b.tar");
  EXPECT_EQ(rtl::ChangeFileExt("name", ".bak"), "name.bak");
}

TEST(Paths, TrailingDelimiters) {
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter("/a"), "/a");
  // The root becomes empty here, unlike in ExtractFileDir, which keeps "/".
  EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter("/"), "");
  // Positions count from 1, so 2 is the slash in "a/b"; 0 and 4 lie outside the text and give
  // false.
  EXPECT_TRUE(rtl::IsPathDelimiter("a/b", 2));
  EXPECT_FALSE(rtl::IsPathDelimiter("a/b", 1));
  EXPECT_FALSE(rtl::IsPathDelimiter("a/b", 0));
  EXPECT_FALSE(rtl::IsPathDelimiter("a/b", 4));
  EXPECT_FALSE(rtl::IsPathDelimiter("a\\b", 2));  // native paths only
}

TEST(Paths, ExpandFileNameResolvesDotsInTheText) {
  // Ends in a delimiter so that rows can append to it. The "." row strips it again, and expects
  // "/" if that leaves nothing.
  const std::string cwd = rtl::IncludeTrailingPathDelimiter(rtl::GetCurrentDir());
  struct TRow {
    const char* In;
    std::string Want;
  };
  const TRow rows[] = {
      {"/a/./b/../c", "/a/c"},
      {"/a//b", "/a/b"},
      {"/../..", "/"},
      {"/a/b/", "/a/b/"},
      {"/", "/"},
      {"x/y", cwd + "x/y"},
      {".", rtl::ExcludeTrailingPathDelimiter(cwd).empty() ? "/" : rtl::ExcludeTrailingPathDelimiter(cwd)},
      {"", ""},
  };
  for (const TRow& r : rows) EXPECT_EQ(rtl::ExpandFileName(r.In), r.Want) << r.In;
}

TEST(Paths, CombinePathLetsAnAbsoluteSecondPartWin) {
  // A delimiter is added only where one is missing, and none when either part is empty.
  EXPECT_EQ(rtl::CombinePath("/a", "b"), "/a/b");
  EXPECT_EQ(rtl::CombinePath("/a/", "b/c"), "/a/b/c");
  EXPECT_EQ(rtl::CombinePath("/a", "/etc"), "/etc");
  EXPECT_EQ(rtl::CombinePath("", "b"), "b");
  EXPECT_EQ(rtl::CombinePath("/a", ""), "/a");
}

}  // namespace
