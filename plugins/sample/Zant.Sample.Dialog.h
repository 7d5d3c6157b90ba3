// The sample's modal dialog: a themed form that re-colours its own header on every theme change.
#pragma once

#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::sample {

class TfrmSampleDialog : public plugin::TBaseForm {
 public:
  explicit TfrmSampleDialog(vcl::TComponent* AOwner);
  void ThemeChanged() override;
  vcl::TPanel* pnlHeader;
  vcl::TLabel* lblGreeting;
  vcl::TButton* btnClose;
};

// The header's colour in a light and in a dark theme.
inline constexpr vcl::TColor kSampleHeaderLight = 0xF3E6D8, kSampleHeaderDark = 0x4A3A2B;

// Shows the dialog modally over the IDE and frees it.
void ShowSampleDialog();

}  // namespace zant::sample
