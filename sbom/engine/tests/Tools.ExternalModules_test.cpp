// The external-module catalogue: listing, names, companions and their writer.
#include "Tools.ExternalModules.h"

#include <gtest/gtest.h>

#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "Tools.global.h"
#include "rtl/Files.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// Lays out module files in a temporary folder and checks what the catalogue makes of them. SetUp
// directs the module path there through a process-wide override but does not create the folder, so
// a test that needs it does that itself. A module is a .cdx.json file, and its optional companion
// .meta.json names the DLLs that belong to it. ListExternalModules joins the two, while
// WriteModuleMeta and ReadModuleMeta handle the companion alone.
class ToolsExternalModules : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogLines::Lines().clear();
    SetLogCallback(TLogLines::Callback);
    SetPathOverrides(FDir / "modules", "");
  }
  void TearDown() override {
    SetLogCallback(nullptr);
    ResetGlobalState();
  }
  std::string Module(const std::string& name) const { return FDir / ("modules/" + name); }
  sbomtest::TTempDir FDir;
};

TEST_F(ToolsExternalModules, MetaFileNames) {
  // The ending .cdx.json is matched ignoring case and replaced. A name without it keeps its whole
  // text and gets .meta.json appended.
  EXPECT_EQ(MetaFileNameFor("/m/MyLib.CDX.JSON"), "/m/MyLib.meta.json");
  EXPECT_EQ(MetaFileNameFor("/m/a.cdx.json"), "/m/a.meta.json");
  EXPECT_EQ(MetaFileNameFor("/m/a.json"), "/m/a.json.meta.json");
}

TEST_F(ToolsExternalModules, MissingFolderIsAnEmptyCatalogue) {
  EXPECT_TRUE(ListExternalModules().empty());
  EXPECT_TRUE(TLogLines::Lines().empty());
}

TEST_F(ToolsExternalModules, ListsEveryModuleWithItsNameAndFiles) {
  rtl::ForceDirectories(FDir / "modules/sub");
  sbomtest::WriteText(Module("a.cdx.json"),
                      R"({"metadata": {"component": {"name": "Alpha", "version": "1.2", "purl": "pkg:generic/alpha@1.2"}}})");
  sbomtest::WriteText(Module("b.cdx.json"), R"({"metadata": {"component": {"version": "2"}}})");
  // Entries of files that are not strings are dropped, so 3 and the object vanish and x.dll
  // remains.
  sbomtest::WriteText(Module("b.meta.json"), R"({"module": "B", "files": [3, "x.dll", {"y": 1}], "other": 1})");
  // Text that is not JSON still gives a module, named after its file, and no log line. Its
  // companion is used as usual, even with a byte order mark in front.
  sbomtest::WriteText(Module("MyLib.CDX.JSON"), "not json at all");
  sbomtest::WriteText(Module("MyLib.meta.json"), "\xEF\xBB\xBF{\"files\": [\"my.dll\", \"MY2.DLL\"]}");
  sbomtest::WriteText(Module("c.cdx.json"), R"({"metadata": {"component": {"name": "Alpha"}}})");
  sbomtest::WriteText(Module("readme.json"), "{}");
  sbomtest::WriteText(FDir / "modules/sub/deep.cdx.json", "{}");
  auto modules = ListExternalModules();
  // Four of the files count: readme.json lacks the full ending, and the one in sub is not reached
  // because subfolders are not searched. The order follows the file names ignoring case, so MyLib
  // comes after c.
  ASSERT_EQ(modules.size(), 4u);
  EXPECT_EQ(modules[0].Name, "Alpha");
  EXPECT_EQ(modules[0].Version, "1.2");
  EXPECT_EQ(modules[0].Purl, "pkg:generic/alpha@1.2");
  EXPECT_EQ(modules[0].CdxFile, Module("a.cdx.json"));
  // The companion's path is filled in although that file does not exist.
  EXPECT_EQ(modules[0].MetaFile, Module("a.meta.json"));
  EXPECT_TRUE(modules[0].Files.empty()) << "no companion: linkable by name, claims no DLL";
  EXPECT_EQ(modules[1].Name, "b") << "no component name: the file name without .cdx.json";
  EXPECT_EQ(modules[1].Version, "2");
  EXPECT_EQ(modules[1].Files, std::vector<std::string>{"x.dll"});
  EXPECT_EQ(modules[2].Name, "Alpha") << "same component name: both listed";
  EXPECT_EQ(modules[3].Name, "MyLib");
  EXPECT_EQ(modules[3].MetaFile, Module("MyLib.meta.json"));
  EXPECT_EQ(modules[3].Files, (std::vector<std::string>{"my.dll", "MY2.DLL"}));
  EXPECT_TRUE(TLogLines::Lines().empty()) << TLogLines::All();
}

TEST_F(ToolsExternalModules, UnreadableFilesAreLoggedAndTheModuleStaysListed) {
  rtl::ForceDirectories(Module("x.cdx.json"));  // a folder where a file belongs cannot be read
  rtl::ForceDirectories(Module("x.meta.json"));
  auto modules = ListExternalModules();
  // The folder x.cdx.json is listed by its name, while x.meta.json is not a module of its own.
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].Name, "x");
  EXPECT_TRUE(modules[0].Files.empty());
  ASSERT_EQ(TLogLines::Lines().size(), 2u) << TLogLines::All();
  EXPECT_EQ(TLogLines::Lines()[0].rfind("ExternalModules cdx parse error (" + Module("x.cdx.json") + "): ", 0), 0u);
  EXPECT_EQ(TLogLines::Lines()[1].rfind("ExternalModules meta parse error (" + Module("x.meta.json") + "): ", 0), 0u);
}

TEST_F(ToolsExternalModules, WritesTheCompanionAndReadsItBack) {
  // Neither new nor folder exists yet; writing the companion creates both.
  std::string meta = FDir / "new/folder/m.meta.json";
  WriteModuleMeta(meta, "M", {});
  EXPECT_EQ(sbomtest::ReadText(meta), "{\n  \"module\": \"M\",\n  \"files\": []\n}");
  WriteModuleMeta(meta, "M", {"a.dll", "b.dll"});
  EXPECT_EQ(ReadModuleMeta(meta), (std::vector<std::string>{"a.dll", "b.dll"}));
  // A missing companion means no files.
  EXPECT_TRUE(ReadModuleMeta(FDir / "none.meta.json").empty());
}

}  // namespace
