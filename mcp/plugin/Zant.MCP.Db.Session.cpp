// The database session.
#include "Zant.MCP.Db.Session.h"

#include <memory>
#include <mutex>

#include "Zant.MCP.Db.Connector.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

// Holds the single database session of the process and guards it with one lock. Connect replaces
// the state, and Acquire hands out the connection with the lock still held, so a tool's whole
// database work runs before another thread gets in; Release ends that. Acquire also checks the
// stored definition each time and ends the session when it is no longer enabled. For read-only
// sessions, TReadOnlyCall adds a transaction around one call, on top of the session-wide switch
// made in Connect.
struct TSessionState {
  // Recursive because Acquire, while holding it, calls StillEnabled and Disconnect, and tools call
  // the accessors between Acquire and Release; a plain mutex would deadlock there.
  std::recursive_mutex Lock;
  std::unique_ptr<db::TFDConnection> Connection;
  std::string ConnectionName, DatabaseName, DriverId, ServerVersion;
  std::string Password;
  TDbAccessMode Mode = amReadOnly;

  // Mode is not reset; the next successful Connect sets it.
  void Clear() {
    Connection.reset();
    ConnectionName.clear();
    DatabaseName.clear();
    DriverId.clear();
    ServerVersion.clear();
    Password.clear();
  }
};

// The plug-in disconnects when it stops; whatever is left closes when the module unloads.
TSessionState& S() {
  static TSessionState state;
  return state;
}

bool IsDriver(const std::string& AId, const char* AName) { return rtl::SameText(rtl::Trim(AId), AName); }
// These are the drivers MakeSessionReadOnly has a statement for; keep the two in step.
bool HasReadOnlyTransactions(const std::string& AId) { return IsDriver(AId, "PG") || IsDriver(AId, "MySQL"); }

// The database's own read-only switch for the whole session; raises when the server refuses it. A SQLite file is
// opened read-only instead.
void MakeSessionReadOnly(db::TFDConnection& AConnection, const std::string& ADriverId) {
  // Both statements set the default for transactions begun later, so this runs before the
  // connection is put to use.
  if (IsDriver(ADriverId, "PG"))
    AConnection.ExecSQL("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  else if (IsDriver(ADriverId, "MySQL"))
    AConnection.ExecSQL("SET SESSION TRANSACTION READ ONLY");
}

}  // namespace

std::string AccessModeName(TDbAccessMode AMode) {
  switch (AMode) {
    case amReadOnly: return "readonly";
    case amReadWrite: return "readwrite";
    case amFull: return "full";
  }
  return {};
}

bool ParseAccessMode(const std::string& AText, TDbAccessMode& AMode) {
  const std::string text = rtl::LowerCase(rtl::Trim(AText));
  AMode = amReadOnly;
  if (text.empty() || text == "readonly") return true;
  if (text == "readwrite") {
    AMode = amReadWrite;
    return true;
  }
  if (text == "full") {
    AMode = amFull;
    return true;
  }
  return false;
}

std::string MaskSecrets(const std::string& AText, const std::string& APassword) {
  std::string text = AText;
  // Replacing a very short password would blot out unrelated text wherever those few characters
  // occur.
  if (APassword.size() > 3) text = rtl::StringReplace(text, APassword, "***", rtl::rfReplaceAll);
  for (const char* key : {"Password=", "PWD=", "Pass="}) {
    const std::string k = key;
    size_t from = 0;
    while (true) {
      // Taken again on each pass, because a replacement moves everything behind it.
      const std::string upper = rtl::UpperCase(text);
      const size_t at = upper.find(rtl::UpperCase(k), from);
      if (at == std::string::npos) break;
      const size_t value = at + k.size();
      size_t end = text.find_first_of(";\r\n", value);
      if (end == std::string::npos) end = text.size();
      text.replace(value, end - value, "***");
      // Going on behind the stars keeps the loop from finding the same key again. In
      // "PWD=abcde;Host=x" the value runs from 4 to 9, the text becomes "PWD=***;Host=x" and the
      // search resumes at 7.
      from = value + 3;
    }
  }
  return text;
}

