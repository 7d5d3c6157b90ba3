// The server window, the connection dialog and the options page through their controls, with pictures of each.
#include <gtest/gtest.h>

#include <filesystem>

#include "McpHostStub.h"
#include "TestLog.h"
#include "Zant.MCP.Config.h"
#include "Zant.MCP.Db.Form.ConnEdit.h"
#include "Zant.MCP.DockForm.Server.h"
#include "Zant.MCP.Main.h"
#include "Zant.MCP.Menu.h"
#include "Zant.MCP.Options.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.SessionContext.h"
#include "Zant.MCP.ToolRegistry.h"
#include "ZantPictures.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "vcl/Dialogs.h"

namespace zant::mcp {
namespace {

using Lines = std::vector<std::string>;

// The IDE with the example's application open, a user profile of its own, the real transport library and the
// plug-in's TMain; the message boxes' texts as the dialogs showed them.
class ServerWindow : public ::testing::Test {
 protected:
  // The order matters: the profile is redirected before the configuration is touched, and the
  // transport loader, port and auto-start are set before TMain is created.
  ServerWindow() {
    FEnv.Set("APPDATA", FDir / "AppData");
    // The tests write connection files and .mcp.json next to the project, so they work on a copy
    // of the example.
    std::filesystem::copy(ZANT_EXAMPLES "/App", FDir / "App", std::filesystem::copy_options::recursive);
    EXPECT_TRUE(FIde.Projects().OpenProject(FDir / "App/ZantDemo.dproj", true));
    TTransportLoader l = DefaultTransportLoader();
    // Makes the loader look in the folder of the built transport library. The previous loader is
    // kept in FOld and put back by the destructor, because the setting outlives the fixture.
    l.OwnFolder = [] { return rtl::ExtractFilePath(PORTAVEL_DLL); };
    FOld = SetTransportLoader(l);
    // The tests expect to find the server stopped and start it themselves.
    McpConfig().SetAutoStart(false);
    // The registry outlives the fixture, which is built anew for each test, so the tool is added
    // only the first time.
    if (!ToolRegistry().Find("window_get_demo")) {
      TMCPToolDef& tool = ToolRegistry().Add();
      tool.Name = "window_get_demo";
      tool.Description = "Shows what the window lists.";
      tool.ReadOnly = true;
      tool.AddParam("file", "The file to read", mptString, true);
      tool.AddParam("line", "", mptInteger, false);
    }
    McpConfig().SetPort(test::FreePort());
    FMain = rtl::IntfPtr<IMain>(new TMain());
    SetCurrentMain(FMain);
  }
  // Takes things down in reverse: the window goes before the TMain it works on, and the transport
  // loader is restored only after the shutdown. The connection store is static, so its paths are
  // reset and its scopes reloaded, or the next test would see this one's connections.
  ~ServerWindow() override {
    if (FHost) FHost->Free();
    FMain->Shutdown();
    SetCurrentMain(nullptr);
    FMain = nullptr;
    SetTransportLoader(FOld);
    TDbStore::SetScopePathsForTests("", "", "");
    TDbStore::LoadScopesForTests();
  }
  // Built on first use, so a test can write its connection files before the window reads them. The
  // frame is owned by the host form and goes with it; it must not be freed separately.
  TfrmMCPServerFrame& Frame() {
    if (!FHost) {
      FHost = vcl::CreateForm<vcl::TForm>(vcl::Application);
      FHost->SetClientWidth(760);
      FHost->SetClientHeight(420);
      FFrame = new TfrmMCPServerFrame(FHost);
      FFrame->SetParent(FHost);
      FFrame->SetAlign(vcl::alClient);
    }
    return *FFrame;
  }
  std::string SystemFile() { return UserSettingsDir() + "db.json"; }
  std::string ProjectFile() { return FDir / "App/ZantDemo.db.json"; }
  // Runs the action; every message box is answered with AButton and its text recorded; forms of other kinds go to
  // AOther.
  Lines Boxes(const std::function<void()>& AAction, const std::string& AButton = "OK",
              const std::function<void(vcl::TCustomForm&)>& AOther = nullptr) {
    Lines texts;
    // The handler stays in place until this function returns. It is also entered for a box that
    // opens while AOther is still working on its dialog, which is how the texts of refused OK
    // clicks are collected.
    auto scope = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) {
        texts.push_back(box->Message());
        // Boxes without the wanted button are answered with OK, so "Yes" can be passed even if a
        // plain message appears as well.
        vcl::ClickButton(form, vcl::FindButton(form, AButton) ? AButton : "OK");
      } else if (AOther) {
        AOther(form);
        // A handler that leaves the dialog open would keep the modal loop running, so the form is
        // cancelled for it.
        if (form.ModalResult() == vcl::mrNone) form.SetModalResult(vcl::mrCancel);
      } else {
        form.SetModalResult(vcl::mrCancel);
      }
    });
    AAction();
    return texts;
  }
  // Turns each row into one string: the check mark if the list has check boxes, then the caption
  // and the sub-items joined by " | ". An empty last column leaves the separator at the end, as in
  // "[ ] Logs | System | SQLite | local | ".
  static Lines Rows(vcl::TListView* AList) {
    Lines rows;
    for (int i = 0; i < AList->Items()->Count(); ++i) {
      vcl::TListItem* item = AList->Items()->Item(i);
      std::string row = std::string(AList->Checkboxes() ? (item->Checked() ? "[x] " : "[ ] ") : "") + item->Caption();
      for (int s = 0; s < item->SubItems()->Count(); ++s) row += " | " + item->SubItems()->Strings(s);
      rows.push_back(row);
    }
    return rows;
  }
  // Pages through the tabs until ATab is reached, so ATab must be a page that paging can reach. If
  // it is already the active one, nothing happens; to get a tab refreshed, a test has to leave it
  // first.
  void ShowTab(vcl::TTabSheet* ATab) {
    while (Frame().pgcMain->ActivePage() != ATab) Frame().pgcMain->SelectNextPage(true);
  }

  // Declared first and so destroyed last: the environment, the IDE and TMain are gone before the
  // folder they used is removed.
  zant::test::TTempDir FDir;
  zant::test::TEnvironmentScope FEnv;
  ide::TestIde FIde;
  test::THostStub FHostStub;
  test::TLogCapture FLog;
  TTransportLoader FOld;
  rtl::IntfPtr<IMain> FMain;
  // Both pointers stay null until Frame() is called, and the destructor frees the host only if it
  // was made.
  vcl::TForm* FHost = nullptr;
  TfrmMCPServerFrame* FFrame = nullptr;
  std::string FInput;  // what the input box is answered with
};

