// The database connector.
#include "Zant.MCP.Db.Connector.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "Zant.Plugin.Base.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

// Opens database connections from stored definitions: OpenDbConnection checks the driver id,
// applies the client library, turns the definition into parameter lines and opens. The driver
// links are shared by all threads, live in one map keyed by upper-case driver id, and are touched
// only under this lock. A link has to stay in the map for its library choice to last, which is why
// ApplyVendorLib stores it instead of returning it. TestDbConnection runs the same path and turns
// a failure into a result.
std::mutex& LinkLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::unique_ptr<db::TFDPhysDriverLink>>& Links() {
  static std::map<std::string, std::unique_ptr<db::TFDPhysDriverLink>> links;
  return links;
}

// A line without "=" is its own key, because find gives npos and substr then takes the whole line;
// "=x" gives an empty key.
std::string KeyOf(const std::string& ALine) { return ALine.substr(0, ALine.find('=')); }

// Parameters that make the driver load a file of the project's choosing: only the user's own scope may set them.
bool NamesLibraryOrFile(const std::string& AKey, const std::string& AValue) {
  if (rtl::SameText(AKey, "VendorLib") || rtl::SameText(AKey, "VendorHome")) return true;
  // For the two ODBC keys the value decides: a plain name such as "SQL Server" passes, while a
  // value with a slash or backslash counts as a path.
  if (rtl::SameText(AKey, "ODBCDriver") || rtl::SameText(AKey, "ODBCAdvanced"))
    return AValue.find_first_of("/\\") != std::string::npos;
  return false;
}

}  // namespace

std::vector<std::string> AvailableDrivers() {
  std::vector<std::string> names;
  for (const std::string& n : db::FDManager().DriverNames())
    if (!rtl::Trim(n).empty()) names.push_back(n);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  return names;
}

bool IsDriverAvailable(const std::string& ADriverId) {
  const std::vector<std::string> names = AvailableDrivers();
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return rtl::SameText(n, ADriverId); });
}

// The id is upper-cased first, so "MySQL" and "mysql" give the same link class. The caller must
// handle nullptr for other ids.
std::unique_ptr<db::TFDPhysDriverLink> DriverLinkFor(const std::string& ADriverId) {
  const std::string id = rtl::UpperCase(ADriverId);
  if (id == "MYSQL") return std::make_unique<db::TFDPhysMySQLDriverLink>();
  if (id == "PG") return std::make_unique<db::TFDPhysPgDriverLink>();
  if (id == "MSSQL") return std::make_unique<db::TFDPhysMSSQLDriverLink>();
  if (id == "SQLITE") return std::make_unique<db::TFDPhysSQLiteDriverLink>();
  if (id == "IB") return std::make_unique<db::TFDPhysIBDriverLink>();
  if (id == "FB") return std::make_unique<db::TFDPhysFBDriverLink>();
  if (id == "ODBC") return std::make_unique<db::TFDPhysODBCDriverLink>();
  return nullptr;
}

std::string DefaultCharacterSet(const std::string& ADriverId) {
  if (rtl::SameText(ADriverId, "MySQL")) return "utf8mb4";
  if (rtl::SameText(ADriverId, "PG") || rtl::SameText(ADriverId, "IB") || rtl::SameText(ADriverId, "FB")) return "UTF8";
  return {};
}

void ApplyVendorLib(const TDbConnection& AConn) {
  // An empty value changes nothing: a library set earlier for the same driver stays in force.
  if (AConn.VendorLib.empty()) return;
  if (AConn.Scope != dsSystem) {
    plugin::PluginLogWarning(rtl::Format(
        "DB: connection \"%s\" (%s scope): VendorLib \"%s\" is ignored - client libraries are chosen only in the "
        "System scope.",
        AConn.Name, TDbConnection::ScopeName(AConn.Scope), AConn.VendorLib));
    return;
  }
  // Held over lookup, insertion and SetVendorLib, so two threads cannot each create a link for the
  // same driver.
  std::lock_guard guard(LinkLock());
  const std::string key = rtl::UpperCase(AConn.DriverId);
  auto it = Links().find(key);
  if (it == Links().end()) {
    std::unique_ptr<db::TFDPhysDriverLink> link = DriverLinkFor(AConn.DriverId);
    if (!link) {
      plugin::PluginLogWarning(rtl::Format("DB: driver \"%s\" has no known driver link - VendorLib \"%s\" is ignored.",
                                           AConn.DriverId, AConn.VendorLib));
      return;
    }
    it = Links().emplace(key, std::move(link)).first;
  }
  it->second->SetVendorLib(AConn.VendorLib);
}

void ReleaseDriverLinks() {
  std::lock_guard guard(LinkLock());
  Links().clear();
}

