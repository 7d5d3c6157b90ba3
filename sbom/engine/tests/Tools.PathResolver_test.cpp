// Macro expansion, the IDE's and the project's path lists, output folders and output identities, on fixture
// EnvOptions.proj, environment.proj, .dproj and .cbproj files.
#include "Tools.PathResolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "Project.h"
#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// Expected results in this suite depend on the exact contents of these fixture files, so editing
// one of them can change lists, counts and suffixes in several tests at once.
std::string Fixture(const std::string& name) { return std::string(SBOM_FIXTURES) + "/paths/" + name; }

// A project file from property groups: {condition (empty: none), inner XML}.
std::string ProjectText(const std::vector<std::pair<std::string, std::string>>& groups,
                        const std::string& items = {}) {
  // Groups are written in the order given, which matters because several tests check that a later
  // group overrides an earlier one. Nothing is escaped: conditions land inside double quotes and
  // so use single quotes themselves, and bodies must already be valid XML, for example &lt; for a
  // less-than sign.
  std::string text = "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n";
  if (!items.empty()) text += "<ItemGroup>" + items + "</ItemGroup>\n";
  for (const auto& [condition, body] : groups)
    text += (condition.empty() ? std::string("<PropertyGroup>") : "<PropertyGroup Condition=\"" + condition + "\">") +
            body + "</PropertyGroup>\n";
  return text + "</Project>\n";
}

// Counts log lines holding the text, not occurrences within a line. Tests use it where a message
// must appear exactly once; a plain Contains would also pass if the message were repeated.
size_t CountLines(const std::string& part) {
  const auto& lines = TLogLines::Lines();
  return size_t(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Gives every test its own IDE root, user settings folder and project folder below one temporary
// directory, with the environment variables pointing there. The resolver keeps state between
// calls, so that state is reset both before and after a test. FDir is declared first and is
// therefore destroyed last, after the environment scope that refers to folders inside it.
class PathResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last folder name carries the IDE version: tests that expect an automatic suffix of 370
    // rely on 37.0 here. The settings folder below APPDATA ends in the same version.
    FRoot = FDir / "Studio/37.0";
    rtl::ForceDirectories(FRoot);
    FEnv.Set("BDS", FRoot);
    // A value set on the machine running the tests must not leak in. With BDSLIB unset, the macro
    // test expects $(BDSLIB) to be derived from the root as FRoot/lib.
    FEnv.Set("BDSLIB", std::nullopt);
    FEnv.Set("BDSINCLUDE", std::nullopt);
    FEnv.Set("BDSCOMMONDIR", FDir / "common");
    FEnv.Set("APPDATA", FDir / "appdata");
    // Expected folders have lost their drive letter, as C:\Quoted Dir becomes /Quoted Dir. The
    // mapping variable is therefore unset before the mappings are reset.
    FEnv.Set("ZANT_DRIVE_MAP", std::nullopt);
    win::ResetDriveMappings();
    FIdeDir = FDir / "appdata/Embarcadero/BDS/37.0";
    rtl::ForceDirectories(FIdeDir);
    sbomtest::CopyFile(Fixture("EnvOptions.proj"), FIdeDir + "/EnvOptions.proj");
    sbomtest::CopyFile(Fixture("environment.proj"), FIdeDir + "/environment.proj");
    FProj = FDir / "work/proj";
    rtl::ForceDirectories(FProj);
    // Comes last, when variables and files are in place, so that the first lookup in a test starts
    // from this setup and an empty log.
    Reset();
  }
  // The callback is detached first, so nothing done by the following resets reaches the collected
  // lines. The environment macros need their own reset because they would otherwise carry over
  // into the next test.
  void TearDown() override {
    SetLogCallback(nullptr);
    ResetGlobalState();
    TPathResolver::ResetEnvironmentMacros();
  }
  // As a fresh load of the library sees it.
  void Reset() {
    ResetGlobalState();
    TPathResolver::ResetEnvironmentMacros();
    // Cleared after the resets and before the callback is attached, so a test's counts begin at
    // zero.
    TLogLines::Lines().clear();
    SetLogCallback(TLogLines::Callback);
  }
  // Projects are tested from a copy below FProj because relative entries resolve against the
  // folder of the project file, and the expected values are built from FProj.
  std::string CopyProject(const std::string& fixture, const std::string& name) {
    std::string file = FProj + "/" + name;
    sbomtest::CopyFile(Fixture(fixture), file);
    return file;
  }
  std::string WriteProject(const std::string& name, const std::string& text) {
    return sbomtest::WriteText(FProj + "/" + name, text);
  }

  sbomtest::TTempDir FDir;
  sbomtest::TEnvScope FEnv;
  std::string FRoot;
  std::string FIdeDir;
  std::string FProj;
};

