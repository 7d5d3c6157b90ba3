// db_sql: runs SQL on the session that db_connect opened, after classifying every statement against the session's
// access mode; a script (mode full) may run in one transaction.
#include "Zant.MCP.Tool.DbSql.h"

#include <memory>

#include "Zant.MCP.Db.Schema.Provider.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Format.h"
#include "rtl/Hash.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

constexpr size_t kMaxBinaryBytes = 65536;

std::string Two(int AValue) { return rtl::Format("%.2d", AValue); }

TMcpToolResult DbError(const std::string& AText) { return ToolErrorResult(DbSession::MaskSessionSecrets(AText)); }

rtl::TJson RunScript(db::TFDConnection& AConnection, const std::vector<std::string>& AStatements,
                     const rtl::TJson* AParams, int AMaxRows, bool AStopOnError, bool ATransaction) {
  rtl::TJson answer = rtl::TJson::object();
  rtl::TJson statements = rtl::TJson::array();
  int executed = 0, failed = 0;
  try {
    if (ATransaction) AConnection.StartTransaction();
    for (size_t i = 0; i < AStatements.size(); ++i) {
      rtl::TJson item = rtl::TJson::object();
      item["index"] = static_cast<int>(i + 1);
      item["category"] = SqlClassifier::CategoryName(SqlClassifier::Classify(AStatements[i]));
      try {
        const rtl::TJson result = ExecuteStatement(AConnection, AStatements[i], AParams, AMaxRows);
        for (auto it = result.begin(); it != result.end(); ++it) item[it.key()] = it.value();
        ++executed;
        statements.push_back(std::move(item));
      } catch (const std::exception& e) {
        item["error"] = DbSession::MaskSessionSecrets(e.what());
        ++failed;
        statements.push_back(std::move(item));
        if (AStopOnError) {
          if (ATransaction) AConnection.Rollback();
          answer["statements"] = std::move(statements);
          answer["executed"] = executed;
          answer["failed"] = failed;
          answer["stopped"] = true;
          answer["rolledBack"] = ATransaction;
          return answer;
        }
      }
    }
    if (ATransaction) {
      if (failed == 0) AConnection.Commit();
      else AConnection.Rollback();
    }
  } catch (...) {
    if (AConnection.InTransaction()) {
      try {
        AConnection.Rollback();
      } catch (...) {
      }
    }
    throw;
  }
  answer["statements"] = std::move(statements);
  answer["executed"] = executed;
  answer["failed"] = failed;
  answer["rolledBack"] = ATransaction && failed > 0;
  return answer;
}

TMcpToolResult DbSql(const std::string&, const std::string&) {
  try {
    const std::string sql = GetParamStr("sql");
    if (rtl::Trim(sql).empty()) return ToolErrorResult("Error: \"sql\" is required.");
    if (!DbSession::IsConnected()) return ToolErrorResult("Error: no active database connection. Call db_connect first.");
    const bool script = GetParamBool("script", false);
    const bool stopOnError = GetParamBool("stopOnError", true);
    const bool transaction = GetParamBool("transaction", false);
    const int maxRows = GetParamInt("maxRows", 200, 1, 10000);
    std::unique_ptr<rtl::TJson> params;
    if (const std::string text = rtl::Trim(GetParamStr("params")); !text.empty()) {
      params = std::make_unique<rtl::TJson>();
      if (!rtl::JsonTryParse(text, *params) || !params->is_object())
        return ToolErrorResult("Error: \"params\" must be a JSON object.");
    }
    const TDbAccessMode mode = DbSession::AccessMode();
    const std::string modeName = AccessModeName(mode);
    const TSqlCategory maxCategory = MaxCategoryFor(mode);

    if (!script) {
      if (SqlClassifier::HasSeveralStatements(sql))
        return ToolErrorResult(
            "Error: \"sql\" contains more than one statement. Set script=true (requires access mode full) to run a "
            "multi-statement script.");
      TSqlCategory category = scUnknown;
      if (const std::string refusal = CheckStatement(sql, maxCategory, category); !refusal.empty())
        return ToolErrorResult("Error: " + refusal);
      DbSession::TAcquired session;
      if (!session.Connection())
        return ToolErrorResult("Error: no active database connection. Call db_connect first.");
      rtl::TJson answer;
      {
        DbSession::TReadOnlyCall readOnly(session.Connection());
        answer = ExecuteStatement(*session.Connection(), sql, params.get(), maxRows);
      }
      answer["category"] = SqlClassifier::CategoryName(category);
      answer["accessMode"] = modeName;
      return JsonResult(answer);
    }

    if (mode != amFull)
      return ToolErrorResult(rtl::Format(
          "Error: script=true requires access mode full, but the session is \"%s\". Reconnect with db_connect using "
          "mode=full.",
          modeName));
    const std::vector<std::string> statements = SqlClassifier::SplitScript(sql);
    if (statements.empty()) return ToolErrorResult("Error: the script contains no statement.");
    for (size_t i = 0; i < statements.size(); ++i) {
      TSqlCategory category = scUnknown;
      if (const std::string refusal = CheckStatement(statements[i], maxCategory, category); !refusal.empty())
        return ToolErrorResult(rtl::Format("Error: statement %d of %d: %s", static_cast<int>(i + 1),
                                           static_cast<int>(statements.size()), refusal));
    }
    DbSession::TAcquired session;
    if (!session.Connection()) return ToolErrorResult("Error: no active database connection. Call db_connect first.");
    return JsonResult(RunScript(*session.Connection(), statements, params.get(), maxRows, stopOnError, transaction));
  } catch (const std::exception& e) {
    return DbError(std::string("Error: ") + e.what());
  }
}

}  // namespace

