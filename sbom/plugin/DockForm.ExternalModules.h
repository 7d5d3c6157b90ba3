// The dockable window "External Modules": the modules of the per-user ExternalModules folder with name, version,
// number of files and purl; add, edit, view, show in Explorer and delete them.
#pragma once

#include <string>

#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"

namespace zant::sbom {

// The data of one list item.
class TExternalModuleItemData : public vcl::TObject {
 public:
  std::string Name, CdxFile, MetaFile;
};

class TfrmExternalModulesFrame : public plugin::TBaseFrame {
 public:
  explicit TfrmExternalModulesFrame(vcl::TComponent* AOwner);
  ~TfrmExternalModulesFrame() override;
  void BeforeDestruction() override;

  // Refills the list from the folder.
  void LoadModules();
  plugin::TListViewHelper* SortHelper() const { return FSortHelper; }
  TExternalModuleItemData* Selected() const;

  vcl::TListView* lvModules;
  vcl::TPopupMenu* pmModules;
  vcl::TMenuItem *miAdd, *miEdit, *miSep0, *miView, *miShowInExplorer, *miSep1, *miDelete, *miSep2, *miRefresh;

  void pmModulesPopup(vcl::TObject* Sender);
  void miAddClick(vcl::TObject* Sender);
  void miEditClick(vcl::TObject* Sender);
  void miViewClick(vcl::TObject* Sender);
  void miShowInExplorerClick(vcl::TObject* Sender);
  void miDeleteClick(vcl::TObject* Sender);
  void miRefreshClick(vcl::TObject* Sender);

 private:
  void FreeItemData();
  plugin::TListViewHelper* FSortHelper = nullptr;
};

class TfrmEditorExternalModules
    : public plugin::TDockableFormBase<TfrmExternalModulesFrame, TfrmEditorExternalModules> {
 public:
  plugin::TListViewHelper* ListHelper() override;
  std::string GetCaption() override;
  std::string GetIdentifier() override { return "ZantSBOMExternalModulesEditor"; }
};

}  // namespace zant::sbom
