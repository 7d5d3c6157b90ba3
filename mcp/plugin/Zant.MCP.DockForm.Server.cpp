// The MCP server window.
#include "Zant.MCP.DockForm.Server.h"

#include <algorithm>

#include "Zant.CompLib.MdHint.h"
#include "Zant.MCP.Config.h"
#include "Zant.MCP.Db.Form.ConnEdit.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Resource.Skills.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.SessionContext.h"
#include "Zant.MCP.ToolRegistry.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/DateTime.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace zant::mcp {
namespace {

using plugin::Loc;

// Builds the server window's frame in code: a status bar with the start button above pages for
// tools, sessions, database connections and skills. Lists are filled from the live registries, and
// hints look their subject up again by the row's caption. The connections page works in a loop:
// its handlers only call TDbStore, whose change callback runs FillDbConnections and redraws the
// list. Its rows point at clones owned by FDbConnections, which each redraw replaces, so handlers
// copy what they need before they call the store. The callback is connected before the first
// Reload and cut before the frame is destroyed.
constexpr const char* kStartStopHint =
    "### Start / Stop\n\nStarts or stops the HTTP listener of the MCP server. The label on the left shows the state - "
    "the address a client connects to while it runs, the configured port otherwise.\n\nPort and endpoint live in "
    "*Tools > Options > Zant > MCP Server*. A change there takes effect at once: a running server is stopped and "
    "restarted with the new values.\n\nStopping unloads the server module; the next start loads it again and "
    "registers the tools anew.";
// This text promises behaviour that the handlers below implement: the check mark saves at once,
// New preselects the narrowest scope, Edit works on a copy and Delete names the file. Change both
// together.
constexpr const char* kDbConnectionsHint =
    "### Connections\n\nAll connections from the three scope files at once, System first. The list on the right "
    "shows the databases stored on the selected entry; a double click opens it for editing.\n\nThe **check mark is "
    "the enabled switch** - clicking it writes the scope file straight away, there is no separate save. Without it "
    "`db_connect` refuses the connection.\n\nA row marked `(shadowed)` is covered by a same-named entry in a "
    "narrower scope and never takes effect. It stays visible on purpose, so a connection that seems to do nothing "
    "is explainable.\n\n**Right click** opens the actions:\n\n- **New...** - the scope is preselected to the "
    "narrowest one available, and this is the **only** moment it can be chosen; editing an existing connection "
    "locks it.\n- **Edit...** - works on a copy, so Cancel leaves the stored entry untouched, including the "
    "database names.\n- **Delete** - asks first and names the file the entry is deleted from. If it was covering "
    "a same-named one from a wider scope, that one takes effect again.\n- **Refresh** - resolves the three scope "
    "paths again and re-reads the files, for changes made outside the IDE. It already happens by itself when this "
    "tab is opened and when the active project changes. A file that cannot be read leaves its scope empty and is "
    "reported in the Zant log; such a file is never overwritten.";

// AOwner frees the control and AParent only shows it, so nothing created here is deleted by hand.
template <class T>
T* Make(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName) {
  T* c = new T(AOwner);
  c->SetName(AName);
  c->SetParent(AParent);
  return c;
}

// A column width of 0 asks for automatic sizing, as for {"Description", 0}. Read-only stops
// editing of the captions, not the use of check boxes.
vcl::TListView* MakeList(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName,
                         std::initializer_list<std::pair<const char*, int>> AColumns) {
  auto* lv = Make<vcl::TListView>(AOwner, AParent, AName);
  lv->SetAlign(vcl::alClient);
  lv->SetViewStyle(vcl::vsReport);
  lv->SetReadOnly(true);
  lv->SetRowSelect(true);
  for (const auto& [caption, width] : AColumns) {
    vcl::TListColumn* column = lv->Columns()->Add();
    column->SetCaption(caption);
    if (width > 0) column->SetWidth(width);
    else column->SetAutoSize(true);
  }
  return lv;
}

std::string Code(const std::string& AText) { return "`" + AText + "`"; }

// In these format strings "nn" stands for minutes, because "mm" is the month.
std::string Stamp(rtl::TDateTime ATime) { return rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", ATime); }

std::string Joined(const std::vector<std::string>& ALines) {
  std::string text;
  for (size_t i = 0; i < ALines.size(); ++i) text += (i ? "\r\n" : "") + ALines[i];
  return text;
}

// Turns line breaks and tabs into blanks and collapses runs, so that "a", a line break, a tab and
// "b" become "a b". One leading blank can survive the loop; Trim removes it.
std::string OneLine(const std::string& AText) {
  std::string out;
  for (char c : AText) {
    const char d = c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
    if (d == ' ' && !out.empty() && out.back() == ' ') continue;
    out += d;
  }
  return rtl::Trim(out);
}

// Undoes the four characters " (!)" that FillSkills appends to a skill with a limit warning, so
// "report (!)" is looked up as "report". Both places must use the same marker.
std::string SkillNameOfRow(const std::string& ACaption) {
  return rtl::EndsStr(" (!)", ACaption) ? ACaption.substr(0, ACaption.size() - 4) : ACaption;
}

void ErrorBox(const std::string& AText) { vcl::MessageDlg(AText, vcl::mtError, {vcl::mbOK}); }

}  // namespace

// The units step at 1024 and 1048576 bytes: 1023 gives "1023 B" and 1536 gives "1.5 KB".
std::string FormatSkillSize(int64_t ABytes) {
  if (ABytes < 1024) return rtl::Format("%d B", ABytes);
  if (ABytes < 1048576) return rtl::FormatFloat("0.0", static_cast<double>(ABytes) / 1024) + " KB";
  return rtl::FormatFloat("0.0", static_cast<double>(ABytes) / 1048576) + " MB";
}

TfrmMCPServerFrame::TfrmMCPServerFrame(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmMCPServerFrame");
  SetWidth(760);
  SetHeight(420);

  pnlTop = Make<vcl::TPanel>(this, this, "pnlTop");
  pnlTop->SetAlign(vcl::alTop);
  pnlTop->SetHeight(32);
  pnlTop->SetBevelOuter(vcl::bvNone);
  // A VCL panel takes its name as its caption, so without this "pnlTop" would be drawn on it.
  pnlTop->SetCaption("");
  lblStatus = Make<vcl::TLabel>(this, pnlTop, "lblStatus");
  lblStatus->SetAutoSize(false);
  lblStatus->SetBounds(8, 9, 560, 15);
  lblStatus->SetCaption("MCP Server: Stopped");
  btnStartStop = Make<vcl::TSpeedButton>(this, pnlTop, "btnStartStop");
  btnStartStop->SetAlign(vcl::alRight);
  btnStartStop->SetWidth(90);
  btnStartStop->SetFlat(true);
  btnStartStop->SetCaption("Start");
  btnStartStop->SetHint(kStartStopHint);
  btnStartStop->OnClick = vcl::TNotifyEvent::Bind<&TfrmMCPServerFrame::btnStartStopClick>(this);

  pgcMain = Make<vcl::TPageControl>(this, this, "pgcMain");
  pgcMain->SetAlign(vcl::alClient);
  auto sheet = [this](const char* AName, const char* ACaption) {
    auto* ts = new vcl::TTabSheet(this);
    ts->SetName(AName);
    ts->SetPageControl(pgcMain);
    ts->SetCaption(ACaption);
    return ts;
  };
  tsTools = sheet("tsTools", "Tools");
  tsSessions = sheet("tsSessions", "Sessions");
  tsDbConnections = sheet("tsDbConnections", "DB-Connections");
  tsSkills = sheet("tsSkills", "Skills");

  lvTools = MakeList(this, tsTools, "lvTools", {{"Name", 200}, {"Description", 0}, {"Params", 60}, {"R/O", 40}});
  lvSessions = MakeList(this, tsSessions, "lvSessions",
                        {{"Session ID", 280}, {"Created", 130}, {"Last Activity", 130}, {"Data Keys", 80}, {"Protocol", 100}});
  // The database list takes a fixed strip on the right; pnlDb, aligned to the client area, fills
  // the rest with the connections.
  lvDbDatabases = MakeList(this, tsDbConnections, "lvDbDatabases", {{"Database", 160}});
  lvDbDatabases->SetAlign(vcl::alRight);
  lvDbDatabases->SetWidth(180);
  pnlDb = Make<vcl::TPanel>(this, tsDbConnections, "pnlDb");
  pnlDb->SetAlign(vcl::alClient);
  pnlDb->SetBevelOuter(vcl::bvNone);
  pnlDb->SetCaption("");
  lvDbConnections = MakeList(this, pnlDb, "lvDbConnections",
                             {{"Name", 150}, {"Scope", 110}, {"Driver", 70}, {"Server", 110}, {"User", 80}});
  lvDbConnections->SetCheckboxes(true);
  lvDbConnections->SetHint(kDbConnectionsHint);
  lvDbConnections->OnItemChecked = vcl::TLVCheckedItemEvent::Bind<&TfrmMCPServerFrame::lvDbConnectionsItemChecked>(this);
  lvDbConnections->OnSelectItem = vcl::TLVSelectItemEvent::Bind<&TfrmMCPServerFrame::lvDbConnectionsSelectItem>(this);
  lvDbConnections->OnDblClick = vcl::TNotifyEvent::Bind<&TfrmMCPServerFrame::lvDbConnectionsDblClick>(this);
  lvSkills = MakeList(this, tsSkills, "lvSkills", {{"Skill", 160}, {"Files", 55}, {"Size", 80}, {"Description", 0}});

  pmDb = new vcl::TPopupMenu(this);
  pmDb->SetName("pmDb");
  pmDb->OnPopup = vcl::TNotifyEvent::Bind<&TfrmMCPServerFrame::pmDbPopup>(this);
  auto item = [this](const char* AName, const char* ACaption, vcl::TNotifyEvent AClick) {
    auto* mi = new vcl::TMenuItem(this);
    mi->SetName(AName);
    mi->SetCaption(ACaption);
    mi->OnClick = AClick;
    pmDb->Items()->Add(mi);
    return mi;
  };
  miDbNew = item("miDbNew", "New...", vcl::TNotifyEvent::Bind<&TfrmMCPServerFrame::miDbNewClick>(this));
  miDbEdit = item("miDbEdit", "Edit...", vcl::TNotifyEvent::Bind<&TfrmMCPServerFrame::miDbEditClick>(this));
  // A caption of "-" makes a menu item a separator line, so it needs no click handler.
  miDbSep1 = item("miDbSep1", "-", nullptr);
  miDbDelete = item("miDbDelete", "Delete", vcl::TNotifyEvent::Bind<&TfrmMCPServerFrame::miDbDeleteClick>(this));
  miDbSep2 = item("miDbSep2", "-", nullptr);
  miDbRefresh = item("miDbRefresh", "Refresh", vcl::TNotifyEvent::Bind<&TfrmMCPServerFrame::miDbRefreshClick>(this));
  lvDbConnections->SetPopupMenu(pmDb);

  // The first page is set before OnChange is bound, so this cannot run pgcMainChange while the
  // store callback is still unconnected.
  pgcMain->SetActivePageIndex(0);
  pgcMain->OnChange = vcl::TNotifyEvent::Bind<&TfrmMCPServerFrame::pgcMainChange>(this);
  // The helpers are created without an owner, so BeforeDestruction has to delete them.
  FToolsSort = new plugin::TListViewHelper(lvTools);
  FToolsSort->SetOnGetItemHint(plugin::TGetItemHintEvent::Bind<&TfrmMCPServerFrame::ToolsItemHint>(this));
  FSessionsSort = new plugin::TListViewHelper(lvSessions);
  FSessionsSort->SetOnGetItemHint(plugin::TGetItemHintEvent::Bind<&TfrmMCPServerFrame::SessionsItemHint>(this));
  FSkillsSort = new plugin::TListViewHelper(lvSkills);
  FSkillsSort->SetOnGetItemHint(plugin::TGetItemHintEvent::Bind<&TfrmMCPServerFrame::SkillsItemHint>(this));
  FillTools();
  FillSkills();
  // Connecting comes first: Reload notifies when it is done, and that call is what fills the
  // connection list for the first time.
  ConnectDbStore();
  TDbStore::Reload();
  UpdateStatus();
  // Runs after all controls exist and have their captions and hints, since it works on the
  // finished component tree.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
  ThemeChanged();
}

void TfrmMCPServerFrame::BeforeDestruction() {
  // Comes first, so that no later store change calls into a frame that is being taken apart. The
  // controls still exist here, as this runs before the destructor.
  DisconnectDbStore();
  FDbConnections.clear();
  delete FToolsSort;
  delete FSessionsSort;
  delete FSkillsSort;
  FToolsSort = FSessionsSort = FSkillsSort = nullptr;
  plugin::TBaseFrame::BeforeDestruction();
}

TfrmMCPServerFrame::~TfrmMCPServerFrame() = default;

void TfrmMCPServerFrame::ThemeChanged() {
  auto theming = plugin::IDEService<ota::IOTAIDEThemingServices>();
  // Without IDE theming the panels keep the colours they have.
  if (!theming || !theming->GetIDEThemingEnabled()) return;
  if (auto style = theming->GetStyleServices()) {
    const vcl::TColor face = style->GetSystemColor(vcl::clBtnFace);
    pnlTop->SetColor(face);
    pnlDb->SetColor(face);
  }
}

void TfrmMCPServerFrame::ConnectDbStore() {
  // The callback holds a bare pointer to this frame, so it must be removed before the frame goes.
  // The store keeps only one callback, and this replaces any earlier one.
  TDbStore::SetOnDbStoreChanged([this] { FillDbConnections(); });
}

void TfrmMCPServerFrame::DisconnectDbStore() { TDbStore::SetOnDbStoreChanged(nullptr); }

void TfrmMCPServerFrame::UpdateStatus() {
  // The main object is held in a local for as long as the raw server pointer is used. Without a
  // server the button is disabled, which is why the other two branches enable it again.
  rtl::IntfPtr<IMain> main = CurrentMain();
  TMCPServer* server = main ? main->GetServer() : nullptr;
  if (!server) {
    lblStatus->SetCaption("MCP Server: not available");
    btnStartStop->SetEnabled(false);
  } else if (server->Running()) {
    lblStatus->SetCaption("MCP Server: Running on " + server->ServerUrl());
    btnStartStop->SetCaption("Stop");
    btnStartStop->SetEnabled(true);
  } else {
    lblStatus->SetCaption("MCP Server: Stopped (Port " + std::to_string(server->Port()) + ")");
    btnStartStop->SetCaption("Start");
    btnStartStop->SetEnabled(true);
  }
}

void TfrmMCPServerFrame::btnStartStopClick(vcl::TObject*) {
  rtl::IntfPtr<IMain> main = CurrentMain();
  // The choice follows the server's current state and not the button's caption, so a click is
  // right even if the server was started or stopped elsewhere. UpdateStatus then shows what
  // actually came of it.
  if (TMCPServer* server = main ? main->GetServer() : nullptr) {
    if (server->Running())
      server->Stop("user");
    else
      server->Start();
  }
  UpdateStatus();
}

// Sessions and skills are read again whenever their page is opened. The connections page reloads
// the store instead, which refills the list through the callback.
void TfrmMCPServerFrame::pgcMainChange(vcl::TObject*) {
  vcl::TTabSheet* page = pgcMain->ActivePage();
  if (page == tsSessions) FillSessions();
  else if (page == tsSkills) FillSkills();
  else if (page == tsDbConnections) TDbStore::Reload();
}

void TfrmMCPServerFrame::FillTools() {
  lvTools->Items()->BeginUpdate();
  lvTools->Items()->Clear();
  TToolRegistry& registry = ToolRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    const TMCPToolDef& d = registry.Items(i);
    vcl::TListItem* row = lvTools->Items()->Add();
    row->SetCaption(d.Name);
    // The sub items must be added in the order of the columns given to MakeList, starting with the
    // second one.
    row->SubItems()->Add(d.Description);
    row->SubItems()->Add(std::to_string(d.Params().size()));
    row->SubItems()->Add(d.ReadOnly ? "R" : "R/W");
  }
  lvTools->Items()->EndUpdate();
}

