// Registering the signing options page.
#include "Zant.Inkseal.Options.h"

#include "Zant.Plugin.Base.h"

namespace zant::inkseal {

void RegisterInksealOptionsPage() {
  if (!plugin::RegisterOptionsPage(new TInksealOptionsPage))
    plugin::PluginLogError("Could not register the options page - the IDE options service was not reachable.");
}

}  // namespace zant::inkseal
