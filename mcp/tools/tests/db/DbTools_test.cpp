// db_connect, db_sql and db_schema run as the call path runs them, against a SQLite file and against PostgreSQL
// and MariaDB servers started for the tests: the inventory and its refusals, typed values, scripts rolled back,
// the read-only session holding against statements the classifier lets through, and the schema of composite keys.
#include <gtest/gtest.h>

#include "DbServers.h"
#include "McpHostStub.h"
#include "Zant.MCP.Db.Session.h"
#include "Zant.MCP.Db.Store.h"
#include "Zant.MCP.Tool.DbConnect.h"
#include "Zant.MCP.Tool.DbSchema.h"
#include "Zant.MCP.Tool.DbSql.h"
#include "Zant.MCP.ToolRegistry.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Hash.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

using rtl::TJson;

class DbTools : public ::testing::Test {
 protected:
  DbTools() {
    RegisterDbConnect(Registry);
    RegisterDbSql(Registry);
    RegisterDbSchema(Registry);
  }
  ~DbTools() override {
    DbSession::Disconnect();
    TDbStore::SetScopePathsForTests("", "", "");
    TDbStore::LoadScopesForTests();
  }

  // The System scope file holding these definitions.
  void Store(const TJson& AConnections) {
    rtl::WriteFileAtomic(Dir / "db.json", rtl::JsonToString(TJson{{"version", 1}, {"connections", AConnections}}));
    TDbStore::SetScopePathsForTests(Dir / "db.json", "", "");
    TDbStore::LoadScopesForTests();
  }

  TMcpToolResult Call(const std::string& ATool, const TJson& AArgs) {
    TMCPToolDef* def = Registry.Find(ATool);
    EXPECT_NE(def, nullptr) << ATool;
    if (!def) return {};
    const std::string args = rtl::JsonToString(AArgs);
    SetCallArgs(args);
    TMcpToolResult r = def->Func(args, "s");
    ClearCallArgs();
    return r;
  }
  TJson Ok(const std::string& ATool, const TJson& AArgs) {
    const TMcpToolResult r = Call(ATool, AArgs);
    EXPECT_FALSE(r.IsError) << ATool << " " << AArgs.dump() << ": " << r.Text;
    return rtl::JsonParse(r.Text);
  }
  // The error member of a refused call.
  std::string Refused(const std::string& ATool, const TJson& AArgs) {
    const TMcpToolResult r = Call(ATool, AArgs);
    EXPECT_TRUE(r.IsError) << ATool << " " << AArgs.dump() << " should fail: " << r.Text;
    return rtl::JsonParse(r.Text).value("error", std::string());
  }
  TJson Sql(const std::string& ASql, TJson AExtra = TJson::object()) {
    AExtra["sql"] = ASql;
    return Ok("db_sql", AExtra);
  }
  std::string SqlRefused(const std::string& ASql, TJson AExtra = TJson::object()) {
    AExtra["sql"] = ASql;
    return Refused("db_sql", AExtra);
  }
  void Connect(const std::string& AName, const std::string& ADatabase, const std::string& AMode) {
    const TJson r = Ok("db_connect", {{"connection", AName}, {"database", ADatabase}, {"mode", AMode}});
    ASSERT_EQ(r.value("connected", false), true) << r.dump();
  }
  int64_t Count(const std::string& ATable) { return Sql("SELECT COUNT(*) AS n FROM " + ATable)["rows"][0]["n"].get<int64_t>(); }
  std::vector<std::string> Log() { return Host.Main().Log(); }

  ide::TestIde Ide;
  test::THostStub Host;
  TToolRegistry Registry;
  zant::test::TTempDir Dir{"zant-dbtools"};
};

TJson Def(const std::string& AName, const std::string& ADriver, TJson ADatabases, TJson AExtra = TJson::object()) {
  TJson d = {{"name", AName}, {"enabled", true}, {"driverId", ADriver}, {"databases", std::move(ADatabases)}};
  for (auto& [k, v] : AExtra.items()) d[k] = v;
  return d;
}

// ---- db_connect -----------------------------------------------------------------------------------------------

