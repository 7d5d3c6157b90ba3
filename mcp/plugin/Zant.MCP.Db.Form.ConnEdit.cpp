// The database connection dialog.
#include "Zant.MCP.Db.Form.ConnEdit.h"

#include <algorithm>

#include "Zant.CompLib.MdHint.h"
#include "Zant.MCP.Db.Connector.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"

namespace zant::mcp {
namespace {

// Builds the connection dialog in code and moves one definition through it. EditDbConnection
// copies the caller's definition into the form's FConn, LoadFields shows it, and ReadFields
// gathers the controls into a separate TDbConnection. OK checks those values and only then assigns
// them to FConn, from where EditDbConnection copies them back; Test connects with them and drops
// them. SetIsNew and the copy into FConn must come before LoadFields, which reads both. The form
// owns its controls, so the raw pointers are valid as long as the form is.
template <class T>
T* Make(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, int ALeft, int ATop, int AWidth, int AHeight) {
  T* c = new T(AOwner);
  c->SetName(AName);
  c->SetParent(AParent);
  c->SetBounds(ALeft, ATop, AWidth, AHeight);
  return c;
}

// AutoSize goes off before the caption is set, so the label keeps the given width and a long
// translated caption is cut off instead of running into the control beside it.
vcl::TLabel* Label(vcl::TForm* AForm, const char* AName, const char* ACaption, int ALeft, int ATop, int AWidth = 90) {
  auto* l = Make<vcl::TLabel>(AForm, AForm, AName, ALeft, ATop, AWidth, 15);
  l->SetAutoSize(false);
  l->SetCaption(ACaption);
  return l;
}

vcl::TButton* Button(vcl::TForm* AForm, const char* AName, const char* ACaption, int ALeft, int ATop, int AWidth = 80) {
  auto* b = Make<vcl::TButton>(AForm, AForm, AName, ALeft, ATop, AWidth, 25);
  b->SetCaption(ACaption);
  return b;
}

// The order in which LoadFields offers the scopes.
constexpr TDbScope kScopes[] = {dsSystem, dsGroup, dsProject};

}  // namespace

// Creates and wires the controls but leaves the fields without values; LoadFields fills them once
// the form has its definition.
TfrmDbConnEdit::TfrmDbConnEdit(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner), FConn(std::make_unique<TDbConnection>()) {
  SetName("frmDbConnEdit");
  SetCaption("Database Connection");
  SetClientWidth(560);
  SetClientHeight(440);
  SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
  SetBorderIcons({vcl::TBorderIcon::biSystemMenu});
  SetPosition(vcl::TPosition::poScreenCenter);
  // Fetched here because CreateParams needs it when the window is created. Without the host
  // service it stays null and the form opens with the base class's window parameters.
  if (rtl::IntfPtr<ota::IOTAServices> services = plugin::GetHostWindowService()) FOwnerWindow = services->GetParentHandle();

  // Labels start at lx, input controls at cx, and cw is the full width of an input control.
  const int lx = 12, cx = 110, cw = 230;
  int y = 14;
  // Returns the top of the current row and moves y on to the next, so rows start at 14, 44, 74 and
  // so on. A row inserted above moves those below it, but not the buttons at the fixed top of 404;
  // the memo now ends at 282 + 90 = 372.
  auto row = [&](int AStep = 30) {
    const int top = y;
    y += AStep;
    return top;
  };
  int t = row();
  cbxScope = Make<vcl::TComboBox>(this, this, "cbxScope", cx, t, cw, 23);
  cbxScope->SetStyle(vcl::csDropDownList);
  lblScope = Label(this, "lblScope", "Scope:", lx, t + 4);
  t = row();
  edtName = Make<vcl::TEdit>(this, this, "edtName", cx, t, cw, 23);
  lblName = Label(this, "lblName", "Name:", lx, t + 4);
  t = row();
  cbxDriver = Make<vcl::TComboBox>(this, this, "cbxDriver", cx, t, cw, 23);
  cbxDriver->SetStyle(vcl::csDropDownList);
  lblDriver = Label(this, "lblDriver", "Driver:", lx, t + 4);
  t = row();
  edtServer = Make<vcl::TEdit>(this, this, "edtServer", cx, t, cw, 23);
  lblServer = Label(this, "lblServer", "Server:", lx, t + 4);
  t = row();
  edtPort = Make<vcl::TEdit>(this, this, "edtPort", cx, t, 70, 23);
  // Even digits can form a number too large for 32 bits, so ReadFields still parses the text and
  // does not rely on this filter.
  edtPort->SetNumbersOnly(true);
  lblPort = Label(this, "lblPort", "Port:", lx, t + 4);
  lblPortHint = Label(this, "lblPortHint", "(0 = driver default)", cx + 78, t + 4, 150);
  t = row();
  edtUser = Make<vcl::TEdit>(this, this, "edtUser", cx, t, cw, 23);
  lblUser = Label(this, "lblUser", "User:", lx, t + 4);
  t = row();
  edtPassword = Make<vcl::TEdit>(this, this, "edtPassword", cx, t, cw, 23);
  edtPassword->SetPasswordChar(u'*');
  lblPassword = Label(this, "lblPassword", "Password:", lx, t + 4);
  t = row();
  // Shortened by 30 to make room for the browse button, which runs from 314 to 340 and so ends
  // flush with the other input controls.
  edtVendorLib = Make<vcl::TEdit>(this, this, "edtVendorLib", cx, t, cw - 30, 23);
  btnVendorLib = Button(this, "btnVendorLib", "...", cx + cw - 26, t - 1, 26);
  lblVendorLib = Label(this, "lblVendorLib", "Client DLL:", lx, t + 4);
  t = row(28);
  chkEnabled = Make<vcl::TCheckBox>(this, this, "chkEnabled", cx, t, cw, 19);
  chkEnabled->SetCaption("Enabled (usable by MCP tools)");
  t = row();
  memParams = Make<vcl::TMemo>(this, this, "memParams", cx, t, cw, 90);
  memParams->SetScrollBars(vcl::ssVertical);
  lblParams = Label(this, "lblParams", "Extra params:", lx, t + 4);
  // The hint is split over two labels because each one is a single line only 90 wide.
  lblParamsHint = Label(this, "lblParamsHint", "(one key=value", lx, t + 22);
  lblParamsHint2 = Label(this, "lblParamsHint2", "per line)", lx, t + 38);

  // The right column has fixed positions of its own: the list, the Remove button and the Cancel
  // button all end at 548, which leaves a margin of 12 in the client width of 560.
  lblDatabases = Label(this, "lblDatabases", "Databases:", 364, 18, 180);
  lbDatabases = Make<vcl::TListBox>(this, this, "lbDatabases", 364, 38, 184, 300);
  btnDbAdd = Button(this, "btnDbAdd", "Add...", 364, 346, 88);
  btnDbRemove = Button(this, "btnDbRemove", "Remove", 460, 346, 88);

  btnTest = Button(this, "btnTest", "Test", 12, 404);
  // OK gets no modal result, unlike Cancel, because btnOKClick must be able to keep the dialog
  // open when a check fails.
  btnOK = Button(this, "btnOK", "OK", 380, 404);
  btnOK->SetDefault(true);
  btnCancel = Button(this, "btnCancel", "Cancel", 468, 404);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);
  dlgVendorLib = new vcl::TOpenDialog(this);
  dlgVendorLib->SetName("dlgVendorLib");
  dlgVendorLib->Title = "Select client library";
  dlgVendorLib->Filter = "Client library (*.dll)|*.dll|All files (*.*)|*.*";
  dlgVendorLib->Options = {vcl::ofHideReadOnly, vcl::ofFileMustExist};

