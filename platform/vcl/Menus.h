// Menus: TMenuItem trees, the main menu and pop-up menus; an open pop-up menu can be answered by a handler.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

RTL_EXCEPTION(EMenuError, rtl::Exception);

class TMenu;
class TBasicAction;

// The caption "-" makes an item a separator line.
inline constexpr const char* cLineCaption = "-";

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  // Leaves its parent item, so a freed item never stays in a menu.
  ~TMenuItem() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  bool IsLine() const { return FCaption == cLineCaption; }
  // Alt + this character picks the item (lower case ASCII, 0 when none).
  char Hotkey() const;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  // Checking a radio item unchecks the other radio items of its GroupIndex under the same parent.
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool v) { FRadioItem = v; }
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool v) { FAutoCheck = v; }
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int v) { FGroupIndex = v; }
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int v) { FImageIndex = v; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v) { FHint = v; }
  bool Default() const { return FDefault; }
  void SetDefault(bool v) { FDefault = v; }
  // The action whose Caption, Enabled, Visible, Checked, Hint and ImageIndex the item shows and which a
  // click executes; free-notified.
  TBasicAction* Action() const { return FAction; }
  void SetAction(TBasicAction* action);
  // Called by the action when its properties change.
  void ActionChanged();

  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int index) const;
  TMenuItem* operator[](int index) const { return Items(index); }
  TMenuItem* Parent() const { return FParent; }
  // The menu the item's tree belongs to; nullptr for a loose item.
  TMenu* GetParentMenu() const;
  // Raises EMenuError "Menu inserted twice" for an item that already has a parent and "Menu index out of
  // range" for a bad index.
  void Insert(int index, TMenuItem* item);
  void Add(TMenuItem* item);
  // Takes the item out of the menu without freeing it, as the VCL does; its owner (if any) still frees it.
  void Delete(int index);
  void Remove(TMenuItem* item);
  // Frees every sub-item.
  void Clear();
  int IndexOf(const TMenuItem* item) const;
  int MenuIndex() const;
  void SetMenuIndex(int index);
  // The sub-item with this caption, compared without "&" and ignoring case; nullptr when none.
  TMenuItem* Find(const std::string& caption) const;
  // What a user's choice does: AutoCheck toggles, then the action or OnClick runs. Does nothing for a
  // disabled, hidden or separator item.
  virtual void Click();

  TNotifyEvent OnClick;

  void Notification(TComponent* component, TOperation operation) override;
  // A menu item lives inside its parent item, a top-level item inside its menu.
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;

 private:
  friend class TMenu;
  void Changed();
  void TurnSiblingsOff();
  std::string FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  bool FChecked = false;
  bool FRadioItem = false;
  bool FAutoCheck = false;
  int FGroupIndex = 0;
  int FImageIndex = -1;
  std::string FHint;
  bool FDefault = false;
  TBasicAction* FAction = nullptr;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // set on the root item only
};

class TCustomImageList;

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  // The invisible root whose sub-items are the menu's items.
  TMenuItem* Items() const { return FItems; }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* images);
  // The item whose caption holds the accelerator ch among the visible, enabled items of parent (the root
  // when nullptr); nullptr when none.
  TMenuItem* FindItemByHotkey(char ch, TMenuItem* parent = nullptr) const;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TMenuItem* FItems;
  TCustomImageList* FImages = nullptr;
};

class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
  // Paints the menu bar: the visible top-level captions side by side.
  void PaintBar(TCanvas& canvas, const TRect& r) const;
};

class TPopupMenu;
// Called while a pop-up menu is open; it may click one of the menu's items (which closes the menu) or leave
// it open for someone else to answer.
using TPopupHandler = std::function<void(TPopupMenu& menu)>;

enum class TPopupAlignment { paLeft, paRight, paCenter };
using enum TPopupAlignment;

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;
  // Opens the menu at (x, y) in screen coordinates: OnPopup runs first (it may change the items), then the
  // innermost pop-up handler, if any. The menu stays open until an item is clicked or CloseMenu is called.
  virtual void Popup(int x, int y);
  bool IsOpen() const { return FOpen; }
  void CloseMenu();
  TPoint PopupPoint() const { return FPopupPoint; }
  // The control the menu was opened for (set by PopupFor, else nullptr).
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* c) { FPopupComponent = c; }
  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool v) { FAutoPopup = v; }
  TPopupAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TPopupAlignment v) { FAlignment = v; }
  // Paints the open menu as a list of its visible items (separators as lines, checks, disabled in grey)
  // with its top-left corner at (x, y).
  void PaintTo(TCanvas& canvas, int x, int y) const;
  TSize MenuSize() const;
  // The pop-up menus open now, innermost last.
  static std::vector<TPopupMenu*> OpenMenus();
  static void PushHandler(TPopupHandler handler);
  static void PopHandler();
  void Notification(TComponent* component, TOperation operation) override;

  TNotifyEvent OnPopup;
  TNotifyEvent OnClose;

 private:
  bool FOpen = false;
  TPoint FPopupPoint;
  TComponent* FPopupComponent = nullptr;
  bool FAutoPopup = true;
  TPopupAlignment FAlignment = paLeft;
};

// Installs a pop-up handler for a scope.
class TPopupHandlerScope {
 public:
  explicit TPopupHandlerScope(TPopupHandler handler) { TPopupMenu::PushHandler(std::move(handler)); }
  ~TPopupHandlerScope() { TPopupMenu::PopHandler(); }
  TPopupHandlerScope(const TPopupHandlerScope&) = delete;
  TPopupHandlerScope& operator=(const TPopupHandlerScope&) = delete;
};

// The control's pop-up menu (TControl keeps it as a component).
TPopupMenu* PopupMenuOf(const TControl* control);
// Opens control's pop-up menu at the client point p, as a right click does, with the control as
// PopupComponent; false when it has none or AutoPopup is off.
bool PopupFor(TControl* control, TPoint p);

}  // namespace vcl
ZANT_PLATFORM_END