std::string TfrmMCPServerFrame::ToolHint(int AIndex) const {
  if (AIndex < 0 || AIndex >= lvTools->Items()->Count()) return {};
  // The tool is found by the row's caption and not by its index, so the hint does not rely on the
  // rows being in registry order. A tool that is no longer registered gives an empty hint.
  const std::string name = lvTools->Items()->Item(AIndex)->Caption();
  TToolRegistry& registry = ToolRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    const TMCPToolDef& d = registry.Items(i);
    if (!rtl::SameText(d.Name, name)) continue;
    std::vector<std::string> lines = {"##### " + d.Name, "", d.Description};
    if (!d.Params().empty()) {
      lines.insert(lines.end(), {"", "**Parameters**", ""});
      // Each parameter becomes one list line, such as "- `name` *(required)* - text"; the last
      // part is left out when there is no description.
      for (const TMCPToolParam& p : d.Params())
        lines.push_back("- " + Code(p.Name) + " " + (p.Required ? "*(required)*" : "*(optional)*") +
                        (p.Description.empty() ? std::string() : " - " + p.Description));
    }
    // Read-only takes precedence: a tool with both flags is shown as read-only.
    if (d.ReadOnly) lines.insert(lines.end(), {"", "**Read-only**"});
    else if (d.Destructive) lines.insert(lines.end(), {"", "**Destructive**"});
    return Joined(lines);
  }
  return {};
}

