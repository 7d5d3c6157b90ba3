// The servers dialog.
#include "form.SmartSetupServers.h"

#include <algorithm>

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.SmartSetup.UIRequest.h"
#include "form.SmartSetupCredentials.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace zant::smartsetup {

using plugin::Loc;
using plugin::LocFmt;

namespace {
// Builds the servers dialog and turns its buttons into UiServer calls. LoadServers reads the
// configuration into FServers and adds the list rows in the same order, so SelectedServer can find
// a record by row index, and the toggle, remove and credentials handlers all start from it. A
// successful add, toggle or removal reads the whole list again instead of patching a row. ShowInfo
// puts results and errors into the label above the entry fields.
template <class T>
T* Make(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName) {
  auto* control = new T(AOwner);
  control->SetName(AName);
  control->SetParent(AParent);
  return control;
}
}  // namespace

TfrmSmartSetupServers::TfrmSmartSetupServers(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  using E = vcl::TNotifyEvent;
  SetName("frmSmartSetupServers");
  SetCaption("Servers");
  SetClientWidth(720);
  SetClientHeight(460);
  SetPosition(vcl::poOwnerFormCenter);
  OnShow = E::Bind<&TfrmSmartSetupServers::FormShow>(this);
  pnlButtons = Make<vcl::TPanel>(this, this, "pnlButtons");
  pnlButtons->SetAlign(vcl::alBottom);
  pnlButtons->SetHeight(44);
  pnlButtons->SetCaption("");
  pnlButtons->SetBevelOuter(vcl::bvNone);
  pnlEdit = Make<vcl::TPanel>(this, this, "pnlEdit");
  pnlEdit->SetAlign(vcl::alBottom);
  pnlEdit->SetHeight(140);
  pnlEdit->SetCaption("");
  pnlEdit->SetBevelOuter(vcl::bvNone);
  lvServers = Make<vcl::TListView>(this, this, "lvServers");
  lvServers->SetAlign(vcl::alClient);
  lvServers->SetViewStyle(vcl::vsReport);
  lvServers->SetRowSelect(true);
  lvServers->SetReadOnly(true);
  // The widths add up to 700 (140 + 90 + 390 + 80), 20 less than the client width of 720. The
  // order is fixed: LoadServers fills the sub-items and the captions below are set by position.
  const std::pair<const char*, int> columns[] = {{"Name", 140}, {"Type", 90}, {"Address", 390}, {"Enabled", 80}};
  for (auto [caption, width] : columns) {
    vcl::TListColumn* column = lvServers->Columns()->Add();
    column->SetCaption(caption);
    column->SetWidth(width);
  }
  lvServers->OnDblClick = E::Bind<&TfrmSmartSetupServers::lvServersDblClick>(this);
  lvServers->OnSelectItem = vcl::TLVSelectItemEvent::Bind<&TfrmSmartSetupServers::lvServersSelectItem>(this);

  lblInfo = Make<vcl::TLabel>(this, pnlEdit, "lblInfo");
  lblInfo->SetAutoSize(false);
  lblInfo->SetBounds(8, 4, 704, 30);
  lblInfo->SetWordWrap(true);
  lblInfo->SetCaption("");
  gbAdd = Make<vcl::TGroupBox>(this, pnlEdit, "gbAdd");
  gbAdd->SetBounds(8, 36, 704, 98);
  gbAdd->SetCaption("Add a server");
  lblName = Make<vcl::TLabel>(this, gbAdd, "lblName");
  lblName->SetBounds(12, 26, 60, 17);
  lblName->SetCaption("Name:");
  edtName = Make<vcl::TEdit>(this, gbAdd, "edtName");
  edtName->SetBounds(76, 22, 180, 23);
  lblType = Make<vcl::TLabel>(this, gbAdd, "lblType");
  lblType->SetBounds(270, 26, 50, 17);
  lblType->SetCaption("Type:");
  cmbType = Make<vcl::TComboBox>(this, gbAdd, "cmbType");
  cmbType->SetBounds(324, 22, 140, 23);
  // This style lets the user type freely, so a type that no listed server has yet can still be
  // entered; the items are only suggestions.
  cmbType->SetStyle(vcl::csDropDown);
  cmbType->SetTextHint("api, zipfile, ...");
  chkEnabled = Make<vcl::TCheckBox>(this, gbAdd, "chkEnabled");
  chkEnabled->SetBounds(480, 24, 120, 19);
  chkEnabled->SetCaption("Enabled");
  chkEnabled->SetChecked(true);
  lblUrl = Make<vcl::TLabel>(this, gbAdd, "lblUrl");
  lblUrl->SetBounds(12, 62, 60, 17);
  lblUrl->SetCaption("Address:");
  edtUrl = Make<vcl::TEdit>(this, gbAdd, "edtUrl");
  edtUrl->SetBounds(76, 58, 480, 23);
  edtUrl->SetTextHint("https://... or file://...");
  btnAdd = Make<vcl::TButton>(this, gbAdd, "btnAdd");
  btnAdd->SetBounds(580, 56, 110, 27);
  btnAdd->SetCaption("Add");
  btnAdd->OnClick = E::Bind<&TfrmSmartSetupServers::btnAddClick>(this);

  btnToggle = Make<vcl::TButton>(this, pnlButtons, "btnToggle");
  btnToggle->SetBounds(8, 8, 120, 28);
  btnToggle->SetCaption("Enable/disable");
  btnToggle->OnClick = E::Bind<&TfrmSmartSetupServers::btnToggleClick>(this);
  btnRemove = Make<vcl::TButton>(this, pnlButtons, "btnRemove");
  btnRemove->SetBounds(136, 8, 110, 28);
  btnRemove->SetCaption("Remove...");
  btnRemove->OnClick = E::Bind<&TfrmSmartSetupServers::btnRemoveClick>(this);
  btnCredentials = Make<vcl::TButton>(this, pnlButtons, "btnCredentials");
  btnCredentials->SetBounds(254, 8, 120, 28);
  btnCredentials->SetCaption("Credentials...");
  btnCredentials->OnClick = E::Bind<&TfrmSmartSetupServers::btnCredentialsClick>(this);
  btnClose = Make<vcl::TButton>(this, pnlButtons, "btnClose");
  btnClose->SetBounds(610, 8, 100, 28);
  btnClose->SetAnchors({vcl::akTop, vcl::akRight});
  btnClose->SetCaption("Close");
  btnClose->SetCancel(true);
  // Esc and Close both end the dialog with mrCancel, but nothing is rolled back: each action has
  // already been carried out when its button was clicked.
  btnClose->SetModalResult(vcl::mrCancel);

  // The columns get no names above, so their translated captions are fetched here one by one, by
  // index.
  if (lvServers->Columns()->Count() >= 4) {
    lvServers->Column(0)->SetCaption(Loc("Servers.ColName", "Name"));
    lvServers->Column(1)->SetCaption(Loc("Servers.ColType", "Type"));
    lvServers->Column(2)->SetCaption(Loc("Servers.ColUrl", "Address"));
    lvServers->Column(3)->SetCaption(Loc("Servers.ColEnabled", "Enabled"));
  }
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
  // No row is selected yet, so this starts the three row buttons disabled.
  UpdateButtons();
}

