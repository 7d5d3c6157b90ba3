// The todo picker dialog.
#include "Zant.TLane.Form.PickTodo.h"

#include <algorithm>

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.Plugin.Base.h"
#include "Zant.TLane.TodoFiles.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::tlane {

rtl::HWND GetIdeMainWindow() {
  rtl::IntfPtr<ota::IOTAServices> services = plugin::GetHostWindowService();
  return services ? services->GetParentHandle() : nullptr;
}

TfrmPickTodo::TfrmPickTodo(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmPickTodo");
  SetCaption("Pick Todo");
  SetBorderIcons({vcl::biSystemMenu});
  SetPosition(vcl::poMainFormCenter);
  Font()->SetName("Segoe UI");
  Font()->SetSize(9);
  SetClientWidth(640);
  SetClientHeight(480);
  Constraints()->SetMinWidth(480);
  Constraints()->SetMinHeight(320);

  pnlTop = new vcl::TPanel(this);
  pnlTop->SetName("pnlTop");
  pnlTop->SetParent(this);
  pnlTop->SetAlign(vcl::alTop);
  pnlTop->SetHeight(41);
  pnlTop->SetCaption("");
  pnlTop->SetBevelOuter(vcl::bvNone);
  lblFilter = new vcl::TLabel(this);
  lblFilter->SetName("lblFilter");
  lblFilter->SetParent(pnlTop);
  lblFilter->SetAutoSize(false);
  lblFilter->SetBounds(12, 13, 46, 15);
  lblFilter->SetCaption("Filter:");
  edtFilter = new vcl::TEdit(this);
  edtFilter->SetName("edtFilter");
  edtFilter->SetParent(pnlTop);
  // Laid out for the client width of 640 set above: 60 + 568 ends at 628 and leaves a margin of
  // 12, which the right anchor keeps when the dialog is resized.
  edtFilter->SetBounds(60, 10, 568, 23);
  edtFilter->SetAnchors({vcl::akLeft, vcl::akTop, vcl::akRight});
  edtFilter->SetTextHint("Type to filter ID / Title / Status");
  edtFilter->SetHint(
      "### Filter\n\nNarrows the list while you type: a row survives when its **id, title or status** contains the "
      "text anywhere. Upper and lower case do not matter.\n\nClearing the field shows everything that is selectable "
      "at all.");
  edtFilter->OnChange = vcl::TNotifyEvent::Bind<&TfrmPickTodo::edtFilterChange>(this);

  pnlButtons = new vcl::TPanel(this);
  pnlButtons->SetName("pnlButtons");
  pnlButtons->SetParent(this);
  pnlButtons->SetAlign(vcl::alBottom);
  pnlButtons->SetHeight(41);
  pnlButtons->SetCaption("");
  pnlButtons->SetBevelOuter(vcl::bvNone);
  btnOK = new vcl::TButton(this);
  btnOK->SetName("btnOK");
  btnOK->SetParent(pnlButtons);
  btnOK->SetBounds(460, 8, 80, 25);
  btnOK->SetAnchors({vcl::akTop, vcl::akRight});
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  btnOK->OnClick = vcl::TNotifyEvent::Bind<&TfrmPickTodo::btnOKClick>(this);
  btnCancel = new vcl::TButton(this);
  btnCancel->SetName("btnCancel");
  btnCancel->SetParent(pnlButtons);
  btnCancel->SetBounds(548, 8, 80, 25);
  btnCancel->SetAnchors({vcl::akTop, vcl::akRight});
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->OnClick = vcl::TNotifyEvent::Bind<&TfrmPickTodo::btnCancelClick>(this);

  lvTodos = new vcl::TListView(this);
  lvTodos->SetName("lvTodos");
  lvTodos->SetParent(this);
  lvTodos->SetAlign(vcl::alClient);
  lvTodos->SetViewStyle(vcl::vsReport);
  lvTodos->SetRowSelect(true);
  lvTodos->SetReadOnly(true);
  // Keeps the selected rows visible while the focus is in the filter field.
  lvTodos->SetHideSelection(false);
  const std::pair<const char*, int> columns[] = {{"ID", 80}, {"Title", 380}, {"Status", 120}};
  for (const auto& [caption, width] : columns) {
    vcl::TListColumn* column = lvTodos->Columns()->Add();
    column->SetCaption(caption);
    column->SetWidth(width);
  }
  lvTodos->SetHint(
      "### Selection\n\nAll todos of the project, minus the one being edited and the ones already in the target list "
      "- that is why an entry you expect can be missing here.\n\nA double-click takes the row straight away. How many "
      "rows can be selected depends on the caller: several for *Blocked by* and *Relates to*, exactly one for "
      "*Duplicate of*.");
  lvTodos->OnDblClick = vcl::TNotifyEvent::Bind<&TfrmPickTodo::lvTodosDblClick>(this);
  SetActiveControl(edtFilter);

  // Runs after all controls have their captions and hints. A caption passed to SetData is set
  // later than this, so the caller supplies it in its final wording.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TfrmPickTodo::BeforeDestruction() {
  complib::HideMdHint();
  plugin::TBaseForm::BeforeDestruction();
}

void TfrmPickTodo::CreateParams(vcl::TCreateParams& AParams) {
  plugin::TBaseForm::CreateParams(AParams);
  // An owned window stays above its owner, and without WS_EX_APPWINDOW it does not force a taskbar
  // button of its own. With no owner the inherited parameters stay as they are.
  if (FOwnerWindow) {
    AParams.WndParent = FOwnerWindow;
    AParams.ExStyle &= ~vcl::WS_EX_APPWINDOW;
  }
}

