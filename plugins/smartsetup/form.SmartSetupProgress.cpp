// The progress window.
#include "form.SmartSetupProgress.h"

#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "vcl/Forms.h"
#include <algorithm>
#include <vector>

#include "rtl/Strings.h"

namespace zant::smartsetup {

using plugin::Loc;

namespace {
// Once the memo holds 2000 lines, AppendLine drops 500 in one go, so the next trim is about 500
// lines away instead of coming with each new line.
constexpr int kMaxLines = 2000;
constexpr int kTrimLines = 500;
// The single progress window, or null. ShowProgress creates it and FreeProgress destroys it; the
// other free functions do nothing, or return false or null, while it is null.
TfrmSmartSetupProgress* GProgress = nullptr;
// Read by CreateParams, so it has to be set before the window is created.
rtl::HWND GParent = nullptr;
}  // namespace

TfrmSmartSetupProgress::TfrmSmartSetupProgress(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmSmartSetupProgress");
  SetCaption("TMS Smart Setup - running");
  SetClientWidth(624);
  SetClientHeight(441);
  SetPosition(vcl::poScreenCenter);
  OnCloseQuery = vcl::TCloseQueryEvent::Bind<&TfrmSmartSetupProgress::FormCloseQuery>(this);
  lblStep = new vcl::TLabel(this);
  lblStep->SetName("lblStep");
  lblStep->SetParent(this);
  lblStep->SetAlign(vcl::alTop);
  lblStep->SetAutoSize(false);
  lblStep->SetHeight(33);
  lblStep->SetLayout(vcl::tlCenter);
  lblStep->SetCaption("Starting...");
  pnlButtons = new vcl::TPanel(this);
  pnlButtons->SetName("pnlButtons");
  pnlButtons->SetParent(this);
  pnlButtons->SetAlign(vcl::alBottom);
  pnlButtons->SetHeight(51);
  pnlButtons->SetCaption("");
  pnlButtons->SetBevelOuter(vcl::bvNone);
  for (auto* side : {pnlButtons->Padding()}) {
    side->SetLeft(8);
    side->SetTop(8);
    side->SetRight(8);
    side->SetBottom(8);
  }
  memOutput = new vcl::TMemo(this);
  memOutput->SetName("memOutput");
  memOutput->SetParent(this);
  memOutput->SetAlign(vcl::alClient);
  memOutput->Font()->SetName("Consolas");
  memOutput->Font()->SetHeight(-12);
  memOutput->SetReadOnly(true);
  memOutput->SetScrollBars(vcl::ssBoth);
  memOutput->SetWordWrap(false);
  btnCancel = new vcl::TButton(this);
  btnCancel->SetName("btnCancel");
  btnCancel->SetParent(pnlButtons);
  // In the 624 pixel wide client area Cancel ends at 496 and Close spans 504 to 614, which leaves
  // a gap of 8 and a right margin of 10. The right anchors keep these distances when the window is
  // resized.
  btnCancel->SetBounds(386, 12, 110, 27);
  btnCancel->SetAnchors({vcl::akTop, vcl::akRight});
  btnCancel->SetCaption("Cancel");
  btnCancel->OnClick = vcl::TNotifyEvent::Bind<&TfrmSmartSetupProgress::btnCancelClick>(this);
  btnClose = new vcl::TButton(this);
  btnClose->SetName("btnClose");
  btnClose->SetParent(pnlButtons);
  btnClose->SetBounds(504, 12, 110, 27);
  btnClose->SetAnchors({vcl::akTop, vcl::akRight});
  btnClose->SetCaption("Close");
  btnClose->SetEnabled(false);
  btnClose->OnClick = vcl::TNotifyEvent::Bind<&TfrmSmartSetupProgress::btnCloseClick>(this);
  // Comes after the names and captions are set; a SetCaption after it would overwrite a translated
  // text.
  plugin::LocalizeComponent(this);
}

void TfrmSmartSetupProgress::CreateParams(vcl::TCreateParams& Params) {
  plugin::TBaseForm::CreateParams(Params);
  // With a parent handle the window is owned by that window, and dropping WS_EX_APPWINDOW stops it
  // from forcing a taskbar button of its own. Without one the base class's parameters stay as they
  // are.
  if (GParent) {
    Params.WndParent = GParent;
    Params.ExStyle &= ~vcl::WS_EX_APPWINDOW;
  }
}

// Starts a run if none is active, otherwise moves the active run on to its next step. Only the
// start of a run clears the output and the cancel state, so the output of later steps is added
// below that of earlier ones.
void TfrmSmartSetupProgress::SetStep(const std::string& AStep, bool AChangesPackages) {
  if (AStep.empty()) return;
  // Stored before the check for a repeated step, so a call with the same step text can still
  // change the flag. Finish uses the value of the last call.
  FChangesPackages = AChangesPackages;
  if (FRunning && AStep == FStep) return;
  if (!FRunning) {
    FRunning = true;
    memOutput->Lines()->Clear();
    FTrimmed = FCancelling = FCancelRequested = false;
    btnCancel->SetEnabled(true);
    btnClose->SetEnabled(false);
  }
  FStep = AStep;
  // After a cancel click the label keeps its cancelling text even when another step begins.
  if (!FCancelling) lblStep->SetCaption(AStep);
}

void TfrmSmartSetupProgress::AppendLine(const std::string& ALine) {
  rtl::TStrings* lines = memOutput->Lines();
  if (lines->Count() >= kMaxLines) {
    // The 500 oldest output lines go at once (behind the notice, which comes with the first trim of a run);
    // the text is set in one step, so the trim costs one redraw.
    std::vector<std::string> kept;
    kept.reserve(static_cast<size_t>(lines->Count()));
    for (int i = 0; i < lines->Count(); ++i) kept.push_back(lines->Strings(i));
    if (!FTrimmed) {
      FTrimmed = true;
      kept.insert(kept.begin(), Loc("Progress.Trimmed", "(Earlier lines are no longer shown here - the complete "
                                                        "output is in the Zant tab of the message window.)"));
    }
    // Index 0 holds the notice and is never dropped, hence the size less one. On the first trim
    // 2000 lines plus the notice make 2001, and 1501 remain; on later ones 2000 become 1500. The
    // new line is added after that.
    const size_t drop = std::min<size_t>(kTrimLines, kept.size() - 1);
    kept.erase(kept.begin() + 1, kept.begin() + 1 + static_cast<std::ptrdiff_t>(drop));
    std::string text;
    for (const std::string& line : kept) text += line + "\r\n";
    memOutput->SetText(text);
  }
  lines->Add(ALine);
  // The caret after the last character, nothing selected, scrolled into view.
  memOutput->SetCaretPos({1 << 20, std::max(0, lines->Count() - 1)});
}

// Ends the run and unlocks closing. A second call, or one before any step was set, returns at
// once, so the closing lines appear once per run.
void TfrmSmartSetupProgress::Finish(TSmartSetupRunOutcome AOutcome) {
  if (!FRunning) return;
  FRunning = false;
  FStep.clear();
  btnCancel->SetEnabled(false);
  btnClose->SetEnabled(true);
  // An outcome other than roSucceeded and roFailed is reported as cancelled.
  const std::string text = AOutcome == roSucceeded ? Loc("Progress.Done", "Finished.")
                           : AOutcome == roFailed  ? Loc("Progress.Failed", "Failed - the output above has the details.")
                                                   : Loc("Progress.Cancelled", "Cancelled.");
  AppendLine("");
  AppendLine(text);
  if (FChangesPackages) {
    const std::string restart = Loc("Common.RestartIde",
                                    "The IDE should be restarted so it picks up the changed packages - until then it "
                                    "keeps working with the ones loaded at startup.");
    lblStep->SetCaption(text + "   " + restart);
    AppendLine(restart);
  } else {
    lblStep->SetCaption(text);
  }
}

void TfrmSmartSetupProgress::btnCancelClick(vcl::TObject*) {
  // Two flags, because they end differently: FCancelRequested is reset when TakeCancelRequest
  // reads it, while FCancelling lasts until the next run starts and protects the label text.
  FCancelRequested = FCancelling = true;
  btnCancel->SetEnabled(false);
  lblStep->SetCaption(Loc("Progress.Cancelling", "Cancelling - waiting for the current step to stop..."));
}

// Hands out a click once: the first call after it returns true, later ones false. The window
// itself stops nothing; the caller has to poll this and act on it.
bool TfrmSmartSetupProgress::TakeCancelRequest() {
  const bool requested = FCancelRequested;
  FCancelRequested = false;
  return requested;
}

void TfrmSmartSetupProgress::btnCloseClick(vcl::TObject*) { Close(); }

// Refuses to close during a run, so Finish must be called before the user can close the window.
void TfrmSmartSetupProgress::FormCloseQuery(vcl::TObject*, bool& CanClose) { CanClose = !FRunning; }

// AParent counts only when the window is created; later calls reuse the existing window and its
// parent until FreeProgress has run.
void ShowProgress(const std::string& AStep, rtl::HWND AParent, bool AChangesPackages) {
  if (AStep.empty()) return;
  if (!GProgress) {
    GParent = AParent;
    GProgress = vcl::CreateForm<TfrmSmartSetupProgress>(nullptr);
  }
  GProgress->SetStep(AStep, AChangesPackages);
  GProgress->Show();
  // To the top of the window order, without moving, resizing or activating it.
  GProgress->BringToFront();
}

void FinishProgress(TSmartSetupRunOutcome AOutcome) {
  if (GProgress) GProgress->Finish(AOutcome);
}

void AppendProgressLine(const std::string& ALine) {
  if (GProgress) GProgress->AppendLine(ALine);
}

bool TakeProgressCancel() { return GProgress && GProgress->TakeCancelRequest(); }

void FreeProgress() {
  if (TfrmSmartSetupProgress* window = GProgress) {
    // Cleared before the window is freed, so a call arriving during its destruction finds no
    // window instead of a half-destroyed one.
    GProgress = nullptr;
    window->Free();
  }
  GParent = nullptr;
}

TfrmSmartSetupProgress* ProgressWindow() { return GProgress; }

}  // namespace zant::smartsetup
