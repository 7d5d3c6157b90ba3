// Input primitives of the app_* tools and the debuggee window check.
#include "Zant.MCP.App.Input.h"

#include <algorithm>

#include "Zant.MCP.App.WindowUtils.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/WinInput.h"
#include "vcl/WindowCalls.h"
#include "vcl/Windows.h"

namespace zant::mcp {

namespace {

// One spelling of a key and its virtual-key code. Several spellings may share a code, and Name
// must be upper case because Lookup compares exactly with an upper-cased input.
struct TNamedKey {
  const char* Name;
  uint16_t Key;
};

// Only these names may stand before the last "+" of an expression. Ctrl, Alt and Shift use the
// codes that do not tell left from right, while the Windows key is the left one.
constexpr TNamedKey kModifiers[] = {{"CTRL", 0x11},    {"CONTROL", 0x11}, {"ALT", 0x12},  {"MENU", 0x12},
                                    {"SHIFT", 0x10},   {"WIN", 0x5B},     {"WINDOWS", 0x5B}, {"LWIN", 0x5B}};
constexpr TNamedKey kKeys[] = {
    {"ENTER", 0x0D},    {"RETURN", 0x0D},    {"TAB", 0x09},   {"ESC", 0x1B},      {"ESCAPE", 0x1B},
    {"SPACE", 0x20},    {"SPACEBAR", 0x20},  {"BACKSPACE", 0x08}, {"BACK", 0x08}, {"DEL", 0x2E},
    {"DELETE", 0x2E},   {"INS", 0x2D},       {"INSERT", 0x2D}, {"HOME", 0x24},    {"END", 0x23},
    {"PAGEUP", 0x21},   {"PGUP", 0x21},      {"PRIOR", 0x21}, {"PAGEDOWN", 0x22}, {"PGDN", 0x22},
    {"NEXT", 0x22},     {"UP", 0x26},        {"ARROWUP", 0x26}, {"DOWN", 0x28},   {"ARROWDOWN", 0x28},
    {"LEFT", 0x25},     {"ARROWLEFT", 0x25}, {"RIGHT", 0x27}, {"ARROWRIGHT", 0x27}};

// AKey is written only on a match, so the caller's value survives a miss.
bool Lookup(const TNamedKey* ABegin, const TNamedKey* AEnd, const std::string& AName, uint16_t& AKey) {
  for (const TNamedKey* k = ABegin; k != AEnd; ++k)
    if (AName == k->Name) {
      AKey = k->Key;
      return true;
    }
  return false;
}

// Tries a single letter or digit first, then F1 to F24, then the two name tables. Modifiers come
// last so that a modifier can also be the key itself: "Ctrl+Shift" presses Shift while Ctrl is
// held. Other single characters, such as a comma, are in no table and raise the exception.
uint16_t KeyOf(const std::string& AItem) {
  const std::string name = rtl::UpperCase(AItem);
  // For 0-9 and A-Z the virtual-key code equals the ASCII code, so "a" becomes 'A', 0x41.
  if (name.size() == 1 && ((name[0] >= '0' && name[0] <= '9') || (name[0] >= 'A' && name[0] <= 'Z')))
    return static_cast<uint16_t>(name[0]);
  int32_t number = 0;
  // The digit test keeps out signs or other forms the number parser might take. F1 gives 111 + 1 =
  // 112 (0x70) and F24 gives 135; "F0" and "F25" fall through to the tables and end as unknown
  // keys.
  if (name.size() > 1 && name[0] == 'F' && rtl::TryStrToInt(name.substr(1), number) &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) && number >= 1 &&
      number <= 24)
    return static_cast<uint16_t>(111 + number);
  uint16_t key = 0;
  if (Lookup(std::begin(kKeys), std::end(kKeys), name, key)) return key;
  if (Lookup(std::begin(kModifiers), std::end(kModifiers), name, key)) return key;
  throw rtl::Exception(rtl::Format("Unknown key: %s", AItem));
}

void CheckWindow(HWND AHandle) {
  if (!AHandle || !vcl::IsWindow(AHandle)) throw rtl::Exception("Invalid window handle");
}

vcl::INPUT KeyEvent(uint16_t AVk, uint16_t AScan, vcl::DWORD AFlags) {
  vcl::INPUT i;
  i.type = vcl::INPUT_KEYBOARD;
  i.ki.wVk = AVk;
  i.ki.wScan = AScan;
  i.ki.dwFlags = AFlags;
  return i;
}

// The whole sequence goes out in one SendInput call, so the user's own input cannot slip in
// between its events, for instance between a modifier and its key.
void Send(const std::vector<vcl::INPUT>& AEvents) {
  if (!AEvents.empty())
    vcl::SendInput(static_cast<vcl::UINT>(AEvents.size()), AEvents.data(), static_cast<int>(sizeof(vcl::INPUT)));
}

}  // namespace

