// The dialog that stores the e-mail address and the access code Smart Setup uses for a server. The stored code
// never reaches it: the plug-in only tells whether one exists.
#pragma once

#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/StdCtrls.h"

namespace zant::smartsetup {

class TfrmSmartSetupCredentials : public plugin::TBaseForm {
 public:
  explicit TfrmSmartSetupCredentials(vcl::TComponent* AOwner);
  std::string FInitialServer;
  vcl::TLabel *lblServer, *lblEmail, *lblCode, *lblCodeState, *lblInfo;
  vcl::TComboBox* cmbServer;
  vcl::TEdit *edtEmail, *edtCode;
  vcl::TCheckBox* chkCheck;
  vcl::TButton *btnSave, *btnClose;

  void FormShow(vcl::TObject* Sender);
  void cmbServerChange(vcl::TObject* Sender);
  void btnSaveClick(vcl::TObject* Sender);
  void ShowInfo(const std::string& AText);
  std::string SelectedServer() const;
  void LoadServers();
  void LoadCredentials();
};

// Creates the dialog owned by AOwner for the server AServer (empty: "tms"), shows it modally and frees it.
void ShowCredentialsDialog(vcl::TComponent* AOwner, const std::string& AServer);

}  // namespace zant::smartsetup
