// The PostgreSQL driver over libpq, loaded at run time.
#include <libpq-fe.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <string_view>

#include "db/Phys.h"
#include "db/detail/Phys.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace db::detail {

namespace {

// Runs commands on a PostgreSQL server with libpq's asynchronous calls and reads result rows one
// at a time. ConnectPG opens the session; Execute sends a command with its parameters, and Start
// on the new TPgCursor reads the first result, after which Fetch takes further rows off the wire.
// libpq accepts no new command until the previous one has been read to its end, so the connection
// keeps the unfinished cursor in FActive and has it buffer its rows before sending again. Drain
// reads a command to its end and releases the connection. Meta answers catalogue questions with
// ordinary queries through Execute.
const char* const kId = "PG";

struct TPgApi {
  std::shared_ptr<TVendorLib> Lib;
  decltype(&::PQconnectdbParams) connectdbParams;
  decltype(&::PQstatus) status;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQfinish) finish;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&::PQsendQueryParams) sendQueryParams;
  decltype(&::PQsetSingleRowMode) setSingleRowMode;
  decltype(&::PQgetResult) getResult;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQresultErrorField) resultErrorField;
  decltype(&::PQresultErrorMessage) resultErrorMessage;
  decltype(&::PQclear) clear;
  decltype(&::PQnfields) nfields;
  decltype(&::PQfname) fname;
  decltype(&::PQftype) ftype;
  decltype(&::PQntuples) ntuples;
  decltype(&::PQgetisnull) getisnull;
  decltype(&::PQgetvalue) getvalue;
  decltype(&::PQgetlength) getlength;
  decltype(&::PQcmdTuples) cmdTuples;
  decltype(&::PQcmdStatus) cmdStatus;
  decltype(&::PQunescapeBytea) unescapeBytea;
  decltype(&::PQfreemem) freemem;
  decltype(&::PQserverVersion) serverVersion;
  decltype(&::PQparameterStatus) parameterStatus;
  decltype(&::PQgetCancel) getCancel;
  decltype(&::PQfreeCancel) freeCancel;
  decltype(&::PQcancel) cancel;

  // Each pointer declared above needs its line here, since the members have no initializers and an
  // unbound one would hold garbage.
  explicit TPgApi(std::shared_ptr<TVendorLib> lib) : Lib(std::move(lib)) {
    Lib->Bind(connectdbParams, "PQconnectdbParams");
    Lib->Bind(status, "PQstatus");
    Lib->Bind(errorMessage, "PQerrorMessage");
    Lib->Bind(finish, "PQfinish");
    Lib->Bind(setNoticeProcessor, "PQsetNoticeProcessor");
    Lib->Bind(sendQueryParams, "PQsendQueryParams");
    Lib->Bind(setSingleRowMode, "PQsetSingleRowMode");
    Lib->Bind(getResult, "PQgetResult");
    Lib->Bind(resultStatus, "PQresultStatus");
    Lib->Bind(resultErrorField, "PQresultErrorField");
    Lib->Bind(resultErrorMessage, "PQresultErrorMessage");
    Lib->Bind(clear, "PQclear");
    Lib->Bind(nfields, "PQnfields");
    Lib->Bind(fname, "PQfname");
    Lib->Bind(ftype, "PQftype");
    Lib->Bind(ntuples, "PQntuples");
    Lib->Bind(getisnull, "PQgetisnull");
    Lib->Bind(getvalue, "PQgetvalue");
    Lib->Bind(getlength, "PQgetlength");
    Lib->Bind(cmdTuples, "PQcmdTuples");
    Lib->Bind(cmdStatus, "PQcmdStatus");
    Lib->Bind(unescapeBytea, "PQunescapeBytea");
    Lib->Bind(freemem, "PQfreemem");
    Lib->Bind(serverVersion, "PQserverVersion");
    Lib->Bind(parameterStatus, "PQparameterStatus");
    Lib->Bind(getCancel, "PQgetCancel");
    Lib->Bind(freeCancel, "PQfreeCancel");
    Lib->Bind(cancel, "PQcancel");
  }
};

