// The board library through the real todo satellite and host package in the headless IDE: the board of a
// project with todos, moves by drag and drop into the files and the todo window, the board settings, the
// window's life through the loader, its texts, and a picture.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "TLanePackage.h"
#include "Zant.TLane.Kanban.Contract.h"
#include "Zant.TLane.TodoFiles.h"
#include "rtl/Files.h"
#include "vcl/ComCtrls.h"
#include "vcl/KanbanBoard.h"
#include "vcl/StdCtrls.h"
#include "vcl/Windows.h"

namespace tlanepackage {
namespace {

using namespace std::chrono_literals;
using vcl::TAdvKanbanBoard;
using vcl::TAdvKanbanBoardColumn;
using vcl::TAdvKanbanBoardItem;

// Takes the folder from ZANT_TEST_OUTPUT when that is set and not empty, otherwise a folder below
// the temp directory. It is created before the return, so a caller can save into it at once.
std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/tlanekanban-test-output";
  rtl::ForceDirectories(d);
  return d;
}

class KanbanBoard : public TTLanePackage {
 protected:
  // "App" with eight todos: open A0008 (no key), A0001, A0002; tbd A0007 (blocked by the done A0006);
  // in_progress A0003, A0004 (blocked by the testing A0005); testing A0005; done A0006.
  KanbanBoard() {
    // The folder has to exist first, because copy_file creates no directories.
    rtl::ForceDirectories(TodoDir());
    // The iterator gives the files in no particular order, which does not matter here: each copy
    // keeps its own name.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZANT_KANBAN_FIXTURES) + "/todos"))
      std::filesystem::copy_file(entry.path(), TodoDir() + "/" + entry.path().filename().string());
    InstallSatellite(ZANT_KANBAN_LIBRARY);
  }
  std::string TodoDir() const { return FDir / "App/.todo"; }

