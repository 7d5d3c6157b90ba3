// The debugger's part of the code editor's gutter: breakpoints and the execution point of a line.
#include "ide/CodeEditor.h"
#include "ide/Debugger.h"
#include "ide/Ide.h"
#include "rtl/Strings.h"

namespace ide {

uint32_t DebuggerLineFlags(const std::string& fileName, int line) {
  TIde* ide = TIde::Instance();
  if (!ide) return 0;
  TDebugger& debugger = ide->Debugger();
  rtl::IntfPtr<ota::IOTADebuggerServices> services;
  rtl::Supports(debugger.Services(), services);
  rtl::IntfPtr<ota::IOTAProcess> current = services ? services->GetCurrentProcess() : nullptr;
  uint32_t flags = 0;
  for (const auto& bp : debugger.Breakpoints()) {
    if (bp->GetLineNumber() != line || !rtl::SameText(bp->GetFileName(), fileName)) continue;
    flags |= ota::celfBreakpoint;
    if (!bp->GetEnabled()) flags |= ota::celfDisabledBreakpoint;
    // Only a session can tell that the place has no code.
    else if (current && !bp->ValidInProcess(current)) flags |= ota::celfInvalidBreakpoint;
  }
  // The execution point is the current thread's position while the process is halted.
  const ota::TOTAProcessState state = current ? current->GetProcessState() : ota::psNothing;
  if (state == ota::psStopped || state == ota::psException)
    if (rtl::IntfPtr<ota::IOTAThread> thread = current->GetCurrentThread())
      if (thread->GetCurrentLine() == line && rtl::SameText(thread->GetCurrentFile(), fileName))
        flags |= ota::celfExecutionPoint;
  return flags;
}

}  // namespace ide
