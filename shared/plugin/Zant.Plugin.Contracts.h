// The contract between the host package and every satellite: look-up function, host functions and plug-in list.
#pragma once

#include <string>
#include <vector>

#include "rtl/Guid.h"
#include "rtl/Interface.h"
#include "rtl/Method.h"
#include "vcl/Menus.h"

namespace zant::plugin {

// Looks up an interface by GUID; an empty reference when nothing answers. Callers keep the pair and call
// it only while it is assigned (code address above 0xFFFF).
using TGetInterface = rtl::TMethodPtr<rtl::IntfPtr<rtl::IInterface>(const rtl::TGUID& IntfGuid)>;

// The host's functions for satellites. The order of the operations is part of the contract: never reorder.
struct IZantMainFunctions : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{0A5B3C7D-8E1F-4926-A4B0-6D3E9C2F7A15}");
  // A new item in the host's suite menu; nullptr when the host has no menu.
  virtual vcl::TMenuItem* AddMenuItem(const std::string& ACaption) = 0;
  virtual void RegisterInterface(const rtl::IntfPtr<rtl::IInterface>& AIntf) = 0;
  virtual void UnregisterInterface(const rtl::IntfPtr<rtl::IInterface>& AIntf) = 0;
  virtual void LogDebug(const std::string& ASource, const std::string& AMessage) = 0;
  virtual void LogInfo(const std::string& ASource, const std::string& AMessage) = 0;
  virtual void LogWarning(const std::string& ASource, const std::string& AMessage) = 0;
  virtual void LogError(const std::string& ASource, const std::string& AMessage) = 0;
};

// One module as its version resource describes it, plus its full file name.
struct TZantModuleInfo {
  std::string Name;
  std::string Version;
  std::string Company;
  std::string Copyright;
  std::string Description;
  std::string Comments;
  std::string FilePath;
  bool operator==(const TZantModuleInfo&) const = default;
};

struct TZantPluginServiceInfo {
  TZantModuleInfo Host;
  // One per loaded satellite, in load order.
  std::vector<TZantModuleInfo> Plugins;
};

struct IZantPluginService : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{485E34F0-B260-49A3-AADB-4D901D876019}");
  virtual TZantPluginServiceInfo GetPluginInfos() = 0;
};

}  // namespace zant::plugin
