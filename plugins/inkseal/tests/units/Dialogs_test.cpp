// The code-signing dialogs: the sign token, the server check and certificate picker, the project settings and
// the sign-file dialog, answered the way a user would.
#include <thread>

#include "Farquill.TokenStore.h"
#include "InksealTest.h"
#include "Zant.Inkseal.ProjectSettings.h"
#include "Zant.Inkseal.Settings.h"
#include "form.InksealProjectOptions.h"
#include "form.InksealServerCheck.h"
#include "form.InksealSignFile.h"
#include "form.InksealToken.h"
#include "ide/Projects.h"
#include "rtl/Strings.h"
#include "vcl/Windows.h"

namespace {

using namespace zant::inkseal;
using inksealtest::Lines;
using inksealtest::TInksealTest;

// An unset and an empty variable both fall back to the folder under /tmp. The folder is made here,
// so Picture can save into it at once.
std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string d = dir && *dir ? dir : "/tmp/inkseal-test-output";
  rtl::ForceDirectories(d);
  return d;
}

// The captured bitmap belongs to this function and is freed by the unique_ptr. If the capture
// yields null, no file is written and the test goes on.
void Picture(vcl::TCustomForm& form, const std::string& name) {
  std::unique_ptr<vcl::TBitmap> shot(vcl::CaptureWindow(form.Handle()));
  if (shot) shot->SaveToFile(OutputDir() + "/" + name);
}

// Flattens the view to one string per row, the caption first and then the subitems, so a whole
// table compares in one check. A row with caption "TLS" and two subitems becomes "TLS | Warning |
// certificate expires in 10 days"; an empty view gives no rows.
Lines Rows(vcl::TListView* view) {
  Lines rows;
  for (int i = 0; i < view->Items()->Count(); ++i) {
    vcl::TListItem* item = view->Items()->Item(i);
    std::string row = item->Caption();
    for (int j = 0; j < item->SubItems()->Count(); ++j) row += " | " + item->SubItems()->Strings(j);
    rows.push_back(row);
  }
  return rows;
}

// ---- sign token ----

TEST(TokenDialog, PlausibleTokens) {
  // The rule these cases pin: after trimming there must be text on both sides of a dot. " . "
  // fails because only the dot is left, while "id.se.cret" passes because a further dot does no
  // harm.
  for (const auto& [text, plausible] : {std::pair{"", false}, {"abc", false}, {".abc", false}, {"abc.", false},
                                        {" . ", false}, {"a.b", true}, {"  id.secret  ", true}, {"id.se.cret", true}})
    EXPECT_EQ(LooksLikeToken(text), plausible) << text;
}

class Dialogs : public TInksealTest {
 protected:
  // Time read through the clock stands still until a test advances it, so timers in the dialogs
  // fire when the test decides and not by machine speed.
  rtl::TManualClockScope FClock;
};

TEST_F(Dialogs, TokenDialogHandsBackTheTrimmedToken) {
  std::vector<bool> enabled;
  std::string server, info;
  // The handler must be in place before AskSignToken is called, because the modal call ends when
  // the handler clicks a button. What the form shows is copied to locals here and compared after
  // the call.
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& dialog = dynamic_cast<TfrmInksealToken&>(form);
    server = dialog.lblServer->Caption();
    info = dialog.lblInfo->Caption();
    // The button state is recorded after each text, so the check covers every change and not just
    // the last. The final text, blanks included, stays in the edit and is what OK hands back
    // trimmed.
    for (const char* text : {"", "abc", "abc.", "  id.secret "}) {
      dialog.edtToken->SetText(text);
      enabled.push_back(dialog.btnOK->Enabled());
    }
    EXPECT_EQ(dialog.edtToken->PasswordChar(), u'*');
    Picture(form, "inkseal-token.png");
    dialog.btnOK->Click();
  });
  std::string token;
  // The address goes in with blanks and a trailing slash. The label drops the blanks but keeps the
  // slash, while the entry name in the info text loses both.
  ASSERT_TRUE(AskSignToken(" https://sign.example.com/ ", token));
  EXPECT_EQ(token, "id.secret");
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(server, "https://sign.example.com/");
  EXPECT_EQ(info, "The token is stored in the Windows Credential Manager of this account as ZantSealhouse:https://sign.example.com "
                  "- where Farquill.dll, SealhouseConfigCLI and build scripts find it as well. The plugin keeps no copy of its own.");
}

