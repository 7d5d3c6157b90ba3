// The built programs with the real engine on a sample project: generate, validate (plain and BSI) and report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/RegEx.h"
#include "rtl/Strings.h"

using clitest::Lines;
using clitest::TRun;
using clitest::TTempDir;

namespace {

// Runs Invenca and Tallyprint as separate processes on a copied project in a temporary folder. The
// first test follows one project from generation through validation to the report, so its steps
// depend on each other: validation and report read the SBOM that the first run wrote. The second
// test rewrites the project file for each case and checks how a failed generation ends. Run gives
// both tests the same environment, and PrintedResult picks the result JSON out of the printed
// text.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::ForceDirectories(FProject);
    // Copied so that the runs write beside the copy and leave the fixture unchanged.
    rtl::WriteFileAtomic(FProject + "/MyApp.dproj",
                         rtl::ReadFileBytes(std::string(SBOM_CLI_FIXTURES) + "/MyApp/MyApp.dproj"));
    // The sample binary sits beside the project; the second test looks for its .sbomdata file next
    // to it.
    rtl::WriteFileAtomic(FProject + "/MyApp.exe", rtl::ReadFileBytes(SBOM_CLI_FIXTURE_APP));
  }

  // The program beside the real engine, with private settings folders and no IDE installation.
  TRun Run(const std::string& program, const std::vector<std::string>& args) {
    // The settings variables point into the temporary folder. The removed ones could otherwise
    // bring in an IDE, another library folder or a fake engine's script from the environment of
    // the test run.
    return clitest::RunProgram(
        program, args, FProject,
        {{"APPDATA", FDir / "appdata"}, {"LOCALAPPDATA", FDir / "localappdata"}, {"PROGRAMDATA", FDir / "programdata"}},
        {"BDS", "LD_LIBRARY_PATH", "ZANT_FAKE_ENGINE_SCRIPT", "ZANT_FAKE_ENGINE_CALLS"});
  }

  // The validation result JSON: from the first line "{" to the line "}".
  static rtl::TJson PrintedResult(const TRun& run) {
    std::vector<std::string> lines = Lines(run.Output);
    std::string json;
    bool inside = false;
    for (const std::string& line : lines) {
      // Stays true from the first bare "{" on, so log lines before the result are skipped. An
      // indented closing brace does not equal "}", so the loop stops at the outer one.
      inside = inside || line == "{";
      if (inside) json += line + "\n";
      if (inside && line == "}") break;
    }
    return rtl::JsonParse(json);
  }

  // Counts findings of severity "error" only, because the exit code counts errors and not other
  // findings.
  static int ErrorFindings(const rtl::TJson& result) {
    int errors = 0;
    for (const auto& finding : rtl::JsonGetArray(result, "findings"))
      errors += rtl::JsonGetStr(finding, "severity") == "error";
    return errors;
  }

  // Declared before FProject, whose initializer uses it; members are initialized in the order of
  // declaration.
  TTempDir FDir;
  std::string FProject = FDir / "MyApp";
};

