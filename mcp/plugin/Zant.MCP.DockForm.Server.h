// The dockable window "MCP Server": the server's state with Start/Stop, the registered tools, the client
// sessions, the database connection definitions (the one place users manage them) and the installed skills.
#pragma once

#include <string>

#include "Zant.MCP.Db.Store.h"
#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace zant::mcp {

class TfrmMCPServerFrame : public plugin::TBaseFrame {
 public:
  explicit TfrmMCPServerFrame(vcl::TComponent* AOwner);
  ~TfrmMCPServerFrame() override;
  void BeforeDestruction() override;
  void ThemeChanged() override;

  plugin::TListViewHelper* ToolsListHelper() const { return FToolsSort; }

  vcl::TPanel* pnlTop;
  vcl::TLabel* lblStatus;
  vcl::TSpeedButton* btnStartStop;
  vcl::TPageControl* pgcMain;
  vcl::TTabSheet *tsTools, *tsSessions, *tsDbConnections, *tsSkills;
  vcl::TListView *lvTools, *lvSessions, *lvDbConnections, *lvDbDatabases, *lvSkills;
  vcl::TPanel* pnlDb;
  vcl::TPopupMenu* pmDb;
  vcl::TMenuItem *miDbNew, *miDbEdit, *miDbSep1, *miDbDelete, *miDbSep2, *miDbRefresh;

  void pgcMainChange(vcl::TObject* Sender);
  void btnStartStopClick(vcl::TObject* Sender);
  void pmDbPopup(vcl::TObject* Sender);
  void miDbNewClick(vcl::TObject* Sender);
  void miDbEditClick(vcl::TObject* Sender);
  void miDbDeleteClick(vcl::TObject* Sender);
  void miDbRefreshClick(vcl::TObject* Sender);
  void lvDbConnectionsDblClick(vcl::TObject* Sender);
  void lvDbConnectionsItemChecked(vcl::TObject* Sender, vcl::TListItem* Item);
  void lvDbConnectionsSelectItem(vcl::TObject* Sender, vcl::TListItem* Item, bool Selected);

  void FillTools();
  void FillSessions();
  void FillSkills();
  void FillDbConnections();
  void FillDbDatabases();
  void UpdateStatus();
  // The snapshot entry of the selected row while it is part of the current snapshot; else nullptr.
  TDbConnection* SelectedConnection() const;
  // The Markdown row hints.
  std::string ToolHint(int AIndex) const;
  std::string SessionHint(int AIndex) const;
  std::string SkillHint(int AIndex) const;

 private:
  void ConnectDbStore();
  void DisconnectDbStore();
  void EditSelectedConnection();
  void ToolsItemHint(vcl::TObject* ASender, int AIndex, std::string& AText);
  void SessionsItemHint(vcl::TObject* ASender, int AIndex, std::string& AText);
  void SkillsItemHint(vcl::TObject* ASender, int AIndex, std::string& AText);

  plugin::TListViewHelper* FToolsSort = nullptr;
  plugin::TListViewHelper* FSessionsSort = nullptr;
  plugin::TListViewHelper* FSkillsSort = nullptr;
  TDbConnectionList FDbConnections;
  bool FDbUpdating = false;
};

class TfrmMCPServer : public plugin::TDockableFormBase<TfrmMCPServerFrame, TfrmMCPServer> {
 public:
  std::string GetCaption() override;
  std::string GetIdentifier() override { return "ValdrikSystems.MCP.ServerWindow"; }
  plugin::TListViewHelper* ListHelper() override;
};

// "1.5 KB": below 1024 "%d B", below 1 MiB "%.1f KB", else "%.1f MB".
std::string FormatSkillSize(int64_t ABytes);

}  // namespace zant::mcp
