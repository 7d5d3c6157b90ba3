// The ODBC driver over the unixODBC driver manager, loaded at run time; SQL Server is reached through it too.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <deque>

#include "db/Phys.h"
#include "db/detail/Phys.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace db::detail {

namespace {

// Opens ODBC connections and runs statements and catalogue queries through function pointers taken
// from a library loaded at run time. ConnectODBC and ConnectMSSQL build a connection string, and
// Connect turns it into a TOdbcConnection. Its Execute prepares, binds and runs a statement and
// returns a TOdbcCursor that reads rows as they are asked for. The connection keeps in FActive the
// cursor that may still have unread rows; before a new statement that cursor pulls the rest into
// memory. Meta runs catalogue functions on cursors of the same kind and rearranges their rows.
// Error texts come from RaiseDiag, which needs the failing handle still allocated.
struct TOdbcApi {
  std::shared_ptr<TVendorLib> Lib;
  // decltype takes the exact signature from the header without referring to the function itself,
  // so nothing here needs the ODBC library at link time.
  decltype(&::SQLAllocHandle) AllocHandle;
  decltype(&::SQLFreeHandle) FreeHandle;
  decltype(&::SQLSetEnvAttr) SetEnvAttr;
  decltype(&::SQLSetConnectAttr) SetConnectAttr;
  decltype(&::SQLDriverConnect) DriverConnect;
  decltype(&::SQLDisconnect) Disconnect;
  decltype(&::SQLGetDiagRec) GetDiagRec;
  decltype(&::SQLPrepare) Prepare;
  decltype(&::SQLBindParameter) BindParameter;
  decltype(&::SQLExecute) Execute;
  decltype(&::SQLNumResultCols) NumResultCols;
  decltype(&::SQLDescribeCol) DescribeCol;
  decltype(&::SQLFetch) Fetch;
  decltype(&::SQLGetData) GetData;
  decltype(&::SQLRowCount) RowCount;
  decltype(&::SQLEndTran) EndTran;
  decltype(&::SQLTables) Tables;
  decltype(&::SQLColumns) ColumnsOf;
  decltype(&::SQLStatistics) Statistics;
  decltype(&::SQLPrimaryKeys) PrimaryKeys;
  decltype(&::SQLForeignKeys) ForeignKeys;