// Each part but the last must be a modifier, and the last goes through KeyOf. "Ctrl+Shift+Tab"
// gives Modifiers {0x11, 0x10} and Key 0x09. Repeated modifiers are kept as written.
TKeyCombination ParseKeyExpression(const std::string& AKeys) {
  std::vector<std::string> items = rtl::SplitString(AKeys, "+");
  if (items.empty()) throw rtl::Exception("Empty key expression");
  // An empty part names nothing: the message says which part of the expression it is.
  auto emptyPart = [&](size_t AIndex) {
    // AIndex counts from 0, the message from 1. In "Ctrl++A" the empty item has index 1 and is
    // reported as part 2; in "Ctrl+" it is the last item, and in "+A" the first.
    const std::string where = AIndex + 1 == items.size() ? "nothing follows the last \"+\""
                              : AIndex == 0              ? "nothing stands before the first \"+\""
                                                         : rtl::Format("part %d between two \"+\" is empty",
                                                                       static_cast<int>(AIndex + 1));
    return rtl::Format("(%s in \"%s\"; the \"+\" key itself cannot be written)", where, AKeys);
  };
  TKeyCombination combo;
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    // Blanks around a part are dropped, so "Ctrl + A" means the same as "Ctrl+A".
    const std::string item = rtl::Trim(items[i]);
    uint16_t key = 0;
    if (item.empty()) throw rtl::Exception("Unknown modifier: " + emptyPart(i));
    if (!Lookup(std::begin(kModifiers), std::end(kModifiers), rtl::UpperCase(item), key))
      throw rtl::Exception(rtl::Format("Unknown modifier: %s", item));
    combo.Modifiers.push_back(key);
  }
  const std::string last = rtl::Trim(items.back());
  if (last.empty()) throw rtl::Exception("Unknown key: " + emptyPart(items.size() - 1));
  combo.Key = KeyOf(last);
  return combo;
}

// The way through uintptr_t keeps a 32-bit handle from being sign-extended into a negative number.
int64_t HandleNumber(HWND AHandle) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(AHandle)); }

uint32_t WindowProcessId(HWND AHandle) {
  vcl::DWORD pid = 0;
  vcl::GetWindowThreadProcessId(AHandle, &pid);
  return pid;
}

// A dead or hung window is reported by the result, not by an exception. The probe comes first
// because sharing input state with a hung thread could stall this one.
bool TAppInput::BringToForeground(HWND AHandle) {
  uintptr_t ignored = 0;
  if (!AHandle || !vcl::IsWindow(AHandle) ||
      !vcl::SendMessageTimeout(AHandle, rtl::WM_NULL, 0, 0, vcl::SMTO_BLOCK | vcl::SMTO_ABORTIFHUNG, 1000, &ignored))
    return false;
  // A minimised window is restored before the foreground test, so the early return cannot leave it
  // as an icon.
  if (vcl::IsIconic(AHandle)) vcl::ShowWindow(AHandle, vcl::SW_RESTORE);
  if (vcl::GetForegroundWindow() == AHandle) return true;
  const vcl::DWORD current = vcl::GetCurrentThreadId();
  const HWND foreground = vcl::GetForegroundWindow();
  const vcl::DWORD foregroundThread = foreground ? vcl::GetWindowThreadProcessId(foreground, nullptr) : 0;
  // Windows lets a background process take the foreground only under certain conditions. Sharing
  // the input state of the thread that holds it lifts this for the two calls below. The flag makes
  // sure that only a successful attach is undone.
  const bool attached = foregroundThread != 0 && foregroundThread != current &&
                        vcl::AttachThreadInput(current, foregroundThread, true);
  vcl::BringWindowToTop(AHandle);
  vcl::SetForegroundWindow(AHandle);
  if (attached) vcl::AttachThreadInput(current, foregroundThread, false);
  // The outcome is read back, since Windows may refuse the switch.
  return vcl::GetForegroundWindow() == AHandle;
}

HWND TAppInput::FocusedWindowOf(HWND AHandle) {
  const vcl::DWORD thread = vcl::GetWindowThreadProcessId(AHandle, nullptr);
  const vcl::DWORD current = vcl::GetCurrentThreadId();
  // GetFocus sees only the input state of the calling thread, hence the short attach. For a window
  // of this very thread, or when attaching is refused, the window itself is the answer.
  if (thread == 0 || thread == current || !vcl::AttachThreadInput(current, thread, true)) return AHandle;
  HWND focus = vcl::GetFocus();
  vcl::AttachThreadInput(current, thread, false);
  // The shared input state may hold the focus of another program's window: input stays with the target's.
  if (!focus || WindowProcessId(focus) != WindowProcessId(AHandle)) return AHandle;
  return focus;
}