void TfrmMCPServerFrame::FillSessions() {
  // Closed sessions are dropped before the list is locked and read, so they get no row.
  DropClosedSessions();
  lvSessions->Items()->BeginUpdate();
  lvSessions->Items()->Clear();
  TMCPSessionList& sessions = SessionList();
  // The lock is held for the whole loop because TryGet hands out bare session pointers. The catch
  // block releases it and ends the list update before it passes the exception on.
  sessions.Lock();
  try {
    for (const std::string& id : sessions.GetSessionIds()) {
      TMCPSession* s = nullptr;
      if (!sessions.TryGet(id, s) || !s) continue;
      vcl::TListItem* row = lvSessions->Items()->Add();
      row->SetCaption(s->SessionId());
      row->SubItems()->Add(Stamp(s->Created()));
      row->SubItems()->Add(Stamp(s->LastActivity()));
      // Counts plain values and data objects together: 3 values and 2 objects show as 5.
      row->SubItems()->Add(std::to_string(s->Values.size() + s->Data.size()));
      row->SubItems()->Add(s->ProtocolVersion);
    }
  } catch (...) {
    sessions.Unlock();
    lvSessions->Items()->EndUpdate();
    throw;
  }
  sessions.Unlock();
  lvSessions->Items()->EndUpdate();
}