  btnOK->OnClick = vcl::TNotifyEvent::Bind<&TfrmDbConnEdit::btnOKClick>(this);
  btnTest->OnClick = vcl::TNotifyEvent::Bind<&TfrmDbConnEdit::btnTestClick>(this);
  btnDbAdd->OnClick = vcl::TNotifyEvent::Bind<&TfrmDbConnEdit::btnDbAddClick>(this);
  btnDbRemove->OnClick = vcl::TNotifyEvent::Bind<&TfrmDbConnEdit::btnDbRemoveClick>(this);
  btnVendorLib->OnClick = vcl::TNotifyEvent::Bind<&TfrmDbConnEdit::btnVendorLibClick>(this);
  lbDatabases->OnClick = vcl::TNotifyEvent::Bind<&TfrmDbConnEdit::lbDatabasesClick>(this);

  // These hints describe rules that are coded elsewhere, so they must change together with them:
  // the character sets in DefaultCharacterSet, the library rules in ApplyVendorLib, the required
  // fields in btnOKClick and the dropped parameter lines in ReadFields.
  cbxScope->SetHint(
      "### Scope\n\nDecides which file the connection is stored in: **System** in the user's configuration folder (the "
      "same place as mcp-config.json), **Group** next to the open project group, **Project** next to the active "
      "project. Only scopes that currently have a file location are offered - a project or group that has never been "
      "saved to disk has none.\n\nIf the same name exists in several scopes, the narrowest wins: Project covers Group "
      "covers System. A covered entry stays in the list, marked `(shadowed)`.\n\nLocked while editing an existing "
      "connection: the scope *is* the file, so changing it would move the entry between files.");
  edtName->SetHint(
      "### Name\n\nThe name `db_connect` addresses this connection by. It is the only handle the MCP tools have - "
      "there is no connection-string parameter, so no credentials travel through the conversation.\n\nRequired, and "
      "unique **within its scope**: OK refuses a name another connection of the same scope already carries.");
  cbxDriver->SetHint(
      "### Driver\n\nFireDAC driver ID used to open the connection.\n\nThe list is read from the FireDAC manager at "
      "runtime, so it holds exactly the drivers linked into this plugin - it can never offer one that is not "
      "there.\n\nThe driver also picks the connection's default character set (`utf8mb4` for MySQL, `UTF8` for PG, "
      "IB and FB); a `CharacterSet` line under *Extra params* overrides it.");
  edtServer->SetHint(
      "### Server\n\nHost name or address of the database server; it becomes the FireDAC `Server` parameter.\n\n"
      "Required for **every** driver - OK refuses an empty value, even where a driver would not need one.");
  edtPort->SetHint(
      "### Port\n\nTCP port of the database server.\n\nEmpty or **0** means the port parameter is not passed at all, "
      "so the driver's own default applies.\n\nDigits only - the field rejects anything else.");
  edtPassword->SetHint(
      "### Password\n\nStored in the scope file only in protected form, for the current Windows user - the Group and "
      "Project files lie next to the project, so the password never sits there in the clear.\n\nThe database tools "
      "never put the password into their answers.");
  edtVendorLib->SetHint(
      "### Client DLL\n\nPath to the driver's client library (for example libmysql.dll). Empty means the library is "
      "searched along the process search path. It must be built for the same processor as the IDE process.\n\nThe "
      "value belongs to the driver, not to this single connection: the last one applied holds for every connection "
      "of that driver. It is logged and ignored for a driver without a known link class, and for connections of the "
      "Group and Project scopes - only the System scope may choose which library the IDE loads.");
  chkEnabled->SetHint(
      "### Enabled\n\nThe gate for the MCP tools: with the box cleared, `db_connect` refuses this connection - with "
      "its own message, so the caller sees a switch that is off instead of hunting for a typo in the name.\n\nThe "
      "entry stays visible to the tools either way; only *using* it is blocked. This is deliberately a decision for "
      "the user: the tool tells the agent not to enable it itself.");
  memParams->SetHint(
      "### Extra params\n\nAdditional FireDAC connection parameters, **one `key=value` per line** - everything the "
      "driver understands that has no field of its own here.\n\nThey are applied **after** the fields above, so a key "
      "repeated here wins - including `CharacterSet`, which the driver would otherwise default to.\n\nLines without a "
      "`=`, and lines starting with one, are dropped when the dialog is confirmed.");
  lbDatabases->SetHint(
      "### Databases\n\nThe database names this connection may be used with. `db_connect` accepts only a name from "
      "this list and refuses anything else - the list is a whitelist, not a convenience.\n\nThe connection itself "
      "carries no database. Connecting without a name opens a server-only connection, which is what creating a new "
      "schema needs.\n\nThe selected entry is also what the *Test* button connects to.");
  btnTest->SetHint(
      "### Test\n\nOpens a connection with exactly the values currently in the fields - deliberately without the "
      "checks that OK applies, so what you get is the driver's own error message.\n\nIf a database is selected in the "
      "list on the right, the test connects to it; otherwise it tests the server connection only.\n\nNothing is "
      "stored: the test runs on a throw-away copy and disconnects immediately. The server version is only reported "
      "when it could actually be read.");
  // Both calls come last, when the controls, captions and hints they are to work on exist.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TfrmDbConnEdit::CreateParams(vcl::TCreateParams& AParams) {
  plugin::TBaseForm::CreateParams(AParams);
  // With the host window as owner, the dialog stays above it and is minimized with it. Clearing
  // WS_EX_APPWINDOW keeps the dialog from forcing a taskbar button of its own.
  if (FOwnerWindow) {
    AParams.WndParent = FOwnerWindow;
    AParams.ExStyle &= ~vcl::WS_EX_APPWINDOW;
  }
}

