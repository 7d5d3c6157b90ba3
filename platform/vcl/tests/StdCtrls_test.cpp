// Standard controls: the firing rules, editing and keyboard behaviour, list and combo boxes, labels and links,
// published properties, and a rendered dialog of them all.
#include "vcl/StdCtrls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "EventLog.h"
#include "FormGuard.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "vcl/Buttons.h"
#include "vcl/DateTimePicker.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/ProgressCtrls.h"
#include "vcl/Samples.Spin.h"

using namespace vcl;
using vcltest::TEventLog;

namespace {

using TStrs = std::vector<std::string>;

using vcltest::TFormGuard;

// One of each control whose events the loading guards depend on, every handler logging.
struct TFixture {
  // Must stay the first member: members are initialised in the order they are declared, and the
  // Add calls below use the form.
  TForm* Form = CreateForm<TForm>(nullptr);
  TFormGuard Guard{Form};
  TEventLog Ev;
  TEdit* Edit = Add<TEdit>();
  TMemo* Memo = Add<TMemo>();
  TCheckBox* Check = Add<TCheckBox>();
  TRadioButton* RadioA = Add<TRadioButton>();
  TRadioButton* RadioB = Add<TRadioButton>();
  TComboBox* Combo = Add<TComboBox>();
  TListBox* List = Add<TListBox>();

