// Parents and children, the alignment layout, anchors, inherited fonts and colours, messages and input.
#include "vcl/Controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/Windows.h"

using namespace vcl;

namespace {

// A plain container with a known client size.
TWinControl* MakeParent(int w = 200, int h = 100) {
  // There is no owner, so a test must call Free on the result itself; the children put on it go
  // with it.
  auto* p = new TWinControl(nullptr);
  p->SetBounds(0, 0, w, h);
  return p;
}

// The bounds are set before the alignment, because the layout reads them: alTop keeps the height,
// alLeft keeps the width, and the old position decides the order among controls with the same
// alignment. The child has no owner either and relies on its parent to free it.
TControl* Child(TWinControl* parent, TAlign align, TRect bounds) {
  auto* c = new TControl(nullptr);
  c->SetBoundsRect(bounds);
  c->SetParent(parent);
  c->SetAlign(align);
  return c;
}

// Counts events on any control.
struct TEvents {
  // Entries stay in firing order, so comparing the whole vector checks order and count at once.
  std::vector<std::string> Log;
  void Add(const std::string& s) { Log.push_back(s); }
  // An event here is a plain function plus a self pointer, which is why the handlers are static
  // and cast self back. The TEvents object must outlive any firing of the events that point at it.
  static void Click(void* self, TObject*) { static_cast<TEvents*>(self)->Add("click"); }
  static void Enter(void* self, TObject*) { static_cast<TEvents*>(self)->Add("enter"); }
  static void Leave(void* self, TObject*) { static_cast<TEvents*>(self)->Add("leave"); }
  static void Down(void* self, TObject*, TMouseButton b, TShiftState s, int x, int y) {
    static_cast<TEvents*>(self)->Add("down " + std::to_string(static_cast<int>(b)) + " " + std::to_string(x) + "," +
                                     std::to_string(y) + (s.Contains(ssCtrl) ? " ctrl" : "") +
                                     (s.Contains(ssDouble) ? " double" : ""));
  }
  static void KeyDown(void* self, TObject* sender, uint16_t& key, TShiftState shift) {
    auto* e = static_cast<TEvents*>(self);
    e->Add(static_cast<TComponent*>(sender)->Name() + " key " + std::to_string(key) + (shift.Contains(ssShift) ? " shift" : ""));
    // The key comes by reference, and a handler that sets it to 0 stops it from going further. The
    // KeyPreview test relies on this to keep X (88) from the edit.
    if (key == 'X') key = 0;  // eaten
  }
  static void Wheel(void* self, TObject*, TShiftState, int delta, TPoint, bool& handled) {
    static_cast<TEvents*>(self)->Add("wheel " + std::to_string(delta));
    // Marks the wheel as used up, so the control that called the handler does not offer it to its
    // own parent.
    handled = true;
  }
};

}  // namespace

// One row of the layout table. The parent is 200 x 100 in each row, and what varies is its padding
// and the margins of the top control.
struct TAlignCase {
  const char* Name;
  TRect Padding;         // left, top, right, bottom
  bool WithMargins;      // margins of 3 on the top control
  std::vector<TRect> Expected;  // top, bottom, left, right, client
};