void TfrmSmartSetupServers::ShowInfo(const std::string& AText) {
  // Puts a message of several lines on one: "a\r\nb\r\n" becomes "a / b". Trimming comes first,
  // otherwise the final line break would leave a trailing separator.
  lblInfo->SetCaption(rtl::StringReplace(rtl::Trim(AText), "\r\n", " / ", rtl::rfReplaceAll));
}

// The list is read when the window is shown, so merely constructing the form does not query the
// servers.
void TfrmSmartSetupServers::FormShow(vcl::TObject*) { LoadServers(); }

// Rows and records are emptied before the read. If it fails, the list stays empty beside the error
// text and no outdated server can be acted on.
void TfrmSmartSetupServers::LoadServers() {
  lvServers->Items()->Clear();
  FServers.clear();
  std::string message;
  std::vector<TServerInfo> servers;
  if (!UiServerList(servers, message)) {
    ShowInfo(LocFmt("Servers.ListFailed", "The server list could not be read: %s", message));
  } else {
    // Row i must stay the row of FServers[i]; sorting or filtering only the list view would make
    // the buttons act on the wrong server.
    FServers = servers;
    std::vector<std::string> types;
    for (const TServerInfo& s : FServers) {
      vcl::TListItem* item = lvServers->Items()->Add();
      item->SetCaption(s.Name);
      item->SubItems()->Add(s.ServerType);
      item->SubItems()->Add(s.Url);
      item->SubItems()->Add(s.Enabled ? Loc("Servers.Yes", "yes") : Loc("Servers.No", "no"));
      // A server without a type keeps its row but adds no suggestion to the combo box.
      if (rtl::Trim(s.ServerType).empty()) continue;
      // The comparison ignores case, so "api" and "API" give one suggestion, in the spelling met
      // first.
      if (std::none_of(types.begin(), types.end(), [&](const std::string& t) { return rtl::SameText(t, s.ServerType); }))
        types.push_back(s.ServerType);
    }
    std::sort(types.begin(), types.end(), [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
    // Refilling the items may disturb what the user has typed, so the text is saved before and put
    // back after.
    const std::string typed = cmbType->Text();
    cmbType->Items()->Clear();
    for (const std::string& t : types) cmbType->Items()->Add(t);
    cmbType->SetText(typed);
  }
  // Runs after a failed read too, because clearing the rows also removed the selection.
  UpdateButtons();
}

// The pointer leads into FServers and is valid only until the next LoadServers. Callers must copy
// what they need beyond that.
const TServerInfo* TfrmSmartSetupServers::SelectedServer() const {
  vcl::TListItem* item = lvServers->Selected();
  if (!item) return nullptr;
  const int index = item->Index();
  // A row without a matching record counts as no selection, which also covers an item index of -1.
  if (index < 0 || index >= static_cast<int>(FServers.size())) return nullptr;
  return &FServers[static_cast<size_t>(index)];
}

void TfrmSmartSetupServers::UpdateButtons() {
  const bool selected = SelectedServer() != nullptr;
  btnToggle->SetEnabled(selected);
  btnRemove->SetEnabled(selected);
  btnCredentials->SetEnabled(selected);
}

// The arguments are ignored: selecting and deselecting both lead to a fresh look at the list's
// current selection.
void TfrmSmartSetupServers::lvServersSelectItem(vcl::TObject*, vcl::TListItem*, bool) { UpdateButtons(); }

void TfrmSmartSetupServers::btnAddClick(vcl::TObject*) {
  const std::string name = edtName->Text(), type = cmbType->Text(), url = edtUrl->Text();
  std::string missing;
  // Nothing is sent until the fields pass. The check reports the failing field by a key; any key
  // other than "name" or "type" leads to the address message.
  if (!ValidateServerFields(name, type, url, missing)) {
    if (missing == "name") ShowInfo(Loc("Servers.NeedName", "Please enter a name."));
    else if (missing == "type") ShowInfo(Loc("Servers.NeedType", "Please enter a type."));
    else ShowInfo(Loc("Servers.NeedUrl", "Please enter an address."));
    return;
  }
  std::string message;
  if (UiServerAdd(name, type, url, chkEnabled->Checked(), message)) {
    ShowInfo(LocFmt("Servers.Added", "Server %s was added.", name));
    // Name and address are cleared for the next entry, while type and the Enabled box keep their
    // values. After a failure all fields stay, so the user can correct them.
    edtName->SetText("");
    edtUrl->SetText("");
    const std::string info = lblInfo->Caption();
    LoadServers();
    if (lblInfo->Caption() == info) ShowInfo(info);
  } else {
    ShowInfo(LocFmt("Servers.AddFailed", "The server was not added: %s", message));
  }
}

void TfrmSmartSetupServers::btnToggleClick(vcl::TObject*) {
  const TServerInfo* server = SelectedServer();
  if (!server) return;
  std::string message;
  // The new state is the opposite of the one last read into FServers. The record is not used after
  // LoadServers, which replaces it.
  if (UiServerEnable(server->Name, !server->Enabled, message)) LoadServers();
  else ShowInfo(LocFmt("Servers.EnableFailed", "The server was not changed: %s", message));
}

void TfrmSmartSetupServers::btnRemoveClick(vcl::TObject*) {
  const TServerInfo* selected = SelectedServer();
  if (!selected) return;
  // A copy, so the name does not depend on FServers staying unchanged while the question is open
  // and the removal runs.
  const std::string name = selected->Name;
  // No is the default button, and any answer other than Yes leaves the configuration alone.
  if (vcl::MessageDlg(LocFmt("Servers.ConfirmRemove", "Remove the server %s from the configuration?", name),
                      vcl::mtConfirmation, vcl::mbYesNo, 0, vcl::mbNo) != vcl::mrYes)
    return;
  std::string message;
  if (UiServerRemove(name, message)) {
    // Shown before the reload, so that if reading the list fails, that error is what remains
    // visible.
    ShowInfo(LocFmt("Servers.Removed", "Server %s was removed.", name));
    LoadServers();
  } else {
    ShowInfo(LocFmt("Servers.RemoveFailed", "The server was not removed: %s", message));
  }
}

void TfrmSmartSetupServers::btnCredentialsClick(vcl::TObject*) {
  // No reload follows, as none of the columns shows credentials.
  if (const TServerInfo* server = SelectedServer()) ShowCredentialsDialog(this, server->Name);
}

// A double-click takes the button's path, including its check for a selected server, so one on
// empty space does nothing.
void TfrmSmartSetupServers::lvServersDblClick(vcl::TObject* Sender) { btnCredentialsClick(Sender); }

}  // namespace zant::smartsetup