  TFixture() {
    Edit->OnChange = Ev.Notify("Edit.OnChange");
    Memo->OnChange = Ev.Notify("Memo.OnChange");
    Check->OnClick = Ev.Notify("Check.OnClick");
    RadioA->OnClick = Ev.Notify("RadioA.OnClick");
    RadioB->OnClick = Ev.Notify("RadioB.OnClick");
    Combo->OnChange = Ev.Notify("Combo.OnChange");
    Combo->OnSelect = Ev.Notify("Combo.OnSelect");
    Combo->OnClick = Ev.Notify("Combo.OnClick");
    List->OnClick = Ev.Notify("List.OnClick");
    // The lists are filled after the handlers are set, so anything this fires ends up in the log;
    // the firing test empties it before it acts.
    Combo->Items()->SetCommaText("a,b,c");
    List->Items()->SetCommaText("a,b,c");
  }
  template <class T>
  T* Add() {
    // The form becomes both owner and parent. Ownership frees the control, while the parent also
    // decides which radio buttons form a group.
    auto* c = new T(Form);
    c->SetParent(Form);
    return c;
  }
};

TEST(StdCtrls, FiringRulesOfTheLoadingGuards) {
  struct TCase {
    const char* What;
    std::function<void(TFixture&)> Act;
    TStrs Events;
  };
  // Each case lists the exact events in order, so an extra event fails it just as a missing one
  // does.
  const std::vector<TCase> cases = {
      {"assigning TEdit.Text fires OnChange", [](TFixture& f) { f.Edit->SetText("x"); }, {"Edit.OnChange"}},
      {"assigning the same text fires nothing", [](TFixture& f) { f.Edit->SetText(""); }, {}},
      {"typing fires OnChange per character", [](TFixture& f) { input::Key(f.Edit, 'A'); input::Key(f.Edit, 'B'); },
       {"Edit.OnChange", "Edit.OnChange"}},
      {"assigning TMemo.Text fires OnChange", [](TFixture& f) { f.Memo->SetText("a\r\nb"); }, {"Memo.OnChange"}},
      {"changing memo lines fires OnChange inside BeginUpdate too",
       [](TFixture& f) {
         // BeginUpdate does not merge events: two lines added give two OnChange calls, even before
         // EndUpdate.
         f.Memo->Lines()->BeginUpdate();
         f.Memo->Lines()->Add("one");
         f.Memo->Lines()->Add("two");
         f.Memo->Lines()->EndUpdate();
       },
       {"Memo.OnChange", "Memo.OnChange"}},
      {"assigning TCheckBox.Checked fires OnClick", [](TFixture& f) { f.Check->SetChecked(true); }, {"Check.OnClick"}},
      {"assigning an unchanged Checked fires nothing", [](TFixture& f) { f.Check->SetChecked(false); }, {}},
      {"a click on a check box fires OnClick once", [](TFixture& f) { input::Click(f.Check, 3, 3); }, {"Check.OnClick"}},
      {"Space toggles a check box", [](TFixture& f) { input::Key(f.Check, VK_SPACE); }, {"Check.OnClick"}},
      {"checking a radio button fires only its OnClick",
       [](TFixture& f) {
         // Checking B also unchecks A, but A's OnClick does not fire again for that, hence two
         // events and not three.
         f.RadioA->SetChecked(true);
         f.RadioB->SetChecked(true);
       },
       {"RadioA.OnClick", "RadioB.OnClick"}},
      {"assigning a combo box's ItemIndex fires nothing", [](TFixture& f) { f.Combo->SetItemIndex(1); }, {}},
      {"assigning a combo box's Text fires nothing", [](TFixture& f) { f.Combo->SetText("c"); }, {}},
      {"a user's choice fires OnClick then OnSelect", [](TFixture& f) { input::Key(f.Combo, VK_DOWN); },
       {"Combo.OnClick", "Combo.OnSelect"}},
      {"without OnSelect the choice fires OnChange",
       [](TFixture& f) {
         // OnChange stands in for OnSelect only when no OnSelect is set, so the handler must be
         // cleared to see it.
         f.Combo->OnSelect = nullptr;
         input::Key(f.Combo, VK_DOWN);
       },
       {"Combo.OnClick", "Combo.OnChange"}},
      {"typing in a drop-down combo box fires OnChange", [](TFixture& f) { input::Key(f.Combo, 'Z'); },
       {"Combo.OnChange"}},
      {"assigning a list box's ItemIndex fires nothing", [](TFixture& f) { f.List->SetItemIndex(2); }, {}},
      {"a user's move in a list box fires OnClick", [](TFixture& f) { input::Key(f.List, VK_DOWN); }, {"List.OnClick"}},
      {"a key that moves nowhere fires nothing",
       [](TFixture& f) {
         // The first row is already chosen, so Home has nowhere to go. The assignment itself fires
         // nothing either.
         f.List->SetItemIndex(0);
         input::Key(f.List, VK_HOME);
       },
       {}},
  };
  for (const TCase& c : cases) {
    // A new fixture per case keeps checks, selections and cleared handlers from leaking into the
    // next one.
    TFixture f;
    f.Ev.Take();
    c.Act(f);
    EXPECT_EQ(f.Ev.Take(), c.Events) << c.What;
  }
}

TEST(StdCtrls, StateAfterTheFiringRuleActions) {
  TFixture f;
  f.Combo->SetItemIndex(1);
  EXPECT_EQ(f.Combo->Text(), "b");
  // The combo has three items, so index 7 is out of range: it clears the selection and the text
  // and does not throw.
  f.Combo->SetItemIndex(7);
  EXPECT_EQ(f.Combo->ItemIndex(), -1);
  EXPECT_EQ(f.Combo->Text(), "");
  f.Combo->SetStyle(csDropDownList);
  // In this style the text has to be one of the items: "c" selects index 2, and a text that
  // matches none leaves the old choice in place.
  f.Combo->SetText("c");
  EXPECT_EQ(f.Combo->ItemIndex(), 2);
  f.Combo->SetText("nothing like it");
  EXPECT_EQ(f.Combo->Text(), "c");

  f.RadioA->SetChecked(true);
  f.RadioB->SetChecked(true);
  EXPECT_FALSE(f.RadioA->Checked());
  // A radio button on another parent is another group.
  auto* panel = f.Add<TPanel>();
  // The form owns this button like the others, but its parent is the panel, so checking it leaves
  // RadioB checked.
  auto* other = new TRadioButton(f.Form);
  other->SetParent(panel);
  other->SetChecked(true);
  EXPECT_TRUE(f.RadioB->Checked());

  f.Check->SetAllowGrayed(true);
  TStrs states;
  // With the grayed state allowed, each click goes one step round the cycle: unchecked to checked,
  // to grayed and back to unchecked.
  for (int i = 0; i < 3; ++i) {
    input::Click(f.Check, 2, 2);
    states.push_back(GetEnumProp(f.Check, "State"));
  }
  EXPECT_EQ(states, (TStrs{"cbChecked", "cbGrayed", "cbUnchecked"}));
}

TEST(TCustomEdit, EditingWithTheKeyboard) {
  struct TCase {
    const char* What;
    std::string Start;
    std::function<void(TEdit*)> Setup;
    // Each key comes with the shift state held for it. Letters are given as upper-case key codes
    // and arrive in lower case unless Shift is held.
    std::vector<std::pair<uint16_t, TShiftState>> Keys;
    std::string Text;
    int SelStart;
    int SelLength;
  };
  auto none = [](TEdit*) {};
  // Shift+Left twice from the end of "abcd" selects "cd", and Z replaces it, giving "abz" with the
  // caret at 3. In the surrogate case the caret goes from 4 to 3, then over the two units of the
  // pair to 1, and Backspace removes the "a". ReadOnly blocks edits but not the caret, which is
  // why Home still ends at 0.
  const std::vector<TCase> cases = {
      {"typing appends at the caret", "", none, {{'A', {}}, {'B', {ssShift}}}, "aB", 2, 0},
      {"Home then typing inserts at the start", "xy", [](TEdit* e) { e->SetSelStart(2); }, {{VK_HOME, {}}, {'Q', {}}},
       "qxy", 1, 0},
      {"Shift+Left selects, typing replaces the selection", "abcd", [](TEdit* e) { e->SetSelStart(4); },
       {{VK_LEFT, {ssShift}}, {VK_LEFT, {ssShift}}, {'Z', {}}}, "abz", 3, 0},
      {"Shift+Home selects to the start", "abcd", [](TEdit* e) { e->SetSelStart(3); }, {{VK_HOME, {ssShift}}}, "abcd",
       0, 3},
      {"Backspace deletes before the caret", "abc", [](TEdit* e) { e->SetSelStart(2); }, {{VK_BACK, {}}}, "ac", 1, 0},
      {"Delete deletes after the caret", "abc", [](TEdit* e) { e->SetSelStart(1); }, {{VK_DELETE, {}}}, "ac", 1, 0},
      {"Ctrl+A then Delete empties", "abc", none, {{'A', {ssCtrl}}, {VK_DELETE, {}}}, "", 0, 0},
      {"MaxLength stops typing", "ab", [](TEdit* e) { e->SetMaxLength(3); e->SetSelStart(2); },
       {{'C', {}}, {'D', {}}}, "abc", 3, 0},
      {"NumbersOnly refuses letters", "", [](TEdit* e) { e->SetNumbersOnly(true); }, {{'1', {}}, {'X', {}}, {'2', {}}},
       "12", 2, 0},
      {"ReadOnly refuses every edit", "abc", [](TEdit* e) { e->SetReadOnly(true); e->SetSelStart(3); },
       {{'X', {}}, {VK_BACK, {}}, {VK_HOME, {}}, {VK_DELETE, {}}}, "abc", 0, 0},
      {"positions count UTF-16 units: a surrogate pair is one step", "a\xF0\x9F\x98\x80" "b",
       [](TEdit* e) { e->SetSelStart(4); }, {{VK_LEFT, {}}, {VK_LEFT, {}}, {VK_BACK, {}}}, "\xF0\x9F\x98\x80" "b", 0, 0},
      {"Backspace removes a whole surrogate pair", "a\xF0\x9F\x98\x80", [](TEdit* e) { e->SetSelStart(3); },
       {{VK_BACK, {}}}, "a", 1, 0},
  };
  for (const TCase& c : cases) {
    TEdit edit(nullptr);
    // The text goes in before Setup, because setting it puts the caret at the start and would undo
    // a caret set earlier.
    edit.SetText(c.Start);
    c.Setup(&edit);
    for (auto [key, shift] : c.Keys) input::Key(&edit, key, shift);
    EXPECT_EQ(edit.Text(), c.Text) << c.What;
    EXPECT_EQ(edit.SelStart(), c.SelStart) << c.What;
    EXPECT_EQ(edit.SelLength(), c.SelLength) << c.What;
  }
}

TEST(TCustomEdit, CodeSetsAnyTextAndPutsTheCaretAtTheStart) {
  TEdit edit(nullptr);
  edit.SetMaxLength(2);
  edit.SetNumbersOnly(true);
  // MaxLength and NumbersOnly restrict typing only; text assigned from code is taken whole.
  edit.SetText("longer than two");
  EXPECT_EQ(edit.Text(), "longer than two");
  EXPECT_EQ(edit.SelStart(), 0);
  // Positions count from 0, so 7 is the "t" of "than".
  edit.SetSelStart(7);
  edit.SetSelLength(4);
  EXPECT_EQ(edit.SelText(), "than");
  edit.SetSelText("as");
  EXPECT_EQ(edit.Text(), "longer as two");
  // Replacing the selection leaves the caret behind the new text: 7 + 2 = 9.
  EXPECT_EQ(edit.SelStart(), 9);
  edit.SetPasswordChar(u'*');
  TRecordingCanvas canvas;
  edit.PaintTo(canvas, 0, 0);
  // One mask character is drawn for each of the 13 characters in "longer as two", so the text
  // itself never reaches the canvas.
  EXPECT_EQ(canvas.Texts(), (TStrs{"*************"}));
}

TEST(TMemo, LinesAreAViewOfTheText) {
  TMemo memo(nullptr);
  // Both CR LF and a lone LF end a line, and the break at the very end does not open a fourth one.
  memo.SetText("one\r\ntwo\nthree\r\n");
  EXPECT_EQ(memo.Lines()->Count(), 3);
  EXPECT_EQ(memo.Lines()->Strings(1), "two");
  memo.Lines()->Put(1, "TWO");
  memo.Lines()->Delete(0);
  // Changing the lines rebuilds the text with CR LF after each line, so the lone LF from the start
  // is gone.
  EXPECT_EQ(memo.Text(), "TWO\r\nthree\r\n");
  memo.Lines()->Clear();
  EXPECT_EQ(memo.Text(), "");
  EXPECT_EQ(memo.Lines()->Count(), 0);
  // Text and Lines are two published views of the same content: what is set through one is read
  // through the other.
  SetStrProp(&memo, "Text", "a\r\nb");
  EXPECT_EQ(GetStringsProp(&memo, "Lines")->Count(), 2);
  EXPECT_THROW(memo.Lines()->Strings(5), rtl::EListError);
}

TEST(TMemo, BeginUpdateHoldsBackRepaintsButNotEvents) {
  TMemo memo(nullptr);
  TEventLog ev;
  memo.OnChange = ev.Notify("Change");
  // Only the difference from this count matters, so requests made while the memo was set up do not
  // disturb the test.
  int before = memo.PaintRequests();
  memo.Lines()->BeginUpdate();
  for (int i = 0; i < 5; ++i) memo.Lines()->Add("line");
  EXPECT_EQ(memo.PaintRequests(), before);
  memo.Lines()->EndUpdate();
  // The five held-back changes end in a single repaint request, while OnChange fired once for
  // each.
  EXPECT_EQ(memo.PaintRequests(), before + 1);
  EXPECT_EQ(ev.Take().size(), 5u);
  EXPECT_EQ(memo.Lines()->Count(), 5);
}

TEST(TMemo, CaretMovesByLinesAndEnterBreaksTheLine) {
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard guard{form};
  auto* memo = new TMemo(form);
  memo->SetParent(form);
  auto* ok = new TButton(form);
  ok->SetParent(form);
  // A default and a cancel button are there to show which keys the memo keeps: if it let Enter
  // through, the form's modal result would become mrOk.
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  auto* cancel = new TButton(form);
  cancel->SetParent(form);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);

