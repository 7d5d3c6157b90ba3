// The dialog that takes a sign token for a signing-server address; the token is handed back, never kept.
#pragma once

#include <string>

#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::inkseal {

class TfrmInksealToken : public plugin::TBaseForm {
 public:
  explicit TfrmInksealToken(vcl::TComponent* AOwner);
  vcl::TLabel* lblServerCaption;
  vcl::TLabel* lblServer;
  vcl::TLabel* lblTokenCaption;
  vcl::TEdit* edtToken;
  vcl::TLabel* lblInfo;
  vcl::TPanel* pnlButtons;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;

 private:
  void TokenChange(vcl::TObject* Sender);
};

// A plausible sign token: after trimming, its first "." has at least one character before and after it.
bool LooksLikeToken(const std::string& AText);
// True and the trimmed token when the user stored one for the address; the dialog keeps no copy.
bool AskSignToken(const std::string& AServerUrl, std::string& AToken);

}  // namespace zant::inkseal