std::string TfrmMCPServerFrame::SessionHint(int AIndex) const {
  if (AIndex < 0 || AIndex >= lvSessions->Items()->Count()) return {};
  const std::string id = lvSessions->Items()->Item(AIndex)->Caption();
  TMCPSessionList& sessions = SessionList();
  std::vector<std::string> lines;
  // Everything the hint needs is copied into strings while the lock is held. If the session has
  // gone since the list was filled, no lines are added and the hint is empty.
  sessions.Lock();
  TMCPSession* s = nullptr;
  if (sessions.TryGet(id, s) && s) {
    lines = {"##### Session", "", "- **Id:** " + Code(s->SessionId()), "- **Created:** " + Stamp(s->Created()),
             "- **Last activity:** " + Stamp(s->LastActivity())};
    if (!s->ProtocolVersion.empty()) lines.push_back("- **Protocol:** " + Code(s->ProtocolVersion));
    if (!s->Values.empty()) {
      lines.insert(lines.end(), {"", "**Values**", ""});
      for (const auto& [key, value] : s->Values) lines.push_back("- " + Code(key) + " = " + value);
    }
    if (!s->Data.empty()) {
      lines.insert(lines.end(), {"", "**Data objects**", ""});
      // Of a data object only the class name is shown; an empty slot shows as "nil".
      for (const auto& [key, object] : s->Data)
        lines.push_back("- " + Code(key) + " (" + (object ? object->ClassName() : "nil") + ")");
    }
  }
  sessions.Unlock();
  return Joined(lines);
}

