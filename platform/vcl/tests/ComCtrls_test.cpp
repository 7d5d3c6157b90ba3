// The common controls: list view state, firing rules, keyboard, sorting with header arrows, owner data,
// groups, hit tests, custom drawing, context popups and drag and drop; tree view, page and tab controls,
// tool bar, status bar and cool bar; and a rendered picture of them all.
#include "vcl/ComCtrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Files.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"
#include "vcl/KanbanBoard.h"
#include "vcl/Tabs.h"

using namespace vcl;

namespace {

std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  // A variable that is unset or set to an empty string falls back to a folder below the temporary
  // directory. ForceDirectories creates it, so a caller can write a file straight away.
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/vcl-test-output";
  rtl::ForceDirectories(d);
  return d;
}

struct TLog {
  std::vector<std::string> L;
  void Add(const std::string& s) { L.push_back(s); }
  std::string Join() const {
    std::string out;
    // The separator depends on what has been joined so far, so an empty log gives an empty string
    // and the first entry gets no comma before it.
    for (const auto& s : L) out += (out.empty() ? "" : ",") + s;
    return out;
  }
};

// A missing item becomes the text nil, so a hit test that finds nothing compares like any other
// row and no null pointer is followed.
std::string CaptionOf(TListItem* item) { return item ? item->Caption() : std::string("nil"); }

// A report view 300 x 100: header 23 px, rows 19 px, four whole rows; columns 100, 80 and 60 px.
std::unique_ptr<TListView> MakeList(int items, bool checkboxes = false) {
  // The view has no owner and belongs to the caller. Columns cover x 0 to 100, 100 to 180 and 180
  // to 240; the positions in the tests are worked out from these edges.
  auto lv = std::make_unique<TListView>(nullptr);
  lv->SetViewStyle(vsReport);
  lv->SetBounds(0, 0, 300, 100);
  lv->SetCheckboxes(checkboxes);
  const int widths[] = {100, 80, 60};
  const char* names[] = {"Name", "Size", "Kind"};
  for (int i = 0; i < 3; ++i) {
    TListColumn* c = lv->Columns()->Add();
    c->SetCaption(names[i]);
    c->SetWidth(widths[i]);
  }
  // Row i spans y 23 + 19i to 42 + 19i, so y 30 is item0, 50 item1 and 70 item2. Item 1 reads
  // item1, 10, k1. A fifth row would start at 99 and show a single pixel, which is why
  // VisibleRowCount is 4.
  for (int i = 0; i < items; ++i) {
    TListItem* it = lv->Items()->Add();
    it->SetCaption("item" + std::to_string(i));
    it->SubItems()->Add(std::to_string(i * 10));
    it->SubItems()->Add("k" + std::to_string(i));
  }
  return lv;
}

std::vector<std::string> Captions(TListView* lv) {
  std::vector<std::string> out;
  // Walks by index, so this is the stored order after sorting and not where a row is shown.
  for (int i = 0; i < lv->Items()->Count(); ++i) out.push_back(lv->Items()->Item(i)->Caption());
  return out;
}

std::vector<int> SelectedIndices(TListView* lv) {
  std::vector<int> out;
  for (int i = 0; i < lv->Items()->Count(); ++i)
    if (lv->Items()->Item(i)->Selected()) out.push_back(i);
  return out;
}

}  // namespace

// ---- list view -----------------------------------------------------------------------------------------

TEST(TListView, ItemCheckedFiresWhileFillingInCodeAndOnlyOnChange) {
  TLog log;
  auto lv = MakeList(0, true);
  lv->OnItemChecked = TLVCheckedItemEvent(
      [](void* self, TObject*, TListItem* item) {
        static_cast<TLog*>(self)->Add("'" + item->Caption() + "'" + (item->Checked() ? "+" : "-"));
      },
      &log);
  lv->BeginUpdate();
  TListItem* a = lv->Items()->Add();  // joins the list unchecked: fires at once
  a->SetCaption("a");
  a->SetChecked(true);
  a->SetChecked(true);  // no change, no event
  lv->EndUpdate();
  a->SetChecked(false);
  // BeginUpdate holds back no events. The first entry has an empty caption because Add fires
  // before SetCaption; the repeated SetChecked(true) adds none.
  EXPECT_EQ(log.Join(), "''-,'a'+,'a'-");

  log.L.clear();
  lv->SetCheckboxes(false);
  lv->Items()->Add()->SetCaption("b");
  EXPECT_EQ(log.Join(), "") << "without check boxes adding fires nothing";
}

TEST(TListView, BeginUpdateSuspendsRepaintButNotEvents) {
  TLog log;
  auto lv = MakeList(3);
  lv->OnSelectItem = TLVSelectItemEvent(
      [](void* self, TObject*, TListItem* item, bool sel) { static_cast<TLog*>(self)->Add(item->Caption() + (sel ? "+" : "-")); },
      &log);
  int before = lv->PaintRequests();
  lv->BeginUpdate();
  lv->Items()->Add()->SetCaption("new");
  lv->Items()->Item(1)->SetSelected(true);
  lv->Columns()->Items(0)->SetCaption("Renamed");
  // Adding, selecting and renaming inside the pair request no painting, and EndUpdate makes one
  // request for all three. The selection event has already arrived by then.
  EXPECT_EQ(lv->PaintRequests(), before);
  EXPECT_EQ(log.Join(), "item1+");
  lv->EndUpdate();
  EXPECT_EQ(lv->PaintRequests(), before + 1);
}

TEST(TListView, SelectionRulesTable) {
  struct TCase {
    const char* Name;
    bool Multi;
    std::vector<int> Select;
    std::string Events;
    std::vector<int> Selected;
  };
  // Selecting item 2 in a single-select view first clears item 0 and fires item0-, so the old item
  // has left the selection before item2+ arrives.
  const TCase cases[] = {
      {"single select deselects the other first", false, {0, 2}, "item0+,item0-,item2+", {2}},
      {"multi select keeps both", true, {0, 2}, "item0+,item2+", {0, 2}},
      {"selecting again fires nothing", false, {1, 1}, "item1+", {1}},
  };
  for (const TCase& c : cases) {
    TLog log;
    auto lv = MakeList(4);
    lv->SetMultiSelect(c.Multi);
    lv->OnSelectItem = TLVSelectItemEvent(
        [](void* self, TObject*, TListItem* item, bool sel) { static_cast<TLog*>(self)->Add(item->Caption() + (sel ? "+" : "-")); },
        &log);
    for (int i : c.Select) lv->Items()->Item(i)->SetSelected(true);
    EXPECT_EQ(log.Join(), c.Events) << c.Name;
    EXPECT_EQ(SelectedIndices(lv.get()), c.Selected) << c.Name;
    EXPECT_EQ(lv->SelCount(), static_cast<int>(c.Selected.size())) << c.Name;
  }
  // Switching multi-select off keeps one selected item.
  auto lv = MakeList(4);
  lv->SetMultiSelect(true);
  lv->Items()->Item(1)->SetSelected(true);
  lv->Items()->Item(3)->SetSelected(true);
  // With items 1 and 3 selected, the focus is placed on 3 before multi-select goes, and 3 is the
  // one that stays.
  lv->Items()->Item(3)->SetFocused(true);
  lv->SetMultiSelect(false);
  EXPECT_EQ(SelectedIndices(lv.get()), std::vector<int>{3});
  EXPECT_EQ(lv->ItemIndex(), 3);
}