TEST_F(EndToEnd, GenerateValidateAndReportASampleProject) {
  const std::string sbom = FProject + "/MyApp.cdx.json";

  // The relative name is resolved against FProject, the folder the program runs in, so the output
  // shows the full path.
  TRun generated = Run(SBOM_CLI_INVENCA, {"-project=MyApp.dproj"});
  ASSERT_EQ(generated.ExitCode, 0) << generated.Output << generated.ErrorOutput;
  std::vector<std::string> lines = Lines(generated.Output);
  ASSERT_GE(lines.size(), 6u) << generated.Output;
  EXPECT_TRUE(rtl::TRegEx::IsMatch(lines[0], "^Engine   : v\\d+\\.\\d+\\.\\d+\\.\\d+$")) << lines[0];
  EXPECT_EQ(lines[1], "Project  : " + FProject + "/MyApp.dproj");
  EXPECT_EQ(lines[2], "Platform : Win32");
  EXPECT_EQ(lines[3], "Config   : Release");
  // Counted from the end because the engine's log lines stand between the settings and these two
  // lines, and their number is not fixed here.
  EXPECT_EQ(lines[lines.size() - 2], "SBOM file: " + sbom);
  EXPECT_EQ(lines.back(), "Done.");
  // The engine's log arrives through the program's callback, as plain lines.
  for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("[SBOM] ")) << line;
  EXPECT_EQ(generated.ErrorOutput, "");
  rtl::TJson document = rtl::JsonLoadFile(sbom);
  EXPECT_EQ(document["bomFormat"], "CycloneDX");
  EXPECT_EQ(document["metadata"]["component"]["name"], "My App");
  EXPECT_EQ(document["metadata"]["component"]["version"], "3.1.4.1");

  struct TProfile {
    std::vector<std::string> Args;
    std::string ProfileLine;
  };
  // An empty ProfileLine marks the run without -profile, where no Profile line is expected.
  for (const TProfile& profile : std::vector<TProfile>{{{"-validate=MyApp.cdx.json"}, ""},
                                                       {{"-validate=MyApp.cdx.json", "-profile=bsi"}, "bsi"}}) {
    TRun validated = Run(SBOM_CLI_INVENCA, profile.Args);
    EXPECT_EQ(validated.ExitCode, 0) << validated.Output;
    lines = Lines(validated.Output);
    ASSERT_GE(lines.size(), 4u) << validated.Output;
    EXPECT_EQ(lines[1], "SBOM     : " + sbom);
    if (!profile.ProfileLine.empty()) {
      EXPECT_EQ(lines[2], "Profile  : " + profile.ProfileLine);
    }
    EXPECT_EQ(lines.back(), "Validation: no errors.");
    rtl::TJson result = PrintedResult(validated);
    EXPECT_EQ(result["status"], "Compliant") << validated.Output;
    // Both sides must agree: the result names BSI exactly when that profile was asked for.
    EXPECT_EQ(rtl::JsonGetStr(result, "profile").find("BSI") != std::string::npos, !profile.ProfileLine.empty());
  }

  // A document with errors: the exit code is their number.
  rtl::WriteFileAtomic(FProject + "/Broken.cdx.json", "{}");
  TRun broken = Run(SBOM_CLI_INVENCA, {"-validate=Broken.cdx.json", "-profile=BSI"});
  int errors = ErrorFindings(PrintedResult(broken));
  EXPECT_GT(errors, 0) << broken.Output;
  // The two are equal only while the count stays at or below 255, where ExitStatus caps it.
  EXPECT_EQ(broken.ExitCode, errors);
  EXPECT_EQ(Lines(broken.Output).back(), "Validation: " + std::to_string(errors) + " error(s).");

  // The report goes beside the SBOM (only the last extension replaced), or where -out says.
  TRun report = Run(SBOM_CLI_TALLYPRINT, {"-sbom=MyApp.cdx.json"});
  EXPECT_EQ(report.ExitCode, 0) << report.Output;
  lines = Lines(report.Output);
  ASSERT_GE(lines.size(), 3u) << report.Output;
  EXPECT_TRUE(rtl::TRegEx::IsMatch(lines[0], "^Engine: v\\d+\\.\\d+\\.\\d+\\.\\d+$")) << lines[0];
  EXPECT_EQ(lines[1], "Input: " + sbom);
  EXPECT_EQ(lines.back(), "Done.");
  EXPECT_TRUE(rtl::ReadFileText(FProject + "/MyApp.cdx.pdf").starts_with("%PDF-"));

  TRun reportTo = Run(SBOM_CLI_TALLYPRINT, {"-sbom=MyApp.cdx.json", "-out=report.pdf"});
  EXPECT_EQ(reportTo.ExitCode, 0) << reportTo.Output;
  lines = Lines(reportTo.Output);
  ASSERT_GE(lines.size(), 4u) << reportTo.Output;
  EXPECT_EQ(lines[2], "Output: " + FProject + "/report.pdf");
  EXPECT_EQ(lines.back(), "Done.");
  EXPECT_TRUE(rtl::ReadFileText(FProject + "/report.pdf").starts_with("%PDF-"));

  // A report of a file that is not an SBOM fails with the engine's code and writes nothing.
  rtl::WriteFileAtomic(FProject + "/NotJson.cdx.json", "not json");
  TRun failed = Run(SBOM_CLI_TALLYPRINT, {"-sbom=NotJson.cdx.json"});
  // The code is printed as a negative number while the exit status is its low byte, so the test
  // asks only for a non-zero status.
  EXPECT_NE(failed.ExitCode, 0) << failed.Output;
  EXPECT_TRUE(rtl::TRegEx::IsMatch(Lines(failed.Output).back(), "^Error: SBOM_GenerateReport returned -\\d+$"))
      << failed.Output;
  EXPECT_FALSE(rtl::FileExists(FProject + "/NotJson.cdx.pdf"));
}

