// The signing server's step-by-step connection check, and the same window as a picker of the certificates the
// login may use. It runs the Buildhost's console tool and shows its report.
#pragma once

#include <memory>
#include <string>

#include "Zant.Inkseal.ServerCheck.h"
#include "Zant.Inkseal.Settings.h"
#include "Zant.Inkseal.SignTool.h"
#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/ProgressCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::inkseal {

class TfrmInksealServerCheck : public plugin::TBaseForm {
 public:
  explicit TfrmInksealServerCheck(vcl::TComponent* AOwner);
  ~TfrmInksealServerCheck() override;

  vcl::TPanel* pnlHeader;
  vcl::TLabel* lblSummary;
  vcl::TLabel* lblServer;
  vcl::TProgressBar* pbProgress;
  vcl::TListView* lvCertificates;
  vcl::TListView* lvStages;
  vcl::TMemo* memDetails;
  vcl::TPanel* pnlBottom;
  vcl::TCheckBox* chkSignTest;
  vcl::TButton* btnRun;
  vcl::TButton* btnApply;
  vcl::TButton* btnClose;
  vcl::TTimer* tmrPoll;

  // Before showing: what to test and how.
  void Setup(const TInksealSettings& ASettings, TServerCliCommand ACommand);
  const TServerCheckReport& Report() const { return FReport; }
  TSignToolProcess* Process() const { return FProcess.get(); }
  // The alias of the selected certificate row; "" when none is selected.
  std::string SelectedAlias() const;

 protected:
  void DoShow() override;

 private:
  void StartRun();
  void PollTimer(vcl::TObject* Sender);
  void ShowReport();
  void EndWithoutReport(const std::string& AText);
  void UpdateButtons();
  bool Running() const { return FProcess && FProcess->Running(); }
  void RunClick(vcl::TObject* Sender);
  void CloseClick(vcl::TObject* Sender);
  void CertificatesDblClick(vcl::TObject* Sender);
  void StageSelect(vcl::TObject* Sender, vcl::TListItem* AItem, bool ASelected);
  void CertificateSelect(vcl::TObject* Sender, vcl::TListItem* AItem, bool ASelected);

  TInksealSettings FSettings;
  TServerCliCommand FCommand = sccCheck;
  std::unique_ptr<TSignToolProcess> FProcess;
  TServerCheckReport FReport;
  bool FStarted = false;
};

// The connection check for the page's current settings; the result is not used.
void ShowConnectionCheck(const TInksealSettings& ASettings);
// The certificate picker; true and the chosen alias when the user applied a row.
bool PickServerCertificate(const TInksealSettings& ASettings, std::string& AAlias);

}  // namespace zant::inkseal
