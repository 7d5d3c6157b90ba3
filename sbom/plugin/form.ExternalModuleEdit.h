// The dialog "External Module": creates or edits one module of the external-module catalogue, writing its
// CycloneDX SBOM and its ".meta.json" file list.
#pragma once

#include <string>
#include <vector>

#include "Zant.OTAHelper.BaseForm.h"
#include "rtl/Json.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

class TfrmExternalModuleEdit : public plugin::TBaseForm {
 public:
  explicit TfrmExternalModuleEdit(vcl::TComponent* AOwner);

  // Shows the dialog for the module's two files; true when the user confirmed and both were written.
  static bool Edit(const std::string& ACdxFile, const std::string& AMetaFile);
  // Asks for a name, then Edit for a new module of that name; true and the new SBOM's path when created.
  static bool NewModule(std::string& ACdxFile);

  void LoadLicenses();
  void LoadFromFiles();
  void FillFromComponent(const rtl::TJson& ADocument);
  // pkg:generic/<name>@<version>, blanks as "_", percent-encoded as every purl of the suite.
  std::string ModulePurl() const;
  void ApplyFields(rtl::TJson& AComponent);
  void SaveDocument(rtl::TJson& ADocument);
  void SaveSbom();

  void btnAddFileClick(vcl::TObject* Sender);
  void btnRemoveFileClick(vcl::TObject* Sender);
  void btnImportClick(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);

  vcl::TLabel *lblName, *lblVersion, *lblType, *lblPublisher, *lblCopyright, *lblLicense, *lblDescription, *lblFiles;
  vcl::TEdit *edtName, *edtVersion;
  vcl::TComboBox* cmbType;
  vcl::TEdit *edtPublisher, *edtCopyright;
  vcl::TComboBox* cmbLicense;
  vcl::TMemo* memDescription;
  vcl::TListBox* lstFiles;
  vcl::TButton *btnAddFile, *btnRemoveFile;
  vcl::TCheckBox* chkIsExternal;
  vcl::TButton *btnImport, *btnOK, *btnCancel;

  std::string FCdxFile, FMetaFile;
  std::string FImportedRaw;

 private:
  std::vector<std::string> FileList() const;
  void AddFile(const std::string& AName);
};

// Hands the dialog's two class functions to the project settings dialog (see form.ProjectOptions).
void InstallExternalModuleHooks();
void RemoveExternalModuleHooks();

}  // namespace zant::sbom
