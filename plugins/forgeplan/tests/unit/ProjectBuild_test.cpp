// One project as the build manager sees it: configurations, platforms, cells that cannot be built, the host
// package rule, versions, and a build that switches the active configuration and platform and back.
#include "Zant.Forgeplan.ProjectBuild.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ForgeplanTest.h"

namespace forgeplantest {
namespace {

using namespace zant::forgeplan;

// Exercises TBuildProject, which wraps one open project and turns a platform and configuration
// name into a build. A build first resolves both names against the project, then switches to the
// cell, checks the target file, calls the builder and switches back. The tests follow that path
// and look at three traces: the returned result or the exception text, the lines in the Build
// message group, and the active cell afterwards. An empty message group is the proof that the
// builder was never reached.
class ProjectBuild : public TForgeplanTest {
 protected:
  void SetUp() override { OpenGroup(); }
  // The configuration comes first here, "Debug/Win32", the reverse of the "Win32/Debug" spelling
  // used in error texts and plan captions.
  std::string Active(const IntfPtr<ota::IOTAProject>& p) {
    return Configs(p)->GetActiveConfigurationName() + "/" + p->GetCurrentPlatform();
  }
};

TEST_F(ProjectBuild, ConfigurationsAndPlatformsAsTheProjectOffersThem) {
  TBuildProject app(Project("App.dproj"));
  // The base configuration is not among the names a user can pick; it is reported only by its own
  // method.
  EXPECT_EQ(app.ConfigurationNames(), (Lines{"Debug", "Release"}));
  EXPECT_EQ(app.BaseConfigurationName(), "Base");
  TBuildProject tool(Project("Tool.dproj"));
  EXPECT_EQ(tool.EnabledPlatforms(), (Lines{"Win32", "Linux64"}));
  struct Case {
    const char* Platform;
    TPlatformState State;
    const char* Match;
  };
  // Surrounding blanks and case are ignored, and a match returns the project's own spelling: "
  // linux64 " gives "Linux64". Disabled means the project type knows the platform but it is
  // switched off; an empty name counts as unsupported.
  const Case cases[] = {{" linux64 ", psEnabled, "Linux64"},
                        {"Win64", psDisabled, ""},
                        {"Android64", psUnsupported, ""},
                        {"", psUnsupported, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Platform);
    // The marker shows that the output is written in every case: without a match it must come back
    // empty, not unchanged.
    std::string match = "?";
    EXPECT_EQ(tool.PlatformState(c.Platform, match), c.State);
    EXPECT_EQ(match, c.Match);
  }
}

// A platform that is switched off and one that the project type does not know give different
// texts, but both list the enabled platforms. NodeVersion resolves names in the same way as Build.
TEST_F(ProjectBuild, CellsThatCannotBeBuiltNameWhatIsThere) {
  TBuildProject tool(Project("Tool.dproj"));
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { tool.Build("Win32", "Gone", bmMake); }),
            "No configuration \"Gone\" in Tool.dproj. Available: Debug, Release");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { tool.Build("Win64", "Release", bmMake); }),
            "Platform \"Win64\" is not enabled in Tool.dproj. Enabled: Win32, Linux64");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { tool.NodeVersion("Android", "Release"); }),
            "Project Tool.dproj does not support platform \"Android\". Enabled: Win32, Linux64");
  // The base configuration resolves (the planner refuses it before).
  EXPECT_EQ(tool.NodeVersion("Win32", "base"), (TBuildVersion{0, 0, 0, 0}));
  EXPECT_TRUE(FIde.MessageLines("Build").empty()) << "nothing was built";
}

