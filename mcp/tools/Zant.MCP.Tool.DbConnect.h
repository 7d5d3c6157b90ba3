// db_connect.
#pragma once

#include <string>

#include "Zant.MCP.Db.Store.h"
#include "Zant.MCP.ToolRegistry.h"
#include "rtl/Json.h"

namespace zant::mcp {

// Whether a parameter name looks like it holds a secret (PASSWORD, PWD, PASS, SECRET or TOKEN in it, any case).
bool IsSecretParamName(const std::string& AName);
// The description of a stored connection: never its password, secret-looking parameters as "***".
rtl::TJson ConnectionToJson(const TDbConnection& AConn);

void RegisterDbConnect(TToolRegistry& ARegistry);

}  // namespace zant::mcp
