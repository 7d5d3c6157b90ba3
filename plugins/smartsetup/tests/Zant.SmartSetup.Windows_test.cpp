// The progress window, the welcome tile, the options page, the three dialogs and the UI loader.
#include "SmartSetupTest.h"
#include "SmartSetupWindows.h"
#include "Zant.SmartSetup.Options.Frame.h"
#include "Zant.SmartSetup.Settings.h"
#include "Zant.SmartSetup.Colors.h"
#include "Zant.SmartSetup.Symbols.h"
#include "Zant.SmartSetup.UILoader.h"
#include "Zant.SmartSetup.UIRequest.h"
#include "Zant.SmartSetup.WelcomePage.h"
#include "form.SmartSetupCredentials.h"
#include "form.SmartSetupProducts.h"
#include "form.SmartSetupProgress.h"
#include "form.SmartSetupRestore.h"
#include "form.SmartSetupServers.h"
#include "frame.SmartSetupWelcome.h"
#include "vcl/Dialogs.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;

// ---- progress window ----

class ProgressWindow : public TSmartSetupTest {
 protected:
  // The window is reached through a free function and not owned by the fixture, so it has to be
  // freed here or the next test would find it with its old output.
  ~ProgressWindow() override { FreeProgress(); }
  // The name is qualified because inside this class plain ProgressWindow means the fixture itself.
  Lines Output() { return Split(zant::smartsetup::ProgressWindow()->memOutput->Text()); }
  // Splits at CR LF and keeps empty lines between breaks, but a break at the very end adds no
  // empty last line. So "a\r\n\r\nb\r\n" gives "a", "" and "b".
  static Lines Split(const std::string& AText) {
    Lines lines;
    size_t start = 0;
    for (size_t at = AText.find("\r\n"); at != std::string::npos; at = AText.find("\r\n", start)) {
      lines.push_back(AText.substr(start, at - start));
      start = at + 2;
    }
    // Text after the last break still counts as a line.
    if (start < AText.size()) lines.push_back(AText.substr(start));
    return lines;
  }
};

TEST_F(ProgressWindow, KeepsTheNewestLinesBehindOneNotice) {
  ShowProgress("tms build", nullptr, false);
  TfrmSmartSetupProgress* w = zant::smartsetup::ProgressWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Visible());
  EXPECT_FALSE(w->btnClose->Enabled());
  for (int i = 1; i <= 2001; ++i) AppendProgressLine("line " + std::to_string(i));
  Lines lines = Output();
  // The oldest 500 lines are gone: 501 to 2001 are 1501 lines, and the notice in front makes 1502.
  ASSERT_EQ(lines.size(), 1502u);
  EXPECT_EQ(lines[0], "(Earlier lines are no longer shown here - the complete output is in the Zant tab of the message window.)");
  EXPECT_EQ(lines[1], "line 501");
  EXPECT_EQ(lines.back(), "line 2001");
  for (int i = 2002; i <= 2600; ++i) AppendProgressLine("line " + std::to_string(i));
  lines = Output();
  // lines[0] is the notice here, so the count covers the whole text for a second copy. The second
  // trim has taken 500 more output lines, 501 to 1000, and the notice stays on top.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[0]), 1) << "a second trim inserts no second notice";
  EXPECT_EQ(lines[1], "line 1001");
}

