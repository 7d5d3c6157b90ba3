// Pictures of windows as the screen shows them: the window at a screen point, a screen device context
// composed from the visible top-level windows, BitBlt between device contexts, and the client origin of a
// window on the screen. Window capture itself is PrintWindow (Windows.h) into a bitmap's canvas.
#pragma once

#include "rtl/Platform.h"
#include "vcl/Graphics.h"
#include "vcl/Messages.h"
#include "vcl/Types.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

// Any thread. The deepest visible window under a screen point: the front-most visible top-level window whose
// rectangle holds it, then its front-most visible child holding it, and so on (later children lie above
// earlier ones); a disabled child gives its parent. Nullptr when no window is there.
HWND WindowFromPoint(TPoint screenPoint);

// GetDC(nullptr) is the screen: a picture of the desktop (Screen's size) painted from the visible top-level
// windows, back to front, as they are at the call (simulated windows as plain face-coloured rectangles).
// Another window's dc is a picture of that window alone. Nullptr for a dead handle. Main thread, or any thread
// through the main loop. ReleaseDC frees it (1; 0 for a dc GetDC did not make).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
inline constexpr DWORD SRCCOPY = 0x00CC0020;
// Copies w x h pixels from (sx, sy) of src, which must come from GetDC, to (x, y) of dest, a
// TCanvas::Handle(); other raster operations than SRCCOPY and unknown dcs answer false.
bool BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);

// Any thread. The screen position of the window's client origin (0, 0), as Windows' ClientToScreen of that
// point; false for a dead handle.
bool GetClientOriginOnScreen(HWND hwnd, TPoint* origin);

}  // namespace vcl
ZANT_PLATFORM_END
