// The board's files: todos with their defaults, the rewrite after a move, the settings with their defaults,
// completion and the first file version, the colours and the traces.
#include "Zant.TLaneKanban.IO.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Zant.TLane.TodoFiles.h"
#include "Zant.TLaneKanban.Shared.h"
#include "ZantTest.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "win/DebugOutput.h"

namespace zant::tlane::kanban {
namespace {

using zant::test::TTempDir;
using Lines = std::vector<std::string>;

class KanbanIO : public ::testing::Test {
 protected:
  KanbanIO() {
    // The listener captures this, so the destructor has to remove it before FTrace goes away.
    FListener = win::AddDebugOutputListener([this](const std::string& line) { FTrace.push_back(line); });
  }
  ~KanbanIO() override { win::RemoveDebugOutputListener(FListener); }
  // Written with a byte order mark unless told otherwise, so both forms of file can be tested.
  void Write(const std::string& name, const std::string& text, bool bom = true) {
    rtl::WriteTextFileAtomic(FDir / name, text, bom);
  }
  std::string Read(const std::string& name) { return rtl::ReadFileBytes(FDir / name); }
  // Matches a whole line, so the leading spaces in the expected traces count.
  bool Traced(const std::string& line) const { return std::find(FTrace.begin(), FTrace.end(), line) != FTrace.end(); }
  static std::vector<std::string> Values(const TKanbanView& view) {
    std::vector<std::string> values;
    for (const auto& c : view.Columns) values.push_back(c.Value);
    return values;
  }

  TTempDir FDir{"kanban-io"};
  Lines FTrace;
  int FListener = 0;
};

TEST_F(KanbanIO, TodosTakeTheirDefaultsAndReservedOrBrokenFilesAreSkipped) {
  Write("A0001.json", R"({"id": "A0001", "title": "Full", "status": "in_progress", "priority": "high",
    "category": "ui", "owner": "kim", "sort_key": "h", "blocked_by": ["A0002", 7], "createdAt": "c",
    "completedAt": ""})");
  // Wrong types are treated like missing members: a null status becomes "open", a numeric title
  // "(untitled)", and a blocker list that is a plain string becomes empty. This file also has no
  // byte order mark.
  Write("bare.json", R"({"status": null, "blocked_by": "A0001", "title": 5})", false);
  Write("_kanban.json", "{}");
  Write("A0003~.json", R"({"title": "backup"})");
  Write("list.json", "[1, 2]");
  Write("broken.json", "{not json");
  Write("notes.md", "# not a todo");
  std::vector<TKanbanTodo> todos = LoadTodosFromDir(FDir.Path());
  SortTodos(todos);
  ASSERT_EQ(todos.size(), 2u);
  const TKanbanTodo& full = todos[1];
  EXPECT_EQ(full.Id, "A0001");
  EXPECT_EQ(full.Title, "Full");
  EXPECT_EQ(full.Status, "in_progress");
  EXPECT_EQ(full.Priority, "high");
  EXPECT_EQ(full.Category, "ui");
  EXPECT_EQ(full.Owner, "kim");
  EXPECT_EQ(full.SortKey, "h");
  // A number in the list is kept as its text.
  EXPECT_EQ(full.BlockedBy, (Lines{"A0002", "7"}));
  EXPECT_EQ(full.FilePath, FDir / "A0001.json");
  const TKanbanTodo& bare = todos[0];
  EXPECT_EQ(bare.Id, "bare") << "the file name stands in for a missing id";
  EXPECT_EQ(bare.Title, "(untitled)");
  EXPECT_EQ(bare.Status, "open");
  EXPECT_TRUE(bare.BlockedBy.empty());
  EXPECT_TRUE(Traced("[Kanban-IO]   skip _kanban (matches filter)"));
  EXPECT_TRUE(Traced("[Kanban-IO]   skip A0003~ (matches filter)"));
  // Valid JSON of the wrong kind is traced with its type, while text that does not parse is traced
  // as nil.
  EXPECT_TRUE(Traced("[Kanban-IO]   parse failed for list (value=TJSONArray)"));
  EXPECT_TRUE(Traced("[Kanban-IO]   parse failed for broken (value=nil)"));
  EXPECT_TRUE(Traced("[Kanban-IO] LoadTodosFromDir: found 6 .json files"));
  EXPECT_TRUE(Traced("[Kanban-IO] LoadTodosFromDir: returning 2 items"));

