// The schema provider registry, the shared query helpers and the driver-metadata provider.
#include "Zant.MCP.Db.Schema.Provider.h"

#include <map>
#include <mutex>

#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

// Keeps the map from driver id to provider factory and turns query results into JSON for the
// providers. QueryRows and MetaRows each open a data set and pass it to DataSetRows, which
// converts every field through ValueOf; JsonText later reads single members back as text. The
// registry map is touched only under its mutex, and both it and the mutex are built on first use,
// so registration does not depend on the order of static initialisation. TDriverMetaSchemaProvider
// answers each question with one metadata query of the matching kind.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, TDbSchemaProviderClass>& Registry() {
  static std::map<std::string, TDbSchemaProviderClass> registry;
  return registry;
}

rtl::TJson ValueOf(const db::TField& AField) {
  // Null is tested first, so that a NULL integer or Boolean does not turn into 0 or false.
  if (AField.IsNull()) return nullptr;
  if (IsIntegerType(AField.DataType())) return IntegerJson(AField);
  if (AField.DataType() == db::ftBoolean) return AField.AsBoolean();
  return AField.AsString();
}

rtl::TJson MetaRows(db::TFDConnection& AConnection, db::TFDPhysMetaInfoKind AKind, const std::string& ASchema,
                    const std::string& AObject) {
  db::TFDMetaInfoQuery meta;
  meta.SetConnection(&AConnection);
  meta.SetMetaInfoKind(AKind);
  // An empty schema or object name sets no filter; ListTables relies on this to ask for all tables
  // of a schema.
  if (!ASchema.empty()) meta.SetSchemaName(ASchema);
  if (!AObject.empty()) meta.SetObjectName(AObject);
  meta.Open();
  return DataSetRows(meta);
}

}  // namespace

TDbSchemaProvider::~TDbSchemaProvider() = default;

std::string TDbSchemaProvider::Ddl(db::TFDConnection&, const std::string&, const std::string&, const std::string&) {
  return {};
}

namespace SchemaProviders {

void Register(const std::string& ADriverId, TDbSchemaProviderClass AClass) {
  // ForDriver normalises the same way, so " mysql " and "MySQL" both meet under "MYSQL".
  const std::string key = rtl::UpperCase(rtl::Trim(ADriverId));
  if (key.empty() || !AClass) return;
  std::lock_guard guard(RegistryLock());
  Registry()[key] = std::move(AClass);
}

std::unique_ptr<TDbSchemaProvider> ForDriver(const std::string& ADriverId) {
  TDbSchemaProviderClass make;
  {
    std::lock_guard guard(RegistryLock());
    const auto it = Registry().find(rtl::UpperCase(rtl::Trim(ADriverId)));
    if (it == Registry().end()) return nullptr;
    // The factory is copied out and called after the lock is gone. The mutex is not recursive, so
    // a factory that used the registry itself would otherwise block on it.
    make = it->second;
  }
  return make();
}

}  // namespace SchemaProviders

bool IsIntegerType(db::TFieldType AType) {
  switch (AType) {
    case db::ftShortint:
    case db::ftByte:
    case db::ftSmallint:
    case db::ftWord:
    case db::ftInteger:
    case db::ftLongWord:
    case db::ftLargeint: return true;
    default: return false;
  }
}

rtl::TJson IntegerJson(const db::TField& AField) {
  // 9223372036854775808 is one above the signed 64-bit maximum and stays text here, so no digit is
  // lost.
  if (AField.Value().Kind() == db::TDbValue::vkText) return AField.AsString();
  return AField.AsLargeInt();
}

bool IsSafeIdentifier(const std::string& AName) {
  if (AName.empty() || rtl::Utf16Length(AName) > 128) return false;
  // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
  // negative and count as control characters.
  for (const char c : AName)
    if (static_cast<unsigned char>(c) < 32 || c == '"' || c == '`') return false;
  return true;
}

std::string QuoteIdentifier(const std::string& AName, char AQuote) { return AQuote + AName + AQuote; }

// Reads from the current row to the end, so the data set must be open and is used up afterwards.
rtl::TJson DataSetRows(db::TFDDataSet& ADataSet) {
  rtl::TJson rows = rtl::TJson::array();
  while (!ADataSet.Eof()) {
    rtl::TJson row = rtl::TJson::object();
    for (int i = 0; i < ADataSet.FieldCount(); ++i) {
      const db::TField& f = ADataSet.Fields(i);
      // Columns with the same display name share one member, and the last one wins; queries need
      // distinct aliases to keep both.
      row[f.DisplayName()] = ValueOf(f);
    }
    rows.push_back(std::move(row));
    ADataSet.Next();
  }
  return rows;
}

rtl::TJson QueryRows(db::TFDConnection& AConnection, const std::string& ASql, const std::vector<std::string>& ANames,
                     const std::vector<std::string>& AValues) {
  db::TFDQuery query;
  query.SetConnection(&AConnection);
  query.SetSQL(ASql);
  // Names and values pair up by position. A name the SQL does not contain is skipped, which lets
  // one caller pass the same list to different queries.
  for (size_t i = 0; i < ANames.size() && i < AValues.size(); ++i)
    if (db::TParam* p = query.FindParam(ANames[i])) p->SetAsString(AValues[i]);
  query.Open();
  return DataSetRows(query);
}

std::string JsonText(const rtl::TJson& ARow, const std::string& AKey) {
  const auto it = ARow.find(AKey);
  if (it == ARow.end() || it->is_null()) return {};
  // Strings come back without JSON quotes, other values in their JSON form: 0 gives "0", true
  // gives "true".
  return it->is_string() ? it->get<std::string>() : rtl::JsonToString(*it);
}

std::string TDriverMetaSchemaProvider::ObjectType(db::TFDConnection& AConnection, const std::string& ASchema,
                                                  const std::string& ATable) {
  const rtl::TJson rows = MetaRows(AConnection, db::mkTables, ASchema, ATable);
  if (rows.empty()) return {};
  // The first of these columns with a value decides. A row without one still proves the object
  // exists, so the result is then "TABLE" and not the empty string that means missing.
  for (const char* key : {"TABLE_TYPE", "OBJECT_TYPE", "TYPE"})
    if (std::string t = JsonText(rows[0], key); !t.empty()) return t;
  return "TABLE";
}

rtl::TJson TDriverMetaSchemaProvider::ListTables(db::TFDConnection& AConnection, const std::string& ASchema) {
  return MetaRows(AConnection, db::mkTables, ASchema, {});
}
rtl::TJson TDriverMetaSchemaProvider::Describe(db::TFDConnection& AConnection, const std::string& ASchema,
                                               const std::string& ATable) {
  return MetaRows(AConnection, db::mkTableFields, ASchema, ATable);
}
rtl::TJson TDriverMetaSchemaProvider::Indexes(db::TFDConnection& AConnection, const std::string& ASchema,
                                              const std::string& ATable) {
  return MetaRows(AConnection, db::mkIndexes, ASchema, ATable);
}
rtl::TJson TDriverMetaSchemaProvider::ForeignKeys(db::TFDConnection& AConnection, const std::string& ASchema,
                                                  const std::string& ATable) {
  return MetaRows(AConnection, db::mkForeignKeys, ASchema, ATable);
}

}  // namespace zant::mcp
