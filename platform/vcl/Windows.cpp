// The window table and the Windows window functions that read it.
#include "vcl/Windows.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "rtl/Threads.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/WindowCalls.h"
#include "vcl/WindowTable.h"

namespace vcl {

namespace wintable {
namespace {

// Keeps one record per window handle behind a single mutex and answers the Windows-style window
// functions from it. Queries take copies through Get and TopLevel and work on them after the lock
// is released, so a callback may call back into the table, but a window can vanish between two
// steps. A record with a Control is changed through that control on the main thread, directly or
// by rtl::MainLoop::Send; a simulated window has none and is changed in the table. ZOrder lists
// the windows without a parent, while child windows are listed in their parent's Children.
struct TTable {
  std::mutex Lock;
  std::map<HWND, TRecord> Records;
  std::vector<HWND> ZOrder;  // top-level windows, front first
  HWND Foreground = nullptr;
};

// Allocated once and never freed, so windows that go away during program exit can still reach the
// table.
TTable& Table() {
  static auto* table = new TTable;
  return *table;
}

}  // namespace

// The parent has to be in the table before its child: otherwise the child gets a record but
// appears in neither a Children list nor ZOrder, and enumeration misses it. The handle must be
// new, since a second Add would list it twice. A new top-level window starts at the front.
void Add(HWND hwnd, const TRecord& record) {
  TTable& t = Table();
  std::lock_guard guard(t.Lock);
  t.Records[hwnd] = record;
  if (record.Parent) {
    if (auto p = t.Records.find(record.Parent); p != t.Records.end()) p->second.Children.push_back(hwnd);
  } else {
    t.ZOrder.insert(t.ZOrder.begin(), hwnd);
  }
}

// Takes the handle out of every list before the record is erased, because the parent is read from
// that record. The records of its children stay, so they are to be removed first, as
// DestroySimulatedWindow does.
void Remove(HWND hwnd) {
  TTable& t = Table();
  std::lock_guard guard(t.Lock);
  auto it = t.Records.find(hwnd);
  if (it == t.Records.end()) return;
  if (it->second.Parent)
    if (auto p = t.Records.find(it->second.Parent); p != t.Records.end()) {
      auto& c = p->second.Children;
      c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
    }
  t.ZOrder.erase(std::remove(t.ZOrder.begin(), t.ZOrder.end(), hwnd), t.ZOrder.end());
  if (t.Foreground == hwnd) t.Foreground = nullptr;
  t.Records.erase(it);
}

// Runs f on the live record while the lock is held. The mutex is not recursive, so f must not call
// another table function, which would deadlock. An unknown handle is ignored without a report.
template <class F>
void Change(HWND hwnd, F f) {
  TTable& t = Table();
  std::lock_guard guard(t.Lock);
  if (auto it = t.Records.find(hwnd); it != t.Records.end()) f(it->second);
}

void SetText(HWND hwnd, const std::string& text) {
  Change(hwnd, [&](TRecord& r) { r.Text = text; });
}
void SetRect(HWND hwnd, const TRect& screenRect, TSize client) {
  Change(hwnd, [&](TRecord& r) {
    r.Rect = screenRect;
    r.Client = client;
  });
}
void SetVisible(HWND hwnd, bool visible) {
  Change(hwnd, [&](TRecord& r) { r.Visible = visible; });
}
void SetEnabled(HWND hwnd, bool enabled) {
  Change(hwnd, [&](TRecord& r) { r.Enabled = enabled; });
}
// Replaces all three values at once, so a caller that changes one has to read the others first and
// pass them back, as ChangeStyle does.
void SetStyles(HWND hwnd, DWORD style, DWORD exStyle, HWND owner) {
  Change(hwnd, [&](TRecord& r) {
    r.Style = style;
    r.ExStyle = exStyle;
    r.Owner = owner;
  });
}
void SetProcessId(HWND hwnd, DWORD processId) {
  Change(hwnd, [&](TRecord& r) { r.ProcessId = processId; });
}
void RecordMessage(HWND hwnd, const TMessage& message) {
  Change(hwnd, [&](TRecord& r) { r.Received.push_back(message); });
}

// The other windows keep their order: A, B, C becomes C, A, B when C is raised. Child windows are
// not in ZOrder, so for them nothing happens.
void BringToTop(HWND hwnd) {
  TTable& t = Table();
  std::lock_guard guard(t.Lock);
  auto it = std::find(t.ZOrder.begin(), t.ZOrder.end(), hwnd);
  if (it == t.ZOrder.end()) return;
  t.ZOrder.erase(it);
  t.ZOrder.insert(t.ZOrder.begin(), hwnd);
}

void SetForeground(HWND hwnd) {
  TTable& t = Table();
  std::lock_guard guard(t.Lock);
  t.Foreground = hwnd;
}

// When it fails, out keeps its former contents, so the result has to be tested before out is used.
bool Get(HWND hwnd, TRecord& out) {
  TTable& t = Table();
  std::lock_guard guard(t.Lock);
  auto it = t.Records.find(hwnd);
  if (it == t.Records.end()) return false;
  out = it->second;
  return true;
}

std::vector<HWND> TopLevel() {
  TTable& t = Table();
  std::lock_guard guard(t.Lock);
  return t.ZOrder;
}

HWND Foreground() {
  TTable& t = Table();
  std::lock_guard guard(t.Lock);
  return t.Foreground;
}

}  // namespace wintable

using wintable::TRecord;

bool EnumWindows(const std::function<bool(HWND)>& proc) {
  // The loop runs over a copy of the order, so proc may create, raise or destroy windows. It can
  // then still be given a handle that has died meanwhile, and it does not see new ones.
  for (HWND h : wintable::TopLevel())
    if (!proc(h)) return false;
  return true;
}

bool EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  return EnumWindows([&](HWND h) { return proc(h, lParam); });
}

