// The host's functions for satellites: items in the suite menu, the interface registry and the host log.
#pragma once

#include <memory>
#include <string>

#include "Zant.Plugin.Contracts.h"
#include "vcl/Menus.h"

namespace zant::host {

class TZantMainFunctions : public rtl::TInterfacedObject<plugin::IZantMainFunctions> {
 public:
  // Neither item is owned. Both are watched: once the wizard frees them they count as gone.
  TZantMainFunctions(vcl::TMenuItem* ARootMenu, vcl::TMenuItem* AInsertBefore);
  ~TZantMainFunctions() override;

  // A new item owned by the suite menu, before AInsertBefore while that is still one of its items, else at the
  // end; nullptr once the suite menu is gone. Main thread.
  vcl::TMenuItem* AddMenuItem(const std::string& ACaption) override;
  void RegisterInterface(const rtl::IntfPtr<rtl::IInterface>& AIntf) override;
  void UnregisterInterface(const rtl::IntfPtr<rtl::IInterface>& AIntf) override;
  void LogDebug(const std::string& ASource, const std::string& AMessage) override;
  void LogInfo(const std::string& ASource, const std::string& AMessage) override;
  void LogWarning(const std::string& ASource, const std::string& AMessage) override;
  void LogError(const std::string& ASource, const std::string& AMessage) override;

 private:
  class TMenuWatch;
  std::unique_ptr<TMenuWatch> FWatch;  // holds FRootMenu and FInsertBefore
};

}  // namespace zant::host
