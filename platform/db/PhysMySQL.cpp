// The MySQL and MariaDB driver over the MariaDB client library, loaded at run time. Statements are prepared
// server-side so that parameters are always bound; the few statements the server cannot prepare run as text
// when they have no parameters.
#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "db/Phys.h"
#include "db/detail/Phys.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace db::detail {

namespace {

// Serves both as the key for finding the client library and as the engine name put into each error
// raised here.
const char* const kId = "MySQL";
constexpr unsigned kBinaryCharset = 63;
// Execute compares a failed prepare with this code to decide whether the statement may run again
// as plain text.
constexpr unsigned kUnsupportedPs = 1295;  // "This command is not supported in the prepared statement protocol yet"

// The entry points of the client library, looked up by name at run time. Each pointer takes its
// type from the declaration in mysql.h through decltype, so a call through it is checked like a
// direct one. Connections and cursors share one object by shared_ptr, and Lib is held for as long
// as the pointers are in use.
struct TMySQLApi {
  std::shared_ptr<TVendorLib> Lib;
  decltype(&::mysql_server_init) library_init;
  decltype(&::mysql_init) init;
  decltype(&::mysql_options) options;
  decltype(&::mysql_real_connect) real_connect;
  decltype(&::mysql_close) close;
  decltype(&::mysql_error) error;
  // Not called errno, because that name is a macro in the C library.
  decltype(&::mysql_errno) errnum;
  decltype(&::mysql_sqlstate) sqlstate;
  decltype(&::mysql_real_query) real_query;
  decltype(&::mysql_store_result) store_result;
  decltype(&::mysql_free_result) free_result;
  decltype(&::mysql_field_count) field_count;
  decltype(&::mysql_affected_rows) affected_rows;
  decltype(&::mysql_num_fields) num_fields;
  decltype(&::mysql_fetch_fields) fetch_fields;
  decltype(&::mysql_fetch_row) fetch_row;
  decltype(&::mysql_fetch_lengths) fetch_lengths;
  decltype(&::mysql_next_result) next_result;
  decltype(&::mysql_stmt_init) stmt_init;
  decltype(&::mysql_stmt_prepare) stmt_prepare;
  decltype(&::mysql_stmt_param_count) stmt_param_count;
  decltype(&::mysql_stmt_bind_param) stmt_bind_param;
  decltype(&::mysql_stmt_execute) stmt_execute;
  decltype(&::mysql_stmt_result_metadata) stmt_result_metadata;
  decltype(&::mysql_stmt_bind_result) stmt_bind_result;
  decltype(&::mysql_stmt_fetch) stmt_fetch;
  decltype(&::mysql_stmt_fetch_column) stmt_fetch_column;
  decltype(&::mysql_stmt_store_result) stmt_store_result;
  decltype(&::mysql_stmt_affected_rows) stmt_affected_rows;
  decltype(&::mysql_stmt_close) stmt_close;
  decltype(&::mysql_stmt_error) stmt_error;
  decltype(&::mysql_stmt_errno) stmt_errno;
  decltype(&::mysql_stmt_sqlstate) stmt_sqlstate;
  decltype(&::mysql_thread_id) thread_id;

