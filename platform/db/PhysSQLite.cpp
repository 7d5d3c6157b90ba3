// The SQLite driver over libsqlite3, loaded at run time.
#include <sqlite3.h>

#include <initializer_list>

#include "db/Phys.h"
#include "db/detail/Phys.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace db::detail {

namespace {

// Passed to the engine-error calls and to the library loader, so error reports and the library
// lookup use the same driver name.
const char* const kId = "SQLite";

// The table of library entry points shared by a connection and its cursors. decltype takes each
// signature from sqlite3.h without evaluating the function, so the driver needs no link-time
// reference to SQLite. Lib sits beside the pointers because they lead into that library: whoever
// holds this table also holds the library object. A new function needs both a field here and a
// Bind call below, since the pointers have no initial value.
struct TSQLiteApi {
  std::shared_ptr<TVendorLib> Lib;
  decltype(&::sqlite3_open_v2) open_v2;
  decltype(&::sqlite3_close_v2) close_v2;
  decltype(&::sqlite3_errmsg) errmsg;
  decltype(&::sqlite3_extended_errcode) extended_errcode;
  decltype(&::sqlite3_busy_timeout) busy_timeout;
  decltype(&::sqlite3_prepare_v2) prepare_v2;
  decltype(&::sqlite3_finalize) finalize;
  decltype(&::sqlite3_step) step;
  decltype(&::sqlite3_bind_null) bind_null;
  decltype(&::sqlite3_bind_int64) bind_int64;
  decltype(&::sqlite3_bind_double) bind_double;
  decltype(&::sqlite3_bind_text) bind_text;
  decltype(&::sqlite3_bind_blob) bind_blob;
  decltype(&::sqlite3_bind_parameter_count) bind_parameter_count;
  decltype(&::sqlite3_column_count) column_count;
  decltype(&::sqlite3_column_name) column_name;
  decltype(&::sqlite3_column_decltype) column_decltype;
  decltype(&::sqlite3_column_type) column_type;
  decltype(&::sqlite3_column_int64) column_int64;
  decltype(&::sqlite3_column_double) column_double;
  decltype(&::sqlite3_column_text) column_text;
  decltype(&::sqlite3_column_blob) column_blob;
  decltype(&::sqlite3_column_bytes) column_bytes;
  decltype(&::sqlite3_changes64) changes64;
  decltype(&::sqlite3_total_changes64) total_changes64;
  decltype(&::sqlite3_libversion) libversion;
  decltype(&::sqlite3_db_config) db_config;
  decltype(&::sqlite3_set_authorizer) set_authorizer;
  decltype(&::sqlite3_db_readonly) db_readonly;
  decltype(&::sqlite3_interrupt) interrupt;