// Each list is cleared before it is filled, so a second call does not double the entries.
void TfrmDbConnEdit::LoadFields() {
  const TDbConnection& c = *FConn;
  SetCaption(FIsNew ? "New Database Connection" : "Edit Database Connection - " + c.Name);
  cbxScope->Items()->Clear();
  int selected = -1;
  for (TDbScope scope : kScopes) {
    // An existing connection keeps its own scope in the list even if that scope has no location
    // now. The box is locked while editing, so without this exception the fallback below would
    // pick another scope that the user could not change back.
    if (!TDbStore::ScopeAvailable(scope) && (FIsNew || scope != c.Scope)) continue;
    // The scope value is stored as the item's object, because the index does not identify it:
    // without an open group, System is item 0 and Project is item 1. ReadFields casts it back.
    const int i = cbxScope->Items()->AddObject(TDbConnection::ScopeName(scope),
                                                reinterpret_cast<void*>(static_cast<intptr_t>(scope)));
    if (scope == c.Scope) selected = i;
  }
  // Falls back to the first scope offered, or to -1 when there is none, which btnOKClick refuses.
  cbxScope->SetItemIndex(selected >= 0 ? selected : (cbxScope->Items()->Count() > 0 ? 0 : -1));
  cbxScope->SetEnabled(FIsNew);
  cbxDriver->Items()->Clear();
  int driver = -1;
  for (const std::string& id : AvailableDrivers()) {
    const int i = cbxDriver->Items()->Add(id);
    if (rtl::SameText(id, c.DriverId)) driver = i;
  }
  // A driver id that is not in the list selects the first driver, and OK then stores that one.
  cbxDriver->SetItemIndex(driver >= 0 ? driver : (cbxDriver->Items()->Count() > 0 ? 0 : -1));
  edtName->SetText(c.Name);
  edtServer->SetText(c.Server);
  // Port 0 is shown as an empty field, and ReadFields turns an empty field back into 0.
  edtPort->SetText(c.Port > 0 ? std::to_string(c.Port) : std::string());
  edtUser->SetText(c.UserName);
  edtPassword->SetText(c.Password);
  edtVendorLib->SetText(c.VendorLib);
  chkEnabled->SetChecked(c.Enabled);
  memParams->Lines()->Clear();
  for (const std::string& line : c.Params) memParams->Lines()->Add(line);
  lbDatabases->Items()->Clear();
  for (const std::string& name : c.Databases) lbDatabases->Items()->Add(name);
  // Refilling the list leaves nothing selected, so the Remove button has to go off here.
  UpdateRemoveButton();
}

