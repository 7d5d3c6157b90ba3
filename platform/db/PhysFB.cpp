// The Firebird and InterBase driver over the client library's C interface (isc_* calls), loaded at run time.
// Statements run in their own transaction unless the connection has one open, as the client's auto-commit does.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "db/Phys.h"
#include "db/detail/Phys.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace db::detail {

namespace {

// The parts of the client's C interface that this driver uses.
using ISC_STATUS = intptr_t;
using FbHandle = unsigned int;
// Used here as a BLOB id: the row or parameter holds these eight bytes, and the content is read or
// written through separate calls.
struct ISC_QUAD {
  int32_t High;
  uint32_t Low;
};
// The client library reads and writes this struct directly, so field order, types and array sizes
// must match its C header exactly.
struct XSQLVAR {
  short sqltype, sqlscale, sqlsubtype, sqllen;
  char* sqldata;
  short* sqlind;
  short sqlname_length;
  char sqlname[32];
  short relname_length;
  char relname[32];
  short ownname_length;
  char ownname[32];
  short aliasname_length;
  char aliasname[32];
};
// A header followed by a variable number of XSQLVAR entries, of which one is declared. sqln is the
// number of entries there is room for; sqld is the number the statement needs, and it can be
// larger.
struct XSQLDA {
  short version;
  char sqldaid[8];
  int32_t sqldabc;
  short sqln, sqld;
  XSQLVAR sqlvar[1];
};
// These codes are even. The lowest bit of sqltype is a separate flag saying that the null
// indicator is in use, hence the "& ~1" before comparisons and the "| 1" on parameters.
enum : short {
  SQL_VARYING = 448, SQL_TEXT = 452, SQL_DOUBLE = 480, SQL_FLOAT = 482, SQL_LONG = 496, SQL_SHORT = 500,
  SQL_TIMESTAMP = 510, SQL_BLOB = 520, SQL_D_FLOAT = 530, SQL_ARRAY = 540, SQL_QUAD = 550, SQL_TYPE_TIME = 560,
  SQL_TYPE_DATE = 570, SQL_INT64 = 580, SQL_BOOLEAN = 32764, SQL_NULL = 32766
};
enum : char {
  dpb_version1 = 1, dpb_user_name = 28, dpb_password = 29, dpb_lc_ctype = 48, dpb_connect_timeout = 57,
  dpb_sql_dialect = 63
};
enum : char { info_sql_stmt_type = 21, info_sql_records = 23, info_end = 1 };
enum : char { info_req_update_count = 13, info_req_delete_count = 14, info_req_insert_count = 16 };
constexpr unsigned short kDialect = 3;
constexpr int kOctets = 1;   // character set of binary text columns
constexpr int kStmtExecProcedure = 8;

using AttachFn = ISC_STATUS (*)(ISC_STATUS*, short, const char*, FbHandle*, short, const char*);
using DetachFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*);
using StartFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, short, ...);
using EndFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*);
using AllocFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, FbHandle*);
using PrepareFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, FbHandle*, unsigned short, const char*, unsigned short, XSQLDA*);
using DescribeFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, unsigned short, XSQLDA*);
using ExecuteFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, FbHandle*, unsigned short, const XSQLDA*);
using Execute2Fn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, FbHandle*, unsigned short, const XSQLDA*, const XSQLDA*);
using FetchFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, unsigned short, const XSQLDA*);
using FreeFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, unsigned short);
using InfoFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, short, const char*, short, char*);
using InterpretFn = int32_t (*)(char*, unsigned int, const ISC_STATUS**);
using SqlcodeFn = int32_t (*)(const ISC_STATUS*);
using OpenBlobFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, FbHandle*, FbHandle*, ISC_QUAD*, short, const unsigned char*);
using GetSegmentFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, unsigned short*, unsigned short, char*);
using PutSegmentFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*, unsigned short, const char*);
using CloseBlobFn = ISC_STATUS (*)(ISC_STATUS*, FbHandle*);

// The entry points bound once per connection attempt. Lib is held beside them because the function
// pointers are valid only while the library is loaded.
struct TFbApi {
  std::shared_ptr<TVendorLib> Lib;
  AttachFn attach;
  DetachFn detach;
  StartFn start;
  EndFn commit, rollback;
  AllocFn alloc;
  PrepareFn prepare;
  DescribeFn describe, describeBind;
  ExecuteFn execute;
  Execute2Fn execute2;
  FetchFn fetch;
  FreeFn free;
  InfoFn info;
  InterpretFn interpret;
  SqlcodeFn sqlcode;
  OpenBlobFn openBlob, createBlob;
  GetSegmentFn getSegment;
  PutSegmentFn putSegment;
  CloseBlobFn closeBlob;