  EXPECT_TRUE(LoadTodosFromDir(FDir / "missing").empty());
  EXPECT_TRUE(Traced("[Kanban-IO] LoadTodosFromDir: dir empty or does not exist -> []"));
}

TEST_F(KanbanIO, UpdateRewritesOnlyTheMembersOfAMove) {
  rtl::TManualClockScope clock;
  Write("A0001.json",
        R"({"id": "A0001", "status": "open", "sort_key": "a", "completedAt": "", "extra": {"keep": [1]}})");
  const std::string path = FDir / "A0001.json";
  EXPECT_EQ(UpdateTodoFile(path, "status", "done", "b"), "");
  const std::string text = Read("A0001.json");
  // The layout on disk is a byte order mark, CRLF line ends, two spaces of indentation and no
  // final line break.
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF{\r\n  \"id\": \"A0001\",\r\n")) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  rtl::TJson todo;
  ASSERT_EQ(ReadTodoFile(path, todo), TTodoReadResult::trOk);
  std::vector<std::string> order;
  for (auto it = todo.begin(); it != todo.end(); ++it) order.push_back(it.key());
  // The untouched members keep their order, while "status" and "sort_key" leave their old places
  // and follow them, with "updatedAt" last.
  EXPECT_EQ(order, (Lines{"id", "completedAt", "extra", "status", "sort_key", "updatedAt"}))
      << "changed members move to the end";
  EXPECT_EQ(todo["status"], "done");
  EXPECT_EQ(todo["completedAt"], "") << "a move into done leaves completedAt alone";
  EXPECT_EQ(todo["extra"], rtl::JsonParse(R"({"keep": [1]})"));
  EXPECT_EQ(todo["updatedAt"], NowStamp());

  // The two parts are independent: the empty status is dropped, but the key "c" is still stored.
  EXPECT_EQ(UpdateTodoFile(path, "status", "", "c"), "") << "an empty value is never written";
  ASSERT_EQ(ReadTodoFile(path, todo), TTodoReadResult::trOk);
  EXPECT_EQ(todo["status"], "done");
  EXPECT_EQ(todo["sort_key"], "c");

  const std::string before = Read("A0001.json");
  // A field name without a value and without a key leaves nothing to write, not even a new stamp.
  EXPECT_EQ(UpdateTodoFile(path, "", "x", ""), "") << "nothing to do";
  EXPECT_EQ(Read("A0001.json"), before);

  // The slash binds tighter than the plus, so the path is joined first and then appended to the
  // message.
  EXPECT_EQ(UpdateTodoFile(FDir / "gone.json", "status", "done", ""), "Todo file not found: " + FDir / "gone.json");
  Write("list.json", "[]");
  EXPECT_EQ(UpdateTodoFile(FDir / "list.json", "status", "done", ""),
            "Todo file is not a JSON object: " + FDir / "list.json");
  // The refused file keeps its bytes, including the mark that Write put in front.
  EXPECT_EQ(Read("list.json"), "\xEF\xBB\xBF[]");
}