namespace DbSession {

bool Connect(const TDbConnection* ADef, const std::string& ADatabase, TDbAccessMode AMode, std::string& AError) {
  if (!ADef) {
    AError = "No connection definition given.";
    return false;
  }
  TSessionState& s = S();
  std::string logLine;
  {
    std::lock_guard guard(s.Lock);
    // The old session goes first, so a failed attempt leaves no connection at all.
    s.Clear();
    try {
      std::unique_ptr<db::TFDConnection> connection = OpenDbConnection(ADef, ADatabase, AMode == amReadOnly);
      connection->UpdateOptions().ReadOnly = AMode == amReadOnly;
      // Runs before the connection is stored: if the server refuses the switch, the exception
      // drops the local connection and no session exists.
      if (AMode == amReadOnly) MakeSessionReadOnly(*connection, ADef->DriverId);
      s.Connection = std::move(connection);
    } catch (const std::exception& e) {
      AError = e.what();
      return false;
    }
    s.ConnectionName = ADef->Name;
    s.DatabaseName = rtl::Trim(ADatabase);
    s.DriverId = ADef->DriverId;
    s.Password = ADef->Password;
    s.Mode = AMode;
    s.ServerVersion = QueryServerVersion(s.Connection.get());
    logLine = rtl::Format("DB connected: %s (%s), database=%s, mode=%s", s.ConnectionName, s.DriverId,
                          s.DatabaseName.empty() ? std::string("<none>") : s.DatabaseName, AccessModeName(AMode));
  }
  // Logged after the lock is released, from a line built while the state was still guarded.
  plugin::PluginLogInfo(logLine);
  return true;
}

void Disconnect() {
  TSessionState& s = S();
  std::string name;
  {
    std::lock_guard guard(s.Lock);
    if (!s.Connection) return;
    // Copied for the log line, since Clear empties it.
    name = s.ConnectionName;
    // An error while closing is swallowed, so that the state is cleared in any case.
    try {
      s.Connection->SetConnected(false);
    } catch (...) {
    }
    s.Clear();
  }
  plugin::PluginLogInfo("DB disconnected: " + name);
}

bool IsConnected() {
  TSessionState& s = S();
  std::lock_guard guard(s.Lock);
  return s.Connection && s.Connection->Connected();
}

bool StillEnabled() {
  const std::string name = ConnectionName();
  if (name.empty()) return true;
  std::unique_ptr<TDbConnection> def = TDbStore::FindByName(name);
  return def && def->Enabled;
}

db::TFDConnection* Acquire() {
  TSessionState& s = S();
  // Locked by hand and not by a guard, because on success the lock must outlive this function.
  s.Lock.lock();
  if (s.Connection && s.Connection->Connected()) {
    if (StillEnabled()) return s.Connection.get();
    // The warning comes before Disconnect, which clears the name it prints. Disconnect takes and
    // gives back only its own level of the lock; the unlock below gives back the one taken here.
    plugin::PluginLogWarning(rtl::Format(
        "DB session for \"%s\" ended: the connection is no longer enabled in the DB-Connections tab.", s.ConnectionName));
    Disconnect();
  }
  s.Lock.unlock();
  return nullptr;
}

// Call once for each non-null Acquire, on the same thread, since a mutex must be unlocked by the
// thread that owns it.
void Release() { S().Lock.unlock(); }

std::string ConnectionName() {
  std::lock_guard guard(S().Lock);
  return S().ConnectionName;
}
std::string DatabaseName() {
  std::lock_guard guard(S().Lock);
  return S().DatabaseName;
}
std::string DriverId() {
  std::lock_guard guard(S().Lock);
  return S().DriverId;
}
std::string ServerVersion() {
  std::lock_guard guard(S().Lock);
  return S().ServerVersion;
}
TDbAccessMode AccessMode() {
  std::lock_guard guard(S().Lock);
  return S().Mode;
}
std::string MaskSessionSecrets(const std::string& AText) {
  std::string password;
  {
    // Only the copy needs the lock; the replacing runs without it.
    std::lock_guard guard(S().Lock);
    password = S().Password;
  }
  return MaskSecrets(AText, password);
}

TReadOnlyCall::TReadOnlyCall(db::TFDConnection* AConnection) {
  if (!AConnection || AccessMode() != amReadOnly || !HasReadOnlyTransactions(DriverId())) return;
  AConnection->ExecSQL("START TRANSACTION READ ONLY");
  // Set only once the transaction has begun, so the destructor rolls back nothing it did not
  // start.
  FConnection = AConnection;
}

TReadOnlyCall::~TReadOnlyCall() {
  if (!FConnection) return;
  // A destructor must not let an exception out. The object must also end before the lock is
  // released, so declare it after the TAcquired it works on.
  try {
    FConnection->ExecSQL("ROLLBACK");
  } catch (...) {
    // A connection that lost its server has no transaction left to end.
  }
}

}  // namespace DbSession
}  // namespace zant::mcp