TEST_F(ProgressWindow, CancelKeepsItsStatusUntilTheOutcomeAndTheWindowClosesOnlyAfterTheRun) {
  ShowProgress("tms update a", nullptr, true);
  TfrmSmartSetupProgress* w = zant::smartsetup::ProgressWindow();
  w->btnCancel->Click();
  // Taking the request also clears it, so one click is reported once and the second call finds
  // nothing.
  EXPECT_TRUE(TakeProgressCancel());
  EXPECT_FALSE(TakeProgressCancel());
  // The next step of the same run calls ShowProgress again; its command must not overwrite the
  // cancelling status while the outcome is open.
  ShowProgress("tms sbom-generate a -force", nullptr, true);
  EXPECT_EQ(w->lblStep->Caption(), "Cancelling - waiting for the current step to stop...");
  // Close is ignored until FinishProgress has reported an outcome.
  w->Close();
  EXPECT_TRUE(w->Visible()) << "no closing during a run";
  FinishProgress(roCancelled);
  const std::string restart = "The IDE should be restarted so it picks up the changed packages - until then it keeps "
                              "working with the ones loaded at startup.";
  EXPECT_EQ(w->lblStep->Caption(), "Cancelled.   " + restart);
  // The closing text is set off by an empty line, even when the run itself printed nothing.
  EXPECT_EQ(Output(), (Lines{"", "Cancelled.", restart}));
  // A different outcome is passed on purpose: the first one stands, and no second closing text is
  // added.
  FinishProgress(roFailed);
  EXPECT_EQ(Output().size(), 3u) << "finishing a finished run changes nothing";
  SavePicture(w, "smartsetup-progress");
  w->btnClose->Click();
  EXPECT_FALSE(w->Visible());
  // Closing only hid the window, so the pointer w is still good and the next run shows the same
  // object again.
  ShowProgress("tms doctor", nullptr, false);
  EXPECT_TRUE(w->Visible());
  EXPECT_TRUE(Output().empty()) << "the next run starts with empty output";
  EXPECT_EQ(w->lblStep->Caption(), "tms doctor");
}

// ---- welcome tile ----

TSmartSetupSummary Summary(bool AHasData, bool AFetching, int ATotal = 0, int AInstalled = 0, int AUpdatable = 0,
                           int APinned = 0, std::string AFetchedAt = {}, std::string AError = {}, bool ARestart = false) {
  TSmartSetupSummary s;
  s.HasData = AHasData;
  s.Fetching = AFetching;
  s.Total = ATotal;
  s.Installed = AInstalled;
  s.Updatable = AUpdatable;
  s.Pinned = APinned;
  s.FetchedAt = std::move(AFetchedAt);
  s.ErrorText = std::move(AError);
  s.RestartPending = ARestart;
  return s;
}

class WelcomeTile : public TSmartSetupTest {
 protected:
  // Each host owns its tile, so freeing the hosts takes the tiles along; the registration goes
  // last.
  ~WelcomeTile() override {
    vcl::FreeAndNil(FHost);
    for (vcl::TForm* host : FMoreHosts) host->Free();
    UnregisterSmartSetupWelcomePage();
  }
  // A tile in a host of its own, as each welcome-page view is.
  TfrmSmartSetupWelcome* NewTile() {
    auto* host = vcl::CreateForm<vcl::TForm>(nullptr);
    // The first host is kept in FHost, where tests can size it and take its picture; further ones
    // are only collected for the destructor.
    if (!FHost) FHost = host;
    else FMoreHosts.push_back(host);
    // The host is passed twice in different roles: as owner it frees the tile, as parent it
    // displays it.
    auto* tile = new TfrmSmartSetupWelcome(host);
    tile->SetParent(host);
    return tile;
  }
  vcl::TForm* FHost = nullptr;
  std::vector<vcl::TForm*> FMoreHosts;
  TSmartSetupSummary FSummary;
};

