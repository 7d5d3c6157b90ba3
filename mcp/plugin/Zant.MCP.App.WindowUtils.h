// The IDE process's top-level windows as the window observer and the dialog tools see them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/MainLoop.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

using rtl::HWND;

struct TAppWindowInfo {
  HWND Handle = nullptr;
  std::string Title;
  std::string WindowClass;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool Visible = false;
  bool IsMain = false;
};

// A rule for windows that appear while a tool runs; true = dealt with, leave the window alone. Runs on the
// window observer's thread.
using TModalHandler = std::function<bool(const TAppWindowInfo& AWindow)>;

}  // namespace zant::mcp

namespace zant::mcp {

// Window helpers over the process's window table.
class TAppWindows {
 public:
  TAppWindows() = delete;
  // Main thread: the stored debuggee id (see Zant.MCP.App.Debuggee), kept in step with the debugger: cleared
  // without a debug process, taken from the current process (without counting a start) while it is unknown.
  static uint32_t GetDebuggeeOSProcessId();
  // 0 gives false; true once no such process is running any more.
  static bool HasProcessExited(uint32_t APid);
  // The visible, non-tool top-level windows of a process that are unowned or have a full caption, in
  // enumeration order; the largest titled one is marked IsMain. 0 gives none.
  static std::vector<TAppWindowInfo> EnumProcessWindows(uint32_t APid);
  static HWND FindMainWindow(uint32_t APid);
  // At most 511 characters; empty for a dead window. Never blocks on the window's thread.
  static std::string SafeWindowText(HWND AWnd);
  // The process's OS id when the running program behind it is that process's executable; 0 for nil, for a
  // process object without id or name, and for an id whose program is another one (or gone).
  static uint32_t ValidatedOSProcessId(const rtl::IntfPtr<ota::IOTAProcess>& AProcess);
};

}  // namespace zant::mcp
