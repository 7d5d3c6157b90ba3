// The host package Zant_Corehub: its unit initialisation and finalisation, and Register, which the IDE calls.
#include <cstdio>
#include <exception>

#include "Zant.Main.Branding.h"
#include "Zant.Main.LoadedPluginList.h"
#include "Zant.Main.Logging.h"
#include "Zant.Main.PluginInterfaceRegistry.h"
#include "Zant.Main.WelcomePage.View.h"
#include "Zant.Main.Wizard.h"
#include "rtl/Platform.h"

namespace zant::host {
namespace {

template <class F>
void Guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Zant_Corehub: %s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "Zant_Corehub: %s failed\n", what);
  }
}

// Runs when the IDE loads the package (before Register) and when it unloads it (after the wizard is gone):
// the logger, the registry, the plug-in list and the branding outlive the wizard.
struct TUnitLifetime {
  TUnitLifetime() {
    Guarded("Creating the log", InitializeLogging);
    Guarded("Creating the interface registry", InitializePluginInterfaceRegistry);
    Guarded("Creating the plugin list", InitializeLoadedPluginList);
    Guarded("Registering the branding", RegisterBranding);
  }
  ~TUnitLifetime() {
    Guarded("Removing the branding", UnregisterBranding);
    Guarded("Clearing the welcome page", FinalizeWelcomePageView);
    Guarded("Freeing the plugin list", FinalizeLoadedPluginList);
    Guarded("Freeing the interface registry", FinalizePluginInterfaceRegistry);
    Guarded("Freeing the log", FinalizeLogging);
  }
} GUnitLifetime;

}  // namespace
}  // namespace zant::host

extern "C" ZANT_EXPORT void Register() {
  try {
    ota::RegisterPackageWizard(rtl::IntfPtr<ota::IOTAWizard>(new zant::host::TZantMainWizard));
  } catch (const std::exception& e) {
    zant::host::LogError("Zant", std::string("Register failed: ") + e.what());
  } catch (...) {
    zant::host::LogError("Zant", "Register failed");
  }
}
