// The plug-in service: the host and the loaded satellites with their version information, for other modules.
#pragma once

#include "Zant.Plugin.Contracts.h"

namespace zant::host {

class TZantPluginService : public rtl::TInterfacedObject<plugin::IZantPluginService> {
 public:
  // Read at the moment of the call; any thread (waits while satellites are being loaded or unloaded).
  plugin::TZantPluginServiceInfo GetPluginInfos() override;
};

}  // namespace zant::host
