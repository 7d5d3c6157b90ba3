// Panels, radio groups, scroll boxes, grid and flow panels, splitters and the painted graphic controls.
#include "vcl/ExtCtrls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

using namespace vcl;
using vcltest::TEventLog;

namespace {

using TStrs = std::vector<std::string>;

// The parent is also the owner, so children of a panel on the stack go away with it. The bounds
// are set after the parent, so the control is already subject to its layout when it gets them.
template <class T>
T* Child(TWinControl* parent, TRect bounds = {0, 0, 10, 10}) {
  auto* c = new T(parent);
  c->SetParent(parent);
  c->SetBoundsRect(bounds);
  return c;
}

// The bevels take room on every side of the client area. The outer one alone takes 1; both at
// width 2 take 2 + 2 = 4, which leaves (4, 4)-(96, 46).
TEST(TPanel, BevelsNarrowTheAlignArea) {
  TPanel panel(nullptr);
  panel.SetBounds(0, 0, 100, 50);
  auto* inner = Child<TPanel>(&panel);
  inner->SetAlign(alClient);
  EXPECT_EQ(inner->BoundsRect(), (TRect{1, 1, 99, 49}));
  panel.SetBevelInner(bvLowered);
  panel.SetBevelWidth(2);
  EXPECT_EQ(inner->BoundsRect(), (TRect{4, 4, 96, 46}));
  panel.SetBevelOuter(bvNone);
  panel.SetBevelInner(bvNone);
  EXPECT_EQ(inner->BoundsRect(), (TRect{0, 0, 100, 50}));
  panel.SetCaption("Centre");
  // Sets the property by name through the run-time type information, as a form file would, and not
  // through the setter.
  SetEnumProp(&panel, "Alignment", "taRightJustify");
  EXPECT_EQ(panel.Alignment(), taRightJustify);
  inner->SetVisible(false);
  TRecordingCanvas canvas;
  panel.PaintTo(canvas, 0, 0);
  EXPECT_EQ(canvas.Texts(), TStrs{"Centre"});
}

// The item list drives the buttons: each item has one, and the group passes its hint on to them
// and keeps ItemIndex in step with their Checked state.
TEST(TRadioGroup, ItemsBecomeButtonsThatCarryTheGroupsHint) {
  TForm* form = CreateForm<TForm>(nullptr);
  TEventLog ev;
  auto* group = Child<TRadioGroup>(form, {0, 0, 200, 120});
  group->OnClick = ev.Notify("Click");
  SetStrProp(group, "Hint", "Pick one");
  group->Items()->SetCommaText("One,Two,Three");
  ASSERT_EQ(group->ButtonCount(), 3);
  EXPECT_EQ(group->Buttons(1)->Caption(), "Two");
  EXPECT_EQ(group->Buttons(1)->Parent(), group);
  EXPECT_EQ(group->Buttons(2)->Hint(), "Pick one");
  group->SetHint("Changed");
  EXPECT_EQ(group->Buttons(0)->Hint(), "Changed");
  EXPECT_GT(group->Buttons(1)->Top(), group->Buttons(0)->Top());

  struct TCase {
    const char* What;
    // The steps share one group and build on each other. The second row, for instance, fires
    // nothing because the first has already chosen index 1.
    std::function<void()> Act;
    int Index;
    TStrs Events;
  };
  const std::vector<TCase> cases = {
      {"assigning ItemIndex checks the button and fires OnClick", [&] { group->SetItemIndex(1); }, 1, {"Click"}},
      {"the same index fires nothing", [&] { group->SetItemIndex(1); }, 1, {}},
      {"a click on a button selects it", [&] { input::Click(group->Buttons(2), 2, 2); }, 2, {"Click"}},
      {"an arrow key moves to the next button", [&] { input::Key(group->Buttons(2), VK_UP); }, 1, {"Click"}},
      {"too large an index picks the last", [&] { group->SetItemIndex(9); }, 2, {"Click"}},
      {"-1 clears it", [&] { group->SetItemIndex(-1); }, -1, {"Click"}},
  };
  for (const TCase& c : cases) {
    c.Act();
    EXPECT_EQ(group->ItemIndex(), c.Index) << c.What;
    // Exactly the chosen button is checked; for -1 none is.
    for (int i = 0; i < group->ButtonCount(); ++i) EXPECT_EQ(group->Buttons(i)->Checked(), i == c.Index) << c.What;
    // Take also empties the log, so the next row sees just its own events.
    EXPECT_EQ(ev.Take(), c.Events) << c.What;
  }
  group->SetItemIndex(2);
  // Deletes the selected last item. Index 2 no longer exists, and the selection falls back to the
  // last one left, 1.
  group->Items()->Delete(2);
  EXPECT_EQ(group->ButtonCount(), 2);
  EXPECT_EQ(group->ItemIndex(), 1);
  group->SetColumns(2);
  // Two columns put both remaining buttons side by side in one row.
  EXPECT_EQ(group->Buttons(0)->Top(), group->Buttons(1)->Top());

  // A form file sets ItemIndex while loading: the button follows once loading ends, and nothing fires.
  ev.Take();
  group->BeginLoading();
  group->SetItemIndex(0);
  group->EndLoading();
  EXPECT_TRUE(group->Buttons(0)->Checked());
  EXPECT_FALSE(group->Buttons(1)->Checked());
  EXPECT_EQ(ev.Take(), TStrs{});
  form->Free();
}

// The range comes from the children's extent, and scrolling moves the children themselves, so
// their Top depends on the position.
TEST(TScrollBox, ScrollingMovesTheChildrenWithinTheRange) {
  TScrollBox box(nullptr);
  // Without a border the client area is the full 200 x 100, which keeps the numbers below simple.
  box.SetBorderSingle(false);
  box.SetBounds(0, 0, 200, 100);
  auto* top = Child<TPanel>(&box, {0, 0, 150, 40});
  auto* bottom = Child<TPanel>(&box, Bounds(0, 260, 150, 40));
  // The lower panel ends at 260 + 40 = 300. That is more than the height of 100, so the vertical
  // bar appears and takes its width from the client area.
  EXPECT_EQ(box.VertScrollBar()->Range(), 300);
  EXPECT_TRUE(box.VertScrollBar()->IsScrollBarVisible());
  EXPECT_FALSE(box.HorzScrollBar()->IsScrollBarVisible());
  EXPECT_EQ(box.ClientWidth(), 200 - kScrollBarSize);
  EXPECT_EQ(box.ClientHeight(), 100);

  struct TCase {
    const char* What;
    std::function<void()> Act;
    int Position;
  };
  // Each step starts where the last one ended. A line is 8 pixels (50 to 58), a page the client
  // height of 100 (58 to 158), and a wheel notch 24 (200 to 176). The end is 300 - 100 = 200.
  const std::vector<TCase> cases = {
      {"Position", [&] { box.VertScrollBar()->SetPosition(50); }, 50},
      {"a line down", [&] { input::Scroll(&box, true, SB_LINEDOWN); }, 58},
      {"a page down", [&] { input::Scroll(&box, true, SB_PAGEDOWN); }, 158},
      {"never past the end", [&] { input::Scroll(&box, true, SB_BOTTOM); }, 200},
      {"the wheel", [&] { input::MouseWheel(&box, 120, 5, 5); }, 176},
      {"the thumb", [&] { input::Scroll(&box, true, SB_THUMBPOSITION, 20); }, 20},
      {"never before the start", [&] { box.VertScrollBar()->SetPosition(-5); }, 0},
      {"into view", [&] { box.ScrollInView(bottom); }, 200},
  };
  for (const TCase& c : cases) {
    c.Act();
    EXPECT_EQ(box.VertScrollBar()->Position(), c.Position) << c.What;
    EXPECT_EQ(top->Top(), -c.Position) << c.What;
    EXPECT_EQ(bottom->Top(), 260 - c.Position) << c.What;
    // The range must not change while scrolling, although the children's positions do.
    EXPECT_EQ(box.VertScrollBar()->Range(), 300) << c.What;
  }
  bottom->Free();
  // What is left is 40 high and fits, so the box scrolls back to 0, hides the bar and gets its
  // full width back.
  EXPECT_EQ(box.VertScrollBar()->Position(), 0);
  EXPECT_EQ(top->Top(), 0);
  EXPECT_FALSE(box.VertScrollBar()->IsScrollBarVisible());
  EXPECT_EQ(box.ClientWidth(), 200);
}

// Absolute columns are served first and the percentages share the rest: 300 - 100 = 200, so 25
// percent is 50 and 75 percent is 150.
TEST(TGridPanel, ChildrenFillCellsInOrderAndFollowTheirAnchors) {
  TGridPanel grid(nullptr);
  grid.SetBevelOuter(bvNone);
  grid.SetBounds(0, 0, 300, 100);
  // Removes the columns a new grid comes with; its two rows stay and halve the height of 100.
  grid.ClearColumns();
  grid.AddColumn(ssAbsolute, 100);
  grid.AddColumn(ssPercent, 25);
  grid.AddColumn(ssPercent, 75);
  EXPECT_EQ(grid.CellRect(0, 0), (TRect{0, 0, 100, 50}));
  EXPECT_EQ(grid.CellRect(1, 0), (TRect{100, 0, 150, 50}));
  EXPECT_EQ(grid.CellRect(2, 1), (TRect{150, 50, 300, 100}));

  auto* a = Child<TPanel>(&grid, {0, 0, 20, 10});
  auto* b = Child<TPanel>(&grid, {0, 0, 20, 10});
  // A control without anchors is centred in its cell: 100 + (50 - 20) / 2 = 115 across and (50 -
  // 10) / 2 = 20 down.
  b->SetAnchors({});
  auto* c = Child<TPanel>(&grid, {0, 0, 20, 10});
  c->SetAlign(alClient);
  auto* d = Child<TPanel>(&grid, {0, 0, 20, 10});
  d->SetAnchors({akRight, akBottom});
  grid.Realign();
  EXPECT_EQ(a->BoundsRect(), (TRect{0, 0, 20, 10}));          // top-left of (0, 0)
  EXPECT_EQ(b->BoundsRect(), (TRect{115, 20, 135, 30}));      // centred in (1, 0)
  EXPECT_EQ(c->BoundsRect(), (TRect{150, 0, 300, 50}));       // fills (2, 0)
  EXPECT_EQ(d->BoundsRect(), (TRect{80, 90, 100, 100}));      // bottom-right of (0, 1)
  EXPECT_EQ(grid.ControlAt(2, 0), c);
  EXPECT_EQ(grid.ControlItem(d)->Row, 1);

  // A full grid grows a row; SetCell moves a control and spans cells.
  for (int i = 0; i < 3; ++i) Child<TPanel>(&grid);
  // The 3 x 2 grid has six cells and now seven children, so the last one needs a third row.
  EXPECT_EQ(grid.RowCount(), 3);
  grid.SetCell(a, 1, 2, 2, 1);
  grid.Realign();
  // The arguments are column 1, row 2, two columns wide, one row high. Cell (2, 2) therefore also
  // reports a, though a starts in column 1.
  EXPECT_EQ(grid.ControlAt(2, 2), a);
  EXPECT_EQ(a->Left(), grid.CellRect(1, 2).Left);
}

// Two 40 pixel children fit in a width of 100 and the third wraps. In a column, three of 20 fit in
// the height of 80, so the vertical styles do not wrap here.
TEST(TFlowPanel, ChildrenFlowAndWrapInTheChosenDirection) {
  struct TCase {
    TFlowStyle Style;
    bool Wrap;
    std::vector<TPoint> At;
  };
  // Three 40 x 20 children in a 100 x 80 panel without bevels.
  const std::vector<TCase> cases = {
      {fsLeftRightTopBottom, true, {{0, 0}, {40, 0}, {0, 20}}},
      {fsLeftRightTopBottom, false, {{0, 0}, {40, 0}, {80, 0}}},
      {fsRightLeftTopBottom, true, {{60, 0}, {20, 0}, {60, 20}}},
      {fsLeftRightBottomTop, true, {{0, 60}, {40, 60}, {0, 40}}},
      {fsTopBottomLeftRight, true, {{0, 0}, {0, 20}, {0, 40}}},
      {fsBottomTopRightLeft, true, {{60, 60}, {60, 40}, {60, 20}}},
  };
  for (const TCase& c : cases) {
    TFlowPanel flow(nullptr);
    flow.SetBevelOuter(bvNone);
    flow.SetBounds(0, 0, 100, 80);
    std::vector<TPanel*> kids;
    // The order of creation is the order in the flow.
    for (int i = 0; i < 3; ++i) kids.push_back(Child<TPanel>(&flow, {0, 0, 40, 20}));
    flow.SetAutoWrap(c.Wrap);
    flow.SetFlowStyle(c.Style);
    for (size_t i = 0; i < kids.size(); ++i)
      EXPECT_EQ((TPoint{kids[i]->Left(), kids[i]->Top()}), c.At[i]) << GetEnumProp(&flow, "FlowStyle") << " #" << i;
  }
}

// Dragging changes the control next to the splitter, and the client panel takes up the difference.
TEST(TSplitter, DraggingResizesTheNeighbourWithinMinSize) {
  TPanel host(nullptr);
  host.SetBevelOuter(bvNone);
  host.SetBounds(0, 0, 400, 100);
  auto* left = Child<TPanel>(&host, {0, 0, 100, 100});
  left->SetAlign(alLeft);
  // Placed at x = 100, right of the left panel, so that the layout by position puts the splitter
  // after it and FindControl picks that panel.
  auto* split = Child<TSplitter>(&host, Bounds(100, 0, 3, 100));
  split->SetAlign(alLeft);
  auto* rest = Child<TPanel>(&host);
  rest->SetAlign(alClient);
  ASSERT_EQ(split->Left(), 100);
  EXPECT_EQ(split->FindControl(), left);
  TEventLog ev;
  split->OnMoved = ev.Notify("Moved");

  struct TCase {
    int Drag;
    int Width;
  };
  // The drags add up: 100 + 50 = 150, then 150 - 120 = 30. The last asks for 1030 and stops at
  // 367, which leaves 3 for the splitter and 30 for the rest.
  const std::vector<TCase> cases = {{50, 150}, {-120, 30}, {1000, 400 - 3 - 30}};
  for (const TCase& c : cases) {
    input::MouseDown(split, mbLeft, 1, 50);
    // The coordinates are relative to the splitter, so the pressed point at x = 1 is added to the
    // distance. The release is what fires OnMoved.
    input::MouseUp(split, mbLeft, 1 + c.Drag, 50);
    EXPECT_EQ(left->Width(), c.Width) << c.Drag;
    EXPECT_EQ(split->Left(), c.Width) << c.Drag;
    EXPECT_EQ(rest->Left(), c.Width + 3) << c.Drag;
  }
  EXPECT_EQ(ev.Take(), (TStrs{"Moved", "Moved", "Moved"}));
}

TEST(ExtCtrls, GraphicControlsPaintTheirShapes) {
  TPaintBox box(nullptr);
  box.SetBounds(0, 0, 50, 30);
  struct TPainter {
    static void Paint(void*, TObject* sender) {
      auto* b = static_cast<TPaintBox*>(sender);
      b->Canvas()->TextOut(1, 1, "painted");
    }
  };
  // The handler needs no state, so self is null; it finds the box through sender.
  box.OnPaint = TNotifyEvent(&TPainter::Paint, nullptr);
  box.Repaint();
  EXPECT_EQ(box.RecordingCanvas()->Texts(), TStrs{"painted"});

  TShape shape(nullptr);
  shape.SetBounds(0, 0, 60, 40);
  shape.SetShape(stCircle);
  shape.Brush()->SetColor(clRed);
  shape.Repaint();
  ASSERT_EQ(shape.RecordingCanvas()->Ops().size(), 1u);
  const TCanvasOp& op = shape.RecordingCanvas()->Ops()[0];
  EXPECT_EQ(op.Kind, TCanvasOpKind::Ellipse);
  // A circle uses the largest square that fits, 40 x 40, centred in the width of 60: it starts at
  // (60 - 40) / 2 = 10.
  EXPECT_EQ(op.Rect, (TRect{10, 0, 50, 40}));
  EXPECT_EQ(op.BrushColor, clRed);

  TBevel bevel(nullptr);
  bevel.SetBounds(0, 0, 80, 2);
  bevel.SetShape(bsTopLine);
  bevel.Repaint();
  // The single edge is drawn with two operations.
  EXPECT_EQ(bevel.RecordingCanvas()->Ops().size(), 2u);
  EXPECT_EQ(GetEnumProp(&bevel, "Shape"), "bsTopLine");

  TImage image(nullptr);
  SetOrdProp(&image, "Transparent", 1);
  EXPECT_TRUE(image.Transparent());
}

}  // namespace