TEST_F(WelcomeTile, ShowsOneOfFourStates) {
  int opened = 0;
  TfrmSmartSetupWelcome* tile = NewTile();
  // With no summary provider set, the tile has nothing to ask and says so, and without commands
  // its button is disabled.
  EXPECT_EQ(tile->lblHeadline->Caption(), "The product list is not available.");
  EXPECT_FALSE(tile->btnOpen->Enabled());
  // The provider reads FSummary by reference, so a test only has to change the field and call
  // RefreshWelcomeTile.
  SetSummaryProvider([&] { return FSummary; });
  SetCommands([&] { ++opened; }, nullptr);
  struct Case {
    const char* name;
    TSmartSetupSummary s;
    std::string headline, counts, asOf;
    bool pulse;
  };
  const std::string noFolder = "No TMS Smart Setup folder configured - set it under Tools > Options > Zant > SmartSetup.";
  // Data outranks a running fetch: the second case has Fetching set and still shows the figures.
  // The pinned part appears only above zero, and a missing fetch time or an error changes the last
  // label. Without data that label carries the error text itself. Only the case with updates
  // pulses.
  const std::vector<Case> cases = {
      {"fetching", Summary(false, true), "Fetching the product list...", "", "", false},
      {"updates", Summary(true, true, 12, 4, 3, 0, "2026-03-05 10:00"), "3 updates available", "12 products known, 4 installed",
       "As of 2026-03-05 10:00.", true},
      {"current, pinned", Summary(true, false, 12, 4, 0, 2), "Everything is up to date",
       "12 products known, 4 installed, 2 with a pinned version", "Age of the figures is unknown.", false},
      {"stale", Summary(true, false, 1, 1, 0, 0, "yesterday", "offline"), "Everything is up to date", "1 products known, 1 installed",
       "Last fetch failed - figures are from yesterday.", false},
      {"no data", Summary(false, false, 0, 0, 0, 0, "", noFolder), "No product list fetched yet.", "", noFolder, false},
  };
  for (const Case& c : cases) {
    FSummary = c.s;
    RefreshWelcomeTile();
    EXPECT_EQ(tile->lblHeadline->Caption(), c.headline) << c.name;
    EXPECT_EQ(tile->lblCounts->Caption(), c.counts) << c.name;
    EXPECT_EQ(tile->lblAsOf->Caption(), c.asOf) << c.name;
    EXPECT_EQ(tile->Pulsing(), c.pulse) << c.name;
  }
  EXPECT_TRUE(tile->btnOpen->Enabled());
  // The last case is not fetching, so the button is off because SetCommands got nullptr for the
  // refresh command.
  EXPECT_FALSE(tile->btnRefresh->Enabled());
  tile->btnOpen->Click();
  EXPECT_EQ(opened, 1);
}

TEST_F(WelcomeTile, TheBarPulsesInTheAccentColourAndTheRestartNoticeFollowsTheData) {
  // The summary and its provider are in place before the tile is made, so the tile shows them from
  // its creation without a refresh.
  FSummary = Summary(true, false, 5, 2, 3, 0, "now", "", true);
  SetSummaryProvider([&] { return FSummary; });
  TfrmSmartSetupWelcome* tile = NewTile();
  EXPECT_TRUE(tile->lblRestart->Visible());
  // The window text colour is passed as the one to avoid, so the headline stays distinct from
  // ordinary text.
  EXPECT_EQ(tile->lblHeadline->Font()->Color(), IdeAccentColor(ThemedSystemColor(vcl::clWindowText)));
  // The pulse starts at step 8, where the bar has the full accent colour; step 0 is the other end,
  // the plain window colour.
  EXPECT_EQ(tile->PulseStep(), 8);
  EXPECT_EQ(tile->pnlAccent->Color(), IdeAccentColor(ThemedSystemColor(vcl::clWindowText)));
  FHost->SetClientWidth(tile->Width());
  FHost->SetClientHeight(tile->Height());
  tile->SetAlign(vcl::alClient);
  SavePicture(FHost, "smartsetup-welcome");
  // The timer handler is called directly, so the test needs no waiting. Eight ticks lead from step
  // 8 to step 0.
  for (int i = 0; i < 8; ++i) tile->tmrPulseTimer(nullptr);
  EXPECT_EQ(tile->PulseStep(), 0);
  EXPECT_EQ(tile->pnlAccent->Color(), ThemedSystemColor(vcl::clWindow)) << "back at the window colour after 16 ticks";
  // This summary has RestartPending false but also no data, so it must leave the visible notice
  // alone. The next one has data and the same false flag, and that hides it.
  FSummary = Summary(false, true);
  RefreshWelcomeTile();
  EXPECT_TRUE(tile->lblRestart->Visible()) << "only the data state touches the notice";
  FSummary = Summary(true, false, 5, 2, 0, 0, "now");
  TfrmSmartSetupWelcome* second = NewTile();
  EXPECT_EQ(WelcomeTiles().size(), 2u);
  RefreshWelcomeTile();
  // One refresh reaches the older tile too, not just the one created last.
  EXPECT_FALSE(tile->lblRestart->Visible());
  EXPECT_FALSE(second->Pulsing());
  // The tile is freed before its host: it leaves its owner and the WelcomeTiles list, and the
  // destructor later frees the empty host.
  second->Free();
  EXPECT_EQ(WelcomeTiles().size(), 1u);
}

