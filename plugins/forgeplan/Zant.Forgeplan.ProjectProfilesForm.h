// The project profiles dialog: the profiles of one project as a grid of check boxes, one per platform and
// configuration, with the project's own version options. It edits the settings it is given directly; the
// caller saves them after OK.
#pragma once

#include <string>
#include <vector>

#include "Zant.Forgeplan.Model.h"
#include "Zant.Forgeplan.SettingsStore.h"
#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::forgeplan {

class TfrmProjectProfiles : public plugin::TBaseForm {
 public:
  explicit TfrmProjectProfiles(vcl::TComponent* AOwner);
  void Setup(const TProject& AProject, TProjectSettings& ASettings);

  vcl::TLabel* lblProfiles;
  vcl::TListBox* lbProfiles;
  vcl::TButton* btnAdd;
  vcl::TButton* btnRename;
  vcl::TButton* btnDelete;
  vcl::TGroupBox* grpMatrix;
  vcl::TScrollBox* sbxMatrix;
  vcl::TLabel* lblMatrixHint;
  vcl::TGroupBox* grpVersion;
  vcl::TCheckBox* chkHasVersion;
  vcl::TEdit* edtVersion;
  vcl::TLabel* lblCountBuild;
  vcl::TComboBox* cmbCountBuild;
  vcl::TCheckBox* chkDisableIdeAutoInc;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;

  // The grid's check box of a platform column and configuration row; nullptr when there is none.
  vcl::TCheckBox* CellBox(int AColumn, int ARow) const;
  const std::vector<std::string>& Platforms() const { return FPlatforms; }
  const std::vector<std::string>& Configs() const { return FConfigs; }

 private:
  void FillProfileList(const std::string& AName);
  TProjectProfile* SelectedProfile() const;
  bool AskName(const std::string& ATitle, std::string& AName);
  void BuildMatrix();
  void lbProfilesClick(vcl::TObject* Sender);
  void btnAddClick(vcl::TObject* Sender);
  void btnRenameClick(vcl::TObject* Sender);
  void btnDeleteClick(vcl::TObject* Sender);
  void chkHasVersionClick(vcl::TObject* Sender);
  void CellClick(vcl::TObject* Sender);
  void btnOKClick(vcl::TObject* Sender);

  TProjectSettings* FSettings = nullptr;
  std::vector<std::string> FPlatforms;
  std::vector<bool> FPlatformEnabled;
  std::vector<std::string> FConfigs;
};

// Shows the dialog modally over the IDE; true when it was closed with OK.
bool EditProjectProfiles(const TProject& AProject, TProjectSettings& ASettings);

}  // namespace zant::forgeplan