// Type oids of the built-in types.
enum : Oid {
  oidBool = 16, oidBytea = 17, oidChar = 18, oidName = 19, oidInt8 = 20, oidInt2 = 21, oidInt4 = 23, oidText = 25,
  oidOid = 26, oidJson = 114, oidXml = 142, oidFloat4 = 700, oidFloat8 = 701, oidBpchar = 1042, oidVarchar = 1043,
  oidDate = 1082, oidTime = 1083, oidTimestamp = 1114, oidTimestamptz = 1184, oidNumeric = 1700, oidUuid = 2950,
  oidJsonb = 3802
};

// Start records this type for the column, while Row converts values by the oid itself, so a new
// type may need a case in both. oidChar, oidName and oidVarchar take the default, as do oids not
// listed.
TFieldType TypeOf(Oid oid) {
  switch (oid) {
    case oidBool: return ftBoolean;
    case oidBytea: return ftBlob;
    case oidInt8: return ftLargeint;
    case oidInt2: return ftSmallint;
    case oidInt4: return ftInteger;
    case oidOid: return ftLongWord;
    case oidText:
    case oidJson:
    case oidJsonb:
    case oidXml: return ftWideMemo;
    case oidFloat4: return ftSingle;
    case oidFloat8: return ftFloat;
    case oidBpchar: return ftFixedWideChar;
    case oidDate: return ftDate;
    case oidTime: return ftTime;
    case oidTimestamp: return ftDateTime;
    case oidTimestamptz: return ftTimeStampOffset;
    case oidNumeric: return ftFMTBcd;
    case oidUuid: return ftGuid;
    default: return ftWideString;
  }
}

// 57014 is what a cancelled statement reports, so a statement stopped by Cancel reaches the caller
// as ekCmdAborted when RaiseFrom raises it. The connection class is matched by its prefix "08".
TFDCommandExceptionKind KindOfState(const std::string& state) {
  if (state == "23505") return ekUKViolated;
  if (state == "23503") return ekFKViolated;
  if (state == "42P01" || state == "42883" || state == "3D000" || state == "42704") return ekObjNotExists;
  if (state == "28P01" || state == "28000") return ekUserPwdInvalid;
  if (state == "57014") return ekCmdAborted;
  if (state == "40P01" || state == "55P03") return ekRecordLocked;
  if (state.rfind("08", 0) == 0 || state == "57P01") return ekServerGone;
  return ekOther;
}

// Replaces libpq's default processor, which prints the server's notices to stderr.
void NoNotices(void*, const char*) {}

class TPgConnection;

class TPgCursor : public IPhysCursor {
 public:
  TPgCursor(TPgConnection& conn, std::shared_ptr<TPgApi> api, PGconn* pg) : FConn(&conn), FApi(std::move(api)), FPg(pg) {}
  ~TPgCursor() override;

  // Reads the first result: columns, the changed-row count or the error.
  void Start();
  const std::vector<TColumnDesc>& Columns() const override { return FColumns; }
  int64_t RowsAffected() const override { return FAffected; }
  bool Fetch(std::vector<TDbValue>& row) override;
  // Reads every row still on the wire into memory, so that the connection can run another command.
  void Buffer();
  const std::string& CommandStatus() const { return FCommandStatus; }

 private:
  // Takes the row of a single-row result.
  std::vector<TDbValue> Row(PGresult* r);
  // Reads the results up to the end of the command; the first error is raised after the last result.
  void Drain();
  [[noreturn]] void RaiseFrom(PGresult* r);

  // Not owned. The destructor calls Forget through it, so the connection must still exist when the
  // cursor goes.
  TPgConnection* FConn;
  std::shared_ptr<TPgApi> FApi;
  PGconn* FPg;
  std::vector<TColumnDesc> FColumns;
  std::vector<Oid> FOids;
  std::deque<std::vector<TDbValue>> FBuffered;
  bool FDone = false;  // nothing of this command is left on the wire
  int64_t FAffected = -1;
  std::string FCommandStatus;
};

class TPgConnection : public IPhysConnection {
 public:
  TPgConnection(std::shared_ptr<TPgApi> api, PGconn* pg, std::string database)
      : FApi(std::move(api)), FPg(pg), FDatabase(std::move(database)), FCancel(FApi->getCancel(pg)) {
    // Parameters are written $1, $2 and so on, the form that PQsendQueryParams requires in the SQL
    // text.
    FDialect.Markers = TMarkerStyle::NumberedDollar;
    FDialect.DollarQuotes = true;
    FDialect.TextHoldsNul = false;
  }
  ~TPgConnection() override {
    if (FActive) FActive->Buffer();
    // The cancel object is an allocation separate from the connection and has its own release
    // function; it is null if libpq could not create it.
    if (FCancel) FApi->freeCancel(FCancel);
    FApi->finish(FPg);
  }

