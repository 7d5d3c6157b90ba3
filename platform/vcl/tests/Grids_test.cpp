// The grids: the firing rule of OnSetEditText, the in-place editor, keyboard moves, OnSelectCell refusals,
// cell geometry and painting.
#include "vcl/Grids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vcl;

namespace {

// Drives a small string grid with simulated keys and clicks, then compares cells, cursor position,
// geometry and painted texts with fixed expectations. MakeGrid binds the grid's events to static
// handlers that get the log back as an untyped pointer; the edit and click handlers append a line,
// so a test can compare a whole event sequence in one go. The grid keeps that raw pointer, which
// is why the tests declare the log before the grid and so destroy it after.
struct TGridLog {
  std::vector<std::string> L;
  int RefuseCol = -1;
  static void SetEdit(void* self, TObject*, int col, int row, const std::string& v) {
    static_cast<TGridLog*>(self)->L.push_back(std::to_string(col) + "," + std::to_string(row) + "=" + v);
  }
  // Vetoes by column and ignores the row. The default RefuseCol of -1 matches no real column, so a
  // fresh log lets the cursor go anywhere.
  static void Select(void* self, TObject*, int col, int, bool& can) { can = col != static_cast<TGridLog*>(self)->RefuseCol; }
  static void Click(void* self, TObject*) { static_cast<TGridLog*>(self)->L.push_back("click"); }
};

// 320 x 120 with 64 x 24 cells and 1 px lines: one fixed row and column, three whole rows and columns.
std::unique_ptr<TStringGrid> MakeGrid(TGridLog* log, int cols = 6, int rows = 10) {
  auto g = std::make_unique<TStringGrid>(nullptr);
  g->SetColCount(cols);
  g->SetRowCount(rows);
  // Added to the default options rather than replacing them. The typing test needs goEditing and
  // the Tab rows of the keyboard table need goTabs.
  g->SetOptions(g->Options() + TGridOptions{goEditing, goTabs});
  g->OnSetEditText = TSetEditEvent(&TGridLog::SetEdit, log);
  g->OnSelectCell = TSelectCellEvent(&TGridLog::Select, log);
  return g;
}

}  // namespace

TEST(TStringGrid, AssigningCellsIsSilentEditingFiresSetEditText) {
  TGridLog log;
  auto g = MakeGrid(&log);
  g->SetCells(1, 1, "x");
  g->SetCells(2, 1, "loaded");
  EXPECT_TRUE(log.L.empty());

  // Typing opens the editor; the first character replaces the text, each change goes through SetEditText.
  input::KeyPress(g.get(), u'a');
  // The editor is already open now, so this character is appended: "a" becomes "ab".
  input::KeyPress(g.get(), u'b');
  EXPECT_TRUE(g->EditorMode());
  input::Key(g.get(), VK_BACK);
  // Return closes the editor without another event, because the text was already stored with each
  // change.
  input::Key(g.get(), VK_RETURN);
  EXPECT_FALSE(g->EditorMode());
  EXPECT_EQ(g->Cells(1, 1), "a");
  // F2 keeps the text; Escape restores it.
  input::Key(g.get(), VK_RIGHT);
  input::Key(g.get(), VK_F2);
  EXPECT_EQ(g->InplaceEditText(), "loaded");
  input::KeyPress(g.get(), u'!');
  input::Key(g.get(), VK_ESCAPE);
  EXPECT_EQ(g->Cells(2, 1), "loaded");
  // Escape reports too: putting the old text back is a change, hence the final "2,1=loaded" after
  // "2,1=loaded!".
  EXPECT_EQ(log.L, (std::vector<std::string>{"1,1=a", "1,1=ab", "1,1=a", "2,1=loaded!", "2,1=loaded"}));

  // Without goEditing typing does nothing.
  log.L.clear();
  g->SetOptions(g->Options() - TGridOptions{goEditing});
  input::KeyPress(g.get(), u'z');
  EXPECT_FALSE(g->EditorMode());
  EXPECT_TRUE(log.L.empty());
}

TEST(TDrawGrid, KeyboardMovesTable) {
  struct TCase {
    const char* Name;
    int Col, Row;
    uint16_t Key;
    TShiftState Shift;
    int WantCol, WantRow, WantTop;
  };
  // Three whole rows fit below the fixed one, which explains the expected top rows. Moving to row
  // 5 scrolls to 3 so that rows 3 to 5 show, and row 9 gives 7. Page down goes from row 1 to 4 and
  // leaves 2 on top; page up from row 8, with 6 on top, lands on 5 and scrolls just far enough to
  // show it.
  const TCase cases[] = {
      {"right", 1, 1, VK_RIGHT, {}, 2, 1, 1},
      {"left stops at the fixed column", 1, 1, VK_LEFT, {}, 1, 1, 1},
      {"up stops at the fixed row", 3, 1, VK_UP, {}, 3, 1, 1},
      {"down at the bottom stays", 2, 9, VK_DOWN, {}, 2, 9, 7},
      {"home", 4, 5, VK_HOME, {}, 1, 5, 3},
      {"end", 2, 5, VK_END, {}, 5, 5, 3},
      {"ctrl+home", 4, 5, VK_HOME, {ssCtrl}, 1, 1, 1},
      {"ctrl+end", 2, 2, VK_END, {ssCtrl}, 5, 9, 7},
      {"page down", 2, 1, VK_NEXT, {}, 2, 4, 2},
      {"page up", 2, 8, VK_PRIOR, {}, 2, 5, 5},
      {"tab wraps to the next row", 5, 1, VK_TAB, {}, 1, 2, 1},
      {"shift+tab wraps back", 1, 2, VK_TAB, {ssShift}, 5, 1, 1},
  };
  for (const TCase& c : cases) {
    TGridLog log;
    auto g = MakeGrid(&log);
    // Placing the cursor scrolls the grid as well, so the key starts from a top row that already
    // depends on the case.
    g->SetCol(c.Col);
    g->SetRow(c.Row);
    input::Key(g.get(), c.Key, c.Shift);
    EXPECT_EQ(g->Col(), c.WantCol) << c.Name;
    EXPECT_EQ(g->Row(), c.WantRow) << c.Name;
    EXPECT_EQ(g->TopRow(), c.WantTop) << c.Name;
  }
}

