// Product metadata from tmsbuild.yaml and snapshot files, both read through the YAML library.
#include <fstream>

#include <gtest/gtest.h>

#include "Zant.SmartSetup.ProductMeta.h"
#include "Zant.SmartSetup.Snapshot.h"
#include "ZantTest.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;
using Lines = std::vector<std::string>;

void Write(const std::string& path, const std::string& text) {
  rtl::ForceDirectories(rtl::ExtractFileDir(path));
  std::ofstream(path, std::ios::binary) << text;
}

class ProductMeta : public ::testing::Test {
 protected:
  std::string Dir(const std::string& id) { return ProductFolder(FDir / "Smart Setup", id); }
  zant::test::TTempDir FDir{"productmeta"};
};

const char* kBuildFile = R"(application:
  id: tms.vcl.crypto
  name:  TMS Cryptography Pack
  docs: https://doc.example/crypto
  version file: version.txt
help:
  file: Help/crypto.chm
dependencies:
  - tms.fnc.core: TMS FNC Core
    tms.vcl.uipack: ' TMS VCL UI Pack '
  - ' ': blank id
  - just text
supported frameworks:
  vcl:
    ide since: 12
    ide until: 13
    platforms:
      - win32intel
      - ' '
      - win64intel
  fmx:
    ide since: delphixe8
packages:
  - TMSCryptoPkg:
      description: runtime
    TMSCryptoPkgDE: {}
  - plain
)";

TEST_F(ProductMeta, ReadsTheKeysOfTheBuildFile) {
  Write(Dir("tms.vcl.crypto") + "/tmsbuild.yaml", std::string("\xEF\xBB\xBF") + kBuildFile);
  Write(Dir("tms.vcl.crypto") + "/Help/crypto.chm", "help");
  rtl::IntfPtr<IProductMeta> meta;
  ASSERT_TRUE(TryOpenProductMeta(Dir("tms.vcl.crypto") + "/", meta)) << "a byte-order mark reads like none";
  EXPECT_EQ(meta->GetApplicationId(), "tms.vcl.crypto");
  EXPECT_EQ(meta->GetApplicationName(), "TMS Cryptography Pack");
  EXPECT_EQ(meta->GetDocs(), "https://doc.example/crypto");
  EXPECT_EQ(meta->GetVersionFile(), "version.txt");
  EXPECT_EQ(meta->GetHelpFile(), "Help/crypto.chm");
  EXPECT_EQ(meta->HelpFilePath(), Dir("tms.vcl.crypto") + "/Help/crypto.chm");
  const auto deps = meta->GetDependencies();
  ASSERT_EQ(deps.size(), 2u);
  EXPECT_EQ(deps[0].Id + "=" + deps[0].Name, "tms.fnc.core=TMS FNC Core");
  EXPECT_EQ(deps[1].Id + "=" + deps[1].Name, "tms.vcl.uipack=TMS VCL UI Pack");
  const auto frameworks = meta->GetFrameworks();
  ASSERT_EQ(frameworks.size(), 2u);
  EXPECT_EQ(frameworks[0].Name, "vcl");
  EXPECT_EQ(frameworks[0].IdeSince + "-" + frameworks[0].IdeUntil, "12-13");
  EXPECT_EQ(frameworks[0].Platforms, (Lines{"win32intel", "win64intel"}));
  EXPECT_EQ(frameworks[1].IdeSince, "delphixe8");
  EXPECT_TRUE(frameworks[1].Platforms.empty());
  EXPECT_EQ(meta->GetPackages(), (Lines{"TMSCryptoPkg", "TMSCryptoPkgDE"}));
  EXPECT_FALSE(meta->IsEmpty());
}

TEST_F(ProductMeta, HelpFilesThatAreMissingOrOutsideTheProductFolderAreNotOffered) {
  Write(FDir / "Smart Setup/Products/evil.exe", "x");
  for (const char* help : {"missing.chm", "../evil.exe"}) {
    Write(Dir("p") + "/tmsbuild.yaml", std::string("help:\n  file: ") + help + "\n");
    rtl::IntfPtr<IProductMeta> meta;
    ASSERT_TRUE(TryOpenProductMeta(Dir("p"), meta));
    EXPECT_EQ(meta->GetHelpFile(), help);
    EXPECT_EQ(meta->HelpFilePath(), "") << help;
  }
}

TEST_F(ProductMeta, MissingAndBrokenFiles) {
  rtl::IntfPtr<IProductMeta> meta;
  std::string error = "untouched";
  EXPECT_FALSE(TryOpenProductMetaEx(Dir("none"), meta, error));
  EXPECT_EQ(error, "") << "a missing file is no error";

  Write(Dir("scalar") + "/tmsbuild.yaml", "supported frameworks:\n  vcl: just text\n");
  EXPECT_FALSE(TryOpenProductMetaEx(Dir("scalar"), meta, error));
  EXPECT_EQ(error, "EqxYamlPathException: Invalid path (simple YAML value cannot have children): ide since");
  EXPECT_FALSE(meta);

  Write(Dir("only-version") + "/tmsbuild.yaml", "application:\n  version file: v.txt\ndependencies: {a: b}\n");
  ASSERT_TRUE(TryOpenProductMeta(Dir("only-version"), meta));
  EXPECT_TRUE(meta->IsEmpty()) << "dependencies that are no list are skipped; the version file does not count";
}

TEST_F(ProductMeta, SnapshotFiles) {
  const std::string file = FDir / "snap shot.yaml";
  Write(file, "products:\n  - tms.vcl.uipack:\n      version: 13.0.1\n      server: tms\n"
              "  - ' ': ignored\n    tms.fnc.core:\n      version: ' 1.2 '\n  - not a mapping\n  - Local.Tool: {}\n");
  const TSnapshotInfo info = ReadSnapshotFile(file);
  EXPECT_EQ(info.ErrorText, "");
  ASSERT_EQ(info.Entries.size(), 3u);
  EXPECT_EQ(info.Entries[0].Id + "|" + info.Entries[0].Version + "|" + info.Entries[0].Server, "tms.vcl.uipack|13.0.1|tms");
  EXPECT_EQ(info.Entries[1].Id + "|" + info.Entries[1].Version, "tms.fnc.core|1.2");
  EXPECT_EQ(info.Entries[2].Id + "|" + info.Entries[2].Version, "Local.Tool|");
  EXPECT_TRUE(info.IsUsable());
  EXPECT_EQ(info.CountMissing({" TMS.VCL.UIPACK ", "other"}), 2);

  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"other: 1\n", "The file has no \"products\" section - it is probably not a tms snapshot."},
      {"products:\n  a: 1\n", "\"products\" is not a list."},
      {"products:\n  - a: plain\n", "EqxYamlPathException: Invalid path (simple YAML value cannot have children): version"},
  };
  for (const Case& c : cases) {
    Write(file, c.text);
    const TSnapshotInfo bad = ReadSnapshotFile(file);
    EXPECT_EQ(bad.ErrorText, c.error) << c.text;
    EXPECT_FALSE(bad.IsUsable());
  }
  Write(file, "products: []\n");
  EXPECT_EQ(ReadSnapshotFile(file).ErrorText, "");
  EXPECT_FALSE(ReadSnapshotFile(file).IsUsable()) << "an empty list is no error but nothing to restore";
  EXPECT_EQ(ReadSnapshotFile(FDir / "gone.yaml").ErrorText, "File not found: " + (FDir / "gone.yaml"));
}

}  // namespace
}  // namespace smartsetuptest
