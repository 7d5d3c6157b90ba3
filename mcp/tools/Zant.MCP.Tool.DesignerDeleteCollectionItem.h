// designer_delete_collection_item: one item of a TCollection property removed, by index.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerDeleteCollectionItem(TToolRegistry& ARegistry);
}
