// Two modal dialogs of the SBOM editor's Components tab: one component edited in place, and one CycloneDX file of a
// folder picked by the component it describes.
#pragma once

#include <string>
#include <vector>

#include "Zant.OTAHelper.BaseForm.h"
#include "frame.SBOMEntity.h"
#include "rtl/Json.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

class TfrmComponentEdit : public plugin::TBaseForm {
 public:
  explicit TfrmComponentEdit(vcl::TComponent* AOwner);

  // Shows the dialog for the component object; on OK its values are written into it (true). False at once for nil
  // and on Cancel (the object unchanged). "purl", "bom-ref" and unknown members stay as they are.
  static bool Edit(rtl::TJson* AComp);

  void FillLicenseCombo();
  void LoadComponent(const rtl::TJson& AComp);
  void SaveComponent(rtl::TJson& AComp);

  vcl::TPageControl* pgcMain;
  vcl::TTabSheet *tsComponent, *tsSupplier, *tsManufacturer;
  vcl::TComboBox* cmbType;
  vcl::TEdit *edtName, *edtVersion, *edtGroup, *edtPublisher, *edtCopyright;
  vcl::TComboBox* cmbLicense;
  vcl::TMemo* memDescription;
  vcl::TPanel *pnlSupplierFrame, *pnlManufacturerFrame, *pnlButtons;
  vcl::TButton *btnOK, *btnCancel;
  TfrmSBOMEntityFrame* FSupplierFrame = nullptr;
  TfrmSBOMEntityFrame* FManufacturerFrame = nullptr;

 private:
  void CreateEntityFrames();
};

class TfrmVirtualSBOMPicker : public plugin::TBaseForm {
 public:
  explicit TfrmVirtualSBOMPicker(vcl::TComponent* AOwner);

  // PickFrom on the virtual SBOM folder.
  static bool Pick(std::string& AFilePath);
  // True and the full path of the selected file when the user confirmed with a row selected; else false and "".
  static bool PickFrom(const std::string& ADir, const std::string& ACaption, std::string& AFilePath);

  void FillPickList();
  void lvPickDblClick(vcl::TObject* Sender);

  vcl::TListView* lvPick;
  vcl::TPanel* pnlBottom;
  vcl::TButton *btnOK, *btnCancel;
  std::vector<std::string> FFiles;
  std::string FDir;
};

}  // namespace zant::sbom