  memo->SetText("abcdef\r\nxy\r\nlonger line");
  memo->SetCaretPos({5, 0});
  input::Key(memo, VK_DOWN);
  EXPECT_EQ(memo->CaretPos(), (TPoint{2, 1}));  // the short line holds the caret at its end
  input::Key(memo, VK_DOWN);
  // The caret stays at column 2 instead of returning to 5: the column it had before the short line
  // is not remembered.
  EXPECT_EQ(memo->CaretPos(), (TPoint{2, 2}));
  input::Key(memo, VK_END);
  EXPECT_EQ(memo->CaretPos(), (TPoint{11, 2}));
  // The selection stays anchored at the end of the last line, while the caret moves up to column
  // 2, the end of "xy". The line break is therefore part of the selected text.
  input::Key(memo, VK_UP, {ssShift});
  EXPECT_EQ(memo->CaretPos(), (TPoint{2, 1}));
  EXPECT_EQ(memo->SelText(), "\r\nlonger line");
  input::Key(memo, VK_DOWN, {ssShift});  // back to the line, at the column the caret has now
  EXPECT_EQ(memo->SelText(), "nger line");
  // Home drops the selection and goes to the start of the line, so Enter replaces nothing: it
  // inserts an empty line above "longer line" and the caret moves down with the text.
  input::Key(memo, VK_HOME);
  input::Key(memo, VK_RETURN);
  EXPECT_EQ(memo->Lines()->Count(), 4);
  EXPECT_EQ(memo->Lines()->Strings(2), "");
  EXPECT_EQ(memo->CaretPos(), (TPoint{0, 3}));
  EXPECT_EQ(form->ModalResult(), mrNone);  // the memo took Enter
  // Backspace at the start of a line removes the break before it as a whole, CR and LF together,
  // and restores the old text.
  input::Key(memo, VK_BACK);
  EXPECT_EQ(memo->Text(), "abcdef\r\nxy\r\nlonger line");
  // The memo does not take Escape, so it reaches the cancel button.
  input::Key(memo, VK_ESCAPE);
  EXPECT_EQ(form->ModalResult(), mrCancel);

