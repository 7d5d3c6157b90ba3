// The dialog that picks any file, with description and URL, to sign now.
#pragma once

#include <string>

#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::inkseal {

class TfrmInksealSignFile : public plugin::TBaseForm {
 public:
  explicit TfrmInksealSignFile(vcl::TComponent* AOwner);
  vcl::TLabel* lblFileCaption;
  vcl::TEdit* edtFile;
  vcl::TButton* btnBrowse;
  vcl::TLabel* lblDescriptionCaption;
  vcl::TEdit* edtDescription;
  vcl::TLabel* lblUrlCaption;
  vcl::TEdit* edtUrl;
  vcl::TLabel* lblSignHint;
  vcl::TBevel* bvlLine;
  vcl::TLabel* lblStatus;
  vcl::TPanel* pnlButtons;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;
  vcl::TOpenDialog* dlgOpen;

 private:
  void FileChange(vcl::TObject* Sender);
  void BrowseClick(vcl::TObject* Sender);
};

// True with the trimmed file, description and URL when the user confirmed with a file.
bool AskFileToSign(std::string& AFileName, std::string& ADescription, std::string& AUrl);

}  // namespace zant::inkseal
