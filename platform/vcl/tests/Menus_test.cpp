// Menu trees (insert, delete, indexes, freeing), radio and auto-check items, accelerators, actions, and
// pop-up menus answered by a handler.
#include "vcl/Menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"
#include "vcl/ActnList.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

using namespace vcl;
using vcltest::TEventLog;

namespace {

using TStrs = std::vector<std::string>;

// The owner only decides who frees the item. It belongs to no menu until Add or Insert gives it a
// parent, so callers can build items first and place them later.
TMenuItem* NewItem(TComponent* owner, const std::string& caption) {
  auto* i = new TMenuItem(owner);
  i->SetCaption(caption);
  return i;
}

// Walks the children by index, so comparing the result checks their number and their order in one
// go.
TStrs Captions(const TMenuItem* parent) {
  TStrs out;
  for (int i = 0; i < parent->Count(); ++i) out.push_back(parent->Items(i)->Caption());
  return out;
}

TEST(TMenuItem, TreeOperationsKeepParentsAndIndexes) {
  TForm form(nullptr);
  // The menu is a local owned by the form, so it must be declared after the form. Locals are
  // destroyed in reverse order, and the menu has to be gone before the form frees the components
  // it still owns.
  TMainMenu menu(&form);
  TMenuItem* file = NewItem(&form, "&File");
  menu.Items()->Add(file);
  TMenuItem* open = NewItem(&form, "&Open...");
  TMenuItem* line = NewItem(&form, "-");
  TMenuItem* exit = NewItem(&form, "E&xit");
  file->Add(open);
  file->Add(exit);
  // Inserting at 1 pushes "E&xit" from index 1 to 2, which the index check below relies on.
  file->Insert(1, line);
  EXPECT_EQ(Captions(file), (TStrs{"&Open...", "-", "E&xit"}));
  EXPECT_EQ(exit->MenuIndex(), 2);
  EXPECT_EQ(exit->Parent(), file);
  EXPECT_EQ(exit->GetParentMenu(), &menu);
  EXPECT_TRUE(line->IsLine());
  // The hotkey is the character after the ampersand, reported in lower case.
  EXPECT_EQ(exit->Hotkey(), 'x');
  EXPECT_EQ(file->IndexOf(line), 1);
  // Find compares captions without the ampersand and without regard to case, so "open..." matches
  // "&Open...".
  EXPECT_EQ(file->Find("open..."), open);
  // Without a second argument the search finds a top-level item; passing file makes it look among
  // that item's children. Case does not matter here either.
  EXPECT_EQ(menu.FindItemByHotkey('F'), file);
  EXPECT_EQ(menu.FindItemByHotkey('x', file), exit);

  struct TBad {
    const char* What;
    std::function<void()> Act;
    std::string Message;
  };
  // The file menu holds three items here, so Items(3) is the first index past the end. The item
  // made for the failing Insert is owned by the form, so it is not leaked when the call throws.
  const std::vector<TBad> bad = {
      {"an item with a parent", [&] { menu.Items()->Add(open); }, "Menu inserted twice"},
      {"an item into itself", [&] { file->Add(file); }, "Menu inserted twice"},
      {"past the end", [&] { file->Insert(9, NewItem(&form, "x")); }, "Menu index out of range"},
      {"a bad index", [&] { file->Items(3); }, "Menu index out of range"},
  };
  for (const TBad& b : bad) {
    try {
      b.Act();
      // Reached only when the action returned without throwing, which counts as a failure of that
      // case.
      ADD_FAILURE() << b.What;
    } catch (const EMenuError& e) {
      EXPECT_EQ(e.Message(), b.Message) << b.What;
    }
  }

  // Delete takes the item out without freeing it; freeing an item takes it out of its parent.
  file->Delete(0);
  // The item has lost its parent but is still owned by the form, so the pointer stays valid and
  // the item can be added elsewhere.
  EXPECT_EQ(open->Parent(), nullptr);
  EXPECT_EQ(Captions(file), (TStrs{"-", "E&xit"}));
  menu.Items()->Add(open);
  // Add put the item last, after "&File"; setting its index to 0 moves it to the front.
  open->SetMenuIndex(0);
  EXPECT_EQ(Captions(menu.Items()), (TStrs{"&Open...", "&File"}));
  line->Free();
  EXPECT_EQ(Captions(file), (TStrs{"E&xit"}));
  EXPECT_EQ(form.FindComponent(""), nullptr);
  // Counted after the line was freed. Only "E&xit" is left in the file menu, and Clear, unlike
  // Delete, frees what it removes, so the form owns exactly one component less afterwards.
  int owned = form.ComponentCount();
  file->Clear();
  EXPECT_EQ(file->Count(), 0);
  EXPECT_EQ(form.ComponentCount(), owned - 1);
}

TEST(TMenuItem, ClicksFollowEnabledVisibleAndCheckRules) {
  TMenuItem root(nullptr);
  TEventLog ev;
  auto* a = NewItem(nullptr, "A");
  auto* b = NewItem(nullptr, "B");
  auto* c = NewItem(nullptr, "C");
  // The three items share group 1, so checking one of them unchecks the others. Each handler logs
  // its own caption.
  for (TMenuItem* i : {a, b, c}) {
    i->SetRadioItem(true);
    i->SetAutoCheck(true);
    i->SetGroupIndex(1);
    i->OnClick = ev.Notify(i->Caption());
    root.Add(i);
  }
  auto* toggle = NewItem(nullptr, "Toggle");
  toggle->SetAutoCheck(true);
  toggle->OnClick = ev.Notify("Toggle");
  root.Add(toggle);
  // Checking from code changes the state but fires no OnClick: "A" is absent from the log below.
  a->SetChecked(true);
  b->Click();
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  // Two clicks turn the check on and off again, and both reach the handler.
  toggle->Click();
  toggle->Click();
  EXPECT_FALSE(toggle->Checked());
  // A disabled item and a hidden one both ignore Click: nothing is logged and the check stays on
  // "B".
  c->SetEnabled(false);
  c->Click();
  a->SetVisible(false);
  a->Click();
  EXPECT_EQ(ev.Take(), (TStrs{"B", "Toggle", "Toggle"}));
  EXPECT_TRUE(b->Checked());
}

TEST(TPopupMenu, ListViewRightClickOpensItsPopupMenu) {
  TForm form(nullptr);
  auto* lv = new TListView(&form);
  lv->SetParent(&form);
  lv->SetBounds(0, 0, 200, 100);
  auto* menu = new TPopupMenu(&form);
  menu->Items()->Add(NewItem(&form, "&Open"));
  lv->SetPopupMenu(menu);
  int opened = 0;
  TPopupHandlerScope handler([&](TPopupMenu& m) {
    EXPECT_EQ(&m, menu);
    ++opened;
  });
  // The handler has run by the time Click returns, so the counter can be tested straight away.
  input::Click(lv, 10, 10, mbRight);
  EXPECT_EQ(opened, 1);
}

TEST(TPopupMenu, PopupRunsOnPopupThenTheHandlerWhichPicksAnItem) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 20, 100, 23);
  auto* menu = new TPopupMenu(&form);
  TEventLog ev;
  menu->OnPopup = ev.Notify("OnPopup");
  menu->OnClose = ev.Notify("OnClose");
  TMenuItem* copy = NewItem(&form, "&Copy");
  copy->OnClick = ev.Notify("Copy");
  copy->SetHint("Copies the selection");
  menu->Items()->Add(copy);
  menu->Items()->Add(NewItem(&form, "-"));
  menu->Items()->Add(NewItem(&form, "&Paste"));
  edit->SetPopupMenu(menu);
  EXPECT_EQ(PopupMenuOf(edit), menu);

  {
    // The handler is installed only for this block; the later Popup call needs it gone.
    TPopupHandlerScope handler([&](TPopupMenu& m) {
      ev.Add("handler open=" + std::to_string(m.IsOpen()));
      EXPECT_EQ(TPopupMenu::OpenMenus(), std::vector<TPopupMenu*>{&m});
      // The item is clicked while the menu is still open, yet the log shows OnClose before "Copy":
      // the item's own event waits until the menu has closed.
      m.Items()->Find("copy")->Click();
    });
    EXPECT_TRUE(PopupFor(edit, {5, 6}));
  }
  EXPECT_EQ(ev.Take(), (TStrs{"OnPopup", "handler open=1", "OnClose", "Copy"}));
  EXPECT_FALSE(menu->IsOpen());
  // The component and point outlive the closing. PopupFor was given client coordinates, and
  // PopupPoint holds the same point on the screen.
  EXPECT_EQ(menu->PopupComponent(), edit);
  EXPECT_EQ(menu->PopupPoint(), edit->ClientToScreen({5, 6}));

  // Without a handler the menu stays open for someone to answer, and paints its items.
  menu->Popup(100, 100);
  EXPECT_TRUE(menu->IsOpen());
  TRecordingCanvas canvas;
  menu->PaintTo(canvas, 0, 0);
  // Captions are drawn without their ampersands, and the separator adds no text.
  EXPECT_EQ(canvas.Texts(), (TStrs{"Copy", "Paste"}));
  menu->CloseMenu();
  EXPECT_TRUE(TPopupMenu::OpenMenus().empty());
  // With AutoPopup off, PopupFor declines to open the menu and returns false.
  menu->SetAutoPopup(false);
  EXPECT_FALSE(PopupFor(edit, {1, 1}));

  // Freeing the control it was opened for, or the menu itself, leaves nothing dangling.
  edit->Free();
  EXPECT_EQ(menu->PopupComponent(), nullptr);
  menu->Popup(0, 0);
  // The menu is freed while open and has to take itself off the list of open menus.
  menu->Free();
  EXPECT_TRUE(TPopupMenu::OpenMenus().empty());
}