TEST_F(Dialogs, TokenDialogCancelledOrImplausible) {
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& dialog = dynamic_cast<TfrmInksealToken&>(form);
    // The text typed is a plausible token, so the false result and the emptied string below come
    // from Cancel alone.
    dialog.edtToken->SetText("id.secret");
    dialog.btnCancel->Click();
  });
  // A non-empty start value shows that the call clears the output on cancel instead of leaving the
  // caller's old token in it.
  std::string token = "stale";
  EXPECT_FALSE(AskSignToken("https://sign.example.com", token));
  EXPECT_EQ(token, "");
}

// ---- server check ----

class ServerDialog : public Dialogs {
 protected:
  // Every server test starts with a registered Buildhost inside the temporary folder, a configured
  // alias and a stored token. The command-line tool itself is not there yet; each test puts it in
  // place with Tool.
  ServerDialog() {
    InstallBuildhost(FDir / "Sealhouse/Farquill.dll", FDir / "Sealhouse");
    FSettings = TInksealSettings::Defaults();
    FSettings.Provider = cspCodeSignServer;
    FSettings.CodeSignServerUrl = "https://sign.example.com";
    FSettings.CodeSignServerAlias = "release";
    StoreSignToken(FSettings.CodeSignServerUrl, "id.secret");
  }
  // Keeps the path because Starts(FTool) finds the recorded starts by it. A second call replaces
  // the script for the next run, which NoResults relies on.
  void Tool(const std::string& script) { FTool = FakeTool(FDir / "Sealhouse", script, "SealhouseConfigCLI.exe"); }
  // Waits for the dialog's run to end and lets its timer see it.
  static void Finish(TfrmInksealServerCheck& dialog) {
    // Each round moves the manual clock by 100 ms, so the dialog gets at most 100 seconds of its
    // own time. If it has not finished by then the loop gives up and the caller's checks fail.
    for (int guard = 0; guard < 1000; ++guard) {
      rtl::MainLoop::ProcessMessages();
      // The child runs in real time, which advancing the manual clock does not shorten, so its
      // exit is waited for before the clock moves.
      if (TSignToolProcess* process = dialog.Process(); process && process->Running()) process->WaitForExit();
      // The advance makes the poll timer due, and the message round after it lets the dialog
      // notice the exit and fill its controls.
      rtl::Clock::Advance(std::chrono::milliseconds(100));
      rtl::MainLoop::ProcessMessages();
      // The usual end: a process exists and the dialog has switched its poll timer off.
      if (!dialog.tmrPoll->Enabled() && dialog.Process()) return;
      // When the tool could not be started there is no process to look at, so text in the details
      // box is the sign that the run is over.
      if (!dialog.Process() && !dialog.memDetails->Text().empty()) return;
    }
  }
  TInksealSettings FSettings;
  std::string FTool;
};

// A script for the fake program. In the raw string \n stays as two characters, left for that
// program to interpret, while the real line breaks separate its commands. The plain line before
// the JSON and the exit code 1 check that a report is still found and shown under both conditions.
const char* kCheckReport =
    R"(out connecting...\n
out {"stages": [{"stage": "address", "status": "ok", "message": "https://sign.example.com"}, {"stage": "tls", "status": "warning", "message": "certificate expires in 10 days", "details": {"notAfter": "2025-01-11"}}, {"stage": "login", "status": "failed", "message": "401 Unauthorized", "details": {"token": "id"}, "hint": "Store a new sign token."}], "certificates": [], "failedStage": "login"}\n
exit 1
)";