TSqlCategory MaxCategoryFor(TDbAccessMode AMode) {
  switch (AMode) {
    case amReadOnly: return scRead;
    case amReadWrite: return scWrite;
    case amFull: return scDangerous;
  }
  return scRead;
}

std::string FormatDbDateTime(const db::TSQLTimeStamp& AValue, db::TFieldType AType) {
  const std::string date = rtl::Format("%.4d-%s-%s", AValue.Year, Two(AValue.Month), Two(AValue.Day));
  std::string time = Two(AValue.Hour) + ":" + Two(AValue.Minute) + ":" + Two(AValue.Second);
  if (AValue.Fractions != 0) time += rtl::Format(".%.3d", AValue.Fractions);
  if (AType == db::ftDate) return date;
  if (AType == db::ftTime) return time;
  return date + "T" + time;
}

rtl::TJson FieldToJson(const db::TField& AField) {
  if (AField.IsNull()) return nullptr;
  const db::TFieldType type = AField.DataType();
  // Every integer width is read whole: an unsigned 32-bit value does not fit a signed 32-bit one.
  if (type == db::ftAutoInc || IsIntegerType(type)) return AField.AsLargeInt();
  switch (type) {
    case db::ftBoolean: return AField.AsBoolean();
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD:
    case db::ftFMTBcd:
    case db::ftExtended:
    case db::ftSingle: return AField.AsFloat();
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
    case db::ftTimeStamp: {
      // A value the server stored as free text (SQLite) is answered as that text.
      db::TSQLTimeStamp ts;
      const db::TDbValue& v = AField.Value();
      if (v.Kind() == db::TDbValue::vkTimeStamp) ts = v.AsSQLTimeStamp();
      else if (!db::TryParseSQLTimeStamp(v.AsString(), ts)) return AField.AsString();
      return FormatDbDateTime(ts, type);
    }
    case db::ftBytes:
    case db::ftVarBytes:
    case db::ftBlob:
    case db::ftGraphic:
    case db::ftTypedBinary:
    case db::ftOraBlob: {
      const std::string bytes = AField.AsBytes();
      if (bytes.size() > kMaxBinaryBytes) return rtl::Format("<binary %d bytes>", static_cast<int64_t>(bytes.size()));
      return rtl::Base64Encode(bytes);
    }
    default: return AField.AsString();
  }
}

void ApplyJsonParams(db::TFDQuery& AQuery, const rtl::TJson& AParams) {
  for (auto it = AParams.begin(); it != AParams.end(); ++it) {
    db::TParam* p = AQuery.FindParam(it.key());
    if (!p) continue;
    const rtl::TJson& v = it.value();
    if (v.is_null()) p->Clear();
    else if (v.is_boolean()) p->SetAsBoolean(v.get<bool>());
    else if (v.is_number() && v.dump().find('.') != std::string::npos) p->SetAsFloat(v.get<double>());
    else if (v.is_number()) p->SetAsLargeInt(v.get<int64_t>());
    else p->SetAsWideString(v.is_string() ? v.get<std::string>() : rtl::JsonToString(v));
  }
}

