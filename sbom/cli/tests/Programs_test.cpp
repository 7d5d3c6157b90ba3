// Invenca and Tallyprint as a build script runs them, against the fake engine: every exit path with its exact
// output, exit status and the engine calls it makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "rtl/Files.h"
#include "rtl/Json.h"

using clitest::Expand;
using clitest::TTempDir;

namespace {

// Starts the built programs in fresh folders with a scripted engine in place of the real one.
// TFakeRun writes the script, runs the program and reads back the calls the engine recorded, one
// JSON object to a line. Cases holds the table for the parameterized test; its texts carry
// "{dir}", which Expand fills in once the temporary folder exists. Two further tests cover what
// the table cannot: a current folder that is gone, and an engine that lacks an export.
const std::string kFakeEngine = std::string(SBOM_CLI_FAKE_ENGINES) + "/fake-engine";

// Has to match WriteInvencaUsage character for character, including the line break after the last
// line. In this raw string a backslash stands once where the program's source doubles it. The
// engine version is the one TFakeRun puts into a script that names none, and the program version
// is read from the built program's own resource.
const std::string kInvencaUsage = R"(Invenca v1.0.0.0 (engine v9.8.7.6) - CycloneDX SBOM Generator for Delphi Projects

Usage:
  Invenca -project=<path\project.dproj> [options]

Options (key=value; -key:value and /key=value are also accepted):
  -project=<file>       Path to the Delphi project file (.dproj), required
  -platform=<name>      Target platform (default: Win32)
  -config=<name>        Build configuration (default: Release)
  -extmodules=<dir>     Override the ExternalModules directory
                        (default: %APPDATA%\Valdrik Systems\ZANT SBOM\ExternalModules)
  -vsbom=<dir>          Override the VirtualSBOM directory
                        (default: %APPDATA%\Valdrik Systems\ZANT SBOM\VirtualSBOM)

Validating an existing SBOM (instead of generating one):
  -validate=<file>      Check a .cdx.json locally, no network access
  -profile=<name>       cyclonedx (default) or bsi (adds BSI TR-03183-2)
                        Exit code = number of errors, so a build can stop on it.

All SBOM metadata (name, version, description, license, supplier, etc.)
is read from the project settings stored in the .dproj file.
Use the IDE plugin to configure these settings under Zant > SBOM > Project Settings.

Examples:
  Invenca -project=MyApp.dproj
  Invenca -project=MyApp.dproj -platform=Win64
  Invenca -project=MyApp.dproj -platform=Win32 -config=Debug
  Invenca -validate=Win32\Release\MyApp.cdx.json
  Invenca -validate=Win32\Release\MyApp.cdx.json -profile=bsi
  Invenca -project=MyApp.dproj -extmodules=.\sbom\ExternalModules -vsbom=.\sbom\VirtualSBOM
)";

const std::string kTallyprintUsage = R"(Tallyprint v1.0.0.0 (engine v9.8.7.6) - PDF Report Generator for CycloneDX SBOMs

Usage:
  Tallyprint -sbom=<file.cdx.json> [-out=<output.pdf>]

Options (key=value; -key:value and /key=value are also accepted):
  -sbom=<file>          Path to the CycloneDX SBOM JSON file, required
  -out=<file>           Output PDF path (default: input with .json -> .pdf)

Examples:
  Tallyprint -sbom=MyApp.cdx.json
  Tallyprint -sbom=MyApp.cdx.json -out=report.pdf
)";

// Call records are compared as text, so key order and spacing matter. The length is
// kVersionBufferLen, and GetEngineVersion fills its buffer with nulls before the call.
const std::string kVersion = R"({"call":"SBOM_GetVersion","len":64,"zeroed":true})";
// The record tells only that a callback was given, not which one. It therefore stands for
// ConsoleLog, HoldLog and GenerationLog alike.
const std::string kLogOn = R"({"call":"SBOM_SetLogCallback","proc":true})";