TEST(TListView, KeyboardMovesFocusAndSelectionTable) {
  struct TCase {
    const char* Name;
    bool Multi;
    int Start;
    std::vector<uint16_t> Keys;
    TShiftState Shift;
    int Focused;
    std::vector<int> Selected;
    int TopIndex;
  };
  // Four rows fit, so the top index for ten items is at most 6. Page down from 0 goes to 4, with
  // rows 1 to 4 on view; from 8 it would reach 12 and stops at 9. Page up from 9 gives 5, which
  // becomes the top row.
  const TCase cases[] = {
      {"down", false, 0, {VK_DOWN}, {}, 1, {1}, 0},
      {"up stops at the first", false, 0, {VK_UP}, {}, 0, {0}, 0},
      {"end scrolls to the last", false, 0, {VK_END}, {}, 9, {9}, 6},
      {"home", false, 7, {VK_HOME}, {}, 0, {0}, 0},
      {"page down moves a page", false, 0, {VK_NEXT}, {}, 4, {4}, 1},
      {"page down stops at the end", false, 8, {VK_NEXT}, {}, 9, {9}, 6},
      {"page up", false, 9, {VK_PRIOR}, {}, 5, {5}, 5},
      {"shift extends in multi-select", true, 2, {VK_DOWN, VK_DOWN}, {ssShift}, 4, {2, 3, 4}, 1},
      {"ctrl moves focus only", true, 2, {VK_DOWN}, {ssCtrl}, 3, {2}, 0},
  };
  for (const TCase& c : cases) {
    auto lv = MakeList(10);
    lv->SetMultiSelect(c.Multi);
    lv->SetItemIndex(c.Start);
    // Scrolls the start row into view first, because the expected top index depends on it:
    // starting at 9 the top row is 6.
    lv->Items()->Item(c.Start)->MakeVisible(false);
    for (uint16_t k : c.Keys) input::Key(lv.get(), k, c.Shift);
    // Fatal, since the next line follows the pointer.
    ASSERT_NE(lv->ItemFocused(), nullptr) << c.Name;
    EXPECT_EQ(lv->ItemFocused()->Index(), c.Focused) << c.Name;
    EXPECT_EQ(SelectedIndices(lv.get()), c.Selected) << c.Name;
    EXPECT_EQ(lv->TopItem()->Index(), c.TopIndex) << c.Name;
    EXPECT_EQ(lv->VisibleRowCount(), 4);
  }
}

TEST(TListView, SpaceTogglesTheFocusedCheckBox) {
  TLog log;
  auto lv = MakeList(3, true);
  lv->OnItemChecked = TLVCheckedItemEvent(
      [](void* self, TObject*, TListItem* item) { static_cast<TLog*>(self)->Add(item->Caption() + (item->Checked() ? "+" : "-")); },
      &log);
  lv->SetItemIndex(1);
  input::Key(lv.get(), VK_SPACE);
  input::Key(lv.get(), VK_SPACE);
  // Two presses give two opposite changes, so the focused item ends unchecked before the mouse is
  // tried.
  EXPECT_EQ(log.Join(), "item1+,item1-");
  // A click on the check box toggles it too.
  input::Click(lv.get(), 6, 23 + 19 * 2 + 9);
  // The click at y 70 lands in row 2 while the focus was on item 1, so the box under the mouse is
  // the one that changes.
  EXPECT_TRUE(lv->Items()->Item(2)->Checked());
}

TEST(TListView, ColumnClickSortsAndSetsHeaderArrows) {
  // The click handler sets the column and direction, marks the headers and calls AlphaSort, which
  // comes back through Compare for pairs of items. Both read the same state, so it has to be set
  // before sorting starts.
  struct TSortState {
    TListView* View = nullptr;
    int Column = -1;
    bool Ascending = true;
    static void ColumnClick(void* self, TObject*, TListColumn* column) {
      auto* s = static_cast<TSortState*>(self);
      // A second click on the same column reverses the direction; another column starts ascending
      // again. Column still holds the old value here, so it is assigned afterwards.
      s->Ascending = column->Index() == s->Column ? !s->Ascending : true;
      s->Column = column->Index();
      for (int i = 0; i < s->View->Columns()->Count(); ++i) {
        TListColumn* c = s->View->Columns()->Items(i);
        // Removes both arrow bits and keeps the rest of the format, so the previous column loses
        // its arrow.
        int fmt = c->HeaderFormat() & ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == s->Column) fmt |= s->Ascending ? HDF_SORTUP : HDF_SORTDOWN;
        c->SetHeaderFormat(fmt);
      }
      s->View->AlphaSort();
    }
    static void Compare(void* self, TObject*, TListItem* a, TListItem* b, intptr_t, int& r) {
      auto* s = static_cast<TSortState*>(self);
      // Sizes are compared as numbers: 10 - 2 is 8, which puts 2 first, where a text comparison
      // would put 10 first.
      if (s->Column == 1) r = std::stoi(a->SubItems()->Strings(0)) - std::stoi(b->SubItems()->Strings(0));
      else r = rtl::CompareText(a->Caption(), b->Caption());
      // Changing the sign leaves 0 as 0, so equal items keep their order in both directions:
      // descending by size gives c, b, A, a, with A still before a.
      if (!s->Ascending) r = -r;
    }
  };
  auto lv = MakeList(0);
  const char* names[] = {"b", "A", "c", "a"};
  const char* sizes[] = {"10", "2", "33", "2"};
  for (int i = 0; i < 4; ++i) {
    TListItem* it = lv->Items()->Add();
    it->SetCaption(names[i]);
    it->SubItems()->Add(sizes[i]);
  }
  TSortState state;
  state.View = lv.get();
  lv->OnColumnClick = TLVColumnClickEvent(&TSortState::ColumnClick, &state);
  lv->OnCompare = TLVCompareEvent(&TSortState::Compare, &state);

  struct TClick {
    int X;
    std::vector<std::string> Order;
    int Fmt0, Fmt1;
  };
  const TClick clicks[] = {
      {150, {"A", "a", "b", "c"}, 0, HDF_SORTUP},    // by size; equal sizes keep their order
      {150, {"c", "b", "A", "a"}, 0, HDF_SORTDOWN},  // again: descending
      {20, {"A", "a", "b", "c"}, HDF_SORTUP, 0},     // by name, ignoring case, stable
  };
  for (const TClick& c : clicks) {
    // y 10 lies in the 23 px header; x 150 hits column 1 and x 20 column 0. The clicks share one
    // view, so each starts from the order left by the one before.
    input::Click(lv.get(), c.X, 10);
    EXPECT_EQ(Captions(lv.get()), c.Order) << "click at " << c.X;
    EXPECT_EQ(lv->Column(0)->HeaderFormat() & (HDF_SORTUP | HDF_SORTDOWN), c.Fmt0);
    EXPECT_EQ(lv->Column(1)->HeaderFormat() & (HDF_SORTUP | HDF_SORTDOWN), c.Fmt1);
  }
  // The header paints the arrow in the sorted column only.
  lv->Repaint();
  int arrows = 0;
  // Arrows are recognised as polygons whose top lies above the header's lower edge. The last click
  // sorted by column 0, so the one arrow has to begin left of x 100.
  for (const TCanvasOp& op : lv->RecordingCanvas()->Ops())
    if (op.Kind == TCanvasOpKind::Polygon && op.Rect.Top < lv->HeaderHeight()) {
      ++arrows;
      EXPECT_LT(op.Rect.Left, 100) << "the arrow sits in the first column";
    }
  EXPECT_EQ(arrows, 1);

  // CustomSort with a function of its own; SortType keeps the list sorted as captions change.
  lv->CustomSort([](TListItem* a, TListItem* b, intptr_t) { return rtl::CompareText(b->Caption(), a->Caption()); }, 0);
  // The function swaps its arguments, which gives descending order; A and a compare equal and keep
  // their order.
  EXPECT_EQ(Captions(lv.get()), (std::vector<std::string>{"c", "b", "A", "a"}));
  // Without the handler, stText sorts by caption. The item renamed to z then moves to the end at
  // once, without another call to sort.
  lv->OnCompare = nullptr;
  lv->SetSortType(stText);
  EXPECT_EQ(Captions(lv.get()), (std::vector<std::string>{"A", "a", "b", "c"}));
  lv->Items()->Item(0)->SetCaption("z");
  EXPECT_EQ(Captions(lv.get()), (std::vector<std::string>{"a", "b", "c", "z"}));
}

