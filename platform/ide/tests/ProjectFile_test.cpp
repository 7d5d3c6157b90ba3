// The MSBuild files of projects and groups: inheritance along the IDE's and the build's chains, edits in place.
#include "ide/ProjectFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZantTest.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"

namespace {

using Lines = std::vector<std::string>;

// Exercises project and group files on fixtures: how inherited property values merge, which
// configuration nodes apply and in what order, and what an edit leaves in the saved text. Tests
// that only read load the fixture directly, while those that save first write a copy into a
// temporary directory, so the fixtures stay as they are. Edits live in the loaded object until
// Save writes them, so the tests save before they compare the bytes on disk. Loading the saved
// file again then shows that the new text reads back as intended.
std::string Fixture(const std::string& name) { return std::string(ZANT_IDE_FIXTURES) + "/projects/" + name; }

// A value without the self reference replaces the inherited one; with it, the inherited text goes
// in at that place, whatever the letter case of the name. When nothing is inherited, one
// neighbouring semicolon goes too, so "a;$(P);b" becomes "a;b" and not "a;;b". References to other
// properties stay unexpanded.
TEST(TProjectFile, MergeInheritedReplacesTheSelfReference) {
  struct TCase {
    const char* Own;
    const char* Inherited;
    const char* Result;
  } cases[] = {
      {"a;$(P)", "b;c", "a;b;c"},
      {"a;$(p);b", "x", "a;x;b"},
      {"a;$(P)", "", "a"},
      {"$(P);a", "", "a"},
      {"a;$(P);b", "", "a;b"},
      {"$(P)", "", ""},
      {"a", "x", "a"},
      {"$(P)\\sub", ".\\out", ".\\out\\sub"},
      {"$(P);$(P)", "x", "x;x"},
      {"$(Other);a", "x", "$(Other);a"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Own);
    EXPECT_EQ(ide::MergeInherited(c.Own, c.Inherited, "P"), c.Result);
  }
}

// Both chains run from the root to the configuration asked for, each platform node directly after
// its configuration. For Cfg_3, whose parent is Cfg_2, the IDE's chain passes through Cfg_2_Win32
// and the build's does not, so a value set only in that node shows in one and not in the other.
TEST(TProjectFile, ChainsOfTheIdeAndOfTheBuildDifferForDerivedPlatformNodes) {
  auto file = ide::TProjectFile::Load(Fixture("App/App.dproj"));
  EXPECT_EQ(file->IdeChain("Cfg_3", "Win32"), (Lines{"Base", "Base_Win32", "Cfg_2", "Cfg_2_Win32", "Cfg_3", "Cfg_3_Win32"}));
  EXPECT_EQ(file->BuildChain("Cfg_3", "Win32"), (Lines{"Base", "Base_Win32", "Cfg_2", "Cfg_3", "Cfg_3_Win32"}));
  EXPECT_EQ(file->BuildChain("Base", "Win32"), (Lines{"Base", "Base_Win32"}));
  // An empty platform leaves the platform nodes out.
  EXPECT_EQ(file->BuildChain("Cfg_1", ""), (Lines{"Base", "Cfg_1"}));
  // No node for a platform the configurations lack.
  EXPECT_EQ(file->IdeChain("Cfg_1", "Win64"), (Lines{"Base", "Cfg_1"}));
  EXPECT_EQ(file->NodePlatforms("Cfg_2"), (Lines{"Win32"}));
  // An unknown key gives an empty ancestry and does not throw.
  EXPECT_TRUE(file->Ancestry("Cfg_9").empty());
}

TEST(TProjectFile, ReadsPersonalityTypeSourcesAndPlatforms) {
  auto app = ide::TProjectFile::Load(Fixture("App/App.dproj"));
  auto lib = ide::TProjectFile::Load(Fixture("Lib/Lib.cbproj"));
  EXPECT_EQ(app->Personality(), "Delphi.Personality");
  EXPECT_EQ(lib->Personality(), "CPlusPlusBuilder.Personality");
  EXPECT_EQ(app->AppType(), "Application");
  EXPECT_EQ(lib->AppType(), "Library");
  EXPECT_EQ(lib->OutputExtension(), ".dll");
  // Paths come back absolute, resolved against the project's own directory.
  EXPECT_EQ(app->MainSource(), rtl::ExpandFileName(Fixture("App/App.dpr")));
  EXPECT_EQ(app->ProjectGuid(), "{7D1C2E4F-3A5B-4C6D-8E9F-0A1B2C3D4E5F}");
  EXPECT_EQ(app->ActiveConfigName(), "Debug");
  EXPECT_EQ(lib->ActivePlatform(), "Win64x");
  EXPECT_EQ(app->SupportedPlatforms(), (Lines{"Win32", "Win64"}));
  EXPECT_EQ(lib->SupportedPlatforms(), (Lines{"Win32", "Win64", "Win64x"}));
  ASSERT_EQ(app->Items().size(), 1u);
  EXPECT_EQ(app->Items()[0].Path, rtl::ExpandFileName(Fixture("App/Unit1.pas")));
  EXPECT_EQ(app->Items()[0].Form, "Form1");
}

TEST(TProjectFile, UnchangedFilesSaveByteForByteAndEditsKeepTheLayout) {
  zant::test::TTempDir dir("ide-projectfile");
  const std::string path = dir / "App.dproj";
  const std::string original = rtl::ReadFileBytes(Fixture("App/App.dproj"));
  rtl::WriteFileAtomic(path, original);
  auto file = ide::TProjectFile::Load(path);
  // Saving without an edit must not reformat the file, or opening a project would show up as a
  // change in version control.
  file->Save();
  EXPECT_EQ(rtl::ReadFileBytes(path), original);

  // The property is new to the Base group, so it goes in as the last element there, after
  // VerInfo_Keys, with the indentation and line ends of its neighbours.
  file->SetOwn("Base", "SBOM_Enabled", "True");
  // The new key takes the next number: Cfg_3 is in use, so Staging becomes Cfg_4.
  const std::string key = file->AddConfiguration("Staging", "Cfg_2");
  EXPECT_EQ(key, "Cfg_4");
  file->SetOwn(key, "DCC_Define", "STAGING;$(DCC_Define)");
  file->Save();
  const std::string text = rtl::ReadFileBytes(path);
  EXPECT_NE(text.find("</VerInfo_Keys>\r\n        <SBOM_Enabled>True</SBOM_Enabled>\r\n    </PropertyGroup>"),
            std::string::npos);
  // Choosing Staging by name, or setting its flag, also sets the flags of Cfg_2 and Base. Without
  // them the ancestors' property groups, whose conditions test those flags, would not apply.
  EXPECT_NE(text.find("    <PropertyGroup Condition=\"'$(Config)'=='Staging' or '$(Cfg_4)'!=''\">\r\n"
                      "        <Cfg_4>true</Cfg_4>\r\n        <CfgParent>Cfg_2</CfgParent>\r\n"
                      "        <Cfg_2>true</Cfg_2>\r\n        <Base>true</Base>\r\n    </PropertyGroup>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    <PropertyGroup Condition=\"'$(Cfg_4)'!=''\">\r\n"
                      "        <DCC_Define>STAGING;$(DCC_Define)</DCC_Define>\r\n    </PropertyGroup>"),
            std::string::npos);
  EXPECT_NE(text.find("        <BuildConfiguration Include=\"Staging\">\r\n            <Key>Cfg_4</Key>\r\n"
                      "            <CfgParent>Cfg_2</CfgParent>\r\n        </BuildConfiguration>"),
            std::string::npos);
  // Parts of the document that the edits do not concern, comments included, survive the save.
  for (const char* kept : {"<!-- written by the IDE; the comment stays -->", "<DeployFile LocalName=",
                           "UserTools.proj')\"/>", "<ProjectFileVersion>12</ProjectFileVersion>"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;

  auto reread = ide::TProjectFile::Load(path);
  // Only the configuration was added, yet it has a Win32 node, as its parent Cfg_2 does.
  EXPECT_EQ(reread->NodePlatforms("Cfg_4"), (Lines{"Win32"}));
  // The own value "STAGING;$(DCC_Define)" merges with RELEASE, inherited from further up the
  // chain.
  EXPECT_EQ(reread->Evaluate(reread->IdeChain("Cfg_4", ""), "DCC_Define"), "STAGING;RELEASE");
  // Removing a configuration takes its descendants along, so Cfg_4 disappears with its parent and
  // two configurations remain.
  reread->RemoveConfiguration("Cfg_2");
  EXPECT_EQ(reread->Configurations().size(), 2u);
  EXPECT_FALSE(reread->HasNode("Cfg_4", "Win32"));
  reread->Save();
  const std::string after = rtl::ReadFileBytes(path);
  // Searching for the bare key also catches leftovers in conditions, parent references and
  // platform nodes such as Cfg_2_Win32.
  EXPECT_EQ(after.find("Cfg_2"), std::string::npos);
  EXPECT_EQ(after.find("Cfg_4"), std::string::npos);
  EXPECT_NE(after.find("Cfg_1_Win32"), std::string::npos);
}

TEST(TProjectFile, BadPropertyNamesAreRefused) {
  auto file = ide::TProjectFile::Load(Fixture("App/App.dproj"));
  // A property name becomes an XML element name, so an empty name, a space, markup characters, a
  // quote or a leading digit must be refused before the document changes.
  for (const char* bad : {"", "a b", "<x>", "1st", "a\"b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(file->SetOwn("Base", bad, "v"), rtl::EInvalidOperation);
  }
}

TEST(TGroupFile, ProjectsComeAndGoWithTheirTargets) {
  zant::test::TTempDir dir("ide-groupfile");
  // Only the group file is copied; its member projects do not exist here, and listing them works
  // all the same.
  rtl::WriteFileAtomic(dir / "Group.groupproj", rtl::ReadFileBytes(Fixture("Group.groupproj")));
  auto group = ide::TGroupFile::Load(dir / "Group.groupproj");
  EXPECT_EQ(group->Projects(), (Lines{dir / "App/App.dproj", dir / "Lib/Lib.cbproj"}));
  // The path differs from the stored one in letter case and still matches.
  group->RemoveProject(dir / "app/APP.dproj");
  group->AddProject(dir / "Tools/Tool.dproj");
  group->Save();
  const std::string text = rtl::ReadFileBytes(dir / "Group.groupproj");
  EXPECT_EQ(text.find("App"), std::string::npos) << text;
  // The target name is the project's file name without its extension. The combined targets must
  // follow the member list, or a group build would call a missing target or skip a project.
  EXPECT_NE(text.find("<CallTarget Targets=\"Lib;Tool\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<CallTarget Targets=\"Lib:Make;Tool:Make\"/>"), std::string::npos);
  EXPECT_NE(text.find("    <Target Name=\"Tool:Clean\">\r\n        <MSBuild Projects=\"Tools\\Tool.dproj\" "
                      "Targets=\"Clean\"/>\r\n    </Target>"),
            std::string::npos);
  EXPECT_EQ(ide::TGroupFile::Load(dir / "Group.groupproj")->Projects(),
            (Lines{dir / "Lib/Lib.cbproj", dir / "Tools/Tool.dproj"}));
  // A new group lists nothing and gains projects the same way.
  auto fresh = ide::TGroupFile::New(dir / "New.groupproj");
  EXPECT_TRUE(fresh->Projects().empty());
  fresh->AddProject(dir / "Lib/Lib.cbproj");
  EXPECT_EQ(fresh->Projects(), (Lines{dir / "Lib/Lib.cbproj"}));
  // Text gives the document as it stands in memory; this group is never saved.
  EXPECT_NE(fresh->Text().find("<CallTarget Targets=\"Lib\"/>"), std::string::npos) << fresh->Text();
}

// A group written on Windows names its members in any letter case; the members are the files on disk.
TEST(TGroupFile, MembersAreFoundIgnoringTheLetterCaseOfTheirPaths) {
  zant::test::TTempDir dir("ide-groupcase");
  rtl::ForceDirectories(dir / "d37_x64");
  rtl::WriteFileAtomic(dir / "d37_x64/app.dproj", "<Project/>");
  rtl::WriteFileAtomic(dir / "Group.groupproj",
                       "<Project><ItemGroup><Projects Include=\"D37_x64\\App.dproj\"/>"
                       "<Projects Include=\"Missing\\Gone.dproj\"/></ItemGroup></Project>");
  // The existing member comes back with the spelling on disk, d37_x64/app.dproj. The missing one
  // keeps the spelling of the group file, with its backslash turned into a slash.
  EXPECT_EQ(ide::TGroupFile::Load(dir / "Group.groupproj")->Projects(),
            (Lines{dir / "d37_x64/app.dproj", dir / "Missing/Gone.dproj"}));
}

}  // namespace
