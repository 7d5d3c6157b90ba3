// Folder listings: sorted entries with their kinds, and one listing per folder while a scope is alive.
#include "Tools.FolderListing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "SbomTestSupport.h"
#include "rtl/Files.h"

using namespace zant::sbom;

namespace {

// Checks ListFolder on real folders with files, subfolders and symbolic links, and then the cache
// that a TFolderListingScope keeps. Names and Types run in parallel, so an index means the same
// entry in both. Without a live scope a folder is read again on the next call.
TEST(FolderListing, EntriesAreSortedWithTheKindsOfTheirTargets) {
  sbomtest::TTempDir dir;
  sbomtest::WriteText(dir / "b.pas", "");
  sbomtest::WriteText(dir / "A.pas", "");
  rtl::ForceDirectories(dir / "sub");
  ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "link").c_str()), 0);
  // The target does not exist. The link is still listed, with not_found as its kind.
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "broken").c_str()), 0);
  auto listing = ListFolder(dir.Path());
  EXPECT_FALSE(listing->Error);
  // b.pas comes before broken because the dot sorts before the letter r.
  EXPECT_EQ(listing->Names, (std::vector<std::string>{"A.pas", "b.pas", "broken", "link", "sub"}));
  using std::filesystem::file_type;
  EXPECT_EQ(listing->Types, (std::vector<file_type>{file_type::regular, file_type::regular, file_type::not_found,
                                                    file_type::directory, file_type::directory}));
  EXPECT_EQ(ListFolder(dir / "missing")->Error, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(ListFolder("")->Names.empty());
}

TEST(FolderListing, AScopeListsEachFolderOnce) {
  sbomtest::TTempDir dir;
  sbomtest::WriteText(dir / "first.pas", "");
  {
    TFolderListingScope scope;
    auto first = ListFolder(dir.Path());
    sbomtest::WriteText(dir / "second.pas", "");
    {
      TFolderListingScope inner;  // a nested scope shares the outer cache
      // Compares the returned handles, not the names: it is the same listing object.
      EXPECT_EQ(ListFolder(dir.Path()), first);
    }
    // The end of the inner scope must not empty the cache, so second.pas is still unseen.
    EXPECT_EQ(ListFolder(dir.Path())->Names, (std::vector<std::string>{"first.pas"}));
  }
  EXPECT_EQ(ListFolder(dir.Path())->Names, (std::vector<std::string>{"first.pas", "second.pas"}));
}

}  // namespace