  // False means that the menu entry could not be clicked or that no board window exists after the
  // click.
  bool OpenBoard() {
    if (!ClickZantMenu("Tasklane Kanban...")) return false;
    return BoardWindow() != nullptr;
  }
  // Finds the window by its class name among the screen's forms. A closed but not yet destroyed
  // window is still found, so null means that it is really gone, and a test for "closed" has to
  // look at Visible().
  static vcl::TCustomForm* BoardWindow() {
    for (int i = 0; i < vcl::Screen->FormCount(); ++i)
      if (vcl::Screen->Forms(i)->ClassName() == "TfrmMain") return vcl::Screen->Forms(i);
    return nullptr;
  }
  // Adds each comparison as 0 or 1. This shows a second board window, which BoardWindow() would
  // hide by stopping at the first match.
  static int BoardWindowCount() {
    int count = 0;
    for (int i = 0; i < vcl::Screen->FormCount(); ++i) count += vcl::Screen->Forms(i)->ClassName() == "TfrmMain";
    return count;
  }
  static TAdvKanbanBoard* Board() { return Find<TAdvKanbanBoard>(BoardWindow(), "Board"); }
  // Searches by the column's internal name, such as "in_progress", not by its header text. Null
  // when there is no board or no such column.
  static TAdvKanbanBoardColumn* Column(const std::string& name) {
    TAdvKanbanBoard* board = Board();
    for (int i = 0; board && i < board->Columns()->Count(); ++i)
      if (board->Columns()->Items(i)->Name() == name) return board->Columns()->Items(i);
    return nullptr;
  }
  // Needs an open board, unlike Column() and Card(), which answer null without one.
  static Lines ColumnNames() {
    Lines names;
    for (int i = 0; i < Board()->Columns()->Count(); ++i) names.push_back(Board()->Columns()->Items(i)->Name());
    return names;
  }
  static Lines Headers() {
    Lines headers;
    for (int i = 0; i < Board()->Columns()->Count(); ++i)
      headers.push_back(Board()->HeaderCaption(Board()->Columns()->Items(i)));
    return headers;
  }
  static Lines Cards(const std::string& column) {
    Lines keys;
    TAdvKanbanBoardColumn* c = Column(column);
    for (int i = 0; c && i < c->Items()->Count(); ++i) keys.push_back(c->Items()->Items(i)->DataString());
    return keys;
  }
  // Searches all columns, so a test finds a card without knowing where a move has put it. Fetch
  // the card again after a move instead of keeping the pointer.
  static TAdvKanbanBoardItem* Card(const std::string& key) {
    TAdvKanbanBoard* board = Board();
    for (int i = 0; board && i < board->Columns()->Count(); ++i) {
      vcl::TAdvKanbanBoardItems* items = board->Columns()->Items(i)->Items();
      for (int k = 0; k < items->Count(); ++k)
        if (items->Items(k)->DataString() == key) return items->Items(k);
    }
    return nullptr;
  }
  // Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a failed
  // read the test goes on with whatever the reader left in the value.
  rtl::TJson TodoFile(const std::string& id) const {
    rtl::TJson todo;
    EXPECT_EQ(zant::tlane::ReadTodoFile(TodoDir() + "/" + id + ".json", todo), zant::tlane::TTodoReadResult::trOk);
    return todo;
  }
  // The user closes the board window; the loader notices it at its next poll.
  void CloseBoard() {
    // Close() hides the window. Only the loader's poll within the 250 ms pumped here destroys it
    // and unloads the library.
    BoardWindow()->Close();
    rtl::MainLoop::AdvanceAndPump(250ms);
  }
  // An export of the loaded library, through the loader's own handle.
  template <class F>
  F* Export(const char* name) {
    // RTLD_NOLOAD gives a handle only if the library is already in memory, so this lookup cannot
    // load it by itself and make KanbanLoaded() or a later check misleading.
    void* board = dlopen(PluginFile("Zant_TLaneKanban.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!board) return nullptr;
    auto* f = reinterpret_cast<F*>(dlsym(board, name));
    // Gives back the reference that dlopen added; otherwise the loader's own unload would leave
    // the library in memory. The returned function is therefore valid only as long as the loader
    // keeps the library.
    dlclose(board);
    return f;
  }
  // Drags a card with the mouse to (x, y) of the board.
  static void Drag(TAdvKanbanBoardItem* card, int x, int y) {
    TAdvKanbanBoard* board = card->Board();
    const vcl::TRect r = board->ItemRect(card);
    const int x0 = (r.Left + r.Right) / 2, y0 = (r.Top + r.Bottom) / 2;
    vcl::input::MouseDown(board, vcl::mbLeft, x0, y0);
    // A short move comes first, so that the press turns into a drag before the pointer jumps to
    // its target.
    vcl::input::MouseMove(board, x0 + 10, y0 + 10);
    vcl::input::MouseMove(board, x, y);
    vcl::input::MouseUp(board, vcl::mbLeft, x, y);
  }
};

TEST_F(KanbanBoard, OpensWithTheProjectsTodosInTheirColumnsAndOrder) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(OpenBoard());
  vcl::TCustomForm* window = BoardWindow();
  EXPECT_EQ(window->Caption(), "Tasklane - Kanban");
  EXPECT_TRUE(window->Visible());
  EXPECT_EQ(window->ClientWidth(), 1000);
  EXPECT_TRUE(vcl::HasTaskbarButton(window->Handle())) << "its own task-bar button despite the tool-window border";
  EXPECT_EQ(Find<vcl::TLabel>(window, "lblProjectInfo")->Caption(), "Project: App");

  // Six of the eight statuses have a column here, and "deferred" and "ext" show even though they
  // are empty.
  EXPECT_EQ(ColumnNames(), (Lines{"open", "tbd", "in_progress", "testing", "deferred", "ext"}))
      << "done and cancelled only with their show filters";
  // The number after the slash belongs to the column and not to its cards: when the drag test adds
  // one card, 2 / 3 becomes 3 / 3.
  EXPECT_EQ(Headers(), (Lines{"Backlog  (3)", "TBD  (1)", "In Progress  (2 / 3)", "Testing  (1)", "Deferred  (0)",
                              "External  (0)"}));
  EXPECT_EQ(Cards("open"), (Lines{"A0008", "A0001", "A0002"})) << "a todo without a key sorts first";
  EXPECT_EQ(Cards("in_progress"), (Lines{"A0003", "A0004"}));
  TAdvKanbanBoardColumn* backlog = Column("open");
  EXPECT_FALSE(backlog->UseDefaultAppearance());
  EXPECT_EQ(backlog->HeaderFill()->Color(), vcl::RGB(0x88, 0x88, 0x88));

  TAdvKanbanBoardItem* a1 = Card("A0001");
  EXPECT_EQ(a1->Title(), "[A0001] Parse the map file");
  EXPECT_EQ(a1->Text(), "<b>Prio:</b> high<br><b>Cat:</b> feature<br><b>Status:</b> open");
  EXPECT_EQ(a1->BorderColor(), vcl::clRed) << "high priority";
  EXPECT_EQ(a1->MarkType(), vcl::kbmtNone);
  EXPECT_EQ(Card("A0008")->Title(), "[A0008] Hand-written, without a key");
  EXPECT_EQ(Card("A0008")->BorderColor(), vcl::clNone);
  // The marker depends on the blockers' status: A0005 in testing keeps A0004 red, while the done
  // A0006 turns the marker of A0007 green.
  EXPECT_EQ(Card("A0004")->MarkType(), vcl::kbmtLeft);
  EXPECT_EQ(Card("A0004")->MarkColor(), vcl::clRed) << "its blocker is still testing";
  EXPECT_EQ(Card("A0007")->MarkColor(), vcl::RGB(0x4c, 0xaf, 0x50)) << "every blocker is done";
  EXPECT_EQ(Card("A0004")->MarkSizeLeft(), 4);

  // Paints the window before the capture, so that the picture shows the board as it was just
  // checked.
  window->Repaint();
  std::unique_ptr<vcl::TBitmap> shot(vcl::CaptureWindow(window->Handle()));
  ASSERT_NE(shot, nullptr);
  shot->SaveToFile(OutputDir() + "/kanban-board.png");
  // The picture starts at the window's outer corner, the header's position at the board's client
  // area. Both are brought to screen coordinates and subtracted: a header point at screen (208,
  // 131) in a window at (200, 100) is pixel (8, 31).
  const vcl::TRect header = Board()->ColumnRect(0);
  const vcl::TPoint origin = Board()->ClientToScreen({header.Left + 3, header.Top + 3});
  vcl::TRect frame;
  vcl::GetWindowRect(window->Handle(), &frame);
  EXPECT_EQ(shot->PixelColor(origin.X - frame.Left, origin.Y - frame.Top), vcl::RGB(0x88, 0x88, 0x88))
      << "the Backlog header in its colour";
}

TEST_F(KanbanBoard, DraggingACardRewritesItsFileAndTheTodoWindowFollows) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(ClickZantMenu("Tasklane..."));
  vcl::TCustomForm* host = FIde.Ide().FindDockHost("ValdrikSystems.MCP.TasklaneWindow");
  ASSERT_NE(host, nullptr);
  auto* list = Find<vcl::TListView>(host, "lvTodos");
  ASSERT_NE(list, nullptr);
  // Finds the row by the id in sub-item 6 and reads the status in sub-item 0. A missing row gives
  // a text that equals no status, so a failed comparison shows the reason.
  auto rowStatus = [&](const std::string& id) {
    for (int i = 0; i < list->Items()->Count(); ++i) {
      rtl::TStrings* sub = list->Items()->Item(i)->SubItems();
      if (sub->Count() > 6 && sub->Strings(6) == id) return sub->Strings(0);
    }
    return std::string("<no row>");
  };
  ASSERT_EQ(rowStatus("A0002"), "open");
  ASSERT_TRUE(OpenBoard());