  explicit TSQLiteApi(std::shared_ptr<TVendorLib> lib) : Lib(std::move(lib)) {
    Lib->Bind(open_v2, "sqlite3_open_v2");
    Lib->Bind(close_v2, "sqlite3_close_v2");
    Lib->Bind(errmsg, "sqlite3_errmsg");
    Lib->Bind(extended_errcode, "sqlite3_extended_errcode");
    Lib->Bind(busy_timeout, "sqlite3_busy_timeout");
    Lib->Bind(prepare_v2, "sqlite3_prepare_v2");
    Lib->Bind(finalize, "sqlite3_finalize");
    Lib->Bind(step, "sqlite3_step");
    Lib->Bind(bind_null, "sqlite3_bind_null");
    Lib->Bind(bind_int64, "sqlite3_bind_int64");
    Lib->Bind(bind_double, "sqlite3_bind_double");
    Lib->Bind(bind_text, "sqlite3_bind_text");
    Lib->Bind(bind_blob, "sqlite3_bind_blob");
    Lib->Bind(bind_parameter_count, "sqlite3_bind_parameter_count");
    Lib->Bind(column_count, "sqlite3_column_count");
    Lib->Bind(column_name, "sqlite3_column_name");
    Lib->Bind(column_decltype, "sqlite3_column_decltype");
    Lib->Bind(column_type, "sqlite3_column_type");
    Lib->Bind(column_int64, "sqlite3_column_int64");
    Lib->Bind(column_double, "sqlite3_column_double");
    Lib->Bind(column_text, "sqlite3_column_text");
    Lib->Bind(column_blob, "sqlite3_column_blob");
    Lib->Bind(column_bytes, "sqlite3_column_bytes");
    Lib->Bind(changes64, "sqlite3_changes64");
    Lib->Bind(total_changes64, "sqlite3_total_changes64");
    Lib->Bind(libversion, "sqlite3_libversion");
    Lib->Bind(db_config, "sqlite3_db_config");
    Lib->Bind(set_authorizer, "sqlite3_set_authorizer");
    Lib->Bind(db_readonly, "sqlite3_db_readonly");
    Lib->Bind(interrupt, "sqlite3_interrupt");
  }
};

// Maps a result code in two passes. Some constraint kinds differ only in the upper bits, so the
// full code is tested first: 2067 (unique) and 787 (foreign key) both reduce to 19 under the mask.
// The low byte then settles the rest, so variants share their base code's kind: 517, a form of
// busy, gives 517 & 0xff = 5, which is SQLITE_BUSY. Other constraint failures, such as NOT NULL,
// end as ekOther.
TFDCommandExceptionKind KindOf(int extended) {
  switch (extended) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return ekUKViolated;
    case SQLITE_CONSTRAINT_FOREIGNKEY: return ekFKViolated;
    default: break;
  }
  switch (extended & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ekRecordLocked;
    case SQLITE_INTERRUPT: return ekCmdAborted;
    case SQLITE_AUTH:
    case SQLITE_PERM: return ekUserPwdInvalid;
    default: return ekOther;
  }
}

// The statement's error; a refusal of the authorizer on a read-only connection says what such a connection runs.
[[noreturn]] void RaiseSQLiteError(TSQLiteApi& api, sqlite3* db, int rc) {
  // The code and the text describe the connection's latest failed call, so both are read here
  // before another call can replace them. The kind comes from the extended code, while the
  // caller's rc is passed on as the native code.
  const int extended = api.extended_errcode(db);
  std::string message = api.errmsg(db);
  if ((extended & 0xff) == SQLITE_AUTH && api.db_readonly(db, "main") == 1)
    message += " - a read-only connection runs no statement that writes, attaches a file, creates a temporary "
               "object or sets a pragma";
  RaiseEngineError(kId, KindOf(extended), rc, {}, message);
}

// The field type a declared column type stands for, by SQLite's affinity rules; integers are 64-bit in SQLite,
// so every integer column is read as one.
TFieldType TypeOfDecl(std::string decl) {
  // The tests run on trimmed upper-case text, and their order matters because they look for
  // substrings. VARCHAR(20) contains CHAR and VAR and becomes ftWideString, whereas CLOB has
  // neither VAR nor CHAR( and becomes ftWideMemo. DATE and TIME are compared whole, so DATETIME
  // and TIMESTAMP pass on to their own tests. DECIMAL(10,2) reaches the DEC test and becomes
  // ftFMTBcd. An unrecognized name ends as ftWideString, while an empty one gives ftUnknown, which
  // tells Start to look at the value instead.
  decl = rtl::UpperCase(rtl::Trim(decl));
  auto has = [&](const char* s) { return decl.find(s) != std::string::npos; };
  if (decl.empty()) return ftUnknown;
  if (has("BOOL")) return ftBoolean;
  if (has("INT")) return ftLargeint;
  if (decl == "DATE") return ftDate;
  if (decl == "TIME") return ftTime;
  if (has("DATETIME")) return ftDateTime;
  if (has("TIMESTAMP")) return ftTimeStamp;
  if (has("GUID") || has("UUID") || has("UNIQUEIDENTIFIER")) return ftGuid;
  if (has("CHAR") || has("CLOB")) return has("VAR") || has("CHAR(") ? ftWideString : ftWideMemo;
  if (has("TEXT")) return ftWideMemo;
  if (has("BLOB") || has("BINARY")) return ftBlob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return ftFloat;
  if (has("DEC") || has("NUM") || has("MONEY") || has("CURRENCY")) return ftFMTBcd;
  return ftWideString;
}

