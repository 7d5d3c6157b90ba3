// Menu items, main and pop-up menus, and the handlers that answer open pop-up menus.
#include "vcl/Menus.h"

#include <algorithm>
#include <cctype>

#include "rtl/Strings.h"
#include "vcl/ActnList.h"
#include "vcl/ComCtrls.h"
#include "vcl/ImgList.h"
#include "vcl/StdCtrls.h"

namespace vcl {

namespace {
// List views and tool buttons open their menus through this, so they need not know the menu unit.
const bool kPopupOpenerInstalled = [] {
  // Anything that is not a TPopupMenu, a null pointer included, fails the cast and is ignored.
  SetPopupMenuOpener([](TComponent* menu, TPoint screenPos) {
    if (auto* popup = dynamic_cast<TPopupMenu*>(menu)) popup->Popup(screenPos.X, screenPos.Y);
  });
  return true;
}();
// Menus now open, the latest opened last. The list is a function-local static, so it is built on
// first use and code running during static initialisation can already reach it.
std::vector<TPopupMenu*>& OpenList() {
  static std::vector<TPopupMenu*> list;
  return list;
}
// A stack: Popup calls only the last handler, so a newly pushed one hides those below it until it
// is popped.
std::vector<TPopupHandler>& Handlers() {
  static std::vector<TPopupHandler> list;
  return list;
}
// MenuSize adds these heights up and PaintTo steps down by them; both must use the same values or
// rows would run out of the frame.
constexpr int kMenuRowHeight = 22;
constexpr int kMenuLineHeight = 7;
}  // namespace

// ---- TMenuItem -----------------------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Frees the whole subtree. The children are swapped into a local list and lose their FParent
// first, because a child that still had a parent would erase itself from the list being walked. An
// item destroyed on its own takes itself out of its parent's list at the end.
TMenuItem::~TMenuItem() {
  if (auto* a = FAction) {
    FAction = nullptr;
    a->UnRegisterClient(this);
  }
  std::vector<TMenuItem*> items;
  items.swap(FItems);
  for (TMenuItem* i : items) {
    i->FParent = nullptr;
    i->Free();
  }
  if (FParent) std::erase(FParent->FItems, this);
}

void TMenuItem::Changed() {}

void TMenuItem::SetCaption(const std::string& v) { FCaption = v; }

char TMenuItem::Hotkey() const { return GetHotkey(FCaption); }

void TMenuItem::SetEnabled(bool v) { FEnabled = v; }

void TMenuItem::SetVisible(bool v) { FVisible = v; }

// Checking a radio item clears the others of its group; unchecking one touches no sibling, so a
// group may end up with nothing checked.
void TMenuItem::SetChecked(bool v) {
  if (v == FChecked) return;
  FChecked = v;
  if (v && FRadioItem) TurnSiblingsOff();
}

// Only siblings that are radio items with the same GroupIndex are affected. FChecked is written
// directly, as going through SetChecked has nothing to add when switching off. Without a parent
// there is nothing to do; Insert settles the group later.
void TMenuItem::TurnSiblingsOff() {
  if (!FParent) return;
  for (TMenuItem* i : FParent->FItems)
    if (i != this && i->FRadioItem && i->FGroupIndex == FGroupIndex) i->FChecked = false;
}

// The old action is fully detached before the new one is attached. Passing null leaves the
// caption, state and other values copied earlier as they are.
void TMenuItem::SetAction(TBasicAction* action) {
  if (action == FAction) return;
  if (FAction) {
    FAction->UnRegisterClient(this);
    FAction->RemoveFreeNotification(this);
  }
  FAction = action;
  if (action) {
    action->RegisterClient(this);
    action->FreeNotification(this);
    ActionChanged();
  }
}

// Copies the action's values over the item's own. An action that is not a TCustomAction has none
// of them, so the item stays unchanged. Checked goes through SetChecked, after the rest, so that
// radio siblings are cleared too.
void TMenuItem::ActionChanged() {
  auto* a = dynamic_cast<TCustomAction*>(FAction);
  if (!a) return;
  FCaption = a->Caption();
  FEnabled = a->Enabled();
  FVisible = a->Visible();
  FHint = a->Hint();
  FImageIndex = a->ImageIndex();
  FAutoCheck = a->AutoCheck();
  SetChecked(a->Checked());
}

void TMenuItem::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == FAction) FAction = nullptr;
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw EMenuError("Menu index out of range");
  return FItems[static_cast<size_t>(index)];
}

// Only a menu's root item carries FMenu, so the walk must reach the top; for an item in a detached
// tree the result is null.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* i = this;
  while (i->FParent) i = i->FParent;
  return i->FMenu;
}

