// More Windows window functions over the window table: the last active pop-up of an owner, ancestors, the
// minimised state and its restoring, and the button styles and check-state message of button windows.
#pragma once

#include "rtl/Platform.h"
#include "vcl/Messages.h"
#include "vcl/Types.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

// The low style bits of button windows, as the VCL's button controls create them.
inline constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                       BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5, BS_AUTO3STATE = 0x6, BS_GROUPBOX = 0x7,
                       BS_AUTORADIOBUTTON = 0x9, BS_TYPEMASK = 0xF;
// Sent to a check box or radio button: the result is 0 (clear), 1 (set) or 2 (indeterminate).
inline constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr UINT GA_PARENT = 1, GA_ROOT = 2, GA_ROOTOWNER = 3;

// Any thread. The front-most visible, enabled top-level window that hwnd owns; hwnd itself when it owns none,
// nullptr for a dead handle.
HWND GetLastActivePopup(HWND hwnd);
// GA_PARENT: the parent (not the owner); GA_ROOT: the top-level window of the parent chain; GA_ROOTOWNER: that
// window's owner chain followed to its end. Nullptr for a dead handle, and for GA_PARENT of a top-level window.
HWND GetAncestor(HWND hwnd, UINT flags);
// The window is minimised (WS_MINIMIZE): ShowWindow with SW_MINIMIZE sets it and the form's WindowState,
// SW_RESTORE and SW_SHOWNORMAL clear both.
bool IsIconic(HWND hwnd);

class TWinControl;
namespace wintable {
// Sets or clears style bits of a window; nothing for a dead handle.
void ChangeStyle(HWND hwnd, DWORD set, DWORD clear);
// The BS_* style of a button control's window (push button, default push button, check box, radio button);
// false for other controls.
bool ButtonStyleOf(const TWinControl* control, DWORD& style);
}  // namespace wintable

}  // namespace vcl
ZANT_PLATFORM_END
