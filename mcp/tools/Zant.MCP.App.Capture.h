// Window capture into a PNG file, shared by designer_screenshot and app_view.
#pragma once

#include <string>

#include "rtl/MainLoop.h"
#include "vcl/Types.h"

namespace zant::mcp {

struct TAppCaptureResult {
  std::string FilePath;  // the PNG file written
  int Width = 0;         // of the window and of the image
  int Height = 0;
  vcl::TRect WindowRect;  // the window in screen coordinates
  vcl::TRect ClientRect;  // the client area in image coordinates (relative to the window's top-left corner)
};

class TAppCapture {
 public:
  TAppCapture() = delete;
  // Main thread. Copies the window (frame and client area) into AFilePath, or into
  // "zant_mcp_shot_<pid>_<tick>.png" in the temporary folder when it is empty, overwriting an existing file.
  // Raises rtl::Exception "Invalid window handle", "Target window is not responding", "GetWindowRect failed",
  // "Window has empty bounds", "Capture failed (PrintWindow returned false; screen fallback disabled)" or
  // "Capture failed (PrintWindow and BitBlt both returned false)", and the file errors of writing the PNG.
  static TAppCaptureResult CaptureWindowToPng(rtl::HWND AHandle, const std::string& AFilePath,
                                              bool AAllowScreenFallback);
  // The default file name for a window of process APid at tick count ATick.
  static std::string DefaultFileName(uint32_t APid, uint32_t ATick);
};

// Any thread. The file a "path" argument may name: a ".png" file in the temporary folder or in the active
// project's folder (a relative path is taken against that folder). AResolved is the full path; the result is the
// error text (with "Error: "), empty when the path may be written.
std::string CheckScreenshotPath(const std::string& APath, std::string& AResolved);

// Main thread. The refusal (without "Error: ") when APath is a file open in the IDE, else empty.
std::string ScreenshotFileOpenError(const std::string& APath);

}  // namespace zant::mcp