// Each row isolates one rule of the replacement. Project macros beat environment.proj: $(acme)
// gives /mine when the project list is passed, but $(ACME) gives C:\Acme without it. Names match
// regardless of case.
TEST_F(PathResolverTest, ExpandMacrosFollowsTheReplacementOrder) {
  FEnv.Set("ZANT_PR_FROM_ENV", "/from/env");
  const std::vector<std::string> projectMacros = {"ACME=/mine", "Extra=e"};
  struct Case {
    const char* name;
    std::string input;
    std::string projectDir;
    // When false, a null pointer is passed instead of an empty list, so the rows also cover a
    // caller that has no project macros.
    bool withProjectMacros;
    std::string expected;
  };
  // The separator rows belong together. An unknown macro becomes empty, so a;$(Nope);b turns into
  // a;;b and then a;b. Pairs are reduced in a single sweep, which is why a;;;b ends as a;;b and
  // not a;b. For $(SELF), every pass adds one x and leaves the macro in place, so 50 passes give
  // 50 x characters followed by the unexpanded macro.
  const Case cases[] = {
      {"built-ins ignore case", "$(platform)\\$(CONFIG)", "", false, "Win32\\Debug"},
      {"project dir gets a delimiter", "$(ProjectDir)src", "/p", false, "/p/src"},
      {"empty project dir", "$(ProjectDir)src", "", false, "/src"},
      {"IDE folders", "$(BDS);$(BDSBIN);$(BDSLIB);$(BDSCOMMONDIR)", "", false,
       FRoot + ";" + FRoot + "/bin;" + FRoot + "/lib;" + FDir / "common"},
      {"environment macro", "$(ACME)", "", false, "C:\\Acme"},
      {"project macro wins", "$(acme);$(Extra)", "", true, "/mine;e"},
      {"nested environment macros", "$(ACMELIB)", "", false, "C:\\Acme\\Lib"},
      {"later definition wins", "$(SHARED)", "", false, "second"},
      {"process environment", "$(ZANT_PR_FROM_ENV)\\x", "", false, "/from/env\\x"},
      {"unknown entry leaves no gap", "a;$(Nope);b", "", false, "a;b"},
      {"three separators become two", "a;;;b", "", false, "a;;b"},
      {"ends cleaned", " ;; a;b ; ", "", false, "a;b"},
      {"self reference stops after 50 passes", "$(SELF)", "", false, std::string(50, 'x') + "$(SELF)"},
      {"empty parentheses are no macro", "$()", "", false, "$()"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TPathResolver::ExpandMacros(c.input, "Win32", "Debug", c.projectDir,
                                          c.withProjectMacros ? &projectMacros : nullptr),
              c.expected)
        << c.name;
  // All rows share one load of environment.proj, hence exactly one such line. The number 5 is tied
  // to the fixture and changes when a macro is added to it.
  EXPECT_EQ(CountLines("PathResolver: Loaded 5 macros from environment.proj"), 1u) << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("PathResolver: Unresolved macro: $(Nope)"));
}

// Covers growth that the limit of 50 passes cannot contain: a text that doubles per pass would
// reach 2 to the power of 50 copies. The length cap has to stop it, and the remaining macro stays
// in the result as text instead of being dropped.
TEST_F(PathResolverTest, SelfDoublingMacroIsCappedAndLoggedOnce) {
  std::string text = TPathResolver::ExpandMacros("$(DOUBLE)", "Win32", "", "");
  EXPECT_LE(text.size(), kMaxExpandedLength);
  EXPECT_NE(text.find("$(DOUBLE)"), std::string::npos);
  EXPECT_EQ(CountLines("PathResolver: Macro expansion stopped at 65536 characters: $(DOUBLE)"), 1u);
}

