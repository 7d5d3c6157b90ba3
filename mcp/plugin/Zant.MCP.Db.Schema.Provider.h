// Schema providers: what the schema tool asks of a database, answered from a dialect's own catalogue where a
// provider is registered for the session's driver, else from the database layer's driver metadata. Every name
// reaches a catalogue query as a bound parameter; the few statements built as text take only safe identifiers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/Comp.Client.h"
#include "rtl/Json.h"

namespace zant::mcp {

class TDbSchemaProvider {
 public:
  virtual ~TDbSchemaProvider();
  virtual std::string SourceName() const = 0;
  virtual bool SupportsDdl() const { return false; }
  // The object's type ("BASE TABLE", "VIEW", "TABLE" ...), empty when it does not exist.
  virtual std::string ObjectType(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) = 0;
  // Arrays of row objects, one member per catalogue column.
  virtual rtl::TJson ListTables(db::TFDConnection& AConnection, const std::string& ASchema) = 0;
  virtual rtl::TJson Describe(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) = 0;
  virtual rtl::TJson Indexes(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) = 0;
  virtual rtl::TJson ForeignKeys(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) = 0;
  // The CREATE statement; empty where the provider has none.
  virtual std::string Ddl(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable,
                          const std::string& AObjectType);
};

using TDbSchemaProviderClass = std::function<std::unique_ptr<TDbSchemaProvider>()>;

namespace SchemaProviders {
// Keyed by the trimmed, upper-cased driver id; ignored for an empty id or no class; a later one replaces.
void Register(const std::string& ADriverId, TDbSchemaProviderClass AClass);
// A new provider for the driver, nullptr when none is registered.
std::unique_ptr<TDbSchemaProvider> ForDriver(const std::string& ADriverId);
}  // namespace SchemaProviders

// The 8- to 64-bit integer types, signed and unsigned.
bool IsIntegerType(db::TFieldType AType);
// An integer field's value as a number; as its decimal text when it does not fit a signed 64-bit integer (an
// unsigned 64-bit column's values above 2^63-1, which the driver hands over as text).
rtl::TJson IntegerJson(const db::TField& AField);
// Not empty, at most 128 characters, no control character, double quote or backquote.
bool IsSafeIdentifier(const std::string& AName);
// AName between two AQuote characters, unescaped: only safe identifiers reach it.
std::string QuoteIdentifier(const std::string& AName, char AQuote);
// The rows of a query with the named parameters bound as text.
rtl::TJson QueryRows(db::TFDConnection& AConnection, const std::string& ASql, const std::vector<std::string>& ANames,
                     const std::vector<std::string>& AValues);
// The rows of an open data set as row objects: NULL null, integers numbers, Booleans true/false, all else text.
rtl::TJson DataSetRows(db::TFDDataSet& ADataSet);
// The member as text; empty when missing or null.
std::string JsonText(const rtl::TJson& ARow, const std::string& AKey);

// Answers from the driver's metadata interface; has no DDL.
class TDriverMetaSchemaProvider : public TDbSchemaProvider {
 public:
  std::string SourceName() const override { return "driver-metadata"; }
  std::string ObjectType(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) override;
  rtl::TJson ListTables(db::TFDConnection& AConnection, const std::string& ASchema) override;
  rtl::TJson Describe(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) override;
  rtl::TJson Indexes(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) override;
  rtl::TJson ForeignKeys(db::TFDConnection& AConnection, const std::string& ASchema, const std::string& ATable) override;
};

}  // namespace zant::mcp
