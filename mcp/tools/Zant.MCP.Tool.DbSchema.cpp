// db_schema: the structure of the session's database from fixed catalogue queries, never from the caller's SQL,
// so it serves every access mode.
#include "Zant.MCP.Tool.DbSchema.h"

#include <memory>

#include "Zant.MCP.Db.Schema.MySQL.h"
#include "Zant.MCP.Db.Schema.Provider.h"
#include "Zant.MCP.Db.Session.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

// Answers one structural question per call about the database of the current DbSession. The
// arguments are checked first, ResolveSchema settles the schema, and a provider is picked by
// driver id, with the driver-metadata provider as the fallback. Then the session is acquired and
// the provider works on its connection, its result going into the answer under a member that
// depends on the action. Registration installs the MySQL provider, so it has to run before the
// first call if MySQL is to be served by its own dialect.
constexpr const char* kNoConnection = "Error: no active database connection. Call db_connect first.";

TMcpToolResult DbSchema(const std::string&, const std::string&) {
  try {
    const std::string action = rtl::LowerCase(rtl::Trim(GetParamStr("action")));
    if (action.empty())
      return ToolErrorResult("Error: \"action\" is required. Use list_tables, describe, indexes, foreign_keys or ddl.");
    const std::string table = rtl::Trim(GetParamStr("table"));
    const std::string schemaArg = rtl::Trim(GetParamStr("schema"));
    // A cheap early answer before the names are resolved, since ResolveSchema reads the session's
    // driver and database. It is no guarantee for later, so the connection is tested again once
    // the session has been acquired.
    if (!DbSession::IsConnected()) return ToolErrorResult(kNoConnection);
    if (action != "list_tables" && action != "describe" && action != "indexes" && action != "foreign_keys" &&
        action != "ddl")
      return ToolErrorResult(rtl::Format(
          "Error: unknown action \"%s\". Use list_tables, describe, indexes, foreign_keys or ddl.", action));
    std::string schema;
    if (const std::string error = ResolveSchema(schemaArg, schema); !error.empty()) return ToolErrorResult("Error: " + error);
    if (action != "list_tables") {
      if (table.empty()) return ToolErrorResult(rtl::Format("Error: \"table\" is required for action \"%s\".", action));
      // The provider receives the table name as plain text, so the name is checked here, before
      // any provider sees it. ResolveSchema does the same for the schema.
      if (!IsSafeIdentifier(table)) return ToolErrorResult(rtl::Format("Error: \"%s\" is not a usable table name.", table));
    }
    const std::string driver = DbSession::DriverId();
    std::unique_ptr<TDbSchemaProvider> provider = SchemaProviders::ForDriver(driver);
    // No registered dialect for this driver is not an error: the coarser metadata provider steps
    // in, and "source" in the answer shows which one was used.
    if (!provider) provider = std::make_unique<TDriverMetaSchemaProvider>();
    DbSession::TAcquired session;
    // The session may have been closed between the first test and the acquisition. From here until
    // the function returns, the acquired session backs the connection reference that the providers
    // use.
    if (!session.Connection()) return ToolErrorResult(kNoConnection);
    db::TFDConnection& conn = *session.Connection();
    rtl::TJson answer = rtl::TJson::object();
    answer["schema"] = schema;
    answer["action"] = action;
    answer["driver"] = driver;
    answer["source"] = provider->SourceName();
    if (action == "list_tables") {
      answer["tables"] = provider->ListTables(conn, schema);
      return JsonResult(answer);
    }
    // Asked before the details, so that a missing table gives an error rather than an empty list,
    // which would look like a table without indexes or foreign keys. The type found is also handed
    // to Ddl.
    const std::string objectType = provider->ObjectType(conn, schema, table);
    if (objectType.empty())
      return ToolErrorResult(rtl::Format("Error: \"%s\" does not exist in schema \"%s\".", table, schema));
    answer["table"] = table;
    answer["objectType"] = objectType;
    // The action was validated above, so whatever is left after the three named cases is "ddl". A
    // new action needs a branch here as well as in the validation, otherwise it would be treated
    // as "ddl".
    if (action == "describe") answer["columns"] = provider->Describe(conn, schema, table);
    else if (action == "indexes") answer["indexes"] = provider->Indexes(conn, schema, table);
    else if (action == "foreign_keys") answer["foreignKeys"] = provider->ForeignKeys(conn, schema, table);
    else if (!provider->SupportsDdl())
      return ToolErrorResult(rtl::Format(
          "Error: action \"ddl\" is not available for driver \"%s\" - there is no dialect here that can produce a "
          "CREATE statement for it. Use describe, indexes and foreign_keys to reconstruct the structure.",
          driver));
    else answer["ddl"] = provider->Ddl(conn, schema, table, objectType);
    return JsonResult(answer);
  } catch (const std::exception& e) {
    // Driver messages can repeat connection details, so they are masked with the secrets of the
    // session before they leave.
    return ToolErrorResult(DbSession::MaskSessionSecrets(std::string("Error: ") + e.what()));
  }
}

}  // namespace