TEST_F(PathResolverTest, EnvironmentMacrosAreReadOncePerLoad) {
  TPathResolver::ExpandMacros("$(ACME)", "", "", "");
  // The file changes on disk while its old macros are still held. The next expansion must return
  // the old value, and the new one appears after the explicit reset.
  sbomtest::WriteText(FIdeDir + "/environment.proj",
                      ProjectText({{"", "<ACME>C:\\Changed</ACME>"}}));
  EXPECT_EQ(TPathResolver::ExpandMacros("$(ACME)", "", "", ""), "C:\\Acme");
  TPathResolver::ResetEnvironmentMacros();
  EXPECT_EQ(TPathResolver::ExpandMacros("$(ACME)", "", "", ""), "C:\\Changed");
}

TEST_F(PathResolverTest, BrokenEnvironmentFileLeavesMacrosUnresolved) {
  // ACME is still open when Project closes, so the XML does not parse. Writing the file after
  // SetUp works because macros are loaded at the first expansion, not by the reset. The macro then
  // ends up empty, just like an unknown one.
  sbomtest::WriteText(FIdeDir + "/environment.proj", "<Project><PropertyGroup><ACME>x</Project>");
  EXPECT_EQ(TPathResolver::ExpandMacros("$(ACME)", "", "", ""), "");
  EXPECT_TRUE(TLogLines::Contains("PathResolver: Error reading environment.proj: ")) << TLogLines::All();
}

TEST_F(PathResolverTest, IDEListsPerPlatform) {
  struct Case {
    const char* name;
    bool browsing;
    std::string platform;
    std::vector<std::string> expected;
    std::string log;
  };
  // Win64 and Win64x share a prefix, so the platform must be compared as a whole name; a prefix
  // match would bring in the folders of the wrong group. A platform without a group is no failure:
  // the list is empty and the log says why, in different words for library and browsing paths.
  const Case cases[] = {
      {"library path from the later Win32 group", false, "Win32",
       {FRoot + "/lib/Win32/release", "/Acme/Lib", "/Components/Shared"}, "PathResolver: IDE paths for Win32: 3"},
      {"browsing path, each folder once ignoring case", true, "Win32", {FRoot + "/source/rtl", "/Components/Shared"},
       "PathResolver: IDE browsing paths for Win32: 2"},
      {"Win64 does not take the Win64x group", false, "Win64", {"/Win64/lib"}, "PathResolver: IDE paths for Win64: 1"},
      {"no group for the platform", false, "Linux64", {},
       "PathResolver: No IDE paths for platform Linux64 in EnvOptions.proj"},
      {"no browsing group", true, "Linux64", {},
       "PathResolver: No IDE browsing paths for platform Linux64 in EnvOptions.proj"},
  };
  for (const auto& c : cases) {
    // Without this, a line logged for an earlier row could satisfy the check of a later one.
    TLogLines::Lines().clear();
    TPathList list = c.browsing ? TPathResolver::GetIDEBrowsingPaths(c.platform) : TPathResolver::GetIDEPaths(c.platform);
    EXPECT_EQ(list.Items(), c.expected) << c.name;
    EXPECT_TRUE(TLogLines::Contains(c.log)) << c.name << "\n" << TLogLines::All();
  }
}

