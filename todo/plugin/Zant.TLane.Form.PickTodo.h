// The todo picker: a small modal dialog choosing one or more todos of a folder, filtered by a typed text.
#pragma once

#include <string>
#include <vector>

#include "Zant.OTAHelper.BaseForm.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace zant::tlane {

struct TTodoDisplayItem {
  std::string Id;
  std::string Title;
  std::string Status;
  bool operator==(const TTodoDisplayItem&) const = default;
};

class TfrmPickTodo : public plugin::TBaseForm {
 public:
  explicit TfrmPickTodo(vcl::TComponent* AOwner);
  void BeforeDestruction() override;

  // The items offered, the ids never offered, the selection mode and (when not empty) the caption.
  void SetData(const std::vector<TTodoDisplayItem>& AAllItems, const std::string& AExcludeId,
               const std::vector<std::string>& AAlreadyIn, bool AMultiSelect, const std::string& ACaption);
  // The selected rows in list order.
  std::vector<TTodoDisplayItem> GetPickedItems() const;
  // The window that owns the dialog's window (the IDE's main window); none when nil.
  void SetOwnerWindow(rtl::HWND AWindow) { FOwnerWindow = AWindow; }

  vcl::TPanel* pnlTop;
  vcl::TLabel* lblFilter;
  vcl::TEdit* edtFilter;
  vcl::TListView* lvTodos;
  vcl::TPanel* pnlButtons;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;

  void edtFilterChange(vcl::TObject* Sender);
  void lvTodosDblClick(vcl::TObject* Sender);
  void btnOKClick(vcl::TObject* Sender);
  void btnCancelClick(vcl::TObject* Sender);

 protected:
  void CreateParams(vcl::TCreateParams& AParams) override;

 private:
  void ApplyFilter();
  bool IsExcluded(const std::string& AId) const;

  std::vector<TTodoDisplayItem> FAllItems;
  std::string FExcludeId;
  std::vector<std::string> FExcludeIds;
  rtl::HWND FOwnerWindow = nullptr;
};

// The todos of a folder as the picker offers them: every todo file with a non-empty "id", sorted by id
// ignoring case; files that cannot be read are left out. Empty for "" or a missing folder.
void LoadTodosForPicker(std::vector<TTodoDisplayItem>& AItems, const std::string& ATodoDir);

// Runs the dialog over the folder's todos; true when it was closed with OK (APicked may still be empty).
bool PickTodos(const std::string& ATodoDir, const std::string& AExcludeId, const std::vector<std::string>& AAlreadyIn,
               bool AMultiSelect, const std::string& ACaption, std::vector<TTodoDisplayItem>& APicked);

// The IDE's main window (owner of the satellite's dialogs); nil without the IDE's services.
rtl::HWND GetIdeMainWindow();

}  // namespace zant::tlane
