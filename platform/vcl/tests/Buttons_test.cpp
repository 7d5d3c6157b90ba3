// Bitmap buttons (kinds, modal results, closing) and speed buttons (groups, Down, AllowAllUp).
#include "vcl/Buttons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"
#include "vcl/Forms.h"

using namespace vcl;
using vcltest::TEventLog;

namespace {

using TStrs = std::vector<std::string>;

TEST(TBitBtn, KindsSetCaptionModalResultAndTheFormsButtons) {
  struct TCase {
    TBitBtnKind Kind;
    std::string Caption;
    TModalResult Result;
    bool Default;
    bool Cancel;
  };
  const std::vector<TCase> cases = {
      {bkOK, "OK", mrOk, true, false},       {bkCancel, "Cancel", mrCancel, false, true},
      {bkYes, "&Yes", mrYes, true, false},   {bkNo, "&No", mrNo, false, true},
      {bkAbort, "Abort", mrAbort, false, false}, {bkRetry, "&Retry", mrRetry, false, false},
      {bkIgnore, "&Ignore", mrIgnore, false, false}, {bkAll, "&All", mrAll, false, false},
  };
  // The default and cancel controls and the modal result are state of the form, so every kind gets
  // a new form; otherwise bkAbort would still find what an earlier kind had set. The form owns the
  // button and frees it.
  for (const TCase& c : cases) {
    TForm* form = CreateForm<TForm>(nullptr);
    auto* b = new TBitBtn(form);
    b->SetParent(form);
    b->SetKind(c.Kind);
    EXPECT_EQ(b->Caption(), c.Caption);
    EXPECT_EQ(b->ModalResult(), c.Result);
    EXPECT_EQ(form->DefaultControl() == b, c.Default) << c.Caption;
    EXPECT_EQ(form->CancelControl() == b, c.Cancel) << c.Caption;
    input::Click(b, 5, 5);
    // The click copies the button's result to the form, mrOk for bkOK, though the form was never
    // shown.
    EXPECT_EQ(form->ModalResult(), c.Result) << c.Caption;
    form->Free();
  }
}

TEST(TBitBtn, CloseKindClosesTheForm) {
  TForm* form = CreateForm<TForm>(nullptr);
  form->Show();
  auto* b = new TBitBtn(form);
  b->SetParent(form);
  b->SetKind(bkClose);
  TEventLog ev;
  b->OnClick = ev.Notify("Click");
  input::Click(b, 5, 5);
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(ev.Take(), TStrs{"Click"});
  form->Free();
}

TEST(TSpeedButton, GroupsKeepOneButtonDown) {
  TForm* form = CreateForm<TForm>(nullptr);
  std::vector<TSpeedButton*> b;
  for (int i = 0; i < 3; ++i) {
    b.push_back(new TSpeedButton(form));
    b.back()->SetParent(form);
    b.back()->SetGroupIndex(i < 2 ? 1 : 2);
  }
  auto* plain = new TSpeedButton(form);
  plain->SetParent(form);
  TEventLog ev;
  b[0]->OnClick = ev.Notify("b0");
  // Writes the state as one digit per button in the order b0, b1, b2; plain is left out and
  // checked after the loop.
  auto down = [&] {
    std::string s;
    for (TSpeedButton* x : b) s += x->Down() ? "1" : "0";
    return s;
  };
  struct TCase {
    const char* What;
    std::function<void()> Act;
    std::string Down;
  };
  // The rows build on each other and can't be reordered. From 011, row four sends SetDown(false)
  // to b2 and clicks b1, and neither comes up; row five sets AllowAllUp on b1, whose click then
  // gives 001, while b2 in group 2 stays down.
  const std::vector<TCase> cases = {
      {"a click puts a group button down", [&] { input::Click(b[0], 2, 2); }, "100"},
      {"its group partner takes over", [&] { b[1]->SetDown(true); }, "010"},
      {"another group is independent", [&] { input::Click(b[2], 2, 2); }, "011"},
      {"the last down button stays down", [&] { b[2]->SetDown(false); input::Click(b[1], 2, 2); }, "011"},
      {"AllowAllUp lets it come up", [&] { b[1]->SetAllowAllUp(true); input::Click(b[1], 2, 2); }, "001"},
      {"a button outside any group never stays down", [&] { plain->SetDown(true); input::Click(plain, 2, 2); }, "001"},
  };
  for (const TCase& c : cases) {
    c.Act();
    EXPECT_EQ(down(), c.Down) << c.What;
  }
  EXPECT_FALSE(plain->Down());
  // Coming up because b1 took over fires nothing on b0: the single entry is from the click in the
  // first row.
  EXPECT_EQ(ev.Take(), TStrs{"b0"});
  form->Free();
}

}  // namespace
