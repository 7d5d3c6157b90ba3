// New minimal SBOM files: names from the path, the document's members, and saving.
#include "Tools.NewFile.h"

#include <gtest/gtest.h>

#include "SBOM.Validation.h"
#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// Drives TSBOMNewFile from a path to a finished document: the constructor or SetDirectory derives
// folder and name, the setters fill the fields, BuildRoot makes the JSON and Save writes it.
// BuildRoot touches no disk, so the tests of the document's content use paths that need not exist.
// Save reports through the log, and its last line tells how it ended.
class ToolsNewFile : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogLines::Lines().clear();
    SetLogCallback(TLogLines::Callback);
  }
  void TearDown() override { SetLogCallback(nullptr); }
  sbomtest::TTempDir FDir;
};

TEST_F(ToolsNewFile, NamesFromThePath) {
  // A path ending in .cdx.json is split into its folder and the bare name. Otherwise the whole
  // path is the folder, and its last part gives the name even when a slash follows.
  struct {
    std::string Path, Directory, FileName;
  } cases[] = {
      {"/work/Tools/", "/work/Tools/", "Tools"},
      {"/work/Tools", "/work/Tools", "Tools"},
      {"/work/MyLib.CDX.JSON", "/work", "MyLib"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    TSBOMNewFile f(c.Path);
    EXPECT_EQ(f.Directory(), c.Directory) << c.Path;
    EXPECT_EQ(f.FileName(), c.FileName) << c.Path;
  }
  TSBOMNewFile tools("/work/Tools/");
  // The closing slash of the folder is not doubled when the parts are joined.
  EXPECT_EQ(tools.FilePath(), "/work/Tools/Tools.cdx.json");
  TSBOMNewFile later;
  later.SetDirectory("/x/Pkg");
  EXPECT_EQ(later.FileName(), "Pkg");
  later.SetDirectory("/y/Other");
  EXPECT_EQ(later.FileName(), "Pkg") << "a name once set stays";
}

TEST_F(ToolsNewFile, DefaultsAndMemberOrder) {
  TSBOMNewFile f("/p/Lib");
  rtl::TJson doc = f.BuildRoot();
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"bomFormat", "specVersion", "version", "serialNumber", "metadata",
                                            "components", "dependencies"}));
  const auto& c = doc["metadata"]["component"];
  EXPECT_EQ(c, (rtl::TJson{{"type", "application"}, {"name", "Lib"}, {"version", "0.0.0"}}));
  EXPECT_FALSE(doc["metadata"].contains("manufacturer"));
  EXPECT_EQ(doc["metadata"]["lifecycles"], rtl::JsonParse(R"([{"phase": "post-build"}])"));
  // Each call of BuildRoot makes a new serial number, so two documents from one object are not
  // equal as a whole.
  EXPECT_NE(doc["serialNumber"], f.BuildRoot()["serialNumber"]);
}

TEST_F(ToolsNewFile, EveryFieldInItsPlace) {
  TSBOMNewFile f("/p/Lib");
  f.SetComponentName("Library");
  // An empty version removes the member; the default 0.0.0 does not come back. This is why version
  // is absent from the keys below.
  f.SetVersion("");
  f.SetComponentType("library");
  f.SetDescription("d");
  f.SetNamespace("acme");
  f.SetPurl("pkg:generic/acme/library@1");
  f.SetLicense("MIT");
  f.SetPublisher("pub");
  f.SetCopyright("(c)");
  f.Supplier().Name = "S";
  f.AddExternalRef("website", "https://s.example");
  rtl::TJson c = f.BuildRoot()["metadata"]["component"];
  std::vector<std::string> keys;
  for (auto it = c.begin(); it != c.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "name", "description", "group", "purl", "licenses", "publisher",
                                            "manufacturer", "supplier", "copyright", "externalReferences"}));
  rtl::TJson doc = f.BuildRoot();
  EXPECT_EQ(doc["metadata"]["supplier"], (rtl::TJson{{"name", "S"}})) << "a name-only supplier is written three times";
  EXPECT_EQ(c["manufacturer"], (rtl::TJson{{"name", "S"}}));
  // The license text goes into name, not id, even for MIT.
  EXPECT_EQ(c["licenses"], rtl::JsonParse(R"([{"license": {"name": "MIT", "acknowledgement": "declared"}}])"));
}

TEST_F(ToolsNewFile, SaveWritesAValidDocument) {
  // None of these folders exists beforehand; Save creates them.
  TSBOMNewFile f(FDir / "deep/er/Pkg/");
  f.Supplier().Name = "S";
  f.AddSupplierURL("https://s.example");
  f.AddSupplierContact("Ann", "ann@s.example");
  f.Manufacturer().Name = "M";
  f.Save();
  std::string file = FDir / "deep/er/Pkg/Pkg.cdx.json";
  ASSERT_TRUE(rtl::FileExists(file)) << TLogLines::All();
  EXPECT_EQ(TLogLines::Lines().back(), "NewFile: SBOM created: " + file);
  rtl::TJson doc = rtl::JsonParse(sbomtest::ReadText(file));
  TSBOMValidationResult r;
  ValidateCdx(r, &doc);
  // Counts errors alone, so warnings from the validator do not fail the test. The report is
  // printed when it does.
  EXPECT_EQ(r.CountOf(fsError), 0) << rtl::JsonToString(r.ToJson(), true);

  TSBOMNewFile none;
  none.Save();
  EXPECT_EQ(TLogLines::Lines().back(), "NewFile: No directory specified");
}

TEST_F(ToolsNewFile, WriteFailureIsLoggedAndTheOldFileStays) {
  std::string dir = FDir / "ro";
  rtl::ForceDirectories(dir);
  // The name has to be ro.cdx.json, since that is the file TSBOMNewFile derives from the folder ro
  // and would replace.
  std::string file = sbomtest::WriteText(dir + "/ro.cdx.json", "old");
  // The hook makes the atomic write fail without any change to file permissions.
  rtl::SetAtomicWriteFailHookForTests([](const std::string&) { return false; });
  TSBOMNewFile f(dir);
  f.Save();
  // Removed before the checks, so later tests can write again whatever these checks give.
  rtl::SetAtomicWriteFailHookForTests(nullptr);
  EXPECT_EQ(TLogLines::Lines().back().rfind("NewFile: Error writing file: ", 0), 0u) << TLogLines::All();
  EXPECT_EQ(sbomtest::ReadText(file), "old");
}

}  // namespace
