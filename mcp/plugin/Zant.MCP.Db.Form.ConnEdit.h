// The modal dialog that creates or edits one database connection definition on its own copy; it can test the
// values in its fields without storing anything. Storing is the caller's business.
#pragma once

#include <memory>
#include <string>

#include "Zant.MCP.Db.Store.h"
#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"

namespace zant::mcp {

class TfrmDbConnEdit : public plugin::TBaseForm {
 public:
  explicit TfrmDbConnEdit(vcl::TComponent* AOwner);

  // Fills the fields from the working copy (the dialog calls it when it opens).
  void LoadFields();
  // The fields read into ATarget (for OK and Test).
  void ReadFields(TDbConnection& ATarget) const;
  TDbConnection& Conn() { return *FConn; }
  bool IsNew() const { return FIsNew; }
  void SetIsNew(bool AValue) { FIsNew = AValue; }

  vcl::TLabel *lblScope, *lblName, *lblDriver, *lblServer, *lblPort, *lblPortHint, *lblUser, *lblPassword,
      *lblVendorLib, *lblParams, *lblParamsHint, *lblParamsHint2, *lblDatabases;
  vcl::TComboBox *cbxScope, *cbxDriver;
  vcl::TEdit *edtName, *edtServer, *edtPort, *edtUser, *edtPassword, *edtVendorLib;
  vcl::TButton* btnVendorLib;
  vcl::TCheckBox* chkEnabled;
  vcl::TMemo* memParams;
  vcl::TListBox* lbDatabases;
  vcl::TButton *btnDbAdd, *btnDbRemove, *btnTest, *btnOK, *btnCancel;
  vcl::TOpenDialog* dlgVendorLib;

  void btnOKClick(vcl::TObject* Sender);
  void btnTestClick(vcl::TObject* Sender);
  void btnDbAddClick(vcl::TObject* Sender);
  void btnDbRemoveClick(vcl::TObject* Sender);
  void btnVendorLibClick(vcl::TObject* Sender);
  void lbDatabasesClick(vcl::TObject* Sender);

 protected:
  void CreateParams(vcl::TCreateParams& AParams) override;

 private:
  void UpdateRemoveButton();
  void Refuse(const std::string& AText, vcl::TWinControl* AFocus);

  std::unique_ptr<TDbConnection> FConn;
  bool FIsNew = true;
  rtl::HWND FOwnerWindow = nullptr;
};

// Shows the dialog on a copy of AConn; OK copies the edited values back and gives true. False for nil and Cancel.
bool EditDbConnection(TDbConnection* AConn, bool AIsNew);

}  // namespace zant::mcp