TEST(TListView, OwnerDataAsksOnlyForTheRowsItShows) {
  struct TData {
    int Calls = 0;
    static void Fill(void* self, TObject*, TListItem* item) {
      ++static_cast<TData*>(self)->Calls;
      item->SetCaption("row " + std::to_string(item->Index()));
      item->SubItems()->Add(std::to_string(item->Index() * 2));
    }
  } data;
  auto lv = MakeList(0);
  lv->SetOwnerData(true);
  lv->OnData = TLVOwnerDataEvent(&TData::Fill, &data);
  lv->Items()->SetCount(100000);
  EXPECT_EQ(lv->Items()->Count(), 100000);
  // Reading an item asks the handler for its data, here 4321 * 2. That call is counted too, hence
  // the reset before painting.
  EXPECT_EQ(lv->Items()->Item(4321)->SubItems()->Strings(0), "8642");
  data.Calls = 0;
  lv->Repaint();
  EXPECT_GT(data.Calls, 0);
  // Four whole rows and one partly shown make five, and up to three requests a row are allowed, so
  // the limit is 15 for a list of 100000.
  EXPECT_LE(data.Calls, 3 * (lv->VisibleRowCount() + 1)) << "painting must not fill every item";
  // In owner-data mode the number of items comes from SetCount, so adding one is refused.
  EXPECT_THROW(lv->Items()->Add(), rtl::EInvalidOperation);

  // Selection is kept by index; clicking selects the row under the mouse.
  input::Click(lv.get(), 10, 23 + 19 + 5);
  ASSERT_NE(lv->Selected(), nullptr);
  EXPECT_EQ(lv->Selected()->Caption(), "row 1");
  input::Key(lv.get(), VK_END);
  EXPECT_EQ(lv->ItemIndex(), 99999);
  // The last of 100000 rows is 99999, and with four rows on view the top one is 99996. Cutting the
  // count to 10 then leaves the selected index outside the list.
  EXPECT_EQ(lv->TopItem()->Caption(), "row 99996");
  EXPECT_EQ(lv->SelCount(), 1);
  lv->Items()->SetCount(10);
  EXPECT_EQ(lv->SelCount(), 0) << "selection beyond the new count goes";
}

TEST(TListView, GroupsOrderRowsAndCollapse) {
  auto lv = MakeList(5);
  TListGroup* g0 = lv->Groups()->Add();
  g0->SetHeader("Errors");
  g0->SetSubtitle("2 items");
  TListGroup* g1 = lv->Groups()->Add();
  g1->SetHeader("Warnings");
  g1->SetState({lgsCollapsible});
  EXPECT_EQ(g1->GroupID(), 1);
  // Gives items 1 and 3 to Errors, 0 and 2 to Warnings, and item 4 to none, so the shown order 1,
  // 3, 0, 2 differs from the index order.
  const int groupOf[] = {1, 0, 1, 0, -1};
  for (int i = 0; i < 5; ++i) lv->Items()->Item(i)->SetGroupID(groupOf[i]);
  lv->SetBounds(0, 0, 300, 200);
  lv->SetGroupView(true);
  // Rows: header Errors (25), item1, item3, header Warnings (25), item0, item2; item4 has no group.
  const int gh = 25, rh = 19, top = 23;
  struct TProbe {
    int Y;
    std::string Item;
    std::string Group;
  };
  // The probes lie 5 px into their rows, at y 28, 53, 72, 91, 116, 135 and 154. A header answers
  // GetGroupAt but not GetItemAt, an item the reverse, and the space below the last row neither.
  const TProbe probes[] = {
      {top + 5, "nil", "Errors"},
      {top + gh + 5, "item1", ""},
      {top + gh + rh + 5, "item3", ""},
      {top + gh + 2 * rh + 5, "nil", "Warnings"},
      {top + 2 * gh + 2 * rh + 5, "item0", ""},
      {top + 2 * gh + 3 * rh + 5, "item2", ""},
      {top + 2 * gh + 4 * rh + 5, "nil", ""},
  };
  for (const TProbe& p : probes) {
    EXPECT_EQ(CaptionOf(lv->GetItemAt(10, p.Y)), p.Item) << "y " << p.Y;
    TListGroup* g = lv->GetGroupAt(10, p.Y);
    EXPECT_EQ(g ? g->Header() : std::string(), p.Group) << "y " << p.Y;
  }
  EXPECT_TRUE(lv->Items()->Item(4)->DisplayRect(drBounds).IsEmpty()) << "an item of no group is not shown";
  // Keyboard follows the shown order.
  lv->SetItemIndex(3);
  input::Key(lv.get(), VK_DOWN);
  // Down from item3 skips the Warnings header and reaches item0, so the index falls from 3 to 0.
  EXPECT_EQ(lv->ItemIndex(), 0);
  // A click on a collapsible header collapses the group; its items leave the rows.
  input::Click(lv.get(), 10, top + gh + 2 * rh + 5);
  EXPECT_TRUE(g1->State().Contains(lgsCollapsed));
  // y 116 held item0 before the collapse. With both items of Warnings gone, End stops at item3,
  // the last row still shown.
  EXPECT_EQ(lv->GetItemAt(10, top + 2 * gh + 2 * rh + 5), nullptr);
  input::Key(lv.get(), VK_END);
  EXPECT_EQ(lv->ItemIndex(), 3);
  // A click on a header that is not collapsible changes nothing.
  input::Click(lv.get(), 10, top + 5);
  EXPECT_FALSE(g0->State().Contains(lgsCollapsed));
}

TEST(TListView, HitTestsAndRectanglesTable) {
  struct TCase {
    bool RowSelect;
    int X, Y;
    std::string Item;  // GetItemAt
    std::string SubItem;  // "item:column" from GetSubItemAt, "" when none
  };
  const TCase cases[] = {
      {false, 10, 30, "item0", "item0:0"},
      {false, 150, 30, "nil", "item0:1"},  // beyond the first column only with RowSelect
      {true, 150, 30, "item0", "item0:1"},
      {true, 230, 68, "item2", "item2:2"},
      {true, 250, 30, "nil", ""},  // right of every column
      {false, 10, 10, "nil", ""},  // the header
      {false, 10, 99, "nil", ""},  // below the last whole row: item4 is only partly shown
  };
  for (const TCase& c : cases) {
    auto lv = MakeList(4);
    lv->SetRowSelect(c.RowSelect);
    EXPECT_EQ(CaptionOf(lv->GetItemAt(c.X, c.Y)), c.Item) << c.X << "," << c.Y;
    TListItem* item = nullptr;
    int sub = -1;
    // item and sub are read only if hit is true; a miss is compared as an empty string.
    bool hit = lv->GetSubItemAt(c.X, c.Y, item, sub);
    EXPECT_EQ(hit ? item->Caption() + ":" + std::to_string(sub) : std::string(), c.SubItem) << c.X << "," << c.Y;
  }
  auto lv = MakeList(8);
  TListItem* it = lv->Items()->Item(1);
  // Row 1 runs from 23 + 19 = 42 to 61. The bounds end at 240, the sum of the widths; the label
  // starts 2 px in, and column 2 starts at 100 + 80 = 180.
  EXPECT_EQ(it->DisplayRect(drBounds), (TRect{0, 42, 240, 61}));
  EXPECT_EQ(it->DisplayRect(drLabel), (TRect{2, 42, 100, 61}));
  EXPECT_EQ(lv->SubItemRect(it, 2), (TRect{180, 42, 240, 61}));
  EXPECT_EQ(lv->ColumnAt(185), 2);
  // MakeVisible scrolls; the rectangles follow.
  lv->Items()->Item(6)->MakeVisible(false);
  // The view scrolls just far enough to make item 6 the last of four rows, so the top is 6 - 3 = 3
  // and y 30 now hits item3.
  EXPECT_EQ(lv->TopItem()->Index(), 3);
  EXPECT_EQ(lv->Items()->Item(6)->DisplayRect(drBounds).Top, 23 + 3 * 19);
  EXPECT_EQ(CaptionOf(lv->GetItemAt(10, 30)), "item3");
  // Auto-sized columns share what the fixed ones leave.
  lv->Columns()->Items(2)->SetAutoSize(true);
  EXPECT_EQ(lv->Columns()->Items(2)->Width(), 300 - 180);
}