// Empty arguments stand for options that were not given, because Generate then passes empty texts.
std::string Paths(const std::string& ext, const std::string& vsbom) {
  return R"({"call":"SBOM_SetPaths","extModulesDir":")" + ext + R"(","virtualSBOMDir":")" + vsbom + R"("})";
}
// The length 32768 is kSbomPathBufferLen; changing that constant changes this record too.
std::string Generate(const std::string& project, const std::string& platform, const std::string& config) {
  return R"({"call":"SBOM_GenerateFromProject","projectFile":")" + project + R"(","platform":")" + platform +
         R"(","config":")" + config + R"(","outLen":32768,"zeroed":true})";
}
// The default length is the first buffer. A repeated call is written with 262144, which is 65536 *
// 4, and "zeroed" holds there as well because Validate refills the buffer before each call.
std::string Validate(const std::string& profile, int len = 65536) {
  return R"({"call":"SBOM_ValidateFile","sbomFile":"{dir}/App.cdx.json","profile":")" + profile + R"(","outLen":)" +
         std::to_string(len) + R"(,"zeroed":true})";
}
// outPdf goes in without quotes, so a caller can pass null for a missing -out, or a path that
// brings its own quotes.
std::string Report(const std::string& outPdf) {
  return R"({"call":"SBOM_GenerateReport","sbomFile":"{dir}/App.cdx.json","outPdf":)" + outPdf + "}";
}

// The four lines Generate prints before it calls the engine for the SBOM. Cases with module
// folders add the ExtMods and VSBOMs lines themselves, since those appear only when the options
// are given.
std::string Header(const std::string& project = "{dir}/App.dproj", const std::string& platform = "Win32",
                   const std::string& config = "Release") {
  return "Engine   : v9.8.7.6\nProject  : " + project + "\nPlatform : " + platform + "\nConfig   : " + config + "\n";
}

// Scripts one generation answer: the code, the path text, whether the file is really made, and two
// log lines. The second line mixes two-byte and three-byte UTF-8 characters with one that needs a
// surrogate pair in UTF-16, so a conversion that handles only single units would show up in the
// output.
std::string GenerationScript(int result, const std::string& path, bool create) {
  rtl::TJson script = {{"SBOM_GenerateFromProject",
                        {{"result", result},
                         {"path", path},
                         {"create", create},
                         {"log", {"Reading project settings", "Prüfe Einträge ✓ 𝄞"}}}}};
  return rtl::JsonToString(script);
}
// Neither line starts with "SBOM_GenerateFromProject: ", so failing cases built on this log expect
// an error line without a reason after the code.
const std::string kGenerationLog = "Reading project settings\nPrüfe Einträge ✓ 𝄞\n";

// Scripts one validation answer with a single log line. Cases that need a second call still expect
// that line once, because the lines of a successful repeat are held back and dropped.
std::string ValidationScript(int result, const std::string& json) {
  rtl::TJson script = {{"SBOM_ValidateFile",
                        {{"result", result}, {"json", json}, {"log", {"SBOM_ValidateFile: App.cdx.json -> checked"}}}}};
  return rtl::JsonToString(script);
}
// The findings list is empty although cases pair this text with counts such as 3 or 256. The
// printed count and the exit status come from the engine's result, not from the text.
const std::string kFindings = "{\n  \"status\": \"NotCompliant\",\n  \"findings\": []\n}";

// A result of 0 with create false plays an engine that claims success without writing a report.
std::string ReportScript(int result, bool create) {
  rtl::TJson script = {{"SBOM_GenerateReport", {{"result", result}, {"create", create}, {"log", {"Report: 2 pages"}}}}};
  return rtl::JsonToString(script);
}

// The content does not matter to the cases, only the length compared with the buffer sizes.
std::string LongText(size_t length) { return std::string(length, 'x'); }

// One program run with everything it is expected to show. The rows in Cases fill the fields by
// position, so a new field or a different order means changing the rows as well.
struct TCase {
  std::string Name;
  std::string Program;  // "Invenca" or "Tallyprint"
  // Passed to the program as they stand: "{dir}" is not replaced here, so rows use relative paths.
  std::vector<std::string> Args;
  std::string Script;  // the fake engine's answers; {dir} is the folder the program runs in
  std::string Output;  // the whole standard output
  // The status after ExitStatus, not the engine's code: -6 is expected as 250, -3 from a
  // generation as 253, and 256 as 255. A negative validation result is expected as 1.
  int Exit;
  std::vector<std::string> Calls;  // the engine calls in order
};

