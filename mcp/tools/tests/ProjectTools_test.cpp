// The project tools against the headless IDE with a project that holds what project files of several IDE
// versions hold (many platforms, a configuration below Release, deployment items, version keys): the option
// table, the MSBuild view of the values, reading and writing options, configurations and platforms, the IDE's
// global library path, compiling, cleaning and the build log.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "TestLog.h"
#include "ToolFixture.h"
#include "Zant.MCP.IDEPaths.h"
#include "Zant.MCP.Main.h"
#include "Zant.MCP.ProjectOptions.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.Tool.ProjectClean.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "ide/Builder.h"
#include "ide/Projects.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"

namespace zant::mcp::test {
namespace {

using rtl::IntfPtr;

// A failed lookup is reported as a non-fatal failure that names the option, and the caller then
// gets a default-constructed option. The test carries on, so later mismatches can be a result of
// this one.
TMcpProjectOption Option(const std::string& AName) {
  TMcpProjectOption o;
  EXPECT_TRUE(FindProjectOption(AName, o)) << AName;
  return o;
}

TEST(ProjectOptionTable, NamesModesAndValueChecks) {
  // Pins the size of the table: adding or removing an option means changing this number as well.
  EXPECT_EQ(AllProjectOptions().size(), 26u);
  // The lookup ignores surrounding blanks and letter case, and the caller gets the table's own
  // entry back.
  EXPECT_EQ(Option("  SearchPath ").MSBuildProperty, "DCC_UnitSearchPath");
  // Starts as omReplace so that omAppend after parsing an empty text proves that the parser wrote
  // the default and did not just leave the variable alone.
  TMcpOptionMode mode = omReplace;
  EXPECT_TRUE(TryParseOptionMode("", mode));
  EXPECT_EQ(mode, omAppend);
  EXPECT_TRUE(TryParseOptionMode("Inherit", mode));
  EXPECT_EQ(mode, omInherit);
  EXPECT_FALSE(TryParseOptionMode("add", mode));
  // Which modes apply depends on the kind of option: a list takes prepend, a key/value option does
  // not, and a scalar has only replace and inherit. Inherit has to work for the whole table, since
  // it is the way to drop a node's own value.
  EXPECT_TRUE(OptionAllowsMode(Option("defines"), omPrepend));
  EXPECT_FALSE(OptionAllowsMode(Option("verInfoKeys"), omPrepend));
  EXPECT_FALSE(OptionAllowsMode(Option("outputDir"), omAppend));
  for (const auto& o : AllProjectOptions()) EXPECT_TRUE(OptionAllowsMode(o, omInherit)) << o.Name;
  EXPECT_EQ(AllowedModeNames(Option("outputDir")), "replace, inherit");

  struct TCase {
    const char* Option;
    const char* Value;
    const char* Error;  // "" = accepted
  };
  // The rows sit on the edges of each check: 65535 passes and 65536 does not, five version parts
  // are one too many, and an entry of blanks between two separators is tolerated while one without
  // a name is refused. An empty value is fine for a list but not for an option with a fixed set of
  // values.
  const TCase cases[] = {
      {"resourceCompiler", "RC", ""},
      {"resourceCompiler", "gcc",
       "Error: option \"resourceCompiler\" takes one of brcc, rc, msrc, got \"gcc\". To drop this node's own value and "
       "inherit again, use mode=inherit."},
      {"resourceCompiler", "",
       "Error: option \"resourceCompiler\" takes one of brcc, rc, msrc, got \"\". To drop this "
       "node's own value and inherit again, use mode=inherit."},
      {"resourceCodePage", "65001", ""},
      {"resourceCodePage", "-1", "Error: option \"resourceCodePage\" takes a non-negative whole number, got \"-1\"."},
      {"resourceCodePage", "99999999999",
       "Error: option \"resourceCodePage\" takes a non-negative whole number, got "
       "\"99999999999\"."},
      // A version resource holds 16 bits per number: larger ones are refused rather than cut off.
      {"buildVersion", "65535", ""},
      {"buildVersion", "65536",
       "Error: option \"buildVersion\" takes a number up to 65535 (a version resource holds "
       "no more), got \"65536\"."},
      {"includeVerInfo", "TRUE", ""},
      {"includeVerInfo", "yes", "Error: option \"includeVerInfo\" takes \"true\" or \"false\", got \"yes\"."},
      {"verInfoKeys", "CompanyName=X; ;Comments=", ""},
      {"verInfoKeys", "CompanyName=X;=y",
       "Error: option \"verInfoKeys\" takes Name=Value entries separated by \";\", "
       "got \"=y\"."},
      {"version", "2.1", ""},
      {"version", "1.2.3.4.5",
       "Error: option \"version\" takes a version of the form Major.Minor.Release.Build (e.g. "
       "\"1.3.1.312\"), got \"1.2.3.4.5\". Each part is a whole number from 0 to 65535."},
      {"version", "1.70000",
       "Error: option \"version\" takes a version of the form Major.Minor.Release.Build (e.g. "
       "\"1.3.1.312\"), got \"1.70000\". Each part is a whole number from 0 to 65535."},
      {"searchPath", "", ""},
  };
  // The error text is compared only for refused values. On success an empty string takes its
  // place, so the check does not depend on what the validator leaves in the variable.
  for (const TCase& c : cases) {
    std::string error;
    const bool ok = ValidateOptionValue(Option(c.Option), omReplace, c.Value, error);
    EXPECT_EQ(ok, std::string(c.Error).empty()) << c.Option << " " << c.Value;
    EXPECT_EQ(ok ? std::string() : error, c.Error) << c.Option << " " << c.Value;
  }
  TVersionParts parts;
  EXPECT_EQ(NormalizeVersion("2", parts), "2.0.0.0");
  EXPECT_EQ(zant::test::MessageOf<rtl::Exception>([&] { NormalizeVersion(" ", parts); }),
            "Version \" \" is not of the form Major.Minor.Release.Build.");
  // Keys match without regard to letter case. Setting replaces the entry where it stands but
  // writes the key in the caller's spelling, and removing takes out both spellings of the same
  // key, which leaves only x=1.
  EXPECT_EQ(SetEntryValue("a=1;companyname=old;b=2", "CompanyName", "new"), "a=1;CompanyName=new;b=2");
  EXPECT_EQ(RemoveEntry("CompanyName=a;x=1;COMPANYNAME=b", "CompanyName"), "x=1");
  // Only the key that differs is named: ProductVersion equals the numeric fields here and stays
  // out of the message.
  EXPECT_EQ(VersionKeysMismatch("1.2.0.0", "FileVersion=1.1.0.0;ProductVersion=1.2.0.0"),
            "FileVersion=1.1.0.0 in VerInfo_Keys does not match the numeric fields (1.2.0.0).");
}

// Gives each test its own copy of the Rich project, opened in the headless IDE, plus a made-up
// per-user settings folder. The helpers look at the result from three sides: the tool's JSON
// answer, the IDE's configuration nodes and the project file on disk.
class ProjectTools : public TToolFixture {
 protected:
  ProjectTools() {
    // The tests write to the project, so they work on a copy below the fixture's folder and leave
    // the source files as they are.
    std::filesystem::copy(ZANT_MCP_TOOLS_FIXTURES "/Rich", Dir.Path() + "/Rich",
                          std::filesystem::copy_options::recursive);
    EXPECT_TRUE(Actions()->OpenProject(RichPath("Rich.dproj"), false));
    // The IDE's per-user settings folder with a global library path that holds the project's "Lib" folder.
    Env.Set("APPDATA", Dir.Path() + "/AppData");
    // This path and the settings folder below both end in 37.0. The library path lookup also
    // depends on BDS being set: the first test clears it and gets an empty list.
    Env.Set("BDS", Dir.Path() + "/Bds/37.0");
    // One of two places that macros come from: this one is an environment variable, while LIBROOT
    // is defined in environment.proj further down.
    Env.Set("ZANT_TEST_LIBROOT", Dir.Path() + "/Rich");
    const std::string settings = Dir.Path() + "/AppData/Embarcadero/BDS/37.0";
    rtl::ForceDirectories(settings);
    rtl::ForceDirectories(Dir.Path() + "/Rich/Lib");
    // The path list holds the awkward cases on purpose: a platform condition, a trailing slash, an
    // empty entry between two separators, and macros from both the environment and the other
    // settings file.
    rtl::WriteTextFileAtomic(settings + "/EnvOptions.proj",
                             "<Project>\r\n  <PropertyGroup Condition=\"'$(Platform)'=='Win32'\">\r\n"
                             "    <DelphiLibraryPath>$(BDSLIB)\\$(Platform)\\release;$(LIBROOT)/Lib/;;"
                             "$(ZANT_TEST_LIBROOT)/Other</DelphiLibraryPath>\r\n"
                             "  </PropertyGroup>\r\n</Project>\r\n");
    // Written at run time because LIBROOT must hold the path of this test's own folder.
    rtl::WriteTextFileAtomic(settings + "/environment.proj",
                             "<Project>\r\n  <PropertyGroup>\r\n    <LIBROOT>" + Dir.Path() +
                                 "/Rich</LIBROOT>\r\n  </PropertyGroup>\r\n</Project>\r\n");
  }
  std::string RichPath(const std::string& AName) const { return Dir.Path() + "/Rich/" + AName; }
  IntfPtr<ota::IOTAProject> Rich() { return FindProjectFor(RichPath("Rich.dproj")); }
  static IntfPtr<ota::IOTAProject> FindProjectFor(const std::string& APath) { return FindProject(APath); }
  // Reads the configurations anew on each call, so a check made after a tool call sees what that
  // call changed.
  TConfigs Configs() {
    TConfigs c;
    EXPECT_TRUE(TryGetConfigurations(Rich(), c));
    return c;
  }
  // Without a platform this is the configuration's own node, with one it is the platform node
  // below it. Those are separate stores: a value set in Release/Win32 is not found in Release. If
  // the lookup fails, the resolver's own text appears in the test output.
  TBuildNode Node(const std::string& AConfig, const std::string& APlatform = "") {
    std::string error;
    TBuildNode n = ResolveConfig(Configs(), AConfig, APlatform, error);
    EXPECT_TRUE(n) << error;
    return n;
  }
  // Adds the project to a copy of the arguments, so callers pass only what differs. The JSON comes
  // back for refused calls too, which lets a test read "error" from the same result. A call that
  // should fail must say so through AExpectError.
  rtl::TJson SetOption(const rtl::TJson& AArgs, bool AExpectError = false) {
    rtl::TJson args = AArgs;
    args["project"] = "Rich.dproj";
    const TMcpToolResult r = Call("project_set_options", args);
    EXPECT_EQ(r.IsError, AExpectError) << r.Text;
    return Json(r);
  }
  // What was really saved, as opposed to Node, which asks the IDE. Tests that care about saving
  // have to look here.
  std::string DiskText() { return rtl::ReadFileText(RichPath("Rich.dproj")); }

