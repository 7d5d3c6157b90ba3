// The window functions of WindowCalls.h, over the window table.
#include "vcl/WindowCalls.h"

#include "vcl/Controls.h"
#include "vcl/WindowTable.h"
#include "vcl/Windows.h"

namespace vcl {

namespace wintable {
void ChangeStyle(HWND hwnd, DWORD set, DWORD clear) {
  TRecord r;
  if (!Get(hwnd, r)) return;
  SetStyles(hwnd, (r.Style & ~clear) | set, r.ExStyle, r.Owner);
}
}  // namespace wintable

HWND GetLastActivePopup(HWND hwnd) {
  wintable::TRecord r;
  if (!wintable::Get(hwnd, r)) return nullptr;
  // The table lists top-level windows front to back, so the first owned one met is the front-most.
  for (HWND h : wintable::TopLevel()) {
    wintable::TRecord o;
    if (h != hwnd && wintable::Get(h, o) && !o.Parent && o.Owner == hwnd && o.Visible && o.Enabled) return h;
  }
  return hwnd;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  wintable::TRecord r;
  if (!wintable::Get(hwnd, r)) return nullptr;
  if (flags == GA_PARENT) return r.Parent;
  HWND root = hwnd;
  for (wintable::TRecord cur = r; cur.Parent;) {
    HWND next = cur.Parent;
    if (!wintable::Get(next, cur)) break;
    root = next;
  }
  if (flags == GA_ROOT) return root;
  if (flags != GA_ROOTOWNER) return nullptr;
  HWND owner = root;
  wintable::TRecord cur;
  // An owner chain cannot loop on Windows; the bound keeps a damaged table from hanging the caller.
  for (int depth = 0; depth < 256 && wintable::Get(owner, cur) && cur.Owner; ++depth) owner = cur.Owner;
  return owner;
}

bool IsIconic(HWND hwnd) { return (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & WS_MINIMIZE) != 0; }

}  // namespace vcl