TEST(TListView, CustomDrawCanRecolourOrSkipTheDefaultDrawing) {
  struct TDraw {
    std::vector<std::string> SubCalls;
    static void Item(void* self, TObject* sender, TListItem* item, TCustomDrawState, bool& defaultDraw) {
      (void)self;
      auto* lv = static_cast<TListView*>(sender);
      // The colour set here carries over into the default drawing of the row; the handler itself
      // paints nothing.
      if (item->Index() == 1) lv->Canvas()->Font()->SetColor(clRed);
      if (item->Index() == 2) defaultDraw = false;
    }
    static void Sub(void* self, TObject*, TListItem* item, int sub, TCustomDrawState state, bool&) {
      static_cast<TDraw*>(self)->SubCalls.push_back(item->Caption() + ":" + std::to_string(sub) +
                                                    (state.Contains(cdsSelected) ? "s" : ""));
    }
  } draw;
  auto lv = MakeList(3);
  lv->SetHideSelection(false);
  lv->Items()->Item(0)->SetSelected(true);
  lv->OnCustomDrawItem = TLVCustomDrawItemEvent(&TDraw::Item, &draw);
  lv->OnCustomDrawSubItem = TLVCustomDrawSubItemEvent(&TDraw::Sub, &draw);
  lv->Repaint();
  bool sawRed = false, sawItem2 = false;
  for (const TCanvasOp& op : lv->RecordingCanvas()->Ops()) {
    if (op.Kind != TCanvasOpKind::Text) continue;
    // item1 and 10 are the first two texts of row 1; one of them in red is enough.
    if (op.Text == "item1" || op.Text == "10") sawRed |= op.FontColor == clRed;
    if (op.Text == "item2") sawItem2 = true;
  }
  EXPECT_TRUE(sawRed);
  EXPECT_FALSE(sawItem2) << "defaultDraw = false skips the item";
  // The cell handler is called for column 0 as well, and not for item2, whose default drawing was
  // refused in the item handler. The s marks the selected row.
  EXPECT_EQ(draw.SubCalls, (std::vector<std::string>{"item0:0s", "item0:1s", "item0:2s", "item1:0", "item1:1", "item1:2"}));
}

TEST(TListView, AdvancedCustomDrawPaintsBeforeOrAfterEachCell) {
  struct TDraw {
    std::vector<std::string> Calls;
    static void Sub(void* self, TObject* sender, TListItem* item, int sub, TCustomDrawState, TCustomDrawStage stage,
                    bool& defaultDraw) {
      auto* lv = static_cast<TListView*>(sender);
      static_cast<TDraw*>(self)->Calls.push_back(item->Caption() + ":" + std::to_string(sub) +
                                                 (stage == cdPrePaint ? "<" : ">"));
      // Logging comes before this return, so calls for the other columns are recorded although
      // nothing is painted there.
      if (sub != 1) return;
      const TRect cell = lv->SubItemRect(item, 1);
      if (item->Index() == 0 && stage == cdPrePaint) {
        // Paints the cell itself instead of the default painting.
        lv->Canvas()->Font()->SetColor(clRed);
        lv->Canvas()->TextOut(cell.Left, cell.Top, "own");
        defaultDraw = false;
      }
      if (item->Index() == 1 && stage == cdPostPaint) {
        lv->Canvas()->Brush()->SetColor(clLime);
        lv->Canvas()->FillRect({cell.Left, cell.Top, cell.Left + 3, cell.Bottom});
      }
    }
  } draw;
  auto lv = MakeList(2);
  lv->OnAdvancedCustomDrawSubItem = TLVAdvancedCustomDrawSubItemEvent(&TDraw::Sub, &draw);
  lv->Repaint();
  // item0:1 has no closing entry: refusing the default drawing in the pre-paint stage also drops
  // the post-paint call for that cell. The others come in pairs.
  EXPECT_EQ(draw.Calls, (std::vector<std::string>{"item0:0<", "item0:0>", "item0:1<", "item0:2<", "item0:2>",
                                                  "item1:0<", "item1:0>", "item1:1<", "item1:1>", "item1:2<",
                                                  "item1:2>"}));
  // stripeAfterText copies whether 10, the size of item1, had been painted when the lime stripe
  // came, so it records the order and not just presence. The text 0 would be the size of item0.
  bool ownText = false, defaultText = false, stripeAfterText = false, sawItem1Text = false;
  for (const TCanvasOp& op : lv->RecordingCanvas()->Ops()) {
    if (op.Kind == TCanvasOpKind::Text && op.Text == "own") ownText = op.FontColor == clRed;
    if (op.Kind == TCanvasOpKind::Text && op.Text == "0") defaultText = true;
    if (op.Kind == TCanvasOpKind::Text && op.Text == "10") sawItem1Text = true;
    if (op.Kind == TCanvasOpKind::FillRect && op.BrushColor == clLime) stripeAfterText = sawItem1Text;
  }
  EXPECT_TRUE(ownText);
  EXPECT_FALSE(defaultText) << "the suppressed cell has no default text";
  EXPECT_TRUE(stripeAfterText) << "the post-paint stage comes after the cell's text";
}

TEST(TListView, SelectionShowsWithFocusOrWithoutHideSelection) {
  struct TCase {
    bool HideSelection;
    bool Focus;
    TColor Fill;  // clNone: the row is not shaded
  };
  const TCase cases[] = {{true, false, clNone}, {false, false, clBtnFace}, {true, true, clHighlight}};
  for (const TCase& c : cases) {
    auto lv = MakeList(3);
    lv->SetHideSelection(c.HideSelection);
    lv->Items()->Item(0)->SetSelected(true);
    if (c.Focus) lv->SetFocus();
    lv->Repaint();
    // Stays clNone if no fill in one of the two selection colours starts at y 23, the top of row
    // 0. Focus gives clHighlight; without focus the row is clBtnFace or, with HideSelection, not
    // shaded.
    TColor shaded = clNone;
    for (const TCanvasOp& op : lv->RecordingCanvas()->Ops())
      if (op.Kind == TCanvasOpKind::FillRect && op.Rect.Top == 23 && (op.BrushColor == clHighlight || op.BrushColor == clBtnFace))
        shaded = op.BrushColor;
    EXPECT_EQ(shaded, c.Fill) << "hide " << c.HideSelection << " focus " << c.Focus;
  }
}

TEST(TListView, ContextPopupIsOfferedBeforeTheMenuOpens) {
  struct TPopup {
    std::vector<std::string> Log;
    bool Handle = false;
    static void Event(void* self, TObject*, TPoint p, bool& handled) {
      auto* s = static_cast<TPopup*>(self);
      s->Log.push_back("event " + std::to_string(p.X) + "," + std::to_string(p.Y));
      handled = s->Handle;
    }
  } popup;
  auto menu = std::make_unique<TComponent>(nullptr);
  menu->SetName("ItemMenu");
  // The opener is global, and this one refers to the local popup, so the old one is kept and put
  // back at the end of the test.
  TPopupMenuOpener old = SetPopupMenuOpener([&popup](TComponent* m, TPoint) { popup.Log.push_back("open " + m->Name()); });
  auto lv = MakeList(3);
  lv->SetPopupMenu(menu.get());
  lv->OnContextPopup = TContextPopupEvent(&TPopup::Event, &popup);
  input::Click(lv.get(), 10, 50, mbRight);
  EXPECT_EQ(lv->ItemIndex(), 1) << "a right click selects the item under the mouse";
  // With handled true the menu isn't opened, so the second click adds an event entry and no open
  // entry.
  popup.Handle = true;
  lv->SetMultiSelect(true);
  // Item 1 is still selected from the first click, so this makes two. The click at y 66 falls in
  // row 2, which spans 61 to 80.
  lv->Items()->Item(2)->SetSelected(true);
  input::Click(lv.get(), 10, 66, mbRight);
  EXPECT_EQ(popup.Log, (std::vector<std::string>{"event 10,50", "open ItemMenu", "event 10,66"}));
  EXPECT_EQ(SelectedIndices(lv.get()), (std::vector<int>{1, 2})) << "a right click on a selected item keeps the selection";
  SetPopupMenuOpener(old);
}