  // A function added to the struct needs its line here too: the members have no initializers, so
  // an unbound pointer would hold garbage.
  explicit TOdbcApi(std::shared_ptr<TVendorLib> lib) : Lib(std::move(lib)) {
    Lib->Bind(AllocHandle, "SQLAllocHandle");
    Lib->Bind(FreeHandle, "SQLFreeHandle");
    Lib->Bind(SetEnvAttr, "SQLSetEnvAttr");
    Lib->Bind(SetConnectAttr, "SQLSetConnectAttr");
    Lib->Bind(DriverConnect, "SQLDriverConnect");
    Lib->Bind(Disconnect, "SQLDisconnect");
    Lib->Bind(GetDiagRec, "SQLGetDiagRec");
    Lib->Bind(Prepare, "SQLPrepare");
    Lib->Bind(BindParameter, "SQLBindParameter");
    Lib->Bind(Execute, "SQLExecute");
    Lib->Bind(NumResultCols, "SQLNumResultCols");
    Lib->Bind(DescribeCol, "SQLDescribeCol");
    Lib->Bind(Fetch, "SQLFetch");
    Lib->Bind(GetData, "SQLGetData");
    Lib->Bind(RowCount, "SQLRowCount");
    Lib->Bind(EndTran, "SQLEndTran");
    Lib->Bind(Tables, "SQLTables");
    Lib->Bind(ColumnsOf, "SQLColumns");
    Lib->Bind(Statistics, "SQLStatistics");
    Lib->Bind(PrimaryKeys, "SQLPrimaryKeys");
    Lib->Bind(ForeignKeys, "SQLForeignKeys");
  }
};

// SQL_SUCCESS_WITH_INFO also reports a truncated buffer, so code that passes a buffer must check
// the returned length itself.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The connection class is matched by its first two characters, so "08S01" and "08001" both give
// ekServerGone. An empty or unlisted state gives ekOther.
TFDCommandExceptionKind KindOfState(const std::string& s) {
  if (s == "28000") return ekUserPwdInvalid;
  if (s == "42S02" || s == "42S22") return ekObjNotExists;
  if (s == "HYT00" || s == "HYT01" || s == "HY008") return ekCmdAborted;
  if (s == "40001") return ekRecordLocked;
  if (s.rfind("08", 0) == 0) return ekServerGone;
  return ekOther;
}

// The diagnostics of a handle as one error: every record's text, the first record's state and number.
[[noreturn]] void RaiseDiag(const TOdbcApi& api, const std::string& driverId, SQLSMALLINT type, SQLHANDLE h) {
  std::string text, firstState;
  int firstNative = 0;
  for (SQLSMALLINT i = 1; i <= 20; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR msg[2048];
    SQLSMALLINT len = 0;
    // Records count from 1. The loop ends at the first one that cannot be read, normally after the
    // last, or at 20 records.
    if (!Ok(api.GetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len))) break;
    if (i == 1) {
      firstState = reinterpret_cast<char*>(state);
      firstNative = native;
    }
    if (!text.empty()) text += "\n";
    // len is the full length of the message even when the buffer was too short. A message of 3000
    // bytes gives len 3000, of which the 2047 that fit before the NUL are taken.
    text += std::string(reinterpret_cast<char*>(msg), std::min<size_t>(len, sizeof msg - 1));
  }
  if (text.empty()) text = "The ODBC call failed without a diagnostic record";
  RaiseEngineError(driverId, KindOfState(firstState), firstNative, firstState, text);
}

// Describe stores this type with the column and Read picks its way of fetching from it, so a
// change here also changes how values are read. DECIMAL and NUMERIC become ftFMTBcd, which Read
// fetches as text, so no digits are lost in a double.
TFieldType TypeOf(SQLSMALLINT t) {
  switch (t) {
    case SQL_BIT: return ftBoolean;
    case SQL_TINYINT: return ftShortint;
    case SQL_SMALLINT: return ftSmallint;
    case SQL_INTEGER: return ftInteger;
    case SQL_BIGINT: return ftLargeint;
    case SQL_REAL: return ftSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE: return ftFloat;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return ftFMTBcd;
    case SQL_TYPE_DATE:
    case SQL_DATE: return ftDate;
    case SQL_TYPE_TIME:
    case SQL_TIME: return ftTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return ftDateTime;
    case SQL_BINARY: return ftBytes;
    case SQL_VARBINARY: return ftVarBytes;
    case SQL_LONGVARBINARY: return ftBlob;
    case SQL_CHAR:
    case SQL_WCHAR: return ftFixedWideChar;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR: return ftWideMemo;
    case SQL_GUID: return ftGuid;
    default: return ftWideString;
  }
}

class TOdbcConnection;

// Owns its statement handle and frees it in the destructor. Execute and Catalogue therefore build
// the cursor straight after allocating the handle, so that an error in a later call still releases
// it.
class TOdbcCursor : public IPhysCursor {
 public:
  TOdbcCursor(TOdbcConnection& conn, std::shared_ptr<TOdbcApi> api, std::string driverId, SQLHSTMT stmt)
      : FConn(&conn), FApi(std::move(api)), FDriverId(std::move(driverId)), FStmt(stmt) {}
  ~TOdbcCursor() override;
  // After the statement ran: its columns, or its changed-row count.
  void Describe();
  const std::vector<TColumnDesc>& Columns() const override { return FColumns; }
  int64_t RowsAffected() const override { return FAffected; }
  bool Fetch(std::vector<TDbValue>& row) override;
  // Reads through Next, not Fetch: rows already in FBuffered stay where they are and the new ones
  // go behind them, which keeps the driver's order.
  void Buffer() {
    std::vector<TDbValue> row;
    std::deque<std::vector<TDbValue>> rows;
    while (Next(row)) rows.push_back(std::move(row));
    for (auto& r : rows) FBuffered.push_back(std::move(r));
  }