void TfrmDbConnEdit::ReadFields(TDbConnection& ATarget) const {
  // Id and KeptProtectedPassword have no control on the form. They are carried over from FConn,
  // since the Assign in btnOKClick would otherwise replace them with defaults.
  ATarget.Id = FConn->Id;
  ATarget.KeptProtectedPassword = FConn->KeptProtectedPassword;
  const int scope = cbxScope->ItemIndex();
  // The fallback to dsSystem matters only for Test, because OK refuses a missing scope before it
  // reads the fields.
  ATarget.Scope = scope >= 0 ? static_cast<TDbScope>(reinterpret_cast<intptr_t>(cbxScope->Items()->Objects(scope))) : dsSystem;
  ATarget.Name = rtl::Trim(edtName->Text());
  ATarget.Enabled = chkEnabled->Checked();
  ATarget.DriverId = cbxDriver->ItemIndex() >= 0 ? cbxDriver->Items()->Strings(cbxDriver->ItemIndex()) : std::string();
  ATarget.Server = rtl::Trim(edtServer->Text());
  int32_t port = 0;
  // Text that is no valid number gives 0, which DbConnectionParams takes as "pass no port".
  ATarget.Port = rtl::TryStrToInt(rtl::Trim(edtPort->Text()), port) ? port : 0;
  ATarget.UserName = rtl::Trim(edtUser->Text());
  // Not trimmed, unlike the other text fields, because spaces at either end can be part of a
  // password.
  ATarget.Password = edtPassword->Text();
  ATarget.VendorLib = rtl::Trim(edtVendorLib->Text());
  ATarget.Params.clear();
  for (int i = 0; i < memParams->Lines()->Count(); ++i) {
    const std::string line = rtl::Trim(memParams->Lines()->Strings(i));
    const size_t eq = line.find('=');
    // Keeps "Key=value" and also "Key=", but drops "Key" and "=value". The lines are trimmed
    // first, so " =value" is dropped too.
    if (!line.empty() && eq != std::string::npos && eq > 0) ATarget.Params.push_back(line);
  }
  ATarget.Databases.clear();
  for (int i = 0; i < lbDatabases->Items()->Count(); ++i) ATarget.Databases.push_back(lbDatabases->Items()->Strings(i));
}