  explicit TMySQLApi(std::shared_ptr<TVendorLib> lib) : Lib(std::move(lib)) {
    // mysql_library_init is only a macro in the header; the exported symbol carries this older
    // name.
    Lib->Bind(library_init, "mysql_server_init");
    Lib->Bind(init, "mysql_init");
    Lib->Bind(options, "mysql_options");
    Lib->Bind(real_connect, "mysql_real_connect");
    Lib->Bind(close, "mysql_close");
    Lib->Bind(error, "mysql_error");
    Lib->Bind(errnum, "mysql_errno");
    Lib->Bind(sqlstate, "mysql_sqlstate");
    Lib->Bind(real_query, "mysql_real_query");
    Lib->Bind(store_result, "mysql_store_result");
    Lib->Bind(free_result, "mysql_free_result");
    Lib->Bind(field_count, "mysql_field_count");
    Lib->Bind(affected_rows, "mysql_affected_rows");
    Lib->Bind(num_fields, "mysql_num_fields");
    Lib->Bind(fetch_fields, "mysql_fetch_fields");
    Lib->Bind(fetch_row, "mysql_fetch_row");
    Lib->Bind(fetch_lengths, "mysql_fetch_lengths");
    Lib->Bind(next_result, "mysql_next_result");
    Lib->Bind(stmt_init, "mysql_stmt_init");
    Lib->Bind(stmt_prepare, "mysql_stmt_prepare");
    Lib->Bind(stmt_param_count, "mysql_stmt_param_count");
    Lib->Bind(stmt_bind_param, "mysql_stmt_bind_param");
    Lib->Bind(stmt_execute, "mysql_stmt_execute");
    Lib->Bind(stmt_result_metadata, "mysql_stmt_result_metadata");
    Lib->Bind(stmt_bind_result, "mysql_stmt_bind_result");
    Lib->Bind(stmt_fetch, "mysql_stmt_fetch");
    Lib->Bind(stmt_fetch_column, "mysql_stmt_fetch_column");
    Lib->Bind(stmt_store_result, "mysql_stmt_store_result");
    Lib->Bind(stmt_affected_rows, "mysql_stmt_affected_rows");
    Lib->Bind(stmt_close, "mysql_stmt_close");
    Lib->Bind(stmt_error, "mysql_stmt_error");
    Lib->Bind(stmt_errno, "mysql_stmt_errno");
    Lib->Bind(stmt_sqlstate, "mysql_stmt_sqlstate");
    Lib->Bind(thread_id, "mysql_thread_id");
  }
};

// Sorts the engine's error numbers into the kinds callers can act on. Numbers from 2000 up come
// from the client library itself, the lower ones from the server. A number without a case, 0
// included, gives ekOther, so the raw code passed beside the kind still matters.
TFDCommandExceptionKind KindOf(unsigned code) {
  switch (code) {
    case 1062: return ekUKViolated;
    case 1451:
    case 1452: return ekFKViolated;
    case 1146:
    case 1049:
    case 1051:
    case 1305: return ekObjNotExists;
    case 1044:
    case 1045: return ekUserPwdInvalid;
    case 1205:
    case 1213: return ekRecordLocked;
    // This is what a statement stopped by Cancel reports, so callers can tell a cancel from a real
    // failure.
    case 1317: return ekCmdAborted;
    case 2002:
    case 2003:
    case 2005:
    case 2006:
    case 2013: return ekServerGone;
    default: return ekOther;
  }
}

// Chooses the field type from column metadata. Both the prepared and the text path call it, so a
// column gets the same type either way. The character set separates bytes from text, since the
// protocol uses the same type codes for BLOB and TEXT and for BINARY and CHAR.
TFieldType TypeOf(const MYSQL_FIELD& f) {
  bool uns = (f.flags & UNSIGNED_FLAG) != 0;
  bool binary = f.charsetnr == kBinaryCharset;
  switch (f.type) {
    // The length is the display width: TINYINT(1) becomes a Boolean, while TINYINT(4) stays a
    // number, ftByte when unsigned and ftShortint otherwise.
    case MYSQL_TYPE_TINY: return f.length == 1 ? ftBoolean : uns ? ftByte : ftShortint;
    case MYSQL_TYPE_SHORT: return uns ? ftWord : ftSmallint;
    case MYSQL_TYPE_YEAR: return ftSmallint;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG: return uns ? ftLongWord : ftInteger;
    // Unsigned columns get this type too; values above the signed range are handed over as text by
    // FromText and Fetch.
    case MYSQL_TYPE_LONGLONG: return ftLargeint;
    case MYSQL_TYPE_FLOAT: return ftSingle;
    case MYSQL_TYPE_DOUBLE: return ftFloat;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return ftFMTBcd;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return ftDate;
    case MYSQL_TYPE_TIME: return ftTime;
    case MYSQL_TYPE_DATETIME: return ftDateTime;
    case MYSQL_TYPE_TIMESTAMP: return ftTimeStamp;
    case MYSQL_TYPE_BIT: return ftBytes;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    // The || binds tighter than the ?:, so a geometry is a blob whatever its character set, and
    // the other types are blobs only with the binary one.
    case MYSQL_TYPE_GEOMETRY: return binary || f.type == MYSQL_TYPE_GEOMETRY ? ftBlob : ftWideMemo;
    case MYSQL_TYPE_JSON: return ftWideMemo;
    case MYSQL_TYPE_STRING: return binary ? ftBytes : ftFixedWideChar;
    default: return binary ? ftVarBytes : ftWideString;
  }
}

bool IsInteger(enum_field_types t) {
  return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_INT24 || t == MYSQL_TYPE_LONG ||
         t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR;
}
bool IsFloat(enum_field_types t) { return t == MYSQL_TYPE_FLOAT || t == MYSQL_TYPE_DOUBLE; }
bool IsTime(enum_field_types t) {
  return t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_NEWDATE || t == MYSQL_TYPE_TIME || t == MYSQL_TYPE_DATETIME ||
         t == MYSQL_TYPE_TIMESTAMP;
}

// A value of the text protocol, typed by its column.
TDbValue FromText(const MYSQL_FIELD& f, TFieldType type, std::string s) {
  // Any value but "0" is true, so a TINYINT(1) holding 2 reads as true, as it does in Fetch.
  if (type == ftBoolean) return TDbValue::Boolean(s != "0");
  if (IsInteger(f.type)) {
    int64_t v;
    if (rtl::TryStrToInt64(s, v)) return TDbValue::Integer(v);
    // Reached by an unsigned BIGINT that does not fit: 18446744073709551615 fails the signed
    // conversion and keeps its digits as text.
    return TDbValue::Text(std::move(s));
  }
  if (IsFloat(f.type)) return TDbValue::Float(std::strtod(s.c_str(), nullptr));
  if (IsTime(f.type)) {
    TSQLTimeStamp ts;
    // Text that does not parse as a time stamp falls through to the last line and is returned
    // unchanged.
    if (TryParseSQLTimeStamp(s, ts)) return TDbValue::TimeStamp(ts);
  }
  if (type == ftBlob || type == ftBytes || type == ftVarBytes) return TDbValue::Bytes(std::move(s));
  // Decimals end here too and keep their exact digits, which a double could lose.
  return TDbValue::Text(std::move(s));
}

// How to reach the server again: the cancel of a running statement goes over a second connection.
struct TMySQLLogin {
  std::string Server, User, Password, CharacterSet;
  unsigned Port = 0, Timeout = 0;
};

// A new connection to the server, without a database; nullptr with the client's error number and text.
MYSQL* Open(const TMySQLApi& api, const TMySQLLogin& login, const std::string& database, unsigned& code,
            std::string& text, std::string& state) {
  MYSQL* my = nullptr;
  {
    // The library's first set-up is not thread-safe.
    static std::mutex initLock;
    // Held only for the set-up and mysql_init. The connect below runs outside the lock, so a slow
    // server does not hold up other threads that are connecting.
    std::lock_guard<std::mutex> guard(initLock);
    api.library_init(0, nullptr, nullptr);
    my = api.init(nullptr);
  }
  if (!my) {
    // No handle exists to ask for an error, so the code is 0, which KindOf turns into ekOther, and
    // state is left as the caller passed it.
    code = 0;
    text = "out of memory";
    return nullptr;
  }
  // Options take effect only when set between mysql_init and mysql_real_connect. A timeout of 0
  // leaves the library's own default in force.
  if (login.Timeout > 0) api.options(my, MYSQL_OPT_CONNECT_TIMEOUT, &login.Timeout);
  // The server must not be able to ask for files of this machine (LOAD DATA LOCAL).
  unsigned noLocalFiles = 0;
  api.options(my, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
  if (!login.CharacterSet.empty()) api.options(my, MYSQL_SET_CHARSET_NAME, login.CharacterSet.c_str());
  // Empty server, user and database names are passed as null, which makes the library use its
  // defaults; a null database selects none. The password is passed even when empty.
  if (!api.real_connect(my, login.Server.empty() ? nullptr : login.Server.c_str(),
                        login.User.empty() ? nullptr : login.User.c_str(), login.Password.c_str(),
                        database.empty() ? nullptr : database.c_str(), login.Port, nullptr, 0)) {
    // Number, text and state belong to the handle, so they are copied out before it is closed.
    code = api.errnum(my);
    text = api.error(my);
    state = api.sqlstate(my);
    api.close(my);
    return nullptr;
  }
  return my;
}

class TMySQLConnection;

// One output column of a prepared statement and the buffers its values are read into.
struct TOutColumn {
  enum_field_types Type;
  bool Unsigned = false;
  TFieldType FieldType = ftUnknown;
  long long Int = 0;
  double Float = 0;
  MYSQL_TIME Time{};
  std::string Buffer;
  // The full length of the value, even when Buffer was too small for it; Fetch relies on this to
  // find cut values.
  unsigned long Length = 0;
  my_bool Null = 0;
  my_bool Error = 0;
};

// A cursor over one prepared statement, which it owns and closes. Start binds the parameters,
// executes and sets up the output buffers; Fetch then reads row by row straight from the
// connection. Until the last row is read, the connection cannot run anything else, so it calls
// Buffer on this cursor before its next command.
class TMySQLCursor : public IPhysCursor {
 public:
  TMySQLCursor(TMySQLConnection& conn, std::shared_ptr<TMySQLApi> api, MYSQL_STMT* stmt)
      : FConn(&conn), FApi(std::move(api)), FStmt(stmt) {}
  ~TMySQLCursor() override;
  void Start(const TBindValues& values);
  const std::vector<TColumnDesc>& Columns() const override { return FColumns; }
  int64_t RowsAffected() const override { return FAffected; }
  bool Fetch(std::vector<TDbValue>& row) override;
  // Reads the rest of the rows into the client, so that the connection can run another command.
  void Buffer() {
    if (!FDone && !FStored) {
      // Set before the call, so a failed attempt is not repeated.
      FStored = true;
      // The failure is only noted here and raised by this cursor's next Fetch. Otherwise it would
      // surface in the unrelated command that caused the buffering.
      if (FApi->stmt_store_result(FStmt) != 0) FBufferError = true;
    }
  }

 private:
  // Reads the error from the statement handle, not the connection, so it must run before the
  // statement is closed.
  [[noreturn]] void Raise() {
    RaiseEngineError(kId, KindOf(FApi->stmt_errno(FStmt)), static_cast<int>(FApi->stmt_errno(FStmt)),
                     FApi->stmt_sqlstate(FStmt), FApi->stmt_error(FStmt));
  }
  void Finish();

  TMySQLConnection* FConn;
  std::shared_ptr<TMySQLApi> FApi;
  MYSQL_STMT* FStmt;
  std::vector<TColumnDesc> FColumns;
  // The bind structures hold addresses into these elements, so the vector must not be resized once
  // Start has bound them.
  std::vector<TOutColumn> FOut;
  std::vector<MYSQL_BIND> FBinds;
  // Starts as true, so a statement without a result set, or one whose Start failed, has no rows to
  // fetch or buffer.
  bool FDone = true;
  bool FStored = false;
  bool FBufferError = false;
  // Stays -1 when the statement returns rows or the count is unknown.
  int64_t FAffected = -1;
};

// One server session. At most one cursor, FActive, can have unread rows on the wire, and each
// command first has that cursor buffer them. Cancel works on a separate handle and leaves FMy
// alone, because another thread may be waiting inside a call on it.
class TMySQLConnection : public IPhysConnection {
 public:
  TMySQLConnection(std::shared_ptr<TMySQLApi> api, MYSQL* my, TMySQLLogin login)
      : FApi(std::move(api)), FMy(my), FLogin(std::move(login)), FThreadId(FApi->thread_id(my)) {
    FDialect.Markers = TMarkerStyle::Positional;
    FDialect.Backquotes = true;
    FDialect.BackslashEscapes = true;
    FDialect.HashComments = true;
    // In MySQL a double dash opens a comment only when a blank or control character follows, so
    // 5--3 is arithmetic.
    FDialect.DashNeedsBlank = true;
  }
  ~TMySQLConnection() override {
    if (FActive) FActive->Buffer();
    FApi->close(FMy);
    if (FKiller) FApi->close(FKiller);
  }
  const TSqlDialect& Dialect() const override { return FDialect; }

  // KILL QUERY from a second connection of the same user, opened at the first cancel and kept for the next.
  bool Cancel() override {
    // Covers the opening and the use of FKiller, so that two cancels at once cannot open it twice
    // or mix their commands on one handle.
    std::lock_guard<std::mutex> guard(FKillLock);
    if (!FKiller) {
      unsigned code = 0;
      std::string text, state;
      FKiller = Open(*FApi, FLogin, {}, code, text, state);
      if (!FKiller) return false;
    }
    // KILL QUERY stops the running statement but keeps the session, unlike a plain KILL. The id
    // was read when the connection was made, so FMy is not touched here.
    const std::string kill = "KILL QUERY " + std::to_string(FThreadId);
    if (FApi->real_query(FKiller, kill.data(), kill.size()) == 0) return true;
    // The second connection may have gone stale while idle. Dropping it makes the next Cancel open
    // a new one; this call reports failure and does not retry.
    FApi->close(FKiller);
    FKiller = nullptr;
    return false;
  }

  // Prepares, checks the number of values, starts the cursor and records it as the active one. A
  // statement the server refuses to prepare goes to TextQuery instead, but only when there are no
  // values to bind.
  std::unique_ptr<IPhysCursor> Execute(const std::string& sql, const TBindValues& values) override {
    // The server accepts no new command while rows of an earlier result are unread, so this must
    // come before the prepare.
    if (FActive) FActive->Buffer();
    MYSQL_STMT* stmt = FApi->stmt_init(FMy);
    if (!stmt) Raise();
    if (FApi->stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
      unsigned code = FApi->stmt_errno(stmt);
      if (code == kUnsupportedPs && values.empty()) {
        FApi->stmt_close(stmt);
        return TextQuery(sql);
      }
      // Both strings live in the statement handle, so they are copied before it is closed.
      std::string text = FApi->stmt_error(stmt), state = FApi->stmt_sqlstate(stmt);
      FApi->stmt_close(stmt);
      RaiseEngineError(kId, KindOf(code), static_cast<int>(code), state, text);
    }
    // From here the cursor owns the statement, so each throw below closes it through the cursor's
    // destructor.
    auto cursor = std::make_unique<TMySQLCursor>(*this, FApi, stmt);
    // The library reads as many bind structures as the statement has markers, without knowing the
    // array's size. With three markers and two values it would read past the end.
    if (FApi->stmt_param_count(stmt) != values.size())
      RaiseEngineError(kId, ekInvalidParams, 0, {},
                       rtl::Format("The statement has %d parameter markers, %d values were given",
                                   static_cast<int>(FApi->stmt_param_count(stmt)), static_cast<int>(values.size())));
    cursor->Start(values);
    // Set only after Start has succeeded, so FActive cannot point at a cursor that is destroyed
    // when Start throws.
    FActive = cursor.get();
    return cursor;
  }

  void StartTransaction() override { Simple("START TRANSACTION"); }
  void Commit() override { Simple("COMMIT"); }
  void Rollback() override { Simple("ROLLBACK"); }
  std::unique_ptr<IPhysCursor> Meta(TFDPhysMetaInfoKind kind, const std::string& schema,
                                    const std::string& object) override;

  void Forget(TMySQLCursor* c) {
    // The comparison matters: an older cursor, already buffered, may be destroyed while a newer
    // one is active, and must not clear the newer one.
    if (FActive == c) FActive = nullptr;
  }

 private:
  [[noreturn]] void Raise() {
    RaiseEngineError(kId, KindOf(FApi->errnum(FMy)), static_cast<int>(FApi->errnum(FMy)), FApi->sqlstate(FMy),
                     FApi->error(FMy));
  }
  void Simple(const std::string& sql) {
    // The text commands need a free connection just as Execute does; an open cursor keeps its
    // rows, now held in the client.
    if (FActive) FActive->Buffer();
    if (FApi->real_query(FMy, sql.data(), sql.size()) != 0) Raise();
  }

  // A statement without parameters over the text protocol; its rows are read whole.
  std::unique_ptr<IPhysCursor> TextQuery(const std::string& sql) {
    // Execute has already buffered the active cursor, so this can send at once.
    if (FApi->real_query(FMy, sql.data(), sql.size()) != 0) Raise();
    MYSQL_RES* res = FApi->store_result(FMy);
    if (!res) {
      // A null result means either a statement without rows or a failed read. A non-zero field
      // count says that columns were expected, so it was a failure.
      if (FApi->field_count(FMy) != 0) Raise();
      my_ulonglong n = FApi->affected_rows(FMy);
      return std::make_unique<TRowsCursor>(std::vector<TColumnDesc>{}, std::vector<std::vector<TDbValue>>{},
                                           n == static_cast<my_ulonglong>(-1) ? -1 : static_cast<int64_t>(n));
    }
    unsigned nf = FApi->num_fields(res);
    MYSQL_FIELD* fields = FApi->fetch_fields(res);
    std::vector<TColumnDesc> cols;
    for (unsigned i = 0; i < nf; ++i) cols.push_back({fields[i].name, TypeOf(fields[i]), 0});
    std::vector<std::vector<TDbValue>> rows;
    while (MYSQL_ROW r = FApi->fetch_row(res)) {
      // Lengths are needed because a value may contain zero bytes; they hold only for the row just
      // fetched.
      unsigned long* lengths = FApi->fetch_lengths(res);
      std::vector<TDbValue> row;
      for (unsigned i = 0; i < nf; ++i)
        row.push_back(r[i] ? FromText(fields[i], cols[i].Type, std::string(r[i], lengths[i])) : TDbValue::Null());
      rows.push_back(std::move(row));
    }
    // The column descriptions belong to the result, so it is freed only after the names and rows
    // have been copied.
    FApi->free_result(res);
    return std::make_unique<TRowsCursor>(std::move(cols), std::move(rows));
  }

  std::shared_ptr<TMySQLApi> FApi;
  MYSQL* FMy;
  TMySQLLogin FLogin;
  unsigned long FThreadId;
  std::mutex FKillLock;
  MYSQL* FKiller = nullptr;  // FKillLock
  TSqlDialect FDialect;
  TMySQLCursor* FActive = nullptr;
};

TMySQLCursor::~TMySQLCursor() {
  // Closing the statement also discards rows not yet read, which leaves the connection free for
  // its next command.
  FApi->stmt_close(FStmt);
  FConn->Forget(this);
}

// Called at the end of the rows or on a fetch error. Dropping out as the active cursor spares the
// next command a needless Buffer.
void TMySQLCursor::Finish() {
  FDone = true;
  FConn->Forget(this);
}

// Binds the values, executes and, if there is a result set, binds one output buffer per column. It
// runs once, before the first Fetch.
void TMySQLCursor::Start(const TBindValues& values) {
  // The bind structures point into the arrays below. All are sized up front so that no element
  // moves, and they live past stmt_execute, which sends the values.
  std::vector<MYSQL_BIND> in(values.size());
  std::vector<std::string> texts(values.size());
  std::vector<long long> ints(values.size());
  std::vector<double> floats(values.size());
  std::vector<MYSQL_TIME> times(values.size());
  // A vector of char and not of bool, because each element needs an address of its own.
  std::vector<char> bools(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const TDbValue& v = values[i];
    MYSQL_BIND& b = in[i];
    std::memset(&b, 0, sizeof b);
    switch (v.Kind()) {
      case TDbValue::vkNull: b.buffer_type = MYSQL_TYPE_NULL; break;
      case TDbValue::vkBoolean:
        bools[i] = v.AsBoolean() ? 1 : 0;
        b.buffer_type = MYSQL_TYPE_TINY;
        b.buffer = &bools[i];
        break;
      case TDbValue::vkInteger:
        ints[i] = v.AsLargeInt();
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &ints[i];
        break;
      case TDbValue::vkFloat:
        floats[i] = v.AsFloat();
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &floats[i];
        break;
      case TDbValue::vkTimeStamp: {
        TSQLTimeStamp ts = v.AsSQLTimeStamp();
        MYSQL_TIME& t = times[i];
        std::memset(&t, 0, sizeof t);
        t.year = ts.Year;
        t.month = ts.Month;
        t.day = ts.Day;
        t.hour = ts.Hour;
        t.minute = ts.Minute;
        t.second = ts.Second;
        // Fractions are milliseconds and the library wants microseconds: 250 becomes 250000.
        t.second_part = static_cast<unsigned long>(ts.Fractions) * 1000;
        t.time_type = MYSQL_TIMESTAMP_DATETIME;
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &t;
        break;
      }
      case TDbValue::vkBytes:
      case TDbValue::vkText:
        texts[i] = v.AsBytes();
        b.buffer_type = v.Kind() == TDbValue::vkBytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        b.buffer = texts[i].data();
        // The length pointer stays null from the memset, so the library takes the size of the
        // value from here.
        b.buffer_length = texts[i].size();
        break;
    }
  }
  if (!in.empty() && FApi->stmt_bind_param(FStmt, in.data())) Raise();
  if (FApi->stmt_execute(FStmt) != 0) Raise();
  MYSQL_RES* meta = FApi->stmt_result_metadata(FStmt);
  if (!meta) {
    my_ulonglong n = FApi->stmt_affected_rows(FStmt);
    // The library's all-ones count means that no number is available, and it is passed on as -1.
    FAffected = n == static_cast<my_ulonglong>(-1) ? -1 : static_cast<int64_t>(n);
    return;
  }
  unsigned nf = FApi->num_fields(meta);
  MYSQL_FIELD* fields = FApi->fetch_fields(meta);
  FOut.resize(nf);
  FBinds.resize(nf);
  for (unsigned i = 0; i < nf; ++i) {
    TOutColumn& o = FOut[i];
    MYSQL_BIND& b = FBinds[i];
    std::memset(&b, 0, sizeof b);
    o.Type = fields[i].type;
    o.Unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
    o.FieldType = TypeOf(fields[i]);
    FColumns.push_back({fields[i].name, o.FieldType, 0});
    if (IsInteger(o.Type)) {
      // The library widens each integer column to 64 bits, so Fetch has a single integer case
      // whatever the column's size.
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &o.Int;
      b.is_unsigned = o.Unsigned;
    } else if (IsFloat(o.Type)) {
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &o.Float;
    } else if (IsTime(o.Type)) {
      b.buffer_type = o.Type;
      b.buffer = &o.Time;
    } else {
      // A starting size, not a limit: Fetch reads longer values a second time at full length.
      o.Buffer.resize(256);
      b.buffer_type = MYSQL_TYPE_BLOB;
      b.buffer = o.Buffer.data();
      b.buffer_length = o.Buffer.size();
    }
    b.length = &o.Length;
    b.is_null = &o.Null;
    b.error = &o.Error;
  }
  FApi->free_result(meta);
  if (FApi->stmt_bind_result(FStmt, FBinds.data())) Raise();
  // Set last, when all buffers are bound; an error before this leaves the cursor without rows.
  FDone = false;
}

// Returns false at the end and leaves the caller's row as it was; otherwise replaces its contents
// with one value per column.
bool TMySQLCursor::Fetch(std::vector<TDbValue>& row) {
  if (FDone) return false;
  // FDone is not set here, so further calls raise the same way and do not pass for the end of the
  // rows.
  if (FBufferError) Raise();
  int rc = FApi->stmt_fetch(FStmt);
  if (rc == MYSQL_NO_DATA) {
    Finish();
    return false;
  }
  // Only 1 is an error. MYSQL_DATA_TRUNCATED also gets past this test on purpose: it marks a row
  // with a value longer than its buffer, handled below.
  if (rc == 1) {
    Finish();
    Raise();
  }
  row.clear();
  for (size_t i = 0; i < FOut.size(); ++i) {
    TOutColumn& o = FOut[i];
    if (o.Null) {
      row.push_back(TDbValue::Null());
      continue;
    }
    if (IsInteger(o.Type)) {
      if (o.FieldType == ftBoolean) row.push_back(TDbValue::Boolean(o.Int != 0));
      else if (o.Unsigned && o.Int < 0) row.push_back(TDbValue::Text(std::to_string(static_cast<unsigned long long>(o.Int))));
      else row.push_back(TDbValue::Integer(o.Int));
    } else if (IsFloat(o.Type)) {
      row.push_back(TDbValue::Float(o.Float));
    } else if (IsTime(o.Type) && o.Time.neg) {
      // A TIME before zero has no time stamp; its text keeps the sign, as the text protocol gives it.
      std::string text = rtl::Format("-%.2d:%.2d:%.2d", static_cast<int>(o.Time.hour), static_cast<int>(o.Time.minute),
                                     static_cast<int>(o.Time.second));
      // Microseconds are cut to milliseconds: minus 1 hour 30 minutes with a second_part of 250000
      // gives -01:30:00.250.
      if (o.Time.second_part / 1000 != 0) text += rtl::Format(".%.3d", static_cast<int>(o.Time.second_part / 1000));
      row.push_back(TDbValue::Text(std::move(text)));
    } else if (IsTime(o.Type)) {
      TSQLTimeStamp ts{static_cast<int>(o.Time.year), static_cast<int>(o.Time.month), static_cast<int>(o.Time.day),
                       static_cast<int>(o.Time.hour), static_cast<int>(o.Time.minute), static_cast<int>(o.Time.second),
                       static_cast<int>(o.Time.second_part / 1000)};
      row.push_back(TDbValue::TimeStamp(ts));
    } else {
      std::string value;
      // With the buffer of 256 bytes, a value of 256 fits, while one of 1000 is read again whole
      // from offset 0. This has to happen before the next stmt_fetch, which moves on to another
      // row.
      if (o.Length > o.Buffer.size()) {
        value.resize(o.Length);
        MYSQL_BIND b;
        std::memset(&b, 0, sizeof b);
        b.buffer_type = MYSQL_TYPE_BLOB;
        b.buffer = value.data();
        b.buffer_length = value.size();
        if (FApi->stmt_fetch_column(FStmt, &b, static_cast<unsigned>(i), 0) != 0) Raise();
      } else {
        value.assign(o.Buffer.data(), o.Length);
      }
      bool binary = o.FieldType == ftBlob || o.FieldType == ftBytes || o.FieldType == ftVarBytes;
      if (binary) row.push_back(TDbValue::Bytes(std::move(value)));
      else if (o.FieldType == ftFMTBcd) row.push_back(TDbValue::Text(std::move(value)));
      else row.push_back(TDbValue::Text(std::move(value)));
    }
  }
  return true;
}

std::unique_ptr<IPhysCursor> TMySQLConnection::Meta(TFDPhysMetaInfoKind kind, const std::string& schema,
                                                    const std::string& object) {
  // An empty schema means the connection's current database.
  const std::string s = "(TABLE_SCHEMA = IF(? = '', DATABASE(), ?))";
  std::string sql;
  // The schema is given twice because the condition above has two markers for it. Values bind by
  // position, so each case appends its own in the order of its markers.
  TBindValues args{TDbValue::Text(schema), TDbValue::Text(schema)};
  switch (kind) {
    case mkCatalogs:
      sql = "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA ORDER BY 1";
      // This query has no markers, and Execute rejects values that have none to go to.
      args.clear();
      break;
    case mkSchemas:
      sql = "SELECT NULL, SCHEMA_NAME FROM information_schema.SCHEMATA ORDER BY 2";
      args.clear();
      break;
    case mkTables:
      // An empty object name lists every table of the schema, so the name also takes two markers:
      // four values in all.
      sql = "SELECT NULL, TABLE_SCHEMA, TABLE_NAME, CASE TABLE_TYPE WHEN 'BASE TABLE' THEN 'TABLE' "
            "WHEN 'SYSTEM VIEW' THEN 'SYSTEM_TABLE' ELSE TABLE_TYPE END FROM information_schema.TABLES WHERE " +
            s + " AND (? = '' OR TABLE_NAME = ?) ORDER BY 2, 3";
      args.push_back(TDbValue::Text(object));
      args.push_back(TDbValue::Text(object));
      break;
    case mkTableFields:
      sql = "SELECT NULL, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_TYPE, "
            "IS_NULLABLE = 'YES', COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE " +
            s + " AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION";
      args.push_back(TDbValue::Text(object));
      break;
    case mkIndexes:
      sql = "SELECT NULL, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, CASE WHEN INDEX_NAME = 'PRIMARY' THEN 'PRIMARY' "
            "WHEN NON_UNIQUE = 0 THEN 'UNIQUE' ELSE 'NON_UNIQUE' END, COLUMN_NAME, SEQ_IN_INDEX "
            "FROM information_schema.STATISTICS WHERE " +
            s + " AND TABLE_NAME = ? ORDER BY INDEX_NAME, SEQ_IN_INDEX";
      args.push_back(TDbValue::Text(object));
      break;
    case mkForeignKeys:
      // The condition is written out again with the prefix k, since both views have a TABLE_NAME
      // column. KEY_COLUMN_USAGE also lists primary and unique keys; the test for a referenced
      // table leaves them out. A key over two columns gives two rows.
      sql = "SELECT NULL, k.TABLE_SCHEMA, k.TABLE_NAME, k.CONSTRAINT_NAME, k.COLUMN_NAME, k.ORDINAL_POSITION, "
            "k.REFERENCED_TABLE_SCHEMA, k.REFERENCED_TABLE_NAME, k.REFERENCED_COLUMN_NAME, r.UPDATE_RULE, "
            "r.DELETE_RULE FROM information_schema.KEY_COLUMN_USAGE k JOIN information_schema.REFERENTIAL_CONSTRAINTS r "
            "ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME WHERE "
            "(k.TABLE_SCHEMA = IF(? = '', DATABASE(), ?)) AND k.TABLE_NAME = ? AND k.REFERENCED_TABLE_NAME IS NOT NULL "
            "ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION";
      args.push_back(TDbValue::Text(object));
      break;
    // The query stays empty, so nothing is sent and the result has no rows.
    case mkNone: break;
  }
  std::vector<std::vector<TDbValue>> rows;
  if (!sql.empty()) {
    // Runs as an ordinary statement, so it too buffers the active cursor. All rows are copied and
    // the statement is closed before the result is returned.
    auto cursor = Execute(sql, args);
    std::vector<TDbValue> row;
    while (cursor->Fetch(row)) rows.push_back(row);
  }
  return MetaCursor(kind, std::move(rows));
}

}  // namespace

// Loads the library, turns the parameters into a login, opens the session and raises if that
// fails. The login is kept by the connection so that Cancel can connect again.
std::unique_ptr<IPhysConnection> ConnectMySQL(const TConnectParams& p) {
  auto api = std::make_shared<TMySQLApi>(LoadVendorLib(kId, DriverDefaultVendorLibs(kId)));
  TMySQLLogin login;
  // Negative numbers count as 0, which Open treats as not set; without this the cast would turn -1
  // into a huge timeout.
  login.Timeout = static_cast<unsigned>(std::max(0, p.GetInt("LoginTimeout", 0)));
  login.CharacterSet = rtl::Trim(p.Get("CharacterSet"));
  login.Server = rtl::Trim(p.Get("Server"));
  login.User = rtl::Trim(p.Get("User_Name"));
  // Not trimmed like the other texts, because blanks can be part of a password.
  login.Password = p.Get("Password");
  login.Port = static_cast<unsigned>(std::max(0, p.GetInt("Port", 0)));
  unsigned code = 0;
  std::string text, state;
  // The database is passed apart from the login, so the connection Cancel opens later selects
  // none.
  MYSQL* my = Open(*api, login, rtl::Trim(p.Get("Database")), code, text, state);
  if (!my) RaiseEngineError(kId, KindOf(code), static_cast<int>(code), state, text);
  return std::make_unique<TMySQLConnection>(api, my, std::move(login));
}

}  // namespace db::detail
