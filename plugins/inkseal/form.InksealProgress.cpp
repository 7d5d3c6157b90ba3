// The signing run's progress dialog.
#include "form.InksealProgress.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Strings.h"
#include "rtl/Threads.h"
#include "vcl/Forms.h"

namespace zant::inkseal {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Runs signtool in one or two stages while a modal dialog stays responsive. RunSignProgress
// creates the form, calls Setup and shows it; DoShow queues the signing stage, StartStage launches
// the process, and a timer polls it until FinishStage evaluates the result and either starts the
// verification, closes the dialog or shows a failure. FOutcome collects the results along the way
// and is what the caller receives. FCompletedOutput holds the text of finished stages, to which
// the output of the running process is added for display.
bool EndsWithLineBreak(const std::string& AText) { return !AText.empty() && (AText.back() == '\n' || AText.back() == '\r'); }

// A control owned by the form (so that it is localised with it) on AParent.
template <class T>
T* Make(vcl::TWinControl* AParent, const char* AName, int ALeft, int ATop, int AWidth, int AHeight) {
  // AParent becomes owner and parent at once; the callers here pass the form itself, so the form
  // frees the controls.
  T* control = new T(AParent);
  control->SetName(AName);
  control->SetParent(AParent);
  control->SetBounds(ALeft, ATop, AWidth, AHeight);
  return control;
}

}  // namespace