// The area left over shrinks in the order top and bottom, left and right, client. With padding 5,
// 6, 7, 8 it starts as (5, 6)-(193, 92). Top takes 20 down to y = 26, bottom takes 10 up to y =
// 82, left ends at x = 35, right starts at x = 153, and the client gets (35, 26)-(153, 82).
TEST(TWinControl, AlignmentLayoutTable) {
  const TAlignCase cases[] = {
      {"plain", {0, 0, 0, 0}, false,
       {{0, 0, 200, 20}, {0, 90, 200, 100}, {0, 20, 30, 90}, {160, 20, 200, 90}, {30, 20, 160, 90}}},
      {"padding", {5, 6, 7, 8}, false,
       {{5, 6, 193, 26}, {5, 82, 193, 92}, {5, 26, 35, 82}, {153, 26, 193, 82}, {35, 26, 153, 82}}},
      {"margins on top", {0, 0, 0, 0}, true,
       {{3, 3, 197, 23}, {0, 90, 200, 100}, {0, 26, 30, 90}, {160, 26, 200, 90}, {30, 26, 160, 90}}},
  };
  for (const TAlignCase& c : cases) {
    TWinControl* p = MakeParent();
    p->Padding()->SetBounds(c.Padding.Left, c.Padding.Top, c.Padding.Right, c.Padding.Bottom);
    TControl* top = Child(p, alTop, {0, 0, 50, 20});
    // Set after the control was aligned, so the change itself has to lay the parent out again.
    // Margins of 3 put the 20 pixel high control at y 3 to 23 and start the next one at 26.
    top->SetAlignWithMargins(c.WithMargins);
    TControl* bottom = Child(p, alBottom, {0, 0, 50, 10});
    TControl* left = Child(p, alLeft, {0, 0, 30, 5});
    TControl* right = Child(p, alRight, {0, 0, 40, 5});
    TControl* client = Child(p, alClient, {0, 0, 1, 1});
    // Read after the last child is in place, because each added control can move the ones before
    // it.
    std::vector<TRect> got{top->BoundsRect(), bottom->BoundsRect(), left->BoundsRect(), right->BoundsRect(),
                           client->BoundsRect()};
    EXPECT_EQ(got, c.Expected) << c.Name;
    p->Free();
  }
}

// Checks that several alTop controls stack by their current Top, and that hiding one or resizing
// the parent lays out the rest anew.
TEST(TWinControl, AlignedControlsFollowTheirOrderAndTheParentsSize) {
  TWinControl* p = MakeParent();
  TControl* a = Child(p, alTop, {0, 0, 10, 10});
  TControl* b = Child(p, alTop, {0, 50, 10, 65});  // further down: stays below a
  EXPECT_EQ(a->Top(), 0);
  EXPECT_EQ(b->Top(), 10);
  // A control newly aligned at the same place as another goes first, as in the VCL.
  TControl* c = Child(p, alTop, {0, 0, 10, 5});
  // The new control asks for Top 0, which a already has, and wins the place. Its 5 pixels push a
  // to 5 and b to 5 + 10 = 15.
  EXPECT_EQ(c->Top(), 0);
  EXPECT_EQ(a->Top(), 5);
  EXPECT_EQ(b->Top(), 15);
  // Hidden controls take no room; the parent growing widens everything aligned.
  a->SetVisible(false);
  // Without a's 10 pixels, b moves up directly below c, from 15 to 5.
  EXPECT_EQ(b->Top(), 5);
  p->SetWidth(300);
  EXPECT_EQ(b->Width(), 300);
  TControl* client = Child(p, alClient, {0, 0, 1, 1});
  p->SetHeight(120);
  // The client begins under c (5 high) and b (15 high), so at 20, and reaches down to the new
  // height of 120.
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 20, 300, 120}));
  p->Free();
}

// The parent grows by 100 in width and 40 in height. An anchored edge keeps its distance to the
// parent's same edge, so anchoring two opposite edges stretches the control.
TEST(TWinControl, AnchorsKeepDistancesWhenTheParentResizes) {
  TWinControl* p = MakeParent(200, 100);
  TControl* fixed = Child(p, alNone, {10, 10, 30, 30});
  TControl* right = Child(p, alNone, {150, 10, 190, 30});
  // With akRight but not akLeft the control moves instead of stretching: 150 + 100 = 250, and the
  // width stays 40.
  right->SetAnchors({akTop, akRight});
  TControl* stretch = Child(p, alNone, {10, 50, 190, 60});
  stretch->SetAnchors({akLeft, akRight, akTop, akBottom});
  TControl* floating = Child(p, alNone, {90, 40, 110, 60});
  // With no anchors the control moves by half of the growth in each direction: 90 + 50 = 140 and
  // 40 + 20 = 60.
  floating->SetAnchors({});
  p->SetBounds(0, 0, 300, 140);
  EXPECT_EQ(fixed->BoundsRect(), (TRect{10, 10, 30, 30}));
  EXPECT_EQ(right->BoundsRect(), (TRect{250, 10, 290, 30}));
  EXPECT_EQ(stretch->BoundsRect(), (TRect{10, 50, 290, 100}));
  EXPECT_EQ(floating->BoundsRect(), (TRect{140, 60, 160, 80}));
  // Shrinking back restores every control exactly (no drift).
  p->SetBounds(0, 0, 200, 100);
  EXPECT_EQ(right->BoundsRect(), (TRect{150, 10, 190, 30}));
  EXPECT_EQ(floating->BoundsRect(), (TRect{90, 40, 110, 60}));
  p->Free();
}