  explicit TFbApi(std::shared_ptr<TVendorLib> lib) : Lib(std::move(lib)) {
    Lib->Bind(attach, "isc_attach_database");
    Lib->Bind(detach, "isc_detach_database");
    Lib->Bind(start, "isc_start_transaction");
    Lib->Bind(commit, "isc_commit_transaction");
    Lib->Bind(rollback, "isc_rollback_transaction");
    Lib->Bind(alloc, "isc_dsql_allocate_statement");
    Lib->Bind(prepare, "isc_dsql_prepare");
    Lib->Bind(describe, "isc_dsql_describe");
    Lib->Bind(describeBind, "isc_dsql_describe_bind");
    Lib->Bind(execute, "isc_dsql_execute");
    Lib->Bind(execute2, "isc_dsql_execute2");
    Lib->Bind(fetch, "isc_dsql_fetch");
    Lib->Bind(free, "isc_dsql_free_statement");
    Lib->Bind(info, "isc_dsql_sql_info");
    Lib->Bind(interpret, "fb_interpret");
    Lib->Bind(sqlcode, "isc_sqlcode");
    Lib->Bind(openBlob, "isc_open_blob2");
    Lib->Bind(createBlob, "isc_create_blob2");
    Lib->Bind(getSegment, "isc_get_segment");
    Lib->Bind(putSegment, "isc_put_segment");
    Lib->Bind(closeBlob, "isc_close_blob");
  }
};

// The status vector a client call fills in. Callers judge success by the return value and use this
// for the details. Cleanup calls after a failure get a TStatus of their own, so that they do not
// overwrite the error about to be raised.
struct TStatus {
  ISC_STATUS V[20] = {0};
  bool Failed() const { return V[0] == 1 && V[1] != 0; }
};

// Builds the text by calling interpret until it returns no more; each call advances p to the next
// message, and the messages are joined by line breaks. The SQL code selects the exception kind,
// but the error code passed on is the engine's own, from V[1].
[[noreturn]] void RaiseStatus(const TFbApi& api, const std::string& driverId, const TStatus& st) {
  std::string text;
  const ISC_STATUS* p = st.V;
  char buf[1024];
  while (api.interpret(buf, sizeof buf, &p) > 0) {
    if (!text.empty()) text += "\n";
    text += buf;
  }
  int code = api.sqlcode(st.V);
  TFDCommandExceptionKind kind = ekOther;
  // The password test has to come before the general -902 case, because the same SQL code covers
  // both a refused login and a lost connection.
  if (code == -803) kind = ekUKViolated;
  else if (code == -530) kind = ekFKViolated;
  else if (code == -204) kind = ekObjNotExists;
  else if (code == -902 && text.find("password") != std::string::npos) kind = ekUserPwdInvalid;
  else if (code == -902 || code == -901) kind = ekServerGone;
  else if (code == -913) kind = ekRecordLocked;
  RaiseEngineError(driverId, kind, static_cast<int>(st.V[1]), {}, text.empty() ? "Firebird call failed" : text);
}

// An XSQLDA with room for n variables.
struct TSqlda {
  std::vector<char> Mem;
  explicit TSqlda(int n) { Resize(n); }
  // XSQLDA already contains one entry, so room for 3 variables is its size plus 2 more. Resizing
  // zeroes the whole block, so the statement must be described again afterwards.
  void Resize(int n) {
    n = std::max(n, 1);
    Mem.assign(sizeof(XSQLDA) + (n - 1) * sizeof(XSQLVAR), 0);
    Da()->version = 1;
    Da()->sqln = static_cast<short>(n);
  }
  // Computed from Mem at each call and never stored, so a copied TSqlda points at its own memory.
  // A pointer obtained before Resize must not be used after it.
  XSQLDA* Da() { return reinterpret_cast<XSQLDA*>(Mem.data()); }
};

// Integers with a negative scale are NUMERIC or DECIMAL values and map to ftFMTBcd. Text in the
// octets character set is binary and maps to the byte types.
TFieldType TypeOf(const XSQLVAR& v) {
  switch (v.sqltype & ~1) {
    case SQL_TEXT: return v.sqlsubtype == kOctets ? ftBytes : ftFixedWideChar;
    case SQL_VARYING: return v.sqlsubtype == kOctets ? ftVarBytes : ftWideString;
    case SQL_SHORT: return v.sqlscale < 0 ? ftFMTBcd : ftSmallint;
    case SQL_LONG: return v.sqlscale < 0 ? ftFMTBcd : ftInteger;
    case SQL_INT64: return v.sqlscale < 0 ? ftFMTBcd : ftLargeint;
    case SQL_FLOAT: return ftSingle;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return ftFloat;
    case SQL_TIMESTAMP: return ftDateTime;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_BLOB: return v.sqlsubtype == 1 ? ftWideMemo : ftBlob;
    case SQL_BOOLEAN: return ftBoolean;
    default: return ftWideString;
  }
}