  // Backslashes escape in every string while the session has standard_conforming_strings off, which the
  // server reports to the client whenever it changes.
  const TSqlDialect& Dialect() const override {
    // libpq answers from the last value the server reported, so this costs no round trip. The
    // returned reference is to FDialect itself, and a later call can change what an earlier caller
    // still holds.
    const char* standard = FApi->parameterStatus(FPg, "standard_conforming_strings");
    FDialect.BackslashEscapes = standard && std::string_view(standard) == "off";
    return FDialect;
  }

  // The cancel request goes over a connection of its own, so any thread may send it.
  bool Cancel() override {
    if (!FCancel) return false;
    char error[256];
    // A result of 1 means that the request was sent, not that the command stopped; the command may
    // already have finished.
    return FApi->cancel(FCancel, error, sizeof error) == 1;
  }

  // Sends one command and returns after its first result has been read. The NUL check comes before
  // anything else, so a refused text leaves an active cursor unbuffered. Its position counts from
  // 1: a NUL at index 7 is reported as byte 8.
  std::unique_ptr<IPhysCursor> Execute(const std::string& sql, const TBindValues& values) override {
    // The server would read the text only up to the NUL.
    if (const size_t nul = sql.find('\0'); nul != std::string::npos)
      RaiseLayerError(kId, er_FD_TextHoldsNul,
                      rtl::Format("The SQL text holds the character NUL (at byte %d), which PostgreSQL text cannot "
                                  "hold. Nothing was run.",
                                  static_cast<int>(nul + 1)));
    if (FActive) FActive->Buffer();
    std::vector<std::string> texts(values.size());
    std::vector<const char*> ptrs(values.size());
    std::vector<int> lengths(values.size()), formats(values.size());
    // The oids start at 0, which lets the server infer a parameter's type from its place in the
    // SQL. Nulls, text and timestamps keep 0, so a text can be compared with a date column, for
    // example.
    std::vector<Oid> types(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const TDbValue& v = values[i];
      switch (v.Kind()) {
        case TDbValue::vkNull: break;
        case TDbValue::vkBoolean: texts[i] = v.AsBoolean() ? "true" : "false"; types[i] = oidBool; break;
        case TDbValue::vkInteger: texts[i] = std::to_string(v.AsLargeInt()); types[i] = oidInt8; break;
        case TDbValue::vkFloat: {
          double d = v.AsFloat();
          char buf[40];
          // NaN and the infinities are spelled out because the C standard leaves printf some
          // choice in how to write them. For other numbers 17 significant digits bring the same
          // double back: 0.1 is sent as 0.10000000000000001.
          if (std::isnan(d)) std::snprintf(buf, sizeof buf, "NaN");
          else if (std::isinf(d)) std::snprintf(buf, sizeof buf, d > 0 ? "Infinity" : "-Infinity");
          else std::snprintf(buf, sizeof buf, "%.17g", d);
          texts[i] = buf;
          types[i] = oidFloat8;
          break;
        }
        // Format 1 sends the bytes as they are, without escaping; the server then relies on
        // lengths[i] for their end.
        case TDbValue::vkBytes: texts[i] = v.AsBytes(); types[i] = oidBytea; formats[i] = 1; break;
        case TDbValue::vkTimeStamp: texts[i] = FormatTimeStamp(v.AsSQLTimeStamp(), ftDateTime); break;
        case TDbValue::vkText: texts[i] = v.AsString(); break;
      }
      // A null pointer is how libpq is told of an SQL NULL. An empty text still gets a valid
      // pointer and arrives as an empty string.
      if (!v.IsNull()) ptrs[i] = texts[i].data();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    // The final 0 asks for results as text, which is the form Row parses. With this call libpq
    // sends a single statement; several separated by semicolons are refused by the server.
    if (!FApi->sendQueryParams(FPg, sql.c_str(), static_cast<int>(values.size()), types.data(), ptrs.data(),
                               lengths.data(), formats.data(), 0))
      RaiseConnError();
    // Has effect only between sending the command and the first getResult. Without it libpq would
    // collect the whole result in memory before handing over a row.
    FApi->setSingleRowMode(FPg);
    auto cursor = std::make_unique<TPgCursor>(*this, FApi, FPg);
    // Set before Start, because Start may already finish the command, and its Drain then clears
    // the entry through Forget. Set afterwards, it would name a cursor with nothing left to read.
    FActive = cursor.get();
    cursor->Start();
    return cursor;
  }

  void StartTransaction() override { Execute("BEGIN", {}); }
  void Commit() override {
    // The cast in the next statement relies on Execute building its cursors as TPgCursor.
    auto c = Execute("COMMIT", {});
    // A transaction that failed earlier answers COMMIT with ROLLBACK and no error; that is no success.
    if (static_cast<TPgCursor&>(*c).CommandStatus() == "ROLLBACK")
      RaiseEngineError(kId, ekOther, 0, "25P02", "The transaction was rolled back by the server: a statement in it failed");
  }
  void Rollback() override { Execute("ROLLBACK", {}); }

  std::unique_ptr<IPhysCursor> Meta(TFDPhysMetaInfoKind kind, const std::string& schema,
                                    const std::string& object) override;

  [[noreturn]] void RaiseConnError() {
    RaiseEngineError(kId, ekServerGone, 0, {}, FApi->errorMessage(FPg));
  }
  void Forget(TPgCursor* c) {
    if (FActive == c) FActive = nullptr;
  }

 private:
  // Declared before FCancel because the constructor calls getCancel through FApi to initialize it,
  // and members are initialized in the order of declaration.
  std::shared_ptr<TPgApi> FApi;
  PGconn* FPg;
  std::string FDatabase;
  PGcancel* FCancel;
  mutable TSqlDialect FDialect;
  TPgCursor* FActive = nullptr;
};

TPgCursor::~TPgCursor() {
  // A cursor dropped early still has to read its remaining rows off the wire, or the connection
  // could take no further command. The cost grows with the rows left unread.
  try {
    Drain();
  } catch (...) {
    // an error after rows that nobody reads any more
  }
  FConn->Forget(this);
}

void TPgCursor::RaiseFrom(PGresult* r) {
  // These pointers lead into r, so their texts are copied into strings before r is cleared. Errors
  // that libpq makes itself may lack the fields, and the whole message is used then.
  const char* state = FApi->resultErrorField(r, PG_DIAG_SQLSTATE);
  const char* severity = FApi->resultErrorField(r, PG_DIAG_SEVERITY);
  const char* primary = FApi->resultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* detail = FApi->resultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
  std::string text = primary ? std::string(severity ? severity : "ERROR") + ": " + primary
                             : rtl::Trim(FApi->resultErrorMessage(r));
  if (detail) text += "\n" + std::string(detail);
  std::string st = state ? state : "";
  FApi->clear(r);
  // Brings the connection to the end of the failed command before the error is raised, so that the
  // caller can go on using it.
  Drain();
  RaiseEngineError(kId, KindOfState(st), 0, st, text);
}

void TPgCursor::Start() {
  PGresult* r = FApi->getResult(FPg);
  // A command that was sent gives at least one result, so none at all is reported as a lost
  // connection.
  if (!r) {
    FDone = true;
    FConn->Forget(this);
    FConn->RaiseConnError();
  }
  switch (FApi->resultStatus(r)) {
    case PGRES_SINGLE_TUPLE:
    case PGRES_TUPLES_OK: {
      int n = FApi->nfields(r);
      for (int i = 0; i < n; ++i) {
        Oid oid = FApi->ftype(r, i);
        FOids.push_back(oid);
        FColumns.push_back({FApi->fname(r, i), TypeOf(oid), 0});
      }
      // In single-row mode the first result already carries the first row, which is kept for
      // Fetch. PGRES_TUPLES_OK as the first result means no rows: the columns are known, and Drain
      // ends the command at once.
      if (FApi->resultStatus(r) == PGRES_SINGLE_TUPLE) {
        FBuffered.push_back(Row(r));
        FApi->clear(r);
      } else {
        FApi->clear(r);
        Drain();
      }
      return;
    }
    case PGRES_COMMAND_OK:
    case PGRES_EMPTY_QUERY: {
      std::string tuples = FApi->cmdTuples(r);
      FCommandStatus = FApi->cmdStatus(r);
      int64_t n;
      // cmdTuples is an empty text for commands without a count. UPDATE 3 gives "3" and so 3,
      // CREATE TABLE gives -1 for unknown, and an empty query gives 0.
      FAffected = !tuples.empty() && rtl::TryStrToInt64(tuples, n) ? n : (FApi->resultStatus(r) == PGRES_EMPTY_QUERY ? 0 : -1);
      FApi->clear(r);
      Drain();
      return;
    }
    default: RaiseFrom(r);
  }
}

std::vector<TDbValue> TPgCursor::Row(PGresult* r) {
  std::vector<TDbValue> row;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    int c = static_cast<int>(i);
    // Has to be asked first, since getvalue returns an empty string for a null and the two would
    // look alike.
    if (FApi->getisnull(r, 0, c)) {
      row.push_back(TDbValue::Null());
      continue;
    }
    const char* p = FApi->getvalue(r, 0, c);
    std::string s(p, FApi->getlength(r, 0, c));
    switch (FOids[i]) {
      case oidBool: row.push_back(TDbValue::Boolean(s == "t")); break;
      case oidInt8:
      case oidInt2:
      case oidInt4:
      case oidOid: {
        int64_t v;
        row.push_back(rtl::TryStrToInt64(s, v) ? TDbValue::Integer(v) : TDbValue::Text(s));
        break;
      }
      case oidFloat4:
      case oidFloat8: {
        double d;
        if (s == "NaN") d = std::nan("");
        else if (s == "Infinity") d = HUGE_VAL;
        else if (s == "-Infinity") d = -HUGE_VAL;
        else d = std::strtod(s.c_str(), nullptr);
        row.push_back(TDbValue::Float(d));
        break;
      }
      // The text form of bytea is escaped, and libpq decodes it into a buffer of its own that must
      // go back through PQfreemem.
      case oidBytea: {
        size_t len = 0;
        unsigned char* b = FApi->unescapeBytea(reinterpret_cast<const unsigned char*>(p), &len);
        row.push_back(TDbValue::Bytes(b ? std::string(reinterpret_cast<char*>(b), len) : std::string()));
        if (b) FApi->freemem(b);
        break;
      }
      case oidDate:
      case oidTime:
      case oidTimestamp: {
        // Relies on the ISO date style that ConnectPG sets for the session. A value that does not
        // parse is kept as text.
        TSQLTimeStamp ts;
        row.push_back(TryParseSQLTimeStamp(s, ts) ? TDbValue::TimeStamp(ts) : TDbValue::Text(s));
        break;
      }
      // Covers numeric, uuid and timestamptz too: they stay in the server's text form, so a
      // numeric keeps its exact digits.
      default: row.push_back(TDbValue::Text(std::move(s))); break;
    }
  }
  return row;
}

