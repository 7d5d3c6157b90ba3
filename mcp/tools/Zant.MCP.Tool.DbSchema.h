// db_schema.
#pragma once

#include <string>

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// The schema to inspect: the argument, trimmed, else the session's database. An error text (empty when fine).
std::string ResolveSchema(const std::string& AArg, std::string& ASchema);

void RegisterDbSchema(TToolRegistry& ARegistry);

}  // namespace zant::mcp
