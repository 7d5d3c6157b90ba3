// The virtual-SBOM index: look-ups by file name and by purl, listing order, damaged files and missing folders.
#include "Tools.VirtualSBOM.h"

#include <gtest/gtest.h>

#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

std::string Doc(const std::string& name, const std::string& purl, const std::string& components = "[]") {
  return R"({"metadata": {"component": {"name": ")" + name + R"(", "purl": ")" + purl +
         R"("}}, "components": )" + components + "}";
}

class ToolsVirtualSBOM : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogLines::Lines().clear();
    SetLogCallback(TLogLines::Callback);
    rtl::ForceDirectories(FDir / "v");
  }
  void TearDown() override { SetLogCallback(nullptr); }
  std::string Put(const std::string& file, const std::string& text) {
    return sbomtest::WriteText(FDir / ("v/" + file), text);
  }
  std::string Folder() const { return FDir / "v"; }

  sbomtest::TTempDir FDir;
};

TEST_F(ToolsVirtualSBOM, FindsByFileNameAndByPurlBase) {
  std::string kit = Put("JsonKit.cdx.json", Doc("Some Other Name", "pkg:github/acme/json-kit@1.0",
                                                R"([{"name": "jk.dll"}, {"name": ""}, 5, {"type": "x"},
                                                    {"name": "jk-extra.dll"}])"));
  std::string newer = Put("newer.cdx.json", Doc("Kit", "pkg:github/acme/json-kit@2.0"));
  std::string qualified = Put("q.cdx.json", Doc("Q", "pkg:generic/q?arch=x64"));
  Put("ignored.json", Doc("Ignored", "pkg:generic/ignored"));
  TVirtualSBOMIndex index(Folder());

  ASSERT_EQ(index.Entries().size(), 3u);
  EXPECT_EQ(index.Entries()[0].FilePath, kit);
  EXPECT_EQ(index.Entries()[0].ComponentName, "Some Other Name");
  EXPECT_EQ(index.Entries()[0].ComponentNames, (std::vector<std::string>{"jk.dll", "jk-extra.dll"}));

  struct {
    const char* Query;
    bool ByPurl;
    std::string Expected;  // empty: not found
  } cases[] = {
      {"jsonkit", false, kit},
      {"JSONKIT", false, kit},
      {"Some Other Name", false, ""},  // the component's name plays no part
      {"pkg:github/acme/json-kit@2.0", true, kit},  // the file listed first keeps the purl key
      {"pkg:github/acme/json-kit", true, kit},
      {"PKG:GitHub/Acme/Json-Kit@9", true, kit},
      {"pkg:generic/q?arch=x64", true, qualified},
      {"pkg:generic/q", true, ""},
      {"newer", false, newer},
      {"ignored", false, ""},
  };
  for (const auto& c : cases) {
    std::string path = "stale";
    bool found = c.ByPurl ? index.FindByPurl(c.Query, path) : index.FindByName(c.Query, path);
    EXPECT_EQ(found, !c.Expected.empty()) << c.Query;
    EXPECT_EQ(path, c.Expected) << c.Query;
  }
  EXPECT_TRUE(TLogLines::Lines().empty()) << TLogLines::All();
}

TEST_F(ToolsVirtualSBOM, DamagedFilesStayEntriesFoundByName) {
  std::string broken = Put("Broken.cdx.json", "{ not json");
  std::string array = Put("Array.cdx.json", "[1, 2]");
  std::string bytes = Put("Bytes.cdx.json", "{\"metadata\": {\"component\": {\"name\": \"K\xe4se\"}}}");
  TVirtualSBOMIndex index(Folder());

  ASSERT_EQ(index.Entries().size(), 3u);
  for (const auto& entry : index.Entries()) {
    EXPECT_TRUE(entry.ComponentName.empty()) << entry.FilePath;
    EXPECT_TRUE(entry.ComponentNames.empty()) << entry.FilePath;
  }
  std::string path;
  EXPECT_TRUE(index.FindByName("broken", path));
  EXPECT_EQ(path, broken);
  EXPECT_TRUE(TLogLines::Contains("[VirtualSBOM] not a JSON object: " + broken)) << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("[VirtualSBOM] not a JSON object: " + array));
  EXPECT_TRUE(TLogLines::Contains("[VirtualSBOM] cannot read " + bytes + ": "));
  EXPECT_EQ(TLogLines::Lines().size(), 3u) << TLogLines::All();
}

TEST_F(ToolsVirtualSBOM, MissingFolderGivesEmptyIndexSilently) {
  for (const std::string& folder : {std::string(), FDir / "absent"}) {
    TVirtualSBOMIndex index(folder);
    EXPECT_TRUE(index.Entries().empty());
    std::string path = "x";
    EXPECT_FALSE(index.FindByName("anything", path));
    EXPECT_EQ(path, "");
  }
  EXPECT_TRUE(TLogLines::Lines().empty());
}

TEST_F(ToolsVirtualSBOM, OnlyAsciiLettersIgnoreCase) {
  std::string umlaut = Put("\xc3\x84rger.cdx.json", Doc("A", "pkg:generic/a"));  // "Ärger"
  TVirtualSBOMIndex index(Folder());
  std::string path;
  EXPECT_TRUE(index.FindByName("\xc3\x84RGER", path));
  EXPECT_EQ(path, umlaut);
  EXPECT_FALSE(index.FindByName("\xc3\xa4rger", path));  // "ärger"
}

TEST_F(ToolsVirtualSBOM, ListingIsSortedAndIgnoresTheCaseOfTheEnding) {
  Put("b.CDX.JSON", "{}");
  Put("A.cdx.json", "{}");
  Put("c.cdx.json.bak", "{}");
  rtl::ForceDirectories(FDir / "v/dir.cdx.json");
  std::vector<std::string> files = ListCdxJsonFiles(Folder());
  EXPECT_EQ(files, (std::vector<std::string>{Folder() + "/A.cdx.json", Folder() + "/b.CDX.JSON"}));
}

}  // namespace