TEST(TListView, DragAndDropBetweenItems) {
  struct TDrag {
    std::vector<std::string> Log;
    bool Refuse = false;
    TListView* View = nullptr;
    static void Over(void* self, TObject*, TObject* source, int, int y, TDragState, bool& accept) {
      auto* s = static_cast<TDrag*>(self);
      TListItem* target = s->View->GetItemAt(10, y);
      // A row accepts the drag if it comes from this view and isn't the selected, dragged row
      // itself; the empty space below gives no target and refuses.
      accept = !s->Refuse && source == s->View && target && target != s->View->Selected();
    }
    static void Drop(void* self, TObject*, TObject*, int, int y) {
      auto* s = static_cast<TDrag*>(self);
      TListItem* target = s->View->GetItemAt(10, y);
      s->Log.push_back("drop " + s->View->Selected()->Caption() + " on " + CaptionOf(target));
    }
    static void End(void* self, TObject*, TObject* target, int, int) {
      static_cast<TDrag*>(self)->Log.push_back(target ? "end dropped" : "end cancelled");
    }
    static void Click(void* self, TObject*) { static_cast<TDrag*>(self)->Log.push_back("click"); }
  };
  for (bool refuse : {false, true}) {
    TDrag drag;
    drag.Refuse = refuse;
    auto lv = MakeList(4);
    drag.View = lv.get();
    lv->SetDragMode(dmAutomatic);
    lv->OnDragOver = TDragOverEvent(&TDrag::Over, &drag);
    lv->OnDragDrop = TDragDropEvent(&TDrag::Drop, &drag);
    lv->OnEndDrag = TEndDragEvent(&TDrag::End, &drag);
    lv->OnClick = TNotifyEvent(&TDrag::Click, &drag);
    input::MouseDown(lv.get(), mbLeft, 10, 30);  // item0
    input::MouseMove(lv.get(), 12, 32);          // under the threshold: no drag yet
    EXPECT_FALSE(lv->Dragging());
    input::MouseMove(lv.get(), 10, 70);  // item2
    // The press chose item0, and the move from y 30 to 70 is past the threshold that the 2 px step
    // didn't reach.
    EXPECT_TRUE(lv->Dragging());
    EXPECT_EQ(CaptionOf(lv->DropTarget()), refuse ? "nil" : "item2");
    input::MouseUp(lv.get(), mbLeft, 10, 70);
    EXPECT_FALSE(lv->Dragging());
    // A refused drop skips Drop and reports a null target to End. Neither log has a click, so the
    // mouse-up that ends a drag doesn't count as one.
    if (refuse)
      EXPECT_EQ(drag.Log, std::vector<std::string>{"end cancelled"});
    else
      EXPECT_EQ(drag.Log, (std::vector<std::string>{"drop item0 on item2", "end dropped"}));
    // A plain click afterwards still clicks.
    drag.Log.clear();
    input::Click(lv.get(), 10, 50);
    EXPECT_EQ(drag.Log, std::vector<std::string>{"click"});
  }
}

TEST(TListView, DragFromOneListViewToAnother) {
  struct TDrag {
    std::vector<std::string> Log;
    TListView* Source = nullptr;
    static void Over(void* self, TObject* sender, TObject* source, int, int, TDragState state, bool& accept) {
      auto* s = static_cast<TDrag*>(self);
      accept = source == s->Source && sender != source;
      // Logs entering and leaving but not plain moves, so the log doesn't depend on how many moves
      // are sent. Left is logged as entered although it refuses the drag.
      if (state != dsDragMove) s->Log.push_back(std::string(state == dsDragEnter ? "enter " : "leave ") +
                                                 static_cast<TComponent*>(sender)->Name());
    }
    static void Drop(void* self, TObject* sender, TObject* source, int, int y) {
      auto* s = static_cast<TDrag*>(self);
      auto* target = static_cast<TListView*>(sender);
      s->Log.push_back("drop " + static_cast<TListView*>(source)->Selected()->Caption() + " on " + target->Name() + " " +
                       CaptionOf(target->GetItemAt(10, y)));
    }
    static void End(void* self, TObject*, TObject* target, int, int) {
      static_cast<TDrag*>(self)->Log.push_back(std::string("end ") + (target ? static_cast<TComponent*>(target)->Name() : "nil"));
    }
  } drag;
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 700, 200);
  std::unique_ptr<TListView> a = MakeList(3), b = MakeList(2);
  a->SetName("Left");
  b->SetName("Right");
  a->SetParent(form.get());
  b->SetParent(form.get());
  b->SetLeft(350);
  drag.Source = a.get();
  a->SetDragMode(dmAutomatic);
  for (TListView* v : {a.get(), b.get()}) {
    v->OnDragOver = TDragOverEvent(&TDrag::Over, &drag);
    v->OnDragDrop = TDragDropEvent(&TDrag::Drop, &drag);
  }
  a->OnEndDrag = TEndDragEvent(&TDrag::End, &drag);
  input::MouseDown(a.get(), mbLeft, 10, 30);
  input::MouseMove(a.get(), 10, 50);        // still over the source
  input::MouseMove(a.get(), 350 + 10, 50);  // over item1 of the other view, in the source's coordinates
  // The source keeps receiving the mouse, so x 360 in its coordinates is x 10 in the view at 350,
  // and y 50 is row 1.
  EXPECT_EQ(CaptionOf(b->DropTarget()), "item1");
  input::MouseUp(a.get(), mbLeft, 350 + 10, 50);
  // There is no leave Right: after a drop the target gets the drop and not a leave, and End names
  // it as the receiver.
  EXPECT_EQ(drag.Log, (std::vector<std::string>{"enter Left", "leave Left", "enter Right", "drop item0 on Right item1",
                                               "end Right"}));
  EXPECT_EQ(b->DropTarget(), nullptr);
  // The views belong to these pointers and not to the form, so they are destroyed while their
  // parent still exists.
  b.reset();
  a.reset();
}

TEST(TListView, PublishesTheLocalisedProperties) {
  auto lv = MakeList(1);
  for (const char* name : {"Columns", "Items", "Hint", "Checkboxes", "ViewStyle"})
    EXPECT_TRUE(IsPublishedProp(lv.get(), name)) << name;
  auto* cols = dynamic_cast<TListColumns*>(GetObjectProp(lv.get(), "Columns"));
  ASSERT_NE(cols, nullptr);
  EXPECT_EQ(cols->Items(1)->Caption(), "Size");
  // Valid indices are 0 to 2, so 3 is the first one past the end.
  EXPECT_THROW(cols->Items(3), rtl::EListError);

  // Walking by property names alone reaches each column's caption through the collection.
  auto* collection = dynamic_cast<TCollection*>(GetObjectProp(lv.get(), "Columns"));
  ASSERT_NE(collection, nullptr);
  ASSERT_EQ(collection->Count(), 3);
  // collection is the same object as cols seen through a base type, which is why the caption set
  // by name shows up in cols.
  TPersistent* column = collection->GetItem(1);
  EXPECT_EQ(GetStrProp(column, "Caption"), "Size");
  SetStrProp(column, "Caption", "Groesse");
  EXPECT_EQ(cols->Items(1)->Caption(), "Groesse");
  EXPECT_THROW(collection->GetItem(-1), rtl::EListError);
}

// ---- tree view -----------------------------------------------------------------------------------------

namespace {
// root
//   a
//     a1
//   b
// other
std::unique_ptr<TTreeView> MakeTree(TTreeNode** nodes) {
  auto tv = std::make_unique<TTreeView>(nullptr);
  tv->SetBounds(0, 0, 200, 76);  // 19 px rows: four of them
  TTreeNode* root = tv->Items()->Add(nullptr, "root");
  TTreeNode* a = tv->Items()->AddChild(root, "a");
  TTreeNode* a1 = tv->Items()->AddChild(a, "a1");
  TTreeNode* b = tv->Items()->AddChild(root, "b");
  // Add puts the node on the level of root, AddChild below the given node.
  TTreeNode* other = tv->Items()->Add(root, "other");
  TTreeNode* all[] = {root, a, a1, b, other};
  // Fills the caller's array, which needs room for five, in the order root, a, a1, b, other. This
  // is also their absolute order, so n[2] is a1. The tree owns the nodes.
  std::copy(std::begin(all), std::end(all), nodes);
  return tv;
}
std::string TextOf(TTreeNode* n) { return n ? n->Text() : "nil"; }
}  // namespace