// Gives the buffered rows first, then reads on from the wire. An error can therefore come after
// rows that were already delivered.
bool TPgCursor::Fetch(std::vector<TDbValue>& row) {
  if (!FBuffered.empty()) {
    row = std::move(FBuffered.front());
    FBuffered.pop_front();
    return true;
  }
  if (FDone) return false;
  PGresult* r = FApi->getResult(FPg);
  if (!r) {
    FDone = true;
    FConn->Forget(this);
    return false;
  }
  ExecStatusType st = FApi->resultStatus(r);
  if (st == PGRES_SINGLE_TUPLE) {
    row = Row(r);
    FApi->clear(r);
    return true;
  }
  // The result that closes a single-row sequence has no rows of its own. Drain then takes the null
  // that ends the command and frees the connection.
  if (st == PGRES_TUPLES_OK) {
    FApi->clear(r);
    Drain();
    return false;
  }
  RaiseFrom(r);
}

void TPgCursor::Buffer() {
  std::vector<TDbValue> row;
  // The saved rows are moved aside because Fetch serves FBuffered first; appending to that queue
  // while fetching from it would never end. Rows from the wire go behind the saved ones, so the
  // order is kept.
  std::deque<std::vector<TDbValue>> rows = std::move(FBuffered);
  FBuffered.clear();
  while (Fetch(row)) rows.push_back(std::move(row));
  FBuffered = std::move(rows);
}

