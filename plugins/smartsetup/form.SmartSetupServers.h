// The dialog that lists, adds, enables or disables and removes the servers Smart Setup downloads from.
#pragma once

#include <vector>

#include "Zant.OTAHelper.BaseForm.h"
#include "Zant.SmartSetup.Servers.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::smartsetup {

// Keeps the servers last read together with the list that shows them; the handlers act on the
// selected row or on the entry fields and reload after a successful change.
class TfrmSmartSetupServers : public plugin::TBaseForm {
 public:
  explicit TfrmSmartSetupServers(vcl::TComponent* AOwner);
  // Element i belongs to row i of lvServers. LoadServers replaces the contents, which invalidates
  // pointers obtained from SelectedServer.
  std::vector<TServerInfo> FServers;
  vcl::TListView* lvServers;
  vcl::TPanel *pnlEdit, *pnlButtons;
  vcl::TLabel* lblInfo;
  vcl::TGroupBox* gbAdd;
  vcl::TLabel *lblName, *lblType, *lblUrl;
  vcl::TEdit *edtName, *edtUrl;
  vcl::TComboBox* cmbType;
  vcl::TCheckBox* chkEnabled;
  vcl::TButton *btnAdd, *btnToggle, *btnRemove, *btnCredentials, *btnClose;

  void FormShow(vcl::TObject* Sender);
  void lvServersDblClick(vcl::TObject* Sender);
  void lvServersSelectItem(vcl::TObject* Sender, vcl::TListItem* Item, bool Selected);
  void btnAddClick(vcl::TObject* Sender);
  void btnToggleClick(vcl::TObject* Sender);
  void btnRemoveClick(vcl::TObject* Sender);
  void btnCredentialsClick(vcl::TObject* Sender);
  void ShowInfo(const std::string& AText);
  // Replaces both records and rows; after a failed read both are empty and lblInfo gives the
  // reason.
  void LoadServers();
  void UpdateButtons();
  // The selected server, or nullptr.
  const TServerInfo* SelectedServer() const;
};

}  // namespace zant::smartsetup
