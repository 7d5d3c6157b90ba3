// db_sql: runs SQL on the session that db_connect opened, after classifying every statement against the session's
// access mode; a script (mode full) may run in one transaction.
#include "Zant.MCP.Tool.DbSql.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>

#include "Zant.MCP.Db.Schema.Provider.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Hash.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

// Takes SQL text from the tool call through classification, parameter binding, execution and
// conversion of the result to JSON. DbSql reads its options, acquires the shared session and has
// ReadSqlSession ask the server for the settings that change how SQL text is read; that one
// reading then serves the splitting and checking. Accepted statements reach ExecuteStatement
// directly or through RunScript, with parameters that ReadJsonParams has normalised. The acquired
// session has to outlive all these steps, and a TCancelScope ties the running command to a cancel
// by the client.
constexpr size_t kMaxBinaryBytes = 65536;

std::string Two(int AValue) { return rtl::Format("%.2d", AValue); }

TMcpToolResult DbError(const std::string& AText) { return ToolErrorResult(DbSession::MaskSessionSecrets(AText)); }

// The text of each floating-point number member of a JSON object as the caller wrote it, which a parsed value
// has lost: whether it holds a "." decides what it binds.
class TNumberTexts : public nlohmann::json_sax<rtl::TJson> {
 public:
  // Keyed by member name. If a name occurs twice the later text replaces the earlier one, as the
  // later value does in the parsed object.
  std::map<std::string, std::string> Texts;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  // The parser also reports whole numbers too large for 64 bits as floating-point, so
  // "100000000000000000000" arrives here with all its digits. Depth 1 means a direct member of the
  // outer object; deeper numbers are ignored because a nested value is bound as JSON text.
  bool number_float(number_float_t, const string_t& AText) override {
    if (FDepth == 1) Texts[FKey] = AText;
    return true;
  }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++FDepth;
    return true;
  }
  bool key(string_t& AKey) override {
    if (FDepth == 1) FKey = AKey;
    return true;
  }
  bool end_object() override {
    --FDepth;
    return true;
  }
  // Arrays count as a level too. Otherwise the number in {"a": [1.5]} would be recorded as the
  // text of member "a" itself.
  bool start_array(std::size_t) override {
    ++FDepth;
    return true;
  }
  bool end_array() override {
    --FDepth;
    return true;
  }
  // Returning false ends the parse without an exception. ReadJsonParams has already parsed the
  // same text successfully before this reader runs.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int FDepth = 0;
  std::string FKey;
};

// The exact value of a number written without "." ("12", "1e3", "-5E+2", "100000000000000000000"), when it is a
// whole number that fits a signed 64-bit integer.
bool ExactInteger(const std::string& AText, int64_t& AValue) {
  // Works on the digits as text, because going through a double would round: 9007199254740993 has
  // no exact double. The text is split into sign, digits and exponent, the exponent is applied by
  // adding or dropping zeros, and only then is it converted.
  const size_t n = AText.size();
  size_t i = 0;
  const bool negative = i < n && AText[i] == '-';
  if (i < n && (AText[i] == '-' || AText[i] == '+')) ++i;
  std::string digits;
  while (i < n && AText[i] >= '0' && AText[i] <= '9') digits += AText[i++];
  bool exponentNegative = false;
  std::string exponent;
  if (i < n && (AText[i] == 'e' || AText[i] == 'E')) {
    ++i;
    if (i < n && (AText[i] == '-' || AText[i] == '+')) exponentNegative = AText[i++] == '-';
    while (i < n && AText[i] >= '0' && AText[i] <= '9') exponent += AText[i++];
    if (exponent.empty()) return false;
  }
  if (i != n || digits.empty()) return false;
  // If every digit is zero, find_first_not_of returns npos and the whole string is erased. The
  // value is then 0 whatever the exponent, so "0e99999" is accepted.
  digits.erase(0, digits.find_first_not_of('0'));
  AValue = 0;
  if (digits.empty()) return true;
  exponent.erase(0, exponent.find_first_not_of('0'));
  // Keeps the conversion by stoul far inside its range. Leading zeros were removed first, so
  // "1e0003" still counts as a one-digit exponent.
  if (exponent.size() > 4) return false;
  const size_t shift = exponent.empty() ? 0 : std::stoul(exponent);
  // A negative exponent may remove nothing but trailing zeros. "1200e-2" has two and becomes "12";
  // "1250e-2" has one, would be 12.5, and is refused.
  if (exponentNegative) {
    const size_t zeros = digits.size() - 1 - digits.find_last_not_of('0');
    if (zeros < shift) return false;
    digits.resize(digits.size() - shift);
  } else {
    // The largest signed 64-bit value has 19 digits, so anything longer cannot fit. Testing before
    // the append also stops an exponent such as 9999 from building a long string.
    if (digits.size() + shift > 19) return false;
    digits.append(shift, '0');
  }
  // Still needed for the negative-exponent branch, which has no length test of its own. Nineteen
  // digits stay below 10^19, which an unsigned 64-bit number can hold, so stoull cannot overflow.
  if (digits.size() > 19) return false;
  const unsigned long long magnitude = std::stoull(digits);
  constexpr unsigned long long kMax = static_cast<unsigned long long>(INT64_MAX);
  // The negative side reaches one further: 9223372036854775808 is accepted with a minus sign and
  // refused without. The subtraction below is done unsigned, since negating that magnitude as a
  // signed value would overflow.
  if (magnitude > (negative ? kMax + 1 : kMax)) return false;
  AValue = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool AboveInt64(const rtl::TJson& AValue) {
  // The parser stores non-negative integers as unsigned, so values from 2^63 to 2^64-1 parse
  // without complaint but would turn negative when read as int64_t.
  return AValue.is_number_unsigned() && AValue.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX);
}

