// Our declaration of the later thread interface of the IDE debugger: what the debugger says about a thread beyond
// its state. A thread supports it beside IOTAThread.
#pragma once

#include <string>

#include "rtl/Interface.h"
#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"

ZANT_PLATFORM_BEGIN
namespace ota {

struct IOTAThread170 : IOTAThread {
  RTL_INTERFACE(IOTAThread, "{BB821806-BB60-4EBF-AA54-BC9A53D5994B}");
  // The debugger's own words for a state it has no name for (tsOther), and its status note; "" when none.
  virtual std::string GetStateText() = 0;
  virtual std::string GetStatus() = 0;
  // Frozen by the user: it stays suspended when the process runs on.
  virtual bool GetFrozen() = 0;
};

}  // namespace ota
ZANT_PLATFORM_END
