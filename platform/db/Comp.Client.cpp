// Connections, queries and metadata queries.
#include "db/Comp.Client.h"

#include <chrono>

#include "db/detail/Phys.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace db {

// Implements connections, data sets and queries on top of a driver's physical connection and
// cursor. A query resolves its named parameters, runs on the connection and gets a cursor, from
// which the data set loads one row at a time into its fields. Closing a connection closes its data
// sets, and destroying either side detaches it from the other. Running a statement and fetching a
// row count as busy through TBusy; AbortJob uses that count and an abort flag to stop work from
// another thread, and the flag stays set until ResetAbort.
TFDConnection::TFDConnection() = default;

TFDConnection::~TFDConnection() {
  Close();
  // SetConnection(nullptr) detaches each data set while the loop runs, so the loop walks a copy.
  // The data sets may outlive the connection and keep no pointer to it.
  for (TFDDataSet* ds : std::set<TFDDataSet*>(FDataSets)) ds->SetConnection(nullptr);
}

std::string TFDConnection::DriverName() const { return rtl::Trim(detail::TConnectParams(FParams).Get("DriverID")); }

bool TFDConnection::Connected() const { return FPhys != nullptr; }

void TFDConnection::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value) {
    std::string id = DriverName();
    const detail::TDriverEntry* driver = detail::FindDriver(id);
    if (!driver) {
      std::string names;
      for (const auto& n : FDManager().DriverNames()) names += (names.empty() ? "" : ", ") + n;
      detail::RaiseLayerError({}, er_FD_UnknownDriver,
                              rtl::Format("Driver ID [%s] is not defined. Known drivers: %s", id, names));
    }
    // Connects before taking the lock, so a slow login does not hold up AbortJob. If it throws,
    // FPhys is still null and the object stays disconnected.
    std::unique_ptr<detail::IPhysConnection> phys = driver->Connect(detail::TConnectParams(FParams));
    std::lock_guard guard(FAbortLock);
    FPhys = std::move(phys);
    FInTransaction = false;
    return;
  }
  // The data sets go first, because their cursors came from the physical connection that is about
  // to be destroyed.
  for (TFDDataSet* ds : std::set<TFDDataSet*>(FDataSets)) ds->Close();
  if (FInTransaction) {
    try {
      FPhys->Rollback();
    } catch (...) {
      // the connection goes away whatever the server says
    }
    FInTransaction = false;
  }
  std::unique_ptr<detail::IPhysConnection> phys;
  {
    // Just the pointer moves under the lock. The physical connection is destroyed when phys leaves
    // scope, after the lock is released.
    std::lock_guard guard(FAbortLock);
    phys = std::move(FPhys);
  }
}

// Sets the flag first, so that new commands are refused, then cancels the running one. With 100
// attempts and waits of up to 100 ms it waits about 10 seconds at most, and it returns true even
// if the command is still running then. False means that there is no connection or that the driver
// did not take the cancel.
bool TFDConnection::AbortJob() {
  FAbort.store(true);
  std::unique_lock lock(FAbortLock);
  if (!FPhys) return false;
  // A cancel that reaches the server before the command does is lost, so it goes again while one runs; a
  // server that never stops the command is given up on after a while.
  for (int attempt = 0; attempt < 100 && FBusy.load() > 0; ++attempt) {
    if (!FPhys->Cancel()) return false;
    // The wait gives up FAbortLock, which LeaveBusy needs in order to lower the count.
    if (FIdle.wait_for(lock, std::chrono::milliseconds(100), [&] { return FBusy.load() == 0; })) break;
  }
  return true;
}

// Until this is called, each new TBusy throws er_FD_Aborted, so every later command and fetch
// fails too.
void TFDConnection::ResetAbort() { FAbort.store(false); }

// Counted before the abort flag is read, while AbortJob sets the flag before it counts: one of them sees the other.
TFDConnection::TBusy::TBusy(TFDConnection& connection, bool fetching) : FConnection(connection) {
  FConnection.FBusy.fetch_add(1);
  if (!FConnection.FAbort.load()) return;
  // A constructor that throws gets no destructor call, so the count is taken back here.
  FConnection.LeaveBusy();
  detail::RaiseEngineError(FConnection.DriverName(), ekCmdAborted, er_FD_Aborted, {},
                           fetching ? "The command was cancelled while its rows were read"
                                    : "The command was cancelled before it ran");
}

TFDConnection::TBusy::~TBusy() { FConnection.LeaveBusy(); }

void TFDConnection::LeaveBusy() {
  {
    // Lowered under the lock, so AbortJob cannot miss the notification between testing the count
    // and starting to wait.
    std::lock_guard guard(FAbortLock);
    FBusy.fetch_sub(1);
  }
  FIdle.notify_all();
}

// The reference is good only until the connection is closed.
detail::IPhysConnection& TFDConnection::Phys() {
  if (!FPhys) detail::RaiseLayerError({}, er_FD_NotConnected, "Connection is not active");
  return *FPhys;
}