// GoogleTest finds this overload through the type's namespace and shows the case name in its
// messages in place of the raw bytes of the structure.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

// Builds the whole table. An empty call list is an expectation too: it states that the program
// stopped before it called the engine. Validation and report rows begin with the callback and then
// the version, while generation rows have the version first, because Generate installs its
// callback after the heading.
std::vector<TCase> Cases() {
  // Far longer than a common 260-character path limit but well inside the 32768 units of the path
  // buffer. The case that uses it scripts no file, so the run ends with the error for a missing
  // SBOM.
  const std::string longPath = "{dir}/" + LongText(1500) + ".cdx.json";
  // 100000 characters do not fit the first buffer of 65536, but they fit the second of 262144, so
  // one repeat is enough.
  const std::string bigJson = LongText(100000);
  // 65535 characters and the terminating null fill the first buffer exactly. Nothing was cut, but
  // FillsBuffer cannot tell, so one repeat is expected here too.
  const std::string fullJson = LongText(65535);
  return {
      // Usage on request
      {"InvencaUsageWithoutParameters", "Invenca", {}, "{}", kInvencaUsage, 0, {kVersion}},
      {"InvencaUsageWinsOverEveryOption",
       "Invenca",
       {"-project=App.dproj", "/HELP"},
       "{}",
       kInvencaUsage,
       0,
       {kVersion}},
      {"InvencaUsageOnQuestionMark", "Invenca", {"-?"}, "{}", kInvencaUsage, 0, {kVersion}},
      {"TallyprintUsageWithoutParameters", "Tallyprint", {}, "{}", kTallyprintUsage, 0, {kVersion}},
      {"TallyprintUsageOnH", "Tallyprint", {"-sbom=App.cdx.json", "/h"}, "{}", kTallyprintUsage, 0, {kVersion}},

      // Invenca: the program's own errors before the engine works
      {"HelpSwitchMustBeTheWholeParameter",
       "Invenca",
       {"-hx"},
       "{}",
       "Error: missing required option -project=<file>\n\n" + kInvencaUsage,
       1,
       {kVersion}},
      {"ProjectNameAloneCountsAsMissing",
       "Invenca",
       {"-project"},
       "{}",
       "Error: missing required option -project=<file>\n\n" + kInvencaUsage,
       1,
       {kVersion}},
      {"ProjectNotFound",
       "Invenca",
       {"-project=none.dproj"},
       "{}",
       "Error: Project file not found: {dir}/none.dproj\n",
       1,
       {}},
      {"OptionPrefixTakesTheRestAsValue",
       "Invenca",
       {"-projects=App.dproj"},
       "{}",
       "Error: Project file not found: {dir}/s=App.dproj\n",
       1,
       {}},
      {"MissingExtModulesFolderSkipsTheSecondCheck",
       "Invenca",
       {"-project=App.dproj", "-extmodules=nomods", "-vsbom=novs"},
       "{}",
       "Error: -extmodules directory not found: {dir}/nomods\n",
       1,
       {}},
      {"MissingVsbomFolder",
       "Invenca",
       {"-project=App.dproj", "-extmodules=ext", "-vsbom=novs"},
       "{}",
       "Error: -vsbom directory not found: {dir}/novs\n",
       1,
       {}},

      // Invenca: generation
      {"GenerationWithDefaults",
       "Invenca",
       {"/PROJECT:App.dproj"},
       GenerationScript(0, "{dir}/App.cdx.json", true),
       Header() + kGenerationLog + "SBOM file: {dir}/App.cdx.json\nDone.\n",
       0,
       {kVersion, kLogOn, Paths("", ""), Generate("{dir}/App.dproj", "Win32", "Release")}},
      {"GenerationWithEveryOption",
       "Invenca",
       {"-project=App.dproj", "-platform=Win64", "-config:Debug", "/extmodules=ext", "-vsbom=./vs"},
       GenerationScript(0, "{dir}/App.cdx.json", true),
       Header("{dir}/App.dproj", "Win64", "Debug") + "ExtMods  : {dir}/ext\nVSBOMs   : {dir}/vs\n" + kGenerationLog +
           "SBOM file: {dir}/App.cdx.json\nDone.\n",
       0,
       {kVersion, kLogOn, Paths("{dir}/ext", "{dir}/vs"), Generate("{dir}/App.dproj", "Win64", "Debug")}},
      {"FirstMatchingParameterWinsEvenWhenEmpty",
       "Invenca",
       {"-project=App.dproj", "-platform=", "-platform=Win64"},
       GenerationScript(0, "{dir}/App.cdx.json", true),
       Header() + kGenerationLog + "SBOM file: {dir}/App.cdx.json\nDone.\n",
       0,
       {kVersion, kLogOn, Paths("", ""), Generate("{dir}/App.dproj", "Win32", "Release")}},
      {"EngineCodeIsTheExitCode",
       "Invenca",
       {"-project=App.cbproj"},
       GenerationScript(-6, "", false),
       Header("{dir}/App.cbproj") + kGenerationLog + "Error: SBOM_GenerateFromProject returned -6\n",
       250,
       {kVersion, kLogOn, Paths("", ""), Generate("{dir}/App.cbproj", "Win32", "Release")}},
      {"TheEnginesReasonEndsAFailedGeneration",
       "Invenca",
       {"-project=App.dproj"},
       R"({"SBOM_GenerateFromProject": {"result": -3, "log": ["Reading project settings",
           "SBOM_GenerateFromProject: no SBOM written - SBOM generation is off"]}})",
       Header() + "Reading project settings\nSBOM_GenerateFromProject: no SBOM written - SBOM generation is off\n" +
           "Error: SBOM_GenerateFromProject returned -3 - no SBOM written - SBOM generation is off\n",
       253,
       {kVersion, kLogOn, Paths("", ""), Generate("{dir}/App.dproj", "Win32", "Release")}},
      {"PositiveEngineCodeNeverExitsZero",
       "Invenca",
       {"-project=App.dproj"},
       GenerationScript(256, "", false),
       Header() + kGenerationLog + "Error: SBOM_GenerateFromProject returned 256\n",
       255,
       {kVersion, kLogOn, Paths("", ""), Generate("{dir}/App.dproj", "Win32", "Release")}},
      {"SuccessWithoutTheFile",
       "Invenca",
       {"-project=App.dproj"},
       GenerationScript(0, "{dir}/Gone.cdx.json", false),
       Header() + kGenerationLog + "SBOM file: {dir}/Gone.cdx.json\nError: SBOM file was not created.\n",
       1,
       {kVersion, kLogOn, Paths("", ""), Generate("{dir}/App.dproj", "Win32", "Release")}},
      {"LongSbomPathIsNotCut",
       "Invenca",
       {"-project=App.dproj"},
       GenerationScript(0, longPath, false),
       Header() + kGenerationLog + "SBOM file: " + longPath + "\nError: SBOM file was not created.\n",
       1,
       {kVersion, kLogOn, Paths("", ""), Generate("{dir}/App.dproj", "Win32", "Release")}},

      // Invenca: validation
      {"ValidationWithThreeErrors",
       "Invenca",
       {"-validate=App.cdx.json"},
       ValidationScript(3, kFindings),
       "Engine   : v9.8.7.6\nSBOM     : {dir}/App.cdx.json\nSBOM_ValidateFile: App.cdx.json -> checked\n" + kFindings +
           "\nValidation: 3 error(s).\n",
       3,
       {kLogOn, kVersion, Validate("")}},
      {"ValidationOnlyEvenWithProject",
       "Invenca",
       {"-project=App.dproj", "-validate=App.cdx.json", "-profile=bsi"},
       ValidationScript(0, kFindings),
       "Engine   : v9.8.7.6\nSBOM     : {dir}/App.cdx.json\nProfile  : bsi\n"
       "SBOM_ValidateFile: App.cdx.json -> checked\n" +
           kFindings + "\nValidation: no errors.\n",
       0,
       {kLogOn, kVersion, Validate("bsi")}},
      {"ErrorCountAbove255IsCapped",
       "Invenca",
       {"-validate=App.cdx.json"},
       ValidationScript(256, kFindings),
       "Engine   : v9.8.7.6\nSBOM     : {dir}/App.cdx.json\nSBOM_ValidateFile: App.cdx.json -> checked\n" + kFindings +
           "\nValidation: 256 error(s).\n",
       255,
       {kLogOn, kVersion, Validate("")}},
      {"NegativeValidationResult",
       "Invenca",
       {"-validate=App.cdx.json"},
       ValidationScript(-3, ""),
       "Engine   : v9.8.7.6\nSBOM     : {dir}/App.cdx.json\nSBOM_ValidateFile: App.cdx.json -> checked\n"
       "Error: SBOM_ValidateFile returned -3\n",
       1,
       {kLogOn, kVersion, Validate("")}},
      {"ValidateMissingFile",
       "Invenca",
       {"-validate=none.json"},
       "{}",
       "Error: SBOM file not found: {dir}/none.json\n",
       1,
       {kLogOn}},
      {"ValidationTextLongerThanTheFirstBuffer",
       "Invenca",
       {"-validate=App.cdx.json"},
       ValidationScript(1, bigJson),
       "Engine   : v9.8.7.6\nSBOM     : {dir}/App.cdx.json\nSBOM_ValidateFile: App.cdx.json -> checked\n" + bigJson +
           "\nValidation: 1 error(s).\n",
       1,
       {kLogOn, kVersion, Validate(""), kLogOn, Validate("", 262144), kLogOn}},
      {"ValidationTextFillingTheBufferExactly",
       "Invenca",
       {"-validate=App.cdx.json"},
       ValidationScript(0, fullJson),
       "Engine   : v9.8.7.6\nSBOM     : {dir}/App.cdx.json\nSBOM_ValidateFile: App.cdx.json -> checked\n" + fullJson +
           "\nValidation: no errors.\n",
       0,
       {kLogOn, kVersion, Validate(""), kLogOn, Validate("", 262144), kLogOn}},

      // Tallyprint
      {"SbomOptionMissing",
       "Tallyprint",
       {"-out=report.pdf"},
       "{}",
       "Error: missing required option -sbom=<file>\n\n" + kTallyprintUsage,
       1,
       {kVersion}},
      {"SbomFileNotFoundCallsNoEngine",
       "Tallyprint",
       {"-sbom=none.cdx.json"},
       "{}",
       "Error: File not found: {dir}/none.cdx.json\n",
       1,
       {}},
      {"ReportNamedByTheEngine",
       "Tallyprint",
       {"-sbom=App.cdx.json"},
       ReportScript(0, true),
       "Engine: v9.8.7.6\nInput: {dir}/App.cdx.json\nReport: 2 pages\nDone.\n",
       0,
       {kLogOn, kVersion, Report("null")}},
      {"EngineNamedReportIsNotChecked",
       "Tallyprint",
       {"-sbom=App.cdx.json"},
       ReportScript(0, false),
       "Engine: v9.8.7.6\nInput: {dir}/App.cdx.json\nReport: 2 pages\nDone.\n",
       0,
       {kLogOn, kVersion, Report("null")}},
      {"RelativeOutputIsPassedInFull",
       "Tallyprint",
       {"/SBOM:App.cdx.json", "-OUT=report.pdf"},
       ReportScript(0, true),
       "Engine: v9.8.7.6\nInput: {dir}/App.cdx.json\nOutput: {dir}/report.pdf\nReport: 2 pages\nDone.\n",
       0,
       {kLogOn, kVersion, Report("\"{dir}/report.pdf\"")}},
      {"OutputNotCreated",
       "Tallyprint",
       {"-sbom=App.cdx.json", "-out=report.pdf"},
       ReportScript(0, false),
       "Engine: v9.8.7.6\nInput: {dir}/App.cdx.json\nOutput: {dir}/report.pdf\nReport: 2 pages\n"
       "Error: Report was not created.\n",
       1,
       {kLogOn, kVersion, Report("\"{dir}/report.pdf\"")}},
      {"ReportEngineCode",
       "Tallyprint",
       {"-sbom=App.cdx.json"},
       ReportScript(-5, false),
       "Engine: v9.8.7.6\nInput: {dir}/App.cdx.json\nReport: 2 pages\nError: SBOM_GenerateReport returned -5\n",
       251,
       {kLogOn, kVersion, Report("null")}},
  };
}