 private:
  bool Next(std::vector<TDbValue>& row);
  TDbValue Read(SQLUSMALLINT col, TFieldType type);
  [[noreturn]] void Raise() { RaiseDiag(*FApi, FDriverId, SQL_HANDLE_STMT, FStmt); }

  // Not owned. The destructor calls Forget through it, so the connection must still exist when the
  // cursor goes.
  TOdbcConnection* FConn;
  std::shared_ptr<TOdbcApi> FApi;
  std::string FDriverId;
  SQLHSTMT FStmt;
  std::vector<TColumnDesc> FColumns;
  std::deque<std::vector<TDbValue>> FBuffered;
  // Starts true so that a statement without a result set yields no row; Describe clears it once it
  // has found columns.
  bool FDone = true;
  int64_t FAffected = -1;
};

// Lets one cursor at a time read from the driver, since many ODBC drivers refuse a second
// statement on a connection while the first has unread rows.
class TOdbcConnection : public IPhysConnection {
 public:
  TOdbcConnection(std::shared_ptr<TOdbcApi> api, std::string driverId, SQLHENV env, SQLHDBC dbc)
      : FApi(std::move(api)), FDriverId(std::move(driverId)), FEnv(env), FDbc(dbc) {}
  ~TOdbcConnection() override {
    if (FActive) FActive->Buffer();
    // ODBC wants this order: a connection handle can be freed only after disconnecting, and an
    // environment only after its connection handles are gone.
    FApi->Disconnect(FDbc);
    FApi->FreeHandle(SQL_HANDLE_DBC, FDbc);
    FApi->FreeHandle(SQL_HANDLE_ENV, FEnv);
  }
  const TSqlDialect& Dialect() const override { return FDialect; }