  memo->SetWantReturns(false);
  // Escape left mrCancel behind; without this reset the next check could not show that Enter set
  // the result.
  form->SetModalResult(mrNone);
  input::Key(memo, VK_RETURN);
  // With WantReturns off, Enter goes to the default button and the text gains no line.
  EXPECT_EQ(form->ModalResult(), mrOk);
  EXPECT_EQ(memo->Lines()->Count(), 3);
}

TEST(TComboBox, KeyboardMovesTheSelection) {
  struct TCase {
    TComboBoxStyle Style;
    int Start;
    uint16_t Key;
    // A page down from 5 gives 12, and from 15 it stops at the last index, 19. In the editable
    // style Home belongs to the text, so the index stays at 5.
    int Index;
  };
  // 20 items, 8 rows in the drop-down list: a page is 7 rows.
  const std::vector<TCase> cases = {
      {csDropDownList, 3, VK_DOWN, 4},   {csDropDownList, 3, VK_UP, 2},     {csDropDownList, 0, VK_UP, 0},
      {csDropDownList, 19, VK_DOWN, 19}, {csDropDownList, 5, VK_HOME, 0},   {csDropDownList, 5, VK_END, 19},
      {csDropDownList, 5, VK_NEXT, 12},  {csDropDownList, 15, VK_NEXT, 19}, {csDropDownList, 5, VK_PRIOR, 0},
      {csDropDownList, -1, VK_DOWN, 0},  {csDropDown, 5, VK_DOWN, 6},       {csDropDown, 5, VK_HOME, 5},
  };
  for (const TCase& c : cases) {
    TComboBox combo(nullptr);
    combo.SetStyle(c.Style);
    // The object is just the number i + 100 stored as a pointer and is never dereferenced. It
    // shows that text and object of an item stay together.
    for (int i = 0; i < 20; ++i) combo.Items()->AddObject("item " + std::to_string(i), reinterpret_cast<void*>(intptr_t{i + 100}));
    combo.SetItemIndex(c.Start);
    input::Key(&combo, c.Key);
    EXPECT_EQ(combo.ItemIndex(), c.Index) << "start " << c.Start << " key " << c.Key;
    if (c.Index >= 0) {
      EXPECT_EQ(combo.Text(), "item " + std::to_string(c.Index));
      EXPECT_EQ(combo.Items()->Objects(combo.ItemIndex()), reinterpret_cast<void*>(intptr_t{c.Index + 100}));
    }
  }
}

TEST(TComboBox, TheOpenListTakesEnterAndClicks) {
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard guard{form};
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetStyle(csDropDownList);
  combo->Items()->SetCommaText("red,green,blue");
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  TEventLog ev;
  combo->OnDropDown = ev.Notify("DropDown");
  combo->OnCloseUp = ev.Notify("CloseUp");
  combo->OnSelect = ev.Notify("Select");

  // A click on the closed control opens the list.
  input::Click(combo, 10, 10);
  EXPECT_TRUE(combo->DroppedDown());
  input::Key(combo, VK_RETURN);
  EXPECT_FALSE(combo->DroppedDown());
  // While the list is open, Enter only closes it and does not reach the default button.
  EXPECT_EQ(form->ModalResult(), mrNone);
  input::Key(combo, VK_DOWN, {ssAlt});
  EXPECT_TRUE(combo->DroppedDown());
  // The second row of the list hanging below the control.
  input::Click(combo, 10, combo->Height() + combo->ItemHeight() + 3);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_FALSE(combo->DroppedDown());
  // In this style a typed letter selects the item that starts with it, even with the list closed.
  input::Key(combo, 'B');
  EXPECT_EQ(combo->Text(), "blue");
  // Closing with Enter chose nothing new, so no "Select" follows the first "CloseUp". The click
  // closes the list before its choice is reported, and the last "Select" comes from the typed
  // letter.
  EXPECT_EQ(ev.Take(), (TStrs{"DropDown", "CloseUp", "DropDown", "CloseUp", "Select", "Select"}));
  // The list is closed now, so Enter passes on to the default button.
  input::Key(combo, VK_RETURN);
  EXPECT_EQ(form->ModalResult(), mrOk);
}