// INT32_MIN as the date means "time only" and leaves the date fields as they are by default. Day
// 15018 is 1899-12-30, the day DecodeDate counts from. Time is in ten-thousandths of a second:
// 450305000 gives 12:30:30 with 500 milliseconds.
TSQLTimeStamp FromIsc(int32_t date, uint32_t time) {
  TSQLTimeStamp ts;
  if (date != INT32_MIN) {
    rtl::DecodeDate(static_cast<double>(date) - 15018.0, ts.Year, ts.Month, ts.Day);  // days since 1858-11-17
  }
  ts.Hour = static_cast<int>(time / 36000000u);
  ts.Minute = static_cast<int>(time / 600000u % 60);
  ts.Second = static_cast<int>(time / 10000u % 60);
  ts.Fractions = static_cast<int>(time % 10000u / 10);
  return ts;
}

// Inserts the decimal point without going through floating point. For 5 with scale -2, two zeros
// are put in front to give "005", then the point makes it "0.05". The scale must be negative; Row
// checks that. Negating as unsigned keeps the smallest int64_t from overflowing.
std::string ScaledText(int64_t v, int scale) {
  bool neg = v < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string digits = std::to_string(u);
  int places = -scale;
  if (static_cast<int>(digits.size()) <= places) digits.insert(0, places - digits.size() + 1, '0');
  digits.insert(digits.size() - places, ".");
  return (neg ? "-" : "") + digits;
}

class TFbConnection;

// One statement and its result. Start binds, executes and leaves one of three states: an open
// cursor, a single waiting row, or finished. It refers to the connection without owning it, so the
// connection must outlive the cursor.
class TFbCursor : public IPhysCursor {
 public:
  TFbCursor(TFbConnection& conn, FbHandle stmt, FbHandle tr, bool ownTr) : FConn(conn), FStmt(stmt), FTr(tr), FOwnTr(ownTr) {}
  ~TFbCursor() override;
  void Start(const TBindValues& values, TSqlda& out);
  const std::vector<TColumnDesc>& Columns() const override { return FColumns; }
  int64_t RowsAffected() const override { return FAffected; }
  bool Fetch(std::vector<TDbValue>& row) override;

 private:
  void Finish(bool commit);
  std::vector<TDbValue> Row();

  TFbConnection& FConn;
  FbHandle FStmt;
  // Either the cursor's own transaction or a copy of the connection's handle. FOwnTr tells which,
  // and only an owned transaction is ended by the cursor.
  FbHandle FTr;
  bool FOwnTr;
  bool FOpen = false;        // a select cursor is open
  bool FSingleton = false;   // one row from an executed procedure is waiting
  TSqlda FOut{1};
  // The sqldata pointers in FOut point into these buffers and the sqlind pointers into FInd, so
  // neither may be resized once Start has bound them.
  std::vector<std::vector<char>> FBuffers;
  std::vector<short> FInd;
  std::vector<TColumnDesc> FColumns;
  // Stays -1 when rows are returned or the count could not be obtained.
  int64_t FAffected = -1;
};

class TFbConnection : public IPhysConnection {
 public:
  TFbConnection(std::shared_ptr<TFbApi> api, std::string driverId, FbHandle db)
      : FApi(std::move(api)), FDriverId(std::move(driverId)), FDb(db) {}
  // An open transaction is rolled back first, because Firebird refuses to detach while one is
  // active. Errors are dropped, as a destructor has no caller to report them to.
  ~TFbConnection() override {
    TStatus st;
    if (FTr) FApi->rollback(st.V, &FTr);
    FApi->detach(st.V, &FDb);
  }
  const TSqlDialect& Dialect() const override { return FDialect; }

  // Allocates and prepares the statement here, then lets the cursor bind and execute it. With no
  // transaction open on the connection, a new one is started and handed to the cursor, which ends
  // it.
  std::unique_ptr<IPhysCursor> Execute(const std::string& sql, const TBindValues& values) override {
    TStatus st;
    bool ownTr = FTr == 0;
    FbHandle tr = FTr;
    if (ownTr) Start(tr);
    FbHandle stmt = 0;
    // No cursor exists yet to clean up, so a transaction started above has to be ended by hand.
    if (FApi->alloc(st.V, &FDb, &stmt)) {
      EndOwn(tr, ownTr);
      RaiseStatus(*FApi, FDriverId, st);
    }
    // The cursor takes over the statement and transaction before anything else can throw; from
    // here on its destructor releases both when an error is raised.
    auto cursor = std::make_unique<TFbCursor>(*this, stmt, tr, ownTr);
    TSqlda out(1);
    // The length is passed as an unsigned short, so a longer statement would be cut off silently
    // by the cast below.
    if (sql.size() > 65535) RaiseEngineError(FDriverId, ekOther, 0, {}, "The statement is longer than 65535 bytes");
    if (FApi->prepare(st.V, &tr, &stmt, static_cast<unsigned short>(sql.size()), sql.data(), kDialect, out.Da()))
      RaiseStatus(*FApi, FDriverId, st);
    cursor->Start(values, out);
    return cursor;
  }

