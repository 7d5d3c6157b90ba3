// The dockable window "Virtual SBOM's List": the SBOM files of the per-user virtual SBOM folder with name, version
// and PURL; open, show in Explorer or delete them. It follows the folder's changes, reloading once 200 ms after
// the last change of a burst.
#pragma once

#include <string>

#include "ZantLib.FileSystemMonitor.h"
#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"

namespace zant::sbom {

// The data of one list item: the listed file.
class TVirtualSBOMItemData : public vcl::TObject {
 public:
  explicit TVirtualSBOMItemData(std::string AFilePath) : FilePath(std::move(AFilePath)) {}
  std::string FilePath;
};

class TfrmStaticEditorFrame : public plugin::TBaseFrame {
 public:
  explicit TfrmStaticEditorFrame(vcl::TComponent* AOwner);
  ~TfrmStaticEditorFrame() override;
  void BeforeDestruction() override;

  // Reads the folder again.
  void LoadList();
  plugin::TListViewHelper* SortHelper() const { return FSortHelper; }
  // The selected item's file, "" when nothing is selected.
  std::string SelectedPath() const;
  const std::string& WatchedDir() const { return FWatchedDir; }

  vcl::TListView* lvVirtualSBOM;
  vcl::TPopupMenu* pmVirtualSBOM;
  vcl::TMenuItem *miViewSBOM, *miShowInExplorer, *miSep1, *miDelete, *miSep2, *miRefreshAll;

  void pmVirtualSBOMPopup(vcl::TObject* Sender);
  void miViewSBOMClick(vcl::TObject* Sender);
  void miShowInExplorerClick(vcl::TObject* Sender);
  void miDeleteClick(vcl::TObject* Sender);
  void miRefreshAllClick(vcl::TObject* Sender);
  void FolderChanged(lib::IFileSystemMonitor* Sender, const std::string& APath, lib::TFileChangeType AChangeType);
  void DebounceTimerTick(vcl::TObject* Sender);
  vcl::TTimer* DebounceTimer() const { return FDebounceTimer; }

 private:
  void StartWatching();
  void FreeItemData();

  plugin::TListViewHelper* FSortHelper = nullptr;
  rtl::IntfPtr<lib::IFileSystemMonitor> FFsMon;
  vcl::TTimer* FDebounceTimer = nullptr;
  std::string FWatchedDir;
};

class TfrmEditorStatic : public plugin::TDockableFormBase<TfrmStaticEditorFrame, TfrmEditorStatic> {
 public:
  plugin::TListViewHelper* ListHelper() override;
  std::string GetCaption() override;
  std::string GetIdentifier() override { return "ZantSBOMStaticEditor"; }
  // Reloads the open window's list; nothing while it is closed.
  static void RefreshList();
};

}  // namespace zant::sbom
