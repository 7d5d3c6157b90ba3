// The host's registry of interfaces.
#include "Zant.Main.PluginInterfaceRegistry.h"

namespace zant::host {

TPluginInterfaceRegistry* PluginInterfaceRegistry = nullptr;

void TPluginInterfaceRegistry::Add(const rtl::IntfPtr<rtl::IInterface>& AIntf) {
  if (!AIntf) return;
  rtl::TScopedLock lock(FLock);
  FInterfaces.push_back(AIntf);
}

void TPluginInterfaceRegistry::Remove(const rtl::IntfPtr<rtl::IInterface>& AIntf) {
  if (!AIntf) return;
  std::vector<rtl::IntfPtr<rtl::IInterface>> removed;  // released after the lock is left
  {
    rtl::TScopedLock lock(FLock);
    for (size_t i = FInterfaces.size(); i-- > 0;) {
      if (FInterfaces[i].get() == AIntf.get()) {
        removed.push_back(std::move(FInterfaces[i]));
        FInterfaces.erase(FInterfaces.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

rtl::IntfPtr<rtl::IInterface> TPluginInterfaceRegistry::GetMyInterface(const rtl::TGUID& IntfGuid) {
  std::vector<rtl::IntfPtr<rtl::IInterface>> snapshot;
  {
    // No registered object is called under the lock, so a QueryInterface may call back into the registry.
    rtl::TScopedLock lock(FLock);
    snapshot = FInterfaces;
  }
  rtl::IntfPtr<rtl::IInterface> result;
  for (const auto& entry : snapshot) {
    if (entry && rtl::Supports(entry.get(), IntfGuid, result)) return result;
  }
  return nullptr;
}

void InitializePluginInterfaceRegistry() {
  if (!PluginInterfaceRegistry) PluginInterfaceRegistry = new TPluginInterfaceRegistry;
}

void FinalizePluginInterfaceRegistry() {
  TPluginInterfaceRegistry* registry = PluginInterfaceRegistry;
  PluginInterfaceRegistry = nullptr;
  delete registry;
}

}  // namespace zant::host
