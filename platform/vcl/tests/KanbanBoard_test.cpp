// The Kanban board: structure and hit tests, selection, dragging cards within and between columns with the
// drop position reported, refused drops, double-click and update brackets; header fills, card markup, marks
// and borders, margins and card heights, the event after a drop, the card menu and the active style.
#include "vcl/KanbanBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Menus.h"
#include "vcl/Styles.h"

using namespace vcl;

namespace {

// Runs a three-column board through mouse, keyboard and direct calls, and compares event logs,
// card order, rectangles and recorded canvas operations with expected values. MakeBoard fills the
// board and connects it to a TBoardLog, whose handlers write one text line per selection,
// double-click or drop and can veto drops on one column. ColumnX and CardY turn column and card
// numbers into mouse coordinates, so they must stay in step with the default margins and heights.
// The board holds a raw pointer to the log, so the log is declared first.
struct TBoardLog {
  std::vector<std::string> L;
  std::string RefuseColumn;
  // Clearing the selection reports a null card, which is logged as "nil".
  static std::string Title(TAdvKanbanBoardItem* i) { return i ? i->Title() : "nil"; }
  static void Selected(void* self, TObject*, TAdvKanbanBoardItem* item) {
    static_cast<TBoardLog*>(self)->L.push_back("select " + Title(item));
  }
  static void Dbl(void* self, TObject*, TAdvKanbanBoardItem* item) {
    static_cast<TBoardLog*>(self)->L.push_back("dblclick " + Title(item));
  }
  static void Over(void* self, TObject*, TAdvKanbanBoardItem*, TAdvKanbanBoardColumn* to, int, bool& allow) {
    // Decides by the header text of the target column; the card and the position play no part.
    allow = to->HeaderText() != static_cast<TBoardLog*>(self)->RefuseColumn;
  }
  static void Drop(void* self, TObject*, TAdvKanbanBoardItem* item, TAdvKanbanBoardColumn* from, int fromIndex,
                   TAdvKanbanBoardColumn* to, int toIndex) {
    static_cast<TBoardLog*>(self)->L.push_back("drop " + item->Title() + " " + from->HeaderText() + ":" +
                                               std::to_string(fromIndex) + " -> " + to->HeaderText() + ":" +
                                               std::to_string(toIndex));
  }
};

// Columns "todo" (A, B, C), "doing" (D) and "done" (empty), 200 px wide with 6 px gaps; cards 56 px high.
std::unique_ptr<TAdvKanbanBoard> MakeBoard(TBoardLog* log) {
  auto b = std::make_unique<TAdvKanbanBoard>(nullptr);
  // Bundles the repaint requests of the whole setup into one bracket.
  b->BeginUpdate();
  const char* heads[] = {"todo", "doing", "done"};
  for (const char* h : heads) b->Columns()->Add()->SetHeaderText(h);
  for (const char* t : {"A", "B", "C"}) b->Columns()->Items(0)->Items()->Add()->SetTitle(t);
  TAdvKanbanBoardItem* d = b->Columns()->Items(1)->Items()->Add();
  d->SetTitle("D");
  // D alone gets a colour and an integer: the hit test recognises it by 42, and the style test has
  // to clear the yellow first.
  d->SetColor(clYellow);
  d->SetDataInteger(42);
  b->EndUpdate();
  // The handlers are attached after filling, so building the board leaves nothing in the log.
  b->OnItemSelected = TKanbanItemEvent(&TBoardLog::Selected, log);
  b->OnItemDblClick = TKanbanItemEvent(&TBoardLog::Dbl, log);
  b->OnItemDragOver = TKanbanItemDragOverEvent(&TBoardLog::Over, log);
  b->OnItemDrop = TKanbanItemDropEvent(&TBoardLog::Drop, log);
  return b;
}

// Joins the titles in card order, so a column's content and sequence can be checked as one string
// such as "BCA".
std::string Titles(TAdvKanbanBoardColumn* c) {
  std::string s;
  for (int i = 0; i < c->Items()->Count(); ++i) s += c->Items()->Items(i)->Title();
  return s;
}

// The middle of a column: a 6 px margin, then 206 px per column (200 plus the gap), then half the
// width. Column 1 gives 6 + 206 + 100 = 312.
int ColumnX(int column) { return 6 + column * 206 + 100; }
// The middle of card k of a column.
int CardY(int k) { return 6 + 30 + 6 + k * 62 + 28; }

}  // namespace

