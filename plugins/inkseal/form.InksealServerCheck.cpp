// The signing server's check and certificate picker.
#include "form.InksealServerCheck.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.Inkseal.Controls.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Strings.h"
#include "rtl/Threads.h"
#include "vcl/Forms.h"

namespace zant::inkseal {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Runs a console tool against the signing server and shows its report, either as a list of checked
// stages or, in certificate mode, as a list to pick an alias from. Setup must come before the form
// is shown; DoShow then queues StartRun, a timer polls the process, and PollTimer hands a finished
// run to ShowReport or EndWithoutReport. List rows hold only indexes into FReport, so the rows and
// the report have to be cleared and filled together. UpdateButtons derives what may be clicked
// from the process and the selection, and the two functions at the end wrap the modal run.
void AddColumn(vcl::TListView* AView, const std::string& ACaption, int AWidth) {
  vcl::TListColumn* column = AView->Columns()->Add();
  column->SetCaption(ACaption);
  column->SetWidth(AWidth);
}

// Position and size are starting values, as the callers align the list afterwards. The selection
// stays visible without focus because the details memo describes the selected row.
vcl::TListView* MakeReport(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName) {
  auto* view = MakeControl<vcl::TListView>(AOwner, AParent, AName, 0, 0, 680, 150);
  view->SetViewStyle(vcl::TViewStyle::vsReport);
  view->SetRowSelect(true);
  view->SetReadOnly(true);
  view->SetHideSelection(false);
  return view;
}

}  // namespace

