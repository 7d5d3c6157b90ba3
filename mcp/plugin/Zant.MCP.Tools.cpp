// The order in which the tool units add their tools: the order in which clients list them.
#include "Zant.MCP.Tools.h"

namespace zant::mcp {

void RegisterTools() {
  static const bool registered = [] {
    return true;
  }();
  (void)registered;
}

}  // namespace zant::mcp