TEST(TAdvKanbanBoard, LayoutAndHitTests) {
  TBoardLog log;
  auto b = MakeBoard(&log);
  TAdvKanbanBoardItem* c = b->Columns()->Items(0)->Items()->Items(2);
  // Card 2 starts two steps of 62 below the first, hence 124. Its sides are 6 px inside the
  // column, which spans 6 to 206.
  EXPECT_EQ(b->ItemRect(c), (TRect{12, 6 + 30 + 6 + 124, 200, 6 + 30 + 6 + 124 + 56}));
  EXPECT_EQ(b->XYToItem(ColumnX(0), CardY(2)), c);
  // Position 3 is at 256, below the last card, which ends at 222, so the column is hit but no card
  // is.
  EXPECT_EQ(b->XYToItem(ColumnX(0), CardY(3)), nullptr);
  EXPECT_EQ(b->XYToColumn(ColumnX(2), 100)->HeaderText(), "done");
  // Column 0 ends at 206 and column 1 begins at 212.
  EXPECT_EQ(b->XYToColumn(209, 100), nullptr) << "the gap between columns";
  TAdvKanbanBoardItem* d = b->XYToItem(ColumnX(1), CardY(0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->DataInteger(), 42);
  EXPECT_EQ(d->Column()->Index(), 1);
  EXPECT_THROW(b->Columns()->Items(3), rtl::EListError);
}

TEST(TAdvKanbanBoard, SelectionAndDoubleClick) {
  TBoardLog log;
  auto b = MakeBoard(&log);
  input::Click(b.get(), ColumnX(0), CardY(1));
  input::Click(b.get(), ColumnX(0), CardY(1));  // the same card: no new event
  EXPECT_TRUE(b->Columns()->Items(0)->Items()->Items(1)->Selected());
  input::DblClick(b.get(), ColumnX(1), CardY(0));
  // Moves from D, the first card of its column, to A, the first card of the column to the left.
  input::Key(b.get(), VK_LEFT);
  input::Click(b.get(), ColumnX(2), CardY(0));  // empty column: no card
  // Selecting from code raises the same event as a click.
  b->SelectItem(b->Columns()->Items(0)->Items()->Items(2));
  // Deleting the selected card clears the selection silently: the log ends with "select C" and has
  // no second "select nil".
  b->Columns()->Items(0)->Items()->Delete(2);
  EXPECT_EQ(b->SelectedItem(), nullptr) << "a deleted card leaves the selection";
  EXPECT_EQ(log.L, (std::vector<std::string>{"select B", "select D", "dblclick D", "select A", "select nil", "select C"}));
}

TEST(TAdvKanbanBoard, DragReportsTheDropPositionTable) {
  struct TCase {
    const char* Name;
    int FromColumn, FromCard;
    int ToColumn, ToY;
    std::string Event;
    std::string Todo, Doing, Done;
  };
  // The reported target index is the card's position after the move, with the card already taken
  // out of its old place. Dropping A at y = 204 is past the middles 70, 132 and 194, which would
  // be slot 3, but A itself leaves slot 0, so the event says 2. By the same count B dropped at 140
  // gets slot 2 minus 1, its own index, and no event is raised.
  const TCase cases[] = {
      {"down within the column", 0, 0, 0, CardY(2) + 10, "drop A todo:0 -> todo:2", "BCA", "D", ""},
      {"up to the top", 0, 2, 0, CardY(0) - 10, "drop C todo:2 -> todo:0", "CAB", "D", ""},
      {"above a card of another column", 0, 1, 1, CardY(0) - 10, "drop B todo:1 -> doing:0", "AC", "BD", ""},
      {"below the last card of another column", 0, 1, 1, CardY(3), "drop B todo:1 -> doing:1", "AC", "DB", ""},
      {"into an empty column", 1, 0, 2, 300, "drop D doing:0 -> done:0", "ABC", "", "D"},
      {"on its own place", 0, 1, 0, CardY(1) + 8, "", "ABC", "D", ""},
      {"refused by OnItemDragOver", 0, 0, 2, 100, "", "ABC", "D", ""},
  };
  for (const TCase& c : cases) {
    TBoardLog log;
    // The case name switches the veto on: only a name containing "refused" makes Over reject the
    // "done" column, so renaming a row can change what it tests.
    log.RefuseColumn = std::string(c.Name).find("refused") != std::string::npos ? "done" : "";
    auto b = MakeBoard(&log);
    int x = ColumnX(c.FromColumn), y = CardY(c.FromCard);
    input::MouseDown(b.get(), mbLeft, x, y);
    // A shift of 2 px in each direction stays within the tolerance for a click and must not start
    // a drag.
    input::MouseMove(b.get(), x + 2, y + 2);
    EXPECT_FALSE(b->Dragging()) << c.Name;
    input::MouseMove(b.get(), ColumnX(c.ToColumn), c.ToY);
    EXPECT_TRUE(b->Dragging()) << c.Name;
    input::MouseUp(b.get(), mbLeft, ColumnX(c.ToColumn), c.ToY);
    EXPECT_FALSE(b->Dragging()) << c.Name;
    // Selection lines may share the log, so just the drop lines are collected. Joining them also
    // makes an unexpected second drop fail the comparison.
    std::string drops;
    for (const auto& s : log.L)
      if (s.rfind("drop", 0) == 0) drops += s;
    EXPECT_EQ(drops, c.Event) << c.Name;
    EXPECT_EQ(Titles(b->Columns()->Items(0)), c.Todo) << c.Name;
    EXPECT_EQ(Titles(b->Columns()->Items(1)), c.Doing) << c.Name;
    EXPECT_EQ(Titles(b->Columns()->Items(2)), c.Done) << c.Name;
  }
  // Escape cancels a drag.
  TBoardLog log;
  auto b = MakeBoard(&log);
  input::MouseDown(b.get(), mbLeft, ColumnX(0), CardY(0));
  input::MouseMove(b.get(), ColumnX(2), 100);
  input::Key(b.get(), VK_ESCAPE);
  // The release after Escape must not complete the drop, although the pointer is over another
  // column.
  input::MouseUp(b.get(), mbLeft, ColumnX(2), 100);
  EXPECT_EQ(Titles(b->Columns()->Items(0)), "ABC");
}

TEST(TAdvKanbanBoard, UpdateBracketSuspendsPaintNotEvents) {
  TBoardLog log;
  auto b = MakeBoard(&log);
  // Taken as a baseline because creating and filling the board may already have requested paints.
  int before = b->PaintRequests();
  b->BeginUpdate();
  b->Columns()->Items(2)->Items()->Add()->SetTitle("E");
  b->SelectItem(b->Columns()->Items(2)->Items()->Items(0));
  b->MoveItem(b->Columns()->Items(2)->Items()->Items(0), b->Columns()->Items(0), 0);
  EXPECT_EQ(b->PaintRequests(), before);
  b->EndUpdate();
  // Adding, selecting and moving a card collapse into a single request when the bracket closes.
  EXPECT_EQ(b->PaintRequests(), before + 1);
  // The selection event comes through in spite of the open bracket, while MoveItem called from
  // code raises no drop event.
  EXPECT_EQ(log.L, std::vector<std::string>{"select E"});
  EXPECT_EQ(Titles(b->Columns()->Items(0)), "EABC");
  // The selection belongs to the card and follows it into the other column.
  EXPECT_TRUE(b->Columns()->Items(0)->Items()->Items(0)->Selected());
  b->Repaint();
  auto texts = b->RecordingCanvas()->Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "todo  (4)"), texts.end());
}

