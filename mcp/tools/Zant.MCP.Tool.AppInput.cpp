// app_input: clicks, typing, key combinations and bringing to the front for the application under the debugger.
#include "Zant.MCP.Tool.AppInput.h"

#include <memory>

#include "Zant.MCP.App.Input.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"
#include "vcl/WinInput.h"
#include "vcl/WindowCalls.h"
#include "vcl/Windows.h"

namespace zant::mcp {

namespace {

// Shared by the worker and the main-thread body.
struct TInputCall {
  std::string lAction;
  HWND lReqHwnd = nullptr;
  HWND lUsedHwnd = nullptr;
  int32_t lX = 0, lY = 0;
  std::string lOrigin;
  int32_t lClientX = 0, lClientY = 0;
  TAppMouseButton lButton = TAppMouseButton::ambLeft;
  TAppInputMethod lMethod = TAppInputMethod::imSendInput;
  std::string lText;
  std::string lKeys;
  bool lIsClick = false;
  std::string lError;
};

// Operating-system input goes to the foreground window: it must be the debuggee's window after bringing it forward,
// or the keys and clicks would land in whatever program is in front.
std::string CheckInFront(HWND AUsed) {
  HWND root = vcl::GetAncestor(AUsed, vcl::GA_ROOT);
  if (!root) root = AUsed;
  TAppInput::BringToForeground(root);
  const HWND front = vcl::GetForegroundWindow();
  if (front == root) return {};
  return rtl::Format(
      "The target window %d could not be brought to the front (the foreground window is %d of process %u) - no "
      "input was sent.",
      HandleNumber(root), HandleNumber(front), WindowProcessId(front));
}

void Body(TInputCall& c) {
  c.lError = ValidateDebuggeeWindow(c.lReqHwnd, c.lUsedHwnd);
  if (!c.lError.empty()) return;
  const bool sendInput = c.lMethod == TAppInputMethod::imSendInput;
  if (sendInput) {
    c.lError = CheckInFront(c.lUsedHwnd);
    if (!c.lError.empty()) return;
  }
  if (!c.lIsClick) {
    if (c.lAction == "type") TAppInput::TypeText(c.lUsedHwnd, c.lText, c.lMethod);
    else if (c.lAction == "keys") TAppInput::SendKeys(c.lUsedHwnd, c.lKeys, c.lMethod);
    else TAppInput::BringToForeground(c.lUsedHwnd);
    return;
  }
  vcl::TRect r;
  if (!vcl::GetWindowRect(c.lUsedHwnd, &r)) {
    c.lError = "GetWindowRect failed for the target window";
    return;
  }
  vcl::TPoint origin{0, 0};
  vcl::ClientToScreen(c.lUsedHwnd, &origin);
  // In 64 bits: a point far outside is refused below, never wrapped into the window.
  int64_t sx = c.lX, sy = c.lY;
  if (c.lOrigin == "client") sx += origin.X, sy += origin.Y;
  else if (c.lOrigin == "window") sx += r.Left, sy += r.Top;
  if (!(sx >= r.Left && sx < r.Right && sy >= r.Top && sy < r.Bottom)) {
    c.lError = rtl::Format(
        "Point (%d,%d) with origin \"%s\" resolves to screen (%d,%d), which is outside the target window "
        "(%d,%d)-(%d,%d). Check whether the origin matches where you read the coordinates from.",
        c.lX, c.lY, c.lOrigin, sx, sy, r.Left, r.Top, r.Right, r.Bottom);
    return;
  }
  const vcl::TPoint screen{static_cast<int>(sx), static_cast<int>(sy)};
  c.lClientX = screen.X - origin.X;
  c.lClientY = screen.Y - origin.Y;
  if (!sendInput) {
    vcl::TRect client;
    if (vcl::GetClientRect(c.lUsedHwnd, &client) &&
        !(c.lClientX >= 0 && c.lClientX < client.Width() && c.lClientY >= 0 && c.lClientY < client.Height())) {
      c.lError = rtl::Format(
          "Point (%d,%d) with origin \"%s\" lies in the non-client area of the window (title bar, menu or window "
          "buttons). method \"postmessage\" cannot operate that - use method \"sendinput\" for it.",
          c.lX, c.lY, c.lOrigin);
      return;
    }
  } else {
    // The click goes to whatever window is under the point: it must be one of the debuggee's.
    const HWND hit = vcl::WindowFromPoint(screen);
    const uint32_t owner = hit ? WindowProcessId(hit) : 0;
    if (owner != WindowProcessId(c.lUsedHwnd)) {
      c.lError = rtl::Format(
          "Point (%d,%d) with origin \"%s\" resolves to screen (%d,%d), where window %d of process %u lies in front "
          "of the target - nothing was clicked. Bring the target to the front (action \"foreground\") and check the "
          "point with app_view.",
          c.lX, c.lY, c.lOrigin, screen.X, screen.Y, HandleNumber(hit), owner);
      return;
    }
  }
  TAppInput::ClickWindow(c.lUsedHwnd, c.lClientX, c.lClientY, c.lButton, c.lAction == "double_click", c.lMethod);
}

TMcpToolResult AppInput(const std::string&, const std::string&) {
  try {
    auto call = std::make_shared<TInputCall>();
    TInputCall& c = *call;
    c.lAction = rtl::LowerCase(rtl::Trim(GetParamStr("action")));
    c.lReqHwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(GetParamInt64("hwnd", 0)));
    const std::string x = rtl::Trim(GetParamStr("x"));
    const std::string y = rtl::Trim(GetParamStr("y"));
    c.lOrigin = rtl::LowerCase(rtl::Trim(GetParamStr("origin")));
    const std::string button = rtl::LowerCase(rtl::Trim(GetParamStr("button")));
    c.lButton = button == "right" ? TAppMouseButton::ambRight
                : button == "middle" ? TAppMouseButton::ambMiddle
                                     : TAppMouseButton::ambLeft;
    c.lText = GetParamStr("text");
    c.lKeys = rtl::Trim(GetParamStr("keys"));
    c.lMethod = rtl::LowerCase(rtl::Trim(GetParamStr("method"))) == "postmessage" ? TAppInputMethod::imPostMessage
                                                                                  : TAppInputMethod::imSendInput;
    if (c.lAction.empty()) return ToolErrorResult("Parameter \"action\" is required");
    c.lIsClick = c.lAction == "click" || c.lAction == "double_click";
    if (c.lIsClick) {
      if (x.empty() || y.empty()) return ToolErrorResult("Parameters \"x\" and \"y\" are required for click/double_click");
      if (!rtl::TryStrToInt(x, c.lX)) return ToolErrorResult(rtl::Format("Parameter \"x\" is not a whole number: \"%s\"", x));
      if (!rtl::TryStrToInt(y, c.lY)) return ToolErrorResult(rtl::Format("Parameter \"y\" is not a whole number: \"%s\"", y));
      for (const auto& [name, value] : {std::pair{"x", c.lX}, std::pair{"y", c.lY}})
        if (value < -vcl::kMaxCoordinate || value > vcl::kMaxCoordinate)
          return ToolErrorResult(rtl::Format("Parameter \"%s\" is out of range: %d (coordinates lie within %d..%d)",
                                             name, value, -vcl::kMaxCoordinate, vcl::kMaxCoordinate));
      if (c.lOrigin.empty())
        return ToolErrorResult(
            "Parameter \"origin\" is required for click/double_click - x/y alone are ambiguous. Use \"window\" for "
            "coordinates read off the app_view screenshot, \"screen\" for a rect from app_get_ui_tree, or \"client\" "
            "if you already converted them yourself.");
      if (c.lOrigin != "client" && c.lOrigin != "window" && c.lOrigin != "screen")
        return ToolErrorResult(rtl::Format("Unknown origin \"%s\" (expected client|window|screen)", c.lOrigin));
    }
    if (c.lAction == "keys" && c.lKeys.empty()) return ToolErrorResult("Parameter \"keys\" is required for action \"keys\"");
    if (c.lAction == "type" && c.lText.empty()) return ToolErrorResult("Parameter \"text\" is required for action \"type\"");
    if (!c.lIsClick && c.lAction != "type" && c.lAction != "keys" && c.lAction != "foreground")
      return ToolErrorResult(rtl::Format(
          "Unknown action \"%s\" (expected click|double_click|type|keys|foreground)", c.lAction));
    c.lUsedHwnd = nullptr;
    c.lError.clear();
    c.lClientX = c.lX;
    c.lClientY = c.lY;
    rtl::MainLoop::Send([call] { Body(*call); });
    if (!c.lError.empty()) return ToolErrorResult(c.lError);
    rtl::TJson j{{"success", true}, {"action", c.lAction}, {"hwnd", HandleNumber(c.lUsedHwnd)}};
    if (c.lIsClick) {
      j["origin"] = c.lOrigin;
      j["x"] = c.lX;
      j["y"] = c.lY;
      j["clientX"] = c.lClientX;
      j["clientY"] = c.lClientY;
    } else if (c.lAction == "type") {
      j["length"] = rtl::Utf16Length(c.lText);
    } else if (c.lAction == "keys") {
      j["keys"] = c.lKeys;
    }
    return TMcpToolResult(rtl::JsonToString(j));
  } catch (const std::exception& e) {
    return ToolErrorResult(e.what());
  }
}

}  // namespace