  std::unique_ptr<IPhysCursor> Execute(const std::string& sql, const TBindValues& values) override {
    SQLHSTMT stmt = NewStatement();
    auto cursor = std::make_unique<TOdbcCursor>(*this, FApi, FDriverId, stmt);
    if (!Ok(FApi->Prepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)))
      RaiseDiag(*FApi, FDriverId, SQL_HANDLE_STMT, stmt);
    // Buffers must live until the statement has run.
    std::vector<std::string> texts(values.size());
    // The vectors get their full size before the loop because BindParameter keeps the addresses of
    // their elements and SQLExecute reads through them. Growing one in the loop would leave
    // earlier parameters pointing at freed memory.
    std::vector<SQLBIGINT> ints(values.size());
    std::vector<double> floats(values.size());
    std::vector<unsigned char> bits(values.size());
    std::vector<SQLLEN> lens(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const TDbValue& v = values[i];
      SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
      SQLRETURN rc;
      switch (v.Kind()) {
        case TDbValue::vkNull:
          lens[i] = SQL_NULL_DATA;
          // For a null the indicator SQL_NULL_DATA says everything, so no buffer is passed; the
          // type and the size of 1 only fill the required declaration.
          rc = FApi->BindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &lens[i]);
          break;
        case TDbValue::vkBoolean:
          bits[i] = v.AsBoolean() ? 1 : 0;
          rc = FApi->BindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &bits[i], 0, nullptr);
          break;
        case TDbValue::vkInteger:
          ints[i] = v.AsLargeInt();
          rc = FApi->BindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &ints[i], 0, nullptr);
          break;
        case TDbValue::vkFloat:
          floats[i] = v.AsFloat();
          rc = FApi->BindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &floats[i], 0, nullptr);
          break;
        case TDbValue::vkTimeStamp:
          texts[i] = FormatTimeStamp(v.AsSQLTimeStamp(), ftDateTime);
          lens[i] = static_cast<SQLLEN>(texts[i].size());
          // A size of 23 with 3 fractional digits fits a text such as 2024-01-31 12:30:45.123,
          // which is converted to a timestamp on the way to the server.
          rc = FApi->BindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 23, 3, texts[i].data(),
                                   lens[i], &lens[i]);
          break;
        case TDbValue::vkBytes:
        case TDbValue::vkText: {
          texts[i] = v.AsBytes();
          lens[i] = static_cast<SQLLEN>(texts[i].size());
          bool bytes = v.Kind() == TDbValue::vkBytes;
          // Drivers may reject a declared size of 0. An empty value is declared with size 1 while
          // lens[i] stays 0, so it still arrives empty.
          SQLULEN size = std::max<SQLULEN>(1, texts[i].size());
          // Text of 4000 bytes is declared as VARCHAR, of 4001 as LONGVARCHAR, to stay clear of
          // the length limits that drivers put on VARCHAR. Bytes are LONGVARBINARY at any length.
          rc = FApi->BindParameter(stmt, n, SQL_PARAM_INPUT, bytes ? SQL_C_BINARY : SQL_C_CHAR,
                                   bytes ? SQL_LONGVARBINARY : (size > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR), size, 0,
                                   texts[i].data(), lens[i], &lens[i]);
          break;
        }
      }
      if (!Ok(rc)) RaiseDiag(*FApi, FDriverId, SQL_HANDLE_STMT, stmt);
    }
    SQLRETURN rc = FApi->Execute(stmt);
    // ODBC 3 answers SQL_NO_DATA when an UPDATE or DELETE matched no row, which is not an error.
    if (!Ok(rc) && rc != SQL_NO_DATA) RaiseDiag(*FApi, FDriverId, SQL_HANDLE_STMT, stmt);
    cursor->Describe();
    // A statement without columns has nothing left to read, so it is not remembered and no later
    // statement has to buffer it.
    if (!cursor->Columns().empty()) FActive = cursor.get();
    return cursor;
  }

  void StartTransaction() override {
    if (!Ok(FApi->SetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
      RaiseDiag(*FApi, FDriverId, SQL_HANDLE_DBC, FDbc);
  }
  void Commit() override { End(SQL_COMMIT); }
  void Rollback() override { End(SQL_ROLLBACK); }
  std::unique_ptr<IPhysCursor> Meta(TFDPhysMetaInfoKind kind, const std::string& schema,
                                    const std::string& object) override;

  // The comparison matters: cursors may be destroyed in any order, and an older one must not clear
  // the entry of the cursor that is active now.
  void Forget(TOdbcCursor* c) {
    if (FActive == c) FActive = nullptr;
  }

 private:
  SQLHSTMT NewStatement() {
    // Must come before the new statement. Buffer reads to the end of the rows, where Next calls
    // Forget, so FActive is null afterwards.
    if (FActive) FActive->Buffer();
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Ok(FApi->AllocHandle(SQL_HANDLE_STMT, FDbc, &stmt))) RaiseDiag(*FApi, FDriverId, SQL_HANDLE_DBC, FDbc);
    return stmt;
  }
  void End(SQLSMALLINT how) {
    // Ending a transaction can close the driver's open cursors, so the unread rows are saved
    // first.
    if (FActive) FActive->Buffer();
    SQLRETURN rc = FApi->EndTran(SQL_HANDLE_DBC, FDbc, how);
    FApi->SetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!Ok(rc)) RaiseDiag(*FApi, FDriverId, SQL_HANDLE_DBC, FDbc);
  }
  // The rows of a catalogue function that call runs on a new statement.
  template <class F>
  std::vector<std::vector<TDbValue>> Catalogue(F call) {
    // The local cursor frees the handle on return and on error alike. It is not made the active
    // one, since its rows are all read before this function returns.
    SQLHSTMT stmt = NewStatement();
    TOdbcCursor cursor(*this, FApi, FDriverId, stmt);
    if (!Ok(call(stmt))) RaiseDiag(*FApi, FDriverId, SQL_HANDLE_STMT, stmt);
    cursor.Describe();
    std::vector<std::vector<TDbValue>> rows;
    std::vector<TDbValue> row;
    while (cursor.Fetch(row)) rows.push_back(row);
    return rows;
  }

  std::shared_ptr<TOdbcApi> FApi;
  std::string FDriverId;
  SQLHENV FEnv;
  SQLHDBC FDbc;
  TSqlDialect FDialect;
  TOdbcCursor* FActive = nullptr;
};