// Walks through three ways of having no IDE list: no root, no file and an unreadable file. All
// must give an empty list, and they are told apart by their log lines alone.
TEST_F(PathResolverTest, IDEListsWithoutRootOrFile) {
  FEnv.Set("BDS", std::nullopt);
  Reset();
  EXPECT_EQ(TPathResolver::GetIDEPaths("Win32").Count(), 0u);
  EXPECT_TRUE(TLogLines::Contains("PathResolver: RAD Studio root not found (BDS variable and registry)"));
  EXPECT_TRUE(TLogLines::Contains("PathResolver: EnvOptions.proj not found: ")) << TLogLines::All();

  FEnv.Set("BDS", FRoot);
  // Besides dropping state from the run without a root, this empties the log, so the checks below
  // see messages from the second setup.
  Reset();
  rtl::DeleteFile(FIdeDir + "/EnvOptions.proj");
  EXPECT_EQ(TPathResolver::GetIDEBrowsingPaths("Win32").Count(), 0u);
  EXPECT_TRUE(TLogLines::Contains("PathResolver: EnvOptions.proj not found for browsing paths: " + FIdeDir +
                                  "/EnvOptions.proj"))
      << TLogLines::All();

  // No reset is needed here: the file is looked up again on the call, so its earlier absence is
  // not remembered.
  sbomtest::WriteText(FIdeDir + "/EnvOptions.proj", "<Project><PropertyGroup>");
  EXPECT_EQ(TPathResolver::GetIDEPaths("Win32").Count(), 0u);
  EXPECT_TRUE(TLogLines::Contains("PathResolver: Error reading EnvOptions.proj: ")) << TLogLines::All();
}