  zant::test::TEnvironmentScope Env;
};

TEST_F(ProjectTools, GlobalLibraryPathIsReadWithItsMacrosExpanded) {
  Env.Set("BDSLIB", "/opt/bds/lib");
  // $(Platform) is filled from the argument, the empty entry is dropped, and separators and the
  // trailing slash stay as written, which is why the first path mixes both kinds of slash.
  EXPECT_EQ(TIDEPaths::GetLibraryPaths("Win32"),
            (std::vector<std::string>{"/opt/bds/lib\\Win32\\release", Dir.Path() + "/Rich/Lib/",
                                      Dir.Path() + "/Rich/Other"}));
  EXPECT_TRUE(TIDEPaths::GetLibraryPaths("win32").empty());  // the condition test keeps letter case
  Env.Clear("BDS");
  EXPECT_TRUE(TIDEPaths::GetLibraryPaths("Win32").empty());
  // The answer is the folder directly below the project's, not the one that holds the file: x.pas
  // lies two levels deeper in Shared.
  EXPECT_EQ(FindSourceFolder(RichPath("Shared/deep/er/x.pas")), RichPath("Shared"));
}

TEST_F(ProjectTools, TheBuildChainLeavesOutTheParentsPlatformNode) {
  // Runs from the root down to the platform node that is being built. Release/Win32 is missing
  // between Release and ReleaseSetup because a build does not read it, and the differences checked
  // below come from that gap.
  EXPECT_EQ(MSBuildChainNames(Node("ReleaseSetup"), "Win32"),
            (std::vector<std::string>{"Base", "Base/Win32", "Release", "ReleaseSetup", "ReleaseSetup/Win32"}));
  EXPECT_EQ(MSBuildChainNames(Node("Base"), "Win32"), (std::vector<std::string>{"Base", "Base/Win32"}));
  const rtl::TJson search = DescribeOption(Node("ReleaseSetup"), "Win32", Option("searchPath"));
  EXPECT_EQ(search["value"], "Shared");
  EXPECT_EQ(search["ideShows"], "ReleaseOnly;Shared");  // the IDE inherits Release/Win32 there, a build does not
  // Macros in the value are handed out unexpanded.
  EXPECT_EQ(BuildValue(Node("ReleaseSetup"), "Win32", Option("outputDir")), ".\\$(Platform)\\$(Config)\\Setup");
  // The node's own define comes first and the inherited one follows.
  EXPECT_EQ(BuildValue(Node("ReleaseSetup"), "Win32", Option("defines")), "SETUP;RELEASE");
  const rtl::TJson version = DescribeOption(Node("ReleaseSetup"), "Win32", Option("version"));
  // The parts can come from different nodes: the node itself sets only the major number, 0, and
  // the minor number 2 is inherited. The release number 5 in Release/Win32 does not count, because
  // that node is not in the chain, so the third part is 0.
  EXPECT_EQ(version["value"], "0.2.0.0");
  EXPECT_EQ(version["locallySet"], (rtl::TJson{"VerInfo_MajorVer", "VerInfo_Keys"}));
  EXPECT_EQ(version["inconsistency"],
            "FileVersion=0.9.0.0 in VerInfo_Keys does not match the numeric fields "
            "(0.2.0.0). ProductVersion=0.9.0.0 in VerInfo_Keys does not match the numeric "
            "fields (0.2.0.0).");
}

TEST_F(ProjectTools, InfoUnitsAndOptionsAreReadForTheNamedProjectOnly) {
  rtl::TJson info = Json(Call("project_get_info", {{"project", "Rich"}}));
  EXPECT_EQ(info["name"], "Rich.dproj");
  EXPECT_EQ(info["fileName"], RichPath("Rich.dproj"));
  EXPECT_EQ(info["guid"], "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");
  EXPECT_EQ(info["platform"], "Win32");
  EXPECT_EQ(info["configuration"], "Release");
  const rtl::TJson units = Json(Call("project_get_units", {{"project", "Rich.dproj"}}))["units"];
  // Stops the test here if units are missing, since the lines below index into the array.
  ASSERT_GE(units.size(), 3u);
  EXPECT_EQ(units[1],
            (rtl::TJson{{"name", "RichMain"}, {"fileName", RichPath("RichMain.pas")}, {"formName", "frmRich"}}));
  EXPECT_EQ(units[2]["formName"], "");
  EXPECT_TRUE(Call("project_get_info", {{"project", "Nope"}}).IsError);

  // A project name of blanks counts as missing. The raw text is compared, so the inner quotes
  // appear escaped as they do in the JSON.
  TMcpToolResult r = Call("project_get_options", {{"project", "  "}});
  EXPECT_EQ(r.Text,
            "{\"error\":\"Error: \\\"project\\\" is required (name or path) - the active project is "
            "deliberately not used as a fallback.\"}");
  // The configuration is found whatever its letter case, and the answer repeats the caller's
  // spelling. No platform is given, so the active one, Win32, is used.
  rtl::TJson options = Json(Call("project_get_options", {{"project", "Rich"}, {"config", "releasesetup"}}));
  EXPECT_EQ(options["configuration"], "releasesetup");
  EXPECT_EQ(options["platform"], "Win32");
  EXPECT_EQ(options["buildChain"].size(), 5u);
  EXPECT_EQ(options["searchPath"], "Shared");
  // These are the options where the IDE's view and a build's view part, because only the IDE takes
  // in Release/Win32. The version is affected through its release number.
  EXPECT_EQ(options["ideDiffers"], (rtl::TJson{"searchPath", "version", "releaseVersion"}));
  EXPECT_TRUE(options.contains("note"));
  EXPECT_EQ(options["details"]["runParams"]["readBy"],
            "IDE - MSBuild does not read Debugger_RunParams; \"value\" is what the IDE hands to the debugger");
  EXPECT_EQ(options["targetExtension"], ".exe");
  // The platforms on offer are those of the configuration, not of the project: the project has
  // Linux64 enabled, but ReleaseSetup has no node for it.
  r = Call("project_get_options", {{"project", "Rich"}, {"config", "ReleaseSetup"}, {"platform", "Linux64"}});
  EXPECT_EQ(Json(r)["error"],
            "Error: configuration \"ReleaseSetup\" has no platform \"Linux64\". Available: Win32, Win64");
}

TEST_F(ProjectTools, ListOptionsAreWrittenWithoutDuplicatesAndGlobalPathsSkipped) {
  // Five entries go in and two get written. "Lib" and "./../Rich/Lib/" are the same folder, which
  // the global library path already holds, so both are skipped; "local" repeats "Local"; and
  // "$(X)\Lib" is kept although it ends in the same folder name.
  rtl::TJson a = SetOption({{"option", "SEARCHPATH"}, {"value", "Lib;./../Rich/Lib/;$(X)\\Lib;Local;local"}});
  EXPECT_EQ(a["mode"], "append");
  EXPECT_EQ(a["config"], "Base");
  EXPECT_TRUE(a["changed"]);
  ASSERT_EQ(a["skipped"].size(), 2u);
  EXPECT_EQ(a["skipped"][0]["path"], "Lib");
  EXPECT_EQ(a["skipped"][0]["coveredByGlobalLibraryPath"], Dir.Path() + "/Rich/Lib/");
  // New entries go behind the existing "Shared" but before the reference to the property itself.
  // That reference has to survive each write, as it is what brings in the inherited paths.
  EXPECT_EQ(Node("Base")->GetValue("DCC_UnitSearchPath", false), "Shared;$(X)\\Lib;Local;$(DCC_UnitSearchPath)");
  // Nothing new: no change, and the file on disk is not written again.
  a = SetOption({{"option", "searchPath"}, {"value", "LOCAL"}});
  EXPECT_FALSE(a["changed"]);
  // Prepending an entry that is already there moves it: "Local" leaves its place at the end and
  // follows "a" at the front, so it is still listed once.
  a = SetOption({{"option", "searchPath"}, {"mode", "prepend"}, {"value", "a;Local"}});
  EXPECT_EQ(Node("Base")->GetValue("DCC_UnitSearchPath", false), "a;Local;Shared;$(X)\\Lib;$(DCC_UnitSearchPath)");
  // Replace writes verbatim, the global-path check does not apply.
  SetOption({{"option", "searchPath"}, {"mode", "replace"}, {"value", "Lib"}});
  // Even replace keeps the reference to the inherited value at the end; only the node's own
  // entries are exchanged.
  EXPECT_EQ(Node("Base")->GetValue("DCC_UnitSearchPath", false), "Lib;$(DCC_UnitSearchPath)");
  EXPECT_NE(DiskText().find("<DCC_UnitSearchPath>Lib;$(DCC_UnitSearchPath)</DCC_UnitSearchPath>"), std::string::npos);

  // A removed entry the node does not own but inherits is still in effect: said so, not a silent "no change".
  a = SetOption({{"option", "defines"}, {"config", "Release"}, {"mode", "remove"}, {"value", "DEBUG;RELEASE"}});
  EXPECT_TRUE(a["changed"]);
  a = SetOption({{"option", "defines"}, {"config", "ReleaseSetup"}, {"mode", "remove"}, {"value", "RELEASE"}});
  EXPECT_FALSE(a["changed"]);
  EXPECT_FALSE(a.contains("stillEffective"));  // Release no longer has it
  SetOption({{"option", "defines"}, {"config", "Base"}, {"value", "SHARED"}});
  // SHARED is set in Base and SETUP in this node. Removing SETUP makes "changed" true, while
  // SHARED still arrives from above and is reported.
  a = SetOption({{"option", "defines"}, {"config", "ReleaseSetup"}, {"mode", "remove"}, {"value", "SHARED;SETUP"}});
  EXPECT_TRUE(a["changed"]);
  EXPECT_EQ(a["stillEffective"], (rtl::TJson{"SHARED"}));
  EXPECT_TRUE(a.contains("stillEffectiveNote"));
}

TEST_F(ProjectTools, ScalarKeyValueAndInheritWrites) {
  // The value is stored in the table's spelling, "rc". With no mode given a scalar falls back to
  // replace, although an empty mode on its own parses as append.
  rtl::TJson a = SetOption({{"option", "resourceCompiler"}, {"value", "RC"}});
  EXPECT_EQ(a["target"]["value"], "rc");
  EXPECT_EQ(a["mode"], "replace");
  a = SetOption({{"option", "resourceCompiler"}, {"mode", "replace"}, {"value", ""}}, true);
  EXPECT_EQ(a["error"],
            "Error: option \"resourceCompiler\" takes one of brcc, rc, msrc, got \"\". To drop this node's "
            "own value and inherit again, use mode=inherit.");
  a = SetOption({{"option", "outputDir"}, {"mode", "prepend"}, {"value", "x"}}, true);
  EXPECT_EQ(a["error"],
            "Error: mode \"prepend\" does not apply to option \"outputDir\" (scalar). Available for it: "
            "replace, inherit.");
  a = SetOption({{"option", "nope"}, {"value", "x"}}, true);
  // Built from ProjectOptionNames() so that the expected text follows the table when options are
  // added.
  EXPECT_EQ(a["error"], "Error: unknown option \"nope\". Available: " + ProjectOptionNames());
  a = SetOption({{"option", "defines"}, {"mode", "add"}, {"value", "x"}}, true);
  EXPECT_EQ(a["error"], "Error: unknown mode \"add\". Available: append, prepend, remove, replace, inherit");
  // No mode is given, so this is an append, and a value of blanks counts as none.
  a = SetOption({{"option", "defines"}, {"value", " "}}, true);
  EXPECT_EQ(a["error"],
            "Error: \"value\" is required unless mode is \"replace\" (replace with an empty value clears "
            "the field) or \"inherit\" (which takes no value at all).");

  SetOption({{"option", "verInfoKeys"}, {"value", "companyname=Zant Tools"}});
  const std::string keys = Node("Base")->GetValue("VerInfo_Keys", false);
  // Appending to a key/value option updates the matching key in place, here with the caller's
  // lower-case spelling. The other entries keep their order, including Comments, which has no
  // value.
  EXPECT_EQ(keys,
            "companyname=Zant Tools;FileDescription=Rich;FileVersion=1.2.0.0;InternalName=Rich;ProductName=Rich;"
            "ProductVersion=1.2.0.0;Comments=");
  // An entry to remove may be a bare name or Name=Value. Only the name counts: InternalName goes
  // although its value is Rich and not x.
  SetOption({{"option", "verInfoKeys"}, {"mode", "remove"}, {"value", "Comments;InternalName=x"}});
  EXPECT_EQ(GetEntryValue(Node("Base")->GetValue("VerInfo_Keys", false), "InternalName"), "");
  // Searches the raw text because Comments was empty to begin with, so reading its value would
  // give the same result whether or not it was removed.
  EXPECT_EQ(Node("Base")->GetValue("VerInfo_Keys", false).find("Comments"), std::string::npos);

  EXPECT_TRUE(
      SetOption({{"option", "runParams"}, {"config", "Debug"}, {"platform", "win32"}, {"mode", "inherit"}})["changed"]);
  // Inherit deletes the property from the node rather than storing an empty value, which would
  // hide the parent's.
  EXPECT_FALSE(Node("Debug", "Win32")->PropertyExists("Debugger_RunParams"));
  a = SetOption({{"option", "runParams"}, {"config", "Debug"}, {"platform", "Android64"}, {"value", "x"}}, true);
  EXPECT_EQ(a["error"],
            "Error: configuration \"Debug\" has no platform \"Android64\". Available: Win32, Win64, Linux64");
}

TEST_F(ProjectTools, VersionStampingReachesEveryNodeBelowAndReportsWhatEachBuildStamps) {
  // No configuration is named, so the version is written to Base, padded to four parts.
  rtl::TJson a = SetOption({{"option", "version"}, {"value", "2.1"}});
  EXPECT_TRUE(a["changed"]);
  EXPECT_EQ(a["target"]["value"], "2.1.0.0");
  EXPECT_EQ(a["target"]["fileVersion"], "2.1.0.0");
  bool allMatch = true;
  // Collects the result first so that a failure prints the whole list. An empty list would pass
  // this loop, but the comparison of the first entry below needs one.
  for (const auto& b : a["builds"]) allMatch = allMatch && b["matches"].get<bool>();
  EXPECT_TRUE(allMatch) << a["builds"].dump(2);
  // ReleaseSetup/Win32 held its own older numbers and keys: corrected where a build would have stamped them.
  EXPECT_EQ(BuildValue(Node("ReleaseSetup"), "Win32", Option("version")), "2.1.0.0");
  EXPECT_EQ(GetEntryValue(Node("ReleaseSetup", "Win32")->GetValue("VerInfo_Keys", false), "FileVersion"), "2.1.0.0");
  EXPECT_EQ(BuildValue(Node("Release"), "Win32", Option("version")), "2.1.0.0");  // Release/Win32 had Release=5
  const rtl::TJson builds = a["builds"];
  EXPECT_EQ(builds[0], (rtl::TJson{{"config", "Base"},
                                   {"platform", "Win32"},
                                   {"value", "2.1.0.0"},
                                   {"fileVersion", "2.1.0.0"},
                                   {"productVersion", "2.1.0.0"},
                                   {"matches", true}}));
  // Inherit drops the node's own numbers and keys and reports no builds.
  a = SetOption({{"option", "version"}, {"config", "ReleaseSetup"}, {"platform", "Win32"}, {"mode", "inherit"}});
  EXPECT_TRUE(a["changed"]);
  EXPECT_FALSE(a.contains("builds"));
  EXPECT_FALSE(Node("ReleaseSetup", "Win32")->PropertyExists("VerInfo_Keys"));
}

TEST_F(ProjectTools, UnknownXmlSurvivesEveryWrite) {
  // Three different kinds of write run before the file is read once: a version that reaches
  // several nodes, an option in a platform node, and a new configuration. A loss caused by one of
  // them shows up in the same check.
  SetOption({{"option", "version"}, {"value", "3.0.0.1"}});
  SetOption({{"option", "usePackages"}, {"platform", "Linux64"}, {"value", "fmxase"}});
  EXPECT_FALSE(
      Call("project_add_config", {{"project", "Rich"}, {"name", "Nightly Build"}, {"parent", "ReleaseSetup"}}).IsError);
  const std::string disk = DiskText();
  for (const char* kept :
       {"<Android_LauncherIcon36>", "<Linux_Sdk>ubuntu-22.04</Linux_Sdk>",
        "<DeployFile LocalName=\"Win32\\Release\\Rich.exe\"", "<ProjectRoot Platform=\"Linux64\"", "UserTools.proj",
        "<Excluded_Packages", "<EnabledSysJars>", "<Platform value=\"WinARM64EC\">False</Platform>"})
    EXPECT_NE(disk.find(kept), std::string::npos) << kept;
  // The line ends must still be CRLF somewhere in the file; the check does not look at each line.
  EXPECT_NE(disk.find("\r\n"), std::string::npos);
}

TEST_F(ProjectTools, ConfigurationsAndPlatformsChangeThroughTheIde) {
  rtl::TJson s = Json(Call("project_get_config", {{"project", "Rich"}}));
  EXPECT_EQ(s["activeConfiguration"], "Release");
  EXPECT_EQ(s["platforms"], (rtl::TJson{"Win32", "Win64", "Win64x", "Android64", "Linux64"}));
  // childCount covers direct children only: Debug and Release count, ReleaseSetup does not because
  // it hangs below Release.
  EXPECT_EQ(s["configurations"][0],
            (rtl::TJson{{"name", "Base"}, {"active", false}, {"parent", nullptr}, {"childCount", 2}}));
  EXPECT_EQ(s["configurations"][3]["parent"], "Release");
  EXPECT_EQ(Json(Call("project_get_config", {{"project", " "}}))["error"], "Error: \"project\" is required.");

  // Letter case makes no difference, so this is the configuration that is already active, and the
  // call neither switches nor saves.
  s = Json(Call("project_set_config", {{"project", "Rich"}, {"config", "RELEASE"}}));
  EXPECT_FALSE(s["changed"]);
  EXPECT_EQ(s["note"], "The requested configuration/platform is already active - nothing was switched or saved.");
  // The checks further down build on this switch: Linux64 cannot be disabled and Debug cannot be
  // removed because they are active from here on.
  s = Json(Call("project_set_config", {{"project", "Rich"}, {"config", "debug"}, {"platform", "linux64"}}));
  EXPECT_TRUE(s["changed"]);
  EXPECT_EQ(s["activeConfiguration"], "Debug");
  EXPECT_EQ(s["activePlatform"], "Linux64");
  // A disabled platform and an unsupported one get different messages, since the first can be
  // enabled and the second cannot.
  EXPECT_EQ(Json(Call("project_set_config", {{"project", "Rich"}, {"platform", "WinARM64EC"}}))["error"],
            "Error: platform \"WinARM64EC\" is disabled in project Rich.dproj and cannot be made active - enable it "
            "in the IDE's Projects window first. Enabled: Win32, Win64, Win64x, Android64, Linux64");
  EXPECT_EQ(Json(Call("project_set_config", {{"project", "Rich"}, {"platform", "Amiga"}}))["error"],
            "Error: project Rich.dproj does not support platform \"Amiga\". Enabled: Win32, Win64, Win64x, Android64, "
            "Linux64");

  // A list of nothing but separators is an empty request, not an error.
  s = Json(Call("project_set_platforms", {{"project", "Rich"}, {"enable", ";;"}}));
  EXPECT_FALSE(s["changed"]);
  // The two spellings count as one platform, reported once in the project's own spelling.
  s = Json(
      Call("project_set_platforms", {{"project", "Rich"}, {"enable", "winarm64ec;WinARM64EC"}, {"disable", "Win64x"}}));
  EXPECT_TRUE(s["changed"]);
  EXPECT_EQ(s["enabled"], (rtl::TJson{"WinARM64EC"}));
  EXPECT_EQ(s["disabled"], (rtl::TJson{"Win64x"}));
  EXPECT_EQ(Json(Call("project_set_platforms", {{"project", "Rich"}, {"disable", "Linux64"}}))["error"],
            "Error: \"Linux64\" is the active platform of Rich.dproj and cannot be disabled - switch to another one "
            "with project_set_config first. Nothing was changed.");
  // The whole request is checked before anything is applied: Win64 is valid, but Amiga next to it
  // stops the call. The list in the message shows what the project can target, including platforms
  // that are disabled now.
  EXPECT_EQ(Json(Call("project_set_platforms", {{"project", "Rich"}, {"enable", "Win64;Amiga"}}))["error"],
            "Error: project Rich.dproj cannot target platform \"Amiga\". Possible: Win32, Win64, Win64x, WinARM64EC, "
            "OSX64, OSXARM64, iOSDevice64, iOSSimARM64, Android, Android64, Linux64 - nothing was changed.");

  EXPECT_EQ(Json(Call("project_add_config", {{"project", "Rich"}, {"name", "a:b"}, {"parent", "Base"}}))["error"],
            "Error: the configuration name \"a:b\" contains a character that would break the .dproj (not allowed: "
            "'\"$%@;<>()&*?|\\/: and control characters). Nothing was added.");
  // Blanks in a name are allowed. The parent is found regardless of letter case, and the new
  // configuration gets the same platforms as ReleaseSetup, not those enabled in the project.
  s = Json(Call("project_add_config", {{"project", "Rich"}, {"name", "Release Setup 2"}, {"parent", "releasesetup"}}));
  EXPECT_EQ(s["added"]["parent"], "ReleaseSetup");
  EXPECT_EQ(s["added"]["platforms"], (rtl::TJson{"Win32", "Win64"}));
  EXPECT_EQ(Json(Call("project_add_config", {{"project", "Rich"}, {"name", "release"}, {"parent", "Base"}}))["error"],
            "Error: Rich.dproj already has a configuration named \"release\". Existing: Base, Debug, Release, "
            "ReleaseSetup, Release Setup 2 - nothing was added.");
  EXPECT_NE(DiskText().find("<BuildConfiguration Include=\"Release Setup 2\">"), std::string::npos);

  // Three things block a removal: being the root, having configurations below it, and being
  // active. "Release Setup 2" is none of these, so it can go.
  EXPECT_EQ(
      Json(Call("project_remove_config", {{"project", "Rich"}, {"name", "base"}}))["error"],
      "Error: \"Base\" is the root every configuration inherits from and cannot be removed. Nothing was removed.");
  EXPECT_EQ(Json(Call("project_remove_config", {{"project", "Rich"}, {"name", "Release"}}))["error"],
            "Error: other configurations inherit from \"Release\" (ReleaseSetup) - remove them first. Nothing was "
            "removed.");
  EXPECT_EQ(Json(Call("project_remove_config", {{"project", "Rich"}, {"name", "Debug"}}))["error"],
            "Error: \"Debug\" is the active configuration of Rich.dproj - switch to another one with "
            "project_set_config first. Nothing was removed.");
  s = Json(Call("project_remove_config", {{"project", "Rich"}, {"name", "Release Setup 2"}}));
  EXPECT_EQ(s["removed"], "Release Setup 2");
  EXPECT_EQ(s["activeConfiguration"], "Debug");
  EXPECT_EQ(DiskText().find("Release Setup 2"), std::string::npos);
}

// --- compile, clean and the build log ---

class CompileTools : public ProjectTools {
 protected:
  // The loader that finds no library is put in place before the main object is created, and the
  // previous one is kept for the destructor. Progress display is off, so builds run without the
  // progress loop unless a test turns it back on.
  CompileTools() {
    FOldLoader = SetTransportLoader(NoLibrary());
    Ide.Projects().Builder().SetShowProgress(false);
    FMain = rtl::IntfPtr<IMain>(new TMain());
    SetCurrentMain(FMain);
  }
  // Undoes the setup in reverse: the main object stops being the current one before it is shut
  // down, and the old loader returns only once this reference to it is gone.
  ~CompileTools() override {
    SetCurrentMain(nullptr);
    FMain->Shutdown();
    FMain = nullptr;
    SetTransportLoader(FOldLoader);
  }
  // Starts from the default loader and replaces only the two functions that would touch real files
  // and libraries.
  static TTransportLoader NoLibrary() {
    TTransportLoader l = DefaultTransportLoader();
    l.FileExists = [](const std::string&) { return false; };
    l.LoadLibrary = [](const std::string&) -> void* { return nullptr; };
    return l;
  }
  void Script(const std::string& AJson) {
    Ide.Projects().Builder().SetScript(RichPath("Rich.dproj"), ide::TBuildScript::Parse(AJson, Dir.Path()));
  }
  // Runs the tool on a request thread while this (the main) thread serves the IDE.
  TMcpToolResult CallFromWorker(const std::string& ATool, const rtl::TJson& AArgs) {
    // std::launch::async forces a real thread. Capturing the arguments by reference works because
    // get() is reached before this function returns.
    auto done = std::async(std::launch::async, [&] { return Call(ATool, AArgs); });
    // A wait of zero seconds only asks whether the result is there. Blocking here would stall the
    // main thread, which the tool needs for its work in the IDE.
    EXPECT_TRUE(Ide.PumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return done.get();
  }

  TLogCapture Log;
  TTransportLoader FOldLoader;
  rtl::IntfPtr<IMain> FMain;
};

TEST_F(CompileTools, CompileReportsCountsCapsMessagesAndRestoresTheActiveTarget) {
  std::string messages;
  // Message 1 is an error and the other 119 are warnings, which gives the counts checked below.
  for (int i = 1; i <= 120; ++i)
    messages += std::string(i > 1 ? "," : "") + "{\"kind\": \"" + (i == 1 ? "error" : "warning") +
                "\", \"file\": \"RichMain.pas\", \"line\": " + std::to_string(i) + ", \"text\": \"W1000 m" +
                std::to_string(i) + "\"}";
  // The entries serve the two builds of this test in order: the first fails with 120 messages, the
  // second succeeds.
  Script("{\"compiles\": [{\"messages\": [" + messages + "]}, {\"success\": true}]}");
  rtl::TJson a = Json(CallFromWorker(
      "project_compile",
      {{"project", "Rich"}, {"configuration", "debug"}, {"platform", "win64"}, {"includeBuildLog", true}}));
  EXPECT_FALSE(a["success"]);
  EXPECT_EQ(a["platform"], "Win64");
  EXPECT_EQ(a["configuration"], "Debug");
  // The build ran for Win64/Debug, but the target that was active before is back afterwards and is
  // reported separately from the one that was built.
  EXPECT_EQ(a["activeAfterBuild"], (rtl::TJson{{"platform", "Win32"}, {"configuration", "Release"}}));
  EXPECT_EQ(a["errors"], 1);
  EXPECT_EQ(a["warnings"], 119);
  // The answer stops at 100 messages and gives the full count beside them. The build log and
  // project_get_compiler_messages still have all 120.
  EXPECT_EQ(a["messages"].size(), 100u);
  EXPECT_TRUE(a["messagesTruncated"]);
  EXPECT_EQ(a["messagesTotal"], 120);
  EXPECT_NE(a["buildLog"].get<std::string>().find("W1000 m120"), std::string::npos);
  EXPECT_EQ(Rich()->GetCurrentConfiguration(), "Release");
  EXPECT_EQ(Json(CallFromWorker("project_get_compiler_messages", {}))["messages"].size(), 120u);

  // The offset counts back from the end of the log. With 130 lines, an offset of 1 and 5 lines
  // give 125 to 129. A number passed as text is accepted.
  rtl::TJson page = Json(CallFromWorker("project_get_build_log", {{"maxLines", "5"}, {"offset", 1}}));
  EXPECT_EQ(page["toLine"], page["lineCount"].get<int>() - 1);
  EXPECT_EQ(page["fromLine"], page["lineCount"].get<int>() - 5);
  EXPECT_TRUE(page["truncated"]);
  EXPECT_EQ(Json(CallFromWorker("project_get_build_log", {{"maxLines", -1}}))["error"],
            "Error: maxLines must be an integer >= 0 (got \"-1\")");
  // Zero lines is a valid limit, unlike -1, and an offset beyond the start of the log gives an
  // empty page instead of an error.
  page = Json(CallFromWorker("project_get_build_log", {{"maxLines", 0}, {"offset", 100000}}));
  EXPECT_EQ(page["content"], "");
  EXPECT_EQ(page["fromLine"], 0);

  // A resource script edited after its .res was built.
  rtl::WriteTextFileAtomic(RichPath("RichRes.res"), "res");
  // The time is set relative to the .rc file, one hour older, so the result does not hang on how
  // fast the test runs or how finely the file system keeps time.
  std::filesystem::last_write_time(RichPath("RichRes.res"),
                                   std::filesystem::last_write_time(RichPath("RichRes.rc")) - std::chrono::hours(1));
  a = Json(CallFromWorker("project_compile", {{"project", "Rich"}, {"mode", "build"}, {"includeMessages", false}}));
  EXPECT_TRUE(a["success"]);
  EXPECT_EQ(a["staleResources"], (rtl::TJson{"RichRes.rc"}));
  EXPECT_TRUE(a.contains("staleResourcesHint"));
  EXPECT_EQ(a["mode"], "build");
  EXPECT_FALSE(a.contains("messages"));
  // No other target was asked for, so nothing was switched and there is nothing to report as
  // restored.
  EXPECT_FALSE(a.contains("activeAfterBuild"));
  EXPECT_EQ(Json(CallFromWorker("project_compile", {{"project", "Rich"}, {"mode", "fast"}}))["error"],
            "Error: unknown mode \"fast\". Available: make, build. Use project_clean to remove the compiled output.");
  EXPECT_EQ(Json(CallFromWorker("project_compile", {{"project", "Rich"}, {"configuration", "Nightly"}}))["error"],
            "Error: no configuration named \"Nightly\" in Rich.dproj. Available: Base, Debug, Release, ReleaseSetup - "
            "nothing was built.");
}

// Calls OnStart when a project's compile starts (after the IDE saved what it saves before a build).
struct TCompileStarted : rtl::TInterfacedObject<ota::IOTACompileNotifier> {
  // May be left empty; the notifier checks before calling it.
  std::function<void()> OnStart;
  void ProjectCompileStarted(const rtl::IntfPtr<ota::IOTAProject>&, ota::TOTACompileMode) override {
    if (OnStart) OnStart();
  }
  void ProjectCompileFinished(const rtl::IntfPtr<ota::IOTAProject>&, ota::TOTACompileResult) override {}
  void ProjectGroupCompileStarted(ota::TOTACompileMode) override {}
  void ProjectGroupCompileFinished(ota::TOTACompileResult) override {}
};

class TCompileListener {
 public:
  // Registers for as long as the object lives. The index from AddNotifier is kept because the
  // destructor needs it to unregister, and a callback must not outlive the locals it captures.
  explicit TCompileListener(std::function<void()> AOnStart) : FNotifier(new TCompileStarted()) {
    FNotifier->OnStart = std::move(AOnStart);
    EXPECT_TRUE(rtl::Supports(ota::BorlandIDEServices, FServices));
    FIndex = FServices->AddNotifier(FNotifier);
  }
  ~TCompileListener() { FServices->RemoveNotifier(FIndex); }

