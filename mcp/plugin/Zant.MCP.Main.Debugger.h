// The plug-in's debugger notifier: keeps the standing modal rule and the debuggee's id in step with the debug
// session, tells the MCP clients when the debugged process starts, ends or raises an exception, and marks the
// log and debugger-status resources changed.
#pragma once

#include <map>

#include "toolsapi/NotifierObject.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

class TDebuggerEvents
    : public ota::TNotifierObject<ota::IOTADebuggerNotifier, ota::IOTAProcessNotifier, ota::IOTAThreadNotifier> {
 public:
  // Registers with the IDE's debugger services (when there are any).
  TDebuggerEvents();
  // Removes every registration: the debugger's, each process's and each thread's.
  void Shutdown();

  // IOTADebuggerNotifier
  void ProcessCreated(const rtl::IntfPtr<ota::IOTAProcess>& AProcess) override;
  void ProcessDestroyed(const rtl::IntfPtr<ota::IOTAProcess>& AProcess) override;
  void BreakpointAdded(const rtl::IntfPtr<ota::IOTABreakpoint>&) override {}
  void BreakpointDeleted(const rtl::IntfPtr<ota::IOTABreakpoint>&) override {}
  // IOTAProcessNotifier
  void ThreadCreated(const rtl::IntfPtr<ota::IOTAThread>& AThread) override;
  void ThreadDestroyed(const rtl::IntfPtr<ota::IOTAThread>& AThread) override;
  void ProcessModuleCreated(const rtl::IntfPtr<ota::IOTAProcessModule>&) override {}
  void ProcessModuleDestroyed(const rtl::IntfPtr<ota::IOTAProcessModule>&) override {}
  // IOTAThreadNotifier
  void ThreadNotify(ota::TOTANotifyReason AReason) override;
  void EvaluateComplete(const std::string&, const std::string&, bool, uint32_t, uint32_t, int) override {}
  void ModifyComplete(const std::string&, const std::string&, int) override {}

 private:
  void BroadcastException();
  void AddThread(const rtl::IntfPtr<ota::IOTAThread>& AThread);
  rtl::IntfPtr<ota::IOTADebuggerServices> FDebugger;
  int FDebuggerIdx = -1;
  // From a debugged process or thread (kept alive here) to the index this notifier has there.
  template <class T>
  struct TRegistration {
    rtl::IntfPtr<T> Object;
    int Index = -1;
  };
  std::map<ota::IOTAProcess*, TRegistration<ota::IOTAProcess>> FProcessIdxs;
  std::map<ota::IOTAThread*, TRegistration<ota::IOTAThread>> FThreadIdxs;
};

}  // namespace zant::mcp