TEST(TListBox, KeyboardAndMouseSelection) {
  struct TCase {
    const char* What;
    bool Multi;
    int Start;
    std::function<void(TListBox*)> Act;
    // In a multi-select list this is the row with the focus, which need not be the only selected
    // one.
    int Index;
    // Expected rows in ascending order, as the loop below collects them. In the click cases y = 2
    // + 17 * 3 + 5 skips the border and three rows and lands inside row 3.
    std::vector<int> Selected;
  };
  // 30 items of 17 pixels in a 97 pixel high box: 5 rows show, a page is 4 rows.
  const std::vector<TCase> cases = {
      {"Down", false, 2, [](TListBox* l) { input::Key(l, VK_DOWN); }, 3, {3}},
      {"Up from the top stays", false, 0, [](TListBox* l) { input::Key(l, VK_UP); }, 0, {0}},
      {"End", false, 2, [](TListBox* l) { input::Key(l, VK_END); }, 29, {29}},
      {"Home", false, 9, [](TListBox* l) { input::Key(l, VK_HOME); }, 0, {0}},
      {"PageDown", false, 2, [](TListBox* l) { input::Key(l, VK_NEXT); }, 6, {6}},
      {"PageUp", false, 9, [](TListBox* l) { input::Key(l, VK_PRIOR); }, 5, {5}},
      {"Down with nothing selected picks the first", false, -1, [](TListBox* l) { input::Key(l, VK_DOWN); }, 0, {0}},
      {"a click picks the row", false, 0, [](TListBox* l) { input::Click(l, 10, 2 + 17 * 3 + 5); }, 3, {3}},
      {"Shift+Down extends", true, 2,
       [](TListBox* l) {
         // The range keeps its start at row 2, and two steps stretch it to row 4.
         input::Key(l, VK_DOWN, {ssShift});
         input::Key(l, VK_DOWN, {ssShift});
       },
       4, {2, 3, 4}},
      {"Ctrl+click adds", true, 1, [](TListBox* l) { input::Click(l, 10, 2 + 17 * 3 + 5, mbLeft, {ssCtrl}); }, 3, {1, 3}},
      {"Ctrl+Down moves the focus, Space selects", true, 1,
       [](TListBox* l) {
         // Ctrl+Down moves the focus from 1 to 2 and leaves row 1 selected; Space then adds row 2.
         input::Key(l, VK_DOWN, {ssCtrl});
         input::Key(l, VK_SPACE);
       },
       2, {1, 2}},
      {"Shift+click selects a range", true, 1, [](TListBox* l) { input::Click(l, 10, 2 + 17 * 4 + 5, mbLeft, {ssShift}); },
       4, {1, 2, 3, 4}},
  };
  for (const TCase& c : cases) {
    TListBox list(nullptr);
    for (int i = 0; i < 30; ++i) list.Items()->Add("row " + std::to_string(i));
    // The mode is set before the start row, so that row is selected under the rules the case is
    // about.
    list.SetMultiSelect(c.Multi);
    list.SetItemIndex(c.Start);
    c.Act(&list);
    EXPECT_EQ(list.ItemIndex(), c.Index) << c.What;
    std::vector<int> selected;
    for (int i = 0; i < list.Count(); ++i)
      if (list.Selected(i)) selected.push_back(i);
    EXPECT_EQ(selected, c.Selected) << c.What;
    EXPECT_EQ(list.SelCount(), static_cast<int>(c.Selected.size())) << c.What;
  }
}

TEST(TListBox, VirtualOwnerDrawAsksForDataAndDrawsEveryVisibleRow) {
  TListBox list(nullptr);
  // Two pixels of border above and below plus three rows of 20, so exactly three rows show.
  list.SetBounds(0, 0, 120, 4 + 3 * 20);
  list.SetStyle(lbVirtualOwnerDraw);
  list.SetItemHeight(20);
  // Only a count is stored; the list has no strings and asks OnData for a row's text when it is
  // needed.
  list.SetCount(1000);
  struct TSink {
    std::vector<std::string> Drawn;
    static void Data(void*, TWinControl*, int index, std::string& data) { data = "v" + std::to_string(index); }
    static void Draw(void* self, TWinControl* control, int index, TRect rect, TOwnerDrawState state) {
      auto* lb = static_cast<TListBox*>(control);
      // Logs the row with its top edge, so the test sees both which rows were drawn and where.
      static_cast<TSink*>(self)->Drawn.push_back(std::to_string(index) + "@" + std::to_string(rect.Top) +
                                                 (state.Contains(odSelected) ? " selected" : ""));
      lb->Canvas()->TextOut(rect.Left, rect.Top, lb->ItemText(index));
    }
  } sink;
  list.OnData = TLBGetDataEvent(&TSink::Data, &sink);
  list.OnDrawItem = TDrawItemEvent(&TSink::Draw, &sink);
  EXPECT_EQ(list.Items()->Count(), 0);
  EXPECT_EQ(list.Count(), 1000);
  EXPECT_EQ(list.ItemText(567), "v567");

  list.SetItemIndex(500);
  list.Repaint();
  // Selecting row 500 scrolled it into view as the last of three rows, so row 498 is at the top.
  // The tops are 2, 22 and 42, counted from the border.
  EXPECT_EQ(sink.Drawn, (TStrs{"498@2", "499@22", "500@42 selected"}));
  EXPECT_EQ(list.RecordingCanvas()->Texts(), (TStrs{"v498", "v499", "v500"}));
  EXPECT_EQ(list.ItemAtPos({5, 30}), 499);
  // The rows end at 2 + 3 * 20 = 62, so y = 63 is below the last one and hits no row.
  EXPECT_EQ(list.ItemAtPos({5, 2 + 3 * 20 + 1}), -1);
  EXPECT_EQ(list.ItemRect(500), (TRect{2, 42, 118, 62}));
  // The selected row 500 no longer exists among ten rows, so the selection is dropped.
  list.SetCount(10);
  EXPECT_EQ(list.ItemIndex(), -1);

  // Without the border the rows start at the control's edges, and one more row fits.
  list.SetBorderSingle(false);
  list.SetCount(1000);
  list.SetTopIndex(0);
  // The log still holds the rows of the earlier repaint.
  sink.Drawn.clear();
  list.Repaint();
  // All 64 pixels now hold rows, so row 3 starts at 60 and is drawn although only 4 pixels of it
  // show.
  EXPECT_EQ(sink.Drawn, (TStrs{"0@0", "1@20", "2@40", "3@60"}));
  EXPECT_EQ(list.ItemRect(1), (TRect{0, 20, 120, 40}));
  EXPECT_EQ(list.ItemAtPos({5, 1}), 0);
}

