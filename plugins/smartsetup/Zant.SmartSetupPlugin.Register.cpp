// The satellite's main unit: makes TSmartSetupPlugin the class InitPlugin instantiates.
#include "Zant.SmartSetupPlugin.Main.h"

namespace zant::smartsetup {
namespace {
[[maybe_unused]] const bool GRegistered = (plugin::PluginClass = plugin::PluginClassOf<TSmartSetupPlugin>(), true);
}  // namespace
}  // namespace zant::smartsetup