// Gives back nothing, which lets btnOKClick write "return Refuse(...)" to show the message and
// stop in one statement.
void TfrmDbConnEdit::Refuse(const std::string& AText, vcl::TWinControl* AFocus) {
  vcl::MessageDlg(AText, vcl::mtWarning, {vcl::mbOK});
  // Setting the focus to a control that cannot take it raises an exception in the VCL, and the
  // scope box is disabled while an existing connection is edited.
  if (AFocus && AFocus->CanFocus()) AFocus->SetFocus();
}

// The checks run one after the other and stop at the first failure. The modal result is set only
// at the end, so after a refusal the dialog stays open with the entries as typed.
void TfrmDbConnEdit::btnOKClick(vcl::TObject*) {
  if (cbxScope->ItemIndex() < 0) return Refuse("No scope available. Open a project or group, or choose System.", cbxScope);
  if (cbxDriver->ItemIndex() < 0) return Refuse("No driver selected.", cbxDriver);
  // Read into a local object so that a refusal leaves FConn as it was.
  TDbConnection values;
  ReadFields(values);
  if (values.Name.empty()) return Refuse("The connection needs a name.", edtName);
  // The connection's own Id goes along so that an existing entry that keeps its name is not taken
  // for a duplicate of itself.
  if (TDbStore::NameExists(values.Name, values.Scope, FConn->Id))
    return Refuse(rtl::Format("Scope \"%s\" already contains a connection named \"%s\".",
                              TDbConnection::ScopeName(values.Scope), values.Name),
                  edtName);
  if (values.Server.empty()) return Refuse("The connection needs a server.", edtServer);
  FConn->Assign(&values);
  SetModalResult(vcl::mrOk);
}

