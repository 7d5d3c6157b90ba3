// db_connect: opens the plug-in's database session from a connection the user stored, by name, so that no
// credentials travel through the conversation; without a name it describes every stored connection.
#include "Zant.MCP.Tool.DbConnect.h"

#include <algorithm>

#include "Zant.MCP.Db.Session.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Format.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

// Turns a stored connection definition into the live DbSession and reports the outcome as JSON.
// The handler works through its parameters in order: no name gives the inventory, otherwise the
// mode, the stored definition, its enabled flag and the database name must each pass before
// DbSession::Connect is called. The confirmation is read back from DbSession rather than from the
// arguments. Refusals about the name or the enabled flag carry the inventory, built from
// TDbStore::Snapshot through ConnectionToJson, which is where secret-looking parameter values are
// masked.
rtl::TJson AllConnectionsJson() {
  rtl::TJson list = rtl::TJson::array();
  for (const auto& c : TDbStore::Snapshot()) list.push_back(ConnectionToJson(*c));
  return list;
}

// Gives the names as one line for an error text, for example "a, b (shadowed), c (disabled)".
// Shadowed is tested first, so an entry that is both shadowed and disabled is marked as shadowed.
std::string KnownConnectionNames() {
  const TDbConnectionList all = TDbStore::Snapshot();
  if (all.empty()) return "<none configured - ask the user to add one in the MCP Server window, tab \"DB-Connections\">";
  std::string names;
  for (const auto& c : all) {
    if (!names.empty()) names += ", ";
    names += c->Name;
    if (c->Shadowed) names += " (shadowed)";
    else if (!c->Enabled) names += " (disabled)";
  }
  return names;
}

// Builds the result by hand because the body is a JSON object, not plain text. IsError has to be
// set here, otherwise the refusal would read as a successful answer.
TMcpToolResult ErrorWithConnections(const std::string& AText) {
  TMcpToolResult r(rtl::JsonToString(rtl::TJson{{"error", AText}, {"connections", AllConnectionsJson()}}));
  r.IsError = true;
  return r;
}

TMcpToolResult ConnectionInventory() {
  rtl::TJson list = AllConnectionsJson();
  // Taken before the list is moved into the answer. The braced members are evaluated left to
  // right, so by the time the hint is chosen the list has already been moved from.
  const bool any = !list.empty();
  return JsonResult(rtl::TJson{
      {"connections", std::move(list)},
      {"hint", any ? "Nothing was connected. Pass one of these names as \"connection\"; a disabled one can only be "
                     "enabled by the user."
                   : "No connections are configured - ask the user to add one in the MCP Server window, tab "
                     "\"DB-Connections\"."}});
}

TMcpToolResult ConnectedAnswer() {
  rtl::TJson answer = rtl::TJson::object();
  const std::string database = DbSession::DatabaseName();
  answer["connected"] = true;
  answer["connection"] = DbSession::ConnectionName();
  answer["driver"] = DbSession::DriverId();
  answer["database"] = database;
  answer["accessMode"] = AccessModeName(DbSession::AccessMode());
  // The member is left out when the server reports no version, so a reader can tell "unknown" from
  // a value.
  if (const std::string version = DbSession::ServerVersion(); !version.empty()) answer["serverVersion"] = version;
  answer["message"] = !database.empty()
                          ? "Connected. db_sql and db_schema are available."
                          : "Connected without a database. db_sql and db_schema are available; use fully qualified "
                            "names or CREATE DATABASE to start a new schema.";
  return JsonResult(answer);
}

TMcpToolResult DbConnect(const std::string&, const std::string&) {
  // Declared outside the try block so that the handler at the end can mask it. It stays empty
  // until a definition has been found.
  std::string password;
  try {
    const std::string name = rtl::Trim(GetParamStr("connection"));
    if (name.empty()) return ConnectionInventory();
    const std::string modeText = rtl::Trim(GetParamStr("mode"));
    // Starts at the narrowest mode, so a parse that leaves the value untouched cannot widen the
    // access.
    TDbAccessMode mode = amReadOnly;
    if (!ParseAccessMode(modeText, mode))
      return ToolErrorResult(rtl::Format("Error: unknown mode \"%s\". Use readonly, readwrite or full.", modeText));
    const std::unique_ptr<TDbConnection> def = TDbStore::FindByName(name);
    if (!def)
      return ErrorWithConnections(
          rtl::Format("Error: no connection named \"%s\". Known connections: %s", name, KnownConnectionNames()));
    // Copied before any further check, so every exception thrown from here on is masked with the
    // right password.
    password = def->Password;
    if (!def->Enabled)
      return ErrorWithConnections(rtl::Format(
          "Error: connection \"%s\" is disabled. Only the user can enable it, in the MCP Server window, tab "
          "\"DB-Connections\" - ask the user to do it. Do not try to enable it yourself.",
          def->Name));
    const std::string database = rtl::Trim(GetParamStr("database"));
    // An empty database name skips this test and connects without a database. A given name has to
    // match one stored on the connection, which keeps the caller from reaching other databases on
    // the same server through this parameter.
    if (!database.empty() && std::none_of(def->Databases.begin(), def->Databases.end(),
                                           [&](const std::string& d) { return rtl::SameText(d, database); })) {
      rtl::TStringList stored;
      for (const std::string& d : def->Databases) stored.Add(d);
      std::string storedText = rtl::Trim(stored.CommaText());
      if (storedText.empty()) storedText = "<none stored on this connection>";
      return ToolErrorResult(rtl::Format("Error: database \"%s\" is not stored on connection \"%s\". Stored: %s",
                                         database, def->Name, storedText));
    }
    std::string error;
    if (!DbSession::Connect(def.get(), database, mode, error))
      return ToolErrorResult("Error: could not connect - " + MaskSecrets(error, password));
    return ConnectedAnswer();
  } catch (const std::exception& e) {
    return ToolErrorResult("Error: " + MaskSecrets(e.what(), password));
  }
}

}  // namespace

