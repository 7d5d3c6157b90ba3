// The MySQL and MariaDB schema provider: information_schema and SHOW CREATE.
#pragma once

#include "Zant.MCP.Db.Schema.Provider.h"

namespace zant::mcp {

class TMySQLSchemaProvider : public TDbSchemaProvider {
 public:
  std::string SourceName() const override { return "information_schema"; }
  bool SupportsDdl() const override { return true; }
  std::string ObjectType(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) override;
  rtl::TJson ListTables(db::TFDConnection& AConnection, const std::string& ASchema) override;
  rtl::TJson Describe(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) override;
  // One object per index with its columns in key order.
  rtl::TJson Indexes(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) override;
  rtl::TJson ForeignKeys(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) override;
  std::string Ddl(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable,
                  const std::string& AObjectType) override;
};

// Registers the provider for the driver id "MySQL".
void RegisterMySQLSchemaProvider();

}  // namespace zant::mcp