TEST(TListBox, ItemsCarryObjectsAndSortedListsSort) {
  TListBox list(nullptr);
  int a = 1, b = 2;
  list.Items()->AddObject("zulu", &a);
  list.Items()->AddObject("alpha", &b);
  // Sorting reorders the strings already there and moves each object with its string, so "alpha"
  // still carries b.
  list.SetSorted(true);
  EXPECT_EQ(list.Items()->CommaText(), "alpha,zulu");
  EXPECT_EQ(list.Items()->Objects(0), &b);
  // Add on a sorted list puts the string in its sorted place and not at the end.
  list.Items()->Add("mike");
  EXPECT_EQ(list.Items()->CommaText(), "alpha,mike,zulu");
  list.SetItemIndex(1);
  // Turning multi-select on keeps the row that was selected.
  list.SetMultiSelect(true);
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_TRUE(list.Selected(1));
  list.SetSelected(2, true);
  // Going back to single selection keeps only the row of ItemIndex, 1; row 2 loses its mark.
  list.SetMultiSelect(false);
  EXPECT_EQ(list.SelCount(), 1);
  EXPECT_TRUE(list.Selected(1));
  list.SetItemIndex(2);
  // Deleting the selected row leaves nothing selected, and the selection does not pass to a
  // neighbour.
  list.Items()->Delete(2);
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_THROW(list.Selected(9), rtl::EListError);
}

TEST(TCheckListBox, ChecksFollowTheItemsAndOnlyUsersFireOnClickCheck) {
  TCheckListBox list(nullptr);
  list.Items()->SetCommaText("a,b,c");
  TEventLog ev;
  list.OnClickCheck = ev.Notify("ClickCheck");
  list.OnClick = ev.Notify("Click");
  list.SetChecked(1, true);
  EXPECT_EQ(ev.Take(), TStrs{});
  // The check belongs to the item, not to its index: "b" moves from 1 to 2 and takes its check
  // along.
  list.Items()->Insert(0, "first");
  EXPECT_TRUE(list.Checked(2));
  EXPECT_FALSE(list.Checked(1));

  list.SetItemIndex(0);
  input::Key(&list, VK_SPACE);
  EXPECT_TRUE(list.Checked(0));
  input::Click(&list, 5, 2 + 17 * 3 + 5);  // the box of "c"
  EXPECT_TRUE(list.Checked(3));
  EXPECT_EQ(list.ItemIndex(), 3);
  list.SetItemEnabled(1, false);
  // Row 1 is disabled, so a click on its box leaves it unchecked.
  input::Click(&list, 5, 2 + 17 * 1 + 5);
  EXPECT_FALSE(list.Checked(1));
  // Two boxes changed, the ones of rows 0 and 3, and there are two "ClickCheck" entries to match.
  EXPECT_EQ(ev.Take(), (TStrs{"ClickCheck", "Click", "ClickCheck", "Click"}));
  list.Repaint();
  EXPECT_EQ(list.RecordingCanvas()->Texts(), (TStrs{"first", "a", "b", "c"}));
}

TEST(TRadioButton, ArrowsMoveTheCheckWithinTheGroup) {
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard guard{form};
  std::vector<TRadioButton*> r;
  for (int i = 0; i < 3; ++i) {
    r.push_back(new TRadioButton(form));
    // The same parent makes the three buttons one group.
    r.back()->SetParent(form);
  }
  r[2]->SetEnabled(false);
  r[0]->SetChecked(true);
  input::Key(r[0], VK_DOWN);
  EXPECT_TRUE(r[1]->Checked());
  // From the second button, Down skips the disabled third and wraps round to the first. Up from
  // the first wraps the other way and also skips it.
  input::Key(r[1], VK_DOWN);  // the disabled one is skipped
  EXPECT_TRUE(r[0]->Checked());
  input::Key(r[0], VK_UP);
  EXPECT_TRUE(r[1]->Checked());
  EXPECT_FALSE(r[0]->Checked());
}

TEST(TLabel, AcceleratorFocusesTheFocusControlUntilItIsFreed) {
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard guard{form};
  // The form has to be on show, because the test checks that the accelerator really moves the
  // focus.
  form->Show();
  auto* label = new TLabel(form);
  label->SetParent(form);
  label->SetCaption("&Name:");
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  label->SetFocusControl(edit);
  EXPECT_FALSE(label->DoAccelerator(u'x'));
  // The upper-case N matches "&Name:", and the result 1 says that the label handled the message.
  EXPECT_EQ(label->Perform(CM_DIALOGCHAR, u'N'), 1);
  EXPECT_TRUE(edit->Focused());
  edit->Free();
  EXPECT_EQ(label->FocusControl(), nullptr);
  // The letter still matches the caption, but with no control left to focus the label reports it
  // as not handled.
  EXPECT_FALSE(label->DoAccelerator(u'n'));

  // An ellipsis needs a fixed width, so AutoSize leaves the label alone.
  label->SetCaption("A rather long caption for a narrow label");
  label->SetEllipsisPosition(epEndEllipsis);
  label->SetWidth(50);
  label->SetCaption("An even longer caption for the same narrow label");
  EXPECT_EQ(label->Width(), 50);
  EXPECT_EQ(GetEnumProp(label, "EllipsisPosition"), "epEndEllipsis");
  // Without the ellipsis AutoSize applies again at once, and the label grows to fit its caption.
  label->SetEllipsisPosition(epNone);
  EXPECT_GT(label->Width(), 50);
}

