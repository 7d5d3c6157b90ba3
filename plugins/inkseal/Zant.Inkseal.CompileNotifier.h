// Signing follows every successful compile: the IDE tells this notifier when a project has finished compiling.
// The same object is the plug-in's IDE notifier, through which it hears that the active project changed.
#pragma once

#include <functional>
#include <string>

#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::inkseal {

class TInksealCompileNotifier : public rtl::TInterfacedObject<ota::IOTACompileNotifier, ota::IOTAIDENotifier80> {
 public:
  // AOnActiveProjectChanged may be empty.
  explicit TInksealCompileNotifier(std::function<void()> AOnActiveProjectChanged)
      : FOnActiveProjectChanged(std::move(AOnActiveProjectChanged)) {}

  // IOTACompileNotifier: a succeeded compile signs that project (as its settings say); nothing else does.
  void ProjectCompileStarted(const rtl::IntfPtr<ota::IOTAProject>&, ota::TOTACompileMode) override {}
  void ProjectCompileFinished(const rtl::IntfPtr<ota::IOTAProject>& AProject, ota::TOTACompileResult AResult) override;
  void ProjectGroupCompileStarted(ota::TOTACompileMode) override {}
  void ProjectGroupCompileFinished(ota::TOTACompileResult) override {}

  // IOTANotifier
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  // IOTAIDENotifier and its later versions: only the active-project switch is of interest.
  void FileNotification(ota::TOTAFileNotification ANotifyCode, const std::string& AFileName, bool& ACancel) override;
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool&) override {}
  void AfterCompile(bool) override {}
  void BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool, bool&) override {}
  void AfterCompile(bool, bool) override {}
  void AfterCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool, bool) override {}

 private:
  std::function<void()> FOnActiveProjectChanged;
};

}  // namespace zant::inkseal