TEST_F(ServerDialog, CheckShowsStagesAndTheFailedOne) {
  Tool(kCheckReport);
  Lines stages;
  std::string summary, details, server;
  // Each flag starts as the opposite of what is expected, so a handler that never ran cannot pass
  // the checks.
  bool applyVisible = true, signTestVisible = false, signTestEnabled = false;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& dialog = dynamic_cast<TfrmInksealServerCheck&>(form);
    Finish(dialog);
    stages = Rows(dialog.lvStages);
    summary = dialog.lblSummary->Caption();
    details = dialog.memDetails->Text();
    server = dialog.lblServer->Caption();
    applyVisible = dialog.btnApply->Visible();
    signTestVisible = dialog.chkSignTest->Visible();
    signTestEnabled = dialog.chkSignTest->Enabled();
    Picture(form, "inkseal-server-check.png");
    // Again with the probe signature.
    dialog.chkSignTest->SetChecked(true);
    // Runs the check a second time in the same open dialog, which is why two starts are expected
    // below.
    dialog.btnRun->Click();
    Finish(dialog);
    dialog.btnClose->Click();
  });
  ShowConnectionCheck(FSettings);
  EXPECT_EQ(stages, (Lines{"Address | OK | https://sign.example.com", "TLS | Warning | certificate expires in 10 days",
                           "Login | Failed | 401 Unauthorized"}));
  EXPECT_EQ(summary, "Failed at: Login");
  // The failed stage's details appear without a click on its row: the message, then the key and
  // value pairs, then the hint after an empty line.
  EXPECT_EQ(details, "401 Unauthorized\r\ntoken: id\r\n\r\nRemedy: Store a new sign token.");
  EXPECT_EQ(server, "Server: https://sign.example.com - login with sign token");
  EXPECT_FALSE(applyVisible);
  EXPECT_TRUE(signTestVisible && signTestEnabled);
  const rtl::TJson starts = Starts(FTool);
  // Must stop the test on a mismatch, because starts[0] and starts[1] are indexed next.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0]["arguments"], rtl::TJson::array({"check", "--server", "https://sign.example.com", "--certificate", "release",
                                                       "--timeout", "120", "--json"}));
  // The option goes in before the timeout: in the first start, index 5 holds "--timeout", and with
  // the box ticked "--sign-test" takes that place.
  EXPECT_EQ(starts[1]["arguments"][5], "--sign-test");
  EXPECT_FALSE(starts[0]["environment"].contains("ZANT_SEALHOUSE_TOKEN"));  // the stored token is the one to use
}

// "Release" differs in case from the configured "release" and stands second, so finding it
// selected shows that the match ignores case and does not simply take the first row.
const char* kCertificates =
    R"(out {"stages": [{"stage": "login", "status": "ok"}, {"stage": "list", "status": "ok"}], "certificates": [{"alias": "test", "subject": "CN=Test", "issuer": "CN=CA", "sha1": "AA", "validTo": "2026-01-01", "keyType": "HSM"}, {"alias": "Release", "subject": "CN=App", "issuer": "CN=CA", "sha1": "BB", "validTo": "2027-06-30", "keyType": "HSM"}], "failedStage": ""}\n
)";

TEST_F(ServerDialog, PickerSelectsTheConfiguredAliasAndApplies) {
  Tool(kCertificates);
  Lines rows;
  std::string summary, details, caption;
  bool applyEnabled = false, signTestVisible = true;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& dialog = dynamic_cast<TfrmInksealServerCheck&>(form);
    Finish(dialog);
    rows = Rows(dialog.lvCertificates);
    summary = dialog.lblSummary->Caption();
    details = dialog.memDetails->Text();
    caption = dialog.Caption();
    applyEnabled = dialog.btnApply->Enabled();
    signTestVisible = dialog.chkSignTest->Visible();
    // Another row, then Apply.
    dialog.lvCertificates->Items()->Item(0)->SetSelected(true);
    // Read again because the text follows the selection; this value, for row 0, is the one
    // compared below.
    details = dialog.memDetails->Text();
    // Apply returns the row selected now, so the alias is "test" although "Release" was selected
    // when the list arrived.
    dialog.btnApply->Click();
  });
  std::string alias;
  ASSERT_TRUE(PickServerCertificate(FSettings, alias));
  EXPECT_EQ(alias, "test");
  EXPECT_EQ(rows, (Lines{"test | CN=Test | CN=CA | 2026-01-01", "Release | CN=App | CN=CA | 2027-06-30"}));
  EXPECT_EQ(summary, "The account sees 2 certificate(s).");
  EXPECT_EQ(caption, "Select certificate - Zant Sealhouse Server");
  EXPECT_TRUE(applyEnabled);  // "Release" was selected for the configured "release"
  EXPECT_FALSE(signTestVisible);
  EXPECT_EQ(details, "Subject: CN=Test\r\nIssuer: CN=CA\r\nValid to: 2026-01-01\r\nKey on the server: HSM\r\nSHA-1: AA");
  // The list is asked for without "--certificate", since the configured alias matters only for the
  // selection in the dialog.
  EXPECT_EQ(Starts(FTool)[0]["arguments"], rtl::TJson::array({"certificates", "--server", "https://sign.example.com",
                                                              "--timeout", "120", "--json"}));
}

