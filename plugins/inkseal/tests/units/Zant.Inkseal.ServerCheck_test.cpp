// The signing server check: the console tool's command lines and the parsing of its report.
#include "Zant.Inkseal.ServerCheck.h"

#include "Farquill.TokenStore.h"
#include "InksealTest.h"
#include "win/CommandLine.h"

namespace {

using namespace zant::inkseal;
using inksealtest::Lines;
using inksealtest::TInksealTest;

// Builds the console tool's command lines and reads its report back, both against a faked
// installation. The constructor puts the tool on disk, registers its folder and fills FSettings. A
// test changes FSettings and then calls Args for a command that must be built, or Refusal for one
// that must not. The parsing tests pass text straight to ParseServerCheckReport and need the
// registration only for the version named in a message.
class ServerCheck : public TInksealTest {
 protected:
  ServerCheck() {
    FTool = Touch(FDir / "Sealhouse/SealhouseConfigCLI.exe");
    InstallBuildhost(FDir / "Sealhouse/Farquill.dll", FDir / "Sealhouse");
    FSettings = TInksealSettings::Defaults();
    FSettings.Provider = cspCodeSignServer;
    // The blanks around address and alias are deliberate: CommandLines expects both values
    // trimmed.
    FSettings.CodeSignServerUrl = " https://sign.example.com ";
    FSettings.CodeSignServerAlias = " release ";
  }
  // The arguments after the program; the removed variables in removed.
  Lines Args(TServerCliCommand command, bool signTest, Lines* removed = nullptr) {
    // Splitting the finished line again compares what the child process receives, so the tests do
    // not depend on how the line is quoted.
    std::string line, error;
    Lines vars;
    EXPECT_TRUE(BuildServerCliCommand(FSettings, command, signTest, line, vars, error)) << error;
    // The list is replaced, not appended to, so a test can reuse one variable over several calls
    // and see only the last result.
    if (removed) *removed = vars;
    Lines args = win::CommandLineToArgv(line);
    EXPECT_FALSE(args.empty());
    // EXPECT_FALSE does not stop the function; without this return an empty list would be indexed
    // below.
    if (args.empty()) return args;
    EXPECT_EQ(args[0], FTool);
    args.erase(args.begin());
    return args;
  }
  std::string Refusal() {
    // The line starts out filled so that the check for "" proves that a refusal clears it.
    std::string line = "stale", error;
    Lines vars;
    EXPECT_FALSE(BuildServerCliCommand(FSettings, sccCheck, false, line, vars, error));
    EXPECT_EQ(line, "");
    return error;
  }
  std::string FTool;
  TInksealSettings FSettings;
};

TEST_F(ServerCheck, CommandLines) {
  Lines removed;
  // signTest is true here, yet neither --sign-test nor --certificate appears: the certificates
  // command passes neither. The 120 comes from a stored timeout of 0.
  EXPECT_EQ(Args(sccCertificates, true, &removed),
            (Lines{"certificates", "--server", "https://sign.example.com", "--timeout", "120", "--json"}));
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(Args(sccCheck, false), (Lines{"check", "--server", "https://sign.example.com", "--certificate", "release",
                                          "--timeout", "120", "--json"}));
  EXPECT_EQ(Args(sccCheck, true), (Lines{"check", "--server", "https://sign.example.com", "--certificate", "release",
                                         "--sign-test", "--timeout", "120", "--json"}));
  // With a blank alias --certificate is left out, and --sign-test goes with it although signTest
  // is true.
  FSettings.CodeSignServerAlias = "  ";
  FSettings.CodeSignServerTimeout = 45;
  EXPECT_EQ(Args(sccCheck, true), (Lines{"check", "--server", "https://sign.example.com", "--timeout", "45", "--json"}));
  // A stored token: the tool must not see the environment's.
  StoreSignToken("https://sign.example.com", "id.secret");
  Args(sccCheck, false, &removed);
  EXPECT_EQ(removed, (Lines{"ZANT_SEALHOUSE_TOKEN"}));
  // The token stored above is still there, but a login by client certificate does not use it, so
  // no variable has to be removed. Only the outer blanks of the thumbprint are cut; the one inside
  // stays.
  FSettings.CodeSignServerAuth = csaClientCertificate;
  FSettings.CodeSignServerClientCert = " AB CD ";
  EXPECT_EQ(Args(sccCertificates, false, &removed), (Lines{"certificates", "--server", "https://sign.example.com",
                                                           "--client-certificate", "AB CD", "--timeout", "45", "--json"}));
  EXPECT_TRUE(removed.empty());
}

TEST_F(ServerCheck, ValuesStayOneArgumentEach) {
  // A trailing backslash would swallow the closing quote if it were not doubled.
  FSettings.CodeSignServerAlias = "team\\";
  EXPECT_EQ(Args(sccCheck, false), (Lines{"check", "--server", "https://sign.example.com", "--certificate", "team\\",
                                          "--timeout", "120", "--json"}));
  FSettings.CodeSignServerAlias = "a\"b";
  EXPECT_EQ(Refusal(), "This value contains a double quote, which cannot be passed to SealhouseConfigCLI unchanged: a\"b");
  // An alias the certificates command does not pass is not checked.
  std::string line, error;
  Lines vars;
  EXPECT_TRUE(BuildServerCliCommand(FSettings, sccCertificates, false, line, vars, error)) << error;
}

TEST_F(ServerCheck, RefusedBeforeTheToolStarts) {
  FSettings.CodeSignServerUrl = "http://sign.example.com";
  EXPECT_EQ(Refusal(), "The server address must start with https:// - http:// is accepted for localhost only (http://sign.example.com).");
  FSettings.CodeSignServerUrl = "https://sign.example.com";
  // The registration stays and only the program goes, which gives the "repair or reinstall"
  // message with the expected path.
  rtl::DeleteFile(FTool);
  EXPECT_EQ(Refusal(), "The SealhouseConfigCLI registered by the Zant Sealhouse Buildhost was not found: " + FTool +
                           " - repair or reinstall the Buildhost setup.");
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("Software\\Valdrik Systems\\Zant Sealhouse", false));
  // Without the registered folder the tool counts as not installed, which is a different message
  // from a registered tool that is gone.
  reg.DeleteValue("InstallDir");
  EXPECT_EQ(Refusal(), "SealhouseConfigCLI is not installed on this machine. Install the Zant Sealhouse Buildhost with its own setup.");
}