// Used where a column has no declared type, such as an expression like count(*). Text and NULL
// both take the default, so a column whose first value is NULL is described as a string.
TFieldType TypeOfValue(int storage) {
  switch (storage) {
    case SQLITE_INTEGER: return ftLargeint;
    case SQLITE_FLOAT: return ftFloat;
    case SQLITE_BLOB: return ftBlob;
    default: return ftWideString;
  }
}

// Compares without regard to case, as SQL names may arrive in either. A null name matches nothing;
// SQLite passes null for arguments that do not apply to an action.
bool IsOneOf(const char* AName, std::initializer_list<const char*> ANames) {
  if (!AName) return false;
  for (const char* n : ANames)
    if (rtl::SameText(AName, n)) return true;
  return false;
}

// What no connection runs: the tokenizer interface of FTS3 (it takes a blob for a pointer into this process) and
// the loading of extensions. A read-only connection (AData set) also refuses what its read-only file does not:
// ATTACH (which creates files, as VACUUM INTO does), temporary objects and every PRAGMA that sets a value, except
// those that only read about a table or index. Writes to the main database are left to the read-only file, whose
// answer says what happened; SQLite itself updates the schema table when it opens a table-valued pragma.
int Authorize(void* AData, int AAction, const char* AArg1, const char* AArg2, const char* ADatabase, const char*) {
  // For SQLITE_FUNCTION the function's name arrives in the second argument. This test comes before
  // the AData check so that it also binds connections that may write.
  if (AAction == SQLITE_FUNCTION && IsOneOf(AArg2, {"fts3_tokenizer", "load_extension"})) return SQLITE_DENY;
  if (!AData) return SQLITE_OK;
  switch (AAction) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: return IsOneOf(ADatabase, {"main"}) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
      return !AArg2 || IsOneOf(AArg1, {"table_info", "table_xinfo", "table_list", "index_list", "index_info",
                                        "index_xinfo", "foreign_key_list", "foreign_key_check", "integrity_check",
                                        "quick_check", "function_list", "module_list", "pragma_list",
                                        "collation_list", "database_list"})
                 ? SQLITE_OK
                 : SQLITE_DENY;
    default: return SQLITE_DENY;
  }
}

class TSQLiteConnection;

// A forward-only reader over one prepared statement. It owns the statement and finalizes it, but
// merely borrows the connection handle. Parameters must be bound before Start, because SQLite
// refuses to bind to a statement that has been stepped, and Start must run before Fetch, because
// it fills the column list and takes the first row.
class TSQLiteCursor : public IPhysCursor {
 public:
  TSQLiteCursor(std::shared_ptr<TSQLiteApi> api, sqlite3* db, sqlite3_stmt* stmt)
      : FApi(std::move(api)), FDb(db), FStmt(stmt) {}
  ~TSQLiteCursor() override { FApi->finalize(FStmt); }

  // Runs the first step, so that errors, column types and the changed-row count are known.
  void Start() {
    // The total is taken before the step because changes64 keeps the count of the last INSERT,
    // UPDATE or DELETE. After a CREATE TABLE it would still return that older figure; an unchanged
    // total shows that this statement changed no rows, and 0 is reported.
    int64_t before = FApi->total_changes64(FDb);
    Step();
    int n = FApi->column_count(FStmt);
    for (int i = 0; i < n; ++i) {
      const char* name = FApi->column_name(FStmt, i);
      const char* decl = FApi->column_decltype(FStmt, i);
      // A column without a usable declaration takes its type from the first row, or ftWideString
      // if there is no row. The type is then fixed for the whole result, although SQLite lets
      // later rows store another kind of value; Read therefore goes by each value's own storage.
      TFieldType t = decl ? TypeOfDecl(decl) : ftUnknown;
      if (t == ftUnknown) t = FHasRow ? TypeOfValue(FApi->column_type(FStmt, i)) : ftWideString;
      FColumns.push_back({name ? name : "", t, 0});
    }
    if (n == 0) FAffected = FApi->total_changes64(FDb) != before ? FApi->changes64(FDb) : 0;
  }

  const std::vector<TColumnDesc>& Columns() const override { return FColumns; }
  int64_t RowsAffected() const override { return FAffected; }

