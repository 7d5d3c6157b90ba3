// Signing runs of a file: refusals before the dialog, the dialog's stages and failures, and what is logged.
#include "Zant.Inkseal.Signer.h"

#include <sys/stat.h>

#include "InksealTest.h"
#include "ProgressDriver.h"
#include "Zant.Inkseal.Settings.h"
#include "rtl/Strings.h"

namespace {

using namespace zant::inkseal;
using inksealtest::Lines;
using inksealtest::TInksealTest;
using inksealtest::TProgressDriver;

// Picks where the dialog pictures go: ZANT_TEST_OUTPUT if it is set and not empty, otherwise a
// folder under the temp directory. The pointer is tested before it is read, so an unset variable
// takes the fallback just as an empty one does. The folder is created here, so callers can append
// a file name straight away.
std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/inkseal-test-output";
  rtl::ForceDirectories(d);
  return d;
}

// GoogleTest builds this fixture anew for each test, so every test starts with a fake signtool
// that succeeds, an existing target and saved settings for a certificate file. The signing calls
// take no settings, so a change to FSettings counts only after Save().
class Signer : public TInksealTest {
 protected:
  Signer() {
    // The script has one command per line, ended by a real newline. The doubled backslashes reach
    // the script as the text \r\n and become line ends only in what the tool prints.
    FTool = FakeTool(FDir / "sdk", "out Done Adding Additional Store\\r\\n\nout Successfully signed: App.exe\\r\\n\n");
    FTarget = Touch(FDir / "build/App.exe", "MZ");
    FSettings = TInksealSettings::Defaults();
    FSettings.Provider = cspCertificateFile;
    FSettings.TokenCertFile = Touch(FDir / "certs/code.pfx");
    // The quotes check that the password reaches the tool as one unchanged argument, and the word
    // inside them is what the log is searched for.
    FSettings.CertFilePassword = "pfx \"secret\"";
    FSettings.SignToolPath = FTool;
    // With verification off, a run starts the tool once; tests that turn it on get a second start.
    FSettings.VerifyAfterSign = false;
    Save();
  }
  void Save() { SaveInksealSettings(FSettings); }
  // Replaces what the fake tool does at its next start. Tests also call this while a run is under
  // way, to give signing and verification different results.
  void Script(const std::string& script) { rtl::WriteFileAtomic(FTool + ".script", script); }

  // Time is controlled by the test, so a time-out can be reached without waiting for it.
  rtl::TManualClockScope FClock;
  std::string FTool, FTarget;
  TInksealSettings FSettings;
};

TEST_F(Signer, RefusedBeforeAnyDialog) {
  TProgressDriver driver;
  std::string reason;
  // A name of blanks counts as no file. The log below still prints it as given, which is why three
  // spaces stand before the colon.
  EXPECT_EQ(SignFileUnattended("  ", "", "", reason), csoTargetMissing);
  EXPECT_EQ(reason, "no file to sign was given.");
  EXPECT_EQ(SignFileUnattended(FDir / "build/Missing.exe", "", "", reason), csoTargetMissing);
  EXPECT_EQ(reason, "target file not found: " + FDir / "build/Missing.exe");
  // The target exists here, so the refusal can come only from the missing certificate file.
  FSettings.TokenCertFile = FDir / "certs/gone.pfx";
  Save();
  EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoNotConfigured);
  EXPECT_EQ(reason, "The certificate file was not found: " + FDir / "certs/gone.pfx");
  EXPECT_EQ(SignFile(FTarget, "", ""), csoNotConfigured);
  EXPECT_EQ(driver.Seen.Dialogs, 0);
  // One entry for each of the four refused calls. SignFile hands back no reason, so the log is
  // where its text shows up.
  EXPECT_EQ(Log(), (Lines{"[Inkseal] [Error]   : no file to sign was given.",
                          "[Inkseal] [Error] Missing.exe: target file not found: " + FDir / "build/Missing.exe",
                          "[Inkseal] [Error] App.exe: The certificate file was not found: " + FDir / "certs/gone.pfx",
                          "[Inkseal] [Error] App.exe: The certificate file was not found: " + FDir / "certs/gone.pfx"}));
  EXPECT_TRUE(CanSign(reason) == false && reason == "The certificate file was not found: " + FDir / "certs/gone.pfx");
}