TEST(TTreeView, NodesAndStructure) {
  TTreeNode* n[5];
  auto tv = MakeTree(n);
  EXPECT_EQ(tv->Items()->Count(), 5);
  EXPECT_EQ(tv->Items()->Item(2)->Text(), "a1");
  // Levels count from 0 at root, and Index counts among siblings, so b is 1 under root. Count
  // covers direct children: 2 for root, without a1.
  EXPECT_EQ(n[2]->Level(), 2);
  EXPECT_EQ(n[3]->Index(), 1);
  EXPECT_EQ(n[2]->AbsoluteIndex(), 2);
  EXPECT_EQ(n[0]->Count(), 2);
  EXPECT_EQ(n[1]->GetNextSibling(), n[3]);
  EXPECT_EQ(tv->Items()->Insert(n[3], "between")->Index(), 1);
  EXPECT_THROW(tv->Items()->Item(99), rtl::EListError);
  EXPECT_THROW(tv->Items()->Item(-1), rtl::EListError);
  // The absolute index counts as GetNext walks: depth first, children before the next sibling.
  std::vector<TTreeNode*> walked;
  for (TTreeNode* t = tv->Items()->GetFirstNode(); t; t = t->GetNext()) walked.push_back(t);
  ASSERT_EQ(static_cast<int>(walked.size()), tv->Items()->Count());
  for (int i = 0; i < tv->Items()->Count(); ++i) EXPECT_EQ(tv->Items()->Item(i), walked[static_cast<size_t>(i)]) << i;
  EXPECT_THROW(tv->Items()->Item(tv->Items()->Count()), rtl::EListError);
  // Deleting the selected node clears the selection before the node is gone.
  n[0]->Expand(true);
  tv->SetSelected(n[2]);
  n[1]->Delete();
  EXPECT_EQ(tv->Selected(), nullptr);
  // Five nodes plus the inserted one make six; deleting a takes a1 with it and leaves four. The
  // selected node was a1, not a itself.
  EXPECT_EQ(tv->Items()->Count(), 4);
}

TEST(TTreeView, KeyboardTable) {
  struct TCase {
    const char* Start;
    uint16_t Key;
    const char* Selected;
    bool StartExpanded;  // the start node's expansion afterwards
  };
  // Everything is expanded except where a case collapses it.
  const TCase cases[] = {
      {"root", VK_DOWN, "a", true},       {"a1", VK_DOWN, "b", false},   {"a", VK_UP, "root", true},
      {"a", VK_LEFT, "a", false},         {"a1", VK_LEFT, "a", false},   {"b", VK_RIGHT, "b", false},
      {"a", VK_RIGHT, "a1", true},        {"b", VK_HOME, "root", false}, {"root", VK_END, "other", true},
      {"root", VK_NEXT, "b", true},
  };
  for (const TCase& c : cases) {
    TTreeNode* n[5];
    auto tv = MakeTree(n);
    // With every node open the rows are root, a, a1, b, other. Page down moves three rows in this
    // four-row view, from root to b. Left collapses an open node but goes to the parent from a
    // leaf.
    tv->FullExpand();
    TTreeNode* start = nullptr;
    // The five texts differ, so the loop needs no early exit, and every start name in the table is
    // among them.
    for (TTreeNode* x : n)
      if (x->Text() == c.Start) start = x;
    tv->SetSelected(start);
    input::Key(tv.get(), c.Key);
    EXPECT_EQ(TextOf(tv->Selected()), c.Selected) << c.Start << " key " << c.Key;
    EXPECT_EQ(start->Expanded(), c.StartExpanded && start->HasChildren()) << c.Start << " key " << c.Key;
  }
  // Right on a collapsed node expands it.
  TTreeNode* n[5];
  auto tv = MakeTree(n);
  tv->SetSelected(n[0]);
  input::Key(tv.get(), VK_RIGHT);
  EXPECT_TRUE(n[0]->Expanded());
  EXPECT_EQ(tv->Selected(), n[0]);
}

TEST(TTreeView, ChangeEventsMouseAndCollapse) {
  struct TEvents {
    std::vector<std::string> Log;
    bool Refuse = false;
    static void Change(void* self, TObject*, TTreeNode* node) { static_cast<TEvents*>(self)->Log.push_back("change " + TextOf(node)); }
    // node is the one about to be selected, and allow set to false keeps the old selection, so no
    // change entry follows.
    static void Changing(void* self, TObject*, TTreeNode* node, bool& allow) {
      auto* e = static_cast<TEvents*>(self);
      e->Log.push_back("changing " + TextOf(node));
      allow = !e->Refuse;
    }
    static void Dbl(void* self, TObject*) { static_cast<TEvents*>(self)->Log.push_back("dblclick"); }
  } ev;
  TTreeNode* n[5];
  auto tv = MakeTree(n);
  tv->OnChange = TTVChangedEvent(&TEvents::Change, &ev);
  tv->OnChanging = TTVChangingEvent(&TEvents::Changing, &ev);
  tv->OnDblClick = TNotifyEvent(&TEvents::Dbl, &ev);
  // Rows: root, other (collapsed). A click on root's button (x 2..21) expands it; on the text selects.
  input::Click(tv.get(), 12, 5);
  EXPECT_TRUE(n[0]->Expanded());
  // Row 1, y 19 to 38, holds a now that root is open; before that it held other.
  EXPECT_EQ(tv->GetNodeAt(50, 19 + 5), n[1]);
  input::Click(tv.get(), 60, 19 + 5);
  EXPECT_EQ(tv->Selected(), n[1]);
  ev.Refuse = true;
  input::Click(tv.get(), 60, 5);
  EXPECT_EQ(tv->Selected(), n[1]) << "OnChanging refused";
  ev.Refuse = false;
  // Double-click fires OnDblClick and toggles the node.
  input::DblClick(tv.get(), 60, 19 + 5);
  EXPECT_TRUE(n[1]->Expanded());
  // Collapsing an ancestor of the selection selects the ancestor.
  tv->SetSelected(n[2]);
  n[0]->Collapse(false);
  EXPECT_EQ(tv->Selected(), n[0]);
  // The click on the button logs nothing. The refused click leaves changing root without its
  // change, and the double-click on a, already selected, adds just dblclick. Selecting a1 in code
  // does fire both events.
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"changing a", "change a", "changing root", "dblclick", "changing a1",
                                              "change a1", "changing root", "change root"}));
}

// ---- page control and tabs -----------------------------------------------------------------------------

TEST(TPageControl, CodeSwitchesSilentlyUserSwitchesFireEvents) {
  struct TEvents {
    std::vector<std::string> Log;
    bool Refuse = false;
    TPageControl* PC = nullptr;
    static void Change(void* self, TObject*) {
      auto* e = static_cast<TEvents*>(self);
      // Runs after the switch, so this is the new page; Changing runs before it and logs the page
      // being left.
      e->Log.push_back("change " + e->PC->ActivePage()->Caption());
    }
    static void Changing(void* self, TObject*, bool& allow) {
      auto* e = static_cast<TEvents*>(self);
      e->Log.push_back("changing " + e->PC->ActivePage()->Caption());
      allow = !e->Refuse;
    }
  } ev;
  auto pc = std::make_unique<TPageControl>(nullptr);
  ev.PC = pc.get();
  pc->SetBounds(0, 0, 400, 300);
  TTabSheet* pages[3];
  const char* names[] = {"General", "Advanced", "About"};
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TTabSheet(pc.get());
    pages[i]->SetCaption(names[i]);
    pages[i]->SetPageControl(pc.get());
  }
  pc->OnChange = TNotifyEvent(&TEvents::Change, &ev);
  pc->OnChanging = TTabChangingEvent(&TEvents::Changing, &ev);
  EXPECT_EQ(pc->PageCount(), 3);
  // Adding sheets activates none of them, so a page has to be chosen explicitly.
  EXPECT_EQ(pc->ActivePage(), nullptr);
  pc->SetActivePageIndex(0);
  pc->SetActivePage(pages[1]);
  EXPECT_TRUE(ev.Log.empty()) << "switching in code fires nothing";
  EXPECT_TRUE(pages[1]->Visible());
  EXPECT_FALSE(pages[0]->Visible());
  // The sheet fills the client area below the tabs.
  EXPECT_EQ(pages[1]->BoundsRect(), (TRect{4, pc->TabHeight() + 4, 396, 296}));

  TRect tab2 = pc->TabRect(2);
  input::Click(pc.get(), tab2.Left + 3, 5);
  EXPECT_EQ(pc->ActivePage(), pages[2]);
  ev.Refuse = true;
  input::Click(pc.get(), pc->TabRect(0).Left + 3, 5);
  EXPECT_EQ(pc->ActivePage(), pages[2]);
  ev.Refuse = false;
  input::Key(pc.get(), VK_LEFT);
  EXPECT_EQ(pc->ActivePage(), pages[1]);
  // changing About stands there twice: for the refused click on the first tab and for the left
  // arrow that follows. The arrow's switch is allowed and gives change Advanced.
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"changing Advanced", "change About", "changing About", "changing About",
                                              "change Advanced"}));

  // Hidden tabs leave the strip; tab indices close up.
  pages[1]->SetTabVisible(false);
  EXPECT_EQ(pc->ActivePage(), pages[2]) << "hiding the active tab moves to the next";
  // Tab indices count visible tabs: General 0, About 1, and -1 for the hidden Advanced.
  EXPECT_EQ(pages[2]->TabIndex(), 1);
  EXPECT_EQ(pages[1]->TabIndex(), -1);
  EXPECT_EQ(pc->IndexOfTabAt(pc->TabRect(1).Left + 2, 5), 1);
  // A fixed tab width puts every tab at a multiple of it, whatever its caption, and clicks follow.
  pc->SetTabWidth(150);
  EXPECT_EQ(pc->TabRect(0).Width(), 150);
  EXPECT_EQ(pc->TabRect(1).Left, pc->TabRect(0).Right);
  // A tab excludes its right edge: offset 149 is its last pixel and 150 belongs to the next.
  EXPECT_EQ(pc->IndexOfTabAt(pc->TabRect(0).Left + 149, 5), 0);
  EXPECT_EQ(pc->IndexOfTabAt(pc->TabRect(0).Left + 150, 5), 1);
  pc->SetTabWidth(0);
  // Page indices count hidden pages too, unlike tab indices. About moves to the front and stays
  // active, now with index 0.
  pages[2]->SetPageIndex(0);
  EXPECT_EQ(pc->Pages(0), pages[2]);
  EXPECT_EQ(pc->ActivePageIndex(), 0);
  // Freeing the active page activates another.
  delete pages[2];
  EXPECT_EQ(pc->PageCount(), 2);
  // Advanced is still hidden, so General takes over, while PageCount keeps counting both.
  EXPECT_EQ(pc->ActivePage(), pages[0]);
}