TEST_F(ServerWindow, StartStopAndTheStatusLabel) {
  TfrmMCPServerFrame& f = Frame();
  TMCPServer* server = FMain->GetServer();
  // The port is a free one picked for this run, so the caption has to be built from the server's
  // own value.
  const std::string stopped = "MCP Server: Stopped (Port " + std::to_string(server->Port()) + ")";
  EXPECT_EQ(f.lblStatus->Caption(), stopped);
  EXPECT_EQ(f.btnStartStop->Caption(), "Start");
  bool listed = false;
  // Other tools may be registered too, so the row is searched for and not expected at an index.
  // The 2 is the number of parameters and R marks the tool as read-only.
  for (const std::string& row : Rows(f.lvTools)) listed |= row == "window_get_demo | Shows what the window lists. | 2 | R";
  EXPECT_TRUE(listed);
  f.btnStartStop->Click();
  ASSERT_TRUE(server->Running()) << ::testing::PrintToString(FLog.Lines());
  EXPECT_EQ(f.lblStatus->Caption(), "MCP Server: Running on " + server->ServerUrl());
  EXPECT_EQ(f.btnStartStop->Caption(), "Stop");
  zant::test::RenderPicture(FHost, "mcp-server-window-tools.png");
  f.btnStartStop->Click();
  EXPECT_FALSE(server->Running());
  EXPECT_EQ(f.lblStatus->Caption(), stopped);
  // The button records its own stop reason, unlike the "test" that other tests pass to Stop().
  EXPECT_EQ(GetLastStopReason().Text, "user");

  // The fixture registers this tool, so the search ends at its row.
  int row = 0;
  while (f.lvTools->Items()->Item(row)->Caption() != "window_get_demo") ++row;
  // The parameter "line" was added without a description, and its entry then ends after
  // "(optional)" with no dash.
  EXPECT_EQ(f.ToolHint(row),
            "##### window_get_demo\r\n\r\nShows what the window lists.\r\n\r\n**Parameters**\r\n\r\n"
            "- `file` *(required)* - The file to read\r\n- `line` *(optional)*\r\n\r\n**Read-only**");
}