// All checks come before the list changes, so a refused insert leaves both items as they were. An
// index equal to Count appends.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  if (item->FParent) throw EMenuError("Menu inserted twice");
  if (index < 0 || index > Count()) throw EMenuError("Menu index out of range");
  // Walking up from this item refuses an insert into itself or into one of its own descendants,
  // which would make a loop that GetParentMenu could never leave.
  for (const TMenuItem* p = this; p; p = p->FParent)
    if (p == item) throw EMenuError("Menu inserted twice");
  FItems.insert(FItems.begin() + index, item);
  item->FParent = this;
  // When the newcomer and a sibling of its group are both checked, the newcomer wins.
  if (item->FChecked && item->FRadioItem) item->TurnSiblingsOff();
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// Detaches the item without freeing it, unlike Clear. Items raises for a bad index before anything
// is erased.
void TMenuItem::Delete(int index) {
  TMenuItem* item = Items(index);
  FItems.erase(FItems.begin() + index);
  item->FParent = nullptr;
}

void TMenuItem::Remove(TMenuItem* item) {
  int i = IndexOf(item);
  if (i < 0) throw EMenuError("Menu item not found");
  Delete(i);
}

// Each item is taken off the list and loses its parent before Free, so its destructor does not
// touch this list.
void TMenuItem::Clear() {
  while (!FItems.empty()) {
    TMenuItem* i = FItems.back();
    FItems.pop_back();
    i->FParent = nullptr;
    i->Free();
  }
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TMenuItem::MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }

// The index is the final position, counted after the item has been taken out: in A B C D, moving A
// to 2 leaves B C D, then gives B C A D. Values out of range are clamped, so 9 means 3 here.
void TMenuItem::SetMenuIndex(int index) {
  if (!FParent) return;
  TMenuItem* p = FParent;
  int old = MenuIndex();
  index = std::clamp(index, 0, p->Count() - 1);
  if (index == old) return;
  p->FItems.erase(p->FItems.begin() + old);
  p->FItems.insert(p->FItems.begin() + index, this);
}

// Looks at direct children only, not at submenus, and returns the first match; hotkey marks are
// stripped from both captions before comparing.
TMenuItem* TMenuItem::Find(const std::string& caption) const {
  std::string want = StripHotkey(caption);
  for (TMenuItem* i : FItems)
    if (rtl::SameText(StripHotkey(i->FCaption), want)) return i;
  return nullptr;
}

void TMenuItem::Click() {
  if (!FEnabled || !FVisible || IsLine()) return;
  // Choosing an item closes the pop-up menu it sits in before its handler runs, as on Windows.
  if (auto* popup = dynamic_cast<TPopupMenu*>(GetParentMenu())) popup->CloseMenu();
  // With a TCustomAction attached the check state is left to the action. Otherwise a radio item
  // always ends up checked, while a plain one toggles.
  if (FAutoCheck && !dynamic_cast<TCustomAction*>(FAction)) SetChecked(FRadioItem ? true : !FChecked);
  // An OnClick that differs from the action's OnExecute replaces the action; an empty or identical
  // one lets the action run, so the handler is not called twice.
  if (FAction && (!OnClick || OnClick == FAction->OnExecute)) {
    FAction->Execute();
    return;
  }
  if (OnClick) OnClick(this);
}

// ---- TMenu ---------------------------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), FItems(new TMenuItem(nullptr)) { FItems->FMenu = this; }

// The links between menu and root are cut in both directions before the root is freed, so
// GetParentMenu cannot lead back to a menu being destroyed.
TMenu::~TMenu() {
  TMenuItem* root = FItems;
  FItems = nullptr;
  root->FMenu = nullptr;
  root->Free();
}

void TMenu::SetImages(TCustomImageList* images) {
  if (images == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = images;
  if (images) images->FreeNotification(this);
}

void TMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == FImages) FImages = nullptr;
}

// Searches one level only: the children of parent, or the top-level items when it is null. Just ch
// is lowered, so a match relies on Hotkey giving lower case. The unsigned char cast is needed
// because tolower is undefined for negative values.
TMenuItem* TMenu::FindItemByHotkey(char ch, TMenuItem* parent) const {
  TMenuItem* p = parent ? parent : FItems;
  char want = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (int i = 0; i < p->Count(); ++i) {
    TMenuItem* item = p->Items(i);
    if (item->Visible() && item->Enabled() && item->Hotkey() == want) return item;
  }
  return nullptr;
}

