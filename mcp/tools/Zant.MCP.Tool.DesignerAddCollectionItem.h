// designer_add_collection_item: a new item of a TCollection property of a component in the form designer.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerAddCollectionItem(TToolRegistry& ARegistry);
}
