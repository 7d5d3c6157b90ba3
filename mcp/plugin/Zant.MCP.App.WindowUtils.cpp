// Top-level windows of a process, over the window table that every window of the process lives in.
#include "Zant.MCP.App.WindowUtils.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "Zant.MCP.App.Debuggee.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"
#include "vcl/Windows.h"

namespace zant::mcp {

// Keeps the stored debuggee id in step with the debugger, tests whether a process still lives, and
// lists a process's windows. An unknown id is filled in only after the program behind it in /proc
// matches the debugger's executable name. The window list is filtered by process id and one entry
// is marked as main, which the main-window lookup then searches for. Results are snapshots that
// can be outdated on return.
uint32_t TAppWindows::GetDebuggeeOSProcessId() {
  uint32_t pid = GetDebuggeePid();
  rtl::IntfPtr<ota::IOTADebuggerServices> debugger = plugin::IDEService<ota::IOTADebuggerServices>();
  if (!debugger) return pid;
  rtl::IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
  if (!process) {
    // Clears only the value read at the top, so an id stored in between survives.
    ClearDebuggeePidIf(pid);
    return 0;
  }
  if (pid == 0) {
    // A result of 0 is not stored, so the next call tries again.
    pid = ValidatedOSProcessId(process);
    if (pid != 0) StoreDebuggeePid(pid);
  }
  return pid;
}

uint32_t TAppWindows::ValidatedOSProcessId(const rtl::IntfPtr<ota::IOTAProcess>& AProcess) {
  if (!AProcess) return 0;
  uint32_t pid = 0;
  std::string exe;
  try {
    pid = AProcess->GetOSProcessId();
    exe = AProcess->GetExeName();
  } catch (...) {
    return 0;
  }
  if (pid == 0 || exe.empty()) return 0;
  // The image path of the running process, as the system gives it.
  std::error_code ec;
  // With an error code the read does not throw when the process is gone or its link may not be
  // read.
  const std::filesystem::path image = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return 0;
  std::string imageName = image.filename().string();
  // Linux adds this suffix once the running executable was removed or replaced on disk; "App
  // (deleted)" is compared as "App".
  const std::string deleted = " (deleted)";
  if (rtl::EndsText(deleted, imageName)) imageName.resize(imageName.size() - deleted.size());
  // Only file names are compared, ignoring case; the folders play no part.
  return rtl::SameText(imageName, rtl::ExtractFileName(exe)) ? pid : 0;
}

bool TAppWindows::HasProcessExited(uint32_t APid) {
  if (APid == 0) return false;
  // Signal 0 sends nothing and only tests for existence. A refusal for lack of permission still
  // means the process exists, so only ESRCH counts as exited.
  if (::kill(static_cast<pid_t>(APid), 0) != 0) return errno == ESRCH;
  // A process that ended but was not reaped yet still answers the signal test.
  std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The program name in parentheses may itself contain ")", so the last one is taken. In "42 (a)
  // b) Z 1" it is at index 8 and the state letter at 10.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::string TAppWindows::SafeWindowText(HWND AWnd) {
  std::string text = vcl::GetWindowText(AWnd);
  // The limit counts UTF-16 units, so the cut is made in that form and not on UTF-8 bytes.
  if (rtl::Utf16Length(text) > 511) text = rtl::Utf16ToUtf8(rtl::Utf8ToUtf16(text).substr(0, 511));
  return text;
}

std::vector<TAppWindowInfo> TAppWindows::EnumProcessWindows(uint32_t APid) {
  std::vector<TAppWindowInfo> result;
  if (APid == 0) return result;
  vcl::EnumWindows([&](HWND h) {
    vcl::DWORD pid = 0;
    vcl::GetWindowThreadProcessId(h, &pid);
    if (pid != APid) return true;
    const auto style = static_cast<vcl::DWORD>(vcl::GetWindowLong(h, vcl::GWL_STYLE));
    const auto exStyle = static_cast<vcl::DWORD>(vcl::GetWindowLong(h, vcl::GWL_EXSTYLE));
    const bool unowned = vcl::GetWindow(h, vcl::GW_OWNER) == nullptr;
    // WS_CAPTION consists of two bits, so a window with just a border must not pass.
    const bool fullCaption = (style & vcl::WS_CAPTION) == vcl::WS_CAPTION;
    if (!(unowned || fullCaption) || (exStyle & vcl::WS_EX_TOOLWINDOW) || !vcl::IsWindowVisible(h)) return true;
    TAppWindowInfo info;
    info.Handle = h;
    info.Title = SafeWindowText(h);
    info.WindowClass = vcl::GetClassName(h).substr(0, 512);
    info.Visible = true;
    vcl::TRect r;
    if (vcl::GetWindowRect(h, &r)) {
      info.Left = r.Left;
      info.Top = r.Top;
      info.Width = r.Right - r.Left;
      info.Height = r.Bottom - r.Top;
    }
    result.push_back(std::move(info));
    return true;
  });
  TAppWindowInfo* main = nullptr;
  // Starting below zero lets a titled window without area win; on a tie the earlier window stays.
  int64_t best = -1;
  for (auto& w : result) {
    // Widened first, as 50000 by 50000 would overflow 32 bits.
    const int64_t area = static_cast<int64_t>(w.Width) * w.Height;
    if (!w.Title.empty() && area > best) {
      best = area;
      main = &w;
    }
  }
  if (main) main->IsMain = true;
  return result;
}

// Enumerates afresh on each call; null when no listed window has a title.
HWND TAppWindows::FindMainWindow(uint32_t APid) {
  for (const auto& w : EnumProcessWindows(APid))
    if (w.IsMain) return w.Handle;
  return nullptr;
}

}  // namespace zant::mcp
