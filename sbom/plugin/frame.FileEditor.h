// The SBOM editor: one CycloneDX document shown field by field (primary component, supplier, manufacturer,
// external references, BSI properties, the components list). Every change is written back into the document and
// reported through OnChanged; the editor tab (Editor.SBomFile) turns that into an edit of the IDE buffer.
#pragma once

#include <functional>
#include <string>

#include "SBOM.DLLClient.h"
#include "Zant.OTAHelper.BaseFrame.h"
#include "frame.SBOMEntity.h"
#include "frame.SBOMMetadata.h"
#include "rtl/Json.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Grids.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

// The module notifier of the editor tab: renews the serial number before a save (see Editor.SBomFile).
struct ISBOMSaveNotifier : ota::IOTAModuleNotifier {
  RTL_INTERFACE(ota::IOTAModuleNotifier, "{7C41E9A6-2D5B-4F83-9A17-6E0B3C84D512}");
  virtual void Detach() = 0;
};

// The whole buffer of the source editor, read 4096 bytes at a time.
std::string ReadEditorBuffer(const rtl::IntfPtr<ota::IOTASourceEditor>& ASrcEd);

class TfrmFileEditorFrame : public plugin::TBaseFrame {
 public:
  explicit TfrmFileEditorFrame(vcl::TComponent* AOwner);
  ~TfrmFileEditorFrame() override;
  void BeforeDestruction() override;

  void LoadFromFile(const std::string& AFileName);
  // No document when the text is not a JSON object.
  void LoadFromBuffer(const std::string& AJsonText, const std::string& AFileName);
  // Writes the controls into the document (nothing without one or without metadata.component).
  void SyncFromControls();
  // The document indented by 2; "" without a document.
  std::string GetJsonText() const;
  void RegenerateSerial();
  // The purl the controls describe; "" without a name.
  std::string BuildPurl() const;

  const std::string& CurrentFileName() const { return FFileName; }
  void SetOnChanged(std::function<void()> AValue) { FOnChanged = std::move(AValue); }
  bool HasOnChanged() const { return static_cast<bool>(FOnChanged); }
  rtl::TJson* Document() { return FHasJson ? &FJson : nullptr; }

  // ---- the link to the IDE buffer ----
  void RegisterSaveNotifier(const rtl::IntfPtr<ota::IOTAModule>& AModule,
                            const rtl::IntfPtr<ota::IOTASourceEditor>& ASrcEd);
  void UnregisterSaveNotifier();
  void SaveNotifierDestroyed();
  // The document into the buffer as one undo step; refused (with a message, and the buffer's text loaded
  // again) when the buffer changed since this frame last read or wrote it.
  void WriteToSourceBuffer();
  // Called by the save notifier: a new serial number, written into the buffer.
  void BeforeSave() override;
  void ThemeChanged() override;
  bool Attached() const { return FSaveNotifierIdx >= 0; }

  vcl::TPanel* pnlTop;
  vcl::TLabel* lblTopInfo;
  vcl::TButton* btnGenerateReport;
  vcl::TPageControl* pgcMain;
  vcl::TTabSheet *tsGeneral, *tsSupplier, *tsManufacturer, *tsExtRefs, *tsComponents;
  vcl::TScrollBox* sbGeneral;
  vcl::TLabel *lblSerial, *valSerial, *lblPurl, *valPurl, *lblName, *lblVersion, *lblCopyright;
  vcl::TEdit *edtName, *edtVersion, *edtCopyright;
  vcl::TCheckBox* chkBsiProfile;
  vcl::TLabel *lblBsiExecutable, *lblBsiArchive, *lblBsiStructured, *lblBsiFilename, *lblBsiEffLicence;
  vcl::TComboBox *cmbBsiExecutable, *cmbBsiArchive, *cmbBsiStructured;
  vcl::TEdit *edtBsiFilename, *edtBsiEffLicence;
  vcl::TPanel* pnlMetadataFrame;
  vcl::TPanel* pnlSupplierFrame;
  vcl::TLabel* lblManufacturerHint;
  vcl::TPanel* pnlManufacturerFrame;
  vcl::TLabel* lblExtRefsHint;
  vcl::TStringGrid* grdExtRefs;
  vcl::TButton *btnAddExtRef, *btnDelExtRef;
  vcl::TComboBox* FcmbExtRefType;
  TfrmSBOMMetadataFrame* FMetadataFrame;
  TfrmSBOMEntityFrame *FSupplierFrame, *FManufacturerFrame;
  // Components tab.
  vcl::TListView* lvComponents;
  vcl::TPopupMenu* pmComponents;
  vcl::TMenuItem *miAddManual, *miAddFromVirtual, *miAddFromExternal, *miAddFromJson, *miSepComp, *miEditComp,
      *miDeleteComp;

  void ControlChanged(vcl::TObject* Sender);
  void chkBsiProfileClick(vcl::TObject* Sender);
  void btnGenerateReportClick(vcl::TObject* Sender);
  void GridChanged(vcl::TObject* Sender, int ACol, int ARow, const std::string& AValue);
  void ExtRefSelectCell(vcl::TObject* Sender, int ACol, int ARow, bool& CanSelect);
  void ExtRefTypeChange(vcl::TObject* Sender);
  void ExtRefTypeExit(vcl::TObject* Sender);
  void btnAddExtRefClick(vcl::TObject* Sender);
  void btnDelExtRefClick(vcl::TObject* Sender);
  void pmComponentsPopup(vcl::TObject* Sender);
  void miAddManualClick(vcl::TObject* Sender);
  void miAddFromVirtualClick(vcl::TObject* Sender);
  void miAddFromExternalClick(vcl::TObject* Sender);
  void miAddFromJsonClick(vcl::TObject* Sender);
  void miEditCompClick(vcl::TObject* Sender);
  void miDeleteCompClick(vcl::TObject* Sender);
  void lvComponentsDblClick(vcl::TObject* Sender);
  // Merges the SBOM file's components into the document (see the Components tab's hint).
  void ImportSbomFile(const std::string& APath);

 private:
  void SetupExtRefGrid();
  void FillBsiCombos();
  void LoadIntoControls();
  void UpdateBsiControls();
  void UpdateTopInfo();
  void DocumentChanged();
  void SubFrameChanged();
  void FillComponentList();
  int SelectedComponentIndex() const;
  rtl::TJson* SelectedComponent();
  void ComponentsChanged();
  void RememberBuffer(const std::string& AText);

  std::string FFileName;
  rtl::TJson FJson;
  bool FHasJson = false;
  bool FLoading = false;
  bool FDestroying = false;
  std::function<void()> FOnChanged;
  rtl::IntfPtr<ota::IOTAModule> FModule;
  rtl::IntfPtr<ota::IOTASourceEditor> FSourceEditor;
  rtl::IntfPtr<ISBOMSaveNotifier> FSaveNotifier;
  int FSaveNotifierIdx = -1;
  // The digest of the buffer text this frame last read or wrote.
  std::string FBufferPrint;
  bool FHostThemed = false;
};

}  // namespace zant::sbom
