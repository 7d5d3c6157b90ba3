// The host's registry of interfaces: every look-up of the host and its satellites is answered here by GUID.
#pragma once

#include <vector>

#include "Zant.Plugin.Contracts.h"
#include "rtl/Interface.h"
#include "rtl/Threads.h"

namespace zant::host {

class TPluginInterfaceRegistry {
 public:
  // nullptr is ignored; the same reference added twice stands twice.
  void Add(const rtl::IntfPtr<rtl::IInterface>& AIntf);
  // Deletes every entry that is this very pointer (no QueryInterface); nullptr and unknown references change nothing.
  void Remove(const rtl::IntfPtr<rtl::IInterface>& AIntf);
  // The answer of the earliest registered entry that supports IntfGuid; nullptr when none does.
  rtl::IntfPtr<rtl::IInterface> GetMyInterface(const rtl::TGUID& IntfGuid);
  // GetMyInterface bound to this registry, as handed to satellites.
  plugin::TGetInterface GetInterfaceFunc() {
    return plugin::TGetInterface::Bind<&TPluginInterfaceRegistry::GetMyInterface>(this);
  }

 private:
  rtl::TCriticalSection FLock;
  std::vector<rtl::IntfPtr<rtl::IInterface>> FInterfaces;
};

// The one registry of the host package, from its initialisation to its finalisation.
extern TPluginInterfaceRegistry* PluginInterfaceRegistry;
void InitializePluginInterfaceRegistry();
// Frees the registry, which releases every reference still held; the global is nil before they go.
void FinalizePluginInterfaceRegistry();

}  // namespace zant::host