// Owner and parent are separate links. The owner counts components, the parent counts controls,
// and a control that dies has to leave both lists.
TEST(TControl, AFreedControlLeavesItsParentAndItsOwner) {
  TForm* form = CreateForm<TForm>(nullptr);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* label = new TLabel(form);
  label->SetParent(panel);
  auto* unowned = new TButton(nullptr);
  unowned->SetParent(panel);
  // The panel and the label count here; the button was made without an owner, so the form's
  // component list does not know it.
  ASSERT_EQ(form->ComponentCount(), 2);
  label->Free();
  // The unowned button is what remains on the panel.
  EXPECT_EQ(panel->ControlCount(), 1);
  EXPECT_EQ(form->ComponentCount(), 1);
  // Freeing the parent frees its children, owned or not; the owner's list loses the panel.
  panel->Free();
  EXPECT_EQ(form->ComponentCount(), 0);
  EXPECT_EQ(form->ControlCount(), 0);
  form->Free();
}

// Font changes on the parent reach the child while ParentFont is on, and changing the child's own
// font turns it off.
TEST(TControl, ParentFontAndColorFollowTheParentUntilSetOwn) {
  TWinControl* p = MakeParent();
  auto* child = new TLabel(nullptr);
  child->SetParent(p);
  p->Font()->SetName("Consolas");
  p->Font()->SetHeight(-20);
  p->SetColor(clRed);
  EXPECT_EQ(child->Font()->Name(), "Consolas");
  EXPECT_EQ(child->Font()->Height(), -20);
  EXPECT_EQ(child->Color(), clRed);  // labels take their parent's colour
  // Changing one attribute detaches the whole font. The name stays at the inherited Consolas even
  // when the parent later moves to Arial.
  child->Font()->SetStyle({fsBold});
  EXPECT_FALSE(child->ParentFont());
  p->Font()->SetName("Arial");
  EXPECT_EQ(child->Font()->Name(), "Consolas");
  // Switching back takes over the parent's present font at once, without waiting for its next
  // change.
  child->SetParentFont(true);
  EXPECT_EQ(child->Font()->Name(), "Arial");
  p->Free();
}

// A new button has an empty name and an empty caption, so they agree and the first SetName fills
// both. After "&OK" they differ, and renaming leaves the caption alone.
TEST(TControl, NamingAControlSetsItsCaptionWhileTheyAgree) {
  TButton b(nullptr);
  b.SetName("Button1");
  EXPECT_EQ(b.Caption(), "Button1");
  b.SetCaption("&OK");
  b.SetName("OkButton");
  EXPECT_EQ(b.Caption(), "&OK");
}