namespace {
// Visits a window before its descendants: children 2 and 3, where 2 has child 4, come as 2, 4, 3.
// A false from proc ends the walk at every level, while a parent without a record counts as a
// finished walk and gives true.
bool EnumChildren(HWND parent, const std::function<bool(HWND)>& proc) {
  TRecord r;
  if (!wintable::Get(parent, r)) return true;
  for (HWND c : r.Children) {
    if (!proc(c)) return false;
    if (!EnumChildren(c, proc)) return false;
  }
  return true;
}
}  // namespace

bool EnumChildWindows(HWND parent, const std::function<bool(HWND)>& proc) { return EnumChildren(parent, proc); }

bool EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  return EnumChildren(parent, [&](HWND h) { return proc(h, lParam); });
}

LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                           uintptr_t* result) {
  if (!IsWindow(hwnd)) return 0;
  // The main thread cannot wait for itself to run a queued call, so here the message is handled
  // directly and the time limit does not apply.
  if (rtl::MainLoop::IsMainThread()) {
    LRESULT r = SendMessage(hwnd, msg, wParam, lParam);
    if (result) *result = static_cast<uintptr_t>(r);
    return 1;
  }
  // Shared with the queued call, which may still run after the caller gave up.
  struct TState {
    rtl::TEvent Done{true, false};
    LRESULT Result = 0;
  };
  auto state = std::make_shared<TState>();
  bool posted = rtl::MainLoop::Post([state, hwnd, msg, wParam, lParam] {
    // An exception leaving this call would skip SetEvent, and the sender would wait out its full
    // limit. It is turned into an answer of 0 instead, and SendMessageTimeout still reports
    // success.
    try {
      state->Result = SendMessage(hwnd, msg, wParam, lParam);
    } catch (...) {
      state->Result = 0;
    }
    state->Done.SetEvent();
  });
  // After a time-out *result stays untouched. The late answer goes into the shared state, never
  // into the caller's variable, which may no longer exist.
  if (!posted || state->Done.WaitFor(timeoutMs) != rtl::wrSignaled) return 0;
  if (result) *result = static_cast<uintptr_t>(state->Result);
  return 1;
}

std::string GetWindowText(HWND hwnd) {
  TRecord r;
  return wintable::Get(hwnd, r) ? r.Text : std::string();
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(GetWindowText(hwnd).size()); }

bool SetWindowText(HWND hwnd, const std::string& text) {
  TRecord r;
  if (!wintable::Get(hwnd, r)) return false;
  // The table is not written here; the window's procedure decides what to do with the text. The
  // pointer is valid only during the call, so a procedure that keeps the text has to copy it.
  SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return true;
}

std::string GetClassName(HWND hwnd) {
  TRecord r;
  return wintable::Get(hwnd, r) ? r.ClassName : std::string();
}