void TfrmMCPServerFrame::FillSkills() {
  lvSkills->Items()->BeginUpdate();
  lvSkills->Items()->Clear();
  for (const TSkillManifest& m : SkillManifests()) {
    vcl::TListItem* row = lvSkills->Items()->Add();
    // The mark tells the user that the hint holds a limit warning. SkillNameOfRow takes it off
    // again before a lookup.
    row->SetCaption(m.LimitWarning.empty() ? m.Name : m.Name + " (!)");
    row->SubItems()->Add(std::to_string(m.Files.size()));
    row->SubItems()->Add(FormatSkillSize(m.TotalBytes));
    TSkillFrontmatterField field;
    // A description can span several lines, but the cell shows only one. Without the field the
    // cell stays empty.
    row->SubItems()->Add(m.Frontmatter.FindField("description", field) ? OneLine(field.Value) : std::string());
  }
  lvSkills->Items()->EndUpdate();
}

std::string TfrmMCPServerFrame::SkillHint(int AIndex) const {
  if (AIndex < 0 || AIndex >= lvSkills->Items()->Count()) return {};
  const std::string name = SkillNameOfRow(lvSkills->Items()->Item(AIndex)->Caption());
  for (const TSkillManifest& m : SkillManifests()) {
    if (!rtl::SameText(m.Name, name)) continue;
    std::vector<std::string> lines = {"##### " + m.Name, "", Code(m.Uri)};
    if (!m.LimitWarning.empty()) lines.insert(lines.end(), {"", "**Limit:** " + m.LimitWarning});
    if (!m.Frontmatter.Fields.empty()) {
      lines.insert(lines.end(), {"", "**Frontmatter**", ""});
      for (const TSkillFrontmatterField& f : m.Frontmatter.Fields) {
        // A nested field is shown as its raw text in a code block, which keeps its line breaks and
        // indentation; a plain one fits on one line.
        if (f.IsNested)
          lines.insert(lines.end(), {"- " + Code(f.Key + ":"), "", "```", f.Raw, "```"});
        else
          lines.push_back("- " + Code(f.Key) + ": " + f.Value);
      }
    }
    lines.insert(lines.end(), {"", "**Files**", ""});
    for (const TSkillFileInfo& f : m.Files)
      lines.push_back("- " + Code(f.Uri) + " (" + FormatSkillSize(f.Size) + ", " + f.Digest + ")");
    return Joined(lines);
  }
  return {};
}