  // Start has already stepped onto the first row, so the first call hands that row over without
  // stepping again. Three rows thus take four steps: one in Start, two in the next two fetches and
  // one that finds the end. After the end FHasRow stays false and no further step is made, which
  // matters because stepping a finished statement can make SQLite run it again. At the end row
  // keeps its previous contents.
  bool Fetch(std::vector<TDbValue>& row) override {
    if (FFirstPending) {
      FFirstPending = false;
    } else if (FHasRow) {
      Step();
    }
    if (!FHasRow) return false;
    row.clear();
    for (size_t i = 0; i < FColumns.size(); ++i) row.push_back(Read(static_cast<int>(i)));
    return true;
  }

 private:
  void Step() {
    int rc = FApi->step(FStmt);
    if (rc == SQLITE_ROW) {
      FHasRow = true;
      return;
    }
    // Cleared before the error is raised, so a Fetch after a failed step returns false instead of
    // reading a row that is not there.
    FHasRow = false;
    if (rc != SQLITE_DONE) RaiseSQLiteError(*FApi, FDb, rc);
  }

  // Chooses by the value's storage first and by the column's type second, as one SQLite column may
  // hold mixed kinds. The storage class is read before any column_ accessor, since an accessor may
  // convert the value and leave column_type undefined.
  TDbValue Read(int i) {
    int storage = FApi->column_type(FStmt, i);
    TFieldType type = FColumns[i].Type;
    switch (storage) {
      case SQLITE_NULL: return TDbValue::Null();
      case SQLITE_INTEGER: {
        int64_t v = FApi->column_int64(FStmt, i);
        if (type == ftBoolean) return TDbValue::Boolean(v != 0);
        // An integer in a date or time column is passed on as its digits, with no guess at its
        // unit: 1700000000 becomes the text "1700000000".
        if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp)
          return TDbValue::Text(std::to_string(v));
        if (type == ftFloat || type == ftFMTBcd) return TDbValue::Float(static_cast<double>(v));
        return TDbValue::Integer(v);
      }
      case SQLITE_FLOAT: {
        double d = FApi->column_double(FStmt, i);
        // The subtraction moves the day count to one starting at midnight on 30 December 1899, the
        // zero of TDateTime. For 1 January 2000 at midnight, 2451544.5 - 2415018.5 = 36526.
        if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp) {
          // a Julian day number
          return TDbValue::TimeStamp(DateTimeToSQLTimeStamp(d - 2415018.5));
        }
        return TDbValue::Float(d);
      }
      case SQLITE_BLOB: {
        // The pointer is fetched before the length, the order SQLite recommends, so that the
        // length belongs to the form just returned. A zero-length blob yields a null pointer,
        // hence the check on p; it becomes empty bytes, not NULL.
        const void* p = FApi->column_blob(FStmt, i);
        int len = FApi->column_bytes(FStmt, i);
        return TDbValue::Bytes(std::string(static_cast<const char*>(p), p ? len : 0));
      }
      default: {
        const unsigned char* p = FApi->column_text(FStmt, i);
        int len = FApi->column_bytes(FStmt, i);
        std::string s(reinterpret_cast<const char*>(p), p ? len : 0);
        // Text that does not parse as a timestamp is not an error; it falls through and is
        // returned unchanged as text.
        if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp) {
          TSQLTimeStamp ts;
          if (TryParseSQLTimeStamp(s, ts)) return TDbValue::TimeStamp(ts);
        }
        return TDbValue::Text(std::move(s));
      }
    }
  }

  std::shared_ptr<TSQLiteApi> FApi;
  sqlite3* FDb;
  sqlite3_stmt* FStmt;
  std::vector<TColumnDesc> FColumns;
  bool FHasRow = false;
  // True until the row stepped by Start has been dealt with by Fetch.
  bool FFirstPending = true;
  // Stays -1 for a statement that has result columns; Start sets it for the others.
  int64_t FAffected = -1;
};

