// The IDE's own commands in its main action list, named as the IDE names them.
#pragma once

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TIde;

// "FileSaveAllCommand" (enabled while any open file, project or group holds unsaved changes; saves them all) and
// "ViewMessagesCommand" (shows the message view).
void AddIdeActions(TIde& ide);

}  // namespace ide
ZANT_PLATFORM_END