rtl::TJson ExecuteStatement(db::TFDConnection& AConnection, const std::string& ASql, const rtl::TJson* AParams,
                            int AMaxRows) {
  db::TFDQuery query;
  query.SetConnection(&AConnection);
  query.SetSQL(ASql);
  if (AParams) ApplyJsonParams(query, *AParams);
  rtl::TJson result = rtl::TJson::object();
  if (!SqlClassifier::ReturnsRows(ASql)) {
    query.ExecSQL();
    if (query.RowsAffected() >= 0) result["affectedRows"] = query.RowsAffected();
    result["ok"] = true;
    return result;
  }
  query.Open();
  rtl::TJson columns = rtl::TJson::array();
  for (int i = 0; i < query.FieldCount(); ++i)
    columns.push_back(
        rtl::TJson{{"name", query.Fields(i).DisplayName()}, {"type", db::FieldTypeName(query.Fields(i).DataType())}});
  rtl::TJson rows = rtl::TJson::array();
  while (!query.Eof() && static_cast<int>(rows.size()) < AMaxRows) {
    rtl::TJson row = rtl::TJson::object();
    for (int i = 0; i < query.FieldCount(); ++i) row[query.Fields(i).DisplayName()] = FieldToJson(query.Fields(i));
    rows.push_back(std::move(row));
    query.Next();
  }
  const int count = static_cast<int>(rows.size());
  result["columns"] = std::move(columns);
  result["rows"] = std::move(rows);
  result["rowCount"] = count;
  result["truncated"] = !query.Eof();
  return result;
}

std::string CheckStatement(const std::string& ASql, TSqlCategory AMaxAllowed, TSqlCategory& ACategory) {
  ACategory = SqlClassifier::Classify(ASql);
  if (ACategory == scUnknown)
    return rtl::Format(
        "statement not recognised (leading keyword \"%s\"). It is rejected because the classifier cannot tell what it "
        "would do.",
        SqlClassifier::FirstKeyword(ASql));
  const std::string mode = AMaxAllowed == scRead ? "readonly" : AMaxAllowed == scWrite ? "readwrite" : "full";
  if (!SqlClassifier::IsAllowed(ACategory, AMaxAllowed))
    return rtl::Format(
        "statement is classified as \"%s\", which the current access mode \"%s\" does not allow. Reconnect with "
        "db_connect using a higher mode (readonly < readwrite < full).",
        SqlClassifier::CategoryName(ACategory), mode);
  // The leading keywords cannot see these two; below mode full they are refused rather than guessed at.
  if (AMaxAllowed < scDangerous && SqlClassifier::HasServerReadComment(ASql))
    return rtl::Format(
        "statement holds a comment that the server reads as code (\"/*!\" or \"/*M!\") or a nested block comment, so "
        "the classifier cannot tell what it would do; the current access mode \"%s\" does not allow it. Remove the "
        "comment, or reconnect with db_connect using mode=full.",
        mode);
  if (AMaxAllowed == scRead && SqlClassifier::HasKeyword(ASql, "INTO"))
    return "statement is classified as \"read\" but writes its result with INTO (into a table, a file or variables), "
           "which the current access mode \"readonly\" does not allow. Reconnect with db_connect using a higher mode "
           "(readonly < readwrite < full).";
  return {};
}

void RegisterDbSql(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "db_sql";
  def.Description =
      "Executes SQL against the connection established with db_connect. Every statement is classified (read / write / "
      "ddl / dangerous) and checked against the access mode of the session: readonly allows only "
      "SELECT/SHOW/EXPLAIN/DESCRIBE/USE, readwrite adds INSERT/UPDATE/DELETE, full adds DDL and privilege/server "
      "statements. Comments and string literals are blanked before classification, so the leading keyword cannot be "
      "hidden. Several statements in one \"sql\" value are rejected unless script=true, which requires full mode. "
      "Result sets come back as {columns, rows, rowCount, truncated} with typed values (numbers as numbers, dates as "
      "ISO-8601, binary base64 or a size placeholder); writes as {affectedRows}. Call db_connect first.";
  def.Destructive = true;
  def.OpenWorld = true;
  def.ReturnType = mrtJson;
  def.AddParam("sql", "The SQL statement. With script=true: several statements separated by the current delimiter.",
               mptString, true);
  def.AddParam("params",
               "JSON object with named bind parameters, e.g. {\"id\": 42}. Names match :id in the SQL. Unknown names "
               "are ignored.",
               mptJson, false);
  def.AddParam("maxRows",
               "Row cap for result sets (default 200, allowed 1..10000). \"truncated\" in the result tells you whether "
               "more rows exist.",
               mptInteger, false);
  def.AddParam("script",
               "Execute several statements (default false). Requires access mode full. DELIMITER is honoured, so "
               "procedures and triggers can be created.",
               mptBoolean, false);
  def.AddParam("stopOnError", "Script only: stop at the first failing statement (default true).", mptBoolean, false);
  def.AddParam("transaction", "Script only: run everything in one transaction and roll back on error (default false).",
               mptBoolean, false);
  def.Func = DbSql;
}

}  // namespace zant::mcp