  void StartTransaction() override { Start(FTr); }
  void Commit() override { End(FTr, true); }
  void Rollback() override { End(FTr, false); }
  std::unique_ptr<IPhysCursor> Meta(TFDPhysMetaInfoKind kind, const std::string& schema,
                                    const std::string& object) override;

  void Start(FbHandle& tr) {
    TStatus st;
    // The null pointer is cast because the arguments go through "...", where a plain NULL or 0
    // might be passed with the wrong size. No parameter block is given, so the server's default
    // transaction settings apply.
    if (FApi->start(st.V, &tr, short(1), &FDb, short(0), static_cast<const char*>(nullptr)))
      RaiseStatus(*FApi, FDriverId, st);
  }
  // Clears the handle on success and failure alike, so a new transaction can be started
  // afterwards. If the commit fails, the transaction is rolled back to avoid leaving it open, and
  // the first error is the one raised.
  void End(FbHandle& tr, bool commit) {
    TStatus st;
    ISC_STATUS rc = commit ? FApi->commit(st.V, &tr) : FApi->rollback(st.V, &tr);
    if (rc) {
      TStatus ignored;
      FApi->rollback(ignored.V, &tr);
      tr = 0;
      RaiseStatus(*FApi, FDriverId, st);
    }
    tr = 0;
  }
  void EndOwn(FbHandle tr, bool own) {
    if (own && tr) {
      TStatus st;
      FApi->rollback(st.V, &tr);
    }
  }

  TFbApi& Api() { return *FApi; }
  const std::string& DriverId() const { return FDriverId; }
  FbHandle& Db() { return FDb; }

 private:
  std::shared_ptr<TFbApi> FApi;
  std::string FDriverId;
  FbHandle FDb;
  FbHandle FTr = 0;
  TSqlDialect FDialect;
};

// Releases the statement before ending the transaction. After Finish or a failed Fetch, FTr is
// already 0 for an owned transaction, so it is not ended twice.
TFbCursor::~TFbCursor() {
  TStatus st;
  if (FStmt) FConn.Api().free(st.V, &FStmt, 2);
  if (FOwnTr && FTr) {
    try {
      FConn.End(FTr, true);
    } catch (...) {
      // the rows were read; a failing commit of a read has nothing to undo
    }
  }
}

// Closes an open cursor and ends an owned transaction; a transaction belonging to the connection
// is left running. FOpen is cleared before End, which may raise. The statement itself stays
// allocated until the destructor.
void TFbCursor::Finish(bool commit) {
  TStatus st;
  if (FOpen) FConn.Api().free(st.V, &FStmt, 1);
  FOpen = false;
  if (FOwnTr && FTr) FConn.End(FTr, commit);
}