TEST(TAdvKanbanBoard, HeaderFillsCardMarkupMarksAndBordersArePainted) {
  TBoardLog log;
  auto b = MakeBoard(&log);
  TAdvKanbanBoardColumn* todo = b->Columns()->Items(0);
  // A column's own header fill takes effect only after this switch; the lime fill on the next
  // column shows the opposite case.
  todo->SetUseDefaultAppearance(false);
  todo->HeaderFill()->SetKind(gfkSolid);
  todo->HeaderFill()->SetColor(clRed);
  b->Columns()->Items(1)->HeaderFill()->SetColor(clLime);  // ignored: the column keeps the default appearance
  b->SetShowItemCount(false);
  TAdvKanbanBoardItem* a = todo->Items()->Items(0);
  // Covers the markup limits: bold and line breaks are interpreted, the latter in either case and
  // with a slash, while the italic tag and a lone "<" must come out as literal text.
  a->SetText("<b>Prio:</b> high<br>plain <i>kept</i><BR/>x < y");
  a->SetMarkType(kbmtLeft);
  a->SetMarkColor(clBlue);
  a->SetMarkSizeLeft(4);
  a->SetBorderColor(clRed);
  // Card A has no colour of its own, so the board's fill shows through behind its red border.
  b->SetItemFill(clYellow);
  b->Repaint();
  const auto& ops = b->RecordingCanvas()->Ops();
  auto has = [&](auto pred) { return std::any_of(ops.begin(), ops.end(), pred); };
  const TRect col = b->ColumnRect(0);
  EXPECT_TRUE(has([&](const TCanvasOp& op) {
    return op.Kind == TCanvasOpKind::FillRect && op.BrushColor == clRed && op.Rect.Top == col.Top + 1;
  })) << "the header's solid fill";
  EXPECT_FALSE(has([](const TCanvasOp& op) { return op.BrushColor == clLime; }));
  const TRect card = b->ItemRect(a);
  EXPECT_TRUE(has([&](const TCanvasOp& op) {
    return op.Kind == TCanvasOpKind::FillRect && op.BrushColor == clBlue &&
           op.Rect == TRect{card.Left + 1, card.Top + 1, card.Left + 5, card.Bottom - 1};
  })) << "the left mark";
  EXPECT_TRUE(has([&](const TCanvasOp& op) {
    return op.Kind == TCanvasOpKind::RoundRect && op.Rect == card && op.PenColor == clRed && op.BrushColor == clYellow;
  })) << "the border in its colour, the fill from the board";
  std::vector<std::string> texts = b->RecordingCanvas()->Texts();
  for (const char* t : {"todo", "doing", "Prio:", " high", "plain <i>kept</i>", "x < y"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
  // Also returns false if the text was never drawn; the check of " high" is meaningful because the
  // loop above has already found that text.
  auto bold = [&](const std::string& text) {
    for (const TCanvasOp& op : ops)
      if (op.Kind == TCanvasOpKind::Text && op.Text == text) return op.FontStyle.Contains(fsBold);
    return false;
  };
  EXPECT_TRUE(bold("Prio:"));
  EXPECT_FALSE(bold(" high"));
  EXPECT_EQ(b->HeaderCaption(todo), "todo");
  b->SetShowItemCount(true);
  EXPECT_EQ(b->HeaderCaption(todo), "todo  (3)");
}

TEST(TAdvKanbanBoard, MarginsAndAutoHeightShapeTheLayout) {
  TBoardLog log;
  auto b = MakeBoard(&log);
  b->SetBounds(0, 0, 700, 400);
  b->SetColumnMargins({10, 10, 10, 10});
  b->SetItemMargins({10, 10, 10, 10});
  b->SetItemHeight(25);
  // Right and left margins add up between columns: 10 + 200 + 10 + 10 = 230. The bottom is the
  // board height 400 less 10.
  EXPECT_EQ(b->ColumnRect(1), (TRect{230, 10, 430, 390}));
  TAdvKanbanBoardItem* a = b->Columns()->Items(0)->Items()->Items(0);
  TAdvKanbanBoardItem* c = b->Columns()->Items(0)->Items()->Items(2);
  // With margins above and below, the step from card to card is 25 + 10 + 10 = 45, so card 2
  // starts at 50 + 90 = 140.
  EXPECT_EQ(b->ItemRect(c), (TRect{20, 10 + 30 + 10 + 2 * 45, 200, 10 + 30 + 10 + 2 * 45 + 25}));
  b->SetItemAutoHeight(true);
  a->SetText("one<br>two<br>three");
  // Line heights are taken from the fonts in use, so the expectation does not depend on particular
  // font metrics.
  const int line = TRecordingCanvas::LineHeight(*b->ItemFont());
  const int title = TRecordingCanvas::LineHeight(*b->ItemTitleFont());
  // Padding of 4 above and below, the title line, a gap of 2 and three text lines, replacing the
  // fixed height of 25.
  EXPECT_EQ(b->ItemRect(a).Height(), 4 + title + 2 + 3 * line + 4);
  EXPECT_EQ(b->ItemRect(b->Columns()->Items(0)->Items()->Items(1)).Top, b->ItemRect(a).Bottom + 20);
  // The hit test has to use the grown height as well; this point lies just inside the bottom of
  // the taller card.
  EXPECT_EQ(b->XYToItem(100, b->ItemRect(a).Bottom - 2), a);
  for (int i = 0; i < 3; ++i) b->Columns()->Add();
  // The columns shrink from 200 to 98 px: the sixth starts at 10 + 5 * (98 + 20) = 600 and ends at
  // 698.
  EXPECT_EQ(b->ColumnRect(5), (TRect{600, 10, 698, 390})) << "six columns share the 700 pixels";
}

TEST(TAdvKanbanBoard, AfterADropTheMovedCardIsReportedUnlessTheBoardWasRebuilt) {
  struct TAfter {
    std::vector<std::string> L;
    bool Rebuild = false;
    static void Drop(void* self, TObject* sender, TAdvKanbanBoardItem*, TAdvKanbanBoardColumn*, int,
                     TAdvKanbanBoardColumn*, int) {
      // Destroys the columns and cards in the middle of the drop, as an application does when it
      // reloads its board from the handler.
      if (static_cast<TAfter*>(self)->Rebuild) static_cast<TAdvKanbanBoard*>(sender)->Columns()->Clear();
    }
    static void After(void* self, TObject*, TAdvKanbanBoardColumn* from, TAdvKanbanBoardColumn* to,
                      TAdvKanbanBoardItem* fromItem, TAdvKanbanBoardItem* toItem) {
      // Comparing the two card pointers shows whether the card was moved as the same object or
      // replaced by a copy.
      static_cast<TAfter*>(self)->L.push_back(from->HeaderText() + " -> " + to->HeaderText() + " " + fromItem->Title() +
                                              (fromItem == toItem ? " in place " : " elsewhere ") +
                                              std::to_string(toItem->Index()));
    }
  };
  for (bool rebuild : {false, true}) {
    TBoardLog log;
    TAfter after;
    after.Rebuild = rebuild;
    auto b = MakeBoard(&log);
    b->OnItemDrop = TKanbanItemDropEvent(&TAfter::Drop, &after);
    b->OnAfterDropItem = TKanbanAfterDropItemEvent(&TAfter::After, &after);
    input::MouseDown(b.get(), mbLeft, ColumnX(0), CardY(0));
    input::MouseMove(b.get(), ColumnX(1), CardY(1));
    input::MouseUp(b.get(), mbLeft, ColumnX(1), CardY(1));
    // After a rebuild the second event must stay away, since its columns and cards no longer
    // exist. Otherwise A lands below D at index 1 and is still the same object.
    EXPECT_EQ(after.L, rebuild ? std::vector<std::string>{} : std::vector<std::string>{"todo -> doing A in place 1"});
  }
  TBoardLog log;
  auto b = MakeBoard(&log);
  // With dragging switched off, the same gesture that moved A above leaves the board unchanged.
  b->SetDragDropMode(kbdmNone);
  input::MouseDown(b.get(), mbLeft, ColumnX(0), CardY(0));
  input::MouseMove(b.get(), ColumnX(1), CardY(1));
  EXPECT_FALSE(b->Dragging());
  input::MouseUp(b.get(), mbLeft, ColumnX(1), CardY(1));
  EXPECT_EQ(Titles(b->Columns()->Items(0)), "ABC");
}

TEST(TAdvKanbanBoard, ARightClickSelectsTheCardAndOpensTheMenu) {
  TBoardLog log;
  auto b = MakeBoard(&log);
  TPopupMenu menu(nullptr);
  b->SetPopupMenu(&menu);
  TAdvKanbanBoardItem* seen = nullptr;
  // Stands in for the user while the menu is open: it notes the selection at that moment, which
  // proves the card was selected before the menu appeared, and closes the menu again.
  TPopupHandlerScope scope([&](TPopupMenu& m) {
    seen = b->SelectedItem();
    m.CloseMenu();
  });
  input::Click(b.get(), ColumnX(1), CardY(0), mbRight);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->Title(), "D");
  // The menu is a local declared after the board and is destroyed first, so the board must let go
  // of it here.
  b->SetPopupMenu(nullptr);
}

TEST(TAdvKanbanBoard, AdaptToStyleTakesTheStylesColoursExceptExplicitOnes) {
  TBoardLog log;
  auto b = MakeBoard(&log);
  b->SetAdaptToStyle(true);
  // Removes D's explicit yellow; a card with its own colour would keep it and not follow the
  // style.
  b->Columns()->Items(1)->Items()->Items(0)->SetColor(clNone);
  ASSERT_TRUE(TStyleManager::TrySetStyle("Dark"));
  b->Repaint();
  // Read while "Dark" is active, because the lookup depends on the current style.
  const TColor window = StyleServices()->GetSystemColor(clWindow);
  bool cardInStyle = false;
  for (const TCanvasOp& op : b->RecordingCanvas()->Ops())
    if (op.Kind == TCanvasOpKind::RoundRect && op.Rect == b->ItemRect(b->Columns()->Items(1)->Items()->Items(0)))
      cardInStyle = ColorToRGB(op.BrushColor) == window;
  // The style is global to the process, so it is put back for the tests that follow, before the
  // result is checked.
  TStyleManager::SetStyle("Windows");
  EXPECT_TRUE(cardInStyle);
}
