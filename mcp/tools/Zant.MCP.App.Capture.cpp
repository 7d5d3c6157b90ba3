// TAppCapture: PrintWindow into a 32-bit bitmap, a copy of the screen where that fails, saved as PNG.
#include "Zant.MCP.App.Capture.h"

#include <memory>

#include "rtl/Clock.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "vcl/Graphics.h"
#include "vcl/WindowCapture.h"
#include "vcl/Windows.h"
#include "win/Environment.h"

namespace zant::mcp {

std::string TAppCapture::DefaultFileName(uint32_t APid, uint32_t ATick) {
  return rtl::Format("zant_mcp_shot_%u_%u.png", APid, ATick);
}

TAppCaptureResult TAppCapture::CaptureWindowToPng(rtl::HWND AHandle, const std::string& AFilePath,
                                                  bool AAllowScreenFallback) {
  if (!AHandle || !vcl::IsWindow(AHandle)) throw rtl::Exception("Invalid window handle");
  uintptr_t answer = 0;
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
    vcl::HDC screen = vcl::GetDC(nullptr);
    const bool copied = screen && vcl::BitBlt(canvas->Handle(), 0, 0, width, height, screen, rect.Left, rect.Top,
                                              vcl::SRCCOPY);
    if (screen) vcl::ReleaseDC(nullptr, screen);
    if (!copied) throw rtl::Exception("Capture failed (PrintWindow and BitBlt both returned false)");
  }
  // A window paints opaque pixels; the PNG keeps no alpha holes where a control left the background.
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;
  }

  std::string path = AFilePath;
  if (path.empty()) {
    vcl::DWORD pid = 0;
    vcl::GetWindowThreadProcessId(AHandle, &pid);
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
  if (!vcl::GetClientRect(AHandle, &client)) client = {};
  result.ClientRect.Left = origin.X - rect.Left;
  result.ClientRect.Top = origin.Y - rect.Top;
  result.ClientRect.Right = result.ClientRect.Left + (client.Right - client.Left);
  result.ClientRect.Bottom = result.ClientRect.Top + (client.Bottom - client.Top);
  return result;
}

}  // namespace zant::mcp