TEST_F(WelcomeTile, TheWelcomePageMakesANewViewEachTimeItAsks) {
  RegisterSmartSetupWelcomePage([&] { return FSummary; }, [] {}, [] {});
  EXPECT_EQ(FIde.Ide().WelcomePluginIds(), (Lines{"ValdrikSystems.WelcomePage.SmartSetup"}));
  FIde.Ide().ShowWelcomePage();
  EXPECT_EQ(WelcomeTiles().size(), 1u);
  // Hiding the page destroys its view, so the tile has to be fetched from WelcomeTiles again after
  // the next show.
  FIde.Ide().HideWelcomePage();
  EXPECT_TRUE(WelcomeTiles().empty());
  FIde.Ide().ShowWelcomePage();
  ASSERT_EQ(WelcomeTiles().size(), 1u);
  // Here both commands are given, so the refresh button is enabled, in contrast to a tile whose
  // refresh command is nullptr.
  EXPECT_TRUE(WelcomeTiles()[0]->btnRefresh->Enabled());
  // Called while the page is still showing: the open view has to disappear together with the
  // registration.
  UnregisterSmartSetupWelcomePage();
  EXPECT_TRUE(FIde.Ide().WelcomePluginIds().empty());
  EXPECT_TRUE(WelcomeTiles().empty());
}

// ---- options page ----

class OptionsPage : public TSmartSetupTest {
 protected:
  // The frame has no owner, so the destructor has to free it.
  OptionsPage() { FFrame = new TfrmSmartSetupOptions(nullptr); }
  ~OptionsPage() override { FFrame->Free(); }
  TfrmSmartSetupOptions* FFrame;
};

TEST_F(OptionsPage, LoadsValidatesAndSavesTrimmedValues) {
  TFakeTms tms(FDir / "Setup");
  FFrame->LoadSettings();
  EXPECT_EQ(FFrame->edtFolder->Text(), "");
  std::string error;
  EXPECT_TRUE(FFrame->ValidateContents(error)) << "an empty folder is valid";
  // Blanks around the path are typed in on purpose; the message shows that the check ran on the
  // trimmed path.
  FFrame->edtFolder->SetText("  " + (FDir / "none") + " ");
  EXPECT_FALSE(FFrame->ValidateContents(error));
  EXPECT_EQ(error, "This folder does not exist: " + (FDir / "none"));
  FFrame->edtFolder->SetText("  " + tms.Folder() + " ");
  FFrame->chkSbomAfterBuild->SetChecked(true);
  EXPECT_TRUE(FFrame->ValidateContents(error));
  FFrame->SaveSettings();
  // Read through a new settings object, so the values come from the file and not from the frame.
  auto settings = CreateSmartSetupSettings();
  EXPECT_EQ(settings->GetFolder(), tms.Folder());
  EXPECT_TRUE(settings->GetSbomAfterBuild());
  EXPECT_FALSE(settings->GetRefreshOnStartup());
}

TEST_F(OptionsPage, CheckAndDetectReportWithoutSaving) {
  TFakeTms tms(FDir / "Setup");
  // With no folder entered the probe answers by itself, and the fake tms.exe is not run.
  FFrame->btnProbeClick(nullptr);
  EXPECT_EQ(FFrame->lblProbe->Caption(), "No folder entered.");
  EXPECT_TRUE(tms.Runs().empty());
  // In the fake's script each line is one instruction; "out" prints its text, with \s for a blank
  // and \r\n for a line break. The two lines printed here come back joined by " / " in the label.
  tms.Script("info", "out TMS\\sSmart\\sSetup\\r\\nversion\\s2\\r\\n\n");
  FFrame->edtFolder->SetText(tms.Folder());
  FFrame->btnProbeClick(nullptr);
  EXPECT_EQ(FFrame->lblProbe->Caption(), "Usable. TMS Smart Setup / version 2");
  // The exit code decides between usable and not usable; the printed text is shown in both cases.
  tms.Script("info", "out broken\nexit 1\n");
  FFrame->btnProbeClick(nullptr);
  EXPECT_EQ(FFrame->lblProbe->Caption(), "Not usable: broken");
  // No library search path was set in this test, so detection finds nothing, and it must leave the
  // folder typed by the user untouched.
  FFrame->btnDetectClick(nullptr);
  EXPECT_EQ(FFrame->lblProbe->Caption(), "No TMS Smart Setup folder found in the IDE library path.");
  EXPECT_EQ(FFrame->edtFolder->Text(), tms.Folder());
  EXPECT_FALSE(rtl::FileExists(SettingsFilePath())) << "nothing was saved";
}