// Works in a fixed order: describe the parameters, convert the values, bind the output buffers,
// then execute. BLOB parameters have to be written before execution because the statement receives
// just their ids.
void TFbCursor::Start(const TBindValues& values, TSqlda& out) {
  TFbApi& api = FConn.Api();
  TStatus st;
  // Parameters: every value goes as text that the server converts to the parameter's type; BLOB parameters get
  // a BLOB written first.
  TSqlda in(static_cast<int>(std::max<size_t>(values.size(), 1)));
  if (api.describeBind(st.V, &FStmt, kDialect, in.Da())) RaiseStatus(api, FConn.DriverId(), st);
  // There is room for as many markers as there are values. More markers than that need a second
  // describe, which then yields the real count for the mismatch check below.
  if (in.Da()->sqld > in.Da()->sqln) {
    in.Resize(in.Da()->sqld);
    if (api.describeBind(st.V, &FStmt, kDialect, in.Da())) RaiseStatus(api, FConn.DriverId(), st);
  }
  if (in.Da()->sqld != static_cast<short>(values.size()))
    RaiseEngineError(FConn.DriverId(), ekInvalidParams, 0, {},
                     rtl::Format("The statement has %d parameter markers, %d values were given", in.Da()->sqld,
                                 static_cast<int>(values.size())));
  // All three vectors get their final size before the loop, because the parameter entries keep
  // pointers into them until the statement has run.
  std::vector<std::string> texts(values.size());
  std::vector<ISC_QUAD> quads(values.size());
  std::vector<short> inds(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    XSQLVAR& v = in.Da()->sqlvar[i];
    const TDbValue& val = values[i];
    v.sqlind = &inds[i];
    if (val.IsNull()) {
      inds[i] = -1;
      // Setting the lowest bit makes the server look at the indicator, even for a parameter
      // described as not nullable.
      v.sqltype = static_cast<short>((v.sqltype & ~1) | 1);
      v.sqldata = nullptr;
      continue;
    }
    inds[i] = 0;
    std::string s;
    switch (val.Kind()) {
      case TDbValue::vkBoolean: s = val.AsBoolean() ? "TRUE" : "FALSE"; break;
      case TDbValue::vkFloat: {
        char buf[40];
        // Seventeen significant digits are enough to restore any double exactly; 0.1 is sent as
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", val.AsFloat());
        s = buf;
        break;
      }
      case TDbValue::vkTimeStamp: s = FormatTimeStamp(val.AsSQLTimeStamp(), ftDateTime); break;
      default: s = val.AsBytes(); break;
    }
    texts[i] = std::move(s);
    if ((v.sqltype & ~1) == SQL_BLOB) {
      FbHandle blob = 0;
      // The BLOB is created in the statement's own transaction, and its new id is stored in
      // quads[i]. An empty value writes no segments but still creates a BLOB, so it stays distinct
      // from null.
      if (api.createBlob(st.V, &FConn.Db(), &FTr, &blob, &quads[i], 0, nullptr)) RaiseStatus(api, FConn.DriverId(), st);
      // A segment's length is an unsigned short, so the content goes in pieces: 70000 bytes are
      // sent as 32768, 32768 and 4464.
      for (size_t pos = 0; pos < texts[i].size(); pos += 32768) {
        unsigned short len = static_cast<unsigned short>(std::min<size_t>(32768, texts[i].size() - pos));
        if (api.putSegment(st.V, &blob, len, texts[i].data() + pos)) {
          TStatus ignored;
          api.closeBlob(ignored.V, &blob);
          RaiseStatus(api, FConn.DriverId(), st);
        }
      }
      if (api.closeBlob(st.V, &blob)) RaiseStatus(api, FConn.DriverId(), st);
      v.sqldata = reinterpret_cast<char*>(&quads[i]);
      v.sqltype = SQL_BLOB | 1;
    } else {
      if (texts[i].size() > 32765) RaiseEngineError(FConn.DriverId(), ekInvalidParams, 0, {}, "A parameter value is longer than 32765 bytes");
      // Replaces the described type by text. Subtype and scale described the original type and are
      // cleared with it. The pointer is taken from texts[i], not from s, whose content has been
      // moved away.
      v.sqltype = SQL_TEXT | 1;
      v.sqlsubtype = 0;
      v.sqlscale = 0;
      v.sqllen = static_cast<short>(texts[i].size());
      v.sqldata = texts[i].data();
    }
  }
  // Output columns.
  if (out.Da()->sqld > out.Da()->sqln) {
    // Prepare was given room for one column. A query with 5 columns reports sqld 5 against sqln 1,
    // so the block is enlarged and described again.
    out.Resize(out.Da()->sqld);
    if (api.describe(st.V, &FStmt, kDialect, out.Da())) RaiseStatus(api, FConn.DriverId(), st);
  }
  // The copy comes before the buffers are bound, so the pointers set below belong to the
  // descriptor that fetch will use.
  FOut = out;
  int n = FOut.Da()->sqld;
  FBuffers.resize(n);
  FInd.resize(n);
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = FOut.Da()->sqlvar[i];
    // The alias is not relied on to end with a zero byte; its length is limited to 0 to 32, the
    // size of the array.
    std::string name(v.aliasname, std::min<int>(std::max<int>(v.aliasname_length, 0), 32));
    FColumns.push_back({name, TypeOf(v), 0});
    // A varying column starts with a two-byte length, so 20 bytes of text need a buffer of 22. The
    // others get at least 8 bytes, enough for the largest fixed-size type read in Row.
    size_t size = (v.sqltype & ~1) == SQL_VARYING ? v.sqllen + 2 : std::max<int>(v.sqllen, 8);
    FBuffers[i].assign(size, 0);
    v.sqldata = FBuffers[i].data();
    v.sqlind = &FInd[i];
  }
  char item = info_sql_stmt_type, buf[16] = {0};
  api.info(st.V, &FStmt, 1, &item, sizeof buf, buf);
  // The answer is the item code, a two-byte length, then the value with its lowest byte first, so
  // buf[3] is enough for a small code. If the item is not echoed, the type is 0 and the statement
  // is treated as an ordinary one.
  int type = buf[0] == info_sql_stmt_type ? buf[3] : 0;
  const XSQLDA* inDa = values.empty() ? nullptr : in.Da();
  if (n > 0 && type == kStmtExecProcedure) {
    // A procedure with output delivers its single row during execution and opens no cursor, so the
    // row is written straight into the bound buffers and waits for the first Fetch.
    if (api.execute2(st.V, &FTr, &FStmt, kDialect, inDa, FOut.Da())) RaiseStatus(api, FConn.DriverId(), st);
    FSingleton = true;
    return;
  }
  if (api.execute(st.V, &FTr, &FStmt, kDialect, inDa)) RaiseStatus(api, FConn.DriverId(), st);
  if (n > 0) {
    // The transaction remains open while rows are being read; Fetch ends it after the last one.
    FOpen = true;
    return;
  }
  // Changed rows: the sum of the update, delete and insert counts.
  char records = info_sql_records, rb[64] = {0};
  if (!api.info(st.V, &FStmt, 1, &records, sizeof rb, rb) && rb[0] == info_sql_records) {
    int64_t total = 0;
    // The entries start behind the item code and its length. Each is a tag, a two-byte length and
    // the value: 13, 4, 0, 3, 0, 0, 0 adds 3 updated rows and moves p by 7. Tags other than the
    // three counts are skipped.
    for (int p = 3; p + 3 < static_cast<int>(sizeof rb) && rb[p] != info_end;) {
      char tag = rb[p];
      int len = static_cast<unsigned char>(rb[p + 1]) | (static_cast<unsigned char>(rb[p + 2]) << 8);
      int32_t value = 0;
      for (int k = 0; k < len && k < 4; ++k) value |= static_cast<int32_t>(static_cast<unsigned char>(rb[p + 3 + k])) << (8 * k);
      if (tag == info_req_update_count || tag == info_req_delete_count || tag == info_req_insert_count) total += value;
      p += 3 + len;
    }
    FAffected = total;
  }
  // Commits an owned transaction at once, so that a failing commit is raised to the caller of
  // Execute instead of being swallowed in the destructor.
  Finish(true);
}