bool IsSecretParamName(const std::string& AName) {
  const std::string upper = rtl::UpperCase(AName);
  // A word counts wherever it stands in the name, so "SSLPassphrase" matches through PASS, and so
  // does a harmless "BypassCache". A false match hides a value that could have been shown; a
  // missed one would reveal a secret.
  for (const char* word : {"PASSWORD", "PWD", "PASS", "SECRET", "TOKEN"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

rtl::TJson ConnectionToJson(const TDbConnection& AConn) {
  rtl::TJson j = rtl::TJson::object();
  j["name"] = AConn.Name;
  j["enabled"] = AConn.Enabled;
  j["status"] = AConn.Enabled ? "enabled" : "disabled";
  j["scope"] = TDbConnection::ScopeName(AConn.Scope);
  if (AConn.Shadowed) j["shadowed"] = true;
  j["driver"] = AConn.DriverId;
  j["server"] = AConn.Server;
  // A port of zero or less means that none is stored, and the member is then omitted.
  if (AConn.Port > 0) j["port"] = AConn.Port;
  j["user"] = AConn.UserName;
  if (!AConn.VendorLib.empty()) j["vendorLib"] = AConn.VendorLib;
  j["databases"] = AConn.Databases;
  rtl::TJson params = rtl::TJson::object();
  for (const std::string& line : AConn.Params) {
    // Splits at the first "=", so "a=b=c" gives key "a" with value "b=c". A line without "="
    // becomes a key with an empty value, since substr with npos takes the whole line, and a line
    // that starts with "=" has no key and is skipped. If a key occurs twice, the later line wins.
    const size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    if (key.empty()) continue;
    params[key] = IsSecretParamName(key) ? std::string("***") : eq == std::string::npos ? std::string() : line.substr(eq + 1);
  }
  j["params"] = std::move(params);
  return j;
}

void RegisterDbConnect(TToolRegistry& ARegistry) {
  // The reference points at the registry's own entry, so the definition is filled in place and
  // needs no separate add at the end.
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "db_connect";
  def.Description =
      "Connects to a database using a connection defined in the MCP Server window, tab \"DB-Connections\". "
      "Connections live in <scope>.db.json files (System / Group / Project; the most specific scope wins). "
      "Pass the connection NAME - there is no connection string parameter, so no credentials travel through the "
      "conversation. Omit \"database\" to connect without one, which is what you need to create a new schema. "
      "\"mode\" is stored on the session and gates db_sql: readonly allows only SELECT/SHOW/EXPLAIN, readwrite adds "
      "INSERT/UPDATE/DELETE, full adds DDL. Connecting again replaces the previous connection. An unknown or "
      "disabled name is an error whose answer carries a \"connections\" array describing EVERY known connection - "
      "enabled and disabled alike - with status, scope, driver, server, port, user, database names and the extra "
      "parameters. Passwords are never included, and parameter values that look like secrets are masked. Call it "
      "with an empty name to obtain that inventory alone (no error, nothing is connected): it also tells you the "
      "driver and server to write code against.";
  def.Idempotent = true;
  def.OpenWorld = true;
  def.ReturnType = mrtJson;
  // Marked as required, yet an empty value is valid: the handler answers it with the inventory
  // instead of an error.
  def.AddParam("connection", "Name of the connection as shown in the \"DB-Connections\" tab.", mptString, true);
  def.AddParam("database",
               "One of the database names stored on that connection. Omit for a connection without a database "
               "(required to create a new schema).",
               mptString, false);
  def.AddParam("mode", "readonly (default) | readwrite | full. Gates what db_sql will execute.", mptString, false);
  def.Func = DbConnect;
}

}  // namespace zant::mcp
