// Windows' debugger output: the lines OutputDebugString writes reach the listeners attached at the time (a
// debugger or a trace viewer); without one they are dropped, as on Windows without a debugger.
#pragma once

#include <functional>
#include <string>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace win {

// Any thread; the listeners run on the calling thread, outside every lock of this unit.
void OutputDebugString(const std::string& text);

using TDebugOutputListener = std::function<void(const std::string& text)>;
// Returns an id for RemoveDebugOutputListener.
int AddDebugOutputListener(TDebugOutputListener listener);
void RemoveDebugOutputListener(int id);

}  // namespace win
ZANT_PLATFORM_END