// Converts the current contents of the output buffers into values. It must run before the
// transaction ends, since BLOB columns are read from the server here.
std::vector<TDbValue> TFbCursor::Row() {
  TFbApi& api = FConn.Api();
  std::vector<TDbValue> row;
  for (int i = 0; i < FOut.Da()->sqld; ++i) {
    XSQLVAR& v = FOut.Da()->sqlvar[i];
    if ((v.sqltype & 1) && FInd[i] < 0) {
      row.push_back(TDbValue::Null());
      continue;
    }
    const char* d = v.sqldata;
    // Copies the bytes instead of casting the pointer, because the char buffers carry no promise
    // of the type's alignment.
    auto get = [&](auto sample) {
      decltype(sample) x;
      std::memcpy(&x, d, sizeof x);
      return x;
    };
    TFieldType ft = FColumns[i].Type;
    switch (v.sqltype & ~1) {
      case SQL_TEXT: {
        // Fixed-length text is taken at its full length, including the blanks that pad it.
        std::string s(d, v.sqllen);
        row.push_back(ft == ftBytes ? TDbValue::Bytes(std::move(s)) : TDbValue::Text(std::move(s)));
        break;
      }
      case SQL_VARYING: {
        unsigned short len = get(static_cast<unsigned short>(0));
        std::string s(d + 2, std::min<int>(len, v.sqllen));
        row.push_back(ft == ftVarBytes ? TDbValue::Bytes(std::move(s)) : TDbValue::Text(std::move(s)));
        break;
      }
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64: {
        int64_t x = (v.sqltype & ~1) == SQL_SHORT  ? get(int16_t(0))
                    : (v.sqltype & ~1) == SQL_LONG ? get(int32_t(0))
                                                   : get(int64_t(0));
        // Scaled numbers travel as text to keep their exact digits: 12345 with scale -2 becomes
        // "123.45".
        row.push_back(v.sqlscale < 0 ? TDbValue::Text(ScaledText(x, v.sqlscale)) : TDbValue::Integer(x));
        break;
      }
      case SQL_FLOAT: row.push_back(TDbValue::Float(get(0.0f))); break;
      case SQL_DOUBLE:
      case SQL_D_FLOAT: row.push_back(TDbValue::Float(get(0.0))); break;
      case SQL_TIMESTAMP: {
        int32_t date = get(int32_t(0));
        uint32_t time;
        std::memcpy(&time, d + 4, 4);
        row.push_back(TDbValue::TimeStamp(FromIsc(date, time)));
        break;
      }
      case SQL_TYPE_DATE: row.push_back(TDbValue::TimeStamp(FromIsc(get(int32_t(0)), 0))); break;
      case SQL_TYPE_TIME: row.push_back(TDbValue::TimeStamp(FromIsc(INT32_MIN, get(uint32_t(0))))); break;
      case SQL_BOOLEAN: row.push_back(TDbValue::Boolean(d[0] != 0)); break;
      case SQL_BLOB: {
        ISC_QUAD q = get(ISC_QUAD{});
        TStatus st;
        FbHandle blob = 0;
        if (api.openBlob(st.V, &FConn.Db(), &FTr, &blob, &q, 0, nullptr)) RaiseStatus(api, FConn.DriverId(), st);
        std::string s;
        char seg[32768];
        for (;;) {
          unsigned short got = 0;
          ISC_STATUS rc = api.getSegment(st.V, &blob, &got, sizeof seg, seg);
          // The segment status means that the buffer was too small for the whole segment; the part
          // received is valid and the next call brings the rest. So it is appended like a complete
          // one.
          if (rc != 0 && st.V[1] != 335544366 /* segment */) {
            if (st.V[1] == 335544367 /* segstr_eof */) break;
            TStatus ignored;
            api.closeBlob(ignored.V, &blob);
            RaiseStatus(api, FConn.DriverId(), st);
          }
          s.append(seg, got);
        }
        api.closeBlob(st.V, &blob);
        row.push_back(ft == ftBlob ? TDbValue::Bytes(std::move(s)) : TDbValue::Text(std::move(s)));
        break;
      }
      default: row.push_back(TDbValue::Text(rtl::Format("<unsupported type %d>", v.sqltype & ~1))); break;
    }
  }
  return row;
}

