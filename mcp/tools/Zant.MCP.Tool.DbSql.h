// db_sql.
#pragma once

#include <string>

#include "Zant.MCP.Db.Session.h"
#include "Zant.MCP.Db.SqlClassifier.h"
#include "Zant.MCP.ToolRegistry.h"
#include "db/Comp.Client.h"
#include "rtl/Json.h"

namespace zant::mcp {

// readonly: read, readwrite: write, full: dangerous.
TSqlCategory MaxCategoryFor(TDbAccessMode AMode);
// "yyyy-mm-dd" for a date, "hh:nn:ss[.zzz]" for a time, both joined by "T" for the other types.
std::string FormatDbDateTime(const db::TSQLTimeStamp& AValue, db::TFieldType AType);
// The value of the current row's field as JSON, typed by the field's data type; binary values above 64 KiB are
// a "<binary N bytes>" placeholder.
rtl::TJson FieldToJson(const db::TField& AField);
// The "params" text as a JSON object whose numbers have the kind they bind as: a number written with a "." stays
// floating-point, any other becomes a 64-bit integer ("1e3" is 1000). The refusal text (empty when none) for text
// that is no JSON object and for a number without "." that is no whole number fitting a 64-bit integer.
std::string ReadJsonParams(const std::string& AText, rtl::TJson& AParams);
// Binds the members of AParams to the query's parameters of the same names; members without one are skipped.
// Numbers bind by their JSON kind (floating-point as a double, integers as a 64-bit integer); an unsigned one
// above that range raises rtl::EArgumentException.
void ApplyJsonParams(db::TFDQuery& AQuery, const rtl::TJson& AParams);
// {columns, rows, rowCount, truncated} for a statement that returns rows, else {affectedRows?, ok} (also for a
// statement expected to return rows that returned none, since it ran). Raises the database's error.
rtl::TJson ExecuteStatement(db::TFDConnection& AConnection, const std::string& ASql, const rtl::TJson* AParams,
                            int AMaxRows);
// How the connection's server reads text now, as far as it answers for its settings; the dialect alone otherwise.
TSqlSession ReadSqlSession(db::TFDConnection& AConnection, TSqlDialect ADialect);
// The refusal text for a statement the mode does not allow (empty when allowed), and its category as the session
// reads it.
std::string CheckStatement(const std::string& ASql, TSqlCategory AMaxAllowed, TSqlCategory& ACategory,
                           const TSqlSession& ASession = {});

void RegisterDbSql(TToolRegistry& ARegistry);

}  // namespace zant::mcp