// Both methods start from the same client point. Operating-system input clicks at a place on the
// screen, while posted messages go to a window picked by its position and leave the real mouse
// pointer alone.
void TAppInput::ClickWindow(HWND AHandle, int32_t AX, int32_t AY, TAppMouseButton AButton, bool ADouble,
                            TAppInputMethod AMethod) {
  CheckWindow(AHandle);
  if (AMethod == TAppInputMethod::imSendInput) {
    // The click reaches whatever lies at the screen point, so the window has to be in front first.
    BringToForeground(AHandle);
    vcl::TPoint screen{AX, AY};
    vcl::ClientToScreen(AHandle, &screen);
    // The virtual screen spans all monitors, and its origin is negative when one stands left of or
    // above the primary.
    const int left = vcl::GetSystemMetrics(vcl::SM_XVIRTUALSCREEN), top = vcl::GetSystemMetrics(vcl::SM_YVIRTUALSCREEN);
    const int width = vcl::GetSystemMetrics(vcl::SM_CXVIRTUALSCREEN), height = vcl::GetSystemMetrics(vcl::SM_CYVIRTUALSCREEN);
    vcl::INPUT move;
    move.type = vcl::INPUT_MOUSE;
    // Absolute moves use a 0 to 65535 scale over the whole virtual screen, with width - 1 as the
    // last pixel. With left -1920 and width 3840, screen X 0 gives 1920 * 65535 / 3839 = 32776.
    // The max keeps the divisor above zero.
    move.mi.dx = vcl::MulDiv(screen.X - left, 65535, std::max(width - 1, 1));
    move.mi.dy = vcl::MulDiv(screen.Y - top, 65535, std::max(height - 1, 1));
    move.mi.dwFlags = vcl::MOUSEEVENTF_MOVE | vcl::MOUSEEVENTF_VIRTUALDESK | vcl::MOUSEEVENTF_ABSOLUTE;  // 0xC001
    // The button tables here and below are indexed by TAppMouseButton, so their order must stay
    // left, right, middle.
    static const vcl::DWORD kDown[] = {vcl::MOUSEEVENTF_LEFTDOWN, vcl::MOUSEEVENTF_RIGHTDOWN, vcl::MOUSEEVENTF_MIDDLEDOWN};
    static const vcl::DWORD kUp[] = {vcl::MOUSEEVENTF_LEFTUP, vcl::MOUSEEVENTF_RIGHTUP, vcl::MOUSEEVENTF_MIDDLEUP};
    vcl::INPUT down, up;
    down.type = up.type = vcl::INPUT_MOUSE;
    down.mi.dwFlags = kDown[static_cast<int>(AButton)];
    up.mi.dwFlags = kUp[static_cast<int>(AButton)];
    std::vector<vcl::INPUT> events{move, down, up};
    if (ADouble) events.insert(events.end(), {down, up});
    Send(events);
    return;
  }
  vcl::TPoint screen{AX, AY};
  vcl::ClientToScreen(AHandle, &screen);
  HWND target = AHandle;
  // Each call looks only at direct children, so the loop goes down one level at a time until no
  // deeper child is hit. The bound of 32 levels guarantees an end.
  for (int i = 0; i < 32; ++i) {
    vcl::TPoint local = screen;
    vcl::ScreenToClient(target, &local);
    HWND child = vcl::ChildWindowFromPointEx(
        target, local, vcl::CWP_SKIPINVISIBLE | vcl::CWP_SKIPDISABLED | vcl::CWP_SKIPTRANSPARENT);
    if (!child || child == target) break;
    target = child;
  }
  // A mouse message carries coordinates relative to its receiver, so the point is converted again
  // for the child that was found.
  vcl::TPoint client = screen;
  vcl::ScreenToClient(target, &client);
  const vcl::LPARAM at = vcl::MAKELPARAM(client.X, client.Y);
  static const vcl::UINT kDownMsg[] = {vcl::WM_LBUTTONDOWN, vcl::WM_RBUTTONDOWN, vcl::WM_MBUTTONDOWN};
  static const vcl::UINT kUpMsg[] = {vcl::WM_LBUTTONUP, vcl::WM_RBUTTONUP, vcl::WM_MBUTTONUP};
  static const vcl::UINT kDblMsg[] = {vcl::WM_LBUTTONDBLCLK, vcl::WM_RBUTTONDBLCLK, vcl::WM_MBUTTONDBLCLK};
  // The flags say which button is held during the message; the button-up messages carry 0 because
  // it is released by then.
  static const vcl::WPARAM kKeyFlag[] = {0x0001, 0x0002, 0x0010};
  const int b = static_cast<int>(AButton);
  vcl::PostMessage(target, vcl::WM_MOUSEMOVE, 0, at);
  vcl::PostMessage(target, kDownMsg[b], kKeyFlag[b], at);
  vcl::PostMessage(target, kUpMsg[b], 0, at);
  if (ADouble) {
    // The second press is posted as a double-click message, giving the order down, up,
    // double-click, up that a window sees from a real mouse.
    vcl::PostMessage(target, kDblMsg[b], kKeyFlag[b], at);
    vcl::PostMessage(target, kUpMsg[b], 0, at);
  }
}