void TfrmMCPServerFrame::ToolsItemHint(vcl::TObject*, int AIndex, std::string& AText) { AText = ToolHint(AIndex); }
void TfrmMCPServerFrame::SessionsItemHint(vcl::TObject*, int AIndex, std::string& AText) { AText = SessionHint(AIndex); }
void TfrmMCPServerFrame::SkillsItemHint(vcl::TObject*, int AIndex, std::string& AText) { AText = SkillHint(AIndex); }

void TfrmMCPServerFrame::FillDbConnections() {
  // The selection is remembered by id, copied as a string, because the entry it points to is freed
  // when FDbConnections is replaced below.
  TDbConnection* selected = SelectedConnection();
  const std::string selectedId = selected ? selected->Id : std::string();
  // Clearing the list and setting check marks raise the same events as a user's click. The flag
  // makes those handlers return, so that a redraw does not write scope files.
  FDbUpdating = true;
  lvDbConnections->Items()->BeginUpdate();
  lvDbConnections->Items()->Clear();
  // The rows are cleared before this assignment frees the old clones, so no row is left pointing
  // at a freed one.
  FDbConnections = TDbStore::Snapshot();
  vcl::TListItem* reselect = nullptr;
  for (auto& c : FDbConnections) {
    vcl::TListItem* row = lvDbConnections->Items()->Add();
    row->SetCaption(c->Name);
    row->SubItems()->Add(TDbConnection::ScopeName(c->Scope) + (c->Shadowed ? " (shadowed)" : ""));
    row->SubItems()->Add(c->DriverId);
    // The port is shown only from 1 up: "db1" with 3306 reads "db1:3306", with 0 just "db1".
    row->SubItems()->Add(c->Port >= 1 ? c->Server + ":" + std::to_string(c->Port) : c->Server);
    row->SubItems()->Add(c->UserName);
    row->SetData(c.get());
    row->SetChecked(c->Enabled);
    if (!selectedId.empty() && rtl::SameText(c->Id, selectedId)) reselect = row;
  }
  lvDbConnections->Items()->EndUpdate();
  // If the selected entry was deleted, nothing is selected again.
  if (reselect) {
    reselect->SetSelected(true);
    reselect->SetFocused(true);
  }
  FDbUpdating = false;
  // Needed here because the select events during the redraw were ignored.
  FillDbDatabases();
}