void TFDConnection::StartTransaction() {
  detail::IPhysConnection& p = Phys();
  if (FInTransaction)
    detail::RaiseLayerError({}, er_FD_NotSupported, "A transaction is already active; nested transactions are not supported");
  p.StartTransaction();
  // Set after the server has accepted; if the call throws, no transaction is recorded.
  FInTransaction = true;
}

void TFDConnection::Commit() {
  detail::IPhysConnection& p = Phys();
  if (!FInTransaction) detail::RaiseLayerError({}, er_FD_NoTransaction, "No active transaction to commit");
  // Whatever the server answers, the transaction is over: a commit the server refused is rolled back, so that
  // the connection does not stay inside a transaction that nobody knows of.
  FInTransaction = false;
  try {
    p.Commit();
  } catch (...) {
    try {
      p.Rollback();
    } catch (...) {
      // the commit's error is the one to report
    }
    throw;
  }
}

void TFDConnection::Rollback() {
  detail::IPhysConnection& p = Phys();
  if (!FInTransaction) detail::RaiseLayerError({}, er_FD_NoTransaction, "No active transaction to roll back");
  // Cleared first, so a rollback that throws still ends the transaction here and closing the
  // connection does not try it again.
  FInTransaction = false;
  p.Rollback();
}

// With ParamCreate on, a text that contains parameters fails with er_FD_ParamNoValue, as the query
// is local and nobody can give them values.
int64_t TFDConnection::ExecSQL(const std::string& sql) {
  TFDQuery q;
  q.SetConnection(this);
  q.SetSQL(sql);
  q.ExecSQL();
  return q.RowsAffected();
}

TDbValue TFDConnection::ExecSQLScalar(const std::string& sql) {
  TFDQuery q;
  q.SetConnection(this);
  q.SetSQL(sql);
  q.Open();
  // An empty result gives Null, just like a row whose first value is NULL.
  if (q.Eof() || q.FieldCount() == 0) return TDbValue::Null();
  return q.Fields(0).Value();
}

TFDDataSet::TFDDataSet() = default;
TFDDataSet::~TFDDataSet() { SetConnection(nullptr); }

void TFDDataSet::SetConnection(TFDConnection* connection) {
  if (connection == FConnection) return;
  // The open cursor belongs to the old connection, so it has to go before the switch.
  Close();
  if (FConnection) FConnection->Detach(this);
  FConnection = connection;
  if (FConnection) FConnection->Attach(this);
}

TFDConnection& TFDDataSet::RequireConnection() {
  if (!FConnection) detail::RaiseLayerError({}, er_FD_NotConnected, "Connection is not defined for the data set");
  return *FConnection;
}

// Destroys the TField objects, so a reference from Fields or FieldByName does not survive a close
// or a reopen. FEof becomes true, which ends a read loop at once on a closed data set.
void TFDDataSet::Close() {
  FCursor.reset();
  FFields.clear();
  FActive = false;
  FEof = true;
}

// Expects a closed data set, since it appends to FFields without clearing it; the callers get
// there through Close. The first row is loaded here, so an empty result is active and at Eof right
// away.
void TFDDataSet::OpenCursor(std::unique_ptr<detail::IPhysCursor> cursor) {
  FCursor = std::move(cursor);
  for (const auto& c : FCursor->Columns()) FFields.push_back(std::make_unique<TField>(c.Name, c.Type, c.Size));
  FActive = true;
  FEof = false;
  Fetch();
}

void TFDDataSet::Fetch() {
  std::vector<TDbValue> row;
  bool fetched = false;
  if (FCursor) {
    // Covers the driver call alone, and throws before it if an abort is pending.
    TFDConnection::TBusy busy(RequireConnection(), true);
    fetched = FCursor->Fetch(row);
  }
  if (!fetched) {
    // The fields are left as they are, so after the end they still hold the last row's values.
    FEof = true;
    FCursor.reset();  // a finished statement gives its resources back at once
    return;
  }
  for (size_t i = 0; i < FFields.size(); ++i) FFields[i]->SetValue(i < row.size() ? std::move(row[i]) : TDbValue());
}

void TFDDataSet::Next() {
  if (!FActive || FEof) return;
  Fetch();
}

TField& TFDDataSet::Fields(int index) {
  if (index < 0 || index >= FieldCount()) throw EDatabaseError(rtl::Format("Field index %d out of bounds", index));
  return *FFields[index];
}

