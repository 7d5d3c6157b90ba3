// app_view: the debugged application's top-level windows, and the target window brought forward and captured.
#include "Zant.MCP.Tool.AppView.h"

#include <memory>

#include "Zant.MCP.App.Capture.h"
#include "Zant.MCP.App.Input.h"
#include "Zant.MCP.App.WindowUtils.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Strings.h"
#include "vcl/Windows.h"

namespace zant::mcp {

namespace {

rtl::TJson RectJson(const vcl::TRect& r) { return {{"x", r.Left}, {"y", r.Top}, {"w", r.Width()}, {"h", r.Height()}}; }

struct TViewCall {
  HWND lReqHwnd = nullptr;
  bool lForeground = true;
  bool lDoCapture = true;
  std::string lPath;  // checked and resolved, empty for the default file
  uint32_t lPid = 0;
  HWND lTargetHwnd = nullptr;
  std::vector<TAppWindowInfo> lWindows;
  TAppCaptureResult lShot;
  bool lHaveShot = false;
  std::string lShotError;
  std::string lError;
};

void Body(TViewCall& c) {
  c.lPid = TAppWindows::GetDebuggeeOSProcessId();
  if (c.lPid == 0) {
    c.lError = "No application is currently running";
    return;
  }
  // Only the debuggee's own windows are brought forward and captured, never another program's.
  if (c.lReqHwnd) {
    c.lError = ValidateDebuggeeWindow(c.lReqHwnd, c.lTargetHwnd);
    if (!c.lError.empty()) return;
  } else {
    c.lTargetHwnd = TAppWindows::FindMainWindow(c.lPid);
  }
  if (c.lForeground && c.lTargetHwnd) TAppInput::BringToForeground(c.lTargetHwnd);
  c.lWindows = TAppWindows::EnumProcessWindows(c.lPid);
  if (c.lDoCapture && c.lTargetHwnd) {
    // The picture never replaces a file the IDE holds open.
    if (const std::string open = ScreenshotFileOpenError(c.lPath); !open.empty()) {
      c.lError = "Error: " + open;
      return;
    }
    try {
      c.lShot = TAppCapture::CaptureWindowToPng(c.lTargetHwnd, c.lPath, true);
      c.lHaveShot = true;
    } catch (const std::exception& e) {
      c.lShotError = e.what();
    }
  }
}

TMcpToolResult AppView(const std::string&, const std::string&) {
  try {
    auto call = std::make_shared<TViewCall>();
    call->lReqHwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(GetParamInt64("hwnd", 0)));
    call->lForeground = GetParamBool("foreground", true);
    call->lDoCapture = GetParamBool("capture", true);
    call->lPath = rtl::Trim(GetParamStr("path"));
    if (call->lDoCapture && !call->lPath.empty()) {
      std::string resolved;
      if (const std::string refused = CheckScreenshotPath(call->lPath, resolved); !refused.empty())
        return ToolErrorResult(refused);
      call->lPath = resolved;
    }
    rtl::MainLoop::Send([call] { Body(*call); });
    const TViewCall& c = *call;
    if (!c.lError.empty()) return ToolErrorResult(c.lError);
    rtl::TJson windows = rtl::TJson::array();
    for (const TAppWindowInfo& w : c.lWindows)
      windows.push_back({{"hwnd", HandleNumber(w.Handle)},
                         {"title", w.Title},
                         {"className", w.WindowClass},
                         {"rect", {{"x", w.Left}, {"y", w.Top}, {"w", w.Width}, {"h", w.Height}}},
                         {"visible", w.Visible},
                         {"isMain", w.IsMain}});
    rtl::TJson j{{"pid", c.lPid}, {"windows", std::move(windows)}};
    if (c.lHaveShot) {
      j["screenshot"] = {{"path", c.lShot.FilePath},       {"hwnd", HandleNumber(c.lTargetHwnd)},
                         {"width", c.lShot.Width},         {"height", c.lShot.Height},
                         {"origin", "window"},             {"windowRect", RectJson(c.lShot.WindowRect)},
                         {"clientRect", RectJson(c.lShot.ClientRect)}};
    } else {
      j["screenshot"] = nullptr;
      if (!c.lShotError.empty()) j["screenshotError"] = c.lShotError;
    }
    return TMcpToolResult(rtl::JsonToString(j));
  } catch (const std::exception& e) {
    return ToolErrorResult(e.what());
  }
}

}  // namespace

void RegisterAppView(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "app_view";
  def.Description =
      "Inspects the application running under the IDE debugger in one call: lists its top-level windows AND (by "
      "default) captures a screenshot of the target/main window to a PNG file. Without hwnd the main window is used. "
      "foreground (default true) brings the window to the front first; capture (default true) writes the PNG - open "
      "the returned screenshot.path with the Read tool to view it. Returns {pid, windows:[{hwnd,title,className,rect,"
      "visible,isMain}], screenshot:{path,hwnd,width,height}|null} or an error if no application is running.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("hwnd", "Target window handle for screenshot/foreground (HWND). Optional - defaults to the main window.",
               mptInteger, false);
  def.AddParam("foreground", "Bring the target window to the front first (default true).", mptBoolean, false);
  def.AddParam("capture", "Capture a screenshot of the target window (default true).", mptBoolean, false);
  def.AddParam("path",
               "Screenshot target PNG path. Optional - defaults to a unique file in %TEMP%. Only a .png file in the "
               "temporary folder or the project's folder, never a file open in the IDE.",
               mptString, false);
  def.Func = AppView;
}

}  // namespace zant::mcp
