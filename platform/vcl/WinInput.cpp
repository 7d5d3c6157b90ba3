// SendInput, the window at a point, client and screen coordinates, thread input and focus, screen metrics.
#include "vcl/WinInput.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "rtl/MainLoop.h"
#include "rtl/Threads.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/WindowCalls.h"
#include "vcl/WindowTable.h"
#include "vcl/Windows.h"

namespace vcl {

namespace {

// The system's input state: where the cursor is and which modifier keys are down. Read and changed on the
// main thread, where the queued events are delivered.
struct TInputState {
  TPoint Cursor;
  // These flags outlast a single SendInput call: a Shift press sent in one call still applies to
  // keys sent in the next, until its release is delivered.
  bool Shift = false, Ctrl = false, Alt = false, Win = false;
};

// The state is allocated once and never freed, so no destructor at program exit can pull it away
// from an event that is still running.
TInputState& State() {
  static auto* state = new TInputState;
  return *state;
}

// Guards gAttached, which callers reach from their own threads without passing through the main
// loop.
std::mutex gAttachLock;
std::set<std::pair<DWORD, DWORD>> gAttached;  // (thread, thread), the smaller id first

TShiftState HeldShift() {
  const TInputState& s = State();
  TShiftState shift;
  if (s.Shift) shift.Include(ssShift);
  if (s.Ctrl) shift.Include(ssCtrl);
  if (s.Alt) shift.Include(ssAlt);
  return shift;
}

DWORD ThreadOf(HWND hwnd) { return GetWindowThreadProcessId(hwnd, nullptr); }

// Only direct attachments count: with 1 attached to 2 and 2 to 3, threads 1 and 3 still do not
// share input. The ids are put in order first, so asking for (9, 4) looks up the stored pair (4,
// 9).
bool ThreadsShareInput(DWORD a, DWORD b) {
  if (a == b) return true;
  std::lock_guard guard(gAttachLock);
  return gAttached.count({std::min(a, b), std::max(a, b)}) != 0;
}

HWND FocusedHandle() {
  TWinControl* focused = Screen ? Screen->ActiveControl() : nullptr;
  if (focused && focused->HandleAllocated()) return focused->Handle();
  return nullptr;
}

// The window keys go to: the focused control of the foreground window, else that window.
TWinControl* KeyTarget() {
  // A focused control counts only while its root is the foreground window. Otherwise the key goes
  // to the foreground window itself, and with no foreground window it has no target.
  HWND foreground = GetForegroundWindow();
  HWND focus = FocusedHandle();
  if (focus && foreground && GetAncestor(focus, GA_ROOT) == foreground) return FindControl(focus);
  return foreground ? FindControl(foreground) : nullptr;
}

// Returns 0 for a key that types nothing, which DeliverKey takes as no WM_CHAR. Ctrl or Alt held
// suppresses the character, even for Enter or Space.
char16_t TranslatedChar(uint16_t key, TShiftState shift) {
  if (shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return 0;
  if (key == VK_RETURN) return u'\r';
  if (key == VK_ESCAPE) return 0x1B;
  if (key == VK_BACK) return 0x08;
  if (key == VK_SPACE) return u' ';
  // The string is indexed by the digit, following the US layout: '2' with Shift reads index 2 and
  // gives '@'.
  if (key >= '0' && key <= '9') return shift.Contains(ssShift) ? u")!@#$%^&*("[key - '0'] : key;
  // Letter key codes equal the capital letters, so adding 32 gives the small one: 65 ('A') becomes
  // 97 ('a').
  if (key >= 'A' && key <= 'Z') return shift.Contains(ssShift) ? key : static_cast<char16_t>(key + 32);
  return 0;
}

void DeliverKey(const KEYBDINPUT& k) {
  TInputState& s = State();
  const bool up = (k.dwFlags & KEYEVENTF_KEYUP) != 0;
  TWinControl* target = KeyTarget();
  if (k.dwFlags & KEYEVENTF_UNICODE) {
    // The release half of a Unicode pair is ignored, so down and up type one character. No key
    // down or key up handler runs, and the modifier flags stay as they are.
    if (!up && target) input::KeyPress(target, static_cast<char16_t>(k.wScan));
    return;
  }
  const uint16_t key = k.wVk;
  // The modifiers are updated before the target is checked, so a release that arrives while no
  // window can take keys still clears its flag.
  switch (key) {
    case VK_SHIFT: s.Shift = !up; break;
    case VK_CONTROL: s.Ctrl = !up; break;
    case VK_MENU: s.Alt = !up; break;
    case VK_LWIN: s.Win = !up; break;
    default: break;
  }
  if (!target) return;
  // Read after the switch, so pressing Shift reports ssShift as held and releasing it does not.
  const TShiftState shift = HeldShift();
  if (up) {
    input::KeyUp(target, key, shift);
    return;
  }
  // The handle is kept because a key down handler may destroy the control; FindControl then
  // decides whether there is still one to receive the character.
  const HWND window = target->Handle();
  input::KeyDown(target, key, shift);
  // As TranslateMessage does: a key that types a character follows with WM_CHAR to the same window.
  if (char16_t ch = TranslatedChar(key, shift))
    if (TWinControl* still = FindControl(window)) input::KeyPress(still, ch);
}

// The control under the cursor and the cursor in its client coordinates.
TWinControl* MouseTarget(TPoint& client) {
  HWND hwnd = WindowFromPoint(State().Cursor);
  TWinControl* control = hwnd ? FindControl(hwnd) : nullptr;
  if (!control) return nullptr;
  client = control->ScreenToClient(State().Cursor);
  return control;
}

struct TPress {
  HWND Window = nullptr;
  TPoint At;
  // Holds the MOUSEEVENTF down flag of the press, not a TMouseButton; 0 matches no button.
  DWORD Button = 0;
};

// The move is applied before the buttons, so an event carrying both clicks at the new position.
// The last parameter carries the previous press from event to event within one batch.
void DeliverMouse(const MOUSEINPUT& m, TPress& last) {
  TInputState& s = State();
  if (m.dwFlags & MOUSEEVENTF_MOVE) {
    if (m.dwFlags & MOUSEEVENTF_ABSOLUTE) {
      const bool virtualDesk = (m.dwFlags & MOUSEEVENTF_VIRTUALDESK) != 0;
      const int left = virtualDesk ? GetSystemMetrics(SM_XVIRTUALSCREEN) : 0;
      const int top = virtualDesk ? GetSystemMetrics(SM_YVIRTUALSCREEN) : 0;
      const int width = GetSystemMetrics(virtualDesk ? SM_CXVIRTUALSCREEN : SM_CXSCREEN);
      const int height = GetSystemMetrics(virtualDesk ? SM_CYVIRTUALSCREEN : SM_CYSCREEN);
      // Scaling by width - 1 makes 65535 land on the last pixel: with a width of 1920, dx 0 gives
      // column 0 and dx 65535 gives 1919.
      s.Cursor = {left + MulDiv(m.dx, std::max(width - 1, 1), 65535), top + MulDiv(m.dy, std::max(height - 1, 1), 65535)};
    } else {
      s.Cursor = {s.Cursor.X + m.dx, s.Cursor.Y + m.dy};
    }
    TPoint client;
    if (TWinControl* c = MouseTarget(client)) input::MouseMove(c, client.X, client.Y, HeldShift());
  }
  static const struct {
    DWORD Flag;
    TMouseButton Button;
    bool Down;
  } kButtons[] = {{MOUSEEVENTF_LEFTDOWN, mbLeft, true},    {MOUSEEVENTF_LEFTUP, mbLeft, false},
                  {MOUSEEVENTF_RIGHTDOWN, mbRight, true},  {MOUSEEVENTF_RIGHTUP, mbRight, false},
                  {MOUSEEVENTF_MIDDLEDOWN, mbMiddle, true}, {MOUSEEVENTF_MIDDLEUP, mbMiddle, false}};
  // Down precedes up for each button in the table, so one event with both flags makes a complete
  // click.
  for (const auto& b : kButtons) {
    if (!(m.dwFlags & b.Flag)) continue;
    TPoint client;
    TWinControl* c = MouseTarget(client);
    if (!c) continue;
    const HWND window = c->Handle();
    if (!b.Down) {
      input::MouseUp(c, b.Button, client.X, client.Y, HeldShift());
      continue;
    }
    // A release leaves last alone, so down, up, down at one spot still pairs the two presses. No
    // time limit is applied.
    const bool second = last.Window == window && last.Button == b.Flag && last.At == s.Cursor;
    if (second) {
      const UINT msg = b.Button == mbLeft ? WM_LBUTTONDBLCLK : b.Button == mbRight ? WM_RBUTTONDBLCLK : WM_MBUTTONDBLCLK;
      TMessage dbl{msg, b.Button == mbLeft ? MK_LBUTTON : b.Button == mbRight ? MK_RBUTTON : MK_MBUTTON,
                   MAKELPARAM(client.X, client.Y), 0};
      c->Perform(dbl);
      // Clearing the record makes a third press an ordinary one: four presses at one spot give
      // down, double, down, double.
      last = {};
    } else {
      // What the system and the native controls do on a press: the window comes to the front and a control
      // that takes the focus gets it.
      if (HWND root = GetAncestor(window, GA_ROOT); root && GetForegroundWindow() != root) SetForegroundWindow(root);
      if (TWinControl* still = FindControl(window); still && still->TabStop() && still->CanFocus() && !still->Focused())
        still->SetFocus();
      // Activation and focus changes run handlers that may destroy the control, so it is looked up
      // again by handle before the press is delivered.
      c = FindControl(window);
      if (!c) continue;
      input::MouseDown(c, b.Button, client.X, client.Y, HeldShift());
      last = {window, s.Cursor, b.Flag};
    }
  }
}

}  // namespace

UINT SendInput(UINT count, const INPUT* inputs, int size) {
  if (!inputs || size != static_cast<int>(sizeof(INPUT))) return 0;
  // The events are copied because the caller's array may be gone by the time the main thread
  // delivers them.
  std::vector<INPUT> events(inputs, inputs + count);
  // The whole batch is one queued call, which keeps its events in order and lets them share one
  // TPress.
  const bool queued = rtl::MainLoop::Post([events] {
    TPress last;
    for (const INPUT& e : events) {
      try {
        if (e.type == INPUT_KEYBOARD) DeliverKey(e.ki);
        else if (e.type == INPUT_MOUSE) DeliverMouse(e.mi, last);
      } catch (...) {
        // A handler's failure ends that event only, as an unhandled exception in a message handler would.
      }
    }
  });
  return queued ? count : 0;
}

bool GetCursorPos(TPoint* point) {
  if (!point) return false;
  *point = rtl::MainLoop::Call([] { return State().Cursor; });
  return true;
}

bool SetCursorPos(int x, int y) {
  // Only the stored position changes; no mouse move is delivered to the control now under the
  // cursor.
  return rtl::MainLoop::Call([x, y] {
    State().Cursor = {x, y};
    return true;
  });
}

bool ClientToScreen(HWND hwnd, TPoint* point) {
  TPoint origin;
  if (!point || !GetClientOriginOnScreen(hwnd, &origin)) return false;
  point->X += origin.X;
  point->Y += origin.Y;
  return true;
}

bool ScreenToClient(HWND hwnd, TPoint* point) {
  TPoint origin{0, 0};
  // Converting the client point (0, 0) yields the window's origin on screen. With the origin at
  // (100, 50), the screen point (130, 90) becomes (30, 40).
  if (!point || !ClientToScreen(hwnd, &origin)) return false;
  point->X -= origin.X;
  point->Y -= origin.Y;
  return true;
}

namespace {
constexpr DWORD kTransparent = 0x00000020;  // WS_EX_TRANSPARENT
}  // namespace

HWND ChildWindowFromPointEx(HWND parent, TPoint point, UINT flags) {
  wintable::TRecord r;
  if (!wintable::Get(parent, r)) return nullptr;
  TPoint screen = point;
  if (!ClientToScreen(parent, &screen)) return nullptr;
  if (!r.Rect.Contains(screen)) return nullptr;
  // Children are tried from last to first, so where siblings overlap the later one wins. A child
  // excluded by flags lets the search go on to those before it.
  for (auto it = r.Children.rbegin(); it != r.Children.rend(); ++it) {
    wintable::TRecord c;
    if (!wintable::Get(*it, c) || !c.Rect.Contains(screen)) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !c.Visible) continue;
    if ((flags & CWP_SKIPDISABLED) && !c.Enabled) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (c.ExStyle & kTransparent)) continue;
    return *it;
  }
  return parent;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(rtl::TThread::CurrentThreadId()); }