// A run of a program in a folder with a project, an SBOM and two module folders, against a fake engine.
struct TFakeRun {
  TTempDir Work;     // the program's folder
  TTempDir Control;  // the fake engine's script and calls
  clitest::TRun Run;

  // The constructor does the whole run, so a finished object holds the output and the recorded
  // calls. Both folders belong to the object and must stay alive while a test still reads from
  // them.
  TFakeRun(const std::string& program, const std::vector<std::string>& args, const std::string& script,
           const std::string& engineFolder = kFakeEngine) {
    clitest::WriteText(Work / "App.dproj", "<Project/>");
    clitest::WriteText(Work / "App.cbproj", "<Project/>");
    clitest::WriteText(Work / "App.cdx.json", "{}");
    // These two folders let the -extmodules and -vsbom checks pass. The names "nomods" and "novs"
    // in the table are left uncreated so that the checks fail.
    rtl::ForceDirectories(Work / "ext");
    rtl::ForceDirectories(Work / "vs");
    // The folder name is put into the script text before parsing, so a scripted path such as
    // "{dir}/App.cdx.json" becomes a full path for the engine to answer with.
    rtl::TJson answers = rtl::JsonParse(Expand(script, Work.Path()));
    // A default that spares each script its own version entry. A script that has one keeps it.
    if (!answers.contains("SBOM_GetVersion")) answers["SBOM_GetVersion"] = {{"text", "9.8.7.6"}};
    clitest::WriteText(Control / "script.json", rtl::JsonToString(answers));
    // The library path decides which engine folder the loader searches, and the two other
    // variables name the files for the engine's answers and its call record. The program runs in
    // Work, so relative arguments resolve there.
    Run = clitest::RunProgram(program, args, Work.Path(),
                              {{"LD_LIBRARY_PATH", engineFolder},
                               {"ZANT_FAKE_ENGINE_SCRIPT", Control / "script.json"},
                               {"ZANT_FAKE_ENGINE_CALLS", Control / "calls.jsonl"}});
  }
  // Without a record file the list is empty, which is what rows with no expected calls compare
  // against.
  std::vector<std::string> Calls() const { return clitest::Lines(clitest::ReadText(Control / "calls.jsonl")); }
};