bool GetWindowRect(HWND hwnd, TRect* rect) {
  TRecord r;
  if (!rect || !wintable::Get(hwnd, r)) return false;
  *rect = r.Rect;
  return true;
}

bool GetClientRect(HWND hwnd, TRect* rect) {
  TRecord r;
  if (!rect || !wintable::Get(hwnd, r)) return false;
  *rect = {0, 0, r.Client.cx, r.Client.cy};
  return true;
}

bool IsWindowVisible(HWND hwnd) {
  TRecord r;
  // Each step reads the parent from the record just loaded into r. Owners play no part, a parent
  // missing from the table makes the window invisible, and a null handle skips the loop and gives
  // false.
  for (HWND h = hwnd; h; h = r.Parent) {
    if (!wintable::Get(h, r) || !r.Visible) return false;
  }
  return hwnd != nullptr;
}

bool IsWindowEnabled(HWND hwnd) {
  TRecord r;
  return wintable::Get(hwnd, r) && r.Enabled;
}

bool EnableWindow(HWND hwnd, bool enable) {
  TRecord r;
  if (!wintable::Get(hwnd, r)) return false;
  bool wasDisabled = !r.Enabled;
  // A control is only told to change its state, on the main thread. The table entry is written
  // directly just for simulated windows. The answer comes from the copy taken before either
  // change.
  if (r.Control) {
    TWinControl* c = r.Control;
    auto apply = [c, enable] { c->EnableWindowInternal(enable); };
    if (rtl::MainLoop::IsMainThread())
      apply();
    else
      rtl::MainLoop::Send(apply);
  } else {
    wintable::SetEnabled(hwnd, enable);
  }
  return wasDisabled;
}

bool ShowWindow(HWND hwnd, int cmdShow) {
  TRecord r;
  if (!wintable::Get(hwnd, r)) return false;
  bool was = r.Visible;
  if (cmdShow == SW_MINIMIZE || cmdShow == SW_RESTORE || cmdShow == SW_SHOWNORMAL) {
    const bool minimize = cmdShow == SW_MINIMIZE;
    // The cast gives null both for a simulated window and for a control that is no form; for those
    // just the style bit below changes.
    if (auto* form = dynamic_cast<TCustomForm*>(r.Control)) {
      auto apply = [form, minimize] { form->SetWindowState(minimize ? wsMinimized : wsNormal); };
      if (rtl::MainLoop::IsMainThread()) apply();
      else rtl::MainLoop::Send(apply);
    }
    // Minimising sets WS_MINIMIZE and clears nothing; restoring sets nothing and clears it.
    // IsIconic reads this bit.
    wintable::ChangeStyle(hwnd, minimize ? WS_MINIMIZE : 0, minimize ? 0 : WS_MINIMIZE);
  }
  // SW_HIDE alone hides. A minimised window therefore still counts as visible and is told apart by
  // its style bit.
  bool show = cmdShow != SW_HIDE;
  if (r.Control) {
    TWinControl* c = r.Control;
    auto apply = [c, show] { c->SetVisible(show); };
    if (rtl::MainLoop::IsMainThread())
      apply();
    else
      rtl::MainLoop::Send(apply);
  } else {
    wintable::SetVisible(hwnd, show);
  }
  return was;
}