std::string NoInteger(const std::string& AName, const std::string& AText) {
  return rtl::Format(
      "\"params\" member \"%s\": %s is not a 64-bit integer, which a number written without \".\" binds. "
      "Nothing was run; pass the value as a string, or write it with a \".\" to bind a floating-point number.",
      AName, AText);
}

// The refusal of a USE that leaves the databases stored on the session's connection (names compared exactly: the
// server may tell "Shop" from "shop"); empty for every other statement.
std::string CheckReadOnlyUse(const std::string& ASql, const TSqlSession& ASession) {
  std::string database;
  if (!SqlClassifier::UseTarget(ASql, ASession, database)) return {};
  std::unique_ptr<TDbConnection> def = TDbStore::FindByName(DbSession::ConnectionName());
  rtl::TStringList stored;
  stored.SetCaseSensitive(true);
  // A connection that is no longer in the store leaves the list empty. USE is then accepted for
  // the session's own database alone, which the next test allows whether or not it is stored.
  if (def)
    for (const std::string& d : def->Databases) stored.Add(d);
  if (!database.empty() && (database == DbSession::DatabaseName() || stored.IndexOf(database) >= 0)) return {};
  std::string storedText = rtl::Trim(stored.CommaText());
  if (storedText.empty()) storedText = "<none stored on this connection>";
  return rtl::Format(
      "Error: USE of database \"%s\" is refused in access mode \"readonly\": the session stays within the databases "
      "stored on connection \"%s\" (%s).",
      database, DbSession::ConnectionName(), storedText);
}

// For as long as it lives, a cancel of the tool call by the client stops the command running on the connection
// and every later one; afterwards the connection serves the next call.
class TCancelScope {
 public:
  explicit TCancelScope(db::TFDConnection& AConnection) : FConnection(AConnection), FCancel(CallCancellation()) {
    // A call without a cancellation object simply runs without a handler. The handler holds a
    // reference to the connection, which is why it must be removed before this scope ends.
    if (FCancel) FCancel->SetHandler([&AConnection] { AConnection.AbortJob(); });
  }
  ~TCancelScope() {
    // The handler goes first. If the abort were reset before that, a cancel arriving in between
    // would leave the connection aborted for the next call.
    if (FCancel) FCancel->SetHandler(nullptr);
    FConnection.ResetAbort();
  }
  TCancelScope(const TCancelScope&) = delete;
  TCancelScope& operator=(const TCancelScope&) = delete;
  bool Cancelled() const { return FCancel && FCancel->Cancelled(); }

 private:
  db::TFDConnection& FConnection;
  rtl::TCancellation* FCancel;
};

const char* const kCancelled =
    "Error: the call was cancelled by the client; the statement was stopped on the server and its answer is "
    "dropped.";