// A name other than "Invenca" gives Tallyprint, so a misspelled Program in a row would run the
// wrong program.
std::string ProgramFile(const std::string& name) { return name == "Invenca" ? SBOM_CLI_INVENCA : SBOM_CLI_TALLYPRINT; }

// Holds no state of its own; each case builds its own TFakeRun and with it new folders.
class ProgramRuns : public ::testing::TestWithParam<TCase> {};

TEST_P(ProgramRuns, OutputExitCodeAndEngineCalls) {
  const TCase& c = GetParam();
  TFakeRun run(ProgramFile(c.Program), c.Args, c.Script);
  const std::string& dir = run.Work.Path();
  // The whole text is compared, so the place of the engine's log lines among the program's lines
  // is checked as well. That order depends on WriteLn flushing after each line.
  EXPECT_EQ(run.Run.Output, Expand(c.Output, dir));
  EXPECT_EQ(run.Run.ExitCode, c.Exit);
  EXPECT_EQ(run.Run.ErrorOutput, "");
  std::vector<std::string> expected;
  // Expanded only now because the folder name is not known until the run has made it.
  for (const std::string& call : c.Calls) expected.push_back(Expand(call, dir));
  // Order and number both count: an extra call fails the case just as a missing one does.
  EXPECT_EQ(run.Calls(), expected);
}