TEST_F(ServerCheck, Timeouts) {
  // Both results fit five request timeouts plus 30 seconds: 5 * 120 + 30 = 630 for the default, 5
  // * 10 + 30 = 80 below.
  EXPECT_EQ(ServerCheckTimeout(FSettings), 630);
  FSettings.CodeSignServerTimeout = 10;
  EXPECT_EQ(ServerCheckTimeout(FSettings), 80);
}

TEST_F(ServerCheck, ReportParsing) {
  // The report mixes good entries with ones the parser must pass over: a bare 5 among the stages,
  // a bare "x" among the certificates, a number as message and an unknown key at the end.
  const std::string report =
      R"({"stages": [{"stage": "address", "status": "OK", "message": "fine"},)"
      R"( {"stage": "tls", "status": "warning", "message": "old cipher", "details": {"protocol": "TLS 1.2", "bits": 128, "ok": true}},)"
      R"( {"stage": "login", "status": "error", "message": "401", "hint": "Store a new token."}, 5,)"
      R"( {"stage": "list", "status": "skipped", "message": 3}],)"
      R"( "certificates": [{"alias": "release", "subject": "CN=App", "issuer": "CN=CA", "sha1": "AB", "validTo": "2027-01-01",)"
      R"( "keyType": "HSM"}, "x", {"alias": "test"}], "failedStage": "login", "other": 1})";
  // The report is embedded in other output both times. The first text opens with a bracket, which
  // looks like the start of a JSON array, and ends its lines with CR LF; the second indents the
  // report and has lines after it.
  for (const std::string& output : {"[12:00] starting\r\nchecking...\r\n" + report + "\r\n",
                                    "  " + report + "\nbye\nnothing more\n"}) {
    TServerCheckReport r;
    std::string error = "stale";
    ASSERT_TRUE(ParseServerCheckReport(output, 3, r, error)) << error;
    EXPECT_EQ(error, "");
    // Five elements are in the array; the bare 5 is dropped and does not leave an empty stage
    // behind.
    ASSERT_EQ(r.Stages.size(), 4u);
    EXPECT_EQ(r.Stages[0].Status, sssOk);
    EXPECT_EQ(r.Stages[1].Status, sssWarning);
    ASSERT_EQ(r.Stages[1].Details.size(), 3u);
    // Details keep the order of the report, and numbers and booleans arrive as text.
    EXPECT_EQ(r.Stages[1].Details[0].Name + "=" + r.Stages[1].Details[0].Value, "protocol=TLS 1.2");
    EXPECT_EQ(r.Stages[1].Details[1].Value, "128");
    EXPECT_EQ(r.Stages[1].Details[2].Value, "true");
    EXPECT_EQ(r.Stages[2].Status, sssFailed);
    EXPECT_EQ(r.Stages[2].Hint, "Store a new token.");
    EXPECT_EQ(r.Stages[3].Status, sssSkipped);
    EXPECT_EQ(r.Stages[3].Message, "");  // not a text
    // One stage with a warning is enough, here "tls"; the report further down has none and leaves
    // the flag false.
    EXPECT_TRUE(r.HasWarnings);
    ASSERT_EQ(r.Certificates.size(), 2u);
    EXPECT_EQ(r.Certificates[0].Alias + "|" + r.Certificates[0].Subject + "|" + r.Certificates[0].Issuer + "|" +
                  r.Certificates[0].Sha1 + "|" + r.Certificates[0].ValidTo + "|" + r.Certificates[0].KeyType,
              "release|CN=App|CN=CA|AB|2027-01-01|HSM");
    // Keys the report leaves out read as empty text, so an entry with just an alias is still kept.
    EXPECT_EQ(r.Certificates[1].Subject, "");
    EXPECT_EQ(r.FailedStage, "login");
    EXPECT_EQ(r.ExitCode, 3);
  }
  TServerCheckReport r;
  std::string error;
  // A report without certificates, failedStage or a stage message is still a valid report.
  ASSERT_TRUE(ParseServerCheckReport(R"({"stages": [{"stage": "api", "status": "ok"}]})", 0, r, error));
  EXPECT_FALSE(r.HasWarnings);
  EXPECT_EQ(r.FailedStage, "");
}