TEST(TControl, MouseInputReachesControlsThroughTheirParent) {
  TWinControl* p = MakeParent();
  auto* inner = new TLabel(nullptr);
  // Auto-sizing would fit the label to its text; the test needs the fixed 40 x 30 area to aim at.
  inner->SetAutoSize(false);
  inner->SetBounds(50, 20, 40, 30);
  inner->SetParent(p);
  TEvents ev;
  inner->OnClick = TNotifyEvent(&TEvents::Click, &ev);
  inner->OnMouseDown = TMouseEvent(&TEvents::Down, &ev);
  inner->OnMouseEnter = TNotifyEvent(&TEvents::Enter, &ev);
  inner->OnMouseLeave = TNotifyEvent(&TEvents::Leave, &ev);
  // Messages sent to the parent's window at the label's place reach the label in its coordinates.
  input::MouseMove(p, 55, 25);
  // The label sits at (50, 20), so the parent's point (60, 30) arrives as (10, 10). The 0 in the
  // log is mbLeft.
  input::Click(p, 60, 30, mbLeft, {ssCtrl});
  // This point is outside the label, which gives the leave event, though the message again goes to
  // the parent.
  input::MouseMove(p, 5, 5);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"enter", "down 0 10,10 ctrl", "click", "leave"}));
  // A release outside the control is no click.
  ev.Log.clear();
  input::MouseDown(inner, mbLeft, 5, 5);
  // x = 100 is beyond the label's width of 40. The release still ends the press, but OnClick needs
  // it to happen over the control.
  input::MouseUp(inner, mbLeft, 100, 5);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"down 0 5,5"}));
  // Disabled controls ignore the mouse.
  ev.Log.clear();
  inner->SetEnabled(false);
  input::Click(inner, 5, 5);
  EXPECT_TRUE(ev.Log.empty());
  p->Free();
}

// Follows the capture through a windowed control, a windowless one, one without the style flag,
// and a bare window handle.
TEST(TControl, TheLeftButtonHoldsTheMouseCaptureUntilItIsReleased) {
  TWinControl* p = MakeParent();
  auto* panel = new TPanel(nullptr);
  panel->SetBounds(0, 0, 50, 50);
  panel->SetParent(p);
  auto* label = new TLabel(nullptr);
  label->SetAutoSize(false);
  label->SetBounds(100, 10, 40, 30);
  label->SetParent(p);
  // The capture is shared by the whole process, so one left behind by an earlier test would spoil
  // the checks below.
  ASSERT_EQ(GetCapture(), nullptr);

  input::MouseDown(panel, mbLeft, 5, 5);
  EXPECT_EQ(GetCapture(), panel->Handle());
  EXPECT_TRUE(panel->MouseCapture());
  input::MouseUp(panel, mbLeft, 80, 5);  // released outside: still released
  EXPECT_EQ(GetCapture(), nullptr);

  // A windowless control captures through its parent's window; the right button takes no capture.
  input::MouseDown(p, mbLeft, 110, 20);
  EXPECT_EQ(GetCapture(), p->Handle());
  EXPECT_EQ(GetCaptureControl(), label);
  input::MouseUp(p, mbLeft, 110, 20);
  input::MouseDown(panel, mbRight, 5, 5);
  EXPECT_EQ(GetCapture(), nullptr);

  // Without csCaptureMouse nothing captures; a freed control gives the capture back.
  panel->SetControlStyle(panel->ControlStyle() - TControlStyle{csCaptureMouse});
  input::MouseDown(panel, mbLeft, 5, 5);
  EXPECT_EQ(GetCapture(), nullptr);
  // The label still has csCaptureMouse, so it captures where the panel just did not. It is then
  // freed with the button down.
  input::MouseDown(label, mbLeft, 5, 5);
  ASSERT_EQ(GetCaptureControl(), label);
  label->Free();
  EXPECT_EQ(GetCapture(), nullptr);

  // A window without a control holds it until it dies.
  HWND hidden = rtl::AllocateHWnd([](TMessage&) {});
  // SetCapture returns the previous holder, and null here shows that freeing the label really
  // cleared it.
  EXPECT_EQ(SetCapture(hidden), nullptr);
  EXPECT_EQ(GetCapture(), hidden);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  rtl::DeallocateHWnd(hidden);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(SetCapture(panel->Handle()), nullptr);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  p->Free();
}

// The panel has no wheel handler, so the message climbs to the parent, whose handler logs the same
// delta of -120, one notch towards the user.
TEST(TControl, UnhandledWheelGoesToTheParent) {
  TWinControl* p = MakeParent();
  auto* c = new TPanel(nullptr);
  c->SetParent(p);
  TEvents ev;
  p->OnMouseWheel = TMouseWheelEvent(&TEvents::Wheel, &ev);
  input::MouseWheel(c, -120, 3, 3);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"wheel -120"}));
  p->Free();
}