// The case name becomes part of the test name, so it must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramRuns, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& info) { return info.param.Name; });

// The full-path conversion fails when the current folder was removed; the programs report it and stop.
TEST(Programs, FailedPathConversionIsReportedAsError) {
  // Arg is a relative path in each row, because an absolute one would not need the current folder
  // and would not raise.
  struct TRow {
    std::string Program, Arg, Output;
  };
  const std::vector<TRow> rows = {
      {SBOM_CLI_INVENCA, "-project=App.dproj",
       "Error: Cannot expand \"App.dproj\" to a full path: the current folder is not available\n"},
      {SBOM_CLI_INVENCA, "-validate=App.cdx.json",
       "Error: Cannot expand \"App.cdx.json\" to a full path: the current folder is not available\n"},
      {SBOM_CLI_TALLYPRINT, "-sbom=App.cdx.json",
       "Error: Cannot expand \"App.cdx.json\" to a full path: the current folder is not available\n"},
  };
  for (const TRow& row : rows) {
    TTempDir control;
    // A subfolder is removed, not control itself, so the path given for the call record stays
    // usable.
    std::string gone = control / "gone";
    rtl::ForceDirectories(gone);
    // The shell enters the folder, removes it and then becomes the program, so the program starts
    // in a folder that no longer exists. "sh" fills $0, which makes the folder $1, the program $2
    // and its argument $3. With && a failed step ends the chain before the program starts, and
    // exec makes the program's exit status the one that is captured.
    clitest::TRun run = clitest::RunProgram(
        "/bin/sh", {"-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\" \"$3\"", "sh", gone, row.Program, row.Arg},
        control.Path(), {{"LD_LIBRARY_PATH", kFakeEngine}, {"ZANT_FAKE_ENGINE_CALLS", control / "calls.jsonl"}});
    // The error is the entire output: the path is expanded before a heading line is printed.
    EXPECT_EQ(run.Output, row.Output) << row.Arg;
    // FullPath raises, and the handler in RunInvenca or RunTallyprint prints the message and
    // answers 1.
    EXPECT_EQ(run.ExitCode, 1) << row.Arg;
  }
}

