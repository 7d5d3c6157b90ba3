// The window that shows a running action: the current step, tms's output line by line, Cancel during the run
// and Close afterwards, and the outcome. The plug-in drives it through the unit functions below; the window
// only records a cancel request for the plug-in to collect.
#pragma once

#include "Zant.OTAHelper.BaseForm.h"
#include "Zant.SmartSetup.ActionSteps.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::smartsetup {

class TfrmSmartSetupProgress : public plugin::TBaseForm {
 public:
  explicit TfrmSmartSetupProgress(vcl::TComponent* AOwner);
  void SetStep(const std::string& AStep, bool AChangesPackages);
  void Finish(TSmartSetupRunOutcome AOutcome);
  void AppendLine(const std::string& ALine);
  bool TakeCancelRequest();
  bool Running() const { return FRunning; }

  vcl::TLabel* lblStep;
  vcl::TMemo* memOutput;
  vcl::TPanel* pnlButtons;
  vcl::TButton *btnCancel, *btnClose;
  void btnCancelClick(vcl::TObject* Sender);
  void btnCloseClick(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);

 protected:
  void CreateParams(vcl::TCreateParams& Params) override;

 private:
  bool FRunning = false;
  bool FCancelRequested = false;
  bool FChangesPackages = false;
  std::string FStep;
  bool FCancelling = false;
  bool FTrimmed = false;
};

// Creates the window on first use (owned by the window AParent, without a task-bar button), shows the step
// and brings the window to the front without activating it. Nothing for an empty step.
void ShowProgress(const std::string& AStep, rtl::HWND AParent, bool AChangesPackages);
void FinishProgress(TSmartSetupRunOutcome AOutcome);
void AppendProgressLine(const std::string& ALine);
bool TakeProgressCancel();
void FreeProgress();
// The window, for the tests; nullptr when there is none.
TfrmSmartSetupProgress* ProgressWindow();

}  // namespace zant::smartsetup