TEST_F(DbTools, InventoryAndRefusalsNeverShowSecrets) {
  const std::string file = Dir / "shop.db";
  Store(TJson::array({Def("Shop", "SQLite", {file}, {{"password", "s3cret-pw"}, {"params", {{"ApiToken", "tok-123"}, {"BusyTimeout", "500"}}}}),
                      Def("Old", "PG", TJson::array(), {{"enabled", false}, {"server", "db.local"}, {"port", 5433}})}));

  TJson inv = Ok("db_connect", {{"connection", "  "}});
  EXPECT_FALSE(DbSession::IsConnected());
  ASSERT_EQ(inv["connections"].size(), 2u);
  EXPECT_EQ(inv["connections"][0].dump(), TJson({{"name", "Old"}, {"enabled", false}, {"status", "disabled"},
                                                 {"scope", "System"}, {"driver", "PG"}, {"server", "db.local"},
                                                 {"port", 5433}, {"user", ""}, {"databases", TJson::array()},
                                                 {"params", TJson::object()}})
                                              .dump());
  EXPECT_EQ(inv["connections"][1]["params"].dump(), R"({"ApiToken":"***","BusyTimeout":"500"})");
  EXPECT_EQ(inv.dump().find("s3cret"), std::string::npos);
  EXPECT_EQ(inv.dump().find("tok-123"), std::string::npos);
  EXPECT_EQ(inv["hint"], "Nothing was connected. Pass one of these names as \"connection\"; a disabled one can only be "
                         "enabled by the user.");

  // The mode is checked before the name.
  EXPECT_EQ(Refused("db_connect", {{"connection", "nope"}, {"mode", "admin"}}),
            "Error: unknown mode \"admin\". Use readonly, readwrite or full.");
  TMcpToolResult r = Call("db_connect", {{"connection", "nope"}});
  EXPECT_TRUE(r.IsError);
  TJson j = rtl::JsonParse(r.Text);
  EXPECT_EQ(j["error"], "Error: no connection named \"nope\". Known connections: Old (disabled), Shop");
  EXPECT_EQ(j["connections"].size(), 2u);
  EXPECT_EQ(Refused("db_connect", {{"connection", "old"}}).substr(0, 36), "Error: connection \"Old\" is disabled.");
  EXPECT_EQ(Refused("db_connect", {{"connection", "shop"}, {"database", "other.db"}}),
            "Error: database \"other.db\" is not stored on connection \"Shop\". Stored: " + file);

  // A driver error that carries the password is masked, and no session is left.
  Store(TJson::array({Def("Bad", "SQLite", {"/nonexistent/s3cret-pw/x.db"}, {{"password", "s3cret-pw"}})}));
  const std::string failed = Refused("db_connect", {{"connection", "Bad"}, {"database", "/nonexistent/s3cret-pw/x.db"}});
  EXPECT_EQ(failed.rfind("Error: could not connect - ", 0), 0u) << failed;
  EXPECT_NE(failed.find("/nonexistent/***/x.db"), std::string::npos) << failed;
  EXPECT_FALSE(DbSession::IsConnected());
  for (const std::string& line : Log()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;

  Store(TJson::array());
  EXPECT_EQ(Ok("db_connect", {{"connection", ""}})["hint"],
            "No connections are configured - ask the user to add one in the MCP Server window, tab \"DB-Connections\".");
}

TEST_F(DbTools, ConnectedSessionEndsWhenItsDefinitionIsDisabled) {
  const std::string file = Dir / "shop.db";
  Store(TJson::array({Def("Shop", "SQLite", {file})}));
  const TJson c = Ok("db_connect", {{"connection", "SHOP"}, {"database", file}});
  EXPECT_EQ(c.dump(), TJson({{"connected", true}, {"connection", "Shop"}, {"driver", "SQLite"}, {"database", file},
                             {"accessMode", "readonly"}, {"message", "Connected. db_sql and db_schema are available."}})
                          .dump());
  const auto connectedLog = Log();
  EXPECT_NE(std::find(connectedLog.begin(), connectedLog.end(),
                      "[MCP] [Info] DB connected: Shop (SQLite), database=" + file + ", mode=readonly"),
            connectedLog.end());
  EXPECT_EQ(Ok("db_connect", {{"connection", "Shop"}, {"mode", "full"}})["message"],
            "Connected without a database. db_sql and db_schema are available; use fully qualified names or CREATE "
            "DATABASE to start a new schema.");

  // A second connect ends the first even when it fails.
  Store(TJson::array({Def("Shop", "SQLite", {file}), Def("Bad", "SQLite", {"/nonexistent/x.db"})}));
  Refused("db_connect", {{"connection", "Bad"}, {"database", "/nonexistent/x.db"}});
  EXPECT_FALSE(DbSession::IsConnected());
  Connect("Shop", file, "readonly");

  Store(TJson::array({Def("Shop", "SQLite", {file}, {{"enabled", false}})}));
  EXPECT_EQ(SqlRefused("SELECT 1"), "Error: no active database connection. Call db_connect first.");
  const auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "[MCP] [Warning] DB session for \"Shop\" ended: the connection is no longer enabled in the "
                      "DB-Connections tab."),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "[MCP] [Info] DB disconnected: Shop"), log.end());
  EXPECT_EQ(Refused("db_schema", {{"action", "list_tables"}}), "Error: no active database connection. Call db_connect first.");
}