void TPgCursor::Drain() {
  if (FDone) return;
  // Set before reading, so that a later call, such as the destructor's after an error, returns at
  // once without touching the connection.
  FDone = true;
  FConn->Forget(this);
  std::string error;
  // Results must be read until libpq returns null, even after an error; until then it refuses the
  // next command.
  while (PGresult* r = FApi->getResult(FPg)) {
    if (error.empty() && FApi->resultStatus(r) == PGRES_FATAL_ERROR) {
      const char* m = FApi->resultErrorMessage(r);
      error = m ? rtl::Trim(m) : "error";
    }
    FApi->clear(r);
  }
  if (!error.empty()) RaiseEngineError(kId, ekOther, 0, {}, error);
}

// The schema condition of a catalogue query on the column col: one schema ($1), the connection's database
// standing for the schemas on its search path, or every schema but the system's when $1 is empty.
std::string SchemaCond(const std::string& col) {
  // col is pasted into the SQL, so it has to be a column name from this code; the schema itself
  // travels as $1. The escape makes the underscore literal: pg_toast is left out, but a schema
  // named pgdata stays in.
  return "((" + col + " = $1) OR ($1 = current_database() AND " + col + " = ANY (current_schemas(false))) OR ($1 = '' AND " +
         col + " NOT IN ('pg_catalog', 'information_schema') AND " + col + " NOT LIKE 'pg!_%' ESCAPE '!'))";
}