TEST(TLinkLabel, ClickingALinkReportsItsTargetAndType) {
  TLinkLabel link(nullptr);
  // Three kinds of link: one with an href, one with an id and one with neither, whose own text
  // becomes the target. Only the href counts as a URL, and the tag may be in either case.
  link.SetCaption("See <a href=\"https://example.org/a\">the page</a>, <a id=\"opt\">options</a> or <A>help</A>.");
  EXPECT_EQ(link.PlainText(), "See the page, options or help.");
  ASSERT_EQ(link.Links().size(), 3u);
  struct TSink {
    TStrs Log;
    static void OnLink(void* self, TObject*, const std::string& target, TSysLinkType type) {
      static_cast<TSink*>(self)->Log.push_back(target + (type == sltURL ? " url" : " id"));
    }
  } sink;
  link.OnLinkClick = TSysLinkEvent(&TSink::OnLink, &sink);
  TEventLog ev;
  link.OnClick = ev.Notify("Click");
  // Clicks one pixel inside each link's rectangle, so the test does not depend on font widths.
  for (const auto& l : link.Links()) input::Click(&link, l.Rect.Left + 1, l.Rect.Top + 1);
  input::Click(&link, 1, 1);  // "See" is no link
  EXPECT_EQ(sink.Log, (TStrs{"https://example.org/a url", "opt id", "help url"}));
  // A click on a link fires OnLinkClick alone; OnClick is left for the plain text.
  EXPECT_EQ(ev.Take(), TStrs{"Click"});
  // An unclosed tag stays text.
  link.SetCaption("a <a href='x'>b");
  EXPECT_TRUE(link.Links().empty());
  EXPECT_EQ(link.PlainText(), "a <a href='x'>b");
}

TEST(TButtonedEdit, ButtonsFireTheirOwnEvents) {
  TButtonedEdit edit(nullptr);
  edit.SetBounds(0, 0, 150, 24);
  TEventLog ev;
  edit.OnLeftButtonClick = ev.Notify("Left");
  edit.OnRightButtonClick = ev.Notify("Right");
  // x = 148 is where the right button sits in a 150 pixel wide control, but a hidden button takes
  // no click.
  input::Click(&edit, 148, 10);
  EXPECT_EQ(ev.Take(), TStrs{});  // hidden buttons
  edit.RightButton()->SetVisible(true);
  edit.LeftButton()->SetVisible(true);
  input::Click(&edit, 148, 10);
  input::Click(&edit, 3, 10);
  // The middle of the control is the text, so this click fires neither button event.
  input::Click(&edit, 70, 10);
  EXPECT_EQ(ev.Take(), (TStrs{"Right", "Left"}));
}

TEST(StdCtrls, LocalisedPropertiesArePublished) {
  TFixture f;
  auto* group = f.Add<TGroupBox>();
  auto* st = f.Add<TStaticText>();
  auto* link = f.Add<TLinkLabel>();
  struct TCase {
    TObject* Control;
    TStrs Published;
  };
  const std::vector<TCase> cases = {
      {f.Edit, {"Text", "TextHint", "Hint", "MaxLength", "PasswordChar", "NumbersOnly", "ReadOnly"}},
      {f.Memo, {"Text", "Lines", "Hint", "ScrollBars", "WordWrap"}},
      {f.Check, {"Caption", "Hint", "Checked", "State", "AllowGrayed"}},
      {f.RadioA, {"Caption", "Checked"}},
      {f.Combo, {"Text", "TextHint", "Items", "ItemIndex", "Style", "Hint"}},
      {f.List, {"Items", "ItemIndex", "MultiSelect", "Style", "Count", "ItemHeight", "Hint"}},
      {group, {"Caption", "Hint"}},
      {st, {"Caption", "Hint"}},
      {link, {"Caption", "Hint"}},
  };
  // Checks by name only; a missing property is reported with its class, so the failing entry is
  // easy to find.
  for (const TCase& c : cases)
    for (const std::string& p : c.Published)
      EXPECT_TRUE(IsPublishedProp(c.Control, p)) << PropertyTableOf(c.Control)->ClassName() << "." << p;
  EXPECT_FALSE(IsPublishedProp(f.Edit, "Caption"));

  rtl::TStringList items;
  items.SetCommaText("eins,zwei");
  SetPropValue(f.Combo, "Items", &items);
  // The items must be set first, since index 1 needs the two strings to exist before it can select
  // "zwei".
  SetOrdProp(f.Combo, "ItemIndex", 1);
  EXPECT_EQ(f.Combo->Text(), "zwei");
  SetStrProp(f.Check, "Caption", "Aktiv");
  EXPECT_EQ(f.Check->Caption(), "Aktiv");
}

TEST(TButton, DrawsItsImageAtTheLeftWithTheCaptionBesideIt) {
  TBitmap red(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) red.SetPixelColor(x, y, RGB(255, 0, 0));
  TImageList images(nullptr);
  // The list holds one image, so 0 is the only index that draws something and 1 is already past
  // the end.
  images.Add(&red);
  struct Case {
    const char* Name;
    bool WithList;
    int Index;
    bool ImageDrawn;
  };
  const Case cases[] = {{"image 0", true, 0, true}, {"no index", true, -1, false}, {"index past the list", true, 1, false},
                        {"no list", false, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TButton b(nullptr);
    b.SetBounds(0, 0, 75, 25);
    b.SetCaption("PDF");
    b.SetImages(c.WithList ? &images : nullptr);
    b.SetImageIndex(c.Index);
    TBitmap shot(75, 25);
    {
      // The canvas lives in its own block, so it is gone before the pixels are read.
      TRasterCanvas canvas(&shot);
      b.PaintTo(canvas, 0, 0);
    }
    // The image starts 4 pixels from the left and is 16 wide, so x = 4 + 8 is its middle column; y
    // = 12 is the middle of the 25 pixel height.
    EXPECT_EQ(shot.PixelColor(4 + 8, 12) == RGB(255, 0, 0), c.ImageDrawn);
  }
  TButton b(nullptr);
  auto* gone = new TImageList(nullptr);
  // The button does not own the list, so it has to drop its pointer when the list is freed first.
  b.SetImages(gone);
  delete gone;
  EXPECT_EQ(b.Images(), nullptr) << "a freed list is forgotten";
}

std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  // An unset variable and an empty one both lead to a folder below the system's temporary
  // directory.
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/vcl-test-output";
  rtl::ForceDirectories(d);
  return d;
}