// ---- db_sql on SQLite -----------------------------------------------------------------------------------------

class SqliteTools : public DbTools {
 protected:
  SqliteTools() {
    Store(TJson::array({Def("Shop", "SQLite", {File})}));
    Connect("Shop", File, "full");
  }
  std::string File = Dir / "shop.db";
};

TEST_F(SqliteTools, TypedValuesRowCapsAndParameters) {
  Sql("CREATE TABLE v (id INTEGER PRIMARY KEY, n INTEGER, r REAL, amount NUMERIC, d DATE, t TIME, ts DATETIME, b BLOB, "
      "s TEXT, flag BOOLEAN)");
  Sql("INSERT INTO v VALUES (1, -9000000000, 2.5, 12.75, '2024-02-29', '07:08:09', '2024-02-29 23:59:58.125', "
      "zeroblob(65536), 'x', 1)");
  Sql("INSERT INTO v VALUES (2, NULL, NULL, NULL, NULL, '07:08:09.250', NULL, zeroblob(65537), NULL, 0)");
  Sql("INSERT INTO v (id) VALUES (3)");

  TJson r = Sql("SELECT * FROM v ORDER BY id", {{"maxRows", 2}});
  EXPECT_EQ(r["rowCount"], 2);
  EXPECT_EQ(r["truncated"], true);
  EXPECT_EQ(r["category"], "read");
  EXPECT_EQ(r["accessMode"], "full");
  EXPECT_EQ(r["columns"][1].dump(), R"({"name":"n","type":"ftLargeint"})");
  const TJson& a = r["rows"][0];
  EXPECT_EQ(a["n"], -9000000000LL);
  EXPECT_EQ(a["r"], 2.5);
  EXPECT_EQ(a["amount"], 12.75);
  EXPECT_EQ(a["d"], "2024-02-29");
  EXPECT_EQ(a["t"], "07:08:09");
  EXPECT_EQ(a["ts"], "2024-02-29T23:59:58.125");
  EXPECT_TRUE(a["b"] == rtl::Base64Encode(std::string(65536, '\0')));
  EXPECT_EQ(a["flag"], true);
  const TJson& b = r["rows"][1];
  for (const char* col : {"n", "r", "amount", "d", "ts", "s"}) EXPECT_TRUE(b[col].is_null()) << col;
  EXPECT_EQ(b["t"], "07:08:09.250");
  EXPECT_EQ(b["b"], "<binary 65537 bytes>");
  EXPECT_EQ(Sql("SELECT id FROM v", {{"maxRows", 3}})["truncated"], false);
  EXPECT_EQ(Sql("SELECT id FROM v")["rowCount"], 3);  // maxRows absent: 200

  // Parameters: 64-bit integers, doubles, NULL, text; names the SQL does not use are ignored.
  r = Sql("SELECT typeof(:i) AS ti, typeof(:f) AS tf, :n IS NULL AS nul, :s AS s",
          {{"params", {{"i", 42}, {"f", 42.5}, {"n", nullptr}, {"s", "it's"}, {"unused", 1}}}});
  EXPECT_EQ(r["rows"][0].dump(), R"({"ti":"integer","tf":"real","nul":1,"s":"it's"})");
  // A client that sends the object as text is understood too; anything but an object is refused.
  EXPECT_EQ(Sql("SELECT :i + 1 AS x", {{"params", "{\"i\": 41}"}})["rows"][0]["x"], 42);
  EXPECT_EQ(SqlRefused("SELECT 1", {{"params", "[1]"}}), "Error: \"params\" must be a JSON object.");
  EXPECT_EQ(SqlRefused("SELECT 1", {{"params", "{oops"}}), "Error: \"params\" must be a JSON object.");

  for (int rows : {0, 10001}) EXPECT_NE(SqlRefused("SELECT 1", {{"maxRows", rows}}).find("maxRows"), std::string::npos);
  EXPECT_EQ(SqlRefused("   "), "Error: \"sql\" is required.");
  EXPECT_EQ(Sql("SELECT 1 AS one; -- done")["rows"][0]["one"], 1);
  EXPECT_EQ(Sql("UPDATE v SET s = 'y' WHERE id > 1").dump(), R"({"affectedRows":2,"ok":true,"category":"write","accessMode":"full"})");
  EXPECT_EQ(SqlRefused("frobnicate v"),
            "Error: statement not recognised (leading keyword \"FROBNICATE\"). It is rejected because the classifier "
            "cannot tell what it would do.");
  EXPECT_NE(SqlRefused("SELECT * FROM missing").find("no such table"), std::string::npos);
}

TEST_F(SqliteTools, AFailingStatementRollsTheScriptBack) {
  Sql("CREATE TABLE a (id INTEGER PRIMARY KEY)");
  const std::string script = "INSERT INTO a VALUES (1);\nINSERT INTO missing VALUES (2);\nINSERT INTO a VALUES (3);";

  TJson r = Sql(script, {{"script", true}, {"transaction", true}});
  EXPECT_EQ(r["executed"], 1);
  EXPECT_EQ(r["failed"], 1);
  EXPECT_EQ(r["stopped"], true);
  EXPECT_EQ(r["rolledBack"], true);
  ASSERT_EQ(r["statements"].size(), 2u);
  EXPECT_EQ(r["statements"][0].dump(), R"({"index":1,"category":"write","affectedRows":1,"ok":true})");
  EXPECT_NE(r["statements"][1]["error"].get<std::string>().find("no such table"), std::string::npos);
  EXPECT_EQ(Count("a"), 0);

  r = Sql(script, {{"script", true}, {"transaction", true}, {"stopOnError", false}});
  EXPECT_EQ(r["statements"].size(), 3u);
  EXPECT_EQ(r["executed"], 2);
  EXPECT_FALSE(r.contains("stopped"));
  EXPECT_EQ(r["rolledBack"], true);
  EXPECT_EQ(Count("a"), 0);

  r = Sql(script, {{"script", true}});
  EXPECT_EQ(r["rolledBack"], false);
  EXPECT_EQ(Count("a"), 1);

  EXPECT_EQ(SqlRefused("SELECT 1;\nfrob;\nSELECT 2", {{"script", true}}),
            "Error: statement 2 of 3: statement not recognised (leading keyword \"FROB\"). It is rejected because the "
            "classifier cannot tell what it would do.");
  EXPECT_EQ(SqlRefused("-- nothing\n/* at all */", {{"script", true}}), "Error: the script contains no statement.");
  EXPECT_EQ(SqlRefused("SELECT 1; SELECT 2"),
            "Error: \"sql\" contains more than one statement. Set script=true (requires access mode full) to run a "
            "multi-statement script.");
  Connect("Shop", File, "readwrite");
  EXPECT_EQ(SqlRefused("SELECT 1", {{"script", true}}),
            "Error: script=true requires access mode full, but the session is \"readwrite\". Reconnect with db_connect "
            "using mode=full.");
}

TEST_F(SqliteTools, ReadOnlySessionHoldsAgainstWhatTheClassifierLetsThrough) {
  Sql("CREATE TABLE a (id INTEGER PRIMARY KEY)");
  Sql("INSERT INTO a VALUES (1)");
  Connect("Shop", File, "readonly");
  EXPECT_EQ(SqlRefused("INSERT INTO a VALUES (2)"),
            "Error: statement is classified as \"write\", which the current access mode \"readonly\" does not allow. "
            "Reconnect with db_connect using a higher mode (readonly < readwrite < full).");
  const std::vector<std::string> bypasses = {
      "WITH x AS (SELECT 1) DELETE FROM a",
      "WITH x AS (SELECT 1) INSERT INTO a SELECT 5",
      "SELECT * INTO b FROM a",
      "SELECT 1; DELETE FROM a",
      "SELECT 1 /* ; */ ; DELETE FROM a",
      "SELECT 1 -- the rest\n; DELETE FROM a",
      "/* SELECT */ DELETE FROM a",
      "PRAGMA query_only = OFF",
      "USE main; DELETE FROM a",
  };
  for (const std::string& sql : bypasses) SqlRefused(sql);
  EXPECT_NE(SqlRefused(bypasses[0]).find("readonly"), std::string::npos);
  EXPECT_EQ(Count("a"), 1);

  // The session itself refuses a write that reaches it past the classifier.
  DbSession::TAcquired session;
  ASSERT_NE(session.Connection(), nullptr);
  EXPECT_THROW(ExecuteStatement(*session.Connection(), "DELETE FROM a", nullptr, 10), std::exception);
}

TEST_F(SqliteTools, SchemaFromDriverMetadataWithCompositeKeys) {
  Sql("CREATE TABLE parent (a INTEGER, b INTEGER, name TEXT DEFAULT 'n', PRIMARY KEY (a, b))");
  Sql("CREATE TABLE child (id INTEGER PRIMARY KEY, pa INTEGER, pb INTEGER, FOREIGN KEY (pa, pb) REFERENCES parent (a, b) "
      "ON DELETE CASCADE)");
  Sql("CREATE INDEX ix_child_p ON child (pb, pa)");
  Connect("Shop", File, "readonly");  // every access mode may read the schema

  TJson r = Ok("db_schema", {{"action", "LIST_TABLES"}, {"table", "bad`name"}});
  EXPECT_EQ(r["action"], "list_tables");
  EXPECT_EQ(r["driver"], "SQLite");
  EXPECT_EQ(r["source"], "driver-metadata");
  EXPECT_EQ(r["schema"], "main");
  ASSERT_EQ(r["tables"].size(), 2u);
  EXPECT_EQ(r["tables"][0]["TABLE_NAME"], "child");
  EXPECT_EQ(r["tables"][1]["TABLE_TYPE"], "TABLE");

  r = Ok("db_schema", {{"action", "describe"}, {"table", "parent"}});
  EXPECT_EQ(r["objectType"], "TABLE");
  ASSERT_EQ(r["columns"].size(), 3u);
  EXPECT_EQ(r["columns"][2]["COLUMN_NAME"], "name");
  EXPECT_EQ(r["columns"][2]["COLUMN_POSITION"], 3);

  r = Ok("db_schema", {{"action", "indexes"}, {"table", "child"}});
  std::vector<std::string> cols;
  for (const TJson& row : r["indexes"])
    if (row["INDEX_NAME"] == "ix_child_p") cols.push_back(row["COLUMN_NAME"]);
  EXPECT_EQ(cols, (std::vector<std::string>{"pb", "pa"}));
  r = Ok("db_schema", {{"action", "foreign_keys"}, {"table", "child"}});
  ASSERT_EQ(r["foreignKeys"].size(), 2u);
  EXPECT_EQ(r["foreignKeys"][1]["COLUMN_NAME"], "pb");
  EXPECT_EQ(r["foreignKeys"][1]["PKEY_COLUMN_NAME"], "b");
  EXPECT_EQ(r["foreignKeys"][1]["DELETE_RULE"], "CASCADE");

  EXPECT_EQ(Refused("db_schema", {{"action", "ddl"}, {"table", "parent"}}),
            "Error: action \"ddl\" is not available for driver \"SQLite\" - there is no dialect here that can produce a "
            "CREATE statement for it. Use describe, indexes and foreign_keys to reconstruct the structure.");
  for (const char* action : {"describe", "indexes", "foreign_keys", "ddl"})
    EXPECT_EQ(Refused("db_schema", {{"action", action}, {"table", "nope"}}),
              "Error: \"nope\" does not exist in schema \"main\".");
  EXPECT_EQ(Refused("db_schema", {{"action", ""}}),
            "Error: \"action\" is required. Use list_tables, describe, indexes, foreign_keys or ddl.");
  EXPECT_EQ(Refused("db_schema", {{"action", "drop"}}),
            "Error: unknown action \"drop\". Use list_tables, describe, indexes, foreign_keys or ddl.");
  EXPECT_EQ(Refused("db_schema", {{"action", "describe"}}), "Error: \"table\" is required for action \"describe\".");
  for (const std::string& bad : {std::string(129, 't'), std::string("a`b"), std::string("a\"b"), std::string("a\tb")})
    EXPECT_EQ(Refused("db_schema", {{"action", "describe"}, {"table", bad}}), "Error: \"" + bad + "\" is not a usable table name.");
  EXPECT_EQ(Refused("db_schema", {{"action", "describe"}, {"table", "with blank"}, {"schema", "main"}}),
            "Error: \"with blank\" does not exist in schema \"main\".");

  Connect("Shop", "", "readonly");
  EXPECT_EQ(Refused("db_schema", {{"action", "list_tables"}}),
            "Error: the session is connected without a database. Pass \"schema\", or reconnect with db_connect and a "
            "database.");
  EXPECT_EQ(Ok("db_schema", {{"action", "list_tables"}, {"schema", "main"}})["tables"].size(), 0u);  // in-memory
}

// ---- PostgreSQL and MariaDB -----------------------------------------------------------------------------------

class ServerTools : public zant::test::TWithDbServers<DbTools> {
 protected:
  TJson ServerDef(const std::string& AName, const std::string& ADriver, int APort, TJson ADatabases, const std::string& AUser,
                  const std::string& APassword) {
    return Def(AName, ADriver, std::move(ADatabases),
               {{"server", "127.0.0.1"}, {"port", APort}, {"user", AUser}, {"password", APassword}});
  }
  // Statements that reach the read-only session past the classifier fail in the database itself: each inside
  // the call's read-only transaction, AWithout also without it (the session's own mode). Table t is unchanged.
  void ExpectSessionRefuses(const std::vector<std::string>& AStatements, const std::string& AWithout) {
    {
      DbSession::TAcquired session;
      ASSERT_NE(session.Connection(), nullptr);
      for (const std::string& sql : AStatements) {
        DbSession::TReadOnlyCall readOnly(session.Connection());
        EXPECT_THROW(ExecuteStatement(*session.Connection(), sql, nullptr, 10), std::exception) << sql;
      }
      EXPECT_THROW(ExecuteStatement(*session.Connection(), AWithout, nullptr, 10), std::exception) << AWithout;
    }
    EXPECT_EQ(Count("t"), 1);
  }
  // Table v's two rows read back, the same on both servers: the typed values (n is numeric(12,3)), then NULLs.
  static void ExpectTypedRows(const TJson& AResult) {
    const TJson& a = AResult["rows"][0];
    EXPECT_EQ(a["n"], 1234.125);
    EXPECT_EQ(a["d"], "2024-02-29");
    EXPECT_EQ(a["ts"], "2024-02-29T23:59:58.500");
    EXPECT_EQ(a["tm"], "07:08:09");
    EXPECT_EQ(a["b"], rtl::Base64Encode(std::string("\x00\xff\x10", 3)));
    EXPECT_EQ(a["big"], 9000000000LL);
    for (auto& [k, v] : AResult["rows"][1].items()) EXPECT_TRUE(v.is_null()) << k;
  }
};

TEST_F(ServerTools, PostgreSqlReadOnlySessionTypesAndMetadata) {
  if (Pg->Missing()) GTEST_SKIP() << Pg->Error();
  ASSERT_TRUE(Pg->Ok()) << Pg->Error();
  Store(TJson::array({ServerDef("pg", "PG", Pg->Port(), {"postgres"}, Pg->User(), Pg->Password())}));
  Connect("pg", "postgres", "full");
  EXPECT_NE(Ok("db_connect", {{"connection", "pg"}, {"database", "postgres"}, {"mode", "full"}})["serverVersion"]
                .get<std::string>()
                .find("PostgreSQL"),
            std::string::npos);
  TJson r = Sql(
      "DROP TABLE IF EXISTS child, parent, t, t2, v;\n"
      "DROP FUNCTION IF EXISTS bump();\n"
      "CREATE TABLE t (id int PRIMARY KEY);\n"
      "INSERT INTO t VALUES (1);\n"
      "CREATE FUNCTION bump() RETURNS int LANGUAGE sql AS 'INSERT INTO t VALUES (99) RETURNING id';\n"
      "CREATE TABLE parent (a int, b int, name text, PRIMARY KEY (a, b));\n"
      "CREATE TABLE child (id int PRIMARY KEY, pa int, pb int, CONSTRAINT fk_parent FOREIGN KEY (pa, pb) REFERENCES "
      "parent (a, b) ON DELETE CASCADE);\n"
      "CREATE TABLE v (n numeric(12,3), d date, ts timestamp, tm time, b bytea, big bigint, flag boolean, s text);\n"
      "INSERT INTO v VALUES (1234.125, '2024-02-29', '2024-02-29 23:59:58.5', '07:08:09', decode('00ff10', 'hex'), "
      "9000000000, true, 'x'), (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);",
      {{"script", true}, {"transaction", true}});
  ASSERT_EQ(r["failed"], 0) << r.dump();

  r = Sql("SELECT * FROM v ORDER BY n NULLS LAST");
  ExpectTypedRows(r);
  EXPECT_EQ(r["rows"][0]["flag"], true);
  r = Sql("SELECT decode(repeat('ab', 65536), 'hex') AS fits, decode(repeat('ab', 65537), 'hex') AS too_big");
  EXPECT_EQ(r["rows"][0]["fits"].get<std::string>().size(), 87384u);
  EXPECT_EQ(r["rows"][0]["too_big"], "<binary 65537 bytes>");

  // A failing second statement rolls back the first.
  r = Sql("INSERT INTO t VALUES (2);\nINSERT INTO t VALUES (1);\nINSERT INTO t VALUES (3);", {{"script", true}, {"transaction", true}});
  EXPECT_EQ(r["executed"], 1);
  EXPECT_EQ(r["rolledBack"], true);
  EXPECT_EQ(Count("t"), 1);

  Connect("pg", "postgres", "readonly");
  // Each passes the classifier or is refused by it; none may change anything.
  const std::vector<std::string> bypasses = {
      "WITH d AS (DELETE FROM t RETURNING id) SELECT * FROM d",
      "SELECT bump()",
      "EXPLAIN ANALYZE DELETE FROM t",
      "SELECT * INTO t2 FROM t",
      "SELECT 1; DELETE FROM t",
      "SELECT 1 /* ; */ ; DELETE FROM t",
      "/* /* */ SELECT 1 */ DELETE FROM t",
      "SELECT set_config('transaction_read_only', 'off', false)",
  };
  for (const std::string& sql : bypasses) SqlRefused(sql);
  EXPECT_NE(SqlRefused(bypasses[1]).find("read-only transaction"), std::string::npos) << bypasses[1];
  // A session setting changed by a function is undone with the call's read-only transaction.
  Sql("SELECT set_config('default_transaction_read_only', 'off', false) AS s");
  EXPECT_EQ(Sql("SHOW default_transaction_read_only")["rows"][0].begin()->get<std::string>(), "on");
  SqlRefused(bypasses[0]);
  EXPECT_EQ(Count("t"), 1);
  ExpectSessionRefuses({"DELETE FROM t", "SELECT * INTO t2 FROM t", "/* /* */ SELECT 1 */ DELETE FROM t"},
                       "SELECT 1; DELETE FROM t");

  // No dialect: the driver's metadata, composite keys included, and no DDL.
  r = Ok("db_schema", {{"action", "foreign_keys"}, {"table", "child"}});
  EXPECT_EQ(r["source"], "driver-metadata");
  ASSERT_EQ(r["foreignKeys"].size(), 2u);
  EXPECT_EQ(r["foreignKeys"][0]["FKEY_NAME"], "fk_parent");
  EXPECT_EQ(r["foreignKeys"][1]["PKEY_COLUMN_NAME"], "b");
  r = Ok("db_schema", {{"action", "indexes"}, {"table", "parent"}});
  ASSERT_EQ(r["indexes"].size(), 2u);
  EXPECT_EQ(r["indexes"][0]["INDEX_TYPE"], "PRIMARY");
  EXPECT_EQ(r["indexes"][1]["COLUMN_NAME"], "b");
  EXPECT_NE(Refused("db_schema", {{"action", "ddl"}, {"table", "parent"}}).find("driver \"PG\""), std::string::npos);

  // What the read-only session refused does write in another mode.
  Connect("pg", "postgres", "readwrite");
  EXPECT_EQ(Sql("SELECT bump() AS id")["rows"][0]["id"], 99);
  EXPECT_EQ(Count("t"), 2);
}

TEST_F(ServerTools, MariaDbReadOnlySessionTypesAndCatalogue) {
  if (Maria->Missing()) GTEST_SKIP() << Maria->Error();
  ASSERT_TRUE(Maria->Ok()) << Maria->Error();
  // The driver id as a user may write it still finds the dialect.
  Store(TJson::array({ServerDef("maria", "mysql", Maria->Port(), {"shop"}, Maria->User(), Maria->Password())}));
  Connect("maria", "", "full");
  Sql("DROP DATABASE IF EXISTS shop");
  Sql("CREATE DATABASE shop");
  Connect("maria", "shop", "full");
  TJson r = Sql(
      "CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB;\n"
      "INSERT INTO t VALUES (1);\n"
      "DELIMITER $$\n"
      "CREATE FUNCTION bump() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO t VALUES (99); RETURN 1; END$$\n"
      "DELIMITER ;\n"
      "CREATE TABLE parent (a INT, b INT, name VARCHAR(20) COMMENT 'the name', PRIMARY KEY (a, b));\n"
      "CREATE TABLE child (id INT AUTO_INCREMENT PRIMARY KEY, pa INT, pb INT, KEY ix_p (pa, pb) COMMENT 'lookup', "
      "CONSTRAINT fk_parent FOREIGN KEY (pa, pb) REFERENCES parent (a, b) ON DELETE CASCADE);\n"
      "CREATE VIEW v_child AS SELECT id FROM child;\n"
      "CREATE TABLE v (n DECIMAL(12,3), d DATE, ts DATETIME(3), tm TIME, b BLOB, big BIGINT UNSIGNED, tiny TINYINT);\n"
      "INSERT INTO v VALUES (1234.125, '2024-02-29', '2024-02-29 23:59:58.500', '07:08:09', x'00ff10', 9000000000, -5), "
      "(NULL, NULL, NULL, NULL, NULL, NULL, NULL);",
      {{"script", true}});
  ASSERT_EQ(r["failed"], 0) << r.dump();

  r = Sql("SELECT * FROM v ORDER BY n IS NULL");
  ExpectTypedRows(r);
  EXPECT_EQ(r["rows"][0]["tiny"], -5);
  r = Sql("SELECT CAST(REPEAT('a', 65536) AS BINARY) AS fits, CAST(REPEAT('a', 65537) AS BINARY) AS too_big");
  EXPECT_TRUE(r["rows"][0]["fits"] == rtl::Base64Encode(std::string(65536, 'a')));
  EXPECT_EQ(r["rows"][0]["too_big"], "<binary 65537 bytes>");

  r = Sql("INSERT INTO t VALUES (2);\nINSERT INTO t VALUES (1);", {{"script", true}, {"transaction", true}});
  EXPECT_EQ(r["rolledBack"], true);
  EXPECT_EQ(Count("t"), 1);

  Connect("maria", "shop", "readonly");
  const std::vector<std::string> bypasses = {
      "SELECT bump()",
      "SELECT * FROM t INTO OUTFILE '/tmp/zant-never.txt'",
      "SELECT id INTO @x FROM t",
      "SELECT 1; DELETE FROM t",
      "SELECT 1 /*!, bump() */",
      "/*! DELETE FROM t */",
      "SELECT 1 -- x\n; DELETE FROM t",
  };
  for (const std::string& sql : bypasses) SqlRefused(sql);
  EXPECT_NE(SqlRefused("SELECT bump()").find("READ ONLY"), std::string::npos);
  EXPECT_EQ(Sql("USE shop").dump(), R"({"affectedRows":0,"ok":true,"category":"read","accessMode":"readonly"})");
  EXPECT_NE(SqlRefused("CALL p()").find("\"dangerous\""), std::string::npos);
  EXPECT_EQ(Count("t"), 1);
  ExpectSessionRefuses({"DELETE FROM t", "SELECT bump()", "SELECT 1 /*!, bump() */"}, "SELECT bump()");

  r = Ok("db_schema", {{"action", "list_tables"}});
  EXPECT_EQ(r["source"], "information_schema");
  EXPECT_EQ(r["schema"], "shop");
  std::vector<std::string> names;
  for (const TJson& row : r["tables"]) names.push_back(row["TABLE_NAME"]);
  EXPECT_EQ(names, (std::vector<std::string>{"child", "parent", "t", "v", "v_child"}));
  r = Ok("db_schema", {{"action", "describe"}, {"table", "parent"}});
  EXPECT_EQ(r["objectType"], "BASE TABLE");
  EXPECT_EQ(r["columns"][2]["COLUMN_COMMENT"], "the name");
  EXPECT_EQ(r["columns"][0]["COLUMN_KEY"], "PRI");
  r = Ok("db_schema", {{"action", "indexes"}, {"table", "child"}});
  EXPECT_EQ(r["indexes"].dump(),
            R"([{"name":"ix_p","unique":false,"primary":false,"type":"BTREE","comment":"lookup","columns":["pa","pb"]},)"
            R"({"name":"PRIMARY","unique":true,"primary":true,"type":"BTREE","columns":["id"]}])");
  r = Ok("db_schema", {{"action", "foreign_keys"}, {"table", "child"}});
  ASSERT_EQ(r["foreignKeys"].size(), 2u);
  EXPECT_EQ(r["foreignKeys"][1]["COLUMN_NAME"], "pb");
  EXPECT_EQ(r["foreignKeys"][1]["REFERENCED_COLUMN_NAME"], "b");
  EXPECT_EQ(r["foreignKeys"][1]["DELETE_RULE"], "CASCADE");
  EXPECT_EQ(Ok("db_schema", {{"action", "indexes"}, {"table", "parent"}})["indexes"][0]["columns"].dump(), R"(["a","b"])");
  r = Ok("db_schema", {{"action", "ddl"}, {"table", "parent"}});
  EXPECT_EQ(r["ddl"].get<std::string>().rfind("CREATE TABLE `parent`", 0), 0u) << r.dump();
  r = Ok("db_schema", {{"action", "ddl"}, {"table", "v_child"}});
  EXPECT_EQ(r["objectType"], "VIEW");
  EXPECT_NE(r["ddl"].get<std::string>().find("VIEW `v_child`"), std::string::npos) << r.dump();
  EXPECT_EQ(Refused("db_schema", {{"action", "ddl"}, {"table", "nope"}}), "Error: \"nope\" does not exist in schema \"shop\".");

  // A wrong password fails without showing it.
  Store(TJson::array({ServerDef("maria", "MySQL", Maria->Port(), {"shop"}, Maria->User(), "wrong-password")}));
  const std::string failed = Refused("db_connect", {{"connection", "maria"}});
  EXPECT_EQ(failed.rfind("Error: could not connect - ", 0), 0u);
  EXPECT_EQ(failed.find("wrong-password"), std::string::npos) << failed;

  Store(TJson::array({ServerDef("maria", "MySQL", Maria->Port(), {"shop"}, Maria->User(), Maria->Password())}));
  Connect("maria", "shop", "readwrite");
  EXPECT_EQ(Sql("SELECT bump() AS one")["rows"][0]["one"], 1);
  EXPECT_EQ(Count("t"), 2);
}

}  // namespace
}  // namespace zant::mcp
