// Input for the application under the IDE debugger: clicks, typing and key combinations sent as operating-system
// input or posted as window messages, bringing a window to the front, and the check that a window handle
// belongs to the debugged application.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/MainLoop.h"

namespace zant::mcp {

using rtl::HWND;

enum class TAppInputMethod { imSendInput, imPostMessage };
enum class TAppMouseButton { ambLeft, ambRight, ambMiddle };

// A key expression ("Ctrl+Shift+Tab"): the modifiers' virtual keys in expression order, then the key.
struct TKeyCombination {
  std::vector<uint16_t> Modifiers;
  uint16_t Key = 0;
};
// Raises rtl::Exception "Unknown modifier: %s", "Unknown key: %s" or "Empty key expression".
TKeyCombination ParseKeyExpression(const std::string& AKeys);

// Class functions only; all raise "Invalid window handle" for a zero or dead window, except BringToForeground.
// Main thread.
class TAppInput {
 public:
  TAppInput() = delete;
  // True when AHandle is the foreground window afterwards; false for a dead or hung window.
  static bool BringToForeground(HWND AHandle);
  // Clicks (twice for ADouble) at the client point (AX, AY) of AHandle.
  static void ClickWindow(HWND AHandle, int32_t AX, int32_t AY, TAppMouseButton AButton, bool ADouble,
                          TAppInputMethod AMethod);
  static void TypeText(HWND AHandle, const std::string& AText, TAppInputMethod AMethod);
  static void SendKeys(HWND AHandle, const std::string& AKeys, TAppInputMethod AMethod);
  // The focused window of AHandle's thread, AHandle when it cannot be read or lies in another process.
  static HWND FocusedWindowOf(HWND AHandle);
};

// Main thread. Resolves the target of the app_* tools: AUsed is ARequested, or the debuggee's main window when
// ARequested is 0. Returns the refusal text, empty when AUsed may be driven.
std::string ValidateDebuggeeWindow(HWND ARequested, HWND& AUsed);

// A window handle as the tools answer it: a number.
int64_t HandleNumber(HWND AHandle);

// The process that owns a window (0 for a dead handle).
uint32_t WindowProcessId(HWND AHandle);

}  // namespace zant::mcp
