// The window calls a dialog inspector needs: the owner's last active pop-up, ancestors, the minimised state and
// its restoring, the button styles and the check state read by message.
#include "vcl/WindowCalls.h"

#include <gtest/gtest.h>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/Windows.h"

using namespace vcl;

namespace {

// Neither form has a component owner, so this fixture frees them, the pop-up first because it
// refers to the owner as its pop-up parent.
struct TOwnedForms {
  TForm* Owner = CreateForm<TForm>(nullptr);
  TForm* Popup = nullptr;
  TOwnedForms() {
    Owner->SetBounds(0, 0, 300, 200);
    Owner->Show();
  }
  ~TOwnedForms() {
    if (Popup) Popup->Free();
    Owner->Free();
  }
  // Call it once per fixture: Popup holds a single form, and the destructor frees only that one.
  // The pop-up parent is set before showing, so the window is already owned when it appears.
  TForm* AddPopup() {
    Popup = CreateForm<TForm>(nullptr);
    Popup->SetPopupParent(Owner);
    Popup->Show();
    return Popup;
  }
};

}  // namespace

TEST(WindowCalls, LastActivePopupIsTheShownOwnedWindowElseTheOwner) {
  TOwnedForms forms;
  HWND owner = forms.Owner->Handle();
  EXPECT_EQ(GetLastActivePopup(owner), owner);
  TForm* popup = forms.AddPopup();
  EXPECT_EQ(GetLastActivePopup(owner), popup->Handle());
  // Hiding is enough to drop the pop-up from the answer, though it still exists and is still
  // owned.
  popup->Hide();
  EXPECT_EQ(GetLastActivePopup(owner), owner);
  EXPECT_EQ(GetLastActivePopup(nullptr), nullptr);
}

// The button is a child of the pop-up, and the pop-up is owned by the other form without being its
// child. So GA_ROOT stops at the pop-up, GA_ROOTOWNER goes on to the owner, and GA_PARENT of the
// pop-up is null.
TEST(WindowCalls, AncestorsFollowParentsThenOwners) {
  TOwnedForms forms;
  TForm* popup = forms.AddPopup();
  auto* button = new TButton(popup);
  button->SetParent(popup);
  HWND h = button->Handle();
  EXPECT_EQ(GetAncestor(h, GA_PARENT), popup->Handle());
  EXPECT_EQ(GetAncestor(h, GA_ROOT), popup->Handle());
  EXPECT_EQ(GetAncestor(h, GA_ROOTOWNER), forms.Owner->Handle());
  EXPECT_EQ(GetAncestor(popup->Handle(), GA_PARENT), nullptr);
  EXPECT_EQ(GetAncestor(nullptr, GA_ROOT), nullptr);
}

// The state is changed through the window handle alone, and the form's own WindowState has to
// follow in both directions.
TEST(WindowCalls, MinimisingAndRestoringAFormShowInIsIconic) {
  TOwnedForms forms;
  HWND h = forms.Owner->Handle();
  EXPECT_FALSE(IsIconic(h));
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  EXPECT_EQ(forms.Owner->WindowState(), wsMinimized);
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsIconic(h));
  EXPECT_EQ(forms.Owner->WindowState(), wsNormal);
}

TEST(WindowCalls, ButtonWindowsCarryTheirStyleAndAnswerTheCheckState) {
  TOwnedForms forms;
  auto* ok = new TButton(forms.Owner);
  ok->SetParent(forms.Owner);
  auto* check = new TCheckBox(forms.Owner);
  check->SetParent(forms.Owner);
  auto* radio = new TRadioButton(forms.Owner);
  radio->SetParent(forms.Owner);
  // The low bits hold the button type; without the mask, general window bits such as WS_CHILD
  // would spoil the comparison.
  auto style = [](TWinControl* c) { return static_cast<DWORD>(GetWindowLong(c->Handle(), GWL_STYLE)) & BS_TYPEMASK; };
  EXPECT_EQ(style(ok), BS_PUSHBUTTON);
  ok->SetDefault(true);
  EXPECT_EQ(style(ok), BS_DEFPUSHBUTTON);
  EXPECT_EQ(style(check), BS_AUTOCHECKBOX);
  EXPECT_EQ(style(radio), BS_AUTORADIOBUTTON);

  // The message answers 0 for unchecked, 1 for checked and 2 for grayed.
  EXPECT_EQ(SendMessage(check->Handle(), BM_GETCHECK, 0, 0), 0);
  check->SetState(cbGrayed);
  EXPECT_EQ(SendMessage(check->Handle(), BM_GETCHECK, 0, 0), 2);
  radio->SetChecked(true);
  EXPECT_EQ(SendMessage(radio->Handle(), BM_GETCHECK, 0, 0), 1);
  // The other direction: a state set by message must reach the control's property.
  SendMessage(check->Handle(), BM_SETCHECK, 1, 0);
  EXPECT_EQ(check->State(), cbChecked);
}