HWND GetParent(HWND hwnd) {
  TRecord r;
  if (!wintable::Get(hwnd, r)) return nullptr;
  // A top-level window answers with its owner, unlike GetAncestor with GA_PARENT, which gives
  // nullptr for it.
  return r.Parent ? r.Parent : r.Owner;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  TRecord r;
  if (!wintable::Get(hwnd, r)) return nullptr;
  // Owners are reported for top-level windows only, so a child gives nullptr even if its record
  // names one.
  if (cmd == GW_OWNER) return r.Parent ? nullptr : r.Owner;
  if (cmd == GW_CHILD) return r.Children.empty() ? nullptr : r.Children.front();
  std::vector<HWND> siblings;
  if (r.Parent) {
    TRecord p;
    if (wintable::Get(r.Parent, p)) siblings = p.Children;
  } else {
    siblings = wintable::TopLevel();
  }
  // front() and back() below need at least one element. The list is read after the record, so it
  // can be empty, or lack hwnd, if windows were removed in between; the next and previous cases
  // check for the latter.
  if (siblings.empty()) return nullptr;
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == siblings.end() || it == siblings.begin() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

int32_t GetWindowLong(HWND hwnd, int index) {
  TRecord r;
  if (!wintable::Get(hwnd, r)) return 0;
  // The top bit survives the cast as the sign, so a WS_POPUP window gives a negative number.
  // Callers cast back to DWORD before testing bits, as IsIconic does.
  if (index == GWL_STYLE) return static_cast<int32_t>(r.Style);
  if (index == GWL_EXSTYLE) return static_cast<int32_t>(r.ExStyle);
  return 0;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  TRecord r;
  if (!wintable::Get(hwnd, r)) {
    if (processId) *processId = 0;
    return 0;
  }
  if (processId) *processId = r.ProcessId;
  // The windows of another program built here (the debugged application's) belong to its main thread, whose
  // id is the program's process id, as the debugger lists it.
  if (r.Control && r.ProcessId != GetCurrentProcessId()) return r.ProcessId;
  return static_cast<DWORD>(rtl::MainLoop::WindowThreadId(hwnd));
}

namespace wintable {
HWND Foreground();
}

HWND GetForegroundWindow() { return wintable::Foreground(); }

bool SetForegroundWindow(HWND hwnd) {
  TRecord r;
  if (!wintable::Get(hwnd, r) || r.Parent || !r.Visible) return false;
  wintable::BringToTop(hwnd);
  wintable::SetForeground(hwnd);
  // A VCL form that comes to the front becomes the active form, as on WM_ACTIVATE.
  if (auto* form = dynamic_cast<TCustomForm*>(r.Control)) {
    auto activate = [form, hwnd] {
      // The form may have been destroyed before this runs on the main thread. FindControl compares
      // the pointer without following it, so that test has to stay first. A form that is already
      // active or hidden is left alone.
      if (FindControl(hwnd) == form && !form->Active() && form->Visible()) form->Show();
    };
    if (rtl::MainLoop::IsMainThread())
      activate();
    else
      rtl::MainLoop::Send(activate);
  }
  return true;
}

bool BringWindowToTop(HWND hwnd) {
  TRecord r;
  if (!wintable::Get(hwnd, r)) return false;
  wintable::BringToTop(hwnd);
  return true;
}

HWND FindWindow(const std::string& className, const std::string& windowName) {
  for (HWND h : wintable::TopLevel()) {
    TRecord r;
    if (!wintable::Get(h, r)) continue;
    // An empty string drops its condition. With several matches the front-most window wins,
    // because TopLevel lists the front first.
    if ((className.empty() || r.ClassName == className) && (windowName.empty() || r.Text == windowName)) return h;
  }
  return nullptr;
}

bool HasTaskbarButton(HWND hwnd) {
  TRecord r;
  if (!wintable::Get(hwnd, r) || r.Parent || !r.Visible) return false;
  // Tested first, so it outweighs both an owner and WS_EX_TOOLWINDOW: an owned window with this
  // style still has a button.
  if (r.ExStyle & WS_EX_APPWINDOW) return true;
  return !r.Owner && !(r.ExStyle & WS_EX_TOOLWINDOW);
}

HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, const void* data, DWORD size) {
  if (!data || size == 0) return E_INVALIDARG;
  TRecord r;
  if (!wintable::Get(hwnd, r)) return E_HANDLE;
  // The bytes are copied, so the caller's buffer may go afterwards. Their number is kept too: an
  // attribute set with 4 bytes can be read back only with size 4, and reading it with size 1 gives
  // E_INVALIDARG.
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  wintable::Change(hwnd, [&](TRecord& rec) { rec.Attributes[attribute] = bytes; });
  return S_OK;
}

HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, void* data, DWORD size) {
  TRecord r;
  if (!wintable::Get(hwnd, r)) return E_HANDLE;
  auto it = r.Attributes.find(attribute);
  if (!data || it == r.Attributes.end() || it->second.size() != size) return E_INVALIDARG;
  std::memcpy(data, it->second.data(), size);
  return S_OK;
}