TEST_F(ServerDialog, PickerWithAnAliasTheServerDoesNotList) {
  Tool(kCertificates);
  // This alias is in neither row of the report, so nothing gets selected, Apply stays disabled and
  // the details box explains why.
  FSettings.CodeSignServerAlias = "nightly";
  std::string details;
  bool applyEnabled = true, doubleClickClosed = true;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& dialog = dynamic_cast<TfrmInksealServerCheck&>(form);
    Finish(dialog);
    details = dialog.memDetails->Text();
    applyEnabled = dialog.btnApply->Enabled();
    dialog.lvCertificates->OnDblClick(dialog.lvCertificates);  // nothing selected: stays open
    // mrNone means that the modal loop goes on, so the first double click must leave it unchanged.
    doubleClickClosed = dialog.ModalResult() != vcl::mrNone;
    dialog.lvCertificates->Items()->Item(1)->SetSelected(true);
    // With a row selected the double click acts like Apply: it closes the dialog and hands back
    // "Release".
    dialog.lvCertificates->OnDblClick(dialog.lvCertificates);
  });
  std::string alias;
  ASSERT_TRUE(PickServerCertificate(FSettings, alias));
  EXPECT_EQ(alias, "Release");
  EXPECT_EQ(details, "The configured alias \"nightly\" is not in the list: it does not exist on the server, or this account "
                     "has no right on it. The setting keeps it until you apply another certificate.");
  EXPECT_FALSE(applyEnabled);
  EXPECT_FALSE(doubleClickClosed);
}

TEST_F(ServerDialog, NoResults) {
  struct Case {
    const char* Name;
    std::function<void()> Prepare;
    std::string Details;
  };
  // The first text quotes the version that InstallBuildhost wrote to the registry, the second the
  // exit code and the error line of the script, the third the path where the tool was expected.
  const Case cases[] = {
      {"old tool", [&] { Tool("out Usage: SealhouseConfigCLI <command> [options]\\n\nexit 2\n"); },
       "The SealhouseConfigCLI on this machine does not know this command yet (Zant Sealhouse Buildhost 2.4.1). Update the "
       "Buildhost setup."},
      {"no report", [&] { Tool("err connection refused\\n\nexit 3\n"); },
       "SealhouseConfigCLI returned no report (exit code 3): connection refused"},
      {"tool missing", [&] { rtl::DeleteFile(FDir / "Sealhouse/SealhouseConfigCLI.exe"); },
       "The SealhouseConfigCLI registered by the Zant Sealhouse Buildhost was not found: " + FDir.Path() +
           "/Sealhouse/SealhouseConfigCLI.exe - repair or reinstall the Buildhost setup."},
  };
  for (const Case& c : cases) {
    // The cases share one Sealhouse folder, so each is set up just before its dialog opens. The
    // last one deletes the program that the case before it left there.
    c.Prepare();
    std::string summary, details;
    bool runEnabled = false, pbVisible = true;
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      auto& dialog = dynamic_cast<TfrmInksealServerCheck&>(form);
      Finish(dialog);
      summary = dialog.lblSummary->Caption();
      details = dialog.memDetails->Text();
      // After a run without a result the user must be able to try again, so Run is enabled and the
      // progress bar gone.
      runEnabled = dialog.btnRun->Enabled();
      pbVisible = dialog.pbProgress->Visible();
      dialog.btnClose->Click();
    });
    ShowConnectionCheck(FSettings);
    EXPECT_EQ(summary, "No result.") << c.Name;
    EXPECT_EQ(details, c.Details) << c.Name;
    EXPECT_TRUE(runEnabled) << c.Name;
    EXPECT_FALSE(pbVisible) << c.Name;
  }
}

