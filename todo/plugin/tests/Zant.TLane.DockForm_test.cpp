// The todo list window over a real project: order, filters, markers, the commands, drag and drop, refreshes on
// change reports, and a picture of it.
#include <gtest/gtest.h>

#include <thread>

#include "TLaneWindowTest.h"
#include "vcl/Clipbrd.h"
#include "vcl/Menus.h"
#include "vcl/Messages.h"

namespace tlanetest {
namespace {

using namespace zant::tlane;

class TodoWindow : public TTLaneWindowTest {
 protected:
  // A failed opening is not remembered: the next call tries again. FFrame is not reset when a test
  // unregisters the window class, so such a test has to stop using the frame from there on.
  TfrmTLaneFrame* Frame() {
    if (!FFrame) FFrame = OpenWindow();
    return FFrame;
  }
  vcl::TListItem* Row(int index) { return Frame()->lvTodos->Items()->Item(index); }
  // Clears first because the list can hold several selected rows; without that, the earlier row
  // would stay selected beside the new one.
  void Select(int index) {
    Frame()->lvTodos->ClearSelection();
    Row(index)->SetSelected(true);
  }
  // Calls the handler directly, so neither focus nor a key message is needed. The local copy gives
  // the handler a variable it may change, as VCL key handlers do to swallow a key.
  void Key(uint16_t key, vcl::TShiftState shift) {
    uint16_t k = key;
    Frame()->lvTodosKeyDown(Frame()->lvTodos, k, shift);
  }
  TfrmTLaneFrame* FFrame = nullptr;
};

TEST_F(TodoWindow, ListsTheTodosInManualOrderWithTheirColumns) {
  WriteTodo("A0001", {{"id", "A0001"}, {"title", "Keyed r"}, {"status", "open"}, {"sort_key", "r"}});
  WriteTodo("A0002", {{"id", "A0002"}, {"title", "Keyed i"}, {"status", "in_progress"}, {"sort_key", "i"},
                      {"priority", "high"}, {"category", "bug"}, {"owner", "ann"}, {"updatedAt", "2026-03-01T14:05:09"}});
  WriteTodo("A0003", {{"id", "A0003"}, {"title", "No key"}, {"status", "tbd"}});
  WriteTodo("A0004", {{"id", "A0004"}, {"title", "Same key"}, {"status", "ext"}, {"sort_key", "i"}});
  WriteTodo("A0005", {{"id", "A0005"}, {"title", "Own status"}, {"status", "parked"}, {"sort_key", "z"}});
  WriteRaw("_kanban.json", "{\"id\":\"board\"}");
  WriteRaw("A0006.json", "not json");
  rtl::WriteFileAtomic(FTodoDir + "/A0002.md", "notes");
  TfrmTLaneFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->lblProjectInfo->Caption(), "App") << "the project's folder name";
  // The keys are none, i, i, r, z. A0002 and A0004 share i, so the path decides between them.
  EXPECT_EQ(RowIds(frame), (Lines{"A0003", "A0002", "A0004", "A0001", "A0005"}))
      << "no key first, equal keys by path, statuses outside the table listed";
  Lines captions;
  for (int i = 0; i < frame->lvTodos->Columns()->Count(); ++i) captions.push_back(frame->lvTodos->Column(i)->Caption());
  EXPECT_EQ(captions, (Lines{"#", "Status", "Priority", "MD", "Title", "Category", "Owner", "ID", "Updated"}));
  // The row number is the item's caption, so the sub-items start one column later, at Status. That
  // makes the ID, in column 7, sub-item 6, the index RowIds reads.
  vcl::TListItem* second = Row(1);
  EXPECT_EQ(second->Caption(), "2");
  Lines cells;
  for (int i = 0; i < second->SubItems()->Count(); ++i) cells.push_back(second->SubItems()->Strings(i));
  EXPECT_EQ(cells, (Lines{"in_progress", "high", "X", "Keyed i", "bug", "ann", "A0002", "2026-03-01T14:05:09"}));
}

TEST_F(TodoWindow, HidesClosedAndDeferredTodosUntilAsked) {
  AddGlobal("open");
  AddGlobal("done", "done");
  AddGlobal("cancelled", "cancelled");
  AddGlobal("deferred", "deferred");
  AddGlobal("tbd", "tbd");
  TfrmTLaneFrame* frame = Frame();
  EXPECT_EQ(RowIds(frame), (Lines{"A0001", "A0005"}));
  // One box covers both done and cancelled. Changing it fills the list again at once, without
  // pumping.
  frame->chkShowDone->SetChecked(true);
  EXPECT_EQ(RowIds(frame), (Lines{"A0001", "A0002", "A0003", "A0005"}));
  // The two filters are independent: with deferred on and done off again, A0004 stays while A0002
  // and A0003 go.
  frame->chkShowDeferred->SetChecked(true);
  frame->chkShowDone->SetChecked(false);
  EXPECT_EQ(RowIds(frame), (Lines{"A0001", "A0004", "A0005"}));
  EXPECT_EQ(Row(1)->Caption(), "2") << "rows are numbered as they are shown";
}

TEST_F(TodoWindow, WithoutAProjectTheWindowSaysSo) {
  // The project is closed before the first Frame(), so this checks a window that opens without a
  // project, not one that loses it.
  FIde.Projects().CloseAll(true);
  TfrmTLaneFrame* frame = Frame();
  EXPECT_EQ(frame->lblProjectInfo->Caption(), "No active project");
  EXPECT_EQ(frame->lvTodos->Items()->Count(), 0);
  EXPECT_EQ(frame->segBarStatus->Segments()->Count(), 0) << "no todos, no segments";
}

TEST_F(TodoWindow, BlockStripesShowWhetherTheBlockersAreFinished) {
  const std::string done = AddGlobal("finished", "done"), cancelled = AddGlobal("dropped", "cancelled");
  const std::string open = AddGlobal("open blocker");
  const std::string free = AddGlobal("free"), green = AddGlobal("blocked by finished"), red = AddGlobal("blocked");
  // A cancelled blocker counts as finished just like a done one, so this row has to turn green.
  Global().SetRelations(green, trkBlockedBy, {done, cancelled});
  Global().SetRelations(red, trkBlockedBy, {open});
  // Written as a file because its blocker A0099 does not exist. The sort_key zzz puts the row
  // last, which the index 4 below relies on.
  WriteTodo("A0007", {{"id", "A0007"}, {"title", "gone blocker"}, {"status", "open"}, {"sort_key", "zzz"},
                      {"blocked_by", {"A0099"}}});
  TfrmTLaneFrame* frame = Frame();
  ASSERT_EQ(RowIds(frame), (Lines{open, free, green, red, "A0007"})) << "done and cancelled are hidden";
  // A fixed size gives room for all five rows. The repaint then puts their drawing operations on
  // the recording canvas, which the checks below read instead of pixels.
  frame->lvTodos->SetBounds(0, 0, 900, 300);
  frame->lvTodos->Repaint();
  std::map<int, vcl::TColor> stripes;  // row top -> colour of a 3-pixel fill at the status cell's left edge
  // Column 1 is the status. A stripe is told from other fills by its shape alone: it starts at
  // this edge and is exactly 3 pixels wide.
  const int left = frame->lvTodos->SubItemRect(Row(0), 1).Left;
  for (const vcl::TCanvasOp& op : frame->lvTodos->RecordingCanvas()->Ops())
    if (op.Kind == vcl::TCanvasOpKind::FillRect && op.Rect.Left == left && op.Rect.Right == left + 3)
      stripes[op.Rect.Top] = op.BrushColor;
  // Finds a row's stripe by the row's top edge. A row without a matching fill gives clNone, which
  // stands for "no stripe".
  auto stripeOf = [&](int row) {
    auto it = stripes.find(Row(row)->DisplayRect(vcl::drBounds).Top);
    return it == stripes.end() ? vcl::clNone : it->second;
  };
  EXPECT_EQ(stripeOf(1), vcl::clNone);
  EXPECT_EQ(stripeOf(2), vcl::RGB(0x4C, 0xAF, 0x50)) << "all blockers finished, even while hidden";
  EXPECT_EQ(stripeOf(3), vcl::RGB(0xFF, 0, 0));
  EXPECT_EQ(stripeOf(4), vcl::RGB(0xFF, 0, 0)) << "a blocker without a file counts as open";
  // Several rows draw the text "open", so one of them in the grey is enough. The title "open
  // blocker" does not match, as the whole text is compared.
  bool coloured = false;
  for (const vcl::TCanvasOp& op : frame->lvTodos->RecordingCanvas()->Ops())
    if (op.Kind == vcl::TCanvasOpKind::Text && op.Text == "open") coloured |= op.FontColor == vcl::RGB(0x88, 0x88, 0x88);
  EXPECT_TRUE(coloured) << "the status is drawn in its colour";
}

TEST_F(TodoWindow, MovesWithTheKeysAndTheMenuAndRefusesAtTheEdges) {
  for (const char* title : {"one", "two", "three"}) AddGlobal(title);
  TfrmTLaneFrame* frame = Frame();
  Select(0);
  Key(vcl::VK_DOWN, {vcl::TShiftStateFlag::ssAlt});
  EXPECT_EQ(RowIds(frame), (Lines{"A0002", "A0001", "A0003"}));
  EXPECT_EQ(frame->lvTodos->Selected()->SubItems()->Strings(6), "A0001") << "the moved todo stays selected";
  // A0001 is still selected on row 1, with a row below it, so it could move; the modifier is the
  // sole reason it stays.
  Key(vcl::VK_DOWN, {vcl::TShiftStateFlag::ssCtrl});
  EXPECT_EQ(RowIds(frame), (Lines{"A0002", "A0001", "A0003"})) << "only Alt alone moves";
  Select(2);
  Key(vcl::VK_DOWN, {vcl::TShiftStateFlag::ssAlt});
  EXPECT_EQ(RowIds(frame), (Lines{"A0002", "A0001", "A0003"})) << "the last row does not move down";
  // The refused move left A0003 selected, so Alt+Up now takes it from the last row past A0001.
  Key(vcl::VK_UP, {vcl::TShiftStateFlag::ssAlt});
  EXPECT_EQ(RowIds(frame), (Lines{"A0002", "A0003", "A0001"}));
  Select(0);
  // The popup handler sets which items are enabled, so it is called by hand after each change of
  // the selection; no menu is opened.
  frame->pmTodosPopup(nullptr);
  EXPECT_FALSE(frame->miMoveUp->Enabled());
  EXPECT_TRUE(frame->miMoveDown->Enabled());
  frame->miMoveDown->Click();
  EXPECT_EQ(RowIds(frame), (Lines{"A0003", "A0002", "A0001"}));
  Select(2);
  frame->pmTodosPopup(nullptr);
  EXPECT_TRUE(frame->miMoveUp->Enabled());
  EXPECT_FALSE(frame->miMoveDown->Enabled());
  // Without a selection the commands that need a row are off, while New and Rebalance work on the
  // whole list and stay on.
  frame->lvTodos->ClearSelection();
  frame->pmTodosPopup(nullptr);
  for (vcl::TMenuItem* item : {frame->miEdit, frame->miComplete, frame->miDelete, frame->miCopyId, frame->miMoveUp})
    EXPECT_FALSE(item->Enabled()) << item->Name();
  EXPECT_TRUE(frame->miNew->Enabled());
  EXPECT_TRUE(frame->miRebalance->Enabled());
}

TEST_F(TodoWindow, DragAndDropPlacesAboveOrBelowTheTarget) {
  for (const char* title : {"one", "two", "three", "four"}) AddGlobal(title);
  TfrmTLaneFrame* frame = Frame();
  vcl::TListView* list = frame->lvTodos;
  // Drags row from onto row onto. The drop's height decides the place: one pixel below the row's
  // top lies in the upper half and means above it, two pixels before its bottom means below it.
  // The pump at the end lets the change report refresh the rows before they are read.
  auto drop = [&](int from, int onto, bool upperHalf) {
    Select(from);
    const vcl::TRect r = Row(onto)->DisplayRect(vcl::drBounds);
    bool accept = false;
    frame->lvTodosDragOver(list, list, r.Left + 20, r.Top + 1, vcl::dsDragMove, accept);
    EXPECT_TRUE(accept);
    frame->lvTodosDragDrop(list, list, r.Left + 20, upperHalf ? r.Top + 1 : r.Bottom - 2);
    FIde.Pump();
  };
  drop(0, 2, false);  // "one" below "three"
  EXPECT_EQ(RowIds(frame), (Lines{"A0002", "A0003", "A0001", "A0004"})) << "the change report refreshed the list";
  drop(3, 0, true);  // "four" above "two"
  EXPECT_EQ(RowIds(frame), (Lines{"A0004", "A0002", "A0003", "A0001"}));

  // Dropping on the lower half of the row right above names the moved row as its own neighbour.
  Lines boxes = Dialogs([&] { drop(2, 1, false); }, [](vcl::TCustomForm& form) { vcl::ClickButton(form, "OK"); });
  // The rows are A0004, A0002, A0003, A0001. Dropping A0003 below A0002 asks for the place between
  // A0002 and the row after it, which is A0003 itself.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Move failed: {\"error\":\"MoveTodo: cannot place A0003 next to itself\"}");
  // The same answer of the service goes to the log, with the handler's name in front.
  EXPECT_EQ(Errors().back(), "[TLane] [Error] lvTodosDragDrop: {\"error\":\"MoveTodo: cannot place A0003 next to itself\"}");

  // Sorted by a column: no dragging, and Alt+Down takes the rows as shown for neighbours.
  frame->ListHelper()->ColumnClick(list, list->Column(4));  // by title: four one three two
  EXPECT_EQ(RowIds(frame), (Lines{"A0004", "A0001", "A0003", "A0002"}));
  Select(0);
  // Starts as true so that the check proves the handler refuses the drag itself.
  bool accept = true;
  frame->lvTodosDragOver(list, list, 10, 30, vcl::dsDragMove, accept);
  EXPECT_FALSE(accept);
  // "four" between "one" and "three", which lie the other way round in the manual order: refused.
  boxes = Dialogs([&] { Key(vcl::VK_DOWN, {vcl::TShiftStateFlag::ssAlt}); },
                  [](vcl::TCustomForm& form) { vcl::ClickButton(form, "OK"); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("Move failed: {\"error\":\"MoveTodo: anchor sort_keys not strictly ordered"))
      << boxes[0];
  Select(2);  // "three" after "two", the last row shown
  Key(vcl::VK_DOWN, {vcl::TShiftStateFlag::ssAlt});
  frame->ListHelper()->ColumnClick(list, list->Column(0));  // back to the manual order
  // "three" already stood right behind "two" in the manual order, so placing it after "two" leaves
  // that order as it was. The refused move of "four" changed nothing either.
  EXPECT_EQ(RowIds(frame), (Lines{"A0004", "A0002", "A0003", "A0001"}));
}

TEST_F(TodoWindow, CommandsOfTheMenu) {
  const std::string a = AddGlobal("one"), b = AddGlobal("two"), c = AddGlobal("three");
  TfrmTLaneFrame* frame = Frame();
  Select(1);
  frame->miCopyId->Click();
  EXPECT_EQ(vcl::Clipboard()->AsText(), b);
  frame->miComplete->Click();
  EXPECT_EQ(Stored(b)["status"], "done");
  EXPECT_EQ(RowIds(frame), (Lines{a, c}));
  Select(0);
  frame->miDefer->Click();
  EXPECT_EQ(Stored(a)["status"], "deferred");
  Select(0);
  frame->miSetTbd->Click();
  EXPECT_EQ(Stored(c)["status"], "tbd");

  Select(0);
  // Answering No must leave the file in place, and the row selected as well: the next Delete runs
  // without selecting again.
  Lines boxes = Dialogs([&] { frame->miDelete->Click(); }, [](vcl::TCustomForm& form) { vcl::ClickButton(form, "No"); });
  EXPECT_EQ(boxes, (Lines{"Delete this todo item?"}));
  EXPECT_TRUE(rtl::FileExists(TodoPath(c)));
  Dialogs([&] { frame->miDelete->Click(); }, [](vcl::TCustomForm& form) { vcl::ClickButton(form, "Yes"); });
  EXPECT_FALSE(rtl::FileExists(TodoPath(c)));
  // Clears by status and not by what is shown: the hidden done "two" goes, while the equally
  // hidden deferred "one" keeps its file.
  boxes = Dialogs([&] { frame->miClearDone->Click(); }, [](vcl::TCustomForm& form) { vcl::ClickButton(form, "Yes"); });
  EXPECT_EQ(boxes, (Lines{"Remove all done todos?"}));
  EXPECT_FALSE(rtl::FileExists(TodoPath(b)));
  EXPECT_TRUE(rtl::FileExists(TodoPath(a)));

  const std::string four = AddGlobal("four");  // the highest id is free again: A0002
  Global().MoveTodo(four, "", a);
  boxes = Dialogs([&] { frame->miRebalance->Click(); }, [](vcl::TCustomForm& form) { vcl::ClickButton(form, "Yes"); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("Clean up sort order?\r\n\r\nGenerates fresh sort_key values")) << boxes[0];
  EXPECT_EQ(Stored(four)["sort_key"], "1");
  EXPECT_EQ(Stored(a)["sort_key"], "y");
  FIde.Pump();
  EXPECT_EQ(RowIds(frame), (Lines{four})) << "the change report refreshed the list (the deferred one stays hidden)";
}

TEST_F(TodoWindow, ANewTodoCancelledInTheEditorLeavesNothingBehind) {
  TfrmTLaneFrame* frame = Frame();
  std::string seenTitle;
  // The click returns when the modal editor is closed, so the callback has to fill it in and close
  // it while the click is still running.
  Dialogs([&] { frame->miNew->Click(); },
          [&](vcl::TCustomForm& form) {
            // Looks the field up by its component name, so this test needs no knowledge of the
            // editor's class.
            if (auto* title = dynamic_cast<vcl::TEdit*>(form.FindComponent("edtTitle"))) seenTitle = title->Text();
            vcl::ClickButton(form, "Cancel");
          });
  EXPECT_EQ(seenTitle, "Neues Todo");
  EXPECT_TRUE(ListTodoFiles(FTodoDir).empty());
  EXPECT_EQ(frame->lvTodos->Items()->Count(), 0);

  Dialogs([&] { frame->miNew->Click(); },
          [&](vcl::TCustomForm& form) {
            dynamic_cast<vcl::TEdit*>(form.FindComponent("edtTitle"))->SetText("Write the tests");
            vcl::ClickButton(form, "OK");
          });
  EXPECT_EQ(RowIds(frame), (Lines{"A0001"}));
  EXPECT_EQ(Stored("A0001")["title"], "Write the tests");
}

TEST_F(TodoWindow, RefreshKeepsTheSelectionAndShowAndSelectAddsToIt) {
  for (const char* title : {"one", "two", "three"}) AddGlobal(title);
  TfrmTLaneFrame* frame = Frame();
  Select(1);
  frame->RefreshTodos();
  EXPECT_EQ(Global().GetSelectedIds(), (Lines{"A0002"}));
  // The id is matched whatever its letter case, and the row joins the selection instead of
  // replacing it.
  Global().ShowAndSelect("a0003");
  EXPECT_EQ(Global().GetSelectedIds(), (Lines{"A0002", "A0003"}));
  Lines fromWorker;
  std::atomic<bool> done{false};
  // The worker's call is answered on the main thread. Joining right away would block that thread
  // and both would wait forever, so the join comes after the pumping. The flag is set after the
  // result is stored, so the result is complete once done is true.
  std::thread worker([&] {
    fromWorker = Global().GetSelectedIds();
    done = true;
  });
  EXPECT_TRUE(FIde.PumpUntil([&] { return done.load(); })) << "the worker waits for the main thread";
  worker.join();
  EXPECT_EQ(fromWorker, (Lines{"A0002", "A0003"}));
  // Takes the window away while the service lives on. The service must then answer with an empty
  // list instead of asking a frame that is gone.
  TfrmTLane::UnregisterClass();
  EXPECT_TRUE(Global().GetSelectedIds().empty()) << "no window, no selection";
}

TEST_F(TodoWindow, ChangeReportsShareOneRefreshWhileItIsPending) {
  // The window is opened here, on the main thread, before the worker starts to report changes.
  TfrmTLaneFrame* frame = Frame();
  std::thread worker([&] {
    for (int i = 0; i < 10; ++i) Global().AddTodo("from a worker", "", "", "", "");
  });
  ASSERT_TRUE(FIde.PumpUntil([&] { return frame->lvTodos->Items()->Count() == 10; }))
      << "reports from a worker reach the list through the main thread";
  // The main thread does not call Global() before this join: the first call fills FGlobal without
  // a lock, and in this test the worker makes it.
  worker.join();
  // Runs what the worker's reports may still have queued, so that the count below starts from
  // rest.
  FIde.Pump();

  // Ten reports before the main thread gets to the first one: one refresh.
  auto* manager = static_cast<TProjectTodoManager*>(&Global());
  const int before = frame->RefreshCount();
  // Each tick stands for a timer that ran out. All ten come before the next pump, so the first
  // queues a refresh and the other nine find it pending.
  for (int i = 0; i < 10; ++i) manager->DebounceTimerTick();
  EXPECT_EQ(frame->RefreshCount(), before) << "nothing runs inline";
  FIde.Pump();
  EXPECT_EQ(frame->RefreshCount(), before + 1);
  // A second pump would run any further refresh left in the queue; the count shows there is none.
  FIde.Pump();
  EXPECT_EQ(frame->RefreshCount(), before + 1);
}

TEST_F(TodoWindow, RowHintsListFieldsRelationsAndTheStartOfTheNotes) {
  const std::string blocker = AddGlobal("Cancelled blocker", "cancelled");
  const std::string target = AddGlobal("Main work");
  const std::string waiting = AddGlobal("Waits for main");
  Global().UpdateTodo(target, "", "", "in_progress", "high", "feature", "ann");
  rtl::TJson stored = Stored(target);
  stored["blocked_by"] = {blocker, "A0099"};  // a blocker deleted since, by hand
  WriteTodo(target, stored);
  Global().SetRelations(waiting, trkBlockedBy, {target});
  // Covers the three ways a line with # can go: headings are lowered, #tag is no heading, and a
  // line inside a code block stays as it is.
  std::string notes = "# Notes\r\n## Sub\r\n#tag stays\r\n```\r\n# inside code\r\n";
  while (notes.size() < 700) notes += "code line\r\n";
  notes += "last line inside\r\n";
  // The lines so far come to 727 characters, and this one has 1300 without a break. The hint is
  // cut within it, so it has to go back to the end of the line before.
  notes += std::string(1300, 'x');
  Global().SetNotes(target, notes);
  TfrmTLaneFrame* frame = Frame();
  // The cancelled blocker is hidden, so the target A0002 is row 0 and the waiting A0003 is row 1.
  ASSERT_EQ(RowIds(frame)[0], target);
  std::string hint;
  frame->BuildItemHint(frame->lvTodos, 0, hint);
  const std::string updated = Stored(target)["updatedAt"];
  const std::string dash = " \xE2\x80\x94 ";
  const std::string expectedStart =
      "##### A0002" + dash + "Main work\r\n\r\n- **Status:** in_progress\r\n- **Priority:** high\r\n"
      "- **Category:** feature\r\n- **Owner:** ann\r\n- **Updated:** " + updated + "\r\n\r\n**Blocked by:**\r\n\r\n"
      "- `A0001` *(cancelled)*" + dash + "Cancelled blocker\r\n- `A0099`\r\n\r\n**Blocks:**\r\n\r\n"
      "- `A0003`" + dash + "Waits for main\r\n\r\n---\r\n\r\n##### Notes\r\n###### Sub\r\n#tag stays\r\n```\r\n"
      "# inside code\r\n";
  EXPECT_EQ(hint.substr(0, expectedStart.size()), expectedStart);
  // None of the x line is left, an ellipsis marks the cut, and the code block it fell into is
  // closed so that the hint stays valid Markdown.
  EXPECT_TRUE(hint.ends_with("last line inside\r\n\r\n\xE2\x80\xA6\r\n```")) << hint.substr(hint.size() - 60);

  std::string plain;
  frame->BuildItemHint(frame->lvTodos, 1, plain);
  EXPECT_EQ(plain, "##### A0003" + dash + "Waits for main\r\n\r\n- **Status:** open\r\n- **Priority:** normal\r\n"
                   "- **Updated:** " + Stored(waiting)["updatedAt"].get<std::string>() +
                       "\r\n\r\n**Blocked by:**\r\n\r\n- `A0002`" + dash + "Main work");
}

TEST_F(TodoWindow, AHintOfATodoWithOnlyATitle) {
  WriteTodo("A0001", {{"id", "A0001"}, {"title", "Just this"}});
  TfrmTLaneFrame* frame = Frame();
  std::string hint;
  frame->BuildItemHint(frame->lvTodos, 0, hint);
  EXPECT_EQ(hint, "##### A0001 \xE2\x80\x94 Just this");
}

TEST(TfrmTLaneFrame, DemoteHeadingLowersHeadingsToTheHintsLevel) {
  // A heading goes down four levels but stops at six, the deepest Markdown has: one # becomes
  // five, two become six, and three would be seven and become six. Seven # or a missing space make
  // no heading, and the indentation is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"# One", "##### One"},      {"## Two", "###### Two"},   {"### Three", "###### Three"},
      {"  # Indented", "  ##### Indented"}, {"#tag", "#tag"}, {"####### Seven", "####### Seven"},
      {"text # not", "text # not"}, {"#", "#"},                {"", ""},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(TfrmTLaneFrame::DemoteHeading(line), expected) << line;
}

TEST_F(TodoWindow, TheStatusBarCountsWhatTheFiltersShow) {
  AddGlobal("a");
  AddGlobal("b");
  AddGlobal("c", "in_progress");
  AddGlobal("d", "done");
  WriteTodo("A0005", {{"id", "A0005"}, {"status", "parked"}});
  TfrmTLaneFrame* frame = Frame();
  zant::complib::TZantSegmentItems* segments = frame->segBarStatus->Segments();
  // Reads the segments anew at each call, so the same lambda shows the state before and after the
  // filter changes.
  auto shown = [&] {
    Lines items;
    for (int i = 0; i < segments->Count(); ++i)
      items.push_back(segments->Items(i)->Caption() + "=" + rtl::FormatFloat("0", segments->Items(i)->Value()));
    return items;
  };
  EXPECT_EQ(shown(), (Lines{"Backlog=2", "In Progress=1", "Unknown=1"}));
  EXPECT_EQ(segments->Items(0)->Hint(), "### Backlog\r\n\r\n**2** of 4 todos (50 %)\r\n\r\nStatus `open`");
  // Statuses outside the table share one segment, so its hint gives a question mark and not
  // "parked".
  EXPECT_EQ(segments->Items(2)->Hint(), "### Unknown\r\n\r\n**1** of 4 todos (25 %)\r\n\r\nStatus `?`");
  EXPECT_EQ(segments->Items(2)->Color(), kUnknownStatusColor);
  frame->chkShowDone->SetChecked(true);
  EXPECT_EQ(shown(), (Lines{"Backlog=2", "In Progress=1", "Done=1", "Unknown=1"}));
  EXPECT_EQ(segments->Items(1)->Hint(), "### In Progress\r\n\r\n**1** of 5 todos (20 %)\r\n\r\nStatus `in_progress`");
  // The percentage has at most one decimal: 1 of 3 gives 33.3, while whole values above stand
  // without one.
  EXPECT_EQ(TfrmTLaneFrame::BuildSegmentHint("TBD", "tbd", 1, 3),
            "### TBD\r\n\r\n**1** of 3 todos (33.3 %)\r\n\r\nStatus `tbd`");
}

TEST_F(TodoWindow, APictureOfTheWindow) {
  const std::string done = AddGlobal("Write the file format", "done");
  const std::string work = AddGlobal("Service with callbacks");
  Global().UpdateTodo(work, "", "", "in_progress", "high", "feature", "ann");
  const std::string blocked = AddGlobal("Kanban board");
  Global().SetRelations(blocked, trkBlockedBy, {work});
  const std::string ready = AddGlobal("Editor dialog");
  Global().SetRelations(ready, trkBlockedBy, {done});
  AddGlobal("Decide the default", "tbd");
  Global().SetNotes(work, "# Notes");
  TfrmTLaneFrame* frame = Frame();
  vcl::TCustomForm* host = TfrmTLane::HostForm();
  ASSERT_NE(host, nullptr);
  // A fixed size keeps the picture independent of how the IDE placed the window.
  host->SetBounds(0, 0, 1000, 260);
  Select(1);
  Render(host, "tlane-window.png");
  // Checks that the picture was written, not what is on it; that is left to the eye.
  EXPECT_TRUE(rtl::FileExists(OutputDir() + "/tlane-window.png"));
  (void)frame;
}

}  // namespace
}  // namespace tlanetest