// The loader binds every import at start: an engine without one of them keeps the program that imports it from
// starting at all, and leaves the other program running.
TEST(Programs, EngineWithoutAnImportedExportStopsOnlyThatProgram) {
  // Missing is the export that the engine in this row lacks; the loader's message has to name it.
  struct TRow {
    std::string Program, Arg, Engine, Missing;
  };
  const std::string base = SBOM_CLI_FAKE_ENGINES;
  const std::vector<TRow> rows = {
      {SBOM_CLI_INVENCA, "-validate=App.cdx.json", base + "/fake-engine-without-validate", "SBOM_ValidateFile"},
      {SBOM_CLI_TALLYPRINT, "-sbom=App.cdx.json", base + "/fake-engine-without-report", "SBOM_GenerateReport"},
  };
  for (const TRow& row : rows) {
    // The script can stay empty, since the program is not expected to get as far as a call.
    TFakeRun refused(row.Program, {row.Arg}, "{}", row.Engine);
    EXPECT_NE(refused.Run.ExitCode, 0) << row.Missing;
    // Empty output shows that main did not begin; the message comes from the loader, on standard
    // error.
    EXPECT_EQ(refused.Run.Output, "") << row.Missing;
    EXPECT_NE(refused.Run.ErrorOutput.find(row.Missing), std::string::npos) << refused.Run.ErrorOutput;
    EXPECT_TRUE(refused.Calls().empty());
  }
  // The engines are swapped here: each program gets the one that lacks only the other program's
  // export, and must run to a normal end. This fails if a program starts to import a function it
  // does not need.
  TFakeRun tallyprint(SBOM_CLI_TALLYPRINT, {"-sbom=App.cdx.json"}, ReportScript(0, true),
                      base + "/fake-engine-without-validate");
  EXPECT_EQ(tallyprint.Run.ExitCode, 0) << tallyprint.Run.Output << tallyprint.Run.ErrorOutput;
  // "{}" is enough as the validation text, because the test looks only at the exit status, which
  // is 0 for a count of 0.
  TFakeRun invenca(SBOM_CLI_INVENCA, {"-validate=App.cdx.json"}, ValidationScript(0, "{}"),
                   base + "/fake-engine-without-report");
  EXPECT_EQ(invenca.Run.ExitCode, 0) << invenca.Run.Output << invenca.Run.ErrorOutput;
}

}  // namespace