void TMainMenu::PaintBar(TCanvas& canvas, const TRect& r) const {
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clMenuBar);
  canvas.FillRect(r);
  canvas.Brush()->SetStyle(bsClear);
  canvas.Font()->SetColor(clMenuText);
  int x = r.Left + 6;
  for (int i = 0; i < Items()->Count(); ++i) {
    TMenuItem* item = Items()->Items(i);
    if (!item->Visible()) continue;
    canvas.Font()->SetColor(item->Enabled() ? clMenuText : clGrayText);
    // The 12 extra pixels leave 6 on each side of the centred caption. With r.Left 0 and a text 30
    // wide the cell runs from 6 to 48, and the next one starts at 48.
    TRect t{x, r.Top, x + canvas.TextWidth(StripHotkey(item->Caption())) + 12, r.Bottom};
    canvas.DrawText(item->Caption(), t, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    x = t.Right;
  }
}

// ---- TPopupMenu ----------------------------------------------------------------------------------------

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}

// A menu destroyed while open leaves the open list here, without OnClose, so that the list keeps
// no dangling pointer.
TPopupMenu::~TPopupMenu() {
  std::erase(OpenList(), this);
  if (FPopupComponent) FPopupComponent->RemoveFreeNotification(this);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
  TMenu::Notification(component, operation);
  if (operation == opRemove && component == FPopupComponent) FPopupComponent = nullptr;
}

// Returns a copy, so menus may open or close while the caller walks the result.
std::vector<TPopupMenu*> TPopupMenu::OpenMenus() { return OpenList(); }

void TPopupMenu::PushHandler(TPopupHandler handler) { Handlers().push_back(std::move(handler)); }

void TPopupMenu::PopHandler() {
  if (!Handlers().empty()) Handlers().pop_back();
}

// OnPopup runs first, so it can still change the items before the menu counts as open and the
// handler sees it. With no handler installed the menu just stays open until CloseMenu.
void TPopupMenu::Popup(int x, int y) {
  FPopupPoint = {x, y};
  if (OnPopup) OnPopup(this);
  // Popping up a menu that is already open must not list it twice; OnPopup and the handler still
  // run again.
  if (!FOpen) {
    FOpen = true;
    OpenList().push_back(this);
  }
  if (!Handlers().empty()) {
    // A copy: the handler may install another for a nested menu.
    TPopupHandler h = Handlers().back();
    h(*this);
  }
}

// The state is updated before OnClose fires, so a handler that calls CloseMenu again returns at
// once.
void TPopupMenu::CloseMenu() {
  if (!FOpen) return;
  FOpen = false;
  std::erase(OpenList(), this);
  if (OnClose) OnClose(this);
}

// Height starts at 4 for the 2-pixel edges: two items and a line give 4 + 22 + 7 + 22 = 55. Width
// is the widest caption plus 60, at least 120: a text of 80 gives 140, one of 50 stays at 120.
// PaintTo uses 44 of those 60 pixels around the text.
TSize TPopupMenu::MenuSize() const {
  TRecordingCanvas measure;
  int w = 120, h = 4;
  for (int i = 0; i < Items()->Count(); ++i) {
    TMenuItem* item = Items()->Items(i);
    if (!item->Visible()) continue;
    h += item->IsLine() ? kMenuLineHeight : kMenuRowHeight;
    w = std::max(w, measure.TextWidth(StripHotkey(item->Caption())) + 60);
  }
  return {w, h};
}

