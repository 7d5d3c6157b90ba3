// Inside the layer: the driver interfaces, the client-library loader and the SQL parameter scanner.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Comp.Client.h"
#include "db/DB.h"
#include "db/Stan.Error.h"

namespace db::detail {

struct TColumnDesc {
  std::string Name;
  TFieldType Type = ftUnknown;
  int Size = 0;
};

// An executed statement: its columns (none for a statement without rows) and its rows, fetched one by one.
class IPhysCursor {
 public:
  virtual ~IPhysCursor();
  virtual const std::vector<TColumnDesc>& Columns() const = 0;
  // The next row into row (one value per column); false after the last.
  virtual bool Fetch(std::vector<TDbValue>& row) = 0;
  virtual int64_t RowsAffected() const = 0;
};

// A materialised result (metadata, statements whose rows the driver had to read whole).
class TRowsCursor : public IPhysCursor {
 public:
  TRowsCursor(std::vector<TColumnDesc> columns, std::vector<std::vector<TDbValue>> rows, int64_t affected = -1)
      : FColumns(std::move(columns)), FRows(std::move(rows)), FAffected(affected) {}
  const std::vector<TColumnDesc>& Columns() const override { return FColumns; }
  bool Fetch(std::vector<TDbValue>& row) override;
  int64_t RowsAffected() const override { return FAffected; }

 private:
  std::vector<TColumnDesc> FColumns;
  std::vector<std::vector<TDbValue>> FRows;
  size_t FNext = 0;
  int64_t FAffected;
};

// The values of a statement's parameter markers, in the order the driver numbers them.
using TBindValues = std::vector<TDbValue>;

// How a driver writes parameter markers: "?" or "$1", "$2" ... per occurrence (a value for each), or "?1" per
// distinct name (a value for each name).
enum class TMarkerStyle { Positional, NumberedDollar, NumberedQuestion };
// Which quoting the scanner must respect besides '...', "..." and comments.
struct TSqlDialect {
  TMarkerStyle Markers = TMarkerStyle::Positional;
  bool Backquotes = false;      // `name`
  bool BackslashEscapes = false;  // 'it\'s'
  bool HashComments = false;    // # to the end of the line
  bool DashNeedsBlank = false;  // "--" starts a comment only before a blank or a control character
  bool DollarQuotes = false;    // $tag$ ... $tag$, E'it\'s' and "/* /* */ */" nested
  bool TextHoldsNul = true;     // a text value may hold the character NUL
};

// The SQL text with ":name" markers replaced by native ones. Names are the distinct parameter names in order of
// first occurrence; Occurrences the index into Names of every marker written, in text order.
struct TParsedSql {
  std::string Text;
  std::vector<std::string> Names;
  std::vector<int> Occurrences;
};
// Markers inside quotes, comments, "::" casts and ":=" assignments are left alone. Names ignore case.
TParsedSql ParseParams(std::string_view sql, const TSqlDialect& dialect);
// Whether a byte continues a name the way the servers read names: ASCII letters, digits, "_", "$" and every byte
// of a UTF-8 character beyond ASCII.
bool IsNameByte(char c);

class IPhysConnection {
 public:
  virtual ~IPhysConnection();
  virtual const TSqlDialect& Dialect() const = 0;
  // Executes one statement with its marker values (see TMarkerStyle).
  virtual std::unique_ptr<IPhysCursor> Execute(const std::string& nativeSql, const TBindValues& values) = 0;
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // Asks the server to stop the statement the connection runs now. Called from any thread while another one
  // waits in Execute or Fetch; false when the driver cannot cancel.
  virtual bool Cancel() { return false; }
  virtual std::unique_ptr<IPhysCursor> Meta(TFDPhysMetaInfoKind kind, const std::string& schema,
                                            const std::string& object) = 0;
};

// The connection parameters as a driver reads them.
class TConnectParams {
 public:
  explicit TConnectParams(const rtl::TStrings& params) : FParams(params) {}
  std::string Get(std::string_view name, std::string_view def = {}) const;
  bool Has(std::string_view name) const;
  int GetInt(std::string_view name, int def) const;

 private:
  const rtl::TStrings& FParams;
};

// A loaded client library; symbols are looked up once when the driver binds them.
class TVendorLib {
 public:
  TVendorLib(void* handle, std::string name, std::string driverId)
      : FHandle(handle), FName(std::move(name)), FDriverId(std::move(driverId)) {}
  ~TVendorLib();
  const std::string& Name() const { return FName; }
  // Raises the cannot-load error naming the missing entry point.
  void* Symbol(const char* name) const;
  // nullptr when absent (entry points only newer client versions have).
  void* OptionalSymbol(const char* name) const;
  template <class F>
  void Bind(F& fn, const char* name) const { fn = reinterpret_cast<F>(Symbol(name)); }
  // The library is not unloaded when this object goes.
  void KeepLoaded() { FHandle = nullptr; }

 private:
  void* FHandle;
  std::string FName;
  std::string FDriverId;
};

// The client library of a driver: the path a driver link set, else the defaults in order. Loaded libraries stay
// loaded (one per path) until the layer is unloaded, so connections never outlive their code.
// Raises EFDException er_FD_CannotLoadVendorLib: "[FireDAC][Phys][<id>]-314. Cannot load vendor library [<name>]:
// <loader's text>" naming each library tried.
std::shared_ptr<TVendorLib> LoadVendorLib(const std::string& driverId, const std::vector<std::string>& defaults);

// A driver of the manager's table.
struct TDriverEntry {
  std::string Id;
  std::vector<std::string> DefaultLibs;
  std::function<std::unique_ptr<IPhysConnection>(const TConnectParams&)> Connect;
};
const std::vector<TDriverEntry>& Drivers();
const TDriverEntry* FindDriver(std::string_view id);

std::unique_ptr<IPhysConnection> ConnectSQLite(const TConnectParams& p);
std::unique_ptr<IPhysConnection> ConnectPG(const TConnectParams& p);
std::unique_ptr<IPhysConnection> ConnectMySQL(const TConnectParams& p);
std::unique_ptr<IPhysConnection> ConnectODBC(const TConnectParams& p);
std::unique_ptr<IPhysConnection> ConnectMSSQL(const TConnectParams& p);
std::unique_ptr<IPhysConnection> ConnectFB(const TConnectParams& p);
std::unique_ptr<IPhysConnection> ConnectIB(const TConnectParams& p);

// "[FireDAC][Phys][<driver>] <text>" as an EFDDBEngineException.
[[noreturn]] void RaiseEngineError(const std::string& driverId, TFDCommandExceptionKind kind, int code,
                                   const std::string& sqlState, const std::string& text);
// "[FireDAC][Phys][<driver>]-<code>. <text>" as an EFDException.
[[noreturn]] void RaiseLayerError(const std::string& driverId, int code, const std::string& text);

// Metadata column layouts shared by the drivers (see TFDMetaInfoQuery).
std::vector<TColumnDesc> MetaColumns(TFDPhysMetaInfoKind kind);
// A cursor over metadata rows in that layout; Boolean and integer columns get Boolean and integer values whatever
// the catalogue answered (0/1, "YES"/"NO", digits).
std::unique_ptr<IPhysCursor> MetaCursor(TFDPhysMetaInfoKind kind, std::vector<std::vector<TDbValue>> rows);

// Time stamps from the usual server texts; false for anything else.
bool ParseDate(std::string_view s, TSQLTimeStamp& ts);
std::string FormatTimeStamp(const TSQLTimeStamp& ts, TFieldType type);

}  // namespace db::detail