// Returns the waiting procedure row once, or the next row of an open cursor. Once the result is
// exhausted or a fetch has failed, further calls return false.
bool TFbCursor::Fetch(std::vector<TDbValue>& row) {
  if (FSingleton) {
    FSingleton = false;
    row = Row();
    // Comes after Row because it ends an owned transaction, which reading a BLOB column still
    // needs.
    Finish(true);
    return true;
  }
  if (!FOpen) return false;
  TStatus st;
  ISC_STATUS rc = FConn.Api().fetch(st.V, &FStmt, kDialect, FOut.Da());
  // 100 is the client's answer for "no more rows", not an error.
  if (rc == 100) {
    Finish(true);
    return false;
  }
  if (rc != 0) {
    FOpen = false;
    // An owned transaction is rolled back and its handle cleared here, so that the destructor does
    // not commit it. The connection's own transaction is left for the caller to end.
    if (FOwnTr && FTr) {
      TStatus ignored;
      FConn.Api().rollback(ignored.V, &FTr);
      FTr = 0;
    }
    RaiseStatus(FConn.Api(), FConn.DriverId(), st);
  }
  row = Row();
  return true;
}

// Queries the RDB$ system tables through the ordinary Execute path, so it joins an open
// transaction if there is one. The selected columns must follow the order of MetaColumns. Names
// are trimmed because the system tables pad them with blanks, and compared with exact case.
std::unique_ptr<IPhysCursor> TFbConnection::Meta(TFDPhysMetaInfoKind kind, const std::string&, const std::string& object) {
  // Firebird has no schemas: every object belongs to the database.
  std::string sql;
  TBindValues args{TDbValue::Text(object)};
  switch (kind) {
    case mkCatalogs:
    case mkSchemas: return MetaCursor(kind, std::vector<std::vector<TDbValue>>{});
    case mkTables:
      // An empty object name lists all tables and views. The cast gives the first marker a type,
      // which it could not take from a comparison with a literal. Markers are positional, so the
      // name is passed twice.
      sql = "SELECT NULL, NULL, TRIM(RDB$RELATION_NAME), IIF(RDB$VIEW_BLR IS NULL, 'TABLE', 'VIEW') "
            "FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
            "AND (CAST(? AS VARCHAR(63)) = '' OR TRIM(RDB$RELATION_NAME) = ?) ORDER BY 3";
      args.push_back(TDbValue::Text(object));
      break;
    case mkTableFields:
      // Field positions count from 0 in the system tables and are reported from 1. A column is not
      // nullable if either the column itself or its domain says so.
      sql = "SELECT NULL, NULL, TRIM(rf.RDB$RELATION_NAME), TRIM(rf.RDB$FIELD_NAME), rf.RDB$FIELD_POSITION + 1, "
            "CASE f.RDB$FIELD_TYPE WHEN 7 THEN 'SMALLINT' WHEN 8 THEN 'INTEGER' WHEN 16 THEN 'BIGINT' "
            "WHEN 10 THEN 'FLOAT' WHEN 27 THEN 'DOUBLE PRECISION' WHEN 12 THEN 'DATE' WHEN 13 THEN 'TIME' "
            "WHEN 35 THEN 'TIMESTAMP' WHEN 14 THEN 'CHAR' WHEN 37 THEN 'VARCHAR' WHEN 261 THEN 'BLOB' "
            "WHEN 23 THEN 'BOOLEAN' ELSE 'OTHER' END, "
            "IIF(COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) = 0, 1, 0), CAST(rf.RDB$DEFAULT_SOURCE AS VARCHAR(8191)) "
            "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
            "WHERE TRIM(rf.RDB$RELATION_NAME) = ? ORDER BY rf.RDB$FIELD_POSITION";
      break;
    case mkIndexes:
      // The left join keeps indexes that belong to no constraint. Sorting by index name and then
      // position puts the columns of a composite index together in key order.
      sql = "SELECT NULL, NULL, TRIM(i.RDB$RELATION_NAME), TRIM(i.RDB$INDEX_NAME), "
            "CASE WHEN rc.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' THEN 'PRIMARY' WHEN i.RDB$UNIQUE_FLAG = 1 THEN 'UNIQUE' "
            "ELSE 'NON_UNIQUE' END, TRIM(s.RDB$FIELD_NAME), s.RDB$FIELD_POSITION + 1 FROM RDB$INDICES i "
            "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
            "LEFT JOIN RDB$RELATION_CONSTRAINTS rc ON rc.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
            "WHERE TRIM(i.RDB$RELATION_NAME) = ? ORDER BY 4, 7";
      break;
    case mkForeignKeys:
      // The last join pairs each column of the foreign key with the column at the same position in
      // the referenced key, so a two-column key gives two rows and not four.
      sql = "SELECT NULL, NULL, TRIM(rc.RDB$RELATION_NAME), TRIM(rc.RDB$CONSTRAINT_NAME), TRIM(s.RDB$FIELD_NAME), "
            "s.RDB$FIELD_POSITION + 1, NULL, TRIM(prc.RDB$RELATION_NAME), TRIM(ps.RDB$FIELD_NAME), "
            "TRIM(ref.RDB$UPDATE_RULE), TRIM(ref.RDB$DELETE_RULE) FROM RDB$RELATION_CONSTRAINTS rc "
            "JOIN RDB$REF_CONSTRAINTS ref ON ref.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME "
            "JOIN RDB$RELATION_CONSTRAINTS prc ON prc.RDB$CONSTRAINT_NAME = ref.RDB$CONST_NAME_UQ "
            "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME "
            "JOIN RDB$INDEX_SEGMENTS ps ON ps.RDB$INDEX_NAME = prc.RDB$INDEX_NAME "
            "AND ps.RDB$FIELD_POSITION = s.RDB$FIELD_POSITION "
            "WHERE rc.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND TRIM(rc.RDB$RELATION_NAME) = ? ORDER BY 4, 6";
      break;
    case mkNone: return MetaCursor(kind, std::vector<std::vector<TDbValue>>{});
  }
  auto cursor = Execute(sql, args);
  std::vector<std::vector<TDbValue>> rows;
  std::vector<TDbValue> row;
  while (cursor->Fetch(row)) {
    // Column 6 is COLUMN_NULLABLE, which the query returns as 1 or 0.
    if (kind == mkTableFields && row.size() > 6) row[6] = TDbValue::Boolean(row[6].AsLargeInt() != 0);
    rows.push_back(row);
  }
  return MetaCursor(kind, std::move(rows));
}

