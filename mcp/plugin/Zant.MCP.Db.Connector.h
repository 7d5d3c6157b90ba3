// Turns a stored connection definition into an open database connection: the driver ids this plug-in carries,
// their default character sets, the client library of a driver, and the connection test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Zant.MCP.Db.Store.h"
#include "db/Comp.Client.h"
#include "db/Phys.h"

namespace zant::mcp {

struct TDbTestResult {
  bool Success = false;
  std::string ServerInfo;
  std::string ErrorText;
};

// The driver ids registered with the database manager, sorted ignoring case.
std::vector<std::string> AvailableDrivers();
bool IsDriverAvailable(const std::string& ADriverId);
// A new driver link for one of the seven known ids, else nullptr.
std::unique_ptr<db::TFDPhysDriverLink> DriverLinkFor(const std::string& ADriverId);
std::string DefaultCharacterSet(const std::string& ADriverId);
// Sets the client library of the connection's driver, for every later connection with that driver. Only a
// System-scope definition may choose a library: the others are project content and are ignored with a warning.
void ApplyVendorLib(const TDbConnection& AConn);
// Frees the driver links this unit made, which puts their drivers back to the default libraries (unload, tests).
void ReleaseDriverLinks();
// The parameters OpenDbConnection sets, in order (without connecting). A read-only connection opens a SQLite
// file read-only, whatever the definition's parameters say.
std::vector<std::string> DbConnectionParams(const TDbConnection& AConn, const std::string& ADatabase,
                                            bool AReadOnly = false);
// An open connection the caller owns; raises with the driver's message on any failure. Any thread.
std::unique_ptr<db::TFDConnection> OpenDbConnection(const TDbConnection* AConn, const std::string& ADatabase,
                                                    bool AReadOnly = false);
// "SELECT VERSION()"; empty on any failure.
std::string QueryServerVersion(db::TFDConnection* AConnection);
// Never raises.
TDbTestResult TestDbConnection(const TDbConnection* AConn, const std::string& ADatabase);

}  // namespace zant::mcp