TEST_F(KanbanIO, SettingsDefaultForEveryAxisAndAlwaysHoldEveryStatus) {
  // No settings file exists yet, so this is the pure default set that later checks compare with.
  const TKanbanSettings defaults = LoadKanbanSettings(FDir.Path());
  EXPECT_EQ(defaults.GroupBy, "status");
  EXPECT_FALSE(defaults.ShowDone);
  EXPECT_EQ(Values(defaults.StatusView),
            (Lines{"open", "tbd", "in_progress", "testing", "done", "cancelled", "deferred", "ext"}));
  // Column equality covers value, title, colour and limit together.
  EXPECT_EQ(defaults.StatusView.Columns[2], (TKanbanColumn{"in_progress", "In Progress", "#1976d2", 3}));
  EXPECT_EQ(Values(defaults.CategoryView), (Lines{"bugfix", "feature", "refactor", "test", "docs"}));
  EXPECT_EQ(Values(defaults.PriorityView), (Lines{"critical", "high", "normal", "low"}));

  // Mixes good and bad members in one file, to show that a bad one costs only itself: "Category"
  // is accepted in any case, "yes" is not a boolean, and the priority view is not an object.
  Write("_kanban.json", R"({"group_by": "Category", "show_done": true, "show_cancelled": "yes",
    "views": {"status": {"columns": [{"value": "in_progress", "title": "Doing", "color": "#00ff00", "wip_limit": 2},
                                     {"value": "done", "title": "Shipped", "color": "nonsense"}],
                         "hidden_values": ["ext"]},
              "priority": "not an object"}})");
  const TKanbanSettings s = LoadKanbanSettings(FDir.Path());
  EXPECT_EQ(s.GroupBy, "category");
  EXPECT_TRUE(s.ShowDone);
  EXPECT_FALSE(s.ShowCancelled) << "an unreadable member gives the default";
  // A missing status lands right behind its predecessor in the default order: "testing" after
  // "in_progress", "cancelled" after "done". "open" has no predecessor, so it goes to the end and
  // "tbd" follows it.
  EXPECT_EQ(Values(s.StatusView), (Lines{"in_progress", "testing", "done", "cancelled", "deferred", "ext", "open", "tbd"}));
  EXPECT_EQ(s.StatusView.Columns[0], (TKanbanColumn{"in_progress", "Doing", "#00ff00", 2}));
  EXPECT_EQ(s.StatusView.Columns[2].Color, "nonsense") << "the text is kept; the board uses its default header";
  EXPECT_EQ(s.StatusView.HiddenValues, Lines{"ext"});
  EXPECT_EQ(s.CategoryView, defaults.CategoryView);
  EXPECT_EQ(s.PriorityView, defaults.PriorityView);
  EXPECT_TRUE(Traced("[Kanban-IO] LoadKanbanSettings: added missing status column testing"));

  Write("_kanban.json", R"({"group_by": "owner"})");
  // An axis the board does not know falls back to "status".
  EXPECT_EQ(LoadKanbanSettings(FDir.Path()).GroupBy, "status") << "a drop writes the member GroupBy names";
  // An array is valid JSON but no object, so the whole file is ignored.
  Write("_kanban.json", "[]");
  EXPECT_EQ(Values(LoadKanbanSettings(FDir.Path()).StatusView), Values(defaults.StatusView));
  EXPECT_TRUE(Traced("[Kanban-IO] LoadKanbanSettings: " + FDir / "_kanban.json" + " is not a JSON object - defaults kept"));
}

TEST_F(KanbanIO, AFirstVersionFileLoadsAsTheStatusViewAndIsWrittenBackInTheNewLayout) {
  // The first version keeps its columns at the top level and names the value "status"; the second
  // column shows that "value" is read there too.
  Write("_kanban.json", R"({"columns": [{"status": "testing", "title": "QA", "color": "#123456"},
    {"value": "open", "wip_limit": 5}], "hidden_statuses": ["tbd"]})");
  TKanbanSettings s = LoadKanbanSettings(FDir.Path());
  EXPECT_TRUE(Traced("[Kanban-IO] LoadKanbanSettings: migrated V1 schema (columns/hidden_statuses) -> views.status"));
  EXPECT_EQ(s.StatusView.Columns[0], (TKanbanColumn{"testing", "QA", "#123456", 0}));
  // The file gives only "testing" and "open". "done" to "ext" are filled in behind "testing", then
  // "tbd" and "in_progress" behind "open".
  EXPECT_EQ(Values(s.StatusView), (Lines{"testing", "done", "cancelled", "deferred", "ext", "open", "tbd", "in_progress"}));
  // A column given without title or colour takes its value as title and a grey, not the default
  // column's "Open".
  EXPECT_EQ(s.StatusView.Columns[5], (TKanbanColumn{"open", "open", "#888888", 5}));
  EXPECT_EQ(s.StatusView.HiddenValues, Lines{"tbd"});
  s.ShowCancelled = true;
  SaveKanbanSettings(FDir.Path(), s);
  const std::string text = Read("_kanban.json");
  // Compares raw text because a parsed object would not show the member order, the line ends or
  // the indentation.
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF{\r\n  \"group_by\": \"status\",\r\n  \"show_done\": false,\r\n"
                               "  \"show_cancelled\": true,\r\n  \"views\": {\r\n    \"status\": {\r\n"
                               "      \"columns\": [\r\n        {\r\n          \"value\": \"testing\",\r\n"))
      << text;
  const TKanbanSettings again = LoadKanbanSettings(FDir.Path());
  // The filled-in statuses were saved as well, so the second load gives the same columns in the
  // same order.
  EXPECT_EQ(again.StatusView, s.StatusView);
  EXPECT_TRUE(again.ShowCancelled);

  SaveKanbanSettings(FDir / "missing", s);
  EXPECT_FALSE(rtl::DirectoryExists(FDir / "missing")) << "the board never creates the todo folder";
}