  // A0002 from the end of Backlog to between A0003 ("c") and A0004 ("k") in In Progress.
  const vcl::TRect below = Board()->ItemRect(Card("A0004"));
  // Two pixels above the top edge of A0004 is the place after A0003 and before A0004.
  Drag(Card("A0002"), (below.Left + below.Right) / 2, below.Top - 2);
  EXPECT_EQ(Cards("in_progress"), (Lines{"A0003", "A0002", "A0004"})) << "the board reads the files again";
  EXPECT_EQ(Cards("open"), (Lines{"A0008", "A0001"}));
  EXPECT_EQ(Headers().at(2), "In Progress  (3 / 3)");
  // The new key lies between its neighbours: "c" is the 3rd letter and "k" the 11th, and halfway
  // is the 7th, "g". The title shows that a move leaves the other fields alone, and completedAt
  // stays empty because in_progress is not a closed status.
  const rtl::TJson moved = TodoFile("A0002");
  EXPECT_EQ(moved["status"], "in_progress");
  EXPECT_EQ(moved["sort_key"], "g");
  EXPECT_EQ(moved["completedAt"], "");
  EXPECT_EQ(moved["title"], "Write the SBOM tests");

  // The list does not change within the drop itself. The loop therefore lets time pass in steps of
  // 50 ms until the change has come through the satellite.
  EXPECT_TRUE(FIde.PumpUntil([&] {
    rtl::MainLoop::AdvanceAndPump(50ms);
    return rowStatus("A0002") == "in_progress";
  })) << "the satellite sees the file change and the todo window shows it";