TEST_F(Signer, SignedWithoutVerification) {
  TProgressDriver driver;
  driver.PictureFile = OutputDir() + "/inkseal-progress-signed.png";
  // Filled beforehand to prove that a successful run clears the text left by an earlier one.
  std::string reason = "stale";
  EXPECT_EQ(SignFileUnattended(FTarget, "My Product", "https://example.com", reason), csoSigned);
  EXPECT_EQ(reason, "");
  EXPECT_EQ(driver.Seen.Dialogs, 1);
  EXPECT_EQ(driver.Seen.Caption, "Code signing - App.exe");
  const rtl::TJson starts = Starts(FTool);
  ASSERT_EQ(starts.size(), 1u);
  // These are the arguments as the tool received them, with the real password; only the displayed
  // form is masked.
  EXPECT_EQ(starts[0]["arguments"], rtl::TJson::array({"sign", "/fd", "sha256", "/tr", "http://timestamp.digicert.com", "/td",
                                                       "sha256", "/f", FDir / "certs/code.pfx", "/p", "pfx \"secret\"", "/d",
                                                       "My Product", "/du", "https://example.com", FTarget}));
  // The same masked command line is expected in the dialog and in the log, with *** in place of
  // the password.
  const std::string masked = "\"" + FTool + "\" sign /fd \"sha256\" /tr \"http://timestamp.digicert.com\" /td \"sha256\" /f \"" +
                             FDir.Path() + "/certs/code.pfx\" /p \"***\" /d \"My Product\" /du \"https://example.com\" \"" +
                             FTarget + "\"";
  EXPECT_EQ(driver.Seen.Output, masked + "\r\nDone Adding Additional Store\r\nSuccessfully signed: App.exe\r\n");
  // The log gets one entry per output line, without its line end, while the dialog keeps the text
  // with its \r\n.
  EXPECT_EQ(Log(), (Lines{"[Inkseal] [Info] App.exe: signing " + FTarget, "[Inkseal] [Debug]   " + masked,
                          "[Inkseal] [Info]   Done Adding Additional Store", "[Inkseal] [Info]   Successfully signed: App.exe",
                          "[Inkseal] [Info] App.exe: file signed."}));
  for (const std::string& line : Log()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(Signer, VerifiedAfterSigning) {
  FSettings.VerifyAfterSign = true;
  // A blank address counts as no timestamp server: signing goes on, but a warning is logged before
  // anything else.
  FSettings.TimestampUrl = " ";
  Save();
  TProgressDriver driver;
  std::string reason;
  EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoSigned);
  EXPECT_EQ(reason, "");
  const rtl::TJson starts = Starts(FTool);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1]["arguments"], rtl::TJson::array({"verify", "/pa", FTarget}));
  EXPECT_EQ(Log().front(), "[Inkseal] [Warning] App.exe: no timestamp server is configured - the signature becomes invalid "
                           "when the certificate expires.");
  EXPECT_EQ(Log().back(), "[Inkseal] [Info] App.exe: signature verified.");
}