// ---- dialogs over the UI requests ----

// Answers the UI requests like the plug-in would, from a table per command.
std::map<std::string, std::string> GAnswers;
// The requests in the order they came, written back as JSON text so that tests can compare them
// exactly.
Lines GRequests;
const char16_t* Answer(const char16_t* ARequest) {
  // Static because the caller gets a bare pointer into this string. It stays good only until the
  // next request, which overwrites it.
  static std::u16string answer;
  const rtl::TJson request = rtl::JsonParse(rtl::Utf16ToUtf8(ARequest));
  GRequests.push_back(rtl::JsonToString(request));
  // A command without an entry in the table gets an empty answer.
  answer = rtl::Utf8ToUtf16(GAnswers[request["cmd"].get<std::string>()]);
  return answer.c_str();
}

class Dialogs : public TSmartSetupTest {
 protected:
  Dialogs() {
    // Both tables are globals and outlive the fixture, so each test has to start by emptying them.
    GAnswers.clear();
    GRequests.clear();
    UiRequestHandler = &Answer;
  }
  ~Dialogs() override { UiRequestHandler = nullptr; }
};

TEST_F(Dialogs, RequestsWithoutAHandlerOrAnswerFail) {
  UiRequestHandler = nullptr;
  std::vector<TServerInfo> servers;
  std::string message;
  EXPECT_FALSE(UiServerList(servers, message));
  EXPECT_EQ(message, "no request handler");
  UiRequestHandler = &Answer;
  GAnswers["server-list"] = "not json";
  EXPECT_FALSE(UiServerList(servers, message));
  EXPECT_EQ(message, "malformed answer");
  // The call reports ok, but the servers member holds an error text where JSON is expected. That
  // text becomes the message, and the answer's own message "x" is passed over.
  GAnswers["server-list"] = R"({"ok": true, "servers": "Error: locked", "message": "x"})";
  EXPECT_FALSE(UiServerList(servers, message));
  EXPECT_EQ(message, "Error: locked");
  // The ids arrive as one text with a line for each; they are trimmed and blank lines dropped.
  GAnswers["sbom-list"] = R"({"ok": true, "ids": " a \n\nb\n"})";
  Lines ids;
  EXPECT_TRUE(UiSbomList(ids, message));
  EXPECT_EQ(ids, (Lines{"a", "b"}));
}

TEST_F(Dialogs, CredentialsOfferTmsAndKeepTheStoredCode) {
  // The server list fails and the caller asks for a server nobody knows, so the dialog has only
  // tms to offer. The failure is not shown in its info label.
  GAnswers["server-list"] = R"({"ok": false, "message": "tms is busy"})";
  GAnswers["credentials-get"] = R"({"ok": true, "email": "me@x.org", "hasCode": true})";
  GAnswers["credentials-set"] = R"({"ok": true, "message": "Credentials stored."})";
  Lines seen;
  // The scope plays the user while a modal form is up, so it has to exist before the dialog opens.
  vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
    auto* d = dynamic_cast<TfrmSmartSetupCredentials*>(&form);
    ASSERT_NE(d, nullptr);
    seen.push_back(d->cmbServer->Text() + "|" + d->edtEmail->Text() + "|" + d->lblCodeState->Caption());
    seen.push_back(d->lblInfo->Caption());
    d->edtEmail->SetText(" new@x.org ");
    d->btnSaveClick(nullptr);
    seen.push_back(d->lblInfo->Caption());
    // Ends the modal loop; the call that opened the dialog returns only after this.
    d->btnClose->Click();
  });
  ShowCredentialsDialog(nullptr, "elsewhere");
  EXPECT_EQ(seen, (Lines{"tms|me@x.org|A code is stored. Leave the field empty to keep it.", "",
                         "Saved for tms. Credentials stored."}));
  EXPECT_EQ(GRequests[0], R"({"cmd":"server-list"})");
  EXPECT_EQ(GRequests[1], R"({"cmd":"credentials-get","server":"tms"})");
  EXPECT_EQ(GRequests[2], R"({"cmd":"credentials-set","server":"tms","email":" new@x.org ","code":"","check":true})")
      << "the e-mail as typed (the plug-in trims it), no code: the stored one stays";
}

