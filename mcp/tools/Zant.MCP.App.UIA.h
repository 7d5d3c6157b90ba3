// UI Automation for the app_* tools: the control tree of a window and operating one element by a pattern.
#pragma once

#include <string>

#include "rtl/Json.h"
#include "rtl/MainLoop.h"

namespace zant::mcp {

// Class functions only; each call sets up COM on the calling thread and its own automation object, and releases
// both before returning. Any thread (the automation object reaches the controls through the main thread).
class TAppUIA {
 public:
  TAppUIA() = delete;
  // The element tree of AHandle to AMaxDepth (0 or less: 6), at most 1,500 elements; {"error": ...} when the
  // window cannot be read.
  static rtl::TJson GetUiTree(rtl::HWND AHandle, int32_t AMaxDepth);
  // Finds a descendant by automation id (else by name) and runs AAction on it; the error text, empty on success.
  // A disabled element is refused before the action, and an action whose effect cannot be read back is an error.
  static std::string InvokeElement(rtl::HWND AHandle, const std::string& AAutomationId, const std::string& AName,
                                   const std::string& AAction, const std::string& AValue, std::string& AFoundName);
  // "Button", "Edit" ... or "ControlType(%d)".
  static std::string ControlTypeName(int32_t AType);
};

}  // namespace zant::mcp