bool PrintWindow(HWND hwnd, HDC dc, UINT flags) {
  bool ok = false;
  auto render = [&] {
    TCanvas* canvas = TCanvas::FromHandle(dc);
    TWinControl* control = FindControl(hwnd);
    if (!canvas || !control) return;
    if (flags & PW_CLIENTONLY) {
      // PaintTo places the window's outer corner, so it is moved up and left by the size of the
      // frame. With the window at (100, 50) and the client origin at (104, 80) it paints at (-4,
      // -30); the frame falls outside the canvas and the client area starts at (0, 0).
      TRect insets = control->WindowRectOnScreen();
      TPoint origin = control->ClientOrigin();
      control->PaintTo(*canvas, insets.Left - origin.X, insets.Top - origin.Y);
    } else {
      control->PaintTo(*canvas, 0, 0);
    }
    ok = true;
  };
  if (rtl::MainLoop::IsMainThread())
    render();
  else
    rtl::MainLoop::Send(render);
  return ok;
}

TBitmap* CaptureWindow(HWND hwnd, bool clientOnly) {
  TRecord r;
  if (!wintable::Get(hwnd, r) || !r.Control) return nullptr;
  auto* bmp = new TBitmap();
  bmp->SetPixelFormat(pf32bit);
  if (clientOnly)
    bmp->SetSize(r.Client.cx, r.Client.cy);
  else
    bmp->SetSize(r.Rect.Width(), r.Rect.Height());
  // An empty bitmap is refused before its canvas is asked for a handle. PrintWindow can still fail
  // if the control went away after the record was read, and then the bitmap is freed here because
  // the caller gets nullptr.
  if (bmp->Empty() || !PrintWindow(hwnd, bmp->Canvas()->Handle(), clientOnly ? PW_CLIENTONLY : PW_RENDERFULLCONTENT)) {
    delete bmp;
    return nullptr;
  }
  // Windows paint opaque pixels.
  for (int y = 0; y < bmp->Height(); ++y) {
    uint8_t* row = bmp->ScanLine(y);
    for (int x = 0; x < bmp->Width(); ++x) row[x * 4 + 3] = 0xFF;
  }
  return bmp;
}

HWND CreateSimulatedWindow(const TSimulatedWindow& w) {
  // The procedure needs its own handle, which exists only once it is registered.
  auto self = std::make_shared<HWND>(nullptr);
  HWND hwnd = rtl::MainLoop::RegisterWindow([self](TMessage& m) {
    HWND me = *self;
    // Recorded before the message is acted on, while the record still exists. WM_CLOSE removes the
    // record together with its list, so SimulatedWindowMessages gives an empty list afterwards.
    wintable::RecordMessage(me, m);
    // SetText stores a copy, as the text behind LParam belongs to the sender. A null LParam leaves
    // the old text in place.
    if (m.Msg == WM_SETTEXT && m.LParam) wintable::SetText(me, reinterpret_cast<const char*>(m.LParam));
    if (m.Msg == WM_CLOSE) {
      wintable::Remove(me);
      rtl::MainLoop::UnregisterWindow(me);
    }
  });
  *self = hwnd;
  TRecord r;
  r.ClassName = w.ClassName;
  r.Text = w.Text;
  r.Rect = w.Rect;
  r.Client = {w.Rect.Width(), w.Rect.Height()};
  r.Visible = w.Visible;
  r.Enabled = w.Enabled;
  r.Owner = w.Owner;
  r.Parent = w.Parent;
  r.ProcessId = w.ProcessId;
  r.Style = w.Parent ? WS_CHILD : WS_POPUP;
  // Added only when complete, so other threads do not see a half-filled record. A given Parent
  // must already be in the table for the new window to be listed among its children.
  wintable::Add(hwnd, r);
  return hwnd;
}

void DestroySimulatedWindow(HWND hwnd) {
  TRecord r;
  if (!wintable::Get(hwnd, r) || r.Control) return;
  // Children go first, so none is left with a dead parent. r is a copy, so the loop is not
  // disturbed when each child takes itself out of the parent's list in the table. Windows of real
  // controls are refused above.
  for (HWND c : r.Children) DestroySimulatedWindow(c);
  wintable::Remove(hwnd);
  rtl::MainLoop::UnregisterWindow(hwnd);
}

std::vector<TMessage> SimulatedWindowMessages(HWND hwnd) {
  TRecord r;
  return wintable::Get(hwnd, r) ? r.Received : std::vector<TMessage>{};
}

}  // namespace vcl