// The order of the steps sets the precedence, since a later write of a key replaces an earlier
// one: fields and defaults first, then the definition's own lines, then the read-only mode.
std::vector<std::string> DbConnectionParams(const TDbConnection& AConn, const std::string& ADatabase,
                                            bool AReadOnly) {
  rtl::TStringList params;
  // Replaces a key in place or appends it, so each key set here ends up on one line: with port
  // 5432 in the field and "Port=5433" in Params, the result is "Port=5433" at the first one's
  // position.
  auto set = [&](const std::string& key, const std::string& value) {
    const int i = params.IndexOfName(key);
    if (i >= 0)
      params.Put(i, key + "=" + value);
    else
      params.Add(key + "=" + value);
  };
  set("DriverID", AConn.DriverId);
  set("Server", AConn.Server);
  if (AConn.Port > 0) set("Port", std::to_string(AConn.Port));
  set("User_Name", AConn.UserName);
  set("Password", AConn.Password);
  set("LoginTimeout", "5");
  if (const std::string database = rtl::Trim(ADatabase); !database.empty()) set("Database", database);
  if (const std::string charset = DefaultCharacterSet(AConn.DriverId); !charset.empty()) set("CharacterSet", charset);
  for (const std::string& line : AConn.Params) {
    const std::string key = KeyOf(line);
    if (key.empty()) continue;
    // Only the first "=" splits, so "A=b=c" gives the value "b=c". The size check is for a line
    // without "=", where substr would start past the end and throw.
    const std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : std::string();
    if (AConn.Scope != dsSystem && NamesLibraryOrFile(key, value)) {
      plugin::PluginLogWarning(rtl::Format(
          "DB: connection \"%s\" (%s scope): parameter \"%s\" is ignored - parameters that name libraries or files "
          "are taken only from the System scope.",
          AConn.Name, TDbConnection::ScopeName(AConn.Scope), key));
      continue;
    }
    set(key, value);
  }
  // Comes after the loop so that an OpenMode line in Params cannot win.
  if (AReadOnly && rtl::SameText(AConn.DriverId, "SQLite")) set("OpenMode", "ReadOnly");
  std::vector<std::string> lines;
  for (int i = 0; i < params.Count(); ++i) lines.push_back(params.Strings(i));
  return lines;
}

std::unique_ptr<db::TFDConnection> OpenDbConnection(const TDbConnection* AConn, const std::string& ADatabase,
                                                    bool AReadOnly) {
  if (!AConn) throw rtl::Exception("No connection definition given.");
  // Checked before anything is changed or created, so the caller gets a message listing the usable
  // drivers.
  if (!IsDriverAvailable(AConn->DriverId)) {
    std::string available;
    for (const std::string& n : AvailableDrivers()) available += (available.empty() ? "" : ", ") + n;
    throw rtl::Exception(rtl::Format("Driver \"%s\" is not available in this build. Available: %s.", AConn->DriverId, available));
  }
  // Has to precede Open, so that the library choice is in place when the driver connects.
  ApplyVendorLib(*AConn);
  auto connection = std::make_unique<db::TFDConnection>();
  connection->SetLoginPrompt(false);
  // With macro handling on, FireDAC treats "&" and "!" in SQL text as macro markers; with both off
  // such text reaches the server as written.
  connection->ResourceOptions().MacroCreate = false;
  connection->ResourceOptions().MacroExpand = false;
  for (const std::string& line : DbConnectionParams(*AConn, ADatabase, AReadOnly)) connection->Params().Add(line);
  connection->Open();  // on failure the unique_ptr frees the object and the driver's exception goes on
  return connection;
}

std::string QueryServerVersion(db::TFDConnection* AConnection) {
  if (!AConnection) return {};
  // The version is optional information. SQL Server and SQLite, for example, have no VERSION()
  // function, so an error here must not turn a working connection into a failed one.
  try {
    db::TDbValue v = AConnection->ExecSQLScalar("SELECT VERSION()");
    return v.IsNull() ? std::string() : v.AsString();
  } catch (...) {
    return {};
  }
}

TDbTestResult TestDbConnection(const TDbConnection* AConn, const std::string& ADatabase) {
  TDbTestResult result;
  try {
    // A null definition also ends in the handler below, because OpenDbConnection throws inside
    // this try block.
    std::unique_ptr<db::TFDConnection> connection = OpenDbConnection(AConn, ADatabase);
    result.Success = true;
    result.ServerInfo = QueryServerVersion(connection.get());
    connection->Close();
  } catch (const std::exception& e) {
    result.Success = false;
    result.ErrorText = e.what();
  }
  return result;
}

}  // namespace zant::mcp
