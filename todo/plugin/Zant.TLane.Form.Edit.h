// The todo editor: the modal dialog that edits one todo's fields and relations, previews its notes and pages
// through the project's todos in id order. Every write goes through the todo service.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Zant.CompLib.Markdown.Viewer.h"
#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::tlane {

// The window that owns the next editor window: the IDE's main window, or nil.
extern rtl::HWND gTLaneEditorParentHwnd;

class TfrmTLaneEdit : public plugin::TBaseForm {
 public:
  explicit TfrmTLaneEdit(vcl::TComponent* AOwner);
  void BeforeDestruction() override;

  // Fills the dialog from "<id>.json" (and "<id>.md") of the folder.
  void LoadFromFile(const std::string& ATodoDir, const std::string& AId);
  // Writes the dialog's values through the service: fields, then the three relations; true when all four
  // writes succeeded, else AError holds one line per failure.
  bool SaveToFile(std::string& AError);

  const std::string& TodoId() const { return FId; }

  vcl::TLabel* lblToDoIDCaption;
  vcl::TLabel* lblToDoID;
  vcl::TButton* bLastToDo;
  vcl::TButton* bNextToDo;
  vcl::TLabel* lblTitle;
  vcl::TEdit* edtTitle;
  vcl::TLabel* lblDescription;
  vcl::TMemo* memDescription;
  vcl::TLabel* lblCreated;
  vcl::TLabel* lblCreatedValue;
  vcl::TLabel* lblStatus;
  vcl::TComboBox* cmbStatus;
  vcl::TLabel* lblPriority;
  vcl::TComboBox* cmbPriority;
  vcl::TLabel* lblUpdated;
  vcl::TLabel* lblUpdatedValue;
  vcl::TLabel* lblCategory;
  vcl::TEdit* edtCategory;
  vcl::TLabel* lblOwner;
  vcl::TEdit* edtOwner;
  vcl::TLabel* lblBlockedBy;
  vcl::TListBox* lbBlockedBy;
  vcl::TButton* btnBlockedByAdd;
  vcl::TButton* btnBlockedByDel;
  vcl::TLabel* lblRelatesTo;
  vcl::TListBox* lbRelatesTo;
  vcl::TButton* btnRelatesToAdd;
  vcl::TButton* btnRelatesToDel;
  vcl::TLabel* lblDuplicateOf;
  vcl::TLabel* lblDuplicateOfValue;
  vcl::TButton* btnDuplicateOfSel;
  vcl::TButton* btnDuplicateOfDel;
  complib::TZantMarkdownViewer* md;
  vcl::TPanel* pnlButtons;
  vcl::TButton* btnEditNotes;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;

  void btnOKClick(vcl::TObject* Sender);
  void btnCancelClick(vcl::TObject* Sender);
  void btnEditNotesClick(vcl::TObject* Sender);
  void btnBlockedByAddClick(vcl::TObject* Sender);
  void btnBlockedByDelClick(vcl::TObject* Sender);
  void btnRelatesToAddClick(vcl::TObject* Sender);
  void btnRelatesToDelClick(vcl::TObject* Sender);
  void btnDuplicateOfSelClick(vcl::TObject* Sender);
  void btnDuplicateOfDelClick(vcl::TObject* Sender);
  void bLastToDoClick(vcl::TObject* Sender);
  void bNextToDoClick(vcl::TObject* Sender);

 protected:
  void CreateParams(vcl::TCreateParams& AParams) override;

 private:
  bool TrySave();
  void NavigateTodo(int AStep);
  std::string ComputeSignature() const;
  void AddRelations(vcl::TListBox* AList, const std::string& ACaption);
  void RemoveSelectedItems(vcl::TListBox* AList);
  std::vector<std::string> GetListIds(vcl::TListBox* AList) const;
  void SetDuplicateOf(const std::string& AId, const std::string& ATitle);
  void SetNotesPreview(const std::string& AText);

  std::string FTodoDir;
  std::string FId;
  std::string FOriginalStatus;
  std::string FOriginalPriority;
  std::string FDuplicateOfId;
  std::vector<std::string> FAllIds;
  int32_t FCurIndex = -1;
  std::string FLoadedSignature;
};

// The text of a relation entry: the id, or id + " — " + title when the title is known.
std::string FormatRelationItem(const std::string& AId, const std::string& ATitle);
// The id of a relation entry: the text before the first " — ", trimmed.
std::string ExtractRelationId(const std::string& AText);
// The "error" member of a service answer (its JSON form when it is no string); "" for no error.
std::string ServiceError(const std::string& AAnswer);

// Edits the todo AId of the folder in the modal dialog; true when it was closed with OK.
bool ShowTodoEditor(const std::string& ATodoDir, const std::string& AId);

}  // namespace zant::tlane