// Owns the database handle, and runs transactions and catalogue queries through the same Execute
// as ordinary statements, so they share its error handling.
class TSQLiteConnection : public IPhysConnection {
 public:
  TSQLiteConnection(std::shared_ptr<TSQLiteApi> api, sqlite3* db, std::string database)
      : FApi(std::move(api)), FDb(db), FDatabase(std::move(database)) {
    // Matches the binding below: marker ?1 takes values[0], ?2 takes values[1].
    FDialect.Markers = TMarkerStyle::NumberedQuestion;
    FDialect.Backquotes = true;
  }
  // With close_v2 SQLite puts off the real close until the remaining statements are finalized, so
  // a cursor that outlives the connection can still finalize its own. The cursor's share of the
  // API table keeps the function pointers available for that.
  ~TSQLiteConnection() override { FApi->close_v2(FDb); }

  const TSqlDialect& Dialect() const override { return FDialect; }
  // Makes a running step end with SQLITE_INTERRUPT, which KindOf turns into ekCmdAborted. The
  // result is true even if nothing was running.
  bool Cancel() override {
    FApi->interrupt(FDb);
    return true;
  }

  std::unique_ptr<IPhysCursor> Execute(const std::string& sql, const TBindValues& values) override {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = FApi->prepare_v2(FDb, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) RaiseSQLiteError(*FApi, FDb, rc);
    if (!stmt) {  // only blanks or comments
      return std::make_unique<TRowsCursor>(std::vector<TColumnDesc>{}, std::vector<std::vector<TDbValue>>{}, 0);
    }
    // The cursor takes over the statement before any check or binding that may raise, so that an
    // exception from here on still finalizes it.
    auto cursor = std::make_unique<TSQLiteCursor>(FApi, FDb, stmt);
    if (tail && *tail) {
      // Text after the first statement would be dropped silently; comments and blanks may follow, more may not.
      sqlite3_stmt* next = nullptr;
      // Compiles the rest without running it. "SELECT 1; -- done" leaves next null and passes;
      // "SELECT 1; SELECT 2" is refused before the first statement has run. A remainder that does
      // not compile is refused with the same message, for instance an INSERT into a table that the
      // first statement was to create.
      int rc2 = FApi->prepare_v2(FDb, tail, -1, &next, nullptr);
      if (next || rc2 != SQLITE_OK) {
        FApi->finalize(next);
        RaiseEngineError(kId, ekOther, SQLITE_MISUSE, {}, "Only one statement can be run at a time");
      }
    }
    int count = FApi->bind_parameter_count(stmt);
    // SQLite numbers parameters from 1, the vector from 0. Values beyond the statement's
    // parameters are ignored, and parameters without a value remain NULL.
    for (int i = 0; i < count && i < static_cast<int>(values.size()); ++i) Bind(stmt, i + 1, values[i]);
    cursor->Start();
    return cursor;
  }

  void StartTransaction() override { Simple("BEGIN"); }
  void Commit() override { Simple("COMMIT"); }
  void Rollback() override { Simple("ROLLBACK"); }

  std::unique_ptr<IPhysCursor> Meta(TFDPhysMetaInfoKind kind, const std::string& schemaArg,
                                    const std::string& object) override;

 private:
  // Execute has already made the first step, which completes these statements; the returned cursor
  // is dropped at once and finalizes the statement.
  void Simple(const std::string& sql) { Execute(sql, {}); }