// Builds one query per kind, whose columns must stand in the order that the ODBC driver's Meta
// uses for the same kind.
std::unique_ptr<IPhysCursor> TPgConnection::Meta(TFDPhysMetaInfoKind kind, const std::string& schema,
                                                 const std::string& object) {
  const std::string rule =
      " WHEN 'a' THEN 'NO ACTION' WHEN 'r' THEN 'RESTRICT' WHEN 'c' THEN 'CASCADE' WHEN 'n' THEN 'SET NULL' "
      "WHEN 'd' THEN 'SET DEFAULT' END";
  std::string sql;
  switch (kind) {
    case mkCatalogs:
      // Two values are bound for every query below, and the server rejects a count that differs
      // from the statement's. The conditions $1 = $1 and $2 = $2 only mention the parameters that
      // have no use here.
      sql = "SELECT datname::text FROM pg_database WHERE NOT datistemplate AND $1 = $1 AND $2 = $2 ORDER BY 1";
      break;
    case mkSchemas:
      sql = "SELECT current_database()::text, nspname::text FROM pg_namespace WHERE $2 = $2 AND " +
            SchemaCond("nspname") + " ORDER BY 2";
      break;
    case mkTables:
      sql = "SELECT table_catalog::text, table_schema::text, table_name::text, CASE table_type "
            "WHEN 'BASE TABLE' THEN 'TABLE' WHEN 'LOCAL TEMPORARY' THEN 'LOCAL_TEMP_TABLE' "
            "ELSE table_type::text END FROM information_schema.tables WHERE " +
            SchemaCond("table_schema") + " AND ($2 = '' OR table_name = $2) ORDER BY 2, 3";
      break;
    case mkTableFields:
      sql = "SELECT table_catalog::text, table_schema::text, table_name::text, column_name::text, "
            "ordinal_position::int, data_type::text, is_nullable = 'YES', column_default::text "
            "FROM information_schema.columns WHERE " +
            SchemaCond("table_schema") + " AND table_name = $2 ORDER BY 2, 5";
      break;
    case mkIndexes:
      // Gives one row per index column, numbered by k.n. An expression in an index has attnum 0
      // and no matching attribute, so the left join keeps its row with a null name: an index on
      // (a, lower(b)) gives a at 1 and null at 2. The primary test comes first because a primary
      // index is unique as well.
      sql = "SELECT current_database()::text, ns.nspname::text, t.relname::text, i.relname::text, "
            "CASE WHEN x.indisprimary THEN 'PRIMARY' WHEN x.indisunique THEN 'UNIQUE' ELSE 'NON_UNIQUE' END, "
            "a.attname::text, k.n::int "
            "FROM pg_index x JOIN pg_class t ON t.oid = x.indrelid JOIN pg_class i ON i.oid = x.indexrelid "
            "JOIN pg_namespace ns ON ns.oid = t.relnamespace "
            "CROSS JOIN LATERAL unnest(x.indkey::int2[]) WITH ORDINALITY AS k(attnum, n) "
            "LEFT JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum WHERE " +
            SchemaCond("ns.nspname") + " AND t.relname = $2 ORDER BY 2, 4, 7";
      break;
    case mkForeignKeys:
      // unnest walks conkey and confkey side by side, so each row pairs a referencing column with
      // the one it refers to, and n is their place in the key.
      sql = "SELECT current_database()::text, ns.nspname::text, t.relname::text, c.conname::text, "
            "a.attname::text, k.n::int, fns.nspname::text, ft.relname::text, fa.attname::text, "
            "CASE c.confupdtype" + rule + ", CASE c.confdeltype" + rule +
            " FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid "
            "JOIN pg_namespace ns ON ns.oid = t.relnamespace JOIN pg_class ft ON ft.oid = c.confrelid "
            "JOIN pg_namespace fns ON fns.oid = ft.relnamespace "
            "CROSS JOIN LATERAL unnest(c.conkey, c.confkey) WITH ORDINALITY AS k(att, fatt, n) "
            "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.att "
            "JOIN pg_attribute fa ON fa.attrelid = ft.oid AND fa.attnum = k.fatt "
            "WHERE c.contype = 'f' AND " +
            SchemaCond("ns.nspname") + " AND t.relname = $2 ORDER BY 2, 4, 6";
      break;
    case mkNone: break;
  }
  std::vector<std::vector<TDbValue>> rows;
  // mkNone leaves the text empty; no query runs and the cursor has no rows.
  if (!sql.empty()) {
    auto cursor = Execute(sql, {TDbValue::Text(schema), TDbValue::Text(object)});
    std::vector<TDbValue> row;
    while (cursor->Fetch(row)) rows.push_back(row);
  }
  return MetaCursor(kind, std::move(rows));
}

}  // namespace