TEST(TDrawGrid, SelectCellRefusesMovesFromEverySource) {
  TGridLog log;
  log.RefuseCol = 3;
  auto g = MakeGrid(&log);
  // Hooked up before the first SetCol, so that move is the first of the two expected clicks; the
  // accepted mouse click on cell (1, 2) is the second.
  g->OnClick = TNotifyEvent(&TGridLog::Click, &log);
  g->SetCol(2);
  input::Key(g.get(), VK_RIGHT);  // into column 3: refused
  EXPECT_EQ(g->Col(), 2);
  g->SetCol(3);
  EXPECT_EQ(g->Col(), 2);
  input::Click(g.get(), 3 * 65 + 5, 2 * 25 + 5);  // cell (3, 2)
  // A refused click is dropped as a whole: the row stays at 1 although only the column was
  // objectionable.
  EXPECT_EQ(g->Row(), 1);
  input::Click(g.get(), 1 * 65 + 5, 2 * 25 + 5);  // cell (1, 2)
  EXPECT_EQ(g->Col(), 1);
  EXPECT_EQ(g->Row(), 2);
  EXPECT_EQ(log.L, (std::vector<std::string>{"click", "click"})) << "only the moves that happened click";
  EXPECT_EQ(g->Selection(), (TGridRect{1, 2, 1, 2}));
}

TEST(TDrawGrid, CellGeometryTable) {
  TGridLog log;
  auto g = MakeGrid(&log);
  struct TProbe {
    int X, Y, Col, Row;
  };
  // Cells repeat every 65 by 25 pixels, and a grid line counts to the cell before it: (64, 24) is
  // still cell (0, 0), while (65, 25) starts (1, 1). Row 4 starts at 100 and is cut off at 120,
  // yet (200, 110) hits it. A point outside yields -1 for both, even if one coordinate is in
  // range.
  const TProbe probes[] = {{5, 5, 0, 0}, {70, 30, 1, 1}, {64, 24, 0, 0}, {65, 25, 1, 1}, {200, 110, 3, 4}, {-1, 5, -1, -1}};
  for (const TProbe& p : probes) {
    int col, row;
    g->MouseToCell(p.X, p.Y, col, row);
    EXPECT_EQ(col, p.Col) << p.X << "," << p.Y;
    EXPECT_EQ(row, p.Row) << p.X << "," << p.Y;
  }
  EXPECT_EQ(g->CellRect(2, 1), (TRect{130, 25, 194, 49}));
  EXPECT_EQ(g->VisibleRowCount(), 3);
  EXPECT_EQ(g->VisibleColCount(), 3);
  g->SetTopRow(4);
  EXPECT_TRUE(g->CellRect(1, 2).IsEmpty()) << "scrolled out";
  EXPECT_EQ(g->CellRect(1, 4), (TRect{65, 25, 129, 49}));
  EXPECT_EQ(g->CellRect(1, 0), (TRect{65, 0, 129, 24})) << "fixed rows stay";
  g->SetColWidths(1, 100);
  // Column 1 still starts at 65 and now takes 100 pixels plus its line, so column 2 moves from 130
  // to 166.
  EXPECT_EQ(g->CellRect(2, 4).Left, 65 + 101);
  // The grid has 6 columns, and at least one must remain scrollable, so a fixed count equal to the
  // total is rejected.
  EXPECT_THROW(g->SetFixedCols(6), EInvalidGridOperation);
  try {
    g->SetFixedRows(10);
    FAIL();
  } catch (const EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), "Fixed row count must be less than row count");
  }
}

TEST(TDrawGrid, PaintDrawsTextsAndCallsOnDrawCell) {
  TGridLog log;
  auto g = MakeGrid(&log, 3, 3);
  g->SetCells(0, 0, "Key");
  g->SetCells(1, 1, "Name");
  struct TCount {
    int Cells = 0, Fixed = 0, Selected = 0;
    static void Draw(void* self, TObject*, int, int, TRect, TGridDrawState s) {
      auto* c = static_cast<TCount*>(self);
      ++c->Cells;
      c->Fixed += s.Contains(gdFixed) ? 1 : 0;
      c->Selected += s.Contains(gdSelected) ? 1 : 0;
    }
  } count;
  g->OnDrawCell = TDrawCellEvent(&TCount::Draw, &count);
  g->Repaint();
  EXPECT_EQ(count.Cells, 9);
  // The fixed row and the fixed column have 3 cells each and share the corner: 3 + 3 - 1 = 5.
  EXPECT_EQ(count.Fixed, 5);
  EXPECT_EQ(count.Selected, 1);
  // The grid draws its own texts even with an OnDrawCell handler attached.
  auto texts = g->RecordingCanvas()->Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Key"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Name"), texts.end());
}