// Gives the session a data object with a known class name, which the hint has to show in brackets
// behind the key.
struct TNoteBook : TSessionObject {
  const char* ClassName() const override { return "TNoteBook"; }
};

TEST_F(ServerWindow, TheSessionsTabNamesEachObjectsClassAndDropsWhatTheTransportClosed) {
  TMCPSessionList& sessions = SessionList();
  // The session pointer is used only between Lock and Unlock, where the list cannot change
  // underneath it.
  sessions.Lock();
  TMCPSession* s = sessions.GetOrCreate("window-session");
  s->ProtocolVersion = "2025-06-18";
  s->SetValue("mode", "fast");
  s->Data["notes"] = std::make_shared<TNoteBook>();
  sessions.Unlock();

  // Stopped: the transport cannot tell which sessions it still has, so all stay.
  TfrmMCPServerFrame& f = Frame();
  ShowTab(f.tsSessions);
  // Fatal on failure, because row 0 is read right after.
  ASSERT_EQ(f.lvSessions->Items()->Count(), 1);
  EXPECT_EQ(f.lvSessions->Items()->Item(0)->Caption(), "window-session");
  // The hint gives the protocol, then the plain values, then the data objects. The comparison
  // starts at the protocol line and so does not depend on what stands above it.
  const std::string hint = f.SessionHint(0);
  EXPECT_NE(hint.find("\r\n- **Protocol:** `2025-06-18`\r\n\r\n**Values**\r\n\r\n- `mode` = fast\r\n\r\n"
                      "**Data objects**\r\n\r\n- `notes` (TNoteBook)"),
            std::string::npos)
      << hint;

  // Running: the transport never opened this session (or closed it since), so it leaves the list.
  FMain->GetServer()->Start();
  ASSERT_TRUE(FMain->GetServer()->Running()) << ::testing::PrintToString(FLog.Lines());
  // The sessions tab is still active here, and showing it again would do nothing. Going to the
  // tools first makes the list refresh on return.
  ShowTab(f.tsTools);
  ShowTab(f.tsSessions);
  EXPECT_EQ(f.lvSessions->Items()->Count(), 0);
  // The session must be gone from the shared list itself, not only from the rows on screen.
  TMCPSession* gone = nullptr;
  EXPECT_FALSE(sessions.TryGet("window-session", gone));
  FMain->GetServer()->Stop("test");
}

TEST_F(ServerWindow, TheConnectionListWithItsCheckBoxesAndActions) {
  // The folder and both files must exist before Frame() is called for the first time.
  rtl::ForceDirectories(UserSettingsDir());
  rtl::WriteFileAtomic(SystemFile(), R"({"version":1,"connections":[
    {"id":"s1","name":"Shop","enabled":true,"driverId":"PG","server":"db","port":5432,"user":"ana","databases":["shop","crm"]},
    {"id":"s2","name":"Logs","enabled":false,"driverId":"SQLite","server":"local","port":0}]})");
  rtl::WriteFileAtomic(ProjectFile(), R"({"version":1,"connections":[{"id":"p1","name":"shop","enabled":true,"driverId":"MySQL","server":"dev"}]})");
  TfrmMCPServerFrame& f = Frame();
  ShowTab(f.tsDbConnections);
  // Logs comes before Shop although the file has them the other way round. "Shop" and "shop" count
  // as the same name, so the project's entry hides the system's. A port of 0 or none is left out
  // of the server column, while 5432 gives "db:5432".
  EXPECT_EQ(Rows(f.lvDbConnections), (Lines{"[ ] Logs | System | SQLite | local | ", "[x] Shop | System (shadowed) | PG | db:5432 | ana",
                                            "[x] shop | Project | MySQL | dev | "}));
  // Selecting a connection fills the second list with its databases.
  f.lvDbConnections->Items()->Item(1)->SetSelected(true);
  EXPECT_EQ(Rows(f.lvDbDatabases), (Lines{"shop", "crm"}));
  zant::test::RenderPicture(FHost, "mcp-server-window-db.png");

  // The check box is the enabled switch: the scope file is written at once.
  f.lvDbConnections->Items()->Item(0)->SetChecked(true);
  // Row 0 of the window is entry 1 of the file: ticking a box changes the entry in its place and
  // does not carry the display order into the file.
  EXPECT_EQ(rtl::JsonLoadFile(SystemFile())["connections"][1]["enabled"], true);
  EXPECT_EQ(Rows(f.lvDbConnections)[0], "[x] Logs | System | SQLite | local | ");

  // A scope file that cannot be written: the click is refused and the check mark goes back.
  rtl::SetAtomicWriteFailHookForTests([](const std::string&) { return false; });
  const Lines boxes = Boxes([&] { f.lvDbConnections->Items()->Item(2)->SetChecked(false); });
  // The hook applies to the whole process, so it is removed before anything else is written.
  rtl::SetAtomicWriteFailHookForTests(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Could not change the enabled state:\r\n\r\n", 0), 0u) << boxes[0];
  EXPECT_EQ(Rows(f.lvDbConnections)[2], "[x] shop | Project | MySQL | dev | ");
  // The refused change must not stay behind in memory either, or the store and the file would
  // disagree.
  EXPECT_TRUE(TDbStore::FindById("p1")->Enabled);
}