TOdbcCursor::~TOdbcCursor() {
  FApi->FreeHandle(SQL_HANDLE_STMT, FStmt);
  FConn->Forget(this);
}

void TOdbcCursor::Describe() {
  SQLSMALLINT n = 0;
  if (!Ok(FApi->NumResultCols(FStmt, &n))) Raise();
  // No columns means no result set. A count that the driver reports as negative, or a RowCount
  // call that fails, is not treated as an error: FAffected is then -1, for unknown.
  if (n <= 0) {
    SQLLEN count = -1;
    FAffected = Ok(FApi->RowCount(FStmt, &count)) && count >= 0 ? count : -1;
    return;
  }
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(n); ++i) {
    SQLCHAR name[512];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!Ok(FApi->DescribeCol(FStmt, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable))) Raise();
    FColumns.push_back({std::string(reinterpret_cast<char*>(name), std::min<size_t>(nameLen, sizeof name - 1)),
                        TypeOf(type), 0});
  }
  FDone = false;
}

// Reads one column of the current row. Next calls it once per column from left to right, because
// many drivers let SQLGetData move only forward.
TDbValue TOdbcCursor::Read(SQLUSMALLINT col, TFieldType type) {
  SQLLEN ind = 0;
  switch (type) {
    case ftBoolean: {
      unsigned char b = 0;
      if (!Ok(FApi->GetData(FStmt, col, SQL_C_BIT, &b, sizeof b, &ind))) Raise();
      return ind == SQL_NULL_DATA ? TDbValue::Null() : TDbValue::Boolean(b != 0);
    }
    case ftShortint:
    case ftSmallint:
    case ftInteger:
    case ftLargeint: {
      SQLBIGINT v = 0;
      if (!Ok(FApi->GetData(FStmt, col, SQL_C_SBIGINT, &v, sizeof v, &ind))) Raise();
      return ind == SQL_NULL_DATA ? TDbValue::Null() : TDbValue::Integer(v);
    }
    case ftSingle:
    case ftFloat: {
      double d = 0;
      if (!Ok(FApi->GetData(FStmt, col, SQL_C_DOUBLE, &d, sizeof d, &ind))) Raise();
      return ind == SQL_NULL_DATA ? TDbValue::Null() : TDbValue::Float(d);
    }
    default: break;
  }
  // Text and bytes come in pieces; text pieces end with a NUL that is not part of the value.
  bool binary = type == ftBytes || type == ftVarBytes || type == ftBlob;
  std::string value;
  char buf[4096];
  for (;;) {
    SQLRETURN rc = FApi->GetData(FStmt, col, binary ? SQL_C_BINARY : SQL_C_CHAR, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) Raise();
    if (ind == SQL_NULL_DATA) return TDbValue::Null();
    size_t room = binary ? sizeof buf : sizeof buf - 1;
    // ind tells how much was left before this call, so a number above the room means a full
    // buffer. For a text of 10000 bytes ind is 10000, 5905 and 1810, and 4095, 4095 and 1810 bytes
    // are taken. Binary pieces have no NUL and use all 4096.
    size_t got = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room) ? room : static_cast<size_t>(ind);
    value.append(buf, got);
    // Plain SQL_SUCCESS marks the last piece. A truncated piece comes with SQL_SUCCESS_WITH_INFO,
    // and the loop asks for the next one.
    if (rc == SQL_SUCCESS) break;
  }
  if (binary) return TDbValue::Bytes(std::move(value));
  if (type == ftDate || type == ftTime || type == ftDateTime) {
    TSQLTimeStamp ts;
    // A date or time that does not parse is handed on as text instead of raising an error.
    if (TryParseSQLTimeStamp(value, ts)) return TDbValue::TimeStamp(ts);
  }
  return TDbValue::Text(std::move(value));
}

