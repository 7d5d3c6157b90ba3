// The window table and the Windows window functions over it: every windowed control's handle lives in the
// main loop's handle space; the table answers enumeration, texts, classes, rectangles, states and owners
// from any thread, and messages go through the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/MainLoop.h"
#include "rtl/Platform.h"
#include "vcl/Graphics.h"
#include "vcl/Messages.h"
#include "vcl/Types.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

using rtl::PostMessage;
using rtl::SendMessage;
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);

// Any thread. Live windows: the VCL's, simulated ones and the main loop's hidden windows.
using rtl::IsWindow;
// Top-level windows of the table (VCL forms, hint windows, simulated windows), front to back. The callback
// returns false to stop; EnumWindows then returns false.
using WNDENUMPROC = bool (*)(HWND hwnd, LPARAM lParam);
bool EnumWindows(WNDENUMPROC proc, LPARAM lParam);
bool EnumWindows(const std::function<bool(HWND)>& proc);
// Every descendant window of parent, depth first, children in creation order.
bool EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
bool EnumChildWindows(HWND parent, const std::function<bool(HWND)>& proc);
// SendMessage with a time limit (rtl::Clock milliseconds) for the main thread to answer: nonzero with
// *result set when it answered in time, 0 for a dead handle, a shut-down loop or a time-out (the message is
// still handled later then, as on Windows).
inline constexpr UINT SMTO_NORMAL = 0x0, SMTO_BLOCK = 0x1, SMTO_ABORTIFHUNG = 0x2;
LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           uintptr_t* result);
// Empty for a dead handle.
std::string GetWindowText(HWND hwnd);
int GetWindowTextLength(HWND hwnd);
// Sends WM_SETTEXT (LParam: a NUL-terminated UTF-8 text) to the window's procedure; false for a dead handle.
bool SetWindowText(HWND hwnd, const std::string& text);
std::string GetClassName(HWND hwnd);
// Screen coordinates; false for a dead handle.
bool GetWindowRect(HWND hwnd, TRect* rect);
// (0, 0, client width, client height).
bool GetClientRect(HWND hwnd, TRect* rect);
// The window and all its parents are visible.
bool IsWindowVisible(HWND hwnd);
bool IsWindowEnabled(HWND hwnd);
// Returns whether the window was disabled before.
bool EnableWindow(HWND hwnd, bool enable);
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8, SW_RESTORE = 9;
bool ShowWindow(HWND hwnd, int cmdShow);
inline constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5;
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetParent(HWND hwnd);
inline constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20;
int32_t GetWindowLong(HWND hwnd, int index);
// The thread that created the window; *processId (when given) the owning process, which simulated windows
// may set to another process's id.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
DWORD GetCurrentProcessId();
HWND GetForegroundWindow();
// Makes a visible top-level window the foreground window and brings it to the top; false otherwise.
bool SetForegroundWindow(HWND hwnd);
bool BringWindowToTop(HWND hwnd);
// The mouse capture (main thread): the window that gets the mouse while a button is held, for example during
// a drag. SetCapture returns the window that held it before; GetCapture answers nullptr when none or a dead
// window holds it. Input injection still goes to the control it names.
HWND GetCapture();
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
// The first top-level window matching both (empty strings match anything).
HWND FindWindow(const std::string& className, const std::string& windowName);
// A top-level window with a task-bar button: visible, and WS_EX_APPWINDOW or (no owner and no
// WS_EX_TOOLWINDOW).
bool HasTaskbarButton(HWND hwnd);

// Window attributes kept per window (DWMWA_USE_IMMERSIVE_DARK_MODE ...), readable back as set.
inline constexpr DWORD DWMWA_NCRENDERING_POLICY = 2, DWMWA_WINDOW_CORNER_PREFERENCE = 33,
                       DWMWA_BORDER_COLOR = 34, DWMWA_CAPTION_COLOR = 35, DWMWA_TEXT_COLOR = 36,
                       DWMWA_SYSTEMBACKDROP_TYPE = 38, DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, const void* data, DWORD size);
// E_INVALIDARG when the attribute was never set or size differs from what was set.
HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, void* data, DWORD size);

// Renders the window (frame, client area and children) into the canvas behind dc, which must be a
// TCanvas::Handle(); false for a dead or foreign handle or an unknown dc. Main thread, or any thread
// through the main loop.
inline constexpr UINT PW_CLIENTONLY = 1, PW_RENDERFULLCONTENT = 2;
bool PrintWindow(HWND hwnd, HDC dc, UINT flags);
// The same picture as a new bitmap (pf32bit); nullptr for a handle that is no VCL window. The caller frees it.
TBitmap* CaptureWindow(HWND hwnd, bool clientOnly = false);

// A window of a simulated other program, for tests of the window tools: listed by EnumWindows, with its own
// process id; WM_CLOSE and DestroySimulatedWindow remove it. Messages posted to it are recorded.
struct TSimulatedWindow {
  std::string ClassName;
  std::string Text;
  TRect Rect;
  DWORD ProcessId = 0;
  bool Visible = true;
  bool Enabled = true;
  HWND Owner = nullptr;
  HWND Parent = nullptr;  // a child of another simulated window
};
HWND CreateSimulatedWindow(const TSimulatedWindow& window);
void DestroySimulatedWindow(HWND hwnd);
// Messages the simulated window received, oldest first.
std::vector<TMessage> SimulatedWindowMessages(HWND hwnd);

}  // namespace vcl
ZANT_PLATFORM_END