  void Bind(sqlite3_stmt* stmt, int index, const TDbValue& v) {
    int rc = SQLITE_OK;
    switch (v.Kind()) {
      case TDbValue::vkNull: rc = FApi->bind_null(stmt, index); break;
      case TDbValue::vkBoolean: rc = FApi->bind_int64(stmt, index, v.AsBoolean() ? 1 : 0); break;
      case TDbValue::vkInteger: rc = FApi->bind_int64(stmt, index, v.AsLargeInt()); break;
      case TDbValue::vkFloat: rc = FApi->bind_double(stmt, index, v.AsFloat()); break;
      case TDbValue::vkBytes: {
        std::string b = v.AsBytes();
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. This is needed here and in
        // the text cases below because the local string is gone before the statement is stepped.
        rc = FApi->bind_blob(stmt, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        break;
      }
      case TDbValue::vkTimeStamp: {
        // SQLite has no date storage class, so a timestamp is stored as text, which Read parses
        // back when the column is declared as a date or time type.
        std::string s = FormatTimeStamp(v.AsSQLTimeStamp(), ftDateTime);
        rc = FApi->bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
      }
      case TDbValue::vkText: {
        std::string s = v.AsString();
        rc = FApi->bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) RaiseEngineError(kId, ekInvalidParams, rc, {}, FApi->errmsg(FDb));
  }

  // Rows of a catalogue query with text arguments ?1, ?2 ...
  std::vector<std::vector<TDbValue>> Rows(const std::string& sql, const std::vector<std::string>& args) {
    TBindValues values;
    for (const auto& a : args) values.push_back(TDbValue::Text(a));
    auto cursor = Execute(sql, values);
    // The whole result is gathered before returning, so the statement is finalized by then and the
    // caller may run further queries while looping over the rows, as Meta does for indexes.
    std::vector<std::vector<TDbValue>> rows;
    std::vector<TDbValue> row;
    while (cursor->Fetch(row)) rows.push_back(row);
    return rows;
  }

  std::shared_ptr<TSQLiteApi> FApi;
  sqlite3* FDb;
  std::string FDatabase;
  TSqlDialect FDialect;
};

std::unique_ptr<IPhysCursor> TSQLiteConnection::Meta(TFDPhysMetaInfoKind kind, const std::string& schemaArg,
                                                     const std::string& object) {
  // The connection's own database, however it was named when connecting, is the schema "main".
  std::string schema = schemaArg;
  // Any spelling of main is replaced by the lower-case form because the table query compares
  // schema = ?1 exactly.
  if (schema.empty() || rtl::SameText(schema, FDatabase) || rtl::SameText(schema, "main")) schema = "main";
  std::vector<std::vector<TDbValue>> out;
  auto T = [](std::string s) { return TDbValue::Text(std::move(s)); };
  auto text = [](const TDbValue& v) { return v.AsString(); };
  switch (kind) {
    case mkCatalogs:
    case mkSchemas:
      for (auto& r : Rows("SELECT name FROM pragma_database_list ORDER BY seq", {}))
        out.push_back(kind == mkCatalogs ? std::vector<TDbValue>{r[0]} : std::vector<TDbValue>{TDbValue(), r[0]});
      break;
    case mkTables: {
      // The ! escapes the underscore, which LIKE would otherwise take for any single character:
      // sqlite_sequence is left out, but a user's table named sqlitedata is kept. The type filter
      // leaves out virtual and shadow tables.
      std::string sql =
          "SELECT name, type FROM pragma_table_list WHERE schema = ?1 AND type IN ('table', 'view') "
          "AND name NOT LIKE 'sqlite!_%' ESCAPE '!'";
      std::vector<std::string> args{schema};
      if (!object.empty()) {
        sql += " AND name = ?2 COLLATE NOCASE";
        args.push_back(object);
      }
      sql += " ORDER BY name";
      for (auto& r : Rows(sql, args))
        out.push_back({TDbValue(), T(schema), r[0], T(rtl::UpperCase(text(r[1])))});
      break;
    }
    case mkTableFields:
      for (auto& r : Rows("SELECT cid, name, type, \"notnull\", dflt_value FROM pragma_table_xinfo(?2, ?1) "
                          "ORDER BY cid",
                          {schema, object}))
        out.push_back({TDbValue(), T(schema), T(object), r[1], TDbValue::Integer(r[0].AsLargeInt() + 1), r[2],
                       TDbValue::Boolean(r[3].AsLargeInt() == 0), r[4]});
      break;
    case mkIndexes:
      for (auto& ix : Rows("SELECT name, \"unique\", origin FROM pragma_index_list(?2, ?1) ORDER BY name",
                           {schema, object})) {
        // The origin is tested before uniqueness, since a primary key's index is unique too and
        // would otherwise be reported as UNIQUE.
        std::string type = text(ix[2]) == "pk" ? "PRIMARY" : ix[1].AsLargeInt() != 0 ? "UNIQUE" : "NON_UNIQUE";
        // Gives one output row per indexed column, so a two-column index yields positions 1 and 2
        // under the same name. The column name is NULL where the index is on an expression.
        for (auto& c : Rows("SELECT seqno, name FROM pragma_index_info(?2, ?1) ORDER BY seqno",
                            {schema, text(ix[0])}))
          out.push_back({TDbValue(), T(schema), T(object), ix[0], T(type), c[1],
                         TDbValue::Integer(c[0].AsLargeInt() + 1)});
      }
      break;
    case mkForeignKeys:
      for (auto& r : Rows("SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete "
                          "FROM pragma_foreign_key_list(?2, ?1) ORDER BY id, seq",
                          {schema, object}))
        out.push_back({TDbValue(), T(schema), T(object), T("FK_" + object + "_" + text(r[0])), r[3],
                       TDbValue::Integer(r[1].AsLargeInt() + 1), T(schema), r[2], r[4], r[5], r[6]});
      break;
    case mkNone: break;
  }
  return MetaCursor(kind, std::move(out));
}

}  // namespace

// Opens the file, sets up the session and installs the authorizer last. An OpenMode other than
// ReadOnly or ReadWrite, including the default, creates a missing file.
std::unique_ptr<IPhysConnection> ConnectSQLite(const TConnectParams& p) {
  auto api = std::make_shared<TSQLiteApi>(LoadVendorLib(kId, DriverDefaultVendorLibs(kId)));
  std::string database = rtl::Trim(p.Get("Database"));
  std::string mode = rtl::Trim(p.Get("OpenMode", "CreateUTF8"));
  // FULLMUTEX makes SQLite serialize calls on this handle from different threads. URI lets
  // Database be given as a file: name with parameters.
  int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;
  if (rtl::SameText(mode, "ReadOnly")) flags |= SQLITE_OPEN_READONLY;
  else if (rtl::SameText(mode, "ReadWrite")) flags |= SQLITE_OPEN_READWRITE;
  else flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // An empty name opens an in-memory database, whose contents vanish when the connection closes.
  std::string file = database.empty() ? ":memory:" : database;
  sqlite3* db = nullptr;
  int rc = api->open_v2(file.c_str(), &db, flags, nullptr);
  // SQLite usually returns a handle even when opening fails, and it holds the error text. The
  // message is copied into msg before the handle is closed; a null handle means that SQLite could
  // not allocate one.
  if (rc != SQLITE_OK) {
    std::string msg = db ? api->errmsg(db) : "out of memory";
    if (db) api->close_v2(db);
    if ((flags & SQLITE_OPEN_READONLY) && !rtl::FileExists(file)) msg += " (a read-only connection creates no file)";
    RaiseEngineError(kId, KindOf(rc), rc, {}, rtl::Format("Cannot open database [%s]: %s", file, msg));
  }
  // The wait is in milliseconds: by default a locked database is retried for up to 10 seconds
  // before SQLITE_BUSY is reported.
  api->busy_timeout(db, p.GetInt("BusyTimeout", 10000));
  // The library may be built with the tokenizer interface on; defensive mode keeps even a full session from
  // corrupting the file (writable_schema, shadow tables, raw pages).
  api->db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, static_cast<int*>(nullptr));
  api->db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr));
  const bool readOnly = (flags & SQLITE_OPEN_READONLY) != 0;
  auto conn = std::make_unique<TSQLiteConnection>(api, db, database);
  std::string fk = rtl::Trim(p.Get("ForeignKeys", "On"));
  // SQLite keeps this setting per connection, not in the file, and ignores a change inside a
  // transaction, so it is set on each connect before other work. Any value but Off turns the
  // checks on.
  conn->Execute(rtl::SameText(fk, "Off") ? "PRAGMA foreign_keys = OFF" : "PRAGMA foreign_keys = ON", {});
  if (readOnly) conn->Execute("PRAGMA query_only = ON", {});
  // Only the address counts: a non-null pointer tells Authorize that the connection is read-only.
  // It is static because SQLite keeps the pointer after this function returns.
  static int readOnlyMark = 0;
  api->set_authorizer(db, Authorize, readOnly ? &readOnlyMark : nullptr);
  return conn;
}

}  // namespace db::detail