// Runs the statements in order and records one item for each, numbered from 1. With three
// statements of which the second fails, AStopOnError gives executed 1, failed 1 and two items, and
// the third is not run; without it all three are tried. Failures of single statements end up in
// the answer, whereas a failure of the transaction calls themselves is thrown to the caller.
rtl::TJson RunScript(db::TFDConnection& AConnection, const std::vector<std::string>& AStatements,
                     const rtl::TJson* AParams, int AMaxRows, bool AStopOnError, bool ATransaction,
                     const TSqlSession& ASession) {
  rtl::TJson answer = rtl::TJson::object();
  rtl::TJson statements = rtl::TJson::array();
  int executed = 0, failed = 0;
  try {
    if (ATransaction) AConnection.StartTransaction();
    for (size_t i = 0; i < AStatements.size(); ++i) {
      rtl::TJson item = rtl::TJson::object();
      item["index"] = static_cast<int>(i + 1);
      item["category"] = SqlClassifier::CategoryName(SqlClassifier::Classify(AStatements[i], ASession));
      try {
        const rtl::TJson result = ExecuteStatement(AConnection, AStatements[i], AParams, AMaxRows);
        // The members of the statement's result are merged into the item, so index, category and
        // rows stand side by side.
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
      // A transaction is committed only if nothing failed. This matters when AStopOnError is off:
      // the later statements did run, but one failure undoes the transaction as a whole.
      if (failed == 0) AConnection.Commit();
      else AConnection.Rollback();
    }
  } catch (...) {
    // Reached when starting, committing or rolling back throws. The shared connection must not be
    // left with an open transaction, so a rollback is tried; its own failure is swallowed to let
    // the original exception through.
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
    // Parameters are parsed and normalised before the session is acquired, so malformed input is
    // refused without touching the connection.
    if (const std::string text = rtl::Trim(GetParamStr("params")); !text.empty()) {
      params = std::make_unique<rtl::TJson>();
      if (const std::string error = ReadJsonParams(text, *params); !error.empty()) return ToolErrorResult(error);
    }
    const TDbAccessMode mode = DbSession::AccessMode();
    const std::string modeName = AccessModeName(mode);
    const TSqlCategory maxCategory = MaxCategoryFor(mode);
    const TSqlDialect dialect = SqlClassifier::DialectForDriver(DbSession::DriverId());
    // Tested before anything is sent to the server. As a result the script path further down runs
    // with the widest category limit.
    if (script && mode != amFull)
      return ToolErrorResult(rtl::Format(
          "Error: script=true requires access mode full, but the session is \"%s\". Reconnect with db_connect using "
          "mode=full.",
          modeName));

    // The statement is read as the server reads it now, so the session is held from the reading to the run.
    DbSession::TAcquired session;
    if (!session.Connection()) return ToolErrorResult("Error: no active database connection. Call db_connect first.");
    db::TFDConnection& connection = *session.Connection();
    const TSqlSession reading = ReadSqlSession(connection, dialect);

    if (!script) {
      // A text with several statements would otherwise be classified as if it were one. The test
      // uses the server's own settings, because quoting and escape rules decide where a statement
      // ends.
      if (SqlClassifier::HasSeveralStatements(sql, reading))
        return ToolErrorResult(
            "Error: \"sql\" contains more than one statement. Set script=true (requires access mode full) to run a "
            "multi-statement script.");
      TSqlCategory category = scUnknown;
      if (const std::string refusal = CheckStatement(sql, maxCategory, category, reading); !refusal.empty())
        return ToolErrorResult("Error: " + refusal);
      // CheckStatement judges the category and not the target, so in this mode a USE gets a second
      // check on where it leads.
      if (mode == amReadOnly)
        if (const std::string refusal = CheckReadOnlyUse(sql, reading); !refusal.empty()) return ToolErrorResult(refusal);
      rtl::TJson answer;
      {
        // The two scopes end in reverse order: the cancel scope clears the abort first, so the
        // connection accepts commands again when the read-only scope closes. The inner block makes
        // both end before the answer is completed.
        DbSession::TReadOnlyCall readOnly(&connection);
        TCancelScope cancel(connection);
        try {
          answer = ExecuteStatement(connection, sql, params.get(), maxRows);
        } catch (const std::exception&) {
          // An aborted command surfaces as a driver exception. If the client asked for the cancel,
          // that text is replaced with a plain message; any other exception goes to the outer
          // handler.
          if (cancel.Cancelled()) return ToolErrorResult(kCancelled);
          throw;
        }
      }
      answer["category"] = SqlClassifier::CategoryName(category);
      answer["accessMode"] = modeName;
      return JsonResult(answer);
    }

    const std::vector<std::string> statements = SqlClassifier::SplitScript(sql, reading);
    if (statements.empty()) return ToolErrorResult("Error: the script contains no statement.");
    // All statements are checked before the first one runs, so a refusal of the third leaves
    // nothing executed.
    for (size_t i = 0; i < statements.size(); ++i) {
      TSqlCategory category = scUnknown;
      if (const std::string refusal = CheckStatement(statements[i], maxCategory, category, reading); !refusal.empty())
        return ToolErrorResult(rtl::Format("Error: statement %d of %d: %s", static_cast<int>(i + 1),
                                           static_cast<int>(statements.size()), refusal));
    }
    TCancelScope cancel(connection);
    rtl::TJson answer = RunScript(connection, statements, params.get(), maxRows, stopOnError, transaction, reading);
    // RunScript records statement errors in its answer instead of throwing, so an abort has to be
    // looked for here after it returns.
    if (cancel.Cancelled()) return ToolErrorResult(kCancelled);
    return JsonResult(answer);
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
  // A value outside the enumeration gets the narrowest limit.
  return scRead;
}

std::string FormatDbDateTime(const db::TSQLTimeStamp& AValue, db::TFieldType AType) {
  // Year 2024, month 3, day 5, 07:08:09 with 45 in Fractions gives "2024-03-05T07:08:09.045". The
  // fraction is padded to three digits, since ".45" would mean 450 thousandths, and is left out
  // when zero. Date and time fields return just their own half.
  const std::string date = rtl::Format("%.4d-%s-%s", AValue.Year, Two(AValue.Month), Two(AValue.Day));
  std::string time = Two(AValue.Hour) + ":" + Two(AValue.Minute) + ":" + Two(AValue.Second);
  if (AValue.Fractions != 0) time += rtl::Format(".%.3d", AValue.Fractions);
  if (AType == db::ftDate) return date;
  if (AType == db::ftTime) return time;
  return date + "T" + time;
}

rtl::TJson FieldToJson(const db::TField& AField) {
  // Comes before any typed read, so that NULL stays distinct from 0, false and an empty string.
  if (AField.IsNull()) return nullptr;
  const db::TFieldType type = AField.DataType();
  // Every integer width is read whole: an unsigned 32-bit value does not fit a signed 32-bit one.
  if (type == db::ftAutoInc || IsIntegerType(type)) return IntegerJson(AField);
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
      // A real timestamp is formatted directly. Anything else goes through text: it is parsed if
      // possible, so that both routes give the same format, and otherwise returned unchanged.
      if (v.Kind() == db::TDbValue::vkTimeStamp) return FormatDbDateTime(v.AsSQLTimeStamp(), type);
      const std::string text = v.AsString();
      if (db::TryParseSQLTimeStamp(text, ts)) return FormatDbDateTime(ts, type);
      // A TIME below zero (MySQL's TIME is a span of time): the drivers hand it over as text.
      if (type == db::ftTime && rtl::StartsStr("-", text) && db::TryParseSQLTimeStamp(text.substr(1), ts))
        return "-" + FormatDbDateTime(ts, type);
      return text;
    }
    case db::ftBytes:
    case db::ftVarBytes:
    case db::ftBlob:
    case db::ftGraphic:
    case db::ftTypedBinary:
    case db::ftOraBlob: {
      const std::string bytes = AField.AsBytes();
      // Exactly 65536 bytes are still encoded; 65537 bytes give "<binary 65537 bytes>". The limit
      // applies to the raw size, and Base64 adds about a third to that.
      if (bytes.size() > kMaxBinaryBytes) return rtl::Format("<binary %d bytes>", static_cast<int64_t>(bytes.size()));
      return rtl::Base64Encode(bytes);
    }
    default: return AField.AsString();
  }
}

