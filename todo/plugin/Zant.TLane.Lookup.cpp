// The satellite's way to its own service.
#include "Zant.TLane.Lookup.h"

#include "Zant.TLane.Manager.h"

namespace zant::tlane {

bool TryGetTLaneService(rtl::IntfPtr<ITLaneService>& AService) {
  AService = GetTodoManager();
  return static_cast<bool>(AService);
}

}  // namespace zant::tlane