void TfrmDbConnEdit::btnTestClick(vcl::TObject*) {
  TDbConnection probe;
  ReadFields(probe);
  // Without a selection the database name stays empty, DbConnectionParams adds no Database entry
  // for it, and the test reaches the server only.
  const int selected = lbDatabases->ItemIndex();
  const std::string database = selected >= 0 ? lbDatabases->Items()->Strings(selected) : std::string();
  // The connection attempt runs on this thread and blocks the dialog until it ends, hence the
  // hourglass. The previous cursor is remembered so that exactly that one comes back, and Screen
  // is checked for null each time.
  const vcl::TCursor old = vcl::Screen ? vcl::Screen->Cursor() : vcl::crDefault;
  if (vcl::Screen) vcl::Screen->SetCursor(vcl::crHourGlass);
  const TDbTestResult result = TestDbConnection(&probe, database);
  if (vcl::Screen) vcl::Screen->SetCursor(old);
  if (result.Success) {
    std::string text = "Connected.\r\n";
    text += database.empty() ? "No database selected (server connection only)." : "Database: " + database;
    // An empty version is left out; the test still counts as passed, because QueryServerVersion
    // gives an empty string when its query fails.
    if (!result.ServerInfo.empty()) text += "\r\nServer version: " + result.ServerInfo;
    vcl::MessageDlg(text, vcl::mtInformation, {vcl::mbOK});
  } else {
    vcl::MessageDlg("Connection failed:\r\n\r\n" + result.ErrorText, vcl::mtError, {vcl::mbOK});
  }
}

void TfrmDbConnEdit::btnDbAddClick(vcl::TObject*) {
  std::string name;
  if (!vcl::InputQuery("Add database", "Database name:", name)) return;
  name = rtl::Trim(name);
  if (name.empty()) return;
  // Names are compared ignoring case, so "Sales" is refused when "sales" is already listed.
  for (int i = 0; i < lbDatabases->Items()->Count(); ++i)
    if (rtl::SameText(lbDatabases->Items()->Strings(i), name)) {
      vcl::MessageDlg(rtl::Format("\"%s\" is already in the list.", name), vcl::mtWarning, {vcl::mbOK});
      return;
    }
  // The new entry becomes the selection, so Test uses it right away. Selecting from code does not
  // fire OnClick, so the button state has to be updated by hand.
  lbDatabases->SetItemIndex(lbDatabases->Items()->Add(name));
  UpdateRemoveButton();
}

void TfrmDbConnEdit::btnDbRemoveClick(vcl::TObject*) {
  const int i = lbDatabases->ItemIndex();
  if (i < 0) return;
  lbDatabases->Items()->Delete(i);
  const int count = lbDatabases->Items()->Count();
  // Keeps the selection at the same place, or on the new last entry if the last one was removed:
  // deleting index 2 of three entries leaves two, and min(2, 1) selects index 1. An empty list
  // gets -1.
  lbDatabases->SetItemIndex(count == 0 ? -1 : std::min(i, count - 1));
  UpdateRemoveButton();
}

void TfrmDbConnEdit::btnVendorLibClick(vcl::TObject*) {
  // The picker starts from the path already in the field; cancelling it leaves the field
  // untouched.
  dlgVendorLib->FileName = edtVendorLib->Text();
  if (dlgVendorLib->Execute()) edtVendorLib->SetText(dlgVendorLib->FileName);
}

void TfrmDbConnEdit::lbDatabasesClick(vcl::TObject*) { UpdateRemoveButton(); }

// Has to be called after each change of the selection or the list; LoadFields, both database
// buttons and the list's click handler do so.
void TfrmDbConnEdit::UpdateRemoveButton() { btnDbRemove->SetEnabled(lbDatabases->ItemIndex() >= 0); }

bool EditDbConnection(TDbConnection* AConn, bool AIsNew) {
  if (!AConn) return false;
  // Created without an owner, so nothing else frees the form; both the normal path and the
  // exception path below must call Free.
  auto* form = new TfrmDbConnEdit(nullptr);
  bool ok = false;
  try {
    form->SetIsNew(AIsNew);
    form->Conn().Assign(AConn);
    form->LoadFields();
    ok = form->ShowModal() == vcl::mrOk;
    // Has to happen before Free, because the edited definition belongs to the form. On Cancel the
    // caller's object is not touched.
    if (ok) AConn->Assign(&form->Conn());
  } catch (...) {
    form->Free();
    throw;
  }
  form->Free();
  return ok;
}

}  // namespace zant::mcp