  // Into Testing above A0005, whose key is "m": a key below it, and the status.
  Drag(Card("A0001"), Board()->ColumnRect(3).Left + 20, Board()->ItemRect(Card("A0005")).Top + 2);
  EXPECT_EQ(Cards("testing"), (Lines{"A0001", "A0005"}));
  EXPECT_EQ(TodoFile("A0001")["status"], "testing");
  // The comparison is by text, so any key that sorts before "m" passes; the exact key is left
  // open.
  EXPECT_LT(TodoFile("A0001")["sort_key"].get<std::string>(), "m");
}

TEST_F(KanbanBoard, AMoveAboveATodoWithoutAKeyIsRefusedAndTheBoardStaysAsTheFilesAre) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(OpenBoard());
  // Keeps the raw bytes, so that even a rewrite with the same content but another layout would be
  // noticed.
  const std::string before = rtl::ReadFileBytes(TodoDir() + "/A0002.json");
  Lines texts = Boxes([&] { Drag(Card("A0002"), Board()->ColumnRect(0).Left + 20, Board()->ItemRect(Card("A0008")).Top + 2); });
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Move failed: the todo that should follow has no sort_key. Assign fresh keys first: \"Clean up sort "
                      "order...\" in the Tasklane window.");
  EXPECT_EQ(Cards("open"), (Lines{"A0008", "A0001", "A0002"}));
  EXPECT_EQ(rtl::ReadFileBytes(TodoDir() + "/A0002.json"), before);
}

TEST_F(KanbanBoard, SettingsPersistInTheTodoFolderAcrossBoards) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(OpenBoard());
  Find<vcl::TComboBox>(BoardWindow(), "cbGroupBy")->SelectByUser(1);
  EXPECT_EQ(ColumnNames(), (Lines{"bugfix", "feature", "test"})) << "only categories in use, configured first";
  EXPECT_EQ(Headers(), (Lines{"bugfix  (1)", "feature  (2)", "test  (1)"}));
  Find<vcl::TCheckBox>(BoardWindow(), "chkShowDone")->SetChecked(true);
  EXPECT_EQ(ColumnNames(), (Lines{"bugfix", "feature", "test", "docs"}));
  rtl::TJson settings;
  ASSERT_EQ(zant::tlane::ReadTodoFile(TodoDir() + "/_kanban.json", settings), zant::tlane::TTodoReadResult::trOk);
  EXPECT_EQ(settings["group_by"], "category");
  EXPECT_EQ(settings["show_done"], true);
  // The status view keeps all eight columns, those of the hidden statuses too, although the board
  // is grouped by category at this moment.
  EXPECT_EQ(settings["views"]["status"]["columns"].size(), 8u);

  // Closing unloads the library with everything it holds in memory, so the values found after
  // reopening must come from the file.
  CloseBoard();
  ASSERT_FALSE(KanbanLoaded());
  ASSERT_TRUE(OpenBoard());
  EXPECT_EQ(Find<vcl::TComboBox>(BoardWindow(), "cbGroupBy")->ItemIndex(), 1);
  EXPECT_TRUE(Find<vcl::TCheckBox>(BoardWindow(), "chkShowDone")->Checked());
  EXPECT_EQ(ColumnNames(), (Lines{"bugfix", "feature", "test", "docs"}));
  EXPECT_EQ(Service()->ListTodos("", "")["items"].size(), 8u) << "the satellite does not take the settings for a todo";
}

