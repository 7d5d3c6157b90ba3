// The dialog that asks for a saved state file and two options before a restore.
#pragma once

#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"

namespace zant::smartsetup {

class TfrmSmartSetupRestore : public plugin::TBaseForm {
 public:
  explicit TfrmSmartSetupRestore(vcl::TComponent* AOwner);
  vcl::TLabel* lblFile;
  vcl::TEdit* edtFile;
  vcl::TButton *btnBrowse, *btnOk, *btnCancel;
  vcl::TCheckBox *chkLatest, *chkRegister;
  vcl::TOpenDialog* dlgOpen;
  void edtFileChange(vcl::TObject* Sender);
  void btnBrowseClick(vcl::TObject* Sender);
};

// True with the trimmed file and the two options when the user confirmed a non-blank file with OK.
bool ShowRestoreDialog(vcl::TComponent* AOwner, std::string& AFile, bool& ALatest, bool& ARegister);

}  // namespace zant::smartsetup
