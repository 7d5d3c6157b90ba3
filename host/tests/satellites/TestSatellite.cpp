// A tiny satellite: InitPlugin and Shutdown by hand, with what it does chosen when it is built (ZANT_SAT_...).
#include <stdexcept>
#include <string>

#include "TestService.h"
#include "Zant.Plugin.Contracts.h"
#include "rtl/Exception.h"
#include "rtl/Platform.h"
#include "vcl/Menus.h"

namespace {

const std::string kName = ZANT_SAT_NAME;
zant::plugin::TGetInterface GHost;
vcl::TMenuItem* GItem = nullptr;
rtl::IntfPtr<rtl::IInterface> GService;

class TTestService : public rtl::TInterfacedObject<hosttest::ITestService> {
 public:
  std::string Owner() override { return kName; }
};

rtl::IntfPtr<zant::plugin::IZantMainFunctions> MainFunctions() {
  rtl::IntfPtr<zant::plugin::IZantMainFunctions> functions;
  if (GHost.Assigned()) rtl::Supports<zant::plugin::IZantMainFunctions>(GHost(zant::plugin::IZantMainFunctions::IID), functions);
  return functions;
}

// Library load and unload.
struct TLifetime {
  TLifetime() { hosttest::Journal(kName + " load"); }
  ~TLifetime() { hosttest::Journal(kName + " unload"); }
} GLifetime;

}  // namespace

#ifdef ZANT_SAT_UNRESOLVED
// Defined nowhere: the loader refuses the library, as it does one whose files are half replaced.
extern "C" void ZantTestSymbolNobodyDefines();
#endif

extern "C" ZANT_EXPORT void InitPlugin(const zant::plugin::TGetInterface& GetInterface) {
  GHost = GetInterface;
  hosttest::Journal(kName + " init");
#ifdef ZANT_SAT_UNRESOLVED
  ZantTestSymbolNobodyDefines();
#endif
#ifdef ZANT_SAT_RAISES
  throw rtl::EInvalidOperation(kName + " cannot start");
#endif
  auto functions = MainFunctions();
  if (!functions) return;
#ifdef ZANT_SAT_MENU
  GItem = functions->AddMenuItem(ZANT_SAT_MENU);
#endif
#ifdef ZANT_SAT_SERVICE
  GService = static_cast<hosttest::ITestService*>(new TTestService);
  functions->RegisterInterface(GService);
#endif
#ifdef ZANT_SAT_COUNTS_PLUGINS
  // The list is readable while satellites load: it holds the ones loaded so far.
  rtl::IntfPtr<zant::plugin::IZantPluginService> plugins;
  if (rtl::Supports<zant::plugin::IZantPluginService>(GHost(zant::plugin::IZantPluginService::IID), plugins))
    hosttest::Journal(kName + " sees " + std::to_string(plugins->GetPluginInfos().Plugins.size()) + " plugin(s)");
#endif
  functions->LogInfo(kName, "started");
}

extern "C" ZANT_EXPORT void Shutdown() {
  hosttest::Journal(kName + " shutdown");
#ifdef ZANT_SAT_SHUTDOWN_RAISES
  throw std::runtime_error(kName + " cannot stop");
#endif
  if (auto functions = MainFunctions()) {
    if (GService) functions->UnregisterInterface(GService);
  }
  GService = nullptr;
#ifndef ZANT_SAT_KEEPS_MENU
  vcl::FreeAndNil(GItem);
#endif
  GHost.Clear();
}

// Hands the host's look-up function to the test.
extern "C" ZANT_EXPORT void TestGetInterface(zant::plugin::TGetInterface* out) { *out = GHost; }