// WindowProc can be replaced at run time. A hook sees messages first and decides whether the
// former procedure gets them.
TEST(TControl, WindowProcCanBeHookedAndChained) {
  TButton b(nullptr);
  std::vector<UINT> seen;
  // Kept so that the hook can pass on what it does not answer; without it the button would lose
  // its normal behaviour.
  TWndMethod old = b.WindowProc;
  b.WindowProc = [&](TMessage& m) {
    seen.push_back(m.Msg);
    // Answered here and not chained, so Perform returns this Result.
    if (m.Msg == WM_USER + 1) {
      m.Result = 42;
      return;
    }
    old(m);
  };
  TEvents ev;
  b.OnClick = TNotifyEvent(&TEvents::Click, &ev);
  EXPECT_EQ(b.Perform(WM_USER + 1), 42);
  // The hook lets this one through, and the old procedure turns it into OnClick.
  b.Perform(BM_CLICK);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, BM_CLICK}));
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"click"}));
  b.SetCaption("x");
  // Changing the caption notifies the control by a message that also passes through the replaced
  // WindowProc.
  EXPECT_EQ(seen.back(), CM_TEXTCHANGED);
}

// A key goes to the form's handler first when KeyPreview is on, then to the focused control, and
// Enter or Escape may end up at the default or cancel button.
TEST(TWinControl, KeysGoThroughKeyPreviewThenTheControlThenDialogKeys) {
  TForm* form = CreateForm<TForm>(nullptr);
  form->SetName("Form");
  auto* edit = new TEdit(form);
  edit->SetName("Edit");
  edit->SetParent(form);
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  auto* cancel = new TButton(form);
  cancel->SetParent(form);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  TEvents ev;
  form->SetKeyPreview(true);
  form->OnKeyDown = TKeyEvent(&TEvents::KeyDown, &ev);
  edit->OnKeyDown = TKeyEvent(&TEvents::KeyDown, &ev);

  input::KeyDown(edit, 'A', {ssShift});
  input::KeyDown(edit, 'X');  // the form eats it
  // 65 is A and reaches both handlers. 88 is X, which the form's handler sets to 0, so the edit
  // logs nothing for it.
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"Form key 65 shift", "Edit key 65 shift", "Form key 88"}));

  // Enter in the edit clicks the default button, which hands its ModalResult to the form; Escape
  // does the same with the cancel button.
  input::Key(edit, VK_RETURN);
  EXPECT_EQ(form->ModalResult(), mrOk);
  input::Key(edit, VK_ESCAPE);
  EXPECT_EQ(form->ModalResult(), mrCancel);

  // A control that wants every key keeps Enter from the default button.
  form->SetModalResult(mrNone);
  edit->WindowProc = [edit, old = edit->WindowProc](TMessage& m) {
    // The control is asked by this message whether it wants dialog keys itself. The other messages
    // go on to the old procedure, so typing still works below.
    if (m.Msg == WM_GETDLGCODE) {
      m.Result = DLGC_WANTALLKEYS;
      return;
    }
    old(m);
  };
  input::Key(edit, VK_RETURN);
  EXPECT_EQ(form->ModalResult(), mrNone);
  input::Key(edit, 'H');
  input::Key(edit, 'I', {ssShift});
  EXPECT_EQ(edit->Text(), "hI");
  form->Free();
}

