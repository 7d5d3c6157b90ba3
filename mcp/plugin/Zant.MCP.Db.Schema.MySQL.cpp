// The MySQL schema provider.
#include "Zant.MCP.Db.Schema.MySQL.h"

#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

// Answers schema questions about MySQL from information_schema and hands the rows back as JSON.
// Each lookup passes through SchemaRows, which binds the schema and table names as the parameters
// s and t; a query without :t, such as the table list, leaves the second value unused. Indexes
// folds its rows into nested objects, while the other listings return them as they come. Ddl is
// the exception: SHOW CREATE takes no bound names, so it builds its text from quoted identifiers.
// Callers get a provider through the registry once RegisterMySQLSchemaProvider has run.
rtl::TJson SchemaRows(db::TFDConnection& AConnection, const std::string& ASql, const std::string& ASchema,
                      const std::string& ATable = {}) {
  return QueryRows(AConnection, ASql, {"s", "t"}, {ASchema, ATable});
}

}  // namespace

std::string TMySQLSchemaProvider::ObjectType(db::TFDConnection& AConnection, const std::string& ASchema,
                                             const std::string& ATable) {
  const rtl::TJson rows = SchemaRows(
      AConnection, "SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = :s AND TABLE_NAME = :t", ASchema,
      ATable);
  // No row means the object does not exist, which callers see as an empty type.
  return rows.empty() ? std::string() : JsonText(rows[0], "TABLE_TYPE");
}

rtl::TJson TMySQLSchemaProvider::ListTables(db::TFDConnection& AConnection, const std::string& ASchema) {
  return SchemaRows(AConnection,
                    "SELECT TABLE_NAME, TABLE_TYPE, ENGINE, TABLE_ROWS, TABLE_COMMENT FROM information_schema.TABLES "
                    "WHERE TABLE_SCHEMA = :s ORDER BY TABLE_NAME",
                    ASchema);
}

rtl::TJson TMySQLSchemaProvider::Describe(db::TFDConnection& AConnection, const std::string& ASchema,
                                          const std::string& ATable) {
  return SchemaRows(AConnection,
                    "SELECT COLUMN_NAME, ORDINAL_POSITION, COLUMN_TYPE, DATA_TYPE,        IS_NULLABLE, COLUMN_DEFAULT, "
                    "EXTRA, COLUMN_KEY,        CHARACTER_SET_NAME, COLLATION_NAME, COLUMN_COMMENT FROM "
                    "information_schema.COLUMNS WHERE TABLE_SCHEMA = :s AND TABLE_NAME = :t ORDER BY ORDINAL_POSITION",
                    ASchema, ATable);
}

rtl::TJson TMySQLSchemaProvider::Indexes(db::TFDConnection& AConnection, const std::string& ASchema,
                                         const std::string& ATable) {
  // The sort order carries the grouping below: rows of one index must be adjacent and in
  // SEQ_IN_INDEX order, or an index would be split or its columns misplaced.
  const rtl::TJson rows = SchemaRows(
      AConnection,
      "SELECT INDEX_NAME, NON_UNIQUE, INDEX_TYPE, SEQ_IN_INDEX, COLUMN_NAME,        SUB_PART, NULLABLE, INDEX_COMMENT "
      "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = :s AND TABLE_NAME = :t ORDER BY INDEX_NAME, SEQ_IN_INDEX",
      ASchema, ATable);
  rtl::TJson indexes = rtl::TJson::array();
  std::string previous;
  for (size_t i = 0; i < rows.size(); ++i) {
    const rtl::TJson& row = rows[i];
    const std::string name = JsonText(row, "INDEX_NAME");
    // A change of name starts a new index. With rows (PRIMARY, a), (PRIMARY, b), (ix, c) this is
    // entered at i = 0 and i = 2, giving PRIMARY with [a, b] and ix with [c].
    if (i == 0 || name != previous) {
      rtl::TJson index = rtl::TJson::object();
      index["name"] = name;
      // JsonText turns the number 0 into "0", so the test holds whether the driver delivers an
      // integer or text.
      index["unique"] = JsonText(row, "NON_UNIQUE") == "0";
      index["primary"] = rtl::SameText(name, "PRIMARY");
      index["type"] = JsonText(row, "INDEX_TYPE");
      if (const std::string comment = JsonText(row, "INDEX_COMMENT"); !comment.empty()) index["comment"] = comment;
      index["columns"] = rtl::TJson::array();
      indexes.push_back(std::move(index));
      previous = name;
    }
    // The current index is the last one pushed, so later rows only add their column to it.
    indexes.back()["columns"].push_back(JsonText(row, "COLUMN_NAME"));
  }
  return indexes;
}

rtl::TJson TMySQLSchemaProvider::ForeignKeys(db::TFDConnection& AConnection, const std::string& ASchema,
                                             const std::string& ATable) {
  // Gives one row per column, not per key: a two-column key yields two rows with the same
  // CONSTRAINT_NAME. The join adds the update and delete rules, and the NOT NULL test drops
  // primary and unique keys, which the usage view lists too.
  return SchemaRows(AConnection,
                    "SELECT k.CONSTRAINT_NAME, k.COLUMN_NAME, k.ORDINAL_POSITION,        k.REFERENCED_TABLE_SCHEMA, "
                    "k.REFERENCED_TABLE_NAME,        k.REFERENCED_COLUMN_NAME, r.UPDATE_RULE, r.DELETE_RULE FROM "
                    "information_schema.KEY_COLUMN_USAGE k JOIN information_schema.REFERENTIAL_CONSTRAINTS r   ON "
                    "r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA  AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME WHERE "
                    "k.TABLE_SCHEMA = :s AND k.TABLE_NAME = :t   AND k.REFERENCED_TABLE_NAME IS NOT NULL ORDER BY "
                    "k.CONSTRAINT_NAME, k.ORDINAL_POSITION",
                    ASchema, ATable);
}

std::string TMySQLSchemaProvider::Ddl(db::TFDConnection& AConnection, const std::string& ASchema,
                                      const std::string& ATable, const std::string& AObjectType) {
  // Any type other than VIEW, "BASE TABLE" included, is asked for as a table.
  const char* kind = rtl::SameText(AObjectType, "VIEW") ? "VIEW" : "TABLE";
  db::TFDQuery query;
  query.SetConnection(&AConnection);
  // Both names must have passed IsSafeIdentifier before they get here, because quoting does not
  // escape them.
  query.SetSQL(rtl::Format("SHOW CREATE %s %s.%s", kind, QuoteIdentifier(ASchema, '`'), QuoteIdentifier(ATable, '`')));
  query.Open();
  // The statement is in the second column, after the object's name.
  if (query.Eof() || query.FieldCount() < 2) return {};
  return query.Fields(1).AsString();
}

void RegisterMySQLSchemaProvider() {
  SchemaProviders::Register("MySQL", [] { return std::make_unique<TMySQLSchemaProvider>(); });
}

}  // namespace zant::mcp