std::unique_ptr<IPhysConnection> ConnectPG(const TConnectParams& p) {
  auto api = std::make_shared<TPgApi>(LoadVendorLib(kId, DriverDefaultVendorLibs(kId)));
  std::string database = rtl::Trim(p.Get("Database"));
  std::vector<std::pair<std::string, std::string>> kv;
  // Blank settings are left out, so that libpq applies its own defaults for them.
  auto put = [&](const char* key, std::string value) {
    value = rtl::Trim(value);
    if (!value.empty()) kv.emplace_back(key, value);
  };
  put("host", p.Get("Server"));
  put("port", p.Get("Port"));
  // Without a database the connection reaches the server through its maintenance database.
  put("dbname", database.empty() ? "postgres" : database);
  put("user", p.Get("User_Name"));
  // Bypasses put because trimming could remove spaces that belong to the password.
  if (!p.Get("Password").empty()) kv.emplace_back("password", p.Get("Password"));
  put("connect_timeout", p.Get("LoginTimeout"));
  put("client_encoding", p.Get("CharacterSet"));
  put("application_name", p.Get("ApplicationName"));
  put("sslmode", p.Get("SSLMode"));
  // These pointers lead into the strings of kv, so they are taken only once kv is complete; adding
  // to it later could move the strings.
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : kv) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // The two arrays run in parallel and end with a null. The final 0 makes libpq take dbname
  // literally instead of expanding it as a connection string.
  PGconn* pg = api->connectdbParams(keys.data(), values.data(), 0);
  if (!pg) RaiseEngineError(kId, ekOther, 0, {}, "out of memory");
  // A failed attempt still returns an object that must be finished, and the message is copied
  // first because it belongs to that object.
  if (api->status(pg) != CONNECTION_OK) {
    std::string msg = rtl::Trim(api->errorMessage(pg));
    api->finish(pg);
    // There is no result here to take an SQLSTATE from, so the kind is found in the English
    // message text. A message saying that a database does not exist gives ekObjNotExists; unknown
    // wording gives ekServerGone.
    TFDCommandExceptionKind kind = msg.find("password authentication failed") != std::string::npos
                                       ? ekUserPwdInvalid
                                       : msg.find("does not exist") != std::string::npos ? ekObjNotExists : ekServerGone;
    RaiseEngineError(kId, kind, 0, {}, msg);
  }
  api->setNoticeProcessor(pg, NoNotices, nullptr);
  // From here the object owns pg, so an error in the SET below still closes the connection.
  auto conn = std::make_unique<TPgConnection>(api, pg, database);
  // Row parses dates and timestamps from text, and the server's or the user's own default style
  // could be a different one.
  conn->Execute("SET DateStyle = ISO", {});
  return conn;
}

}  // namespace db::detail