TEST_F(Signer, FailedVerificationStillSigned) {
  FSettings.VerifyAfterSign = true;
  Save();
  TProgressDriver driver({}, [&](TfrmInksealProgress& dialog) {
    // One fake tool serves both steps, so its script is swapped during signing: the signing run
    // still succeeds, and the verify run that follows exits with 1.
    if (dialog.Stage() == ssSigning) Script("out SignTool Error: A certificate chain could not be built\\n\nexit 1\n");
  });
  // Interactive: the dialog stays open in its failed state until the user closes it.
  EXPECT_EQ(SignFile(FTarget, "", ""), csoSigned);
  EXPECT_TRUE(driver.Seen.Failed);
  EXPECT_EQ(driver.Seen.Step, "The file was signed, but verifying the signature failed.");
  EXPECT_EQ(driver.Seen.Button, "Close");
  const Lines log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "[Inkseal] [Warning] App.exe: verifying the signature failed."), log.end());
  // Output of a failed verification is logged as Info, since the file is signed; output of failed
  // signing is logged as Error.
  EXPECT_EQ(log.back(), "[Inkseal] [Info]   SignTool Error: A certificate chain could not be built");
  std::string reason;
  // The first run left the failing script behind; without this reset, signing itself would fail.
  Script("out ok\\n\n");
  TProgressDriver again({}, [&](TfrmInksealProgress& dialog) {
    if (dialog.Stage() == ssSigning) Script("exit 1\n");
  });
  EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoSigned);
  // A reason can come with csoSigned, so callers must judge by the result and not by whether the
  // text is empty.
  EXPECT_EQ(reason, "the file was signed, but verifying the signature failed.");
}

TEST_F(Signer, SigntoolFailureInteractiveAndUnattended) {
  Script("out SignTool Error: No certificates were found\\r\\n\nexit 1\n");
  {
    // The block ends this driver before the unattended run gets its own, so each one's Seen covers
    // a single run.
    TProgressDriver driver;
    driver.PictureFile = OutputDir() + "/inkseal-progress-failed.png";
    EXPECT_EQ(SignFile(FTarget, "", ""), csoFailed);
    EXPECT_TRUE(driver.Seen.Failed);
    EXPECT_EQ(driver.Seen.Step, "signtool exited with code 1 - the file is not signed.");
    EXPECT_EQ(driver.Seen.Button, "Close");
    // The second entry from the end is the summary; the tool's own output follows it.
    EXPECT_EQ(Log().end()[-2], "[Inkseal] [Error] App.exe: signtool exited with code 1");
    EXPECT_EQ(Log().back(), "[Inkseal] [Error]   SignTool Error: No certificates were found");
  }
  {
    // Unattended the same failure closes the dialog at once; the driver never presses its button.
    TProgressDriver driver;
    std::string reason;
    EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoFailed);
    EXPECT_EQ(reason, "signtool exited with code 1");
    EXPECT_TRUE(driver.Seen.Failed);
  }
}

TEST_F(Signer, DiagnosticOfTheServerLibrary) {
  // The tool writes to both streams. The line from the error stream becomes the reason, in place
  // of the general "signtool exited with code 1".
  Script("out SignTool Error: An unexpected internal error\\n\nerr Farquill: 403 - no right \"sign\" on alias release\\n\nexit 1\n");
  TProgressDriver driver;
  std::string reason;
  EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoFailed);
  EXPECT_EQ(reason, "Farquill: 403 - no right \"sign\" on alias release");
  EXPECT_EQ(driver.Seen.Step, reason);
  // Only the tail is compared: the tool's last line, an empty line, then the hint, which goes to
  // the dialog output and not into the reason.
  EXPECT_TRUE(rtl::EndsStr("Farquill: 403 - no right \"sign\" on alias release\n\r\nNext step: Tools > Options > Zant > "
                           "Inkseal, \"Check connection...\" tests the way to the server step by step and names the remedy.",
                           driver.Seen.Output))
      << driver.Seen.Output;
}