TEST(KanbanShared, ColoursAxesAndTitles) {
  struct TCase {
    const char* Text;
    vcl::TColor Color;
  };
  // The rejected texts lack the "#", are one character too long, contain a non-hexadecimal digit,
  // or are empty.
  for (const TCase& c : {TCase{"#ff0000", vcl::RGB(255, 0, 0)}, TCase{"#4CAF50", vcl::RGB(0x4c, 0xaf, 0x50)},
                         TCase{"ff0000", vcl::clNone}, TCase{"#ff00001", vcl::clNone}, TCase{"#gg0000", vcl::clNone},
                         TCase{"", vcl::clNone}})
    EXPECT_EQ(ParseHexColor(c.Text), c.Color) << c.Text;
  const std::string ui = ColorForValue("ui");
  EXPECT_EQ(ui, ColorForValue("ui"));
  EXPECT_EQ(ui.size(), 7u);
  EXPECT_NE(ParseHexColor(ui), vcl::clNone);
  // The hash depends on case although columns are matched without it, so two spellings get
  // different colours.
  EXPECT_NE(ui, ColorForValue("UI"));
  // FNV-1a of "ui" is 0x5c43327b: hue 107, luminance 94, saturation 119 on the colour dialog's scales.
  EXPECT_EQ(ui, "#329675");
  // A third of the circle is 80 steps, so hue 0 is red and hue 80 green. With saturation 0 the hue
  // is ignored, and luminance 240 gives 240 * 255 / 240 = 255 in all channels.
  EXPECT_EQ(ColorHLSToRGB(0, 120, 240), vcl::RGB(255, 0, 0));
  EXPECT_EQ(ColorHLSToRGB(80, 120, 240), vcl::RGB(0, 255, 0));
  EXPECT_EQ(ColorHLSToRGB(0, 240, 0), vcl::RGB(255, 255, 255));
  EXPECT_EQ(AxisName(1), "category");
  EXPECT_EQ(AxisName(2), "priority");
  // Any index other than 1 and 2 means status, negative ones included.
  EXPECT_EQ(AxisName(-1), "status");
  const TKanbanView view = DefaultKanbanSettings().StatusView;
  EXPECT_EQ(TitleForValue("IN_PROGRESS", view, true), "In Progress");
  EXPECT_EQ(TitleForValue("in_progress", view, false), "in_progress");
  EXPECT_EQ(TitleForValue("unknown", view, true), "unknown");
  std::vector<TKanbanTodo> todos(4);
  todos[0].Id = "A2", todos[0].SortKey = "b";
  todos[1].Id = "A3";
  todos[2].Id = "A1", todos[2].SortKey = "b";
  todos[3].Id = "A0", todos[3].SortKey = "a";
  SortTodos(todos);
  // A3 has no key and comes first, then A0 with "a". A1 and A2 share "b", so the id decides,
  // although A2 stood earlier in the input.
  EXPECT_EQ((Lines{todos[0].Id, todos[1].Id, todos[2].Id, todos[3].Id}), (Lines{"A3", "A0", "A1", "A2"}));
}

}  // namespace
}  // namespace zant::tlane::kanban