// Checks that moving the focus fires OnExit on the old control before OnEnter on the new one, and
// that form and Screen agree on the active control.
TEST(TWinControl, FocusMovesWithEnterAndExit) {
  TForm* form = CreateForm<TForm>(nullptr);
  auto* a = new TEdit(form);
  a->SetParent(form);
  auto* b = new TEdit(form);
  b->SetParent(form);
  EXPECT_THROW(a->SetFocus(), rtl::EInvalidOperation);  // the form is not visible yet
  form->Show();
  TEvents ev;
  a->OnExit = TNotifyEvent(&TEvents::Leave, &ev);
  b->OnEnter = TNotifyEvent(&TEvents::Enter, &ev);
  a->SetFocus();
  b->SetFocus();
  EXPECT_TRUE(b->Focused());
  EXPECT_EQ(form->ActiveControl(), b);
  EXPECT_EQ(Screen->ActiveControl(), b);
  // Focusing a logs nothing, because a has just OnExit connected and b just OnEnter.
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"leave", "enter"}));
  b->Free();
  // The form must drop its pointer when the focused control dies, or it would refer to freed
  // memory.
  EXPECT_EQ(form->ActiveControl(), nullptr);
  form->Free();
}

// The form owns none of these controls: the inner ones belong to panel and inner. It still has to
// forget its active and default controls when they die deep inside a freed container.
TEST(TWinControl, AFocusedControlFreedWithItsContainerIsForgottenByTheForm) {
  TForm* form = CreateForm<TForm>(nullptr);
  // The container is owned elsewhere (as a frame of the IDE's options dialog): its children go with it.
  auto* panel = new TPanel(nullptr);
  panel->SetParent(form);
  auto* inner = new TPanel(panel);
  inner->SetParent(panel);
  auto* edit = new TEdit(inner);
  edit->SetParent(inner);
  auto* ok = new TButton(inner);
  ok->SetParent(inner);
  ok->SetDefault(true);
  form->Show();
  edit->SetFocus();
  ASSERT_EQ(form->ActiveControl(), edit);
  panel->Free();
  EXPECT_EQ(form->ActiveControl(), nullptr);
  EXPECT_EQ(form->DefaultControl(), nullptr);
  // Showing the form again must not reach the freed edit.
  form->Hide();
  form->Show();
  form->Free();
}

// Adds up the offsets of nested controls to screen coordinates and back, and checks the form's
// frame and the scaling.
TEST(TControl, CoordinatesScreenAndScaling) {
  TForm* form = CreateForm<TForm>(nullptr);
  form->SetBounds(100, 100, 400, 300);
  EXPECT_EQ(form->ClientWidth(), 400 - 2 * kFormFrameWidth);
  EXPECT_EQ(form->ClientHeight(), 300 - 2 * kFormFrameWidth - kFormCaptionHeight);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(10, 20, 100, 50);
  auto* label = new TLabel(form);
  label->SetParent(panel);
  label->SetBounds(5, 6, 10, 10);
  // The form's client area starts 8 to the right of and 31 below its corner. With the panel at
  // (10, 20), the label at (5, 6) and the point (1, 2), this gives (124, 159).
  EXPECT_EQ(label->ClientToScreen({1, 2}), (TPoint{100 + 8 + 10 + 5 + 1, 100 + 31 + 20 + 6 + 2}));
  EXPECT_EQ(label->ScreenToClient(label->ClientToScreen({7, 9})), (TPoint{7, 9}));
  form->SetClientWidth(500);
  // A client width of 500 plus a frame of 8 on both sides.
  EXPECT_EQ(form->Width(), 516);
  EXPECT_EQ(label->CurrentPPI(), 96);
  form->SetCurrentPPI(144);
  // The label takes the resolution from its form: 10 * 144 / 96 = 15.
  EXPECT_EQ(label->ScaleValue(10), 15);
  form->Free();
}