std::string ResolveSchema(const std::string& AArg, std::string& ASchema) {
  // Candidates are tried in order: the argument, "main" for SQLite, then the session's database. A
  // SQLite session on "/data/app.db" gives "main", where the path would be no schema name; a MySQL
  // session on "shop" gives "shop". ASchema is written even when an error is returned, so callers
  // must test the returned text before using it.
  ASchema = rtl::Trim(AArg);
  // SQLite's own database is the schema "main", whatever the path it was opened by.
  if (ASchema.empty() && rtl::SameText(rtl::Trim(DbSession::DriverId()), "SQLite") && !DbSession::DatabaseName().empty())
    ASchema = "main";
  if (ASchema.empty()) ASchema = DbSession::DatabaseName();
  if (ASchema.empty())
    return "the session is connected without a database. Pass \"schema\", or reconnect with db_connect and a database.";
  // Applies to the name taken from the session as well as to the argument, because both end up in
  // the same place.
  if (!IsSafeIdentifier(ASchema)) return rtl::Format("\"%s\" is not a usable schema name.", ASchema);
  return {};
}

void RegisterDbSchema(TToolRegistry& ARegistry) {
  // Without this call SchemaProviders::ForDriver would have no MySQL entry from here, and MySQL
  // sessions would be answered from the driver metadata.
  RegisterMySQLSchemaProvider();
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "db_schema";
  def.Description =
      "Explores the schema of the connection established with db_connect. Read-only and available in every access "
      "mode, including readonly - it runs fixed queries, never SQL supplied by the caller. Actions: list_tables, "
      "describe (columns), indexes, foreign_keys, ddl. \"schema\" defaults to the database of the session and is "
      "required when the session was connected without one. Works with every driver: engines with a dedicated "
      "dialect (currently MySQL) answer from their system catalog and give the richest detail (type, nullable, "
      "default, auto-increment, charset, collation, comment); all others answer from the driver metadata API - "
      "coarser but complete for that driver. The \"source\" field of the answer tells which was used. \"ddl\" needs "
      "a dialect that can produce a CREATE statement and otherwise says so instead of guessing one.";
  def.ReadOnly = true;
  def.OpenWorld = true;
  def.ReturnType = mrtJson;
  // The same five names stand in the validation and the messages of DbSchema; they have to be
  // changed together.
  def.AddParam("action", "list_tables | describe | indexes | foreign_keys | ddl", mptString,
               {"list_tables", "describe", "indexes", "foreign_keys", "ddl"}, true);
  def.AddParam("table", "Table or view name. Required for every action except list_tables.", mptString, false);
  def.AddParam("schema",
               "Schema (database) to inspect. Defaults to the database of the session; required if the session has "
               "none.",
               mptString, false);
  def.Func = DbSchema;
}

}  // namespace zant::mcp
