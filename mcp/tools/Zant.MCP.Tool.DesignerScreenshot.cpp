// designer_screenshot.
#include "Zant.MCP.Tool.DesignerScreenshot.h"

#include <condition_variable>
#include <mutex>

#include "Zant.MCP.App.Capture.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Clock.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"
#include "vcl/WindowCalls.h"
#include "vcl/WindowCapture.h"
#include "vcl/Windows.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Takes a picture of a form designer as it stands on the screen, in three phases that must keep
// their order. First the main thread finds the form, checks the target file and brings the IDE
// window forward. Then the calling worker polls until the designer is visible and nothing covers
// the tested points. Last, the main thread captures the window and the result goes out as JSON.
// The phases share local variables captured by reference, chiefly the window handle, the names and
// the error text.
bool IsSelfOrChild(rtl::HWND AParent, rtl::HWND AWindow) {
  for (rtl::HWND h = AWindow; h; h = vcl::GetAncestor(h, vcl::GA_PARENT))
    if (h == AParent) return true;
  return false;
}

// Visible, with a size, and the window itself (or one of its children) at the centre and the four quarter points.
bool VisibleAndUncovered(rtl::HWND AWnd) {
  vcl::TRect r;
  if (!vcl::IsWindowVisible(AWnd) || !vcl::GetWindowRect(AWnd, &r) || r.Width() <= 0 || r.Height() <= 0) return false;
  // For a window from (100, 50) to (500, 350) the centre is (300, 200) and the offsets are 100 and
  // 75, so the other four points are (200, 125), (400, 125), (200, 275) and (400, 275). A window
  // that covers none of the five goes unnoticed.
  const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  const int dx = (r.Right - r.Left) / 4, dy = (r.Bottom - r.Top) / 4;
  const vcl::TPoint points[] = {{cx, cy}, {cx - dx, cy - dy}, {cx + dx, cy - dy}, {cx - dx, cy + dy}, {cx + dx, cy + dy}};
  for (const vcl::TPoint& p : points)
    if (!IsSelfOrChild(AWnd, vcl::WindowFromPoint(p))) return false;
  return true;
}

// Sleeps by waiting on a condition variable nobody signals. The predicate stays false, so a
// spurious wake-up does not end the pause early; only the deadline does.
void Pause(int AMs) {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  rtl::Clock::WaitUntil(lock, cv, rtl::Clock::Steady() + std::chrono::milliseconds(AMs), [] { return false; });
}