bool TOdbcCursor::Next(std::vector<TDbValue>& row) {
  if (FDone) return false;
  SQLRETURN rc = FApi->Fetch(FStmt);
  if (rc == SQL_NO_DATA) {
    FDone = true;
    FConn->Forget(this);
    return false;
  }
  if (!Ok(rc)) Raise();
  row.clear();
  for (size_t i = 0; i < FColumns.size(); ++i) row.push_back(Read(static_cast<SQLUSMALLINT>(i + 1), FColumns[i].Type));
  return true;
}

bool TOdbcCursor::Fetch(std::vector<TDbValue>& row) {
  if (!FBuffered.empty()) {
    row = std::move(FBuffered.front());
    FBuffered.pop_front();
    return true;
  }
  return Next(row);
}

// SQLForeignKeys reports its rules as numbers. A null gives an empty name, and a number not listed
// here is returned as its own text.
std::string RuleName(const TDbValue& v) {
  if (v.IsNull()) return {};
  switch (v.AsLargeInt()) {
    case SQL_CASCADE: return "CASCADE";
    case SQL_RESTRICT: return "RESTRICT";
    case SQL_SET_NULL: return "SET NULL";
    case SQL_NO_ACTION: return "NO ACTION";
    case SQL_SET_DEFAULT: return "SET DEFAULT";
    default: return v.AsString();
  }
}

