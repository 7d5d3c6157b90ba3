// designer_delete_component: deletes a component of a form the way the Structure View does.
#pragma once

#include <string>
#include <vector>

#include "Zant.MCP.ToolRegistry.h"
#include "vcl/Classes.h"

namespace zant::mcp {
void RegisterDesignerDeleteComponent(TToolRegistry& ARegistry);

// The names of the components AComponent owns, in Components order.
std::vector<std::string> ListOwnedComponentNames(vcl::TComponent* AComponent);
// Every non-empty name of ABefore that is neither ADeleted nor in AAfter (all ignoring case), in ABefore's order.
std::vector<std::string> RemovedWithNames(const std::vector<std::string>& ABefore, const std::vector<std::string>& AAfter,
                                          const std::string& ADeleted);
}  // namespace zant::mcp