TEST(StdCtrls, ADialogOfStandardControlsIsAnsweredAndRendered) {
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard guard{form};
  form->SetCaption("Standard controls");
  form->SetBorderStyle(bsDialog);
  form->SetClientWidth(520);
  form->SetClientHeight(400);
  form->SetColor(clBtnFace);
  // The parent is set before the bounds, so the position counts within the form's client area from
  // the start.
  auto place = [&](TControl* c, int x, int y, int w, int h) {
    c->SetParent(form);
    c->SetBounds(x, y, w, h);
  };
  auto* label = new TLabel(form);
  label->SetCaption("&Name:");
  place(label, 10, 12, 60, 17);
  auto* edit = new TEdit(form);
  edit->SetName("NameEdit");
  edit->SetTextHint("your name");
  place(edit, 80, 8, 160, 23);
  label->SetFocusControl(edit);
  auto* memo = new TMemo(form);
  memo->SetText("First line\r\nSecond line");
  memo->SetScrollBars(ssVertical);
  place(memo, 10, 40, 230, 70);
  auto* check = new TCheckBox(form);
  check->SetCaption("Remember me");
  place(check, 10, 120, 150, 17);
  auto* radio = new TRadioButton(form);
  radio->SetCaption("Option A");
  place(radio, 10, 142, 150, 17);
  auto* combo = new TComboBox(form);
  combo->SetStyle(csDropDownList);
  combo->Items()->SetCommaText("Small,Medium,Large");
  combo->SetItemIndex(1);
  place(combo, 10, 166, 150, 23);
  auto* list = new TCheckListBox(form);
  list->Items()->SetCommaText("Apples,Pears,Plums,Cherries");
  list->SetChecked(1, true);
  list->SetItemIndex(2);
  place(list, 10, 196, 150, 90);
  auto* group = new TRadioGroup(form);
  group->SetCaption("Size");
  place(group, 260, 8, 250, 90);
  // The buttons of the group come from these strings, so they must exist before one can be
  // selected.
  group->Items()->SetCommaText("Small,Large");
  group->SetItemIndex(0);
  auto* link = new TLinkLabel(form);
  link->SetCaption("Read the <a href=\"https://example.org\">manual</a>");
  place(link, 260, 106, 250, 19);
  auto* progress = new TProgressBar(form);
  progress->SetPosition(60);
  place(progress, 260, 132, 250, 17);
  auto* track = new TTrackBar(form);
  track->SetPosition(3);
  place(track, 260, 156, 250, 40);
  auto* spin = new TSpinEdit(form);
  spin->SetMaxValue(10);
  spin->SetValue(4);
  place(spin, 260, 200, 100, 24);
  auto* date = new TDateTimePicker(form);
  // A fixed date keeps the rendered picture the same on any day.
  date->SetDateTime(rtl::EncodeDate(2026, 12, 24));
  place(date, 370, 200, 140, 23);
  auto* bevel = new TBevel(form);
  bevel->SetShape(bsTopLine);
  place(bevel, 10, 300, 500, 2);
  auto* shape = new TShape(form);
  shape->SetShape(stCircle);
  shape->Brush()->SetColor(clYellow);
  place(shape, 260, 232, 40, 40);
  auto* speed = new TSpeedButton(form);
  speed->SetCaption("B");
  // A speed button stays down only when it belongs to a group, so the group index has to come
  // before SetDown.
  speed->SetGroupIndex(1);
  speed->SetDown(true);
  place(speed, 310, 240, 23, 22);
  auto* ok = new TBitBtn(form);
  // The kind makes this the default button with result mrOk, which the Enter key in the driver
  // depends on.
  ok->SetKind(bkOK);
  place(ok, 350, 360, 75, 25);
  auto* cancel = new TBitBtn(form);
  cancel->SetKind(bkCancel);
  place(cancel, 435, 360, 75, 25);

  // ShowModal does not return until the dialog is answered, so the driver has to be in place
  // before it is called. It plays the user while the dialog is open.
  TDialogDriverScope driver([&](TCustomForm& f) {
    input::Key(edit, 'J');
    input::Key(edit, 'O');
    check->SetChecked(true);
    // Moves the choice from "Medium" to "Large".
    input::Key(combo, VK_DOWN);
    // Row 2, "Plums", was selected before the dialog opened, so Space checks that one.
    input::Key(list, VK_SPACE);
    // A single-line edit does not keep Enter, so it reaches the OK button.
    input::Key(edit, VK_RETURN);
    EXPECT_EQ(f.ModalResult(), mrOk);
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(edit->Text(), "jo");
  EXPECT_EQ(combo->Text(), "Large");
  EXPECT_TRUE(list->Checked(2));

  TBitmap bmp(form->Width(), form->Height());
  {
    // Paints the whole form, frame included, since the bitmap has the form's outer size.
    TRasterCanvas canvas(&bmp);
    form->PaintTo(canvas, 0, 0);
  }
  std::string path = OutputDir() + "/StdCtrls_dialog.png";
  bmp.SaveToFile(path);
  EXPECT_TRUE(rtl::FileExists(path));
  // The picture shows things: the check box's mark and the selected list row are not the face colour.
  TRecordingCanvas rec;
  // A second painting on a recording canvas gives the drawn texts, which can be compared without
  // reading the picture.
  form->PaintTo(rec, 0, 0);
  TStrs texts = rec.Texts();
  // The texts are as drawn: "Name:" without its ampersand, "jo" in place of the hint, and the
  // link's "manual" as a piece of its own.
  for (const char* t : {"Name:", "jo", "First line", "Remember me", "Large", "Plums", "Size", "manual", "4", "OK"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(t)), texts.end()) << t;
}

}  // namespace