void ApplyJsonParams(db::TFDQuery& AQuery, const rtl::TJson& AParams) {
  // The JSON type picks the bind type, and the order of the tests matters: is_number is also true
  // for floats and for oversized unsigned values, so both are dealt with before it. Objects and
  // arrays are bound as their JSON text. Names that the SQL does not use are skipped.
  for (auto it = AParams.begin(); it != AParams.end(); ++it) {
    db::TParam* p = AQuery.FindParam(it.key());
    if (!p) continue;
    const rtl::TJson& v = it.value();
    if (v.is_null()) p->Clear();
    else if (v.is_boolean()) p->SetAsBoolean(v.get<bool>());
    else if (v.is_number_float()) p->SetAsFloat(v.get<double>());
    else if (AboveInt64(v)) throw rtl::EArgumentException(NoInteger(it.key(), rtl::JsonToString(v)));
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
  // A negative count means the driver reported none, and "affectedRows" is then left out rather
  // than shown as a number.
  const auto executed = [&] {
    if (query.RowsAffected() >= 0) result["affectedRows"] = query.RowsAffected();
    result["ok"] = true;
    return result;
  };
  // The text decides first whether rows are to be expected. Even then OpenOrExecute may find no
  // result set, and the statement is answered like a write.
  if (!SqlClassifier::ReturnsRows(ASql, SqlClassifier::DialectForDriver(AConnection.DriverName()))) {
    query.ExecSQL();
    return executed();
  }
  if (!query.OpenOrExecute()) return executed();
  rtl::TJson columns = rtl::TJson::array();
  for (int i = 0; i < query.FieldCount(); ++i)
    columns.push_back(
        rtl::TJson{{"name", query.Fields(i).DisplayName()}, {"type", db::FieldTypeName(query.Fields(i).DataType())}});
  rtl::TJson rows = rtl::TJson::array();
  // Stops at the cap without reading the rest. The cursor then tells whether more exists: with
  // AMaxRows 200 and exactly 200 rows it is at the end and "truncated" is false, while a 201st row
  // makes it true.
  while (!query.Eof() && static_cast<int>(rows.size()) < AMaxRows) {
    rtl::TJson row = rtl::TJson::object();
    for (int i = 0; i < query.FieldCount(); ++i) row[query.Fields(i).DisplayName()] = FieldToJson(query.Fields(i));
    rows.push_back(std::move(row));
    query.Next();
  }
  // Counted before the array is moved into the result.
  const int count = static_cast<int>(rows.size());
  result["columns"] = std::move(columns);
  result["rows"] = std::move(rows);
  result["rowCount"] = count;
  result["truncated"] = !query.Eof();
  return result;
}

std::string ReadJsonParams(const std::string& AText, rtl::TJson& AParams) {
  // Parsed twice: this pass gives the values, and the second collects the original text of the
  // floats, which is needed to tell "1000.0" from "1e3".
  if (!rtl::JsonTryParse(AText, AParams) || !AParams.is_object()) return "Error: \"params\" must be a JSON object.";
  TNumberTexts texts;
  rtl::TJson::sax_parse(AText, &texts);
  for (auto it = AParams.begin(); it != AParams.end(); ++it) {
    rtl::TJson& v = it.value();
    if (AboveInt64(v)) return "Error: " + NoInteger(it.key(), rtl::JsonToString(v));
    if (!v.is_number_float()) continue;
    const auto text = texts.Texts.find(it.key());
    const std::string written = text != texts.Texts.end() ? text->second : rtl::JsonToString(v);
    // A point in the text keeps the value a double, so 1.0 binds as floating-point. Without one,
    // "1e3" is replaced in place by the integer 1000, while "1e-3" is refused because it is not
    // whole.
    if (written.find('.') != std::string::npos) continue;
    int64_t whole = 0;
    if (!ExactInteger(written, whole)) return "Error: " + NoInteger(it.key(), written);
    v = whole;
  }
  return {};
}

TSqlSession ReadSqlSession(db::TFDConnection& AConnection, TSqlDialect ADialect) {
  TSqlSession session(ADialect);
  // Compares whole entries of a comma-separated list after converting it to upper case, so the
  // names passed in must be upper case. It answers whether at least one of them is present.
  const auto listed = [](const std::string& AList, std::initializer_list<const char*> ANames) {
    rtl::TStringList items;
    items.SetCommaText(rtl::UpperCase(AList));
    for (const char* name : ANames)
      if (items.IndexOf(name) >= 0) return true;
    return false;
  };
  try {
    db::TFDQuery query;
    query.SetConnection(&AConnection);
    if (ADialect == TSqlDialect::MySQL) {
      query.SetSQL("SELECT @@SESSION.sql_mode, @@SESSION.character_set_client, DATABASE()");
      query.Open();
      const std::string modes = query.Fields(0).AsString();
      // MySQL treats a backslash in a string literal as an escape unless this mode is set, hence
      // the negation.
      session.BackslashEscapes = !listed(modes, {"NO_BACKSLASH_ESCAPES"});
      session.AnsiQuotes = listed(modes, {"ANSI_QUOTES"});
      session.Brackets = listed(modes, {"MSSQL"});
      // In these character sets the second byte of a character can be 0x5C, the code of the
      // backslash. Reading such text byte by byte can therefore misjudge where a string ends.
      session.MultiByteEscapes = listed(query.Fields(1).AsString(), {"BIG5", "CP932", "GBK", "GB18030", "SJIS"});
      session.Database = query.Fields(2).AsString();
    } else if (ADialect == TSqlDialect::PostgreSQL) {
      query.SetSQL(
          "SELECT current_setting('standard_conforming_strings'), current_setting('client_encoding'), "
          "array_to_string(current_schemas(false), ',')");
      query.Open();
      // With standard_conforming_strings off, PostgreSQL treats backslashes in ordinary literals
      // as escapes; with it on, they are plain characters.
      session.BackslashEscapes = rtl::SameText(query.Fields(0).AsString(), "off");
      session.MultiByteEscapes = listed(query.Fields(1).AsString(),
                                        {"SJIS", "SHIFT_JIS_2004", "BIG5", "GBK", "UHC", "GB18030", "JOHAB"});
      session.SystemSchemasOnPath = listed(query.Fields(2).AsString(), {"INFORMATION_SCHEMA", "PG_TOAST"});
    } else {
      // The other dialects have no settings query here, so they keep the constructor's values and
      // SettingsKnown is not set.
      return session;
    }
    // Set last, after every field has been read. An exception on the way skips it, so a partial
    // reading is not passed off as the server's settings.
    session.SettingsKnown = true;
  } catch (const std::exception&) {
    // A server that does not answer is read every way its dialect allows.
  }
  return session;
}

std::string CheckStatement(const std::string& ASql, TSqlCategory AMaxAllowed, TSqlCategory& ACategory,
                           const TSqlSession& ASession) {
  // Written before any refusal, so the caller has the category even when the statement is turned
  // down. An empty return text means accepted.
  ACategory = SqlClassifier::Classify(ASql, ASession);
  if (ACategory == scUnknown)
    return rtl::Format(
        "statement not recognised (leading keyword \"%s\"). It is rejected because the classifier cannot tell what it "
        "would do.",
        SqlClassifier::FirstKeyword(ASql));
  // The mode name is worked back from the limit, the reverse of MaxCategoryFor; a new access mode
  // has to be added in both places.
  const std::string mode = AMaxAllowed == scRead ? "readonly" : AMaxAllowed == scWrite ? "readwrite" : "full";
  if (!SqlClassifier::IsAllowed(ACategory, AMaxAllowed))
    return rtl::Format(
        "statement is classified as \"%s\", which the current access mode \"%s\" does not allow. Reconnect with "
        "db_connect using a higher mode (readonly < readwrite < full).",
        SqlClassifier::CategoryName(ACategory), mode);
  // Whether the server runs such a comment's content is not told by the text; below mode full it is refused.
  if (AMaxAllowed < scDangerous && SqlClassifier::HasServerReadComment(ASql, ASession))
    return rtl::Format(
        "statement holds a comment that the server reads as code (\"/*!\" or \"/*M!\") or a nested block comment, so "
        "the classifier cannot tell what it would do; the current access mode \"%s\" does not allow it. Remove the "
        "comment, or reconnect with db_connect using mode=full.",
        mode);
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
  // Set for the tool as a whole, because what a call may do depends on the session's mode and is
  // not known at registration.
  def.Destructive = true;
  def.OpenWorld = true;
  def.ReturnType = mrtJson;
  def.AddParam("sql", "The SQL statement. With script=true: several statements separated by the current delimiter.",
               mptString, true);
  def.AddParam("params",
               "JSON object with named bind parameters, e.g. {\"id\": 42}. Names match :id in the SQL. Unknown names "
               "are ignored.",
               mptJson, false);
  // The default and the range are stated here for the caller but applied by GetParamInt in DbSql,
  // so both places have to agree.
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