TEST_F(PathResolverTest, ProjectSearchPathFollowsInheritance) {
  std::string file = CopyProject("Inherit.dproj", "Inherit.dproj");
  // The base2 folder lies beside the project folder. Comparing with the parent's plain path checks
  // that the step upwards is resolved in the result.
  std::string parent = rtl::ExtractFileDir(FProj);
  struct Case {
    std::string platform;
    std::string config;
    std::vector<std::string> expected;
  };
  // Levels run from the most specific to the most general: configuration on platform,
  // configuration, platform, base. Win32 Debug passes through all four and gives five folders.
  // Win64 Debug loses the two Win32 levels and keeps three, and an unknown configuration leaves
  // the two base folders.
  const Case cases[] = {
      // Release names no inherited value: it comes first, then the Win32 level, then the base level.
      {"Win32", "Release", {FProj + "/release", FProj + "/win32", FProj + "/base1", parent + "/base2"}},
      // Debug is not in the configuration list; its level is found by its own DEBUG define.
      {"Win32",
       "Debug",
       {FProj + "/debug32", FProj + "/debug", FProj + "/win32", FProj + "/base1", parent + "/base2"}},
      {"Win64", "Debug", {FProj + "/debug", FProj + "/base1", parent + "/base2"}},
      {"Win64", "Unknown", {FProj + "/base1", parent + "/base2"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TPathResolver::GetProjectPaths(file, c.platform, c.config).Items(), c.expected)
        << c.platform << " " << c.config;
  EXPECT_TRUE(TLogLines::Contains("PathResolver: Project paths: 5"));
}

TEST_F(PathResolverTest, OddPathEntriesAreSkippedNotTheList) {
  // One list mixes good and bad entries. The unclosed quote must end at its semicolon, otherwise
  // it would swallow the entry good behind it. Proper quotes are removed from the resulting path.
  std::string file = WriteProject(
      "Odd.dproj",
      ProjectText({{"'$(Base)'!=''",
                    "<DCC_UnitSearchPath>\"C:\\Quoted Dir\";bad&lt;name;\"unclosed;good;a|b</DCC_UnitSearchPath>"}}));
  EXPECT_EQ(TPathResolver::GetProjectPaths(file, "Win32", "Release").Items(),
            (std::vector<std::string>{"/Quoted Dir", FProj + "/good"}));
  // The log shows the entry after XML decoding, with a real less-than sign, and keeps the stray
  // quote.
  for (const char* entry : {"bad<name", "\"unclosed", "a|b"})
    EXPECT_TRUE(TLogLines::Contains(std::string("PathResolver: Skipped path entry with invalid characters: ") + entry))
        << entry << "\n"
        << TLogLines::All();
}

// A missing file and a damaged one both yield an empty list instead of an exception. The second
// message also names the element being read, which helps when several lists come from the same
// file.
TEST_F(PathResolverTest, ProjectListsWithMissingOrBrokenFile) {
  std::string missing = FProj + "/Missing.dproj";
  EXPECT_EQ(TPathResolver::GetProjectPaths(missing, "Win32", "Release").Count(), 0u);
  EXPECT_TRUE(TLogLines::Contains("PathResolver: .dproj not found: " + missing));
  std::string broken = WriteProject("Broken.dproj", "<Project><PropertyGroup>");
  EXPECT_EQ(TPathResolver::GetProjectBrowsingPaths(broken, "Win32", "Release").Count(), 0u);
  EXPECT_TRUE(TLogLines::Contains("PathResolver: Error reading DCC_BrowsingPath from " + broken + ": "));
}

TEST_F(PathResolverTest, AllSearchPathsInOrderEachFolderOnce) {
  std::string file = CopyProject("Inherit.dproj", "Inherit.dproj");
  TPathList paths;
  paths.Add(FProj + "/release");  // already held by the caller: keeps its place
  TPathResolver::GetAllSearchPaths(paths, file, "Win32", "Release");
  std::string parent = rtl::ExtractFileDir(FProj);
  // After the caller's entry come the project folder, its search path, its browsing path, the IDE
  // browsing path and the IDE library path. The shared components folder turns up in more than one
  // of these lists; the first spelling, in capitals, stays and later ones are dropped regardless
  // of case. That leaves ten folders.
  EXPECT_EQ(paths.Items(), (std::vector<std::string>{
                               FProj + "/release", FProj, FProj + "/win32", FProj + "/base1", parent + "/base2",
                               FProj + "/browse", "/COMPONENTS/SHARED", FRoot + "/source/rtl",
                               FRoot + "/lib/Win32/release", "/Acme/Lib"}));
  EXPECT_TRUE(TLogLines::Contains("PathResolver: Total paths: 10"));
}

TEST_F(PathResolverTest, OutputFolderRules) {
  const std::string inherit = CopyProject("Inherit.dproj", "Inherit.dproj");
  // This package sets an executable folder that must be ignored: the expected result is the IDE's
  // package folder, not exe below the project.
  const std::string package = WriteProject(
      "Pkg.dproj", ProjectText({{"", "<AppType>Package</AppType>"}, {"'$(Base)'!=''", "<DCC_ExeOutput>exe</DCC_ExeOutput>"}}));
  const std::string plain = WriteProject("Plain.dproj", ProjectText({{"", "<AppType>Application</AppType>"}}));
  const std::string absolute = WriteProject(
      "Abs.dproj", ProjectText({{"'$(Base)'!=''", "<DCC_ExeOutput>C:\\Out\\$(Config)\\</DCC_ExeOutput>"}}));
  const std::string bad = WriteProject(
      "Bad.dproj", ProjectText({{"'$(Base)'!=''", "<DCC_ExeOutput>out&lt;1&gt;</DCC_ExeOutput>"}}));
  struct Case {
    const char* name;
    std::string file;
    std::string platform;
    std::string config;
    std::string expected;
  };
  // An element that is present but empty differs from an absent one. For Win32 Debug the empty
  // value overrides the base level and gives the project folder, while Win64 Debug has no such
  // level and inherits the base value, giving Win64/Debug. A package with no matching IDE group
  // falls back to Bpl below BDSCOMMONDIR.
  const Case cases[] = {
      {"relative base level with macros", inherit, "Win32", "Release", FProj + "/Win32/Release"},
      {"empty value on the config-platform level", inherit, "Win32", "Debug", FProj},
      {"no config-platform level for Win64", inherit, "Win64", "Debug", FProj + "/Win64/Debug"},
      {"package from the IDE's first group with the element", package, "Win32", "Release", FDir / "common/Bpl"},
      {"package, IDE folder with macros", package, "Win64", "Release", "/Bpl64/Win64"},
      {"package, no IDE group", package, "Linux64", "Release", FDir / "common/Bpl"},
      {"application without output folder", plain, "Win32", "Release", FProj},
      {"rooted Windows folder", absolute, "Win32", "Release", "/Out/Release"},
      {"invalid characters keep the project folder", bad, "Win32", "Release", FProj},
      {"missing file", FProj + "/None.dproj", "Win32", "Release", FProj},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TPathResolver::GetOutputPath(c.file, c.platform, c.config), c.expected) << c.name;
  EXPECT_TRUE(TLogLines::Contains("PathResolver: Error reading DCC_ExeOutput: ")) << TLogLines::All();
}

TEST_F(PathResolverTest, OutputIdentity) {
  struct Case {
    const char* name;
    std::string fileName;
    std::string text;  // empty: no project file
    std::string appType;
    bool isPackage;
    std::string outputFile;
  };
  // Values are trimmed and compared without case, as in the padded TRUE. In the suffix row the
  // Win32 base level overrides A with B, whereas the value C of a configuration level is not
  // taken, since the call names no configuration. AppType there stays empty because it stands in a
  // conditioned group, and the extension falls back to exe. The GenDll rows also leave AppType
  // empty and show the kind through the package flag and the extension.
  const Case cases[] = {
      {"application", "App.dproj", ProjectText({{"", "<AppType> Application </AppType>"}}), "Application", false,
       "App.exe"},
      {"library with automatic suffix", "Lib.dproj",
       ProjectText({{"", "<AppType>Library</AppType>"}, {"'$(Base)'!=''", "<DllSuffix>$(auto)</DllSuffix>"}}),
       "Library", false, "Lib370.dll"},
      {"GenDll and GenPackage make a package", "Gen.dproj",
       ProjectText({{"'$(Base)'!=''", "<GenDll>true</GenDll><GenPackage> TRUE </GenPackage>"}}), "", true,
       "Gen.bpl"},
      {"GenDll alone makes a library", "Dll.dproj", ProjectText({{"'$(Base)'!=''", "<GenDll>true</GenDll>"}}), "",
       false, "Dll.dll"},
      {"later suffix wins, AppType only unconditioned", "Suf.dproj",
       ProjectText({{"", "<DllSuffix>A</DllSuffix>"},
                    {"'$(Base_Win32)'!=''", "<AppType>Package</AppType><DllSuffix>B</DllSuffix>"},
                    {"'$(Cfg_1)'!=''", "<DllSuffix>C</DllSuffix>"}}),
       "", false, "SufB.exe"},
      {"package source without project file", "Pack.dpk", "", "Package", true, "Pack.bpl"},
      {"project file of a program source", "Prog.dpr", ProjectText({{"", "<AppType>Console</AppType>"}}), "Console",
       false, "Prog.exe"},
  };
  for (const auto& c : cases) {
    std::string file = FProj + "/" + c.fileName;
    // The text always goes to the .dproj beside the given name. For Prog.dpr the source itself is
    // never created, so the lookup must work from the name alone.
    if (!c.text.empty()) sbomtest::WriteText(rtl::ChangeFileExt(file, ".dproj"), c.text);
    TProjectOutputInfo info = TPathResolver::GetProjectOutputInfo(file);
    EXPECT_EQ(info.AppType, c.appType) << c.name;
    EXPECT_EQ(info.IsPackage, c.isPackage) << c.name;
    EXPECT_EQ(info.OutputFileName(), c.outputFile) << c.name;
  }
  EXPECT_TRUE(TLogLines::Contains("PathResolver: .dproj not found for output info: " + FProj + "/Pack.dproj"));
}

// $(Auto) gives what the IDE that built the project writes: the installation's version, and where no installed IDE
// names one (no root, or the headless IDE's folder) the version the suite is built for, 370, as the headless IDE.
TEST_F(PathResolverTest, AutomaticSuffixAgreesWithTheIdeThatBuilt) {
  const std::string text =
      ProjectText({{"", "<AppType>Library</AppType>"}, {"'$(Base)'!=''", "<DllSuffix>$(Auto)</DllSuffix>"}});
  struct Case {
    const char* name;
    std::optional<std::string> bds;
    std::string outputFile;
    std::string logLine;
  };
  const std::string headless = FDir / "build/ide";
  rtl::ForceDirectories(headless);
  // A version other than the default is needed here: only 380 proves that the suffix comes from
  // the root folder, as 37.0 would give the same 370 as the fallback.
  rtl::ForceDirectories(FDir / "Studio/38.0");
  const Case cases[] = {
      {"no IDE", std::nullopt, "Lib370.dll", "PathResolver: $(Auto) DllSuffix without an installed IDE version (BDS not set) - 370 used"},
      {"headless IDE", headless, "Lib370.dll",
       "PathResolver: $(Auto) DllSuffix without an installed IDE version (IDE folder \"ide\" names no version) - 370 used"},
      {"installed IDE", FDir / "Studio/38.0", "Lib380.dll", ""},
  };
  for (const auto& c : cases) {
    // An empty optional removes the variable, which is the case of no IDE, and not the same as
    // setting it to an empty text.
    FEnv.Set("BDS", c.bds);
    Reset();
    std::string file = WriteProject("Lib.dproj", text);
    TProjectOutputInfo info = TPathResolver::GetProjectOutputInfo(file);
    EXPECT_EQ(info.OutputFileName(), c.outputFile) << c.name;
    if (!c.logLine.empty()) EXPECT_TRUE(TLogLines::Contains(c.logLine)) << c.name << "\n" << TLogLines::All();
  }
}

// Without an IDE a package's output folder would be "Bpl" below whatever folder the caller runs in.
TEST_F(PathResolverTest, APackageWithoutOutputFolderAndWithoutIdeStaysInItsFolder) {
  FEnv.Set("BDS", std::nullopt);
  // Both variables have to go: with BDSCOMMONDIR still set, a package would have a common folder
  // to fall back to.
  FEnv.Set("BDSCOMMONDIR", std::nullopt);
  Reset();
  // The two project kinds declare a package differently, through AppType in an unconditioned group
  // or ProjectType on the base level, and both must reach the same fallback.
  for (const char* name : {"Pkg.dproj", "Pkg.cbproj"}) {
    std::string text = rtl::EndsText(".cbproj", name)
                           ? ProjectText({{"'$(Base)'!=''", "<ProjectType>CppPackage</ProjectType>"}})
                           : ProjectText({{"", "<AppType>Package</AppType>"}});
    std::string file = WriteProject(name, text);
    EXPECT_EQ(TPathResolver::GetOutputPath(file, "Win32", "Release"), FProj) << name;
  }
  EXPECT_TRUE(TLogLines::Contains("PathResolver: no IDE installed and no package output folder (DCC_BplOutput) set - "
                                  "the project's folder is used: " + FProj))
      << TLogLines::All();
}

TEST_F(PathResolverTest, CppBuilderProjects) {
  const std::string app = CopyProject("App.cbproj", "App.cbproj");
  TProjectOutputInfo info = TPathResolver::GetProjectOutputInfo(app);
  EXPECT_EQ(info.AppType, "Library");
  EXPECT_EQ(info.OutputFileName(), "App370.dll");
  EXPECT_TRUE(TLogLines::Contains("PathResolver: .cbproj output identity App370.dll (Library)"));

  // The configuration-on-platform level, with the project macro from the unconditioned group.
  EXPECT_EQ(TPathResolver::GetOutputPath(app, "Win32", "Release"), FProj + "/Win32/Release_c");
  // Debug is missing from the project's configuration items, so its level cannot be matched to a
  // condition. The lookup goes on with the remaining levels and reports the skip instead of
  // failing.
  EXPECT_EQ(TPathResolver::GetOutputPath(app, "Win32", "Debug"), FProj + "/Win32/obj");
  EXPECT_TRUE(TLogLines::Contains("PathResolver: configuration \"Debug\" not among the BuildConfiguration items of "
                                  "App.cbproj - config level skipped"))
      << TLogLines::All();

  struct Case {
    std::string config;
    std::vector<std::string> expected;
  };
  // A level without a reference to its inherited value replaces it; the IDE group is the first Win32 one, with
  // the Clang names preferred.
  const Case cases[] = {
      {"Release", {FProj, FProj + "/relinc", FProj + "/lib", "/Clang/include", "/Cpp/lib", FRoot + "/lib/win32c"}},
      {"Debug",
       {FProj, FProj + "/win32inc", FProj + "/inc", FProj + "/lib", "/Clang/include", "/Cpp/lib", FRoot + "/lib/win32c"}},
  };
  for (const auto& c : cases) {
    TPathList paths;
    TPathResolver::GetAllSearchPaths(paths, app, "Win32", c.config);
    EXPECT_EQ(paths.Items(), c.expected) << c.config;
  }

  struct TypeCase {
    const char* projectType;
    const char* appType;
    const char* outputFile;
  };
  // The project type decides both the application type and the extension. The lower-case console
  // entry checks that it is matched without regard to case.
  const TypeCase types[] = {
      {"CppPackage", "Package", "T.bpl"},         {"cppconsoleapplication", "Console", "T.exe"},
      {"CppStaticLibrary", "StaticLibrary", "T.lib"}, {"VCppStyleDLL", "Library", "T.dll"},
      {"CppVCLApplication", "Application", "T.exe"},
  };
  for (const auto& t : types) {
    // The same file name is overwritten for every type without a reset, so the identity must be
    // read from disk on each call.
    std::string file = WriteProject(
        "T.cbproj", ProjectText({{"'$(Base)'!=''", std::string("<ProjectType>") + t.projectType + "</ProjectType>"}}));
    TProjectOutputInfo typed = TPathResolver::GetProjectOutputInfo(file);
    EXPECT_EQ(typed.AppType, t.appType) << t.projectType;
    EXPECT_EQ(typed.OutputFileName(), t.outputFile) << t.projectType;
  }
}

TEST_F(PathResolverTest, CppPackageOutputFolderFollowsTheCompiler) {
  struct Case {
    const char* name;
    std::string classic;
    std::string platform;
    std::string expected;
  };
  // On Win32 the package folder depends on the compiler: without the element the Clang folder
  // applies, and the padded True selects the classic one. Win64 has no IDE entry and ends in the
  // common folder.
  const Case cases[] = {
      {"Clang on Win32", "", "Win32", "/CppBpl/Clang"},
      {"classic compiler on Win32", "<BCC_UseClassicCompiler> True </BCC_UseClassicCompiler>", "Win32",
       "/CppBpl/Classic"},
      {"no IDE folder for the platform", "", "Win64", FDir / "common/Bpl"},
  };
  for (const auto& c : cases) {
    std::string file =
        WriteProject("P.cbproj", ProjectText({{"'$(Base)'!=''", "<ProjectType>CppPackage</ProjectType>" + c.classic}}));
    EXPECT_EQ(TPathResolver::GetOutputPath(file, c.platform, "Release"), c.expected) << c.name;
  }
}

// Joins the parts tested above: the output folder locates the map file, the map names the modules,
// and the search paths locate their sources.
TEST_F(PathResolverTest, StepsReadTheMapAlongTheProjectPaths) {
  std::string file = CopyProject("Inherit.dproj", "Inherit.dproj");
  rtl::ForceDirectories(FProj + "/release");
  rtl::ForceDirectories(FProj + "/Win32/Release");
  sbomtest::WriteText(FProj + "/release/Helper.pas", "unit Helper;");
  // The map must lie where the output folder rules place Inherit for Win32 Release, and it bears
  // the project's name. It lists two modules, but only Helper gets a source file on the search
  // path, so System must remain in the list as not found.
  sbomtest::WriteText(FProj + "/Win32/Release/Inherit.map",
                      "Detailed map of segments\n\n"
                      " 0001:00000000 00001000 C=CODE     S=.text    G=(none)   M=System   ACBP=A9\n"
                      " 0001:00001000 00000100 C=CODE     S=.text    G=(none)   M=Helper   ACBP=A9\n");
  // The steps are installed globally before the project is used. The inner block ends the
  // project's life before they are taken away again.
  SetAnalysisSteps(std::make_unique<TPathResolverSteps>());
  {
    TProject project(file, false);
    project.AfterCompile("Win32", "Release", TSBOMGenerationSettings{});
    EXPECT_EQ(project.OutPath(), FProj + "/Win32/Release");
    // An assertion that ends the test, because the lines below dereference the result of Find. The
    // lookup with a lower-case helper also checks that module names ignore case.
    ASSERT_EQ(project.ModuleList.Count(), 2u) << TLogLines::All();
    EXPECT_EQ(project.ModuleList.Find("helper")->FilePath(), FProj + "/release/Helper.pas");
    EXPECT_FALSE(project.ModuleList.Find("System")->Found());
  }
  SetAnalysisSteps(nullptr);
}

}  // namespace