// A generation that writes no SBOM ends with the engine's reason; a project file that cannot be read leaves no
// data file either.
TEST_F(EndToEnd, AFailedGenerationEndsWithItsReason) {
  // Kept to restore the project before each case, since cases overwrite it.
  const std::string good = rtl::ReadFileText(FProject + "/MyApp.dproj");
  struct TCase {
    const char* Name;
    std::string ProjectFile;
    std::string Text;
    std::string LastLine;
    // Whether MyApp.exe.sbomdata is expected after the failed run.
    bool DataFile;
  };
  const std::vector<TCase> cases = {
      {"unreadable", "MyApp.dproj", "<Project><PropertyGroup>",
       "Error: SBOM_GenerateFromProject returned -3 - EProjectFileError - The project file cannot be read, nothing "
       "was written: Invalid XML in \"" + FProject + "/MyApp.dproj\"",
       false},
      {"off", "MyApp.dproj", rtl::StringReplace(good, "<SBOM_Enabled>True", "<SBOM_Enabled>False", 0),
       "Error: SBOM_GenerateFromProject returned -3 - no SBOM written - SBOM generation is off in the project "
       "settings (SBOM_Enabled is \"False\", not \"True\")",
       true},
      {"source file", "MyApp.dpr", "program MyApp;\nbegin\nend.\n",
       "Error: SBOM_GenerateFromProject returned -3 - no SBOM written - a .dpr file cannot hold the SBOM settings - "
       "they are kept in the .dproj project file",
       true},
  };
  for (const TCase& c : cases) {
    // Removed first so that a file left by the case before cannot satisfy the check.
    rtl::DeleteFile(FProject + "/MyApp.exe.sbomdata");
    rtl::WriteFileAtomic(FProject + "/MyApp.dproj", good);
    rtl::WriteFileAtomic(FProject + "/" + c.ProjectFile, c.Text);
    TRun run = Run(SBOM_CLI_INVENCA, {"-project=" + c.ProjectFile});
    // The engine's -3 leaves as its low byte: 256 - 3 = 253.
    EXPECT_EQ(run.ExitCode, 253) << c.Name << "\n" << run.Output;
    std::vector<std::string> lines = Lines(run.Output);
    ASSERT_FALSE(lines.empty()) << c.Name;
    // Only the start is compared, so an error text may go on with details after the part given
    // here.
    EXPECT_TRUE(lines.back().starts_with(c.LastLine)) << c.Name << "\n" << run.Output;
    EXPECT_EQ(rtl::FileExists(FProject + "/MyApp.exe.sbomdata"), c.DataFile) << c.Name;
    EXPECT_FALSE(rtl::FileExists(FProject + "/MyApp.cdx.json")) << c.Name;
  }
}

}  // namespace