TEST_F(ServerWindow, EditNewDeleteThroughTheMenuAndTheDialog) {
  rtl::ForceDirectories(UserSettingsDir());
  rtl::WriteFileAtomic(SystemFile(), R"({"version":1,"connections":[{"id":"s1","name":"Shop","enabled":true,"driverId":"PG","server":"db"}]})");
  rtl::WriteFileAtomic(ProjectFile(), R"({"version":1,"connections":[{"id":"p1","name":"shop","enabled":true,"driverId":"PG","server":"dev"}]})");
  TfrmMCPServerFrame& f = Frame();
  f.lvDbConnections->Items()->Item(1)->SetSelected(true);

  // New: the dialog offers the narrowest scope and stores into the project's file.
  Lines scopes;
  // One visit to the dialog covers all refusals: each refused OK shows a box and leaves the dialog
  // open for the next attempt. Only the last OK closes it.
  Lines boxes = Boxes([&] { f.miDbNew->Click(); }, "OK", [&](vcl::TCustomForm& form) {
    auto& d = dynamic_cast<TfrmDbConnEdit&>(form);
    for (int i = 0; i < d.cbxScope->Items()->Count(); ++i) scopes.push_back(d.cbxScope->Items()->Strings(i));
    EXPECT_EQ(d.Caption(), "New Database Connection");
    EXPECT_EQ(d.cbxScope->Items()->Strings(d.cbxScope->ItemIndex()), "Project");
    d.btnOK->Click();  // no name yet
    // The name is trimmed and compared without case, so " SHOP " collides with the project's
    // "shop" and is reported as "SHOP".
    d.edtName->SetText(" SHOP ");
    d.btnOK->Click();  // taken in this scope
    d.edtName->SetText("crm");
    d.btnOK->Click();  // no server
    d.edtServer->SetText(" crm.local ");
    d.edtPort->SetText("0");
    // Only lines of the form name=value with a name are kept, and they are trimmed: "  Timeout=5
    // " is stored as Timeout with "5", while "=x" and "noequals" are dropped without a message.
    d.memParams->Lines()->Add("  Timeout=5  ");
    d.memParams->Lines()->Add("=x");
    d.memParams->Lines()->Add("noequals");
    zant::test::RenderPicture(&d, "mcp-db-connection-dialog.png");
    d.btnOK->Click();
  });
  EXPECT_EQ(scopes, (Lines{"System", "Group", "Project"}));
  EXPECT_EQ(boxes, (Lines{"The connection needs a name.", "Scope \"Project\" already contains a connection named \"SHOP\".",
                          "The connection needs a server."}));
  const rtl::TJson project = rtl::JsonLoadFile(ProjectFile());
  ASSERT_EQ(project["connections"].size(), 2u);
  // The new entry is appended behind "shop", and the blanks around the server name are gone.
  EXPECT_EQ(project["connections"][1]["server"], "crm.local");
  EXPECT_EQ(project["connections"][1]["port"], 0);
  EXPECT_EQ(rtl::JsonToString(project["connections"][1]["params"]), R"({"Timeout":"5"})");

  // Edit works on a copy: Cancel keeps the stored entry; the scope is locked.
  for (int i = 0; i < f.lvDbConnections->Items()->Count(); ++i)
    if (f.lvDbConnections->Items()->Item(i)->Caption() == "shop") f.lvDbConnections->Items()->Item(i)->SetSelected(true);
  // Calls the menu's handler directly, with no sender. The row for "shop" was selected by name
  // because the new entry may have moved it.
  Boxes([&] { f.miDbEditClick(nullptr); }, "OK", [&](vcl::TCustomForm& form) {
    auto& d = dynamic_cast<TfrmDbConnEdit&>(form);
    EXPECT_EQ(d.Caption(), "Edit Database Connection - shop");
    EXPECT_FALSE(d.cbxScope->Enabled());
    d.edtServer->SetText("changed");
    d.btnCancel->Click();
  });
  EXPECT_EQ(rtl::JsonLoadFile(ProjectFile())["connections"][0]["server"], "dev");

  // Delete asks and names the file; the system entry it covered takes effect again.
  boxes = Boxes([&] { f.miDbDelete->Click(); }, "Yes");
  EXPECT_EQ(boxes, Lines{"Delete connection \"shop\" (Project)?\r\n\r\nFile: " + ProjectFile()});
  // The lookup ignores case: "shop" now finds the system's "Shop", which loses its "(shadowed)"
  // mark in the next check.
  EXPECT_EQ(TDbStore::FindByName("shop")->Id, "s1");
  EXPECT_EQ(Rows(f.lvDbConnections)[0], "[x] Shop | System | PG | db | ");
}

