// Loads the About library beside the host package for one call of its dialog.
#pragma once

#include "Zant.Main.About.Contract.h"

namespace zant::host {

// Loads "Velmora.dll" from the host package's folder, calls its ShowZantAboutDialog and frees it again. A missing
// library or export shows one error box and gives false. Main thread.
bool ShowZantAboutDialog(rtl::HWND AParent, const TZantAboutInfo& AInfo);

}  // namespace zant::host
