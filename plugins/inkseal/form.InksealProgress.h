// The modal progress dialog of one signing run: it runs the signing command (and the verification) with
// signtool, shows the command line and the tool's output, and hands back how it went.
#pragma once

#include <memory>
#include <string>

#include "Zant.Inkseal.Settings.h"
#include "Zant.Inkseal.SignTool.h"
#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/ExtCtrls.h"
#include "vcl/ProgressCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::inkseal {

struct TSignProgressOutcome {
  bool Signed = false;          // the signing command succeeded
  bool Cancelled = false;       // the user cancelled the signing command
  TSignToolResult SignResult;   // of the signing command (only ErrorMessage when it could not be built)
  bool VerifyRan = false;       // a verification command ran to its end
  TSignToolResult VerifyResult;
};

enum class TSignStage { ssSigning, ssVerifying };
using enum TSignStage;

class TfrmInksealProgress : public plugin::TBaseForm {
 public:
  explicit TfrmInksealProgress(vcl::TComponent* AOwner);
  ~TfrmInksealProgress() override;

  vcl::TLabel* lblStep;
  vcl::TLabel* lblFile;
  vcl::TProgressBar* pbProgress;
  vcl::TMemo* memOutput;
  vcl::TButton* btnCancel;
  vcl::TTimer* tmrPoll;

  void Setup(const TInksealSettings& ASettings, const TSignTarget& ATarget, bool ACloseOnFailure);
  const TSignProgressOutcome& Outcome() const { return FOutcome; }
  bool Failed() const { return FFailed; }
  TSignStage Stage() const { return FStage; }
  // The running (or last) process; nullptr before the first stage and when a stage could not start.
  TSignToolProcess* Process() const { return FProcess.get(); }

 protected:
  void DoShow() override;

 private:
  void StartStage(TSignStage AStage);
  void FinishStage();
  void ShowFailure(const std::string& AText);
  void RefreshOutput();
  void PollTimer(vcl::TObject* Sender);
  void CancelClick(vcl::TObject* Sender);
  void AppendCompleted(const std::string& AText);

  TInksealSettings FSettings;
  TSignTarget FTarget;
  TSignStage FStage = ssSigning;
  std::unique_ptr<TSignToolProcess> FProcess;
  TSignCommand FSignCommand;
  TSignProgressOutcome FOutcome;
  std::string FCompletedOutput;
  bool FFailed = false;
  bool FCloseOnFailure = false;
  bool FStarted = false;
};

// Shows the dialog for one run (owned by the application object) and frees it before returning.
TSignProgressOutcome RunSignProgress(const TInksealSettings& ASettings, const std::string& ARunName,
                                     const TSignTarget& ATarget, bool ACloseOnFailure);

}  // namespace zant::inkseal