TEST_F(ServerWindow, TheDialogTestsAndKeepsItsDatabaseList) {
  TDbConnection conn;
  // Written in lower case on purpose of the check below: the driver list must still select
  // "SQLite".
  conn.DriverId = "sqlite";
  conn.Name = "local";
  conn.Server = "file";
  conn.Databases = {"one"};
  // On OK the dialog writes its fields back into conn and returns true. Its own sub-dialog, the
  // input box for a database name, arrives at this same handler.
  Lines boxes = Boxes([&] { EXPECT_TRUE(EditDbConnection(&conn, true)); }, "OK", [&](vcl::TCustomForm& form) {
    if (auto* input = dynamic_cast<vcl::TInputQueryForm*>(&form)) {
      input->Edit(0)->SetText(FInput);
      vcl::ClickButton(form, "OK");
      return;
    }
    auto& d = dynamic_cast<TfrmDbConnEdit&>(form);
    EXPECT_EQ(d.cbxDriver->Items()->Strings(d.cbxDriver->ItemIndex()), "SQLite");
    EXPECT_EQ(d.edtPort->Text(), "");
    EXPECT_FALSE(d.btnDbRemove->Enabled());
    d.btnTest->Click();  // no database selected: the server connection only
    // Must be set before the click, since the input box opens and is answered while Click() is
    // still running. Trimmed and compared without case, " ONE " equals the existing "one".
    FInput = " ONE ";
    d.btnDbAdd->Click();
    FInput = FDir / "shop.db";
    d.btnDbAdd->Click();
    EXPECT_TRUE(d.btnDbRemove->Enabled());
    d.btnTest->Click();  // the new entry is selected
    // Goes back to "one" and removes it, so only the added path is left when the dialog closes.
    d.lbDatabases->SetItemIndex(0);
    d.btnDbRemove->Click();
    d.btnOK->Click();
  });
  EXPECT_EQ(boxes, (Lines{"Connected.\r\nNo database selected (server connection only).", "\"ONE\" is already in the list.",
                          "Connected.\r\nDatabase: " + FDir / "shop.db"}));
  EXPECT_EQ(conn.Databases, Lines{FDir / "shop.db"});
  EXPECT_EQ(conn.Scope, dsSystem);
}