TfrmInksealServerCheck::TfrmInksealServerCheck(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmInksealServerCheck");
  SetCaption("Check connection - Zant Sealhouse Server");
  SetBorderStyle(vcl::bsSizeable);
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(680);
  SetClientHeight(540);
  Constraints()->SetMinWidth(560);
  Constraints()->SetMinHeight(420);

  pnlHeader = MakeControl<vcl::TPanel>(this, this, "pnlHeader", 0, 0, 680, 64);
  pnlHeader->SetAlign(vcl::alTop);
  pnlHeader->SetBevelOuter(vcl::bvNone);
  pnlHeader->SetCaption("");
  pnlHeader->SetParentBackground(false);
  lblSummary = MakeLabel(this, pnlHeader, "lblSummary", "", 12, 8, 656, 17);
  lblSummary->SetAnchors({vcl::TAnchorKind::akLeft, vcl::TAnchorKind::akTop, vcl::TAnchorKind::akRight});
  lblSummary->Font()->SetStyle({vcl::TFontStyle::fsBold});
  lblServer = MakeLabel(this, pnlHeader, "lblServer", "", 12, 28, 656, 15);
  lblServer->SetAnchors({vcl::TAnchorKind::akLeft, vcl::TAnchorKind::akTop, vcl::TAnchorKind::akRight});
  pbProgress = MakeControl<vcl::TProgressBar>(this, pnlHeader, "pbProgress", 12, 48, 656, 8);
  pbProgress->SetAnchors({vcl::TAnchorKind::akLeft, vcl::TAnchorKind::akTop, vcl::TAnchorKind::akRight});
  pbProgress->SetStyle(vcl::pbstMarquee);
  pbProgress->SetMarqueeInterval(30);

  lvCertificates = MakeReport(this, this, "lvCertificates");
  lvCertificates->SetAlign(vcl::alTop);
  // Controls aligned to the top stack by their Top value, so 64, the height of the header, puts
  // this list below it.
  lvCertificates->SetTop(64);
  AddColumn(lvCertificates, "Alias", 130);
  AddColumn(lvCertificates, "Certificate", 250);
  AddColumn(lvCertificates, "Issuer", 150);
  AddColumn(lvCertificates, "Valid to", 100);
  lvCertificates->OnSelectItem = vcl::TLVSelectItemEvent::Bind<&TfrmInksealServerCheck::CertificateSelect>(this);
  lvCertificates->OnDblClick = vcl::TNotifyEvent::Bind<&TfrmInksealServerCheck::CertificatesDblClick>(this);

  pnlBottom = MakeControl<vcl::TPanel>(this, this, "pnlBottom", 0, 499, 680, 41);
  pnlBottom->SetAlign(vcl::alBottom);
  pnlBottom->SetBevelOuter(vcl::bvNone);
  pnlBottom->SetCaption("");
  pnlBottom->SetParentBackground(false);
  chkSignTest = MakeControl<vcl::TCheckBox>(this, pnlBottom, "chkSignTest", 12, 12, 240, 17);
  chkSignTest->SetCaption("With probe signature");
  chkSignTest->SetHint("### Probe signature\nThe server signs a probe hash with the alias's certificate. That proves the "
                       "right \"sign\" and the token's PIN on the server with a real signature; no file is signed, and the "
                       "server records it in its audit as a probe. Without it the check stops before signing.");
  const vcl::TAnchors right{vcl::TAnchorKind::akTop, vcl::TAnchorKind::akRight};
  btnRun = MakeControl<vcl::TButton>(this, pnlBottom, "btnRun", 414, 8, 90, 25);
  btnRun->SetCaption("Check again");
  btnRun->SetAnchors(right);
  btnRun->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealServerCheck::RunClick>(this);
  btnApply = MakeControl<vcl::TButton>(this, pnlBottom, "btnApply", 510, 8, 80, 25);
  btnApply->SetCaption("Apply");
  btnApply->SetAnchors(right);
  // Enter applies the selected row. The button needs no click handler: its modal result closes the
  // dialog, and PickServerCertificate takes mrOk as the confirmation.
  btnApply->SetDefault(true);
  btnApply->SetModalResult(vcl::mrOk);
  btnClose = MakeControl<vcl::TButton>(this, pnlBottom, "btnClose", 596, 8, 80, 25);
  btnClose->SetCaption("Close");
  btnClose->SetAnchors(right);
  // Esc clicks this button, so it takes the same way through CloseClick and also cancels a running
  // process.
  btnClose->SetCancel(true);
  btnClose->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealServerCheck::CloseClick>(this);

  // The memo ends at 403 + 96 = 499, where the button panel starts, so with both aligned to the
  // bottom it stays above the buttons.
  memDetails = MakeControl<vcl::TMemo>(this, this, "memDetails", 0, 403, 680, 96);
  memDetails->SetAlign(vcl::alBottom);
  memDetails->SetReadOnly(true);
  memDetails->SetScrollBars(vcl::ssVertical);
  memDetails->SetText("");

  lvStages = MakeReport(this, this, "lvStages");
  // Takes the height the others leave: 540 - 64 - 150 - 96 - 41 = 189 pixels with the certificate
  // list, and 339 when Setup hides that list.
  lvStages->SetAlign(vcl::alClient);
  AddColumn(lvStages, "Step", 130);
  AddColumn(lvStages, "Result", 80);
  AddColumn(lvStages, "Message", 420);
  lvStages->OnSelectItem = vcl::TLVSelectItemEvent::Bind<&TfrmInksealServerCheck::StageSelect>(this);

  tmrPoll = new vcl::TTimer(this);
  tmrPoll->SetName("tmrPoll");
  // Stays off until StartRun has a started process to poll.
  tmrPoll->SetEnabled(false);
  tmrPoll->SetInterval(100);
  tmrPoll->SetOnTimer(vcl::TNotifyEvent::Bind<&TfrmInksealServerCheck::PollTimer>(this));

  // Both calls get the whole form, so they come after the last control is created. Texts set
  // later, as in Setup, have to go through Loc themselves.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

TfrmInksealServerCheck::~TfrmInksealServerCheck() {
  // The closure queued by DoShow captures this form; left in the queue, it would run on a
  // destroyed object.
  rtl::TThread::RemoveQueuedEvents(this);
  tmrPoll->SetEnabled(false);
  FProcess.reset();
}

// Keeps a copy of the settings, so every repeat through btnRun checks the same values the dialog
// was opened with. The mode decides which of the two option sets is visible: the certificate list
// with Apply, or the probe checkbox.
void TfrmInksealServerCheck::Setup(const TInksealSettings& ASettings, TServerCliCommand ACommand) {
  FSettings = ASettings;
  FCommand = ACommand;
  const std::string login = ASettings.CodeSignServerAuth == csaClientCertificate
                                ? Loc("ServerCheck.LoginClientCert", "client certificate (mTLS)")
                                : Loc("ServerCheck.LoginToken", "sign token");
  lblServer->SetCaption(
      LocFmt("ServerCheck.ServerLine", "Server: %s - login with %s", rtl::Trim(ASettings.CodeSignServerUrl), login));
  const bool certificates = ACommand == sccCertificates;
  lvCertificates->SetVisible(certificates);
  btnApply->SetVisible(certificates);
  chkSignTest->SetVisible(!certificates);
  if (certificates) {
    SetCaption(Loc("ServerCheck.SelectCaption", "Select certificate - Zant Sealhouse Server"));
    btnRun->SetCaption(Loc("ServerCheck.Reload", "Reload"));
    btnClose->SetCaption(Loc("ServerCheck.Cancel", "Cancel"));
  }
  // A probe signature needs an alias to sign with. An alias of blanks only counts as none.
  chkSignTest->SetEnabled(!rtl::Trim(ASettings.CodeSignServerAlias).empty());
  UpdateButtons();
}

void TfrmInksealServerCheck::DoShow() {
  plugin::TBaseForm::DoShow();
  // A form can be shown more than once; only the first time starts a run by itself.
  if (FStarted) return;
  FStarted = true;
  // ForceQueue defers the call even on the main thread, so the run starts from the message loop
  // after the showing is done and not in the middle of it.
  rtl::TThread::ForceQueue(this, [this] {
    // If the dialog was already closed before the queue got here, no process is started.
    if (ModalResult() == vcl::mrNone) StartRun();
  });
}

// Reads the live list, so it must be called before the form is freed. No selected row, or an index
// outside the report, gives an empty string.
std::string TfrmInksealServerCheck::SelectedAlias() const {
  const vcl::TListItem* item = lvCertificates->Selected();
  if (!item) return {};
  const auto index = reinterpret_cast<size_t>(item->Data());
  return index < FReport.Certificates.size() ? FReport.Certificates[index].Alias : std::string();
}

void TfrmInksealServerCheck::StartRun() {
  // The old run is shut down first, so that no timer tick can bring its result into the emptied
  // lists.
  tmrPoll->SetEnabled(false);
  FProcess.reset();
  FReport = TServerCheckReport();
  lvStages->Items()->Clear();
  lvCertificates->Items()->Clear();
  memDetails->SetText("");
  // The box counts only if the user can see and use it: it is hidden in certificate mode and
  // disabled without an alias. It has to be read before UpdateButtons below greys it for the run,
  // or the tick would be lost.
  const bool probe = chkSignTest->Visible() && chkSignTest->Enabled() && chkSignTest->Checked();
  std::string line, error;
  std::vector<std::string> removed;
  // When no command line can be built, the reason goes to the details memo and no process is
  // created.
  if (!BuildServerCliCommand(FSettings, FCommand, probe, line, removed, error)) {
    EndWithoutReport(error);
    return;
  }
  lblSummary->SetCaption(FCommand == sccCertificates ? Loc("ServerCheck.Loading", "Loading the certificates...")
                                                     : Loc("ServerCheck.Checking", "Checking the connection..."));
  pbProgress->SetVisible(true);
  FProcess = std::make_unique<TSignToolProcess>("SealhouseConfigCLI");
  if (!FProcess->Start(line, ServerCheckTimeout(FSettings), removed)) {
    EndWithoutReport(FProcess->ResultInfo().ErrorMessage);
    return;
  }
  tmrPoll->SetEnabled(true);
  // Called after the start, because Running() is true only now and the buttons have to be locked
  // for the run.
  UpdateButtons();
}

// Runs on the form's own thread every 100 ms and returns at once while the tool works, which keeps
// the window usable during the check.
void TfrmInksealServerCheck::PollTimer(vcl::TObject*) {
  if (!FProcess) {
    tmrPoll->SetEnabled(false);
    return;
  }
  if (FProcess->Poll()) return;
  // Stopped before the result is looked at, so a run is evaluated once.
  tmrPoll->SetEnabled(false);
  const TSignToolResult info = FProcess->ResultInfo();
  // Tested before the error message, so a cancelled run is not presented as a failed one; the
  // texts stay as they are.
  if (info.Cancelled) {
    UpdateButtons();
    return;
  }
  if (!info.ErrorMessage.empty()) {
    EndWithoutReport(info.ErrorMessage);
    return;
  }
  std::string error;
  // The exit code is not judged here but passed to the parser with the output, so a tool that
  // ended with an error code can still deliver a report naming the failed stage.
  if (!ParseServerCheckReport(info.Output, info.ExitCode, FReport, error)) {
    EndWithoutReport(error);
    return;
  }
  ShowReport();
}

void TfrmInksealServerCheck::ShowReport() {
  pbProgress->SetVisible(false);
  lvStages->Items()->BeginUpdate();
  for (size_t i = 0; i < FReport.Stages.size(); ++i) {
    const TServerStage& stage = FReport.Stages[i];
    vcl::TListItem* item = lvStages->Items()->Add();
    item->SetCaption(StageCaption(stage.Name));
    item->SubItems()->Add(StatusCaption(stage.Status));
    item->SubItems()->Add(stage.Message);
    // The data pointer carries the index itself, so row 0 holds a null value. Readers must
    // therefore test the row for null and the index against the report, never the data for null.
    item->SetData(reinterpret_cast<void*>(i));
  }
  lvStages->Items()->EndUpdate();
  const bool certificates = FCommand == sccCertificates;
  if (certificates) {
    lvCertificates->Items()->BeginUpdate();
    for (size_t i = 0; i < FReport.Certificates.size(); ++i) {
      const TServerCertificate& cert = FReport.Certificates[i];
      vcl::TListItem* item = lvCertificates->Items()->Add();
      item->SetCaption(cert.Alias);
      item->SubItems()->Add(cert.Subject);
      item->SubItems()->Add(cert.Issuer);
      item->SubItems()->Add(cert.ValidTo);
      item->SetData(reinterpret_cast<void*>(i));
    }
    lvCertificates->Items()->EndUpdate();
  }
  // A failed stage outranks everything else in the summary, in certificate mode too. Then comes
  // the certificate count, so warnings change the summary only in the plain check.
  const bool failed = !FReport.FailedStage.empty();
  if (failed)
    lblSummary->SetCaption(LocFmt("ServerCheck.SummaryFailed", "Failed at: %s", StageCaption(FReport.FailedStage)));
  else if (certificates)
    lblSummary->SetCaption(LocFmt("ServerCheck.SummaryCertificates", "The account sees %d certificate(s).",
                                  static_cast<int>(FReport.Certificates.size())));
  else if (FReport.HasWarnings)
    lblSummary->SetCaption(Loc("ServerCheck.SummaryWarnings", "The connection works - with warnings."));
  else
    lblSummary->SetCaption(Loc("ServerCheck.SummaryOk", "The connection works."));

  // Only a certificate run without a failed stage preselects a certificate. A failed one goes to
  // the other branch, where the failing stage matters more.
  if (certificates && !failed) {
    const std::string alias = rtl::Trim(FSettings.CodeSignServerAlias);
    bool found = false;
    for (int i = 0; i < lvCertificates->Items()->Count() && !alias.empty(); ++i) {
      vcl::TListItem* item = lvCertificates->Items()->Item(i);
      // The comparison ignores case, so a configured "codesign" finds a row "CodeSign". An empty
      // alias never enters the loop.
      if (rtl::SameText(item->Caption(), alias)) {
        // Selecting the row raises CertificateSelect, which fills the memo and enables Apply.
        item->SetSelected(true);
        item->MakeVisible(false);
        found = true;
        break;
      }
    }
    // No row is selected in this case, so Apply stays disabled until the user picks one.
    if (!alias.empty() && !found)
      memDetails->SetText(LocFmt("ServerCheck.AliasNotListed",
                                 "The configured alias \"%s\" is not in the list: it does not exist on the server, or this "
                                 "account has no right on it. The setting keeps it until you apply another certificate.",
                                 alias));
  } else {
    // Looks for the first failure and only then for the first warning, as the second loop is
    // skipped once chosen is set. With a warning in stage 1 and a failure in stage 2, chosen
    // becomes 2.
    int chosen = -1;
    for (size_t i = 0; i < FReport.Stages.size() && chosen < 0; ++i)
      if (FReport.Stages[i].Status == sssFailed) chosen = static_cast<int>(i);
    for (size_t i = 0; i < FReport.Stages.size() && chosen < 0; ++i)
      if (FReport.Stages[i].Status == sssWarning) chosen = static_cast<int>(i);
    if (chosen >= 0) {
      // The stage index is also the row index, because the rows were added in report order to an
      // emptied list.
      vcl::TListItem* item = lvStages->Items()->Item(chosen);
      item->SetSelected(true);
      item->MakeVisible(false);
    }
  }
  UpdateButtons();
}

// The common end of a run that has nothing to list: no command line, no start, a process error or
// unreadable output. The summary stays general and the reason goes to the memo.
void TfrmInksealServerCheck::EndWithoutReport(const std::string& AText) {
  tmrPoll->SetEnabled(false);
  pbProgress->SetVisible(false);
  lblSummary->SetCaption(Loc("ServerCheck.NoResult", "No result."));
  memDetails->SetText(AText);
  UpdateButtons();
}

void TfrmInksealServerCheck::UpdateButtons() {
  // Everything that could start a second run or take a row from a half-finished one is locked.
  // Close is left alone, so the user can still abort.
  if (Running()) {
    btnRun->SetEnabled(false);
    chkSignTest->SetEnabled(false);
    btnApply->SetEnabled(false);
    return;
  }
  btnRun->SetEnabled(true);
  chkSignTest->SetEnabled(!rtl::Trim(FSettings.CodeSignServerAlias).empty());
  btnApply->SetEnabled(FCommand == sccCertificates && lvCertificates->Selected() != nullptr);
}

void TfrmInksealServerCheck::RunClick(vcl::TObject*) { StartRun(); }

void TfrmInksealServerCheck::CloseClick(vcl::TObject*) {
  // The timer goes first, so PollTimer does not handle the process that is cancelled next.
  tmrPoll->SetEnabled(false);
  if (Running()) FProcess->Cancel();
  SetModalResult(vcl::mrCancel);
}

void TfrmInksealServerCheck::CertificatesDblClick(vcl::TObject*) {
  // Follows the state of Apply, so a double click does nothing during a run, without a selected
  // row or in the plain check.
  if (btnApply->Visible() && btnApply->Enabled()) SetModalResult(vcl::mrOk);
}

void TfrmInksealServerCheck::StageSelect(vcl::TObject*, vcl::TListItem* AItem, bool ASelected) {
  // The event also comes for the row that loses the selection; its text must not replace that of
  // the new one.
  if (!ASelected || !AItem) return;
  const auto index = reinterpret_cast<size_t>(AItem->Data());
  if (index >= FReport.Stages.size()) return;
  const TServerStage& stage = FReport.Stages[index];
  std::string text = stage.Message;
  // Builds the message, one "Name: Value" line for each detail and, after an empty line, the
  // remedy if there is one.
  for (const TServerStageDetail& detail : stage.Details) text += "\r\n" + detail.Name + ": " + detail.Value;
  if (!stage.Hint.empty()) text += "\r\n\r\n" + LocFmt("ServerCheck.Remedy", "Remedy: %s", stage.Hint);
  memDetails->SetText(text);
}

void TfrmInksealServerCheck::CertificateSelect(vcl::TObject*, vcl::TListItem* AItem, bool ASelected) {
  if (ASelected && AItem) {
    const auto index = reinterpret_cast<size_t>(AItem->Data());
    if (index < FReport.Certificates.size()) {
      const TServerCertificate& cert = FReport.Certificates[index];
      memDetails->SetText(LocFmt("ServerCheck.CertSubject", "Subject: %s", cert.Subject) + "\r\n" +
                          LocFmt("ServerCheck.CertIssuer", "Issuer: %s", cert.Issuer) + "\r\n" +
                          LocFmt("ServerCheck.CertValidTo", "Valid to: %s", cert.ValidTo) + "\r\n" +
                          LocFmt("ServerCheck.CertKeyType", "Key on the server: %s", cert.KeyType) + "\r\n" +
                          LocFmt("ServerCheck.CertSha1", "SHA-1: %s", cert.Sha1));
    }
  }
  // Also runs when a row is deselected, unlike the early return in StageSelect, because Apply has
  // to be disabled again.
  UpdateButtons();
}

namespace {

// Shows the dialog and frees it; the modal result and the alias of the selected row.
vcl::TModalResult RunServerCheckDialog(const TInksealSettings& ASettings, TServerCliCommand ACommand, std::string& AAlias) {
  auto* dialog = vcl::CreateForm<TfrmInksealServerCheck>(vcl::Application);
  vcl::TModalResult result = vcl::mrNone;
  try {
    dialog->Setup(ASettings, ACommand);
    result = dialog->ShowModal();
    // Has to be read while the form and its rows still exist. It is filled after a cancel as well,
    // so callers must check the result.
    AAlias = dialog->SelectedAlias();
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  return result;
}

}  // namespace

void ShowConnectionCheck(const TInksealSettings& ASettings) {
  std::string alias;
  RunServerCheckDialog(ASettings, sccCheck, alias);
}

bool PickServerCertificate(const TInksealSettings& ASettings, std::string& AAlias) {
  std::string alias;
  const bool picked = RunServerCheckDialog(ASettings, sccCertificates, alias) == vcl::mrOk && !alias.empty();
  // After a cancel, or without a selected row, the caller's alias stays untouched.
  if (picked) AAlias = alias;
  return picked;
}

}  // namespace zant::inkseal
