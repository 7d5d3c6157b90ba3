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
// Binds the members of AParams to the query's parameters of the same names; members without one are skipped.
void ApplyJsonParams(db::TFDQuery& AQuery, const rtl::TJson& AParams);
// {columns, rows, rowCount, truncated} for a statement that returns rows, else {affectedRows?, ok}. Raises the
// database's error.
rtl::TJson ExecuteStatement(db::TFDConnection& AConnection, const std::string& ASql, const rtl::TJson* AParams,
                            int AMaxRows);
// The refusal text for a statement the mode does not allow (empty when allowed), and its category.
std::string CheckStatement(const std::string& ASql, TSqlCategory AMaxAllowed, TSqlCategory& ACategory);

void RegisterDbSql(TToolRegistry& ARegistry);

}  // namespace zant::mcp