TMcpToolResult Screenshot(const std::string&, const std::string&) {
  const std::string file = rtl::Trim(GetParamStr("file"));
  std::string path = rtl::Trim(GetParamStr("path"));
  // An empty path skips the check and is handed on as it is. A given path is replaced by its
  // resolved form, so that what was checked is also what gets written.
  if (!path.empty()) {
    std::string resolved;
    const std::string refused = CheckScreenshotPath(path, resolved);
    if (!refused.empty()) return ToolErrorResult(refused);
    path = resolved;
  }
  std::string error, formName, fileName;
  rtl::HWND hwnd = nullptr;
  // The result of this call is dropped; the outcome travels through error, hwnd, formName and
  // fileName. Exceptions are turned into error text inside the lambda.
  RunOnMainThread([&]() -> TMcpToolResult {
    try {
      IntfPtr<ota::IOTAModule> module;
      IntfPtr<ota::IOTAFormEditor> form;
      error = GetFormEditorOrError(file, module, form, true);
      if (!error.empty()) {
        // "Error: " is 7 characters long and is put in front again below. Without the cut, "Error:
        // X" would reach the caller as "Error: Error: X".
        if (rtl::StartsStr("Error: ", error)) error = error.substr(7);
        return {};
      }
      IntfPtr<ota::IOTAComponent> root = form->GetRootComponent();
      if (!root) {
        error = "Form has no root component";
        return {};
      }
      // A data module is a component but has no window of its own, so the cast gives null and
      // there is nothing to photograph.
      auto* control = dynamic_cast<vcl::TWinControl*>(root->GetComponentHandle());
      if (!control) {
        error = "Designer root is not a windowed control (data module?) - nothing to capture";
        return {};
      }
      formName = control->Name();
      fileName = module->GetFileName();
      // Checked before the window is touched, so a refused target file does not bring the IDE to
      // the front.
      error = ScreenshotFileOpenError(path);
      if (!error.empty()) return {};
      hwnd = control->Handle();
      // The designer may sit inside another window, so the outermost ancestor is the one to
      // restore and activate. A minimized IDE would never pass the visibility test below.
      if (rtl::HWND top = vcl::GetAncestor(hwnd, vcl::GA_ROOT)) {
        if (vcl::IsIconic(top)) vcl::ShowWindow(top, vcl::SW_RESTORE);
        vcl::SetForegroundWindow(top);
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    return {};
  });
  if (!error.empty()) return ToolErrorResult("Error: " + error);
  if (!hwnd) return ToolErrorResult("Error: designer window handle not available");

  // The main thread stays free to paint while this worker polls.
  const uint64_t deadline = rtl::Clock::TickCount64() + 2000;
  bool passed = false;
  // The test comes before the deadline check, so the window gets at least one look, even if the
  // worker was held up for more than 2 seconds.
  for (;;) {
    passed = VisibleAndUncovered(hwnd);
    if (passed || rtl::Clock::TickCount64() >= deadline) break;
    Pause(50);
  }
  if (!passed)
    return ToolErrorResult(
        "Error: designer window did not become visible and uncovered within 2s - cannot capture a reliable image (is "
        "another window overlapping the IDE designer?)");

  // The capture happens only after the wait has succeeded, because it copies the screen and would
  // otherwise show whatever lies over the designer.
  return RunOnMainThread([&]() -> TMcpToolResult {
    try {
      const TAppCaptureResult shot = TAppCapture::CaptureWindowToPng(hwnd, path, true);
      rtl::TJson json = rtl::TJson::object();
      json["success"] = true;
      json["form"] = formName;
      json["file"] = fileName;
      // clientRect holds the client area relative to the image. With x = 8 and y = 31, a control
      // at Left 10 and Top 20 starts at pixel (18, 51) of the PNG when its parent is the form
      // itself.
      json["screenshot"] = {{"path", shot.FilePath},
                            {"width", shot.Width},
                            {"height", shot.Height},
                            {"clientRect",
                             {{"x", shot.ClientRect.Left},
                              {"y", shot.ClientRect.Top},
                              {"w", shot.ClientRect.Width()},
                              {"h", shot.ClientRect.Height()}}}};
      return TMcpToolResult(rtl::JsonToString(json));
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
  });
}

}  // namespace

void RegisterDesignerScreenshot(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_screenshot";
  def.Description =
      "Captures the form open in the VCL form designer of the file given by the \"file\" parameter into a PNG file "
      "and returns its path - open the returned screenshot.path with the Read tool to view it. Shows the DESIGN-time "
      "state (the designer surface incl. grid dots and non-visual component icons), not the runtime look - for "
      "visual layout checks (overlapping controls, clipped captions, AutoSize effects) without a compile+run cycle. "
      "Brings the IDE window to the front, shows the design view and waits until the designer is visible AND "
      "uncovered, then copies exactly what is on screen - fails with an error instead of returning an unreliable "
      "image (e.g. another window overlapping the designer). The image starts at the window corner; \"clientRect\" "
      "locates the client area INSIDE the image, so a DFM coordinate maps to the image position clientRect.x+Left / "
      "clientRect.y+Top. For the RUNNING application use app_view.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the IDE). Required - the form of THIS file "
               "is captured regardless of which editor is active.",
               mptString, true);
  def.AddParam("path",
               "Screenshot target PNG path. Optional - defaults to a unique file in %TEMP%. Only a .png file in the "
               "temporary folder or the project's folder, never a file open in the IDE.",
               mptString, false);
  def.Func = Screenshot;
}

}  // namespace zant::mcp
