// The code-signing satellite Zant_InksealPlugin.
#include "Zant.Plugin.Base.h"

namespace zant::inkseal {
namespace {

class TInksealPlugin : public plugin::TPluginBase {};

[[maybe_unused]] const bool GRegistered = (plugin::PluginClass = plugin::PluginClassOf<TInksealPlugin>(), true);

}  // namespace
}  // namespace zant::inkseal