TEST_F(ProjectBuild, BuildingAnotherCellSwitchesAndPutsTheActiveOnesBack) {
  IntfPtr<ota::IOTAProject> app = Project("App.dproj");
  // With auto-save the builder writes the project file while Release and Win64 are active.
  // Switching back in memory alone would leave that cell on disk, so a second save is needed and
  // Resaved reports it.
  FIde.Projects().Builder().SetAutoSave(true);
  TBuildProject project(app);
  // The names are given in the wrong case on purpose: the result and the message line must carry
  // the project's own spelling.
  TBuildCellResult r = project.Build("win64", "RELEASE", bmBuild);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Configuration, "Release");
  EXPECT_EQ(r.Platform, "Win64");
  EXPECT_EQ(r.TargetFile, Path("App/Win64/Release/App.exe"));
  EXPECT_TRUE(rtl::FileExists(r.TargetFile));
  EXPECT_EQ(FIde.MessageLines("Build").at(1), "Building App.dproj (Release, Win64)");
  EXPECT_EQ(Active(app), "Debug/Win32");
  EXPECT_TRUE(r.Resaved) << "the build saved the switched project, so it was saved again";
  // The file itself is read because the active cell in the IDE would look right even if the second
  // save had not happened.
  EXPECT_NE(rtl::ReadFileText(Path("App/App.dproj")).find(">Debug</Config>"), std::string::npos);
  EXPECT_NE(rtl::ReadFileText(Path("App/App.dproj")).find(">Win32</Platform>"), std::string::npos);
}

TEST_F(ProjectBuild, TheActiveCellBuildsWithoutSwitchingOrSaving) {
  IntfPtr<ota::IOTAProject> app = Project("App.dproj");
  // Taken before the build, so that the comparison below shows that the file was not written at
  // all, not merely that it has the same content.
  const auto written = rtl::FileLastWriteTime(Path("App/App.dproj"));
  TBuildCellResult r = TBuildProject(app).Build("Win32", "Debug", bmMake);
  EXPECT_TRUE(r.Success);
  EXPECT_FALSE(r.Resaved);
  EXPECT_FALSE(FIde.Projects().FindProject(Path("App/App.dproj"))->Modified());
  EXPECT_EQ(rtl::FileLastWriteTime(Path("App/App.dproj")), written);
  // Switching without a save during the build needs no save either.
  r = TBuildProject(app).Build("Win64", "Debug", bmMake);
  // Auto-save is not switched on in this test, so the file never held the switched cell and
  // switching back in memory is enough.
  EXPECT_FALSE(r.Resaved);
  EXPECT_EQ(Active(app), "Debug/Win32");
}

// A failed compile comes back as a result with Success false; exceptions are kept for cells that
// cannot be built at all. The active cell must be restored on this path too.
TEST_F(ProjectBuild, AFailingBuilderIsNoErrorButAFailedCell) {
  IntfPtr<ota::IOTAProject> app = Project("App.dproj");
  ide::TScriptedCompile failing;
  failing.Success = false;
  FIde.Projects().Builder().SetScript(app->GetFileName(), ide::TBuildScript{{failing}});
  TBuildCellResult r = TBuildProject(app).Build("Win64", "Release", bmMake);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Platform, "Win64");
  EXPECT_EQ(Active(app), "Debug/Win32");
}

TEST_F(ProjectBuild, ATargetHeldByAnotherStopsTheStepBeforeTheBuilder) {
  IntfPtr<ota::IOTAProject> app = Project("App.dproj");
  const std::string target = Path("App/Win64/Release/App.exe");
  rtl::ForceDirectories(rtl::ExtractFileDir(target));
  rtl::WriteFileAtomic(target, "old build");
  const int holder = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // The exclusive lock belongs to the open descriptor and lasts until it is closed, so the target
  // counts as in use during the first build. LOCK_NB makes a lock that cannot be had fail at once
  // instead of hanging the test.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { TBuildProject(app).Build("Win64", "Release", bmBuild); }),
            "Target file " + target + " is in use (for example a loaded plugin) and cannot be replaced - nothing was built.");
  EXPECT_TRUE(FIde.MessageLines("Build").empty());
  EXPECT_EQ(Active(app), "Debug/Win32") << "switched back after the refusal";
  ::close(holder);
  // The same build now succeeds, which shows that the lock was the only obstacle and that the
  // refusal left nothing behind.
  EXPECT_TRUE(TBuildProject(app).Build("Win64", "Release", bmBuild).Success);
  EXPECT_TRUE(TargetInUse(ZANT_FORGEPLAN_TEST_MODULE)) << "a loaded module counts as in use";
}