// Text goes out as UTF-16 units, so a character beyond U+FFFF is sent as two: U+1F600 becomes
// 0xD83D and then 0xDE00.
void TAppInput::TypeText(HWND AHandle, const std::string& AText, TAppInputMethod AMethod) {
  CheckWindow(AHandle);
  if (AText.empty()) return;
  const std::u16string units = rtl::Utf8ToUtf16(AText);
  if (AMethod == TAppInputMethod::imSendInput) {
    BringToForeground(AHandle);
    std::vector<vcl::INPUT> events;
    for (char16_t u : units) {
      // With KEYEVENTF_UNICODE the scan field carries the character and the virtual key must be 0,
      // which makes typing independent of the keyboard layout.
      events.push_back(KeyEvent(0, u, vcl::KEYEVENTF_UNICODE));
      events.push_back(KeyEvent(0, u, vcl::KEYEVENTF_UNICODE | vcl::KEYEVENTF_KEYUP));
    }
    Send(events);
    return;
  }
  // A top-level window does not hand characters on to its controls, so they are posted to the
  // focused one. Posting does not wait: the text may not have arrived when this returns.
  const HWND target = FocusedWindowOf(AHandle);
  for (char16_t u : units) vcl::PostMessage(target, vcl::WM_CHAR, u, 0);
}

void TAppInput::SendKeys(HWND AHandle, const std::string& AKeys, TAppInputMethod AMethod) {
  CheckWindow(AHandle);
  // The expression is parsed before anything is raised or sent, so a wrong one has no effect on
  // the target.
  const TKeyCombination combo = ParseKeyExpression(AKeys);
  if (AMethod == TAppInputMethod::imSendInput) {
    BringToForeground(AHandle);
    std::vector<vcl::INPUT> events;
    for (uint16_t m : combo.Modifiers) events.push_back(KeyEvent(m, 0, 0));
    events.push_back(KeyEvent(combo.Key, 0, 0));
    events.push_back(KeyEvent(combo.Key, 0, vcl::KEYEVENTF_KEYUP));
    // Modifiers are released in reverse order after the key: Ctrl down, Shift down, Tab down, Tab
    // up, Shift up, Ctrl up.
    for (auto it = combo.Modifiers.rbegin(); it != combo.Modifiers.rend(); ++it)
      events.push_back(KeyEvent(*it, 0, vcl::KEYEVENTF_KEYUP));
    Send(events);
    return;
  }
  const HWND target = FocusedWindowOf(AHandle);
  for (uint16_t m : combo.Modifiers) vcl::PostMessage(target, vcl::WM_KEYDOWN, m, 0);
  vcl::PostMessage(target, vcl::WM_KEYDOWN, combo.Key, 0);
  vcl::PostMessage(target, vcl::WM_KEYUP, combo.Key, 0);
  for (auto it = combo.Modifiers.rbegin(); it != combo.Modifiers.rend(); ++it)
    vcl::PostMessage(target, vcl::WM_KEYUP, *it, 0);
}

// AUsed is set even when the request is refused, so it counts only when the returned text is
// empty.
std::string ValidateDebuggeeWindow(HWND ARequested, HWND& AUsed) {
  AUsed = ARequested;
  const uint32_t pid = TAppWindows::GetDebuggeeOSProcessId();
  if (pid == 0) return "No application is currently running";
  if (!ARequested) {
    // The search is already limited to the debuggee's process, so the owner check below is not
    // needed for this window.
    AUsed = TAppWindows::FindMainWindow(pid);
    return AUsed ? std::string() : "No main window found for the running application";
  }
  const int64_t handle = HandleNumber(ARequested);
  // This must precede the owner check: a dead handle has owner 0 and would otherwise be reported
  // as belonging to process 0.
  if (!vcl::IsWindow(ARequested)) return rtl::Format("Window handle %d does not exist (any more)", handle);
  const uint32_t owner = WindowProcessId(ARequested);
  if (owner != pid)
    return rtl::Format(
        "Window handle %d belongs to process %u, not to the debugged application (process %u). The app_* tools only "
        "drive the application running under the IDE debugger. Use app_view to get a valid handle.",
        handle, owner, pid);
  return {};
}

}  // namespace zant::mcp