TEST_F(ServerWindow, TheOptionsPageChecksItsFieldsAndRestartsTheServerOnce) {
  // The host form owns the page, so freeing the host at the end frees both.
  auto* host = vcl::CreateForm<vcl::TForm>(vcl::Application);
  auto* page = new TfrmMcpOptionsGeneralFrame(host);
  page->SetParent(host);
  host->SetClientWidth(520);
  host->SetClientHeight(260);
  TMCPServer* server = FMain->GetServer();
  page->LoadSettings();
  EXPECT_EQ(page->edtPort->Text(), std::to_string(server->Port()));
  EXPECT_EQ(page->lblConfigPath->Caption(), McpConfig().FilePath());
  zant::test::RenderPicture(host, "mcp-options-page.png");
  struct TCase {
    const char* Port;
    const char* Endpoint;
    const char* Error;
  };
  // Covers both sides of the port range: 0 and 65536 are refused, while 1 and 65535 get through to
  // the endpoint check. Blanks around the endpoint are trimmed first, so "  " counts as empty and
  // " /mcp " is accepted.
  for (const TCase& c : std::vector<TCase>{{"x", "/mcp", "The port must be a number."},
                                           {"0", "/mcp", "The port must be between 1 and 65535."},
                                           {"65536", "/mcp", "The port must be between 1 and 65535."},
                                           {"1", "  ", "The endpoint must not be empty (e.g. /mcp)."},
                                           {"65535", "mcp", "The endpoint must start with a slash (e.g. /mcp)."},
                                           {"65535", " /mcp ", ""}}) {
    page->edtPort->SetText(c.Port);
    page->edtEndpoint->SetText(c.Endpoint);
    std::string error;
    // The result and the text must agree: true exactly when the error stays empty.
    EXPECT_EQ(page->ValidateContents(error), std::string(c.Error).empty()) << c.Port << c.Endpoint;
    EXPECT_EQ(error, c.Error);
  }
  server->Start();
  ASSERT_TRUE(server->Running());
  // Replaces what the last case left in the fields; without it the save below would carry port
  // 65535 and count as a change.
  page->LoadSettings();
  // Drops the line of the start just made, so the counts below cover restarts only.
  FLog.Clear();
  page->SaveSettings();  // unchanged: no restart
  EXPECT_EQ(FLog.Count("Server started on http"), 0u);
  const int port = test::FreePort();
  page->edtPort->SetText(std::to_string(port));
  page->SaveSettings();
  EXPECT_TRUE(server->Running());
  EXPECT_EQ(server->ServerUrl(), "http://localhost:" + std::to_string(port) + "/mcp");
  // A changed port gives exactly one restart, and the server is reachable under the new address
  // when SaveSettings returns.
  EXPECT_EQ(FLog.Count("Server started on http"), 1u);
  EXPECT_EQ(McpConfig().Port(), port);
  page->edtEndpoint->SetText(" /mcp2 ");
  page->SaveSettings();
  EXPECT_EQ(server->ServerUrl(), "http://localhost:" + std::to_string(port) + "/mcp2");
  EXPECT_EQ(McpConfig().Endpoint(), "/mcp2");
  // Counted since Clear(): one restart for the port and one for the endpoint.
  EXPECT_EQ(FLog.Count("Server started on http"), 2u);
  // The configuration is reached through a global accessor, so the usual endpoint is put back for
  // whatever runs next.
  McpConfig().SetEndpoint("/mcp");
  server->Stop("test");
  host->Free();
}

TEST_F(ServerWindow, TheSetUpCommandPicksAFolderAndReportsTheResult) {
  std::string offered;
  const std::string workspace = FDir / "App";
  Lines boxes = Boxes([] { RunProjectSetupDialog(); }, "OK", [&](vcl::TCustomForm& form) {
    auto& picker = dynamic_cast<vcl::TFileDialogForm&>(form);
    EXPECT_EQ(form.Caption(), "Select the workspace root (target for .mcp.json)");
    // Read before the button is clicked, so it holds the folder the dialog proposed by itself.
    offered = picker.FileNameEdit->Text();
    vcl::ClickButton(form, "Select Folder");
  });
  EXPECT_EQ(offered, workspace);  // the active project's folder
  EXPECT_EQ(boxes, Lines{"Setup complete:\r\n" + workspace + "\r\n\r\nDetails are in the Zant log."});
  EXPECT_EQ(rtl::JsonLoadFile(workspace + "/.mcp.json")["mcpServers"]["delphi-ide"]["type"], "http");

  // A file it must not replace: the error box names it, nothing escapes.
  rtl::WriteFileAtomic(workspace + "/.mcp.json", "not json");
  boxes = Boxes([] { RunProjectSetupDialog(); }, "OK", [&](vcl::TCustomForm& form) { vcl::ClickButton(form, "Select Folder"); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(workspace + "/.mcp.json\" is not valid JSON"), std::string::npos) << boxes[0];
  // The refusal must leave the user's text exactly as it was.
  EXPECT_EQ(rtl::ReadFileText(workspace + "/.mcp.json"), "not json");
}

}  // namespace
}  // namespace zant::mcp