// Ignores case and returns the first match, so of two columns with the same name the second is
// reachable by index only.
TField* TFDDataSet::FindField(std::string_view name) {
  for (auto& f : FFields)
    if (rtl::SameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TFDDataSet::FieldByName(std::string_view name) {
  if (TField* f = FindField(name)) return *f;
  throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

TFDQuery::TFDQuery() = default;
// The base destructor calls SetConnection again, finds no connection and returns at once.
TFDQuery::~TFDQuery() { SetConnection(nullptr); }
TFDMetaInfoQuery::TFDMetaInfoQuery() = default;
TFDMetaInfoQuery::~TFDMetaInfoQuery() { SetConnection(nullptr); }

void TFDQuery::SetSQL(const std::string& sql) {
  Close();
  FSQL = sql;
  TParams old;
  // Keeps the old parameters aside, so that a value given to id survives a new text that names id
  // again; names that are gone are dropped.
  std::swap(old, FParams);
  // The connection's server decides what is a parameter; without one any server may be meant.
  detail::TSqlDialect generic;
  generic.Backquotes = true;
  const detail::TSqlDialect& dialect =
      Connection() && Connection()->Connected() ? Connection()->Phys().Dialect() : generic;
  for (const auto& name : detail::ParseParams(sql, dialect).Names) {
    TParam& p = FParams.Add(name);
    if (TParam* was = old.FindParam(name); was && was->Assigned()) p = *was;
  }
}

std::unique_ptr<detail::IPhysCursor> TFDQuery::Execute() {
  TFDConnection& conn = RequireConnection();
  detail::IPhysConnection& phys = conn.Phys();
  Close();
  // With ParamCreate off the text goes to the driver untouched and without values.
  if (!conn.ResourceOptions().ParamCreate) {
    TFDConnection::TBusy busy(conn);
    return phys.Execute(FSQL, {});
  }
  const detail::TSqlDialect& dialect = phys.Dialect();
  // Parsed again here, because SetSQL may have run before the connection was open and used the
  // generic dialect.
  detail::TParsedSql parsed = detail::ParseParams(FSQL, dialect);
  std::vector<const TParam*> byName;
  for (const auto& name : parsed.Names) {
    const TParam* p = FParams.FindParam(name);
    if (!p || !p->Assigned())
      detail::RaiseLayerError(conn.DriverName(), er_FD_ParamNoValue, rtl::Format("Parameter [%s] has no value", name));
    // The server would store the text only up to the NUL.
    if (!dialect.TextHoldsNul && p->Value().Kind() == TDbValue::vkText)
      if (const size_t nul = p->Value().AsString().find('\0'); nul != std::string::npos)
        detail::RaiseLayerError(
            conn.DriverName(), er_FD_TextHoldsNul,
            rtl::Format("Parameter [%s] holds the character NUL (at byte %d), which a text of this server cannot hold. "
                        "Nothing was run.",
                        name, static_cast<int>(nul + 1)));
    byName.push_back(p);
  }
  detail::TBindValues values;
  // NumberedQuestion sends one value per name, the other styles one per occurrence. If id appears
  // twice and then name once, the occurrences are 0, 0, 1: three values are sent, against two with
  // NumberedQuestion.
  if (phys.Dialect().Markers != detail::TMarkerStyle::NumberedQuestion) {
    for (int index : parsed.Occurrences) values.push_back(byName[index]->Value());
  } else {
    for (const TParam* p : byName) values.push_back(p->Value());
  }
  TFDConnection::TBusy busy(conn);
  return phys.Execute(parsed.Text, values);
}

void TFDQuery::Open() {
  std::unique_ptr<detail::IPhysCursor> cursor = Execute();
  // The statement has already been handed to the driver when this check fails.
  if (cursor->Columns().empty())
    detail::RaiseLayerError(RequireConnection().DriverName(), er_FD_CommandNoResultSet,
                            "Cannot open a command that does not return result sets. Use ExecSQL for it");
  FRowsAffected = -1;
  OpenCursor(std::move(cursor));
}

// For a text of unknown kind: true means that rows are open, false that there were no columns and
// FRowsAffected holds the count. The count is reset before Execute, so a failure does not leave an
// older one.
bool TFDQuery::OpenOrExecute() {
  FRowsAffected = -1;
  std::unique_ptr<detail::IPhysCursor> cursor = Execute();
  if (cursor->Columns().empty()) {
    FRowsAffected = cursor->RowsAffected();
    return false;
  }
  OpenCursor(std::move(cursor));
  return true;
}

void TFDQuery::ExecSQL() {
  FRowsAffected = -1;
  std::unique_ptr<detail::IPhysCursor> cursor = Execute();
  FRowsAffected = cursor->RowsAffected();
}

void TFDMetaInfoQuery::Open() {
  TFDConnection& conn = RequireConnection();
  detail::IPhysConnection& phys = conn.Phys();
  Close();
  if (FKind == mkNone) detail::RaiseLayerError(conn.DriverName(), er_FD_NotSupported, "No metadata kind is set");
  std::unique_ptr<detail::IPhysCursor> cursor;
  {
    // The block ends the busy state before OpenCursor, whose first Fetch counts itself.
    TFDConnection::TBusy busy(conn);
    cursor = phys.Meta(FKind, rtl::Trim(FSchemaName), rtl::Trim(FObjectName));
  }
  OpenCursor(std::move(cursor));
}

}  // namespace db