TfrmInksealProgress::TfrmInksealProgress(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmInksealProgress");
  SetCaption("Code signing");
  SetBorderStyle(vcl::bsDialog);
  // No title bar icons: the dialog is meant to be left through its button, whose handler deals
  // with a running process.
  SetBorderIcons({});
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(560);
  SetClientHeight(300);
  lblStep = Make<vcl::TLabel>(this, "lblStep", 16, 16, 528, 15);
  lblStep->SetAutoSize(false);
  lblStep->SetCaption("Signing...");
  lblFile = Make<vcl::TLabel>(this, "lblFile", 16, 40, 528, 30);
  lblFile->SetAutoSize(false);
  lblFile->SetWordWrap(true);
  lblFile->SetCaption("-");
  pbProgress = Make<vcl::TProgressBar>(this, "pbProgress", 16, 78, 528, 12);
  pbProgress->SetStyle(vcl::pbstMarquee);
  pbProgress->SetMarqueeInterval(30);
  memOutput = Make<vcl::TMemo>(this, "memOutput", 16, 102, 528, 146);
  memOutput->SetReadOnly(true);
  memOutput->SetScrollBars(vcl::ssVertical);
  // A VCL control may take its name as its text when the name is set, so the memo is emptied
  // explicitly.
  memOutput->SetText("");
  btnCancel = Make<vcl::TButton>(this, "btnCancel", 464, 260, 80, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealProgress::CancelClick>(this);
  tmrPoll = new vcl::TTimer(this);
  tmrPoll->SetName("tmrPoll");
  // Off until a process has started; StartStage switches it on.
  tmrPoll->SetEnabled(false);
  tmrPoll->SetInterval(100);
  tmrPoll->SetOnTimer(vcl::TNotifyEvent::Bind<&TfrmInksealProgress::PollTimer>(this));

  // Comes after all controls exist, and before Setup fills in the file name, which is not a text
  // to translate.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

TfrmInksealProgress::~TfrmInksealProgress() {
  // The start queued by DoShow captures this and must not run on a destroyed form. The process
  // object then goes before the temporary files its command may use.
  rtl::TThread::RemoveQueuedEvents(this);
  tmrPoll->SetEnabled(false);
  FProcess.reset();
  FSignCommand.DeleteTempFiles();
}

void TfrmInksealProgress::Setup(const TInksealSettings& ASettings, const TSignTarget& ATarget, bool ACloseOnFailure) {
  FSettings = ASettings;
  FTarget = ATarget;
  FCloseOnFailure = ACloseOnFailure;
  lblFile->SetCaption(ATarget.FileName);
}

void TfrmInksealProgress::DoShow() {
  plugin::TBaseForm::DoShow();
  // The form can be shown more than once, but the run starts only the first time.
  if (FStarted) return;
  FStarted = true;
  // Started from the modal loop: a result set while the form is being shown would be reset by ShowModal.
  rtl::TThread::ForceQueue(this, [this] {
    if (ModalResult() == vcl::mrNone) StartStage(ssSigning);
  });
}

void TfrmInksealProgress::AppendCompleted(const std::string& AText) {
  FCompletedOutput += AText;
  memOutput->SetText(FCompletedOutput);
  memOutput->SetSelStart(memOutput->GetTextLen());
}

void TfrmInksealProgress::StartStage(TSignStage AStage) {
  FStage = AStage;
  std::string line, error;
  std::vector<std::string> removed;
  bool built;
  if (AStage == ssSigning) {
    lblStep->SetCaption(Loc("Progress.Signing", "Signing the file..."));
    built = BuildSignCommand(FSettings, FTarget, FSignCommand, error);
    line = FSignCommand.CommandLine;
    // Only the signing stage names variables to remove; for the verification the list stays empty.
    removed = FSignCommand.RemovedVariables;
  } else {
    lblStep->SetCaption(Loc("Progress.Verifying", "Verifying the signature..."));
    built = BuildVerifyCommand(FSettings, FTarget.FileName, line, error);
  }
  if (!built) {
    // FOutcome has no field for a verification that could not be built: VerifyRan stays false and
    // the error appears only in the dialog.
    if (AStage == ssSigning) FOutcome.SignResult.ErrorMessage = error;
    ShowFailure(error);
    return;
  }
  // The memo gets the masked form, while Start below receives the real command line.
  AppendCompleted(MaskCommandLine(line) + "\r\n");
  FProcess = std::make_unique<TSignToolProcess>("signtool");
  if (FProcess->Start(line, FSettings.TimeoutSeconds, removed)) {
    tmrPoll->SetEnabled(true);
    return;
  }
  const TSignToolResult info = FProcess->ResultInfo();
  if (AStage == ssSigning) FOutcome.SignResult = info;
  ShowFailure(info.ErrorMessage);
}

void TfrmInksealProgress::PollTimer(vcl::TObject*) {
  if (!FProcess) {
    tmrPoll->SetEnabled(false);
    return;
  }
  RefreshOutput();
  // True means still running, so the next tick looks again.
  if (FProcess->Poll()) return;
  tmrPoll->SetEnabled(false);
  // Fetches what arrived since the refresh above. FinishStage does not write the process output to
  // the memo itself, so a failure would otherwise lack the last lines.
  RefreshOutput();
  FinishStage();
}

void TfrmInksealProgress::RefreshOutput() {
  const std::string text = FCompletedOutput + (FProcess ? FProcess->CurrentOutput() : std::string());
  // Unchanged text is not set again, as that would move the caret to the end every 100 ms while
  // the user is reading or selecting.
  if (memOutput->Text() == text) return;
  memOutput->SetText(text);
  memOutput->SetSelStart(memOutput->GetTextLen());
}

void TfrmInksealProgress::FinishStage() {
  // A copy, because StartStage below replaces FProcess while the result is still in scope.
  const TSignToolResult info = FProcess->ResultInfo();
  FCompletedOutput += info.Output;
  // Output ending in "Done" gets a line break, so that the verification's command line starts on a
  // line of its own.
  if (!FCompletedOutput.empty() && !EndsWithLineBreak(FCompletedOutput)) FCompletedOutput += "\r\n";
  if (FStage == ssSigning) {
    FOutcome.SignResult = info;
    // The files are needed only for signing and go before the verification starts. The empty
    // command leaves the destructor nothing of this stage to delete.
    FSignCommand.DeleteTempFiles();
    FSignCommand = TSignCommand();
    // The order decides the message: a cancelled run shows no failure, then an error message
    // outranks a diagnostic, and the bare exit code is the last resort.
    if (info.Cancelled) {
      FOutcome.Cancelled = true;
      SetModalResult(vcl::mrCancel);
    } else if (info.Success) {
      FOutcome.Signed = true;
      if (FSettings.VerifyAfterSign)
        StartStage(ssVerifying);
      else
        SetModalResult(vcl::mrOk);
    } else if (!info.ErrorMessage.empty()) {
      ShowFailure(info.ErrorMessage);
    } else if (!info.Diagnostic.empty()) {
      ShowFailure(info.Diagnostic);
      // The hint goes into the memo only, not into FCompletedOutput. It stays visible because
      // ShowFailure has stopped the timer that would overwrite it.
      std::string text = memOutput->Text();
      if (!EndsWithLineBreak(text)) text += "\r\n";
      text += "\r\n" + Loc("Progress.ServerCheckHint",
                           "Next step: Tools > Options > Zant > Inkseal, \"Check connection...\" tests the way to the "
                           "server step by step and names the remedy.");
      memOutput->SetText(text);
      memOutput->SetSelStart(memOutput->GetTextLen());
    } else {
      ShowFailure(LocFmt("Progress.ExitCode", "signtool exited with code %d - the file is not signed.", info.ExitCode));
    }
    return;
  }
  FOutcome.VerifyRan = true;
  FOutcome.VerifyResult = info;
  // Cancelling the verification still closes with mrOk, since the file is already signed by then.
  if (info.Cancelled || info.Success)
    SetModalResult(vcl::mrOk);
  else
    ShowFailure(Loc("Progress.VerifyFailed", "The file was signed, but verifying the signature failed."));
}

void TfrmInksealProgress::ShowFailure(const std::string& AText) {
  // From here on the button only closes the dialog; CancelClick no longer touches the process.
  FFailed = true;
  tmrPoll->SetEnabled(false);
  pbProgress->SetStyle(vcl::pbstNormal);
  pbProgress->SetPosition(0);
  lblStep->SetCaption(AText);
  btnCancel->SetCaption(Loc("Progress.Close", "Close"));
  if (rtl::Trim(memOutput->Text()).empty()) memOutput->SetText(FCompletedOutput);
  // An unattended run has nobody to press Close, so the dialog ends itself.
  if (FCloseOnFailure) SetModalResult(vcl::mrAbort);
}

void TfrmInksealProgress::CancelClick(vcl::TObject*) {
  if (!FFailed && FProcess && FProcess->Running()) {
    FProcess->Cancel();
    // Polls at once instead of waiting for the next tick. If the process has not ended yet, the
    // timer carries on and collects the result later.
    PollTimer(nullptr);
    return;
  }
  SetModalResult(vcl::mrCancel);
}

TSignProgressOutcome RunSignProgress(const TInksealSettings& ASettings, const std::string& ARunName,
                                     const TSignTarget& ATarget, bool ACloseOnFailure) {
  auto* dialog = vcl::CreateForm<TfrmInksealProgress>(vcl::Application);
  TSignProgressOutcome outcome;
  try {
    dialog->SetCaption(LocFmt("Progress.Caption", "Code signing - %s", ARunName));
    dialog->Setup(ASettings, ATarget, ACloseOnFailure);
    dialog->ShowModal();
    // Outcome returns a reference into the form, so it is copied before Free. The modal result is
    // not used: after a failed verification the user closes with mrCancel, yet Signed remains
    // true.
    outcome = dialog->Outcome();
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  return outcome;
}

}  // namespace zant::inkseal
