// The plug-in's one database session: the open connection, what it was opened from, and the access mode the agent
// chose. A read-only session is read-only in the database itself as well (a read-only transaction mode on
// PostgreSQL and MariaDB, a read-only open of the file with an authorizer on SQLite), so that a statement the
// classifier lets through as a read still cannot write. Any thread; the session lock serialises every database operation of the tools.
#pragma once

#include <string>

#include "Zant.MCP.Db.Store.h"
#include "db/Comp.Client.h"

namespace zant::mcp {

enum TDbAccessMode { amReadOnly, amReadWrite, amFull };

// "readonly", "readwrite", "full"; empty for any other value.
std::string AccessModeName(TDbAccessMode AMode);
// Trimmed, any case; empty is readonly. False (and readonly) for any other word.
bool ParseAccessMode(const std::string& AText, TDbAccessMode& AMode);

// The driver's text with the password (when longer than three characters) and every "Password=", "PWD=" and
// "Pass=" value replaced by "***".
std::string MaskSecrets(const std::string& AText, const std::string& APassword);

namespace DbSession {

// Replaces any previous connection (which is gone even when this one fails). False with the error text (unmasked:
// the caller masks it) when ADef is nil or opening failed.
bool Connect(const TDbConnection* ADef, const std::string& ADatabase, TDbAccessMode AMode, std::string& AError);
void Disconnect();
bool IsConnected();
// The live connection with the session lock held until Release; nil (lock not held) when there is none or its
// definition is no longer enabled, which ends the session.
db::TFDConnection* Acquire();
void Release();
// True without a connection name; else whether the stored definition of that name exists and is enabled.
bool StillEnabled();

std::string ConnectionName();
std::string DatabaseName();
std::string DriverId();
std::string ServerVersion();
TDbAccessMode AccessMode();
// MaskSecrets with the password of the session's definition.
std::string MaskSessionSecrets(const std::string& AText);

// Acquire and Release for a scope.
class TAcquired {
 public:
  TAcquired() : FConnection(Acquire()) {}
  ~TAcquired() {
    if (FConnection) Release();
  }
  TAcquired(const TAcquired&) = delete;
  TAcquired& operator=(const TAcquired&) = delete;
  db::TFDConnection* Connection() const { return FConnection; }

 private:
  db::TFDConnection* FConnection;
};

// For the span of one tool call on an acquired connection of a read-only session: a read-only transaction on
// PostgreSQL and MariaDB, rolled back at the end, so that whatever a statement changed in the session's own
// settings (set_config, a function that switches the transaction mode) is undone as well. Nothing for other
// sessions and drivers.
class TReadOnlyCall {
 public:
  explicit TReadOnlyCall(db::TFDConnection* AConnection);
  ~TReadOnlyCall();
  TReadOnlyCall(const TReadOnlyCall&) = delete;
  TReadOnlyCall& operator=(const TReadOnlyCall&) = delete;

 private:
  db::TFDConnection* FConnection = nullptr;
};

}  // namespace DbSession
}  // namespace zant::mcp
