// The project's SBOM settings dialog: every per-project SBOM setting on five tabs, the links to external-module
// packages, written back through the IDE's project options and saved with the project on OK.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Tool.ProjectSettings.h"
#include "Tools.global.h"
#include "Zant.OTAHelper.BaseForm.h"
#include "frame.SBOMEntity.h"
#include "frame.SBOMMetadata.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

// The external-module dialog's two commands, which the external modules window provides; while unset the
// dialog's "New..." and "Edit..." buttons stay disabled. New gives the new module's ".cdx.json"; both answer
// whether something was written.
using TNewExternalModuleFunc = std::function<bool(std::string& ACdxFile)>;
using TEditExternalModuleFunc = std::function<bool(const std::string& ACdxFile, const std::string& AMetaFile)>;
extern TNewExternalModuleFunc NewExternalModule;
extern TEditExternalModuleFunc EditExternalModule;

class TfrmProjectOptions : public plugin::TBaseForm {
 public:
  explicit TfrmProjectOptions(vcl::TComponent* AOwner);

  void LoadFromSettings(const TSBOMGenerationSettings& ASettings);
  void SaveToSettings(TSBOMGenerationSettings& ASettings);
  // The texts that the project file's ";" and "=" lists cannot hold; "" when every field can be stored.
  std::string ValidateEntities() const;

  // The checked packages' names in list order.
  std::vector<std::string> CheckedPackages() const;
  // Fills the list from the names and selects AName (nothing when it is missing).
  void SetPackagesAndSelect(const std::vector<std::string>& ANames, const std::string& AName);

  vcl::TPageControl* pgcMain;
  vcl::TTabSheet* tsGeneral;
  vcl::TCheckBox* chkEnabled;
  vcl::TCheckBox* chkIncludeEvidence;
  vcl::TCheckBox* chkAutoOpen;
  vcl::TCheckBox* chkBsiProfile;
  vcl::TCheckBox* chkReferenceModuleSboms;
  vcl::TLabel* lblOutputDir;
  vcl::TEdit* edtOutputDir;
  vcl::TButton* btnBrowse;
  vcl::TTabSheet* tsMetadata;
  vcl::TLabel* lblFileInfoHeader;
  vcl::TCheckBox* chkNameFromFI;
  vcl::TLabel* lblProjectName;
  vcl::TEdit* edtProjectName;
  vcl::TCheckBox* chkVersionFromFI;
  vcl::TLabel* lblProjectVersion;
  vcl::TEdit* edtProjectVersion;
  vcl::TCheckBox* chkCompanyFromFI;
  vcl::TLabel* lblCompanyName;
  vcl::TEdit* edtCompanyName;
  vcl::TCheckBox* chkCopyrightFromFI;
  vcl::TLabel* lblCopyright;
  vcl::TEdit* edtCopyright;
  vcl::TBevel* lblSeparator;
  vcl::TLabel* lblStaticHeader;
  vcl::TPanel* pnlMetadataFrame;
  vcl::TTabSheet* tsSupplier;
  vcl::TPanel* pnlSupplierFrame;
  vcl::TTabSheet* tsManufacturer;
  vcl::TLabel* lblManufacturerHint;
  vcl::TPanel* pnlManufacturerFrame;
  vcl::TTabSheet* tsExternalPackages;
  vcl::TLabel* lblExtPkgInfo;
  vcl::TCheckListBox* clbPackages;
  vcl::TButton* btnNewModule;
  vcl::TButton* btnEditModule;
  vcl::TPanel* pnlButtons;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;

  TfrmSBOMMetadataFrame* FMetadataFrame = nullptr;
  TfrmSBOMEntityFrame* FSupplierFrame = nullptr;
  TfrmSBOMEntityFrame* FManufacturerFrame = nullptr;

  void btnBrowseClick(vcl::TObject* Sender);
  void chkFileInfoFieldClick(vcl::TObject* Sender);
  void clbPackagesClick(vcl::TObject* Sender);
  void btnNewModuleClick(vcl::TObject* Sender);
  void btnEditModuleClick(vcl::TObject* Sender);
  void btnOKClick(vcl::TObject* Sender);

 private:
  void CreateFrames();
  void FillPackages(const std::string& APackages);
  void UpdateEditButton();
  void UpdateFileInfoFields();
};

// A supplier or manufacturer from its three settings texts: URLs split at ";", contacts at ";" and each at its
// first "=" into name and e-mail; nothing trimmed, empty parts kept.
TSBOMSupplier SupplierFromSettings(const std::string& AName, const std::string& AURLs, const std::string& AContacts);
// The three texts: the name, the URLs joined by ";", the contacts as name "=" e-mail joined by ";".
void SupplierToSettings(const TSBOMSupplier& AEntity, std::string& AName, std::string& AURLs, std::string& AContacts);

// The menu command: the dialog for the IDE's active project; on OK the settings go into the project's options and
// the project is saved. Nothing without an active project.
void ShowProjectSettings();

}  // namespace zant::sbom