 private:
  rtl::IntfPtr<TCompileStarted> FNotifier;
  rtl::IntfPtr<ota::IOTACompileServices> FServices;
  int FIndex = -1;
};

TEST_F(CompileTools, ResaveAfterSwitchingBackLeavesOtherUnsavedChangesAlone) {
  Ide.Projects().Builder().SetAutoSave(true);  // the build saves the switched target to disk
  ASSERT_TRUE(Actions()->OpenFile(RichPath("Rich.dpr")));
  rtl::IntfPtr<ota::IOTASourceEditor> dpr;
  rtl::IntfPtr<ota::IOTAModule> m = Modules()->FindModule(RichPath("Rich.dpr"));
  // Takes the first editor of the module that is a source editor. The loop also ends at once when
  // the module was not found, and the assertion after it reports that.
  for (int i = 0; m && i < m->GetModuleFileCount() && !dpr; ++i)
    dpr = m->GetModuleFileEditor(i).As<ota::IOTASourceEditor>();
  ASSERT_TRUE(dpr);
  // Auto-save writes Debug to disk during the build. Switching back to Release in the IDE alone
  // would leave the file saying Debug, so the project is saved a second time, which the next two
  // checks confirm.
  rtl::TJson a = Json(CallFromWorker("project_compile", {{"project", "Rich"}, {"configuration", "Debug"}}));
  EXPECT_TRUE(a["projectResaved"]) << a.dump(2);
  EXPECT_NE(DiskText().find("<Config Condition=\"'$(Config)'==''\">Release</Config>"), std::string::npos);
  // The user types into the project source while the build runs: switching back must not save that.
  TCompileListener typing([&] { Type(dpr, 0, "{ user edit }\r\n"); });
  a = Json(CallFromWorker("project_compile", {{"project", "Rich"}, {"configuration", "Debug"}}));
  EXPECT_FALSE(a["projectResaved"]) << a.dump(2);
  EXPECT_TRUE(a.contains("projectResaveSkipped"));
  EXPECT_EQ(rtl::ReadFileText(RichPath("Rich.dpr")).find("user edit"), std::string::npos);
  // Only the save is skipped: in the IDE the target is still switched back.
  EXPECT_EQ(a["activeAfterBuild"]["configuration"], "Release");
}

TEST_F(CompileTools, ALongBuildAnswersStillRunningAndKeepsTheIdeUntilItEnds) {
  // Time moves only when the test advances it, so a build of five minutes takes no real waiting.
  rtl::TManualClockScope clock;
  Script("{\"compiles\": [{\"success\": true, \"durationMs\": 300000}]}");
  // These are declared before the listener whose callback captures them. Locals are destroyed in
  // reverse order, so the notifier is gone before they are.
  std::future<TMcpToolResult> compile;
  TMcpToolResult answer, busy;
  TIdeLockState during;
  // The build runs in the progress loop of the main thread; the steps below run inside it.
  TCompileListener steps([&] {
    // Posted instead of run directly, so that the steps happen in the message loop of the running
    // build and not inside the notification.
    rtl::MainLoop::Post([&] {
      // After 241 of the 300 seconds the call gives up waiting while the build still has 59 to go.
      // The 60 seconds added at the end bring the total to 301, which lets it finish.
      rtl::Clock::Advance(std::chrono::seconds(241));
      // Blocks the main thread, which works only because the waiting call can answer without it.
      answer = compile.get();
      during = GetIdeLockState();
      // The main thread is blocked in get() here as well, so the second tool has to be turned away
      // on its own thread. If it waited for the main thread, the test would hang.
      busy = std::async(std::launch::async, [&] {
               return Call("project_set_config", {{"project", "Rich"}, {"config", "Debug"}});
             }).get();
      rtl::Clock::Advance(std::chrono::seconds(60));
    });
  });
  // The build cannot start before the pump below runs, so the future is assigned by the time the
  // posted steps read it.
  compile = std::async(std::launch::async, [&] { return Call("project_compile", {{"project", "Rich"}}); });
  EXPECT_TRUE(Ide.PumpUntil([&] { return Log.Count("project_compile finished after the call had returned") > 0; }));
  EXPECT_TRUE(answer.IsError);
  const rtl::TJson j = Json(answer);
  EXPECT_TRUE(j["stillRunning"]);
  EXPECT_EQ(j["project"], "Rich");
  EXPECT_TRUE(during.Held && during.ContinuesAfterCall);
  EXPECT_EQ(during.OwnerTool, "project_compile");
  EXPECT_TRUE(busy.IsError);
  // The late result goes to the log exactly once, as the caller has already had its answer. It
  // names the project file, while the answer repeats the caller's "Rich".
  EXPECT_EQ(Log.Count("info: project_compile finished after the call had returned: Rich.dproj (make, Win32/Release) - "
                      "success: true, 0 error(s), 0 warning(s), 0 hint(s)"),
            1u);
  EXPECT_FALSE(GetIdeLockState().Held);
}

TEST_F(CompileTools, CleanSucceedsTwiceAndExplainsAFailure) {
  // Twelve error lines in the log of a failed build (one German); the summary line that starts with a digit is none.
  std::string messages;
  // The last line has a different word after the error code, so it is found only if the code does
  // not look for English text.
  for (int i = 1; i <= 12; ++i)
    messages += std::string(i > 1 ? "," : "") + "{\"kind\": \"error\", \"file\": \"RichMain.pas\", \"line\": " +
                std::to_string(i) + ", \"text\": \"E2003 " + (i == 12 ? "Fehler" : "Undeclared") + " " +
                std::to_string(i) + "\"}";
  Script("{\"compiles\": [{\"messages\": [" + messages + "]}]}");
  EXPECT_FALSE(Json(CallFromWorker("project_compile", {{"project", "Rich"}}))["success"]);
  // RunOnMainThread expects a tool result, so the text is wrapped in one and taken out again.
  const std::string reason = RunOnMainThread([&] { return TMcpToolResult(CleanFailureReason(Rich())); }).Text;
  EXPECT_EQ(reason.rfind("\r\nError lines from the build log:\r\n  ", 0), 0u) << reason;
  // Ten of the twelve lines are shown. If the German one were missed, or the summary line counted,
  // this number would not be 2.
  EXPECT_NE(reason.find("\r\n  ... (2 more - see project_get_build_log)"), std::string::npos) << reason;
  // Twelve line breaks: one before the heading, one after it, nine between the ten lines shown and
  // one before the "more" line.
  EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 12);
  Script("{\"compiles\": []}");

  EXPECT_EQ(CallFromWorker("project_clean", {{"project", "Rich"}}).Text, "Clean successful: Rich.dproj");
  // The second run finds the output already removed and must still report success.
  EXPECT_EQ(CallFromWorker("project_clean", {{"project", "Rich"}}).Text, "Clean successful: Rich.dproj");
  TMcpToolResult r = CallFromWorker("project_clean", {{"project", "Nope.dproj"}});
  EXPECT_TRUE(r.IsError);
  EXPECT_EQ(r.Text.rfind("Error: ", 0), 0u) << r.Text;
}

}  // namespace
}  // namespace zant::mcp::test