void RegisterAppInput(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "app_input";
  def.Description =
      "Sends input to the application running under the IDE debugger - one tool for all GUI interaction. Actions: "
      "\"click\"/\"double_click\" (need x, y and origin), \"type\" (needs text), \"keys\" (needs keys, e.g. "
      "\"Enter\", \"Ctrl+C\", \"Alt+F4\"), \"foreground\" (just brings the window to the front). Without hwnd the "
      "main window is used. COORDINATES: x/y alone are ambiguous, so \"origin\" is REQUIRED for clicks and names "
      "the system they are in: \"window\" = straight from the app_view screenshot (app_view reports "
      "screenshot.origin = \"window\"; the image includes border, title bar and menu), \"screen\" = straight from "
      "app_get_ui_tree, whose rects are absolute screen pixels, \"client\" = only for coordinates you already "
      "computed yourself. The server converts - it knows border width, title height, menu bar and DPI at runtime. "
      "A point outside the target window is rejected instead of clicked. With method \"sendinput\" (default) the "
      "window is brought to the foreground automatically and real OS input is sent (VCL+FMX) - so a single call "
      "does focus+action in one go. method \"postmessage\" posts messages without foreground (background, VCL "
      "only, modifier combos best effort). Returns {success,action,hwnd,origin,x,y,clientX,clientY} or an error.";
  def.ReturnType = mrtJson;
  def.AddParam("action", "click | double_click | type | keys | foreground.", mptString, true);
  def.AddParam("hwnd", "Target window handle (HWND). Optional - defaults to the main window.", mptInteger, false);
  def.AddParam("x", "X coordinate in the system named by \"origin\" (required for click/double_click).", mptInteger,
               false);
  def.AddParam("y", "Y coordinate in the system named by \"origin\" (required for click/double_click).", mptInteger,
               false);
  def.AddParam("origin",
               "Coordinate system of x/y - REQUIRED for click/double_click, there is no default. \"window\" = as "
               "measured in the app_view screenshot (image origin = window corner). \"screen\" = absolute desktop "
               "pixels, e.g. a rect from app_get_ui_tree. \"client\" = relative to the client area, excluding border, "
               "title bar and menu.",
               mptString, false);
  def.AddParam("button", "Mouse button for click/double_click: left (default), right, middle.", mptString, false);
  def.AddParam("text", "Text to type (required for action \"type\").", mptString, false);
  def.AddParam("keys", "Key expression (required for action \"keys\"), e.g. \"Enter\", \"Ctrl+C\".", mptString, false);
  def.AddParam("method", "sendinput (default) or postmessage.", mptString, false);
  def.Func = AppInput;
}

}  // namespace zant::mcp