TEST_F(Dialogs, ServersAreListedAddedToggledAndRemovedOnlyWhenConfirmed) {
  // The servers member is a string that itself contains JSON, hence the doubled quoting. zip has
  // no enabled member, and api and API differ only in case.
  GAnswers["server-list"] = R"({"ok": true, "servers": "{\"tms\": {\"type\": \"api\", \"url\": \"https://a\", \"enabled\": true}, \"zip\": {\"type\": \"ZipFile\", \"url\": \"file:///z\"}, \"more\": {\"type\": \"API\"}}"})";
  GAnswers["server-enable"] = R"({"ok": true})";
  GAnswers["server-remove"] = R"({"ok": true})";
  Lines seen;
  vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
    // Removing a server opens a message box from inside this driver, which is then called again
    // for the box; that is why the box is checked for first.
    if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) {
      seen.push_back(box->Message());
      vcl::ClickButton(form, "No");
      return;
    }
    auto* d = dynamic_cast<TfrmSmartSetupServers*>(&form);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lvServers->Items()->Count(), 3);
    // A server without an enabled member is listed as not enabled.
    EXPECT_EQ(d->lvServers->Items()->Item(1)->SubItems()->Strings(2), "no");
    EXPECT_EQ(d->cmbType->Items()->Count(), 2) << "types once ignoring case";
    EXPECT_FALSE(d->btnToggle->Enabled());
    // The name field is empty, so this ends with a message and sends no request.
    d->btnAddClick(nullptr);
    seen.push_back(d->lblInfo->Caption());
    d->lvServers->Items()->Item(1)->SetSelected(true);
    EXPECT_TRUE(d->btnRemove->Enabled());
    // zip counts as disabled, so toggling asks for enabled true. The list is then requested again,
    // and the next step picks its row anew.
    d->btnToggleClick(nullptr);
    d->lvServers->Items()->Item(0)->SetSelected(true);
    d->btnRemoveClick(nullptr);
    d->btnClose->Click();
  });
  auto* dialog = vcl::CreateForm<TfrmSmartSetupServers>(nullptr);
  dialog->ShowModal();
  dialog->Free();
  EXPECT_EQ(seen, (Lines{"Please enter a name.", "Remove the server tms from the configuration?"}));
  // Three requests in all: the first listing, the toggle and the listing after it. Neither the
  // refused add nor the declined removal appears.
  EXPECT_EQ(GRequests, (Lines{R"({"cmd":"server-list"})", R"({"cmd":"server-enable","name":"zip","enabled":true})",
                              R"({"cmd":"server-list"})"}))
      << "No sent nothing";
}

TEST_F(Dialogs, RestoreNeedsAFileThatIsNotBlank) {
  std::vector<bool> enabled;
  vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
    auto* d = dynamic_cast<TfrmSmartSetupRestore*>(&form);
    ASSERT_NE(d, nullptr);
    // Sampled three times: with the field as opened, with blanks only, and with a path.
    enabled.push_back(d->btnOk->Enabled());
    d->edtFile->SetText("   ");
    enabled.push_back(d->btnOk->Enabled());
    d->edtFile->SetText(" /tmp/s.yaml ");
    enabled.push_back(d->btnOk->Enabled());
    d->chkLatest->SetChecked(true);
    d->btnOk->Click();
  });
  std::string file;
  bool latest = false, doRegister = false;
  // The path comes back trimmed. doRegister goes in as false, the driver does not touch its box,
  // and it still comes back true, so the dialog starts with it ticked.
  EXPECT_TRUE(ShowRestoreDialog(nullptr, file, latest, doRegister));
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(file, "/tmp/s.yaml");
  EXPECT_TRUE(latest);
  EXPECT_TRUE(doRegister);
}