bool AttachThreadInput(DWORD idAttach, DWORD idAttachTo, bool attach) {
  if (idAttach == 0 || idAttachTo == 0 || idAttach == idAttachTo) return false;
  std::lock_guard guard(gAttachLock);
  const std::pair<DWORD, DWORD> key{std::min(idAttach, idAttachTo), std::max(idAttach, idAttachTo)};
  if (attach) {
    // Attaching the same pair again succeeds but stores nothing new, so a single detach ends the
    // sharing however often it was attached.
    gAttached.insert(key);
    return true;
  }
  return gAttached.erase(key) != 0;
}

HWND GetFocus() {
  HWND focus = rtl::MainLoop::Call([] { return FocusedHandle(); });
  if (!focus) return nullptr;
  // The thread comparison stays outside the call above, since inside it GetCurrentThreadId would
  // name the main thread instead of the caller.
  return ThreadsShareInput(GetCurrentThreadId(), ThreadOf(focus)) ? focus : nullptr;
}

HWND SetFocus(HWND hwnd) {
  return rtl::MainLoop::Call([hwnd]() -> HWND {
    HWND before = FocusedHandle();
    TWinControl* c = FindControl(hwnd);
    if (c && c->CanFocus()) c->SetFocus();
    // The earlier focus is returned even when the control is missing or cannot take the focus, so
    // the result does not tell whether the focus moved.
    return before;
  });
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
  wintable::TRecord r;
  if (!wintable::Get(hwnd, r)) return 0;
  switch (index) {
    // SetStyles takes both styles and the owner together, so the values not being changed are
    // passed back from the record, which also supplies the old value to return.
    case GWL_STYLE: wintable::SetStyles(hwnd, static_cast<DWORD>(value), r.ExStyle, r.Owner); return r.Style;
    case GWL_EXSTYLE: wintable::SetStyles(hwnd, r.Style, static_cast<DWORD>(value), r.Owner); return r.ExStyle;
    case GWLP_HWNDPARENT:
      // A window with a parent is a child, not a top-level window, so its owner is left alone.
      if (r.Parent) return 0;
      wintable::SetStyles(hwnd, r.Style, r.ExStyle, reinterpret_cast<HWND>(value));
      return reinterpret_cast<intptr_t>(r.Owner);
    default: return 0;
  }
}

int GetSystemMetrics(int index) {
  // Before Screen exists, a 1920 by 1080 screen is assumed.
  const int width = Screen ? Screen->Width() : 1920;
  const int height = Screen ? Screen->Height() : 1080;
  switch (index) {
    case SM_CXSCREEN: case SM_CXVIRTUALSCREEN: return width;
    case SM_CYSCREEN: case SM_CYVIRTUALSCREEN: return height;
    case SM_XVIRTUALSCREEN: case SM_YVIRTUALSCREEN: return 0;
    case SM_CXFRAME: case SM_CYFRAME: return kFormFrameWidth;
    case SM_CYCAPTION: return kFormCaptionHeight;
    case SM_CMONITORS: return 1;
    default: return 0;
  }
}

}  // namespace vcl