// Appends one entry as tag, length byte and content, so a six-letter user name takes 8 bytes. The
// single length byte is the reason for the 255 limit.
void PutDpb(std::string& dpb, char tag, const std::string& value, const std::string& driverId) {
  if (value.size() > 255) RaiseEngineError(driverId, ekInvalidParams, 0, {}, "A connection parameter is longer than 255 bytes");
  dpb += tag;
  dpb += static_cast<char>(value.size());
  dpb += value;
}

// Loads the library, builds the database name and the parameter block, and attaches. The driver id
// selects the default libraries and the name shown in errors; the rest is the same for both
// drivers.
std::unique_ptr<IPhysConnection> Connect(const std::string& driverId, const TConnectParams& p) {
  auto api = std::make_shared<TFbApi>(LoadVendorLib(driverId, DriverDefaultVendorLibs(driverId)));
  // A port without a server has no effect, since the database name is then used alone.
  std::string server = rtl::Trim(p.Get("Server")), port = rtl::Trim(p.Get("Port")), database = rtl::Trim(p.Get("Database"));
  // host/port:database, or the database alone for a local one.
  std::string name = server.empty() ? database : server + (port.empty() ? "" : "/" + port) + ":" + database;
  std::string dpb(1, dpb_version1);
  if (!rtl::Trim(p.Get("User_Name")).empty()) PutDpb(dpb, dpb_user_name, rtl::Trim(p.Get("User_Name")), driverId);
  // The password is not trimmed, unlike the user name and character set, so blanks at its ends
  // count.
  if (!p.Get("Password").empty()) PutDpb(dpb, dpb_password, p.Get("Password"), driverId);
  if (!rtl::Trim(p.Get("CharacterSet")).empty()) PutDpb(dpb, dpb_lc_ctype, rtl::Trim(p.Get("CharacterSet")), driverId);
  int timeout = p.GetInt("LoginTimeout", 0);
  if (timeout > 0) {
    dpb += dpb_connect_timeout;
    dpb += static_cast<char>(4);
    // Writes the timeout as four bytes, lowest first: 300 becomes 44, 1, 0, 0.
    for (int k = 0; k < 4; ++k) dpb += static_cast<char>((timeout >> (8 * k)) & 0xff);
  }
  // The name's length is passed as a signed short, whose largest value is 32767.
  if (name.size() > 32767) RaiseEngineError(driverId, ekInvalidParams, 0, {}, "The database name is too long");
  TStatus st;
  FbHandle db = 0;
  if (api->attach(st.V, static_cast<short>(name.size()), name.data(), &db, static_cast<short>(dpb.size()), dpb.data()))
    RaiseStatus(*api, driverId, st);
  return std::make_unique<TFbConnection>(api, driverId, db);
}

}  // namespace

std::unique_ptr<IPhysConnection> ConnectFB(const TConnectParams& p) { return Connect("FB", p); }
std::unique_ptr<IPhysConnection> ConnectIB(const TConnectParams& p) { return Connect("IB", p); }

}  // namespace db::detail