TEST_F(ProjectBuild, TheHostPackageIsKnownByItsNameAndByTheFileTheHostReports) {
  EXPECT_TRUE(TBuildProject(Project("Zant_Corehub.dproj")).IsHostPackage()) << "even when the host reports no path";
  EXPECT_FALSE(TBuildProject(Project("App.dproj")).IsHostPackage());
  // The reported path has blanks around it and the file name in another case. It still makes App
  // the host package: the comparison trims, ignores case and uses the file name without its
  // extension.
  FHost->HostPath = "  /opt/ide/bpl/APP.bpl ";
  EXPECT_TRUE(TBuildProject(Project("App.dproj")).IsHostPackage());
  std::string reason = "?";
  // The configuration does not exist, so resolving it would raise an error. A project that is not
  // the host package must answer false before that point and clear the reason.
  EXPECT_FALSE(TBuildProject(Project("Tool.dproj")).WouldReplaceLoadedHost("Win32", "NoSuchConfig", reason))
      << "another project is not resolved at all";
  EXPECT_EQ(reason, "");
}

TEST_F(ProjectBuild, TheHostPackageIsNeverBuiltIntoTheFolderItWasLoadedFrom) {
  IntfPtr<ota::IOTAProject> host = Project("Zant_Corehub.dproj");
  TBuildProject project(host);
  const std::string out = Path("out/Win64/Release");
  rtl::ForceDirectories(out);
  // A second path to the same folder. Comparing the path texts would miss it, so the check has to
  // compare the folders they lead to.
  std::filesystem::create_directory_symlink(out, Path("junction"));
  struct Case {
    const char* Name;
    std::string HostPath;
    const char* Config;
    std::string Reason;
  };
  // The rule is to refuse in doubt: an unknown output folder or an unknown host path blocks the
  // cell just as a proven match does. Only a known output folder that differs from the known host
  // folder passes.
  const Case cases[] = {
      {"no own output folder", Path("ide/Zant_Corehub.bpl"), "Debug",
       "Zant_Corehub.dproj: Win64/Debug not built - no package output folder of its own (DCC_BplOutput), so the IDE "
       "default applies, which might be the folder of the loaded host package."},
      {"another folder", Path("ide/Zant_Corehub.bpl"), "Release", ""},
      {"the loaded folder", out + "/Zant_Corehub.bpl", "Release",
       "Zant_Corehub.dproj: Win64/Release would be built into the folder of the loaded host package " + out +
           "/Zant_Corehub.bpl - relinking it under the running IDE crashes the IDE. Only a configuration with its own "
           "package output folder (DCC_BplOutput) can be built here."},
      {"the loaded folder through a link", Path("junction/Zant_Corehub.bpl"), "Release",
       "Zant_Corehub.dproj: Win64/Release would be built into the folder of the loaded host package " +
           Path("junction/Zant_Corehub.bpl") +
           " - relinking it under the running IDE crashes the IDE. Only a configuration with its own package output "
           "folder (DCC_BplOutput) can be built here."},
      {"no host path", "", "Release",
       "Zant_Corehub.dproj: Win64/Release not built - the host does not report the path of its loaded package, so the "
       "target might be that package."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FHost->HostPath = c.HostPath;
    std::string reason;
    // The answer and the reason go together: a refusal always comes with a text, and a cell that
    // may be built leaves it empty.
    EXPECT_EQ(project.WouldReplaceLoadedHost("Win64", c.Config, reason), !c.Reason.empty());
    EXPECT_EQ(reason, c.Reason);
  }
  Node(host, "Release", "Win64")->SetValue("DCC_BplOutput", "..\\out\\$(Platform)\\$(Flavour)");
  // With this host path the Release cell passed in the table above, so the refusal that follows
  // comes from the unresolved $(Flavour) alone.
  FHost->HostPath = Path("ide/Zant_Corehub.bpl");
  std::string reason;
  EXPECT_TRUE(project.WouldReplaceLoadedHost("Win64", "Release", reason));
  EXPECT_EQ(reason,
            "Zant_Corehub.dproj: Win64/Release not built - the package output folder \"..\\out\\$(Platform)\\$(Flavour)\" "
            "cannot be resolved, so it might be the folder of the loaded host package.");
}

// Build makes the check itself and does not rely on a plan made earlier, because a caller can
// reach it without the planner. The refusal comes before the builder, and the active cell stays
// Debug/Win64.
TEST_F(ProjectBuild, ABuildOfTheHostPackageChecksTheTargetFolderAgain) {
  IntfPtr<ota::IOTAProject> host = Project("Zant_Corehub.dproj");
  FHost->HostPath = Path("out/Win64/Release/Zant_Corehub.bpl");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { TBuildProject(host).Build("Win64", "Release", bmBuild); }),
            "Zant_Corehub.dproj: Win64/Release would be built into the folder of the loaded host package " +
                FHost->HostPath +
                " - relinking it under the running IDE crashes the IDE. Only a configuration with its own package "
                "output folder (DCC_BplOutput) can be built here.");
  EXPECT_TRUE(FIde.MessageLines("Build").empty());
  EXPECT_EQ(Active(host), "Debug/Win64");
}