// Stores copies of the lists, so the caller's may go away. The exclusions must be in place before
// ApplyFilter fills the rows; an empty caption keeps the one from the constructor.
void TfrmPickTodo::SetData(const std::vector<TTodoDisplayItem>& AAllItems, const std::string& AExcludeId,
                           const std::vector<std::string>& AAlreadyIn, bool AMultiSelect, const std::string& ACaption) {
  FAllItems = AAllItems;
  FExcludeId = AExcludeId;
  FExcludeIds = AAlreadyIn;
  lvTodos->SetMultiSelect(AMultiSelect);
  if (!ACaption.empty()) SetCaption(ACaption);
  ApplyFilter();
}

bool TfrmPickTodo::IsExcluded(const std::string& AId) const {
  if (rtl::SameText(AId, FExcludeId)) return true;
  return std::any_of(FExcludeIds.begin(), FExcludeIds.end(), [&](const std::string& id) { return rtl::SameText(id, AId); });
}

void TfrmPickTodo::ApplyFilter() {
  const std::string filter = rtl::AnsiLowerCase(rtl::Trim(edtFilter->Text()));
  lvTodos->Items()->BeginUpdate();
  lvTodos->Items()->Clear();
  for (const TTodoDisplayItem& item : FAllItems) {
    if (IsExcluded(item.Id)) continue;
    if (!filter.empty() && rtl::AnsiLowerCase(item.Id).find(filter) == std::string::npos &&
        rtl::AnsiLowerCase(item.Title).find(filter) == std::string::npos &&
        rtl::AnsiLowerCase(item.Status).find(filter) == std::string::npos)
      continue;
    vcl::TListItem* row = lvTodos->Items()->Add();
    row->SetCaption(item.Id);
    row->SubItems()->Add(item.Title);
    row->SubItems()->Add(item.Status);
  }
  lvTodos->Items()->EndUpdate();
}

std::vector<TTodoDisplayItem> TfrmPickTodo::GetPickedItems() const {
  std::vector<TTodoDisplayItem> picked;
  for (int i = 0; i < lvTodos->Items()->Count(); ++i) {
    vcl::TListItem* row = lvTodos->Items()->Item(i);
    if (!row->Selected()) continue;
    rtl::TStrings* sub = row->SubItems();
    picked.push_back({row->Caption(), sub->Count() > 0 ? sub->Strings(0) : "", sub->Count() > 1 ? sub->Strings(1) : ""});
  }
  return picked;
}

void TfrmPickTodo::edtFilterChange(vcl::TObject*) { ApplyFilter(); }

void TfrmPickTodo::lvTodosDblClick(vcl::TObject*) {
  // A double-click can also land on the empty part of the list; with no row selected the dialog
  // stays open.
  if (lvTodos->Selected()) SetModalResult(vcl::mrOk);
}

void TfrmPickTodo::btnOKClick(vcl::TObject*) { SetModalResult(vcl::mrOk); }

void TfrmPickTodo::btnCancelClick(vcl::TObject*) { SetModalResult(vcl::mrCancel); }

void LoadTodosForPicker(std::vector<TTodoDisplayItem>& AItems, const std::string& ATodoDir) {
  AItems.clear();
  if (ATodoDir.empty() || !rtl::DirectoryExists(ATodoDir)) return;
  std::vector<std::string> names;
  // A failed listing ends like an empty folder: the picker opens with no rows instead of raising.
  try {
    names = ListTodoFiles(ATodoDir);
  } catch (const std::exception&) {
    return;
  }
  for (const std::string& name : names) {
    rtl::TJson todo;
    if (ReadTodoFile(rtl::IncludeTrailingPathDelimiter(ATodoDir) + name, todo) != TTodoReadResult::trOk) continue;
    TTodoDisplayItem item{MemberText(todo, "id"), MemberText(todo, "title"), MemberText(todo, "status")};
    if (!item.Id.empty()) AItems.push_back(std::move(item));
  }
  // Ids compare as text, not as numbers, so "10" comes before "9". Ids that differ only in case
  // keep their listing order.
  std::stable_sort(AItems.begin(), AItems.end(), [](const TTodoDisplayItem& a, const TTodoDisplayItem& b) {
    return rtl::CompareText(a.Id, b.Id) < 0;
  });
}

bool PickTodos(const std::string& ATodoDir, const std::string& AExcludeId, const std::vector<std::string>& AAlreadyIn,
               bool AMultiSelect, const std::string& ACaption, std::vector<TTodoDisplayItem>& APicked) {
  // Cleared up front, so after Cancel the caller finds an empty list and not its old content.
  APicked.clear();
  const rtl::HWND owner = GetIdeMainWindow();
  auto* dialog = vcl::CreateForm<TfrmPickTodo>(vcl::Application);
  bool ok = false;
  try {
    dialog->SetOwnerWindow(owner);
    std::vector<TTodoDisplayItem> items;
    LoadTodosForPicker(items, ATodoDir);
    dialog->SetData(items, AExcludeId, AAlreadyIn, AMultiSelect, ACaption);
    ok = dialog->ShowModal() == vcl::mrOk;
    // The rows belong to the dialog, so the picked items are copied out before it is freed.
    if (ok) APicked = dialog->GetPickedItems();
  } catch (...) {
    // The dialog is owned by Application and would otherwise live on until that is destroyed, so
    // it is freed here before the exception goes on to the caller.
    dialog->Free();
    throw;
  }
  dialog->Free();
  return ok;
}

}  // namespace zant::tlane