// The active tab paints its caption in bold with the raster fonts; every tab is wide enough for that, in each
// of the three tab strips, whatever the fixed metrics the layout is measured with say.
TEST(TabStrips, EveryTabHoldsItsCaptionInTheBoldFontTheActiveTabPaints) {
  const char* captions[] = {"Kanban", "Components", "ZantDemo.dpr", "WWWWWWWW", "External References"};
  TFont font;
  font.SetName("Segoe UI");
  font.SetSize(9);
  for (const char* caption : captions) {
    SCOPED_TRACE(caption);
    // Measured once as the bold text is painted, then compared with the tab widths of three
    // different controls.
    const int bold = PaintedTextWidth(font, caption, true);
    auto pc = std::make_unique<TPageControl>(nullptr);
    pc->Font()->Assign(&font);
    pc->SetBounds(0, 0, 900, 300);
    auto* sheet = new TTabSheet(pc.get());
    sheet->SetCaption(caption);
    sheet->SetPageControl(pc.get());
    pc->SetActivePage(sheet);
    // 8 px of the tab's width are not counted as room for the text; the tab set below is checked
    // with 2.
    EXPECT_GE(pc->TabRect(0).Width() - 8, bold) << "page control";
    auto tc = std::make_unique<TTabControl>(nullptr);
    tc->Font()->Assign(&font);
    tc->Tabs()->Add(caption);
    EXPECT_GE(tc->TabRect(0).Width() - 8, bold) << "tab control";
    auto ts = std::make_unique<TTabSet>(nullptr);
    ts->Font()->Assign(&font);
    ts->SetWidth(900);
    ts->Tabs()->Add(caption);
    ts->SetTabIndex(0);
    EXPECT_GE(ts->ItemRect(0).Width() - 2, bold) << "tab set";
  }
}

TEST(TTabControl, TabIndexInCodeIsSilent) {
  std::vector<std::string> log;
  auto tc = std::make_unique<TTabControl>(nullptr);
  tc->Tabs()->Add("One");
  tc->Tabs()->Add("Two");
  tc->Tabs()->Add("Three");
  EXPECT_EQ(tc->TabIndex(), 0);
  // A lambda without captures, since the event holds a plain function and a self pointer; the log
  // travels as self.
  tc->OnChange = TNotifyEvent([](void* self, TObject* s) {
    static_cast<std::vector<std::string>*>(self)->push_back("change " + std::to_string(static_cast<TTabControl*>(s)->TabIndex()));
  }, &log);
  tc->SetTabIndex(2);
  tc->SetTabIndex(7);  // out of range: ignored
  EXPECT_EQ(tc->TabIndex(), 2);
  input::Click(tc.get(), tc->TabRect(1).Left + 2, 4);
  input::Key(tc.get(), VK_RIGHT);
  // SetTabIndex(2) and the ignored 7 leave no entry. The click goes to tab 1 and the right arrow
  // from there to 2.
  EXPECT_EQ(log, (std::vector<std::string>{"change 1", "change 2"}));
  EXPECT_TRUE(IsPublishedProp(tc.get(), "Tabs"));
}

// ---- tool bar, status bar, cool bar --------------------------------------------------------------------

TEST(TToolBar, LayoutCheckGroupsAndDropDown) {
  std::vector<std::string> log;
  // Replaces the global opener by one that refers to the local log, so the old one has to be
  // restored before the test ends.
  TPopupMenuOpener old = SetPopupMenuOpener([&log](TComponent* m, TPoint) { log.push_back("menu " + m->Name()); });
  auto tb = std::make_unique<TToolBar>(nullptr);
  tb->SetBounds(0, 0, 300, 29);
  auto menu = std::make_unique<TComponent>(nullptr);
  menu->SetName("Recent");
  const TToolButtonStyle styles[] = {tbsButton, tbsSeparator, tbsCheck, tbsCheck, tbsDropDown};
  std::vector<TToolButton*> b;
  for (TToolButtonStyle s : styles) {
    auto* btn = new TToolButton(tb.get());
    btn->SetStyle(s);
    btn->SetParent(tb.get());
    b.push_back(btn);
  }
  b[2]->SetGrouped(true);
  b[3]->SetGrouped(true);
  b[4]->SetDropdownMenu(menu.get());
  b[0]->OnClick = TNotifyEvent([](void* self, TObject*) { static_cast<std::vector<std::string>*>(self)->push_back("click"); }, &log);
  ASSERT_EQ(tb->ButtonCount(), 5);
  // A button is 23 px wide and the separator 8, which gives 0, 23, 31, 54, 77. The drop-down
  // button adds 14 px for its arrow.
  const int lefts[] = {0, 23, 31, 54, 77};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b[static_cast<size_t>(i)]->Left(), lefts[i]) << i;
  EXPECT_EQ(b[4]->Width(), 23 + 14);
  // Grouped check buttons: one down at a time; pressing the down one keeps it down.
  input::Click(b[2], 5, 5);
  input::Click(b[3], 5, 5);
  EXPECT_FALSE(b[2]->Down());
  EXPECT_TRUE(b[3]->Down());
  input::Click(b[3], 5, 5);
  EXPECT_TRUE(b[3]->Down());
  input::Click(b[0], 5, 5);
  input::Click(b[4], b[4]->Width() - 5, 5);  // the arrow opens the menu
  // A disabled button ignores the mouse, so the log holds one click even though b0 is pressed
  // twice.
  b[0]->SetEnabled(false);
  input::Click(b[0], 5, 5);
  EXPECT_EQ(log, (std::vector<std::string>{"click", "menu Recent"}));
  // Captions make the buttons wider; a narrow bar wraps.
  tb->SetShowCaptions(true);
  b[0]->SetCaption("Open project");
  EXPECT_GT(b[0]->Width(), 23);
  // 60 px can't hold the row of five buttons, so the last one drops to a lower line.
  tb->SetWidth(60);
  EXPECT_GT(b[4]->Top(), 0);
  menu.reset();
  EXPECT_EQ(b[4]->DropdownMenu(), nullptr) << "the freed menu is forgotten";
  SetPopupMenuOpener(old);
}

TEST(TStatusBar, PanelsAndSimpleText) {
  auto sb = std::make_unique<TStatusBar>(nullptr);
  sb->SetWidth(400);
  sb->Panels()->Add()->SetWidth(100);
  sb->Panels()->Add()->SetWidth(80);
  sb->Panels()->Items(0)->SetText("Ready");
  sb->Panels()->Items(1)->SetText("Ln 3");
  EXPECT_EQ(sb->Align(), alBottom);
  EXPECT_EQ(sb->PanelRect(0), (TRect{0, 0, 100, 19}));
  EXPECT_EQ(sb->PanelRect(1), (TRect{100, 0, 400, 19})) << "the last panel takes the rest";
  // The second panel asked for 80 px but reaches from 100 to 400, so x 250 belongs to it.
  EXPECT_EQ(sb->PanelAt(250), 1);
  sb->Repaint();
  EXPECT_EQ(sb->RecordingCanvas()->Texts(), (std::vector<std::string>{"Ready", "Ln 3"}));
  // From here painting shows the simple text alone, although the two panels were given texts of
  // their own.
  sb->SetSimplePanel(true);
  sb->SetSimpleText("Building...");
  sb->Repaint();
  EXPECT_EQ(sb->RecordingCanvas()->Texts(), std::vector<std::string>{"Building..."});
}