TEST(TMenuItem, AnActionDrivesTheItem) {
  TForm form(nullptr);
  TActionList list(&form);
  auto* action = new TAction(&form);
  action->SetActionList(&list);
  action->SetCaption("&Save");
  action->SetHint("Saves the file");
  TEventLog ev;
  action->OnExecute = ev.Notify("Execute");
  TMainMenu menu(&form);
  TMenuItem* item = NewItem(&form, "");
  menu.Items()->Add(item);
  // The item starts with an empty caption and takes caption and hint from the action.
  item->SetAction(action);
  EXPECT_EQ(item->Caption(), "&Save");
  EXPECT_EQ(item->Hint(), "Saves the file");
  // Disabling the action disables the item, so the first click runs nothing; only the click after
  // enabling again is logged.
  action->SetEnabled(false);
  EXPECT_FALSE(item->Enabled());
  item->Click();
  action->SetEnabled(true);
  item->Click();
  EXPECT_EQ(ev.Take(), TStrs{"Execute"});
  // Freeing the action clears the item's reference to it, so a later click cannot reach a freed
  // object.
  action->Free();
  EXPECT_EQ(item->Action(), nullptr);
  item->Click();  // no action left: nothing to run
  EXPECT_EQ(ev.Take(), TStrs{});
}

}  // namespace
