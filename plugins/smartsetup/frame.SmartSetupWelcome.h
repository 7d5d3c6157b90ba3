// The satellite's tile on the IDE's welcome page: how many products are known, installed and updatable, how
// old the figures are, whether the IDE should be restarted, and two buttons. It reads a summary from the
// provider the plug-in registers and never asks tms.exe itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace zant::smartsetup {

struct TSmartSetupSummary {
  bool HasData = false;
  bool Fetching = false;
  int32_t Total = 0;
  int32_t Installed = 0;
  int32_t Updatable = 0;
  int32_t Pinned = 0;
  std::string FetchedAt;
  std::string ErrorText;
  bool RestartPending = false;
};

using TSummaryProvider = std::function<TSmartSetupSummary()>;
using TTileCommand = std::function<void()>;

class TfrmSmartSetupWelcome : public vcl::TFrame {
 public:
  explicit TfrmSmartSetupWelcome(vcl::TComponent* AOwner);
  ~TfrmSmartSetupWelcome() override;
  void RefreshSummary();
  void ApplyColors();
  void SetPulse(bool AOn);
  bool Pulsing() const { return tmrPulse->Enabled(); }
  int PulseStep() const { return FPulseStep; }

  vcl::TPanel *pnlAccent, *pnlBody, *pnlActions;
  vcl::TLabel *lblHeadline, *lblCounts, *lblRestart, *lblAsOf;
  vcl::TGridPanel* pnlButtons;
  vcl::TButton *btnOpen, *btnRefresh;
  vcl::TTimer* tmrPulse;
  void btnOpenClick(vcl::TObject* Sender);
  void btnRefreshClick(vcl::TObject* Sender);
  void tmrPulseTimer(vcl::TObject* Sender);

 private:
  int FPulseStep = 0;
  vcl::TColor FIdleColor = 0;
  vcl::TColor FAccentColor = 0;
};

void SetSummaryProvider(TSummaryProvider AProvider);
void SetCommands(TTileCommand AOpen, TTileCommand ARefresh);
// RefreshSummary on every tile that exists, the newest first.
void RefreshWelcomeTile();
// The tiles that exist, oldest first (tests).
std::vector<TfrmSmartSetupWelcome*> WelcomeTiles();

}  // namespace zant::smartsetup
