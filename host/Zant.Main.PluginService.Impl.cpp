// The plug-in service.
#include "Zant.Main.PluginService.Impl.h"

#include "Zant.Main.LoadedPluginList.h"
#include "Zant.Main.VersionInfo.h"

namespace zant::host {

// Builds a fresh snapshot on each call. The empty file name selects the host module for the first
// record; the satellites follow in load order, copied from the list's own copies. Without a list,
// Plugins stays empty.
plugin::TZantPluginServiceInfo TZantPluginService::GetPluginInfos() {
  plugin::TZantPluginServiceInfo result;
  const TZantVersionInfo host = GetZantVersionInfo("");
  result.Host = {host.ProductName, host.Version,  host.Company,         host.Copyright,
                 host.Description, host.Comments, HostModuleFileName()};
  if (LoadedPluginList) {
    for (const TLoadedPlugin& entry : LoadedPluginList->GetLoadedPlugins())
      result.Plugins.push_back({entry.Name, entry.Version, entry.Company, entry.Copyright, entry.Description,
                                entry.Comments, entry.FilePath});
  }
  return result;
}

}  // namespace zant::host