TEST(TCoolBar, BandsPlaceTheirControls) {
  auto cb = std::make_unique<TCoolBar>(nullptr);
  cb->SetBounds(0, 0, 400, 80);
  cb->SetAutoSize(true);
  auto* tb1 = new TToolBar(cb.get());
  auto* tb2 = new TToolBar(cb.get());
  TCoolBand* b1 = cb->Bands()->Add();
  b1->SetWidth(200);
  b1->SetControl(tb1);
  TCoolBand* b2 = cb->Bands()->Add();
  b2->SetBreak(false);
  b2->SetWidth(150);
  b2->SetControl(tb2);
  EXPECT_EQ(tb1->Parent(), cb.get());
  EXPECT_EQ(b2->BandRect().Left, 200) << "a band without Break stays on the row";
  EXPECT_GE(tb2->Left(), 200);
  // Break moves the band to a new row: left edge 0, top at the bottom of b1. With AutoSize the
  // bar's height follows the last row.
  b2->SetBreak(true);
  EXPECT_EQ(b2->BandRect().Left, 0);
  EXPECT_EQ(b2->BandRect().Top, b1->BandRect().Bottom);
  EXPECT_EQ(cb->Height(), b2->BandRect().Bottom);
  delete tb2;
  // The band refers to the tool bar without owning it and drops the pointer when the tool bar is
  // deleted.
  EXPECT_EQ(b2->Control(), nullptr);
}

// ---- a rendered picture --------------------------------------------------------------------------------

TEST(ComCtrls, RenderedFormShowsEveryControl) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 900, 620);
  form->SetCaption("Common controls");
  auto* tb = new TToolBar(form.get());
  tb->SetParent(form.get());
  tb->SetShowCaptions(true);
  tb->SetList(true);
  for (const char* cap : {"New", "Open", "Save"}) {
    auto* b = new TToolButton(form.get());
    b->SetCaption(cap);
    b->SetParent(tb);
  }
  auto* sb = new TStatusBar(form.get());
  sb->SetParent(form.get());
  sb->Panels()->Add()->SetText("Ready");
  sb->Panels()->Items(0)->SetWidth(200);
  sb->Panels()->Add()->SetText("3 items");
  auto* pc = new TPageControl(form.get());
  pc->SetParent(form.get());
  pc->SetBounds(8, 40, 520, 300);
  auto* sheet = new TTabSheet(form.get());
  sheet->SetCaption("Files");
  sheet->SetPageControl(pc);
  auto* sheet2 = new TTabSheet(form.get());
  sheet2->SetCaption("Settings");
  sheet2->SetPageControl(pc);
  pc->SetActivePage(sheet);
  auto* lv = new TListView(form.get());
  lv->SetParent(sheet);
  lv->SetAlign(alClient);
  lv->SetViewStyle(vsReport);
  lv->SetRowSelect(true);
  lv->SetCheckboxes(true);
  lv->SetHideSelection(false);
  for (const char* c : {"File", "Size", "Modified"}) {
    TListColumn* col = lv->Columns()->Add();
    col->SetCaption(c);
    col->SetWidth(150);
  }
  lv->Column(0)->SetHeaderFormat(HDF_STRING | HDF_SORTUP);
  TListGroup* g = lv->Groups()->Add();
  g->SetHeader("Sources");
  lv->SetGroupView(true);
  for (const char* f : {"Main.pas", "Utils.pas", "Readme.md"}) {
    TListItem* it = lv->Items()->Add();
    it->SetCaption(f);
    it->SubItems()->Add("12 KB");
    it->SubItems()->Add("2026-12-01");
    // In group view an item without a group isn't shown, so all three files join group 0.
    it->SetGroupID(0);
  }
  lv->Items()->Item(1)->SetSelected(true);
  lv->Items()->Item(0)->SetChecked(true);
  auto* tv = new TTreeView(form.get());
  tv->SetParent(form.get());
  tv->SetBounds(540, 40, 340, 300);
  TTreeNode* root = tv->Items()->Add(nullptr, "Project group");
  TTreeNode* p = tv->Items()->AddChild(root, "Project1.dproj");
  tv->Items()->AddChild(p, "Unit1.pas");
  tv->Items()->AddChild(root, "Project2.dproj");
  tv->FullExpand();
  tv->SetHideSelection(false);
  tv->SetSelected(p);
  auto* grid = new TStringGrid(form.get());
  grid->SetParent(form.get());
  grid->SetBounds(8, 350, 330, 180);
  grid->SetCells(1, 0, "Key");
  grid->SetCells(2, 0, "Value");
  grid->SetCells(1, 1, "Name");
  grid->SetCells(2, 1, "Zant");
  auto* kb = new TAdvKanbanBoard(form.get());
  kb->SetParent(form.get());
  kb->SetBounds(350, 350, 530, 200);
  kb->SetColumnWidth(170);
  for (const char* h : {"To do", "Doing", "Done"}) kb->Columns()->Add()->SetHeaderText(h);
  TAdvKanbanBoardItem* card = kb->Columns()->Items(0)->Items()->Add();
  card->SetTitle("Write tests");
  card->SetText("Grids and boards");
  kb->Columns()->Items(1)->Items()->Add()->SetTitle("Paint controls");
  kb->SelectItem(card);

  // Shown as a dialog and answered the way a person would: pick a file row, then close with OK.
  TDialogDriverScope driver([&](TCustomForm& f) {
    // Measured while the dialog is open, so it matches the layout the click meets. Going 40 px to
    // the right clears the check box, which would toggle instead.
    TRect row = lv->Items()->Item(2)->DisplayRect(drBounds);
    input::Click(lv, row.Left + 40, row.Top + 2);
    // Setting the result is what ends ShowModal and becomes its return value.
    f.SetModalResult(mrOk);
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(lv->ItemIndex(), 2);
  // The dialog left row 2 selected. The picture needs row 1 shaded and row 2 plain for the two
  // colour checks below.
  lv->Items()->Item(1)->SetSelected(true);
  lv->Items()->Item(2)->SetSelected(false);

  TBitmap bmp(form->Width(), form->Height());
  form->PaintTo(*bmp.Canvas(), 0, 0);
  std::string path = OutputDir() + "/common-controls.png";
  bmp.SaveToFile(path);
  EXPECT_TRUE(rtl::FileExists(path));
  TRect row = lv->Items()->Item(1)->DisplayRect(drBounds);
  // The selected list row is shaded across the row (the view has no focus), past the end of its texts.
  auto onBitmap = [&](TPoint p, TControl* c = nullptr) {
    // The bitmap holds the whole window with its frame, so a client point goes through screen
    // coordinates and has the frame's origin subtracted. Without c the point belongs to lv.
    TPoint s = (c ? c : lv)->ClientToScreen(p);
    TRect frame = form->WindowRectOnScreen();
    return TPoint{s.X - frame.Left, s.Y - frame.Top};
  };
  // The columns total 3 * 150 = 450 px, so 440 is near the end of the last one, clear of its text.
  TPoint at = onBitmap({row.Left + 440, row.Top + row.Height() / 2});
  EXPECT_EQ(bmp.PixelColor(at.X, at.Y), ColorToRGB(clBtnFace));
  // One and a half row heights below the top is the middle of the next row, item 2.
  TPoint unselected = onBitmap({row.Left + 440, row.Top + row.Height() * 3 / 2});
  EXPECT_EQ(bmp.PixelColor(unselected.X, unselected.Y), ColorToRGB(clWindow));
  // The status bar lies along the bottom, in the button face colour.
  TPoint status = onBitmap({450, sb->Height() - 3}, sb);
  EXPECT_EQ(bmp.PixelColor(status.X, status.Y), ColorToRGB(clBtnFace));
  EXPECT_EQ(sb->Width(), form->ClientWidth());
}
