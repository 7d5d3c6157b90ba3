// Connections, queries and metadata queries.
#include "db/Comp.Client.h"

#include "db/detail/Phys.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace db {

TFDConnection::TFDConnection() = default;

TFDConnection::~TFDConnection() {
  Close();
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
    FPhys = driver->Connect(detail::TConnectParams(FParams));
    FInTransaction = false;
    return;
  }
  for (TFDDataSet* ds : std::set<TFDDataSet*>(FDataSets)) ds->Close();
  if (FInTransaction) {
    try {
      FPhys->Rollback();
    } catch (...) {
      // the connection goes away whatever the server says
    }
    FInTransaction = false;
  }
  FPhys.reset();
}

detail::IPhysConnection& TFDConnection::Phys() {
  if (!FPhys) detail::RaiseLayerError({}, er_FD_NotConnected, "Connection is not active");
  return *FPhys;
}

void TFDConnection::StartTransaction() {
  detail::IPhysConnection& p = Phys();
  if (FInTransaction)
    detail::RaiseLayerError({}, er_FD_NotSupported, "A transaction is already active; nested transactions are not supported");
  p.StartTransaction();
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
  FInTransaction = false;
  p.Rollback();
}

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
  if (q.Eof() || q.FieldCount() == 0) return TDbValue::Null();
  return q.Fields(0).Value();
}

TFDDataSet::TFDDataSet() = default;
TFDDataSet::~TFDDataSet() { SetConnection(nullptr); }

void TFDDataSet::SetConnection(TFDConnection* connection) {
  if (connection == FConnection) return;
  Close();
  if (FConnection) FConnection->Detach(this);
  FConnection = connection;
  if (FConnection) FConnection->Attach(this);
}

TFDConnection& TFDDataSet::RequireConnection() {
  if (!FConnection) detail::RaiseLayerError({}, er_FD_NotConnected, "Connection is not defined for the data set");
  return *FConnection;
}

void TFDDataSet::Close() {
  FCursor.reset();
  FFields.clear();
  FActive = false;
  FEof = true;
}

void TFDDataSet::OpenCursor(std::unique_ptr<detail::IPhysCursor> cursor) {
  FCursor = std::move(cursor);
  for (const auto& c : FCursor->Columns()) FFields.push_back(std::make_unique<TField>(c.Name, c.Type, c.Size));
  FActive = true;
  FEof = false;
  Fetch();
}

void TFDDataSet::Fetch() {
  std::vector<TDbValue> row;
  if (!FCursor || !FCursor->Fetch(row)) {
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
TFDQuery::~TFDQuery() { SetConnection(nullptr); }
TFDMetaInfoQuery::TFDMetaInfoQuery() = default;
TFDMetaInfoQuery::~TFDMetaInfoQuery() { SetConnection(nullptr); }

void TFDQuery::SetSQL(const std::string& sql) {
  Close();
  FSQL = sql;
  TParams old;
  std::swap(old, FParams);
  detail::TSqlDialect generic;
  generic.Backquotes = true;
  for (const auto& name : detail::ParseParams(sql, generic).Names) {
    TParam& p = FParams.Add(name);
    if (TParam* was = old.FindParam(name); was && was->Assigned()) p = *was;
  }
}

std::unique_ptr<detail::IPhysCursor> TFDQuery::Execute() {
  TFDConnection& conn = RequireConnection();
  detail::IPhysConnection& phys = conn.Phys();
  Close();
  if (!conn.ResourceOptions().ParamCreate) return phys.Execute(FSQL, {});
  detail::TParsedSql parsed = detail::ParseParams(FSQL, phys.Dialect());
  std::vector<const TParam*> byName;
  for (const auto& name : parsed.Names) {
    const TParam* p = FParams.FindParam(name);
    if (!p || !p->Assigned())
      detail::RaiseLayerError(conn.DriverName(), er_FD_ParamNoValue, rtl::Format("Parameter [%s] has no value", name));
    byName.push_back(p);
  }
  detail::TBindValues values;
  if (phys.Dialect().Markers != detail::TMarkerStyle::NumberedQuestion) {
    for (int index : parsed.Occurrences) values.push_back(byName[index]->Value());
  } else {
    for (const TParam* p : byName) values.push_back(p->Value());
  }
  return phys.Execute(parsed.Text, values);
}

void TFDQuery::Open() {
  std::unique_ptr<detail::IPhysCursor> cursor = Execute();
  if (cursor->Columns().empty())
    detail::RaiseLayerError(RequireConnection().DriverName(), er_FD_CommandNoResultSet,
                            "Cannot open a command that does not return result sets. Use ExecSQL for it");
  FRowsAffected = -1;
  OpenCursor(std::move(cursor));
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
  OpenCursor(phys.Meta(FKind, rtl::Trim(FSchemaName), rtl::Trim(FObjectName)));
}

}  // namespace db
