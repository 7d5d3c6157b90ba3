// Connections, queries and metadata queries over the drivers, and the driver manager.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "db/DB.h"
#include "db/Stan.Error.h"
#include "rtl/StringList.h"

namespace db::detail {
class IPhysConnection;
class IPhysCursor;
}  // namespace db::detail

ZANT_PLATFORM_BEGIN
namespace db {

class TFDDataSet;

// The driver manager: which driver ids this build carries.
class TFDManager {
 public:
  // The registered driver ids sorted ignoring case: "FB", "IB", "MSSQL", "MySQL", "ODBC", "PG", "SQLite".
  void GetDriverNames(rtl::TStrings& list) const;
  std::vector<std::string> DriverNames() const;
};
TFDManager& FDManager();

struct TFDResourceOptions {
  // Macro substitution ("!name", "&name") is not done by this layer: SQL text always reaches the server as
  // written. The switches are kept so that callers can state what they rely on.
  bool MacroCreate = true;
  bool MacroExpand = true;
  // Whether ":name" in SQL text makes a parameter; off, the text goes to the server unchanged.
  bool ParamCreate = true;
};

struct TFDUpdateOptions {
  // Marks the connection's data sets as not editable; statements run as they are written.
  bool ReadOnly = false;
};

// A connection to one database through a driver, set up by name=value parameters:
//   DriverID (required), Server, Port, Database, User_Name, Password, CharacterSet, LoginTimeout (seconds),
//   and per driver: SQLite OpenMode (CreateUTF8 | ReadWrite | ReadOnly), BusyTimeout (ms), ForeignKeys (On | Off);
//   PG ApplicationName, SSLMode; ODBC DataSource, ODBCDriver, ODBCAdvanced; MSSQL ODBCDriver, ODBCAdvanced.
// Parameter names ignore case. Unknown names are ignored.
class TFDConnection {
 public:
  TFDConnection();
  ~TFDConnection();
  TFDConnection(const TFDConnection&) = delete;
  TFDConnection& operator=(const TFDConnection&) = delete;

  rtl::TStringList& Params() { return FParams; }
  const rtl::TStringList& Params() const { return FParams; }
  std::string DriverName() const;
  bool LoginPrompt() const { return FLoginPrompt; }
  // There is nobody to answer a login dialog here; a prompt is never shown either way.
  void SetLoginPrompt(bool b) { FLoginPrompt = b; }
  TFDResourceOptions& ResourceOptions() { return FResourceOptions; }
  TFDUpdateOptions& UpdateOptions() { return FUpdateOptions; }

  // Opening raises EFDException for an unknown driver or a client library that cannot be loaded, and
  // EFDDBEngineException with the driver's text when the server refuses. Closing closes every data set
  // open on the connection first, rolls back an open transaction and never raises.
  bool Connected() const;
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return FInTransaction; }

  // Cancels the command running on the connection, from any thread: the driver asks the server to stop it
  // (again and again until it has ended), and every command started after this call raises EFDDBEngineException
  // of kind ekCmdAborted without reaching the server, until ResetAbort. False when the driver cannot cancel.
  bool AbortJob();
  void ResetAbort();
  // Whether a command of the connection is at the server.
  bool Busy() const { return FBusy.load() > 0; }

  // Runs one statement without a result set; the affected row count, or -1 when the driver reports none.
  int64_t ExecSQL(const std::string& sql);
  // The first column of the first row of a query; NULL when there is no row.
  TDbValue ExecSQLScalar(const std::string& sql);

  // For data sets and drivers.
  detail::IPhysConnection& Phys();
  void Attach(TFDDataSet* ds) { FDataSets.insert(ds); }
  void Detach(TFDDataSet* ds) { FDataSets.erase(ds); }

  // Marks a command at the server (or the fetch of its rows) for the span of its life in the caller, so that
  // AbortJob knows there is one to cancel; raises the aborted error when AbortJob came first.
  class TBusy {
   public:
    explicit TBusy(TFDConnection& connection, bool fetching = false);
    ~TBusy();
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

   private:
    TFDConnection& FConnection;
  };

 private:
  void LeaveBusy();
  rtl::TStringList FParams;
  bool FLoginPrompt = true;
  TFDResourceOptions FResourceOptions;
  TFDUpdateOptions FUpdateOptions;
  std::unique_ptr<detail::IPhysConnection> FPhys;  // changed under FAbortLock
  bool FInTransaction = false;
  std::set<TFDDataSet*> FDataSets;
  std::atomic<bool> FAbort{false};
  std::atomic<int> FBusy{0};
  std::mutex FAbortLock;
  std::condition_variable FIdle;
};

