// The Windows input and window-geometry functions over the window table: SendInput delivered as messages to the
// window under the cursor or with the focus, client/screen conversion, the window at a point, thread input
// attachment and another thread's focus, and the screen metrics.
#pragma once

#include <cstdint>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Messages.h"
#include "vcl/Types.h"
#include "vcl/WindowCapture.h"  // WindowFromPoint

ZANT_PLATFORM_BEGIN
namespace vcl {

inline constexpr DWORD INPUT_MOUSE = 0, INPUT_KEYBOARD = 1;
inline constexpr DWORD MOUSEEVENTF_MOVE = 0x0001, MOUSEEVENTF_LEFTDOWN = 0x0002, MOUSEEVENTF_LEFTUP = 0x0004,
                       MOUSEEVENTF_RIGHTDOWN = 0x0008, MOUSEEVENTF_RIGHTUP = 0x0010,
                       MOUSEEVENTF_MIDDLEDOWN = 0x0020, MOUSEEVENTF_MIDDLEUP = 0x0040,
                       MOUSEEVENTF_VIRTUALDESK = 0x4000, MOUSEEVENTF_ABSOLUTE = 0x8000;
inline constexpr DWORD KEYEVENTF_KEYUP = 0x0002, KEYEVENTF_UNICODE = 0x0004;
inline constexpr uint16_t VK_LWIN = 0x5B;

struct MOUSEINPUT {
  int32_t dx = 0;
  int32_t dy = 0;
  DWORD mouseData = 0;
  DWORD dwFlags = 0;
  DWORD time = 0;
  uintptr_t dwExtraInfo = 0;
};
struct KEYBDINPUT {
  uint16_t wVk = 0;
  uint16_t wScan = 0;
  DWORD dwFlags = 0;
  DWORD time = 0;
  uintptr_t dwExtraInfo = 0;
};
struct INPUT {
  DWORD type = INPUT_MOUSE;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
  };
  INPUT() : mi() {}
};

// Any thread. Queues the events as the system would: a mouse move sets the cursor (absolute coordinates are
// normalised 0..65535 over the primary screen, or over the virtual screen with MOUSEEVENTF_VIRTUALDESK); a
// button goes to the window under the cursor in its client coordinates (a second press of the same button at
// the same place in one call is a double click); a key goes to the focused window of the foreground window,
// or to the foreground window itself, with the modifier keys held so far; a Unicode event types its code unit
// as WM_CHAR. The messages are delivered on the main thread after the calls queued before. Returns the number
// of events queued (0 for a bad size, or once the main loop is shutting down).
UINT SendInput(UINT count, const INPUT* inputs, int size);
// The cursor position in screen coordinates.
bool GetCursorPos(TPoint* point);
bool SetCursorPos(int x, int y);

// Client and screen coordinates of a window of the table; false for a dead handle.
bool ClientToScreen(HWND hwnd, TPoint* point);
bool ScreenToClient(HWND hwnd, TPoint* point);
inline constexpr UINT CWP_ALL = 0, CWP_SKIPINVISIBLE = 1, CWP_SKIPDISABLED = 2, CWP_SKIPTRANSPARENT = 4;
// The direct child of parent that holds the point (parent's client coordinates), parent itself when none
// does, nullptr when the point lies outside parent.
HWND ChildWindowFromPointEx(HWND parent, TPoint point, UINT flags);

DWORD GetCurrentThreadId();
// Shares the input state of two threads (attach) or stops sharing it; false for a thread id of 0, for the
// same thread twice, and for a detach of threads that were not attached.
bool AttachThreadInput(DWORD idAttach, DWORD idAttachTo, bool attach);
// The focused window, when it belongs to the calling thread or to a thread attached to it; nullptr otherwise.
HWND GetFocus();
// Gives the control behind hwnd the focus (main thread); returns the window that had it.
HWND SetFocus(HWND hwnd);

// GWL_STYLE and GWL_EXSTYLE set the styles; GWLP_HWNDPARENT sets a top-level window's owner (0: none). The
// value before; 0 for a dead handle or another index.
inline constexpr int GWLP_HWNDPARENT = -8;
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);

inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CYCAPTION = 4,
                     SM_XVIRTUALSCREEN = 76, SM_YVIRTUALSCREEN = 77, SM_CXVIRTUALSCREEN = 78,
                     SM_CYVIRTUALSCREEN = 79, SM_CMONITORS = 80;
// The primary screen is the whole virtual screen (one monitor at (0, 0)); unknown indexes give 0.
int GetSystemMetrics(int index);

}  // namespace vcl
ZANT_PLATFORM_END