// Windows are made at the first call of Handle, so reading it changes state. HandleAllocated asks
// without creating one.
TEST(TWinControl, HandlesAreCreatedOnDemandAndDieWithTheControl) {
  TForm* form = CreateForm<TForm>(nullptr);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  EXPECT_FALSE(panel->HandleAllocated());
  HWND ph = panel->Handle();
  EXPECT_TRUE(form->HandleAllocated());  // a child's window needs its parent's
  EXPECT_TRUE(IsWindow(ph));
  EXPECT_EQ(GetParent(ph), form->Handle());
  // A control put on a parent with a window gets one at once.
  auto* button = new TButton(form);
  button->SetParent(panel);
  EXPECT_TRUE(button->HandleAllocated());
  HWND fh = form->Handle();
  // Destroys the form's window together with those of its children. Handles fetched earlier become
  // stale, and the next Handle call yields new ones.
  form->RecreateWnd();
  EXPECT_FALSE(IsWindow(fh));
  EXPECT_FALSE(IsWindow(ph));
  EXPECT_NE(form->Handle(), fh);
  EXPECT_TRUE(IsWindow(panel->Handle()));
  // Fetched after the recreation, since the button's earlier window went down with the form's.
  HWND bh = button->Handle();
  button->Free();
  EXPECT_FALSE(IsWindow(bh));
  HWND last = form->Handle();
  form->Free();
  EXPECT_FALSE(IsWindow(last));
}

TEST(TControl, ControlsPaintIntoTheirRecordingCanvas) {
  TWinControl* p = MakeParent();
  auto* panel = new TPanel(nullptr);
  panel->SetParent(p);
  panel->SetBounds(0, 0, 100, 40);
  panel->SetCaption("Hi");
  // Repaint records the drawing operations, which can then be inspected instead of pixels.
  panel->Repaint();
  std::vector<std::string> texts = panel->RecordingCanvas()->Texts();
  EXPECT_EQ(texts, (std::vector<std::string>{"Hi"}));
  // Centred: two glyphs of 6 pixels in a 98-pixel-wide inner area, one 15-pixel line in 38.
  const TCanvasOp* text = nullptr;
  for (const TCanvasOp& op : panel->RecordingCanvas()->Ops())
    if (op.Kind == TCanvasOpKind::Text) text = &op;
  ASSERT_NE(text, nullptr);
  // Works out to (44, 12)-(56, 27). The leading 1 is the bevel, and (38 - 15) / 2 is integer
  // division, so 11.
  EXPECT_EQ(text->Rect, (TRect{1 + (98 - 12) / 2, 1 + (38 - 15) / 2, 1 + (98 - 12) / 2 + 12, 1 + (38 - 15) / 2 + 15}));
  p->Free();
}

// Assigning ShowHint on a control cuts it off from its parent, as the font does. A change at the
// top passes through the panel to the label inside it.
TEST(TControl, ShowHintFollowsTheParentUntilSetOwn) {
  TWinControl* p = MakeParent();
  auto* panel = new TPanel(nullptr);
  panel->SetParent(p);
  auto* inner = new TLabel(nullptr);
  inner->SetParent(panel);
  auto* own = new TLabel(nullptr);
  own->SetParent(panel);
  own->SetShowHint(false);
  p->SetShowHint(true);
  EXPECT_TRUE(panel->ShowHint());
  EXPECT_TRUE(inner->ShowHint());
  EXPECT_FALSE(own->ShowHint());
  EXPECT_FALSE(own->ParentShowHint());
  p->SetShowHint(false);
  EXPECT_FALSE(inner->ShowHint());
  p->Free();
}

// The limits apply when they are set, in SetBounds, and in the alignment layout.
TEST(TControl, ConstraintsLimitEverySizing) {
  TWinControl* p = MakeParent(200, 100);
  TControl* c = Child(p, alNone, {0, 0, 50, 50});
  c->Constraints()->SetMinWidth(30);
  c->Constraints()->SetMaxHeight(40);
  EXPECT_EQ(c->Height(), 40);  // applied at once
  c->SetBounds(0, 0, 10, 90);
  // The requested 10 is raised to the minimum of 30, and the requested 90 is cut to the maximum of
  // 40.
  EXPECT_EQ(c->Width(), 30);
  EXPECT_EQ(c->Height(), 40);
  c->SetAlign(alClient);  // alignment respects them too
  // alClient would give 200 x 100. The width has no upper limit and follows, while the height
  // stays at 40.
  EXPECT_EQ(c->Height(), 40);
  EXPECT_EQ(c->Width(), 200);
  p->Free();
}