// A data set read forward: after Open the first row is current (Eof when there is none), Next moves on.
// Rows are fetched from the server one at a time as Next asks for them.
class TFDDataSet {
 public:
  TFDDataSet();
  virtual ~TFDDataSet();
  TFDDataSet(const TFDDataSet&) = delete;
  TFDDataSet& operator=(const TFDDataSet&) = delete;

  TFDConnection* Connection() const { return FConnection; }
  void SetConnection(TFDConnection* connection);

  virtual void Open() = 0;
  void Close();
  bool Active() const { return FActive; }
  bool Eof() const { return FEof; }
  void Next();

  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField& Fields(int index);
  TField* FindField(std::string_view name);
  // Raises EDatabaseError "Field 'x' not found".
  TField& FieldByName(std::string_view name);

 protected:
  void OpenCursor(std::unique_ptr<detail::IPhysCursor> cursor);
  TFDConnection& RequireConnection();

 private:
  void Fetch();
  TFDConnection* FConnection = nullptr;
  std::unique_ptr<detail::IPhysCursor> FCursor;
  std::vector<std::unique_ptr<TField>> FFields;
  bool FActive = false;
  bool FEof = true;
};

// A SQL statement with ":name" parameters, which are bound, never written into the text.
class TFDQuery : public TFDDataSet {
 public:
  TFDQuery();
  ~TFDQuery() override;

  const std::string& SQL() const { return FSQL; }
  // Closes the query and makes its parameters anew from the text, keeping the values of names that stay.
  void SetSQL(const std::string& sql);
  TParams& Params() { return FParams; }
  TParam* FindParam(std::string_view name) { return FParams.FindParam(name); }
  TParam& ParamByName(std::string_view name) { return FParams.ParamByName(name); }

  // Runs the statement and opens its rows; EFDException er_FD_CommandNoResultSet when it returns none.
  void Open() override;
  // Runs the statement and opens its rows when it returns any: true when it did, false (with RowsAffected)
  // when it returned none.
  bool OpenOrExecute();
  // Runs the statement; rows it returns are dropped.
  void ExecSQL();
  // The rows the last ExecSQL changed, or -1 when the driver reports no count.
  int64_t RowsAffected() const { return FRowsAffected; }

 private:
  std::unique_ptr<detail::IPhysCursor> Execute();
  std::string FSQL;
  TParams FParams;
  int64_t FRowsAffected = -1;
};

enum TFDPhysMetaInfoKind { mkNone, mkCatalogs, mkSchemas, mkTables, mkTableFields, mkIndexes, mkForeignKeys };

// The driver's description of the database's objects as rows. Columns by kind:
//   mkCatalogs:    CATALOG_NAME
//   mkSchemas:     CATALOG_NAME, SCHEMA_NAME
//   mkTables:      CATALOG_NAME, SCHEMA_NAME, TABLE_NAME, TABLE_TYPE ("TABLE", "VIEW", "SYSTEM_TABLE" ...)
//   mkTableFields: CATALOG_NAME, SCHEMA_NAME, TABLE_NAME, COLUMN_NAME, COLUMN_POSITION, COLUMN_TYPENAME,
//                  COLUMN_NULLABLE, COLUMN_DEFAULT
//   mkIndexes:     CATALOG_NAME, SCHEMA_NAME, TABLE_NAME, INDEX_NAME, INDEX_TYPE ("PRIMARY", "UNIQUE",
//                  "NON_UNIQUE"), COLUMN_NAME, COLUMN_POSITION (one row per indexed column)
//   mkForeignKeys: CATALOG_NAME, SCHEMA_NAME, TABLE_NAME, FKEY_NAME, COLUMN_NAME, COLUMN_POSITION,
//                  PKEY_SCHEMA_NAME, PKEY_TABLE_NAME, PKEY_COLUMN_NAME, UPDATE_RULE, DELETE_RULE
//                  (one row per key column)
// SchemaName narrows to one schema (empty: every schema the user's own objects live in; the connection's
// database name stands for its default schema). ObjectName names the table for the kinds that need one and
// narrows mkTables to that table. Names are always bound as parameters.
class TFDMetaInfoQuery : public TFDDataSet {
 public:
  TFDMetaInfoQuery();
  ~TFDMetaInfoQuery() override;
  TFDPhysMetaInfoKind MetaInfoKind() const { return FKind; }
  void SetMetaInfoKind(TFDPhysMetaInfoKind kind) { FKind = kind; }
  const std::string& SchemaName() const { return FSchemaName; }
  void SetSchemaName(const std::string& s) { FSchemaName = s; }
  const std::string& ObjectName() const { return FObjectName; }
  void SetObjectName(const std::string& s) { FObjectName = s; }

  void Open() override;

 private:
  TFDPhysMetaInfoKind FKind = mkNone;
  std::string FSchemaName;
  std::string FObjectName;
};

}  // namespace db
ZANT_PLATFORM_END