// ---- the UI loader ----

TEST_F(Dialogs, TheLoaderRoutesTheWindowsRequestsAndSkipsTicksUnderAnotherModal) {
  rtl::IntfPtr<ISmartSetupUILoader> loader = CreateSmartSetupUILoader();
  int refreshes = 0, ticks = 0;
  std::vector<std::pair<int, std::string>> actions;
  loader->SetOnRefreshRequested([&] { ++refreshes; });
  loader->SetOnActionRequested([&](int id, const std::string& items) { actions.emplace_back(id, items); });
  loader->SetOnTick([&] { ++ticks; });
  // Throws for one command to show that an exception from the handler does not reach the window
  // but turns into an answer.
  loader->SetRequestHandler([](const std::string& r) -> std::string {
    if (r.find("boom") != std::string::npos) throw rtl::EInvalidCast("no");
    return R"({"ok": true, "ids": "x"})";
  });
  loader->SetDetailsHandler([](const std::string&) -> std::string { throw rtl::EInvalidOperation("gone"); });
  ASSERT_TRUE(loader->Open("en"));
  EXPECT_TRUE(loader->Open("en")) << "already open: no second window";
  std::string message;
  std::optional<rtl::TJson> raised = SendUiRequest(NewUiRequest("boom"), message);
  ASSERT_TRUE(raised);
  // The window is told only the class of the exception; its text, "no", goes to the log.
  EXPECT_EQ(rtl::JsonToString(*raised), R"({"ok":false,"message":"EInvalidCast"})");
  EXPECT_TRUE(Logged("[SmartSetup] [Error] A request from the product window failed: no"));
  // A failing details handler leaves the details empty, and the reason is again found in the log.
  EXPECT_EQ(zant::smartsetup::ProductWindow()->GetProductMeta("a").Details, "");
  EXPECT_TRUE(Logged("[SmartSetup] [Error] The product details for a could not be determined: gone"));

  zant::smartsetup::ProductWindow()->tbUpdateAll->Click();
  zant::smartsetup::ProductWindow()->tbRefresh->Click();
  // Starts at -1 so that a box driver that never ran can be told from one that saw 0 ticks.
  int seenDuring = -1;
  vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
    if (dynamic_cast<TfrmSmartSetupProducts*>(&form)) {
      // A modal box over the window: its ticks wait.
      vcl::TDialogDriverScope inner([&](vcl::TCustomForm& box) {
        // Another modal form is on top of the product window, so this tick must not reach the
        // handler; seenDuring stays 0.
        loader->Tick();
        seenDuring = ticks;
        vcl::ClickButton(box, "OK");
      });
      vcl::ShowMessage("over the window");
      // The box is gone and the same call gets through, which makes the single tick counted at the
      // end.
      loader->Tick();
      // Lets ShowModal return.
      form.Close();
    }
  });
  loader->ShowModal();
  EXPECT_EQ(seenDuring, 0);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(ticks, 1);
  // Update all arrives as action 1 with no items.
  EXPECT_EQ(actions, (std::vector<std::pair<int, std::string>>{{1, ""}}));
  EXPECT_FALSE(loader->IsOpen()) << "closed by the user";
  // Closing leaves the window object in place; it is freed by the next tick, not within its own
  // close.
  loader->Tick();
  EXPECT_EQ(zant::smartsetup::ProductWindow(), nullptr) << "the tick after the close freed the window";
  loader->SetRequestHandler(nullptr);
  loader->SetDetailsHandler(nullptr);
}

}  // namespace
}  // namespace smartsetuptest
