// TAppCapture: PrintWindow into a 32-bit bitmap, a copy of the screen where that fails, saved as PNG.
#include "Zant.MCP.App.Capture.h"

#include <filesystem>
#include <memory>

#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Clock.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/Graphics.h"
#include "vcl/WindowCapture.h"
#include "vcl/Windows.h"
#include "win/Environment.h"

namespace zant::mcp {

namespace {

namespace fs = std::filesystem;

// The folder with links and ".." resolved as far as it exists.
fs::path RealFolder(const std::string& APath) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(APath), ec);
  // If links cannot be resolved, the path is only normalised as text: ".." parts are folded away,
  // but links stay as written.
  return ec ? fs::path(APath).lexically_normal() : p;
}

// Both paths must already have gone through RealFolder, because the comparison is purely textual.
// It works on whole path parts: for the folder C:\Temp, the file C:\Temp2\a.png gives
// "..\Temp2\a.png" and is refused, where a plain prefix test would accept it. A path on another
// drive has no relative form and is refused too.
bool IsInside(const fs::path& AFile, const fs::path& AFolder) {
  if (AFolder.empty()) return false;
  const fs::path rel = AFile.lexically_relative(AFolder);
  return !rel.empty() && *rel.begin() != ".." && rel.is_relative();
}

}  // namespace

// AResolved is assigned before the checks, so after a refusal it holds a path that was not
// accepted. Use it only when the returned text is empty.
std::string CheckScreenshotPath(const std::string& APath, std::string& AResolved) {
  AResolved = ResolvePathAgainstProject(APath);
  if (!rtl::SameText(fs::path(AResolved).extension().string(), ".png"))
    return "Error: path must name a .png file: " + APath + ". Nothing was written.";
  const fs::path file = RealFolder(AResolved);
  const std::string project = GetActiveProjectDir();
  // Without an active project only the temporary folder counts.
  if (!IsInside(file, RealFolder(win::GetTempPath())) && !(!project.empty() && IsInside(file, RealFolder(project))))
    return "Error: path must lie in the temporary folder or the active project's folder: " + APath +
           ". Nothing was written.";
  std::error_code ec;
  // A folder may itself be named "x.png" and get this far. A file that does not exist yet is no
  // error here, since ec takes the failure and the test yields false.
  if (fs::is_directory(file, ec)) return "Error: path names a folder: " + APath + ". Nothing was written.";
  AResolved = file.string();
  return {};
}

std::string ScreenshotFileOpenError(const std::string& APath) {
  // A file open in the IDE is never overwritten by a picture.
  if (!APath.empty() && IsFileOpenInIDE(APath))
    return APath + " is open in the IDE - choose another path. Nothing was written.";
  return {};
}

std::string TAppCapture::DefaultFileName(uint32_t APid, uint32_t ATick) {
  return rtl::Format("zant_mcp_shot_%u_%u.png", APid, ATick);
}

// The checks and the copying all come before SaveToFile, so an exception raised by them leaves no
// file behind and an older picture untouched.
TAppCaptureResult TAppCapture::CaptureWindowToPng(rtl::HWND AHandle, const std::string& AFilePath,
                                                  bool AAllowScreenFallback) {
  if (!AHandle || !vcl::IsWindow(AHandle)) throw rtl::Exception("Invalid window handle");
  uintptr_t answer = 0;
  // PrintWindow needs the target to paint itself, so a hung window would block this thread. The
  // empty message proves within 1000 ms that the target still handles messages.
  if (!vcl::SendMessageTimeout(AHandle, vcl::WM_NULL, 0, 0, vcl::SMTO_BLOCK | vcl::SMTO_ABORTIFHUNG, 1000, &answer))
    throw rtl::Exception("Target window is not responding");
  vcl::TRect rect;
  if (!vcl::GetWindowRect(AHandle, &rect)) throw rtl::Exception("GetWindowRect failed");
  const int width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  if (width <= 0 || height <= 0) throw rtl::Exception("Window has empty bounds");

  vcl::TBitmap bitmap;
  bitmap.SetPixelFormat(vcl::pf32bit);
  bitmap.SetSize(width, height);
  vcl::TCanvas* canvas = bitmap.Canvas();
  if (!vcl::PrintWindow(AHandle, canvas->Handle(), vcl::PW_RENDERFULLCONTENT)) {
    if (!AAllowScreenFallback)
      throw rtl::Exception("Capture failed (PrintWindow returned false; screen fallback disabled)");
    // The screen copy takes whatever is visible in the window's rectangle, including other windows
    // lying over it, which is why the caller can forbid it.
    vcl::HDC screen = vcl::GetDC(nullptr);
    const bool copied = screen && vcl::BitBlt(canvas->Handle(), 0, 0, width, height, screen, rect.Left, rect.Top,
                                              vcl::SRCCOPY);
    // The screen DC is released before the result is tested, so the exception below cannot leak
    // it.
    if (screen) vcl::ReleaseDC(nullptr, screen);
    if (!copied) throw rtl::Exception("Capture failed (PrintWindow and BitBlt both returned false)");
  }
  // A window paints opaque pixels; the PNG keeps no alpha holes where a control left the background.
  for (int y = 0; y < height; ++y) {
    // Each pixel takes four bytes with alpha as the last, which holds only because the format was
    // set to pf32bit above.
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;
  }

  std::string path = AFilePath;
  if (path.empty()) {
    vcl::DWORD pid = 0;
    vcl::GetWindowThreadProcessId(AHandle, &pid);
    // The name is appended directly, so the temporary path has to end with a separator.
    path = win::GetTempPath() + DefaultFileName(pid, static_cast<uint32_t>(rtl::Clock::TickCount64()));
  }
  bitmap.SaveToFile(path);

  TAppCaptureResult result;
  result.FilePath = path;
  result.Width = width;
  result.Height = height;
  result.WindowRect = rect;
  vcl::TPoint origin{rect.Left, rect.Top};
  vcl::GetClientOriginOnScreen(AHandle, &origin);
  vcl::TRect client;
  // The picture is already written at this point, so a failure gives an empty client area instead
  // of an exception.
  if (!vcl::GetClientRect(AHandle, &client)) client = {};
  // Screen coordinates become image coordinates here. With the window at (100, 50) and the client
  // origin at (108, 81), the client area starts at (8, 31); if it is 784 wide, Right becomes 792.
  result.ClientRect.Left = origin.X - rect.Left;
  result.ClientRect.Top = origin.Y - rect.Top;
  result.ClientRect.Right = result.ClientRect.Left + (client.Right - client.Left);
  result.ClientRect.Bottom = result.ClientRect.Top + (client.Bottom - client.Top);
  return result;
}

}  // namespace zant::mcp