void TfrmMCPServerFrame::FillDbDatabases() {
  lvDbDatabases->Items()->BeginUpdate();
  lvDbDatabases->Items()->Clear();
  // With no selection the list simply stays empty after the Clear.
  if (TDbConnection* c = SelectedConnection())
    for (const std::string& name : c->Databases) lvDbDatabases->Items()->Add()->SetCaption(name);
  lvDbDatabases->Items()->EndUpdate();
}

TDbConnection* TfrmMCPServerFrame::SelectedConnection() const {
  vcl::TListItem* row = lvDbConnections->Selected();
  if (!row) return nullptr;
  // The row's pointer is only compared with the clones the frame owns, and not followed, before it
  // is returned. The result is valid until the next FillDbConnections.
  auto* c = static_cast<TDbConnection*>(row->Data());
  for (const auto& own : FDbConnections)
    if (own.get() == c) return c;
  return nullptr;
}

void TfrmMCPServerFrame::lvDbConnectionsSelectItem(vcl::TObject*, vcl::TListItem*, bool) {
  // The event also comes when a row loses its selection, so its arguments are ignored and the
  // current selection is asked for instead.
  if (!FDbUpdating) FillDbDatabases();
}

void TfrmMCPServerFrame::lvDbConnectionsItemChecked(vcl::TObject*, vcl::TListItem* Item) {
  if (FDbUpdating || !Item) return;
  auto* c = static_cast<TDbConnection*>(Item->Data());
  // As in SelectedConnection, the pointer must belong to a current clone before it is used.
  if (!c || std::none_of(FDbConnections.begin(), FDbConnections.end(), [&](const auto& o) { return o.get() == c; })) return;
  // The mark already matches the stored state, so there is nothing to write.
  if (Item->Checked() == c->Enabled) return;
  // Copied because a successful SetEnabled notifies, and the redraw frees c before the call
  // returns.
  const std::string id = c->Id;
  const bool enabled = Item->Checked();
  try {
    TDbStore::SetEnabled(id, enabled);
  } catch (const std::exception& e) {
    ErrorBox("Could not change the enabled state:\r\n\r\n" + std::string(e.what()));
    // A failed SetEnabled restores the store's value but does not notify, so the box would still
    // show the user's click. Reloading redraws it from the files.
    TDbStore::Reload();
  }
}