void TPopupMenu::PaintTo(TCanvas& canvas, int x, int y) const {
  TSize size = MenuSize();
  TRect frame = Bounds(x, y, size.cx, size.cy);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clMenu);
  canvas.Pen()->SetColor(clBtnShadow);
  canvas.Pen()->SetWidth(1);
  canvas.Rectangle(frame);
  // Starts below the top 2 of the 4 pixels MenuSize reserves; hidden items are skipped in both
  // methods, which keeps rows and frame in step.
  int top = y + 2;
  for (int i = 0; i < Items()->Count(); ++i) {
    TMenuItem* item = Items()->Items(i);
    if (!item->Visible()) continue;
    if (item->IsLine()) {
      canvas.Pen()->SetColor(clBtnShadow);
      canvas.MoveTo(x + 4, top + kMenuLineHeight / 2);
      canvas.LineTo(x + size.cx - 4, top + kMenuLineHeight / 2);
      top += kMenuLineHeight;
      continue;
    }
    TRect row{x + 2, top, x + size.cx - 2, top + kMenuRowHeight};
    // The check mark and the image share the space left of the caption, so a checked item shows no
    // image.
    if (item->Checked()) {
      canvas.Pen()->SetColor(item->Enabled() ? clMenuText : clGrayText);
      canvas.Pen()->SetWidth(2);
      int cx = row.Left + 10, cy = row.Top + kMenuRowHeight / 2;
      if (item->RadioItem()) {
        canvas.Brush()->SetColor(clMenuText);
        canvas.Ellipse({cx - 3, cy - 3, cx + 3, cy + 3});
      } else {
        canvas.MoveTo(cx - 4, cy);
        canvas.LineTo(cx - 1, cy + 3);
        canvas.LineTo(cx + 5, cy - 4);
      }
      canvas.Pen()->SetWidth(1);
    } else if (Images() && item->ImageIndex() >= 0 && item->ImageIndex() < Images()->Count()) {
      // Centres the image in the row: one 16 pixels high starts 3 below the row's top. An index
      // outside the list draws nothing.
      Images()->Draw(&canvas, row.Left + 2, row.Top + (kMenuRowHeight - Images()->Height()) / 2, item->ImageIndex(),
                     item->Enabled());
    }
    canvas.Brush()->SetStyle(bsClear);
    canvas.Font()->SetColor(item->Enabled() ? clMenuText : clGrayText);
    TRect t{row.Left + 24, row.Top, row.Right - 16, row.Bottom};
    canvas.DrawText(item->Caption(), t, DT_SINGLELINE | DT_VCENTER);
    // The arrow for a submenu sits in the 16 pixels the caption rectangle leaves free on the
    // right; the submenu itself is not painted here.
    if (item->Count() > 0) {
      int cy = row.Top + kMenuRowHeight / 2;
      canvas.Brush()->SetStyle(bsSolid);
      canvas.Brush()->SetColor(clMenuText);
      canvas.Polygon({{row.Right - 10, cy - 4}, {row.Right - 6, cy}, {row.Right - 10, cy + 4}});
    }
    top += kMenuRowHeight;
  }
}

TPopupMenu* PopupMenuOf(const TControl* control) {
  return control ? dynamic_cast<TPopupMenu*>(control->PopupMenu()) : nullptr;
}

// Takes p in the control's own coordinates. False means that nothing was opened, because the
// control has no pop-up menu or AutoPopup is off.
bool PopupFor(TControl* control, TPoint p) {
  TPopupMenu* menu = PopupMenuOf(control);
  if (!menu || !menu->AutoPopup()) return false;
  // The component is set before Popup so that OnPopup can tell which control the menu is for. The
  // free notification lets Notification clear the pointer if that control is destroyed.
  if (menu->PopupComponent() != control) {
    if (menu->PopupComponent()) menu->PopupComponent()->RemoveFreeNotification(menu);
    menu->SetPopupComponent(control);
    control->FreeNotification(menu);
  }
  TPoint s = control->ClientToScreen(p);
  menu->Popup(s.X, s.Y);
  return true;
}

namespace {
const TPropertyTable& MenuItemTable() {
  static TPropertyTable t(
      "TMenuItem", &ComponentPropertyTable, &IsInstanceOf<TMenuItem>,
      {props::String<TMenuItem>("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption),
       props::Boolean<TMenuItem>("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled),
       props::Boolean<TMenuItem>("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible),
       props::Boolean<TMenuItem>("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked),
       props::Boolean<TMenuItem>("RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem),
       props::Boolean<TMenuItem>("AutoCheck", &TMenuItem::AutoCheck, &TMenuItem::SetAutoCheck),
       props::Integer<TMenuItem>("GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex, "Byte"),
       props::Integer<TMenuItem>("ImageIndex", &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex, "TImageIndex"),
       props::String<TMenuItem>("Hint", &TMenuItem::Hint, &TMenuItem::SetHint), props::Event("OnClick")});
  return t;
}
// The comma expression makes the table be built at startup instead of at its first use.
const bool kTables = (MenuItemTable(), true);
}  // namespace

}  // namespace vcl

namespace vcl {

// Top-level items report the menu itself, since the root item between them is internal to TMenu;
// deeper items report their parent item.
TComponent* TMenuItem::GetParentComponent() const {
  if (FParent && FParent->FMenu) return FParent->FMenu;
  return FParent;
}

// The item must leave its old parent first, because Insert refuses one that still has a parent. A
// null parent, or one that is neither menu nor item, leaves it detached.
void TMenuItem::SetParentComponent(TComponent* parent) {
  if (FParent) FParent->Remove(this);
  if (auto* menu = dynamic_cast<TMenu*>(parent))
    menu->Items()->Add(this);
  else if (auto* item = dynamic_cast<TMenuItem*>(parent))
    item->Add(this);
}

}  // namespace vcl
