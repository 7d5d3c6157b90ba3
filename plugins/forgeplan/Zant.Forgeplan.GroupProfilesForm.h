// The group profiles dialog: which project profile each project of the group builds in a group profile, with
// the version the group imposes. It edits the settings it is given directly; the caller saves them after OK.
#pragma once

#include <string>
#include <vector>

#include "Zant.Forgeplan.Model.h"
#include "Zant.Forgeplan.SettingsStore.h"
#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/ComCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::forgeplan {

class TfrmGroupProfiles : public plugin::TBaseForm {
 public:
  struct TProjectRow {
    std::string RelPath;  // the key of group items
    std::string Display;
    bool InGroup = true;
    std::vector<std::string> Profiles;
  };

  explicit TfrmGroupProfiles(vcl::TComponent* AOwner);
  void Setup(const TGroup& AGroup, TGroupSettings& ASettings);

  vcl::TLabel* lblProfiles;
  vcl::TListBox* lbProfiles;
  vcl::TButton* btnAdd;
  vcl::TButton* btnRename;
  vcl::TButton* btnDelete;
  vcl::TGroupBox* grpProjects;
  vcl::TListView* lvProjects;
  vcl::TLabel* lblItemProfile;
  vcl::TComboBox* cmbItemProfile;
  vcl::TGroupBox* grpVersion;
  vcl::TLabel* lblOverride;
  vcl::TComboBox* cmbOverride;
  vcl::TEdit* edtOverrideVersion;
  vcl::TCheckBox* chkOverrideCount;
  vcl::TComboBox* cmbCountBuild;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;

  const std::vector<TProjectRow>& Rows() const { return FRows; }

 private:
  void FillProfileList(const std::string& AName);
  TGroupProfile* SelectedProfile() const;
  bool AskName(const std::string& ATitle, std::string& AName);
  void FillProjectRows();
  std::string ItemProfileText(const TProjectRow& ARow) const;
  void lbProfilesClick(vcl::TObject* Sender);
  void btnAddClick(vcl::TObject* Sender);
  void btnRenameClick(vcl::TObject* Sender);
  void btnDeleteClick(vcl::TObject* Sender);
  void lvProjectsSelectItem(vcl::TObject* Sender, vcl::TListItem* Item, bool Selected);
  void cmbItemProfileChange(vcl::TObject* Sender);
  void cmbOverrideChange(vcl::TObject* Sender);
  void chkOverrideCountClick(vcl::TObject* Sender);
  void btnOKClick(vcl::TObject* Sender);

  TGroupSettings* FSettings = nullptr;
  std::vector<TProjectRow> FRows;
  bool FUpdating = false;
};

// Shows the dialog modally over the IDE; true when it was closed with OK.
bool EditGroupProfiles(const TGroup& AGroup, TGroupSettings& ASettings);

}  // namespace zant::forgeplan