TEST_F(Signer, CancelledWhileSigningOrVerifying) {
  // The sleep keeps the tool running, so the cancel meets a run in progress.
  Script("out working\\n\nsleep 60000\n");
  TProgressDriver cancel([](TfrmInksealProgress& dialog) { dialog.btnCancel->Click(); });
  std::string reason;
  EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoCancelled);
  EXPECT_EQ(reason, "signing was cancelled - the file is not signed.");
  EXPECT_EQ(Log().back(), "[Inkseal] [Warning] App.exe: signing was cancelled - the file is not signed.");

  FSettings.VerifyAfterSign = true;
  Save();
  Script("out signed\\n\n");
  TProgressDriver cancelVerify(
      [](TfrmInksealProgress& dialog) {
        // Cancelling is held back until verification; a click during signing would end in
        // csoCancelled, as above.
        if (dialog.Stage() == ssVerifying) dialog.btnCancel->Click();
      },
      [&](TfrmInksealProgress& dialog) {
        // Signing uses the quick script written before, and the verify run then hangs until it is
        // cancelled.
        if (dialog.Stage() == ssSigning) Script("sleep 60000\n");
      });
  // Cancelling at this point cannot undo the signature, so the result stays csoSigned and the
  // reason is the same as for a failed verification.
  EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoSigned);
  EXPECT_EQ(reason, "the file was signed, but verifying the signature failed.");
}

TEST_F(Signer, TimeOutAndStartFailure) {
  FSettings.TimeoutSeconds = 30;
  Save();
  Script("sleep 60000\n");
  TProgressDriver timeout([](TfrmInksealProgress&) {
    // The limit is 30 seconds, so a step of 31 passes it at once; processing messages then lets
    // the waiting run react.
    rtl::Clock::Advance(std::chrono::seconds(31));
    rtl::MainLoop::ProcessMessages();
  });
  std::string reason;
  EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoFailed);
  EXPECT_EQ(reason, "signtool was aborted after 30 seconds.");
  EXPECT_EQ(timeout.Seen.Step, reason);

  // signtool is there but cannot be run.
  const std::string broken = Touch(FDir / "sdk2/signtool.exe", "not a program");
  FSettings.SignToolPath = broken;
  Save();
  TProgressDriver driver;
  EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoFailed);
  EXPECT_TRUE(rtl::StartsStr("Could not start signtool: ", reason)) << reason;
  // The command line is shown even though the tool never started, and nothing follows it. Empty
  // description and address leave out /d and /du altogether.
  EXPECT_EQ(driver.Seen.Output, "\"" + broken + "\" sign /fd \"sha256\" /tr \"http://timestamp.digicert.com\" /td \"sha256\" /f \"" +
                                    FDir.Path() + "/certs/code.pfx\" /p \"***\" \"" + FTarget + "\"\r\n");
}

TEST_F(Signer, TemporaryFilesGoAfterTheRun) {
  zant::test::InstallCertificate("MY", "codesign.cer", "le-container");
  FSettings.Provider = cspHardwareToken;
  FSettings.TokenSha1 = zant::test::FixtureThumbprint("codesign.cer");
  FSettings.TokenPin = "4711";
  Save();
  Lines during;
  // The list is taken while the dialog is up, because the temporary certificate file exists only
  // during the run.
  TProgressDriver driver([&](TfrmInksealProgress&) { during = TempFiles(); });
  std::string reason;
  EXPECT_EQ(SignFileUnattended(FTarget, "", "", reason), csoSigned) << reason;
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(rtl::EndsStr(".cer", during[0]));
  EXPECT_TRUE(TempFiles().empty());
  for (const std::string& line : Log()) EXPECT_EQ(line.find("4711"), std::string::npos) << line;
  // The tool gets the real PIN together with the container name, though the log must not show it.
  // The index is a fixed position, so a new argument ahead of it would shift it.
  EXPECT_EQ(Starts(FTool)[0]["arguments"][12], "[{{4711}}]=le-container");
}

TEST_F(Signer, OutputLinesToTheLog) {
  // Blank text logs nothing, even when flagged as an error.
  LogOutputLines("  \r\n ", true);
  EXPECT_TRUE(Log().empty());
  // Lines are trimmed and empty ones dropped, so these three line ends yield just two entries,
  // "first" and "second", each indented by the log.
  LogOutputLines(" first \r\n\r\n\tsecond\n", false);
  LogOutputLines("bad", true);
  EXPECT_EQ(Log(), (Lines{"[Inkseal] [Info]   first", "[Inkseal] [Info]   second", "[Inkseal] [Error]   bad"}));
}

}  // namespace