// Copies the result columns of ODBC's catalogue functions into the row layout that MetaCursor
// takes for each kind. The PostgreSQL driver's Meta produces the same layouts, so a change of
// layout belongs in both. The names are copied first because ODBC takes pointers to non-const
// characters.
std::unique_ptr<IPhysCursor> TOdbcConnection::Meta(TFDPhysMetaInfoKind kind, const std::string& schemaArg,
                                                   const std::string& object) {
  std::string schema = schemaArg, table = object;
  // An empty name becomes a null pointer, which SQLTables and SQLColumns take as no restriction;
  // an empty schema string would ask for objects that have no schema.
  auto S = [](std::string& s) { return s.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(s.data()); };
  auto L = [](const std::string& s) { return s.empty() ? SQLSMALLINT(0) : SQLSMALLINT(SQL_NTS); };
  std::vector<std::vector<TDbValue>> out;
  // Indexes count from 0 while ODBC counts result columns from 1: col(r, 16) is column 17 of
  // SQLColumns, the ordinal position. A row shorter than expected gives a default value instead of
  // a read past its end.
  auto col = [](const std::vector<TDbValue>& r, size_t i) { return i < r.size() ? r[i] : TDbValue(); };
  switch (kind) {
    case mkCatalogs:
    case mkSchemas: {
      std::string all = kind == mkCatalogs ? SQL_ALL_CATALOGS : SQL_ALL_SCHEMAS;
      auto rows = Catalogue([&](SQLHSTMT st) {
        // SQLTables lists the catalogues or schemas themselves only if the other two names are
        // empty strings, so null pointers would not do here.
        return kind == mkCatalogs ? FApi->Tables(st, reinterpret_cast<SQLCHAR*>(all.data()), SQL_NTS, (SQLCHAR*)"", 0,
                                                 (SQLCHAR*)"", 0, nullptr, 0)
                                  : FApi->Tables(st, (SQLCHAR*)"", 0, reinterpret_cast<SQLCHAR*>(all.data()), SQL_NTS,
                                                 (SQLCHAR*)"", 0, nullptr, 0);
      });
      for (auto& r : rows) out.push_back(kind == mkCatalogs ? std::vector<TDbValue>{col(r, 0)}
                                                            : std::vector<TDbValue>{col(r, 0), col(r, 1)});
      break;
    }
    case mkTables: {
      std::string types = "TABLE,VIEW";
      auto rows = Catalogue([&](SQLHSTMT st) {
        return FApi->Tables(st, nullptr, 0, S(schema), L(schema), S(table), L(table),
                            reinterpret_cast<SQLCHAR*>(types.data()), SQL_NTS);
      });
      for (auto& r : rows) out.push_back({col(r, 0), col(r, 1), col(r, 2), col(r, 3)});
      // Drivers differ in the order they list tables; every driver here lists by schema and name.
      std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        int c = rtl::CompareStr(a[1].AsString(), b[1].AsString());
        return c != 0 ? c < 0 : rtl::CompareStr(a[2].AsString(), b[2].AsString()) < 0;
      });
      break;
    }
    case mkTableFields: {
      auto rows = Catalogue(
          [&](SQLHSTMT st) { return FApi->ColumnsOf(st, nullptr, 0, S(schema), L(schema), S(table), L(table), nullptr, 0); });
      // Comparing with SQL_NO_NULLS makes a column whose nullability the driver does not know
      // count as nullable.
      for (auto& r : rows)
        out.push_back({col(r, 0), col(r, 1), col(r, 2), col(r, 3), col(r, 16), col(r, 5),
                       TDbValue::Boolean(col(r, 10).AsLargeInt() != SQL_NO_NULLS), col(r, 12)});
      break;
    }
    case mkIndexes: {
      auto pk = Catalogue(
          [&](SQLHSTMT st) { return FApi->PrimaryKeys(st, nullptr, 0, S(schema), L(schema), S(table), L(table)); });
      // SQLStatistics does not mark the primary key's index, so it is recognised below by having
      // the same name as the key.
      std::string pkName = pk.empty() ? std::string() : col(pk[0], 5).AsString();
      auto rows = Catalogue([&](SQLHSTMT st) {
        return FApi->Statistics(st, nullptr, 0, S(schema), L(schema), S(table), L(table), SQL_INDEX_ALL, SQL_QUICK);
      });
      for (auto& r : rows) {
        // Such a row holds statistics of the table itself and names no index.
        if (col(r, 6).AsLargeInt() == SQL_TABLE_STAT) continue;
        std::string name = col(r, 5).AsString();
        std::string type = !pkName.empty() && name == pkName ? "PRIMARY" : col(r, 3).AsLargeInt() == 0 ? "UNIQUE" : "NON_UNIQUE";
        out.push_back({col(r, 0), col(r, 1), col(r, 2), col(r, 5), TDbValue::Text(type), col(r, 8), col(r, 7)});
      }
      break;
    }
    case mkForeignKeys: {
      auto rows = Catalogue([&](SQLHSTMT st) {
        // The primary-key side is left null and the table goes in as the foreign-key side, which
        // lists the keys this table holds, not those that refer to it.
        return FApi->ForeignKeys(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, S(schema), L(schema), S(table), L(table));
      });
      for (auto& r : rows)
        out.push_back({col(r, 4), col(r, 5), col(r, 6), col(r, 11), col(r, 7), col(r, 8), col(r, 1), col(r, 2), col(r, 3),
                       TDbValue::Text(RuleName(col(r, 9))), TDbValue::Text(RuleName(col(r, 10)))});
      break;
    }
    case mkNone: break;
  }
  return MetaCursor(kind, std::move(out));
}

// key=value; a value with a character that the connection-string grammar gives a meaning goes in braces with
// "}" doubled, so that no value can end its attribute and add others. Plain values stay plain, since some
// drivers read braces as part of the value.
std::string Attr(const std::string& key, const std::string& value) {
  // Spaces at either end also call for braces, since they could be lost in parsing. The value a}b
  // with the key PWD becomes PWD={a}}b}; while ab becomes PWD=ab;
  bool plain = value.find_first_of("[]{}(),;?*=!@") == std::string::npos && rtl::Trim(value) == value;
  if (plain) return key + "=" + value + ";";
  return key + "={" + rtl::StringReplace(value, "}", "}}", rtl::rfReplaceAll) + "};";
}

