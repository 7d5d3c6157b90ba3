// Window and control message numbers, key codes and the message records the headless VCL dispatches.
#pragma once

#include <cstdint>

#include "rtl/MainLoop.h"
#include "rtl/Platform.h"

// Gives Windows messages, VCL control messages and key codes their numbers, and supplies the
// helpers that pack two 16-bit values into a message parameter and take them out again. A sender
// chooses a number and builds WParam or LParam with the MAKE helpers; a receiver compares the
// number and splits the parameter with LOWORD, HIWORD or the signed coordinate readers. The basic
// types and a few general messages come from rtl, so the main loop and the controls share one set.
// Everything here is a compile-time constant or a constexpr function, with no state.
ZANT_PLATFORM_BEGIN
namespace vcl {

using rtl::HWND;
using rtl::LPARAM;
using rtl::LRESULT;
using rtl::TMessage;
using rtl::TWndMethod;
using rtl::UINT;
using rtl::WPARAM;
using DWORD = uint32_t;

using rtl::WM_CLOSE;
using rtl::WM_NULL;
using rtl::WM_QUIT;
using rtl::WM_TIMER;
using rtl::WM_USER;

inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
// On Windows this length leaves out the terminating zero, while the buffer size passed with
// WM_GETTEXT includes it, so a caller adds one.
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
// On Windows WParam holds a character here but a virtual key code in WM_KEYDOWN, and the two must
// not be mixed: 0x2E is '.' as a character and VK_DELETE as a key.
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
// On Windows this takes the place of the second WM_LBUTTONDOWN, so a double click arrives as down,
// up, double click, up.
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// On Windows the high word of WParam is a signed distance, but HIWORD returns it unsigned: -120
// reads as 65416 until it is cast to int16_t.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr UINT WM_PRINT = 0x0317;
inline constexpr UINT WM_PRINTCLIENT = 0x0318;

inline constexpr UINT BM_CLICK = 0x00F5;

// The VCL's own control messages.
inline constexpr UINT CM_BASE = 0xB000;
inline constexpr UINT CM_ACTIVATE = CM_BASE + 0;
inline constexpr UINT CM_DEACTIVATE = CM_BASE + 1;
inline constexpr UINT CM_DIALOGKEY = CM_BASE + 5;
inline constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;
inline constexpr UINT CM_FOCUSCHANGED = CM_BASE + 7;
inline constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
inline constexpr UINT CM_PARENTCOLORCHANGED = CM_BASE + 9;
inline constexpr UINT CM_HITTEST = CM_BASE + 10;
inline constexpr UINT CM_VISIBLECHANGED = CM_BASE + 11;
inline constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 12;
inline constexpr UINT CM_COLORCHANGED = CM_BASE + 13;
inline constexpr UINT CM_FONTCHANGED = CM_BASE + 14;
inline constexpr UINT CM_CURSORCHANGED = CM_BASE + 15;
inline constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
inline constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
// Distinct from WM_MOUSELEAVE: this one is 0xB014, the other 0x02A3, so a handler for one does not
// see the other.
inline constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
inline constexpr UINT CM_BUTTONPRESSED = CM_BASE + 24;
inline constexpr UINT CM_SHOWINGCHANGED = CM_BASE + 25;
inline constexpr UINT CM_ENTER = CM_BASE + 26;
inline constexpr UINT CM_EXIT = CM_BASE + 27;
// Out of numeric order (0xB030, between offsets 27 and 33), so search the whole list before giving
// a new message an offset. Two names with one number cannot both be case labels in a switch.
inline constexpr UINT CM_HINTSHOW = CM_BASE + 48;
inline constexpr UINT CM_RELEASE = CM_BASE + 33;
inline constexpr UINT CM_SHOWHINTCHANGED = CM_BASE + 34;
inline constexpr UINT CM_PARENTSHOWHINTCHANGED = CM_BASE + 35;
inline constexpr UINT CM_PARENTBIDIMODECHANGED = CM_BASE + 36;
inline constexpr UINT CM_WANTSPECIALKEY = CM_BASE + 52;
inline constexpr UINT CM_STYLECHANGED = CM_BASE + 87;
inline constexpr UINT CM_CUSTOMSTYLECHANGED = CM_BASE + 89;

// WM_GETDLGCODE answers.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
// The answers are single bits to be joined with | and tested with &: arrows and Tab together give
// 0x0003, which equals neither flag alone.
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;

// WM_VSCROLL / WM_HSCROLL codes (LOWORD of WParam).
inline constexpr int SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                     SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
                     SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;

// Mouse key state in WParam of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                        MK_MBUTTON = 0x0010;

// Virtual key codes.
inline constexpr uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                          VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                          VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                          VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F2 = 0x71,
                          VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F10 = 0x79, VK_F12 = 0x7B;

// Message parameter packing as Windows does it.
inline constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
// The mask matters where uintptr_t is 64 bits wide, since bits 32 and up would otherwise remain
// after the shift.
inline constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// Each half is cut to 16 bits first, or the sign bits of a negative lo would overwrite hi.
// MAKELPARAM(-5, 10) joins 0xFFFB and 0x000A to 0x000AFFFB, from which GET_X_LPARAM reads -5 and
// GET_Y_LPARAM 10. The high half is widened to uint32_t before the shift, so that it does not run
// into the sign bit of an int.
inline constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<uint16_t>(lo)) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16)));
}
// Values outside 16 bits wrap: a scroll position of 70000 passed as hi comes back from HIWORD as
// 4464.
inline constexpr WPARAM MAKEWPARAM(int lo, int hi) { return static_cast<WPARAM>(static_cast<uint32_t>(MAKELPARAM(lo, hi))); }
// Signed coordinates from a mouse message's LParam.
inline constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))); }
// The int16_t cast restores the sign, so 0xFFFF is -1 and not 65535; points left of or above the
// origin depend on it.
inline constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))); }

// Alt held down: bit 29 of a key message's LParam.
inline constexpr LPARAM KF_ALTDOWN_LPARAM = LPARAM{1} << 29;

}  // namespace vcl
ZANT_PLATFORM_END