TEST_F(ServerCheck, NoReport) {
  struct Case {
    const char* Output;
    int32_t ExitCode;
    std::string Error;
  };
  // Exit code 2 splits in two: output that begins with "Usage" after trimming means the command is
  // unknown, other output is quoted as a rejected call. The remaining codes give the "no report"
  // message with the code and the trimmed output. "[1, 2]" is valid JSON but no object, so it is
  // no report either.
  const Case cases[] = {
      {"  Usage: SealhouseConfigCLI <command>\n", 2,
       "The SealhouseConfigCLI on this machine does not know this command yet (Zant Sealhouse Buildhost 2.4.1). Update the "
       "Buildhost setup."},
      {"unknown option --json\n", 2, "SealhouseConfigCLI rejected the call: unknown option --json"},
      {"{not json\n", 1, "SealhouseConfigCLI returned no report (exit code 1): {not json"},
      {"[1, 2]\n", 0, "SealhouseConfigCLI returned no report (exit code 0): [1, 2]"},
      {"", -1, "SealhouseConfigCLI returned no report (exit code -1): "},
  };
  for (const Case& c : cases) {
    TServerCheckReport r;
    std::string error;
    EXPECT_FALSE(ParseServerCheckReport(c.Output, c.ExitCode, r, error)) << c.Output;
    EXPECT_EQ(error, c.Error) << c.Output;
  }
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("Software\\Valdrik Systems\\Zant Sealhouse", false));
  // The version in the message is read from the registry at the time of the call; without the
  // value the text says "unknown" and does not fail.
  reg.DeleteValue("Version");
  TServerCheckReport r;
  std::string error;
  EXPECT_FALSE(ParseServerCheckReport("Usage: x", 2, r, error));
  EXPECT_EQ(error, "The SealhouseConfigCLI on this machine does not know this command yet (Zant Sealhouse Buildhost version "
                   "unknown). Update the Buildhost setup.");
}

TEST_F(ServerCheck, Captions) {
  const std::pair<const char*, const char*> stages[] = {
      {"address", "Address"}, {"DNS", "Name resolution"}, {"tcp", "Connection"}, {"tls", "TLS"}, {"api", "Build API"},
      {"clock", "Clock"}, {"login", "Login"}, {"list", "Certificates"}, {"certificate", "Alias and right"},
      {"Sign-Test", "Probe signature"}, {"error", "Error"}, {"quota", "quota"}};
  // Names match whatever their case ("DNS", "Sign-Test"), and a name without a caption, such as
  // "quota", comes back unchanged, so a stage added to the tool later still shows up.
  for (const auto& [name, caption] : stages) EXPECT_EQ(StageCaption(name), caption) << name;
  EXPECT_EQ(StatusCaption(sssOk), "OK");
  EXPECT_EQ(StatusCaption(sssWarning), "Warning");
  EXPECT_EQ(StatusCaption(sssFailed), "Failed");
  EXPECT_EQ(StatusCaption(sssSkipped), "Skipped");
  // The German captions come last because the switch changes the language of the calls after it.
  zant::plugin::SetGermanUI(true);
  EXPECT_EQ(StageCaption("sign-test"), "Probesignatur");
  EXPECT_EQ(StatusCaption(sssSkipped), "Uebersprungen");
}

}  // namespace