TEST_F(KanbanBoard, CheckAktivAndASecondInitDialog) {
  {
    // Loaded but never initialised, it answers true.
    void* fresh = dlopen(ZANT_KANBAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fresh, nullptr) << dlerror();
    auto* check = reinterpret_cast<int32_t (*)()>(dlsym(fresh, "CheckAktiv"));
    ASSERT_NE(check, nullptr);
    // The export answers with -1 for true and 0 for false, so compare with these values and not
    // with 1.
    EXPECT_EQ(check(), -1);
    auto* done = reinterpret_cast<void (*)()>(dlsym(fresh, "DoneDialog"));
    auto* show = reinterpret_cast<void (*)(const char16_t*, const char16_t*)>(dlsym(fresh, "ShowData"));
    show(u"App", u"/nowhere");
    done();  // without a window both do nothing
    EXPECT_EQ(check(), -1);
    dlclose(fresh);
  }
  ASSERT_TRUE(Load());
  ASSERT_TRUE(OpenBoard());
  // This pointer is used again after Close(), which works because the library stays loaded until
  // the loader's poll. After the poll it is invalid, hence the fresh Export() at the end of the
  // test.
  auto* check = Export<int32_t()>("CheckAktiv");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check(), -1);

  // A second InitDialog while the window exists changes nothing: same window, language and callback.
  auto* init = Export<void(rtl::HWND, zant::tlane::TKanbanEditCallback, const char16_t*)>("InitDialog");
  // Each argument differs from the first call. Had they been taken over, the label would be German
  // and the double-click below would have no callback to open the editor.
  init(nullptr, nullptr, u"de");
  EXPECT_EQ(BoardWindowCount(), 1);
  EXPECT_EQ(Find<vcl::TLabel>(BoardWindow(), "lblGroupBy")->Caption(), "Group by:");
  std::string caption, title;
  {
    // The answer has to be in place before the double-click, because a modal dialog does not
    // return until it is closed.
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      caption = form.Caption();
      if (auto* edit = Find<vcl::TEdit>(&form, "edtTitle")) title = edit->Text();
      vcl::ClickButton(form, "Cancel");
    });
    const vcl::TRect r = Board()->ItemRect(Card("A0003"));
    vcl::input::DblClick(Board(), r.Left + 10, r.Top + 10);
  }
  EXPECT_EQ(caption, "Edit Project Todo") << "a double-click opens the satellite's editor through the first callback";
  EXPECT_EQ(title, "Board drag and drop");
  EXPECT_NE(BoardWindow(), nullptr);

  // The user closes it: false at once, and the loader unloads at its next poll.
  BoardWindow()->Close();
  EXPECT_EQ(check(), 0);
  EXPECT_FALSE(BoardWindow()->Visible()) << "hidden, not yet destroyed";
  rtl::MainLoop::AdvanceAndPump(250ms);
  EXPECT_FALSE(KanbanLoaded());
  EXPECT_EQ(BoardWindow(), nullptr);
  ASSERT_TRUE(OpenBoard());
  EXPECT_EQ(Export<int32_t()>("CheckAktiv")(), -1) << "true again after DoneDialog and a new InitDialog";
}

TEST_F(KanbanBoard, AGermanIdeGetsGermanTexts) {
  // The language is set before Load() and before the board is built, so the window gets its texts
  // in German from the start.
  FIde.SetLanguage("de");
  ASSERT_TRUE(Load());
  ASSERT_TRUE(OpenBoard());
  vcl::TCustomForm* window = BoardWindow();
  EXPECT_EQ(Find<vcl::TLabel>(window, "lblProjectInfo")->Caption(), "Projekt: App");
  EXPECT_EQ(Find<vcl::TButton>(window, "btnRefresh")->Caption(), "Aktualisieren");
  EXPECT_EQ(Find<vcl::TLabel>(window, "lblGroupBy")->Caption(), "Gruppieren nach:");
  EXPECT_EQ(Find<vcl::TComboBox>(window, "cbGroupBy")->Items()->Strings(2), "Prioritaet");
  EXPECT_EQ(Find<vcl::TCheckBox>(window, "chkShowDone")->Caption(), "Erledigte zeigen");
}

TEST_F(KanbanBoard, OpeningAndClosingTheBoardAgainAndAgainLeavesNothingBehind) {
  ASSERT_TRUE(Load());
  // Counted after Load(), so that forms which the host and the satellite keep are on both sides of
  // the comparison.
  const int forms = vcl::Screen->FormCount();
  // Each round is compared with the same starting count, so even one form left per round shows up
  // in the first one.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(OpenBoard()) << i;
    ASSERT_TRUE(KanbanLoaded());
    CloseBoard();
    EXPECT_FALSE(KanbanLoaded()) << i;
    EXPECT_EQ(vcl::Screen->FormCount(), forms) << i;
  }
  ASSERT_TRUE(OpenBoard());
  Unload();  // the IDE closes with the board open
  EXPECT_FALSE(KanbanLoaded());
  EXPECT_EQ(BoardWindow(), nullptr);
}

}  // namespace
}  // namespace tlanepackage
