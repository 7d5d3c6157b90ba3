// The IDE notifier that tells the auto-reload monitor about opened and closed files, loaded desktops, a new
// active project and compiles.
#pragma once

#include <string>

#include "Zant.Freshwatch.ProjectMonitor.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::freshwatch {

// Cuts the notifier off from the monitor before the monitor goes, however long the IDE still holds it.
struct IFreshwatchNotifierLink : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{35C3CAFC-E334-4CA6-A195-2F27413D4ACA}");
  virtual void Detach() = 0;
};

// Every operation does nothing once detached and never cancels what the IDE is doing. Exceptions are logged
// and go no further.
class TFreshwatchIDENotifier : public rtl::TInterfacedObject<IFreshwatchNotifierLink, ota::IOTAIDENotifier50> {
 public:
  // The monitor is not owned.
  explicit TFreshwatchIDENotifier(TFreshwatchProjectMonitor* aMonitor) : FMonitor(aMonitor) {}

  // IOTANotifier
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  // IOTAIDENotifier
  void FileNotification(ota::TOTAFileNotification notifyCode, const std::string& fileName, bool& cancel) override;
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>& project, bool& cancel) override;
  void AfterCompile(bool succeeded) override;
  // IOTAIDENotifier50: compiles for code insight leave the monitor alone.
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>& project, bool isCodeInsight, bool& cancel) override;
  void AfterCompile(bool succeeded, bool isCodeInsight) override;
  // IFreshwatchNotifierLink
  void Detach() override { FMonitor = nullptr; }

 private:
  template <class F>
  void Guarded(F&& action);
  TFreshwatchProjectMonitor* FMonitor;
};

}  // namespace zant::freshwatch