TEST_F(ProjectBuild, AVersionThatDoesNotTakeEffectRefusesTheStepWithTheOptionsUnchanged) {
  IntfPtr<ota::IOTAProject> tool = Project("Tool.dproj");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { TBuildProject(tool).ApplyVersion("Linux64", "Release", {2, 0, 0, 0}, false); }),
            "Tool.dproj: Linux64/Release not built - version 2.0.0.0 does not take effect there, the build would use "
            "FileVersion=1.0.0.0, ProductVersion=1.0.0.0. The configuration has no node of its own for this platform yet "
            "(the IDE creates it when the combination is selected), so its version block cannot be set. The project "
            "options are unchanged.");
  // The attempt must leave no trace: a version property left on the Release node would change
  // other cells that inherit from it.
  EXPECT_FALSE(Node(tool, "Release")->PropertyExists("VerInfo_MajorVer"));
  TBuildProject(tool).ApplyVersion("Win32", "Release", {2, 0, 0, 3}, false);
  // A version that takes effect changes the project options in memory and marks the project as
  // modified.
  EXPECT_TRUE(FIde.Projects().FindProject(Path("Tool/Tool.dproj"))->Modified());
  EXPECT_EQ(TBuildProject(tool).NodeVersion("Win32", "Release"), (TBuildVersion{2, 0, 0, 3}));
}

// A blank path, even one made of spaces only, matches nothing, so an unknown folder is never taken
// for a known one. Dots, parent steps and a trailing slash are resolved before comparing: a/c/../b
// is a/b, although a/c does not exist. A parent folder does not match its child.
TEST(SameFolder, BlankNeverMatchesAndSpellingsOfOneFolderDo) {
  zant::test::TTempDir dir;
  rtl::ForceDirectories(dir / "a/b");
  EXPECT_FALSE(SameFolder("", dir.Path()));
  EXPECT_FALSE(SameFolder(dir.Path(), "  "));
  EXPECT_TRUE(SameFolder(dir / "a/b", dir / "a/./b/"));
  EXPECT_TRUE(SameFolder(dir / "a/b", dir / "a/c/../b"));
  EXPECT_FALSE(SameFolder(dir / "a", dir / "a/b"));
  EXPECT_FALSE(SameFolder(dir / "missing", dir / "a"));
}

}  // namespace
}  // namespace forgeplantest
