// How the satellite's own windows, the Kanban loader and the IDE notifier reach the todo service.
#pragma once

#include "Zant.TLane.Intf.h"

namespace zant::tlane {

// The satellite's service (created when none exists yet); false when there is none.
bool TryGetTLaneService(rtl::IntfPtr<ITLaneService>& AService);

}  // namespace zant::tlane