std::unique_ptr<IPhysConnection> Connect(const std::string& driverId, const TConnectParams& p,
                                         const std::string& connectionString) {
  auto api = std::make_shared<TOdbcApi>(LoadVendorLib(driverId, DriverDefaultVendorLibs(driverId)));
  SQLHENV env = SQL_NULL_HENV;
  if (!Ok(api->AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    RaiseEngineError(driverId, ekOther, 0, {}, "The ODBC environment cannot be created");
  // The version has to be declared before a connection handle is allocated on the environment; the
  // driver manager refuses the allocation otherwise.
  api->SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Ok(api->AllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    api->FreeHandle(SQL_HANDLE_ENV, env);
    RaiseEngineError(driverId, ekOther, 0, {}, "The ODBC connection handle cannot be created");
  }
  int timeout = p.GetInt("LoginTimeout", 0);
  // Zero or less leaves the driver's own timeout in force. A login timeout has to be set before
  // connecting to have an effect.
  if (timeout > 0)
    api->SetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
  std::string cs = connectionString;
  SQLCHAR outBuf[1024];
  SQLSMALLINT outLen = 0;
  SQLRETURN rc = api->DriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, outBuf,
                                    sizeof outBuf, &outLen, SQL_DRIVER_NOPROMPT);
  if (!Ok(rc)) {
    // The diagnostics belong to dbc, so the handles are freed only after RaiseDiag has read them
    // and thrown; the same error then goes on to the caller.
    try {
      RaiseDiag(*api, driverId, SQL_HANDLE_DBC, dbc);
    } catch (...) {
      api->FreeHandle(SQL_HANDLE_DBC, dbc);
      api->FreeHandle(SQL_HANDLE_ENV, env);
      throw;
    }
  }
  return std::make_unique<TOdbcConnection>(api, driverId, env, dbc);
}

}  // namespace

// Parameters: DataSource (a DSN), ODBCDriver, Server, Port, Database, User_Name, Password, and ODBCAdvanced with
// further attributes as the definition's owner wrote them.
std::unique_ptr<IPhysConnection> ConnectODBC(const TConnectParams& p) {
  std::string cs;
  // Blank parameters are left out. DataSource Sales and User_Name app alone give
  // DSN=Sales;UID=app;
  auto add = [&](const char* key, const std::string& value) {
    if (!rtl::Trim(value).empty()) cs += Attr(key, rtl::Trim(value));
  };
  add("DSN", p.Get("DataSource"));
  add("DRIVER", p.Get("ODBCDriver"));
  add("SERVER", p.Get("Server"));
  add("PORT", p.Get("Port"));
  add("DATABASE", p.Get("Database"));
  add("UID", p.Get("User_Name"));
  // Passed untrimmed, unlike the other values, because spaces at its ends may belong to the
  // password.
  if (!p.Get("Password").empty()) cs += Attr("PWD", p.Get("Password"));
  cs += rtl::Trim(p.Get("ODBCAdvanced"));
  return Connect("ODBC", p, cs);
}

// SQL Server through its ODBC driver ("ODBCDriver", by default "ODBC Driver 18 for SQL Server").
std::unique_ptr<IPhysConnection> ConnectMSSQL(const TConnectParams& p) {
  std::string cs = Attr("DRIVER", rtl::Trim(p.Get("ODBCDriver", "ODBC Driver 18 for SQL Server")));
  std::string server = rtl::Trim(p.Get("Server")), port = rtl::Trim(p.Get("Port"));
  // The SQL Server driver takes the port after a comma: server db1 and port 1433 give
  // SERVER={db1,1433}; with braces because of the comma. A port without a server is not used.
  if (!server.empty()) cs += Attr("SERVER", port.empty() ? server : server + "," + port);
  if (!rtl::Trim(p.Get("Database")).empty()) cs += Attr("DATABASE", rtl::Trim(p.Get("Database")));
  if (!rtl::Trim(p.Get("User_Name")).empty()) cs += Attr("UID", rtl::Trim(p.Get("User_Name")));
  if (!p.Get("Password").empty()) cs += Attr("PWD", p.Get("Password"));
  cs += rtl::Trim(p.Get("ODBCAdvanced"));
  return Connect("MSSQL", p, cs);
}

}  // namespace db::detail