TEST_F(ServerDialog, ClosingWhileTheToolRunsCancelsIt) {
  // The tool writes one brace and then sleeps: the output shows that it is up, and the sleep keeps
  // it running when the dialog is closed.
  Tool("out {\\n\nsleep 60000\n");
  bool runEnabledWhileRunning = true;
  int pid = 0;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& dialog = dynamic_cast<TfrmInksealServerCheck&>(form);
    // Finish cannot be used here because it would wait for the exit. This loop polls in real time
    // until the first output arrives, with 1000 rounds of at least 2 ms as its limit.
    for (int i = 0; i < 1000 && !(dialog.Process() && !dialog.Process()->CurrentOutput().empty()); ++i) {
      rtl::MainLoop::ProcessMessages();
      if (dialog.Process()) dialog.Process()->Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    runEnabledWhileRunning = dialog.btnRun->Enabled();
    // The process id is taken from the record while the tool runs, so that its end can be checked
    // after the dialog is gone.
    pid = Starts(FTool).back()["pid"].get<int>();
    dialog.btnClose->Click();
    EXPECT_EQ(dialog.ModalResult(), vcl::mrCancel);
    // Checked inside the handler: closing has to end the child before the click returns, not at
    // some later time.
    EXPECT_FALSE(dialog.Process()->Running());
  });
  ShowConnectionCheck(FSettings);
  EXPECT_FALSE(runEnabledWhileRunning);
  // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
  // was not waited for still counts as existing, so this also shows that it was reaped.
  EXPECT_NE(::kill(pid, 0), 0);
}

// ---- project settings ----

class ProjectDialog : public Dialogs {
 protected:
  // The group is a copy in the temporary folder, so saving settings leaves the fixtures unchanged.
  // FTool is the open project here, not a program path as in ServerDialog.
  ProjectDialog() {
    OpenSigningGroup();
    FTool = Project(FDir / "Signing/Tool/Tool.dproj");
  }
  rtl::IntfPtr<ota::IOTAProject> FTool;
};

TEST_F(ProjectDialog, ShowsTheSettingsAndWritesThemOnOK) {
  // "Staging" is saved although the project has no such configuration, to see that the dialog
  // lists it, ticked, instead of dropping it.
  SaveProjectSigningSettings(FTool, [] {
    TInksealProjectSettings s;
    s.Enabled = true;
    s.Description = "Signing Tool";
    s.Configurations = "Release;Staging";
    return s;
  }());
  std::string project, target;
  Lines items;
  std::vector<bool> checked;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& dialog = dynamic_cast<TfrmInksealProjectOptions&>(form);
    project = dialog.lblProject->Caption();
    target = dialog.lblTarget->Caption();
    for (int i = 0; i < dialog.clbConfigurations->Items()->Count(); ++i) {
      items.push_back(dialog.clbConfigurations->Items()->Strings(i));
      checked.push_back(dialog.clbConfigurations->Checked(i));
    }
    Picture(form, "inkseal-project-options.png");
    // Ticks "Debug", the first item. The ticked names are saved in list order, giving
    // "Debug;Release;Staging"; "ReleaseSetup" stays unticked and is left out.
    dialog.clbConfigurations->SetChecked(0, true);
    dialog.edtDescription->SetText("  Tool Pro ");
    dialog.edtUrl->SetText(" https://example.com ");
    dialog.btnOK->Click();
  });
  ASSERT_TRUE(ShowProjectOptions(FTool));
  EXPECT_EQ(project, "Tool.dproj");
  EXPECT_EQ(target, FDir / "Signing/Tool/Win32/Release/Tool.exe");
  EXPECT_EQ(items, (Lines{"Debug", "Release", "ReleaseSetup", "Staging"}));  // a configuration the project lacks stays
  EXPECT_EQ(checked, (std::vector<bool>{false, true, false, true}));
  // Loaded from the project again, so the checks cover what was written, with the blanks around
  // description and address removed.
  const TInksealProjectSettings s = LoadProjectSigningSettings(FTool);
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Description, "Tool Pro");
  EXPECT_EQ(s.Url, "https://example.com");
  EXPECT_EQ(s.Configurations, "Debug;Release;Staging");
}

