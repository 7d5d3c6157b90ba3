// Reading the SBOM_ keys of a project file: which group counts, value forms, defaults, unreadable files.
#include "Tool.ProjectSettings.h"

#include <gtest/gtest.h>

#include "SbomTestSupport.h"
#include "Tools.LOG.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// Feeds small hand-written project files through ReadProjectSettings and checks the settings and
// log lines that come out. Read writes the XML as App.dproj into the fixture's temporary folder
// and hands that path to the reader, so a second call in one test replaces the first file. Log
// lines gather in a static list, which SetUp empties before it installs the callback; TearDown
// detaches the callback again. That is how a test can also state that reading stayed silent.
class ToolProjectSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogLines::Lines().clear();
    SetLogCallback(TLogLines::Callback);
  }
  void TearDown() override { SetLogCallback(nullptr); }
  TSBOMGenerationSettings Read(const std::string& xml) {
    return ReadProjectSettings(sbomtest::WriteText(FDir / "App.dproj", xml));
  }
  sbomtest::TTempDir FDir;
};

// Ends inside the open Project element, so a test has to append its groups and, for a well-formed
// file, the closing tag.
const char* kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Project>\n";

// The groups the IDE's project options read and write for the base configuration, each key's last element winning.
TEST_F(ToolProjectSettings, TheBaseConfigurationsOwnGroupsCountAsTheIdeReadsThem) {
  // In the row about winning per key, the later base group holds just SBOM_Enabled: it turns True
  // into False, while the description "second" from the earlier group stays. Where a group is
  // skipped, both fields keep their defaults, false and the empty string.
  struct {
    const char* Name;
    std::string Groups;
    bool Enabled;
    std::string Description;
  } cases[] = {
      {"configuration group only",
       "<PropertyGroup Condition=\"'$(Cfg_1)'!=''\"><SBOM_Enabled>True</SBOM_Enabled></PropertyGroup>", false, ""},
      {"second base group",
       "<PropertyGroup Condition=\"'$(Base)'!=''\"><DCC_Define>X</DCC_Define></PropertyGroup>"
       "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>True</SBOM_Enabled>"
       "<SBOM_Description>second</SBOM_Description></PropertyGroup>",
       true, "second"},
      {"a later base group wins per key",
       "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>True</SBOM_Enabled>"
       "<SBOM_Description>second</SBOM_Description></PropertyGroup>"
       "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>False</SBOM_Enabled></PropertyGroup>",
       false, "second"},
      {"declaration group is not a value group",
       "<PropertyGroup Condition=\"'$(Config)'=='Base' or '$(Base)'!=''\"><SBOM_Enabled>True</SBOM_Enabled>"
       "<SBOM_Description>declared</SBOM_Description></PropertyGroup>",
       false, ""},
      {"blanks in the condition",
       "<PropertyGroup Condition=\" '$(Base)' != '' \"><SBOM_Enabled>True</SBOM_Enabled></PropertyGroup>", true, ""},
      {"platform base group skipped",
       "<PropertyGroup Condition=\"'$(Base_Win32)'!=''\"><SBOM_Enabled>True</SBOM_Enabled>"
       "<SBOM_Description>platform</SBOM_Description></PropertyGroup>"
       "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>False</SBOM_Enabled>"
       "<SBOM_Description>base</SBOM_Description></PropertyGroup>",
       false, "base"},
      {"names ignore case",
       "<propertygroup Condition=\"'$(Base)'!=''\"><sbom_enabled>true</sbom_enabled>"
       "<SBOM_DESCRIPTION>lower</SBOM_DESCRIPTION></propertygroup>",
       true, "lower"},
      {"nested groups do not count",
       "<Choose><PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>True</SBOM_Enabled></PropertyGroup></Choose>",
       false, ""},
  };
  for (const auto& c : cases) {
    auto s = Read(kHead + c.Groups + "</Project>");
    EXPECT_EQ(s.Enabled, c.Enabled) << c.Name;
    EXPECT_EQ(s.Description, c.Description) << c.Name;
  }
  // The log is not emptied between the rows, so this covers them together: skipping a group is no
  // reason for a message.
  EXPECT_TRUE(TLogLines::Lines().empty()) << TLogLines::All();
}

TEST_F(ToolProjectSettings, ValueFormsAndDefaults) {
  auto s = Read(sbomtest::DprojText({{"Enabled", "true"},
                                     {"IncludeEvidence", "Yes"},
                                     {"BsiProfile", "1"},
                                     {"ReferenceModuleSboms", "TRUE"},
                                     {"NameFromFileInfo", ""},
                                     {"VersionFromFileInfo", "False"},
                                     {"CopyrightFromFileInfo", " true "},
                                     {"OutputDir", "   "},
                                     {"ProjectName", "\r\n  My App \r\n"},
                                     {"SupplierURLs", "https://a; https://b"},
                                     {"Description", "first"},
                                     {"Description", "second"}}));
  // The last element of a key wins, as in MSBuild and the IDE.
  EXPECT_TRUE(s.Enabled);
  // Yes and 1 do not count as true, whereas TRUE in capitals and true between blanks do.
  EXPECT_FALSE(s.IncludeEvidence);
  EXPECT_FALSE(s.BsiProfile);
  EXPECT_TRUE(s.ReferenceModuleSboms);
  EXPECT_FALSE(s.AutoOpen);
  // An element that is present but empty leaves the default, which is true for this key, as the
  // missing file in the next test shows.
  EXPECT_TRUE(s.NameFromFileInfo);
  EXPECT_FALSE(s.VersionFromFileInfo);
  EXPECT_TRUE(s.CopyrightFromFileInfo);
  EXPECT_TRUE(s.CompanyFromFileInfo);
  // Text values lose blanks and line breaks at both ends, so three blanks become the empty string.
  // The blank inside "My App" stays.
  EXPECT_EQ(s.OutputDir, "");
  EXPECT_EQ(s.ProjectName, "My App");
  EXPECT_EQ(s.SupplierURLs, "https://a; https://b");
  EXPECT_EQ(s.Description, "second");
  EXPECT_EQ(s.ExternalPackages, "");
}

TEST_F(ToolProjectSettings, UnreadableOrMissingFilesGiveTheDefaults) {
  auto missing = ReadProjectSettings(FDir / "none.dproj");
  EXPECT_FALSE(missing.Enabled);
  EXPECT_TRUE(missing.NameFromFileInfo);
  // A file that does not exist is a normal case and gives no message, unlike the damaged file
  // below.
  EXPECT_TRUE(TLogLines::Lines().empty());

  // PropertyGroup is left open, so the XML is not well-formed. SBOM_Enabled stands before the
  // error and is True, yet the result is false: nothing read up to the error is used.
  auto broken = Read(std::string(kHead) +
                     "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>True</SBOM_Enabled></Project>");
  EXPECT_FALSE(broken.Enabled);
  EXPECT_TRUE(broken.CompanyFromFileInfo);
  // An ASSERT, because the next lines index the list and must not run when it is empty.
  ASSERT_EQ(TLogLines::Lines().size(), 1u);
  // rfind with position 0 compares the start of the line. The reason between the parentheses is
  // left open, so the wording of the XML error may change.
  EXPECT_EQ(TLogLines::Lines()[0].rfind("SBOM settings: cannot read " + FDir / "App.dproj" + " (", 0), 0u);
  EXPECT_NE(TLogLines::Lines()[0].find(") - defaults used, SBOM generation is off"), std::string::npos);
}

}  // namespace
