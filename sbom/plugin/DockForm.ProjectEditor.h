// The dockable window "SBOM Project Editor": what the last build of the active project found (packages, units,
// imported DLLs, build metadata), read from the data file beside the build output and followed by polling every
// 500 ms. From the package list package SBOMs are opened or created.
#pragma once

#include <chrono>
#include <string>

#include "Tools.global.UI.h"
#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.h"
#include "rtl/Json.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

class TfrmEditorDPKFrame : public plugin::TBaseFrame {
 public:
  explicit TfrmEditorDPKFrame(vcl::TComponent* AOwner);
  ~TfrmEditorDPKFrame() override;
  void BeforeDestruction() override;

  void ShowEmpty();
  // One poll: the active project's data file, loaded again when the project, the path or its age changed.
  void PollDataFile(vcl::TObject* Sender = nullptr);
  // The tooltip of a package row.
  std::string PackageInfoTip(int ARow) const;
  const std::string& DataFilePath() const { return FDataFilePath; }

  vcl::TPanel* pnlWarning;
  vcl::TLabel* lblWarning;
  vcl::TPanel* pnlTop;
  vcl::TLabel* lblProjectName;
  vcl::TButton* btnOpenSBOM;
  vcl::TPageControl* pgcMain;
  vcl::TTabSheet *tsPackages, *tsModules, *tsDLLs, *tsInfo;
  vcl::TListView *lvPackages, *lvModules, *lvDLLs;
  vcl::TLabel *lblTimestamp, *lblOutputFile, *lblSBOMFile, *lblProduct, *lblVersion, *lblCompany, *lblCopyrightVal;
  vcl::TPopupMenu *pmPackages, *pmModules, *pmDLLs;
  vcl::TMenuItem *miViewSBOM, *miCreateSBOM, *miCreateVirtualSBOM, *miPkgSep, *miPkgShowInExplorer;
  vcl::TMenuItem *miModShowInExplorer, *miDLLShowInExplorer;
  vcl::TMenuItem* FmiExtRefs;
  vcl::TTimer* FPollTimer = nullptr;

  void btnOpenSBOMClick(vcl::TObject* Sender);
  void pmPackagesPopup(vcl::TObject* Sender);
  void miViewSBOMClick(vcl::TObject* Sender);
  void miCreateSBOMClick(vcl::TObject* Sender);
  void miCreateVirtualSBOMClick(vcl::TObject* Sender);
  void miPkgShowInExplorerClick(vcl::TObject* Sender);
  void pmModulesPopup(vcl::TObject* Sender);
  void miModShowInExplorerClick(vcl::TObject* Sender);
  void pmDLLsPopup(vcl::TObject* Sender);
  void miDLLShowInExplorerClick(vcl::TObject* Sender);
  void ExtRefItemClick(vcl::TObject* Sender);
  void PackagesData(vcl::TObject* Sender, vcl::TListItem* Item);
  void ModulesData(vcl::TObject* Sender, vcl::TListItem* Item);
  void DllsData(vcl::TObject* Sender, vcl::TListItem* Item);
  void PageChanged(vcl::TObject* Sender);
  // The package list's item tooltip (PackageInfoTip of the row under the mouse).
  void lvPackagesInfoTip(vcl::TObject* Sender, int AIndex, std::string& AText);

  TLVJsonSortHelper *FPkgSortHelper = nullptr, *FModSortHelper = nullptr, *FDLLSortHelper = nullptr;
  // Shows the package list's tooltips only; the sorting is FPkgSortHelper's.
  plugin::TListViewHelper* FPkgHintHelper = nullptr;

 private:
  void LoadDataFile();
  void ShowProjectData();
  void ShowBuildInfo();
  void UpdateWarning();
  void UpdateOpenButton();
  const rtl::TJson* SelectedPackage() const;
  const rtl::TJson* Row(const rtl::TJson* AArray, const TLVJsonSortHelper* ASorter, int ARow) const;
  void FreeData();

  rtl::TJson* FDataJson = nullptr;
  std::string FDataFilePath;
  std::chrono::system_clock::time_point FDataFileAge{};
  std::string FSBOMFile;
  bool FSBOMEnabled = false;
  bool FLiveEnabled = false;
  std::string FLastProjectFile;
  const rtl::TJson *FPkgArr = nullptr, *FModArr = nullptr, *FDllArr = nullptr;
};

class TfrmEditorDPK : public plugin::TDockableFormBase<TfrmEditorDPKFrame, TfrmEditorDPK> {
 public:
  std::string GetCaption() override;
  std::string GetIdentifier() override { return "ZantSBOMProjectEditor"; }
};

// Whether the shell may open the link: http, https and mailto only.
bool IsOpenableLink(const std::string& AUrl);

}  // namespace zant::sbom