TEST_F(ProjectDialog, CancelWritesNothing) {
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto& dialog = dynamic_cast<TfrmInksealProjectOptions&>(form);
    dialog.chkEnabled->SetChecked(false);
    dialog.btnCancel->Click();
  });
  EXPECT_FALSE(ShowProjectOptions(FTool));
  EXPECT_FALSE(ShowProjectOptions(nullptr));
  // The box was unticked before Cancel, so a value that still reads true shows that the form's
  // state was discarded.
  EXPECT_TRUE(LoadProjectSigningSettings(FTool).Enabled);
  // Cancel must not mark the project as changed either, or the IDE would take it for unsaved.
  EXPECT_FALSE(dynamic_cast<ide::TProject*>(FTool.get())->Modified());
}

// ---- sign file ----

TEST_F(Dialogs, SignFileDialog) {
  const std::string file = Touch(FDir / "out/App.exe", "MZ");
  std::string status, filter, initialDir, startName;
  bool okEmpty = true, okFilled = false;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    // The handler serves two forms. The click on Browse below opens the file dialog, which calls
    // this handler again, nested inside the first call, so the file dialog is recognised first and
    // answered on its own.
    if (auto* files = dynamic_cast<vcl::TFileDialogForm*>(&form)) {
      startName = files->FileNameEdit->Text();
      files->FileNameEdit->SetText(file);
      vcl::ClickButton(form, "Open");
      return;
    }
    auto& dialog = dynamic_cast<TfrmInksealSignFile&>(form);
    status = dialog.lblStatus->Caption();
    filter = dialog.dlgOpen->Filter;
    okEmpty = dialog.btnOK->Enabled();
    // This file is not created. Its path is there to show that Browse starts from the name and
    // folder already in the edit.
    dialog.edtFile->SetText(FDir / "out/Old.exe");
    dialog.btnBrowse->Click();
    initialDir = dialog.dlgOpen->InitialDir;
    // OK depends on the file name and not on the status: it is enabled here although the label
    // says that signing is not possible.
    okFilled = dialog.btnOK->Enabled();
    dialog.edtDescription->SetText(" App ");
    Picture(form, "inkseal-sign-file.png");
    dialog.btnOK->Click();
  });
  std::string name, description, url;
  ASSERT_TRUE(AskFileToSign(name, description, url));
  EXPECT_EQ(name, file);
  EXPECT_EQ(description, "App");
  EXPECT_EQ(url, "");
  // No settings were saved in this test's profile, so the status describes the defaults, where no
  // certificate is selected.
  EXPECT_EQ(status, "Signing is not possible right now: The certificate is missing for hardware token/HSM - please select it "
                    "in the list (its SHA1 thumbprint is stored).");
  EXPECT_EQ(filter, "Signable files|*.exe;*.dll;*.bpl;*.ocx;*.sys;*.msi;*.cab|All files|*.*");
  EXPECT_EQ(startName, FDir / "out/Old.exe");
  EXPECT_EQ(initialDir, FDir / "out");
  EXPECT_FALSE(okEmpty);
  EXPECT_TRUE(okFilled);
}

TEST_F(Dialogs, SignFileDialogReadyAndInGerman) {
  TInksealSettings s = TInksealSettings::Defaults();
  // A certificate file and a signtool that both exist are what the status needs here to report a
  // configured machine.
  s.Provider = cspCertificateFile;
  s.TokenCertFile = Touch(FDir / "code.pfx");
  s.SignToolPath = FakeTool(FDir / "sdk", "exit 0\n");
  SaveInksealSettings(s);
  std::string status;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    status = dynamic_cast<TfrmInksealSignFile&>(form).lblStatus->Caption() + " / " + form.Caption() + " / " +
             dynamic_cast<TfrmInksealSignFile&>(form).btnOK->Caption();
    dynamic_cast<TfrmInksealSignFile&>(form).btnCancel->Click();
  });
  std::string name, description, url;
  EXPECT_FALSE(AskFileToSign(name, description, url));
  EXPECT_EQ(status, "Signing is configured on this machine. / Sign file / Sign");
  // The same handler answers both calls and overwrites the status, so the second check sees the
  // texts of a newly opened form. The fixture's destructor switches back to English for the tests
  // that follow.
  zant::plugin::SetGermanUI(true);
  EXPECT_FALSE(AskFileToSign(name, description, url));
  EXPECT_EQ(status, "Auf diesem Rechner ist das Signieren eingerichtet. / Datei signieren / Signieren");
}

}  // namespace