void TfrmMCPServerFrame::pmDbPopup(vcl::TObject*) {
  // New and Refresh need no selection and stay enabled.
  const bool any = SelectedConnection() != nullptr;
  miDbEdit->SetEnabled(any);
  miDbDelete->SetEnabled(any);
}

void TfrmMCPServerFrame::miDbNewClick(vcl::TObject*) {
  TDbConnection conn;
  // Picks the narrowest scope that has a path: project, then group, then system. The dialog may
  // change it, so Save is given the scope as it stands afterwards.
  conn.Scope = TDbStore::ScopeAvailable(dsProject) ? dsProject : TDbStore::ScopeAvailable(dsGroup) ? dsGroup : dsSystem;
  if (!EditDbConnection(&conn, true)) return;
  try {
    // The new connection brings its own GUID, which the store does not know, so Save adds it. The
    // list is redrawn by the callback.
    TDbStore::Save(&conn, conn.Scope);
  } catch (const std::exception& e) {
    ErrorBox("Could not save the connection:\r\n\r\n" + std::string(e.what()));
  }
}

void TfrmMCPServerFrame::EditSelectedConnection() {
  TDbConnection* selected = SelectedConnection();
  if (!selected) return;
  // The dialog edits a separate clone: cancelling changes nothing, and a store change while it is
  // open may free the selected entry. The clone keeps the id, so Save replaces the stored entry
  // instead of adding a second one.
  std::unique_ptr<TDbConnection> conn = selected->Clone();
  if (!EditDbConnection(conn.get(), false)) return;
  try {
    TDbStore::Save(conn.get(), conn->Scope);
  } catch (const std::exception& e) {
    ErrorBox("Could not save the connection:\r\n\r\n" + std::string(e.what()));
  }
}

void TfrmMCPServerFrame::miDbEditClick(vcl::TObject*) { EditSelectedConnection(); }
void TfrmMCPServerFrame::lvDbConnectionsDblClick(vcl::TObject*) { EditSelectedConnection(); }

void TfrmMCPServerFrame::miDbDeleteClick(vcl::TObject*) {
  TDbConnection* selected = SelectedConnection();
  if (!selected) return;
  // The id and the question are built before the message box opens, and the selected entry is not
  // used after it, since the list may be redrawn in the meantime.
  const std::string id = selected->Id;
  const std::string text = rtl::Format("Delete connection \"%s\" (%s)?", selected->Name, TDbConnection::ScopeName(selected->Scope)) +
                           "\r\n\r\nFile: " + TDbStore::ScopeFilePath(selected->Scope);
  if (vcl::MessageDlg(text, vcl::mtConfirmation, vcl::mbYesNo) != vcl::mrYes) return;
  try {
    TDbStore::Delete(id);
  } catch (const std::exception& e) {
    ErrorBox("Could not delete the connection:\r\n\r\n" + std::string(e.what()));
  }
}

// No refill is needed here, as Reload ends in the callback that redraws the list.
void TfrmMCPServerFrame::miDbRefreshClick(vcl::TObject*) { TDbStore::Reload(); }

std::string TfrmMCPServer::GetCaption() { return Loc("Dock.McpServer", "MCP Server"); }

// There may be no frame, in which case there is no helper to offer either.
plugin::TListViewHelper* TfrmMCPServer::ListHelper() { return Frame() ? Frame()->ToolsListHelper() : nullptr; }

}  // namespace zant::mcp
