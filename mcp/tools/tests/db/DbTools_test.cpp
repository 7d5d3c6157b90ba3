// db_connect, db_sql and db_schema run as the call path runs them, against a SQLite file and against PostgreSQL
// and MariaDB servers started for the tests: the inventory and its refusals, typed values, scripts rolled back,
// the read-only session holding against statements the classifier lets through, and the schema of composite keys.
#include <gtest/gtest.h>

#include <thread>

#include "DbAbort.h"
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
#include "rtl/Cancellation.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

using rtl::TJson;

// Fixture for the tool tests. It keeps its own registry and runs the tools through it, from JSON
// arguments to JSON answer. The helpers build on each other: Call runs a tool, Ok and Refused
// check which way the call went and parse the answer, and Sql, SqlRefused, Connect and Count stand
// on those. The connection definitions come from a file that Store writes into the temporary
// directory.
class DbTools : public ::testing::Test {
 protected:
  DbTools() {
    RegisterDbConnect(Registry);
    RegisterDbSql(Registry);
    RegisterDbSchema(Registry);
  }
  // The session and the store are reached through static calls, so they outlive the fixture;
  // without this the next test would start with this one's connection and definitions. The body
  // runs before the members are destroyed, so the session is closed while Dir still exists. The
  // paths are emptied before the load because the load takes no argument.
  ~DbTools() override {
    DbSession::Disconnect();
    TDbStore::SetScopePathsForTests("", "", "");
    TDbStore::LoadScopesForTests();
  }

  // The System scope file holding these definitions.
  void Store(const TJson& AConnections) {
    // Each call replaces the whole file, so a test that adds a definition must repeat the ones it
    // wants to keep. The file has to be written and its path set before the scopes are loaded.
    rtl::WriteFileAtomic(Dir / "db.json", rtl::JsonToString(TJson{{"version", 1}, {"connections", AConnections}}));
    TDbStore::SetScopePathsForTests(Dir / "db.json", "", "");
    TDbStore::LoadScopesForTests();
  }

  // Runs one tool with its arguments as JSON text. The same text is set as the current call's
  // arguments and passed to the function, then cleared, so that nothing of this call is left for
  // the next.
  TMcpToolResult Call(const std::string& ATool, const TJson& AArgs) {
    TMCPToolDef* def = Registry.Find(ATool);
    EXPECT_NE(def, nullptr) << ATool;
    // EXPECT_NE only records the failure and goes on, and an ASSERT cannot be used in a function
    // that returns a value, so this return keeps a null def from being called.
    if (!def) return {};
    const std::string args = rtl::JsonToString(AArgs);
    SetCallArgs(args);
    TMcpToolResult r = def->Func(args, "s");
    ClearCallArgs();
    return r;
  }
  // A wrongly failed call is recorded, but its answer is still parsed and returned, so the
  // caller's checks run on the error object and may fail after it.
  TJson Ok(const std::string& ATool, const TJson& AArgs) {
    const TMcpToolResult r = Call(ATool, AArgs);
    EXPECT_FALSE(r.IsError) << ATool << " " << AArgs.dump() << ": " << r.Text;
    return rtl::JsonParse(r.Text);
  }
  // The error member of a refused call.
  std::string Refused(const std::string& ATool, const TJson& AArgs) {
    // An answer without an "error" member gives an empty string, which then fails the caller's
    // comparison instead of throwing here.
    const TMcpToolResult r = Call(ATool, AArgs);
    EXPECT_TRUE(r.IsError) << ATool << " " << AArgs.dump() << " should fail: " << r.Text;
    return rtl::JsonParse(r.Text).value("error", std::string());
  }
  // AExtra carries the other arguments, such as maxRows, params or script. It is taken by value,
  // so adding "sql" leaves the caller's object alone; an "sql" already in it would be replaced.
  TJson Sql(const std::string& ASql, TJson AExtra = TJson::object()) {
    AExtra["sql"] = ASql;
    return Ok("db_sql", AExtra);
  }
  std::string SqlRefused(const std::string& ASql, TJson AExtra = TJson::object()) {
    AExtra["sql"] = ASql;
    return Refused("db_sql", AExtra);
  }
  // Replaces the current session. An empty ADatabase connects without a database. The ASSERT ends
  // only this helper, not the test that called it; a missing "connected" counts as false.
  void Connect(const std::string& AName, const std::string& ADatabase, const std::string& AMode) {
    const TJson r = Ok("db_connect", {{"connection", AName}, {"database", ADatabase}, {"mode", AMode}});
    ASSERT_EQ(r.value("connected", false), true) << r.dump();
  }
  // Goes through db_sql, so it sees the table as the tools' session does and works in readonly
  // mode too. ATable is put into the SQL as it stands.
  int64_t Count(const std::string& ATable) { return Sql("SELECT COUNT(*) AS n FROM " + ATable)["rows"][0]["n"].get<int64_t>(); }
  std::vector<std::string> Log() { return Host.Main().Log(); }

  // One statement, the mode to send it in and the category the refusal must name. The category
  // "unknown" stands for a statement the classifier does not recognise, which is answered with a
  // different sentence.
  struct TAttempt {
    std::string Sql;
    const char* Mode;
    const char* Category;
  };
  // Each statement is answered with a refusal that names its category (connecting in its mode); the caller
  // checks the server's state.
  void ExpectRefused(const std::string& AName, const std::string& ADatabase, const std::vector<TAttempt>& AAttempts) {
    std::string mode;
    for (const TAttempt& a : AAttempts) {
      // Mode starts empty, so the first attempt makes a new connection whatever session was open
      // before. After that only a change reconnects: readonly, readonly, readwrite makes two
      // connections.
      if (mode != a.Mode) Connect(AName, ADatabase, mode = a.Mode);
      const std::string error = SqlRefused(a.Sql);
      // For category "write" in mode "readonly" this gives: statement is classified as "write",
      // which the current access mode "readonly" does not allow.
      const std::string named = std::string(a.Category) == "unknown"
                                    ? "statement not recognised"
                                    : std::string("statement is classified as \"") + a.Category + "\", which the "
                                          "current access mode \"" + a.Mode + "\" does not allow";
      // A search that starts at position 0 can only match at the beginning, so this tests a
      // prefix; the advice that follows in the message is left open.
      EXPECT_EQ(error.rfind("Error: " + named, 0), 0u) << a.Sql << " (" << a.Mode << "): " << error;
    }
  }

  // A db_sql call of ASql that its client cancels once ARunning tells that the server runs it: the answer says so,
  // the server no longer runs it and the next call is served.
  void ExpectCancelStops(const std::string& ASql, const std::function<bool()>& ARunning) {
    TMcpToolResult result;
    rtl::TCancellation cancel;
    // The cancellation is set and taken back in the thread that makes the call. Result and cancel
    // are held by reference, which is sound because the thread is joined before either goes out of
    // scope.
    std::thread call([&] {
      SetCallCancellation(&cancel);
      result = Call("db_sql", {{"sql", ASql}});
      SetCallCancellation(nullptr);
    });
    // Cancelling before the server runs the statement would prove nothing about stopping it there,
    // hence the wait. A failed wait must not return from here: destroying a thread that was not
    // joined ends the whole process.
    EXPECT_TRUE(zant::test::PollUntil(ARunning)) << ASql;
    cancel.Cancel();
    // Result is written by the other thread, so it may be read only after the join.
    call.join();
    EXPECT_TRUE(result.IsError);
    EXPECT_EQ(rtl::JsonParse(result.Text).value("error", ""),
              "Error: the call was cancelled by the client; the statement was stopped on the server and its answer is "
              "dropped.")
        << result.Text;
    // Asks the server itself, since an error answer alone would also fit a statement that is still
    // running there.
    EXPECT_FALSE(ARunning());
    // The same session must still be usable, so no reconnect comes before this.
    EXPECT_EQ(Sql("SELECT 1 AS one")["rows"][0]["one"], 1);
  }

  ide::TestIde Ide;
  test::THostStub Host;
  TToolRegistry Registry;
  // Holds db.json and the files the tests create or expect not to find. It belongs to the base
  // class, so a derived fixture can use it in its own member initialisers.
  zant::test::TTempDir Dir{"zant-dbtools"};
};

// Builds one stored connection, enabled unless AExtra says otherwise.
TJson Def(const std::string& AName, const std::string& ADriver, TJson ADatabases, TJson AExtra = TJson::object()) {
  TJson d = {{"name", AName}, {"enabled", true}, {"driverId", ADriver}, {"databases", std::move(ADatabases)}};
  // Extra fields are assigned last, so they add to the base fields or replace them: {"enabled",
  // false} turns the definition off.
  for (auto& [k, v] : AExtra.items()) d[k] = v;
  return d;
}

// ---- db_connect -----------------------------------------------------------------------------------------------

TEST_F(DbTools, InventoryAndRefusalsNeverShowSecrets) {
  const std::string file = Dir / "shop.db";
  // Shop holds a secret in two places, the password and one of its params, and is stored before
  // Old. The answers below list Old first, so index 0 is Old and index 1 is Shop.
  Store(TJson::array({Def("Shop", "SQLite", {file}, {{"password", "s3cret-pw"}, {"params", {{"ApiToken", "tok-123"}, {"BusyTimeout", "500"}}}}),
                      Def("Old", "PG", TJson::array(), {{"enabled", false}, {"server", "db.local"}, {"port", 5433}})}));

  // A name of blanks only counts as no name, which asks for the inventory and connects nothing.
  TJson inv = Ok("db_connect", {{"connection", "  "}});
  EXPECT_FALSE(DbSession::IsConnected());
  ASSERT_EQ(inv["connections"].size(), 2u);
  // TJson keeps its keys in the order they were added, so comparing the dumped text checks the
  // order of the fields as well as their values. Fields the definition leaves out, such as user,
  // appear empty rather than missing.
  EXPECT_EQ(inv["connections"][0].dump(), TJson({{"name", "Old"}, {"enabled", false}, {"status", "disabled"},
                                                 {"scope", "System"}, {"driver", "PG"}, {"server", "db.local"},
                                                 {"port", 5433}, {"user", ""}, {"databases", TJson::array()},
                                                 {"params", TJson::object()}})
                                              .dump());
  // The masked parameter keeps its name, so a reader can see that it is set; the harmless one is
  // shown with its value, still as text.
  EXPECT_EQ(inv["connections"][1]["params"].dump(), R"({"ApiToken":"***","BusyTimeout":"500"})");
  EXPECT_EQ(inv.dump().find("s3cret"), std::string::npos);
  EXPECT_EQ(inv.dump().find("tok-123"), std::string::npos);
  EXPECT_EQ(inv["hint"], "Nothing was connected. Pass one of these names as \"connection\"; a disabled one can only be "
                         "enabled by the user.");

  // The mode is checked before the name.
  EXPECT_EQ(Refused("db_connect", {{"connection", "nope"}, {"mode", "admin"}}),
            "Error: unknown mode \"admin\". Use readonly, readwrite or full.");
  // Call is used instead of Refused because the whole answer is needed: this refusal carries the
  // inventory beside the error text.
  TMcpToolResult r = Call("db_connect", {{"connection", "nope"}});
  EXPECT_TRUE(r.IsError);
  TJson j = rtl::JsonParse(r.Text);
  EXPECT_EQ(j["error"], "Error: no connection named \"nope\". Known connections: Old (disabled), Shop");
  EXPECT_EQ(j["connections"].size(), 2u);
  // The name is matched without regard to case and the answer uses the stored spelling. The 36
  // characters are exactly this first sentence; what follows it is not compared.
  EXPECT_EQ(Refused("db_connect", {{"connection", "old"}}).substr(0, 36), "Error: connection \"Old\" is disabled.");
  // Only a database listed in the definition may be opened, and the refusal names the stored ones.
  EXPECT_EQ(Refused("db_connect", {{"connection", "shop"}, {"database", "other.db"}}),
            "Error: database \"other.db\" is not stored on connection \"Shop\". Stored: " + file);

  // A driver error that carries the password is masked, and no session is left.
  Store(TJson::array({Def("Bad", "SQLite", {"/nonexistent/s3cret-pw/x.db"}, {{"password", "s3cret-pw"}})}));
  const std::string failed = Refused("db_connect", {{"connection", "Bad"}, {"database", "/nonexistent/s3cret-pw/x.db"}});
  EXPECT_EQ(failed.rfind("Error: could not connect - ", 0), 0u) << failed;
  EXPECT_NE(failed.find("/nonexistent/***/x.db"), std::string::npos) << failed;
  EXPECT_FALSE(DbSession::IsConnected());
  // The same secret must not reach the host's log either, where the failed connect might have been
  // reported.
  for (const std::string& line : Log()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;

  // With no definitions the inventory is still a successful answer; only its hint changes.
  Store(TJson::array());
  EXPECT_EQ(Ok("db_connect", {{"connection", ""}})["hint"],
            "No connections are configured - ask the user to add one in the MCP Server window, tab \"DB-Connections\".");
}

TEST_F(DbTools, ConnectedSessionEndsWhenItsDefinitionIsDisabled) {
  const std::string file = Dir / "shop.db";
  Store(TJson::array({Def("Shop", "SQLite", {file})}));
  // A readonly session creates no file.
  EXPECT_NE(Refused("db_connect", {{"connection", "Shop"}, {"database", file}}).find("a read-only connection creates no file"),
            std::string::npos);
  EXPECT_FALSE(rtl::FileExists(file));
  rtl::WriteFileAtomic(file, "");  // an empty file is an empty database
  // The name is given in another case; the answer returns it as stored.
  const TJson c = Ok("db_connect", {{"connection", "SHOP"}, {"database", file}});
  EXPECT_EQ(c.dump(), TJson({{"connected", true}, {"connection", "Shop"}, {"driver", "SQLite"}, {"database", file},
                             {"accessMode", "readonly"}, {"message", "Connected. db_sql and db_schema are available."}})
                          .dump());
  // Log returns a copy, so begin and end must come from one stored vector; two separate calls
  // would give iterators of two different vectors.
  const auto connectedLog = Log();
  EXPECT_NE(std::find(connectedLog.begin(), connectedLog.end(),
                      "[MCP] [Info] DB connected: Shop (SQLite), database=" + file + ", mode=readonly"),
            connectedLog.end());
  EXPECT_EQ(Ok("db_connect", {{"connection", "Shop"}, {"mode", "full"}})["message"],
            "Connected without a database. db_sql and db_schema are available; use fully qualified names or CREATE "
            "DATABASE to start a new schema.");

  // A second connect ends the first even when it fails.
  Store(TJson::array({Def("Shop", "SQLite", {file}), Def("Bad", "SQLite", {"/nonexistent/x.db"})}));
  // Only the refusal matters here, so the returned text is dropped. Shop was connected until now
  // and is still enabled in the new file, so the missing session afterwards comes from the failed
  // connect.
  Refused("db_connect", {{"connection", "Bad"}, {"database", "/nonexistent/x.db"}});
  EXPECT_FALSE(DbSession::IsConnected());
  // Opens a session again, so that the next change of the definitions has one to end.
  Connect("Shop", file, "readonly");

  // The test does not disconnect: storing the same name with enabled false is enough for the next
  // db_sql to find no session, and for the log to tell why.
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
  // File is already set when this body runs, because member initialisers come first, and the base
  // class has registered the tools by then. Mode full is needed here: the database file does not
  // exist yet and a readonly session would not create it.
  SqliteTools() {
    Store(TJson::array({Def("Shop", "SQLite", {File})}));
    Connect("Shop", File, "full");
  }
  std::string File = Dir / "shop.db";
};

// Follows values from SQLite to JSON. The declared column type decides the form: the same stored 1
// is a number in an INTEGER column and true in a BOOLEAN one.
TEST_F(SqliteTools, TypedValuesRowCapsAndParameters) {
  Sql("CREATE TABLE v (id INTEGER PRIMARY KEY, n INTEGER, r REAL, amount NUMERIC, d DATE, t TIME, ts DATETIME, b BLOB, "
      "s TEXT, flag BOOLEAN)");
  // The integer lies below the 32-bit minimum of -2147483648, so a narrower type on the way would
  // change it. The blob has 65536 bytes, the largest size used here that is still returned whole;
  // the next row's has one byte more.
  Sql("INSERT INTO v VALUES (1, -9000000000, 2.5, 12.75, '2024-02-29', '07:08:09', '2024-02-29 23:59:58.125', "
      "zeroblob(65536), 'x', 1)");
  Sql("INSERT INTO v VALUES (2, NULL, NULL, NULL, NULL, '07:08:09.250', NULL, zeroblob(65537), NULL, 0)");
  Sql("INSERT INTO v (id) VALUES (3)");

  // Three rows exist and two are asked for, so the answer is cut and says so.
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
  // Date and time are joined by a T, and the fraction is kept. Compare t, which shows a fraction
  // only where the value has one: 07:08:09 here, 07:08:09.250 in the second row.
  EXPECT_EQ(a["ts"], "2024-02-29T23:59:58.125");
  // The encoded text has 87384 characters; a plain comparison keeps a failure from printing both
  // sides.
  EXPECT_TRUE(a["b"] == rtl::Base64Encode(std::string(65536, '\0')));
  EXPECT_EQ(a["flag"], true);
  const TJson& b = r["rows"][1];
  // The columns t, b and flag are left out because the second row gives them a value.
  for (const char* col : {"n", "r", "amount", "d", "ts", "s"}) EXPECT_TRUE(b[col].is_null()) << col;
  EXPECT_EQ(b["t"], "07:08:09.250");
  // A blob past the limit is replaced as a whole by a note of its size, not cut to the part that
  // fits.
  EXPECT_EQ(b["b"], "<binary 65537 bytes>");
  // Exactly as many rows as allowed is not a truncated answer: three rows with maxRows 3 give
  // false, while the same three with maxRows 2 gave true.
  EXPECT_EQ(Sql("SELECT id FROM v", {{"maxRows", 3}})["truncated"], false);
  EXPECT_EQ(Sql("SELECT id FROM v")["rowCount"], 3);  // maxRows absent: 200

  // Parameters: 64-bit integers, doubles, NULL, text; names the SQL does not use are ignored.
  r = Sql("SELECT typeof(:i) AS ti, typeof(:f) AS tf, :n IS NULL AS nul, :s AS s",
          {{"params", {{"i", 42}, {"f", 42.5}, {"n", nullptr}, {"s", "it's"}, {"unused", 1}}}});
  EXPECT_EQ(r["rows"][0].dump(), R"({"ti":"integer","tf":"real","nul":1,"s":"it's"})");
  // A client that sends the object as text is understood too; anything but an object is refused.
  EXPECT_EQ(Sql("SELECT :i + 1 AS x", {{"params", "{\"i\": 41}"}})["rows"][0]["x"], 42);
  // The first text is valid JSON but an array, the second is no JSON at all; both get the same
  // refusal.
  EXPECT_EQ(SqlRefused("SELECT 1", {{"params", "[1]"}}), "Error: \"params\" must be a JSON object.");
  EXPECT_EQ(SqlRefused("SELECT 1", {{"params", "{oops"}}), "Error: \"params\" must be a JSON object.");

  // Values outside the range are refused, not moved to the nearest allowed one.
  for (int rows : {0, 10001}) EXPECT_NE(SqlRefused("SELECT 1", {{"maxRows", rows}}).find("maxRows"), std::string::npos);
  EXPECT_EQ(SqlRefused("   "), "Error: \"sql\" is required.");
  // A closing semicolon and a comment after it do not count as a second statement, so script is
  // not needed.
  EXPECT_EQ(Sql("SELECT 1 AS one; -- done")["rows"][0]["one"], 1);
  // A statement without a result set answers with affectedRows and ok in place of columns and
  // rows. Rows 2 and 3 match, hence 2.
  EXPECT_EQ(Sql("UPDATE v SET s = 'y' WHERE id > 1").dump(), R"({"affectedRows":2,"ok":true,"category":"write","accessMode":"full"})");
  EXPECT_EQ(SqlRefused("frobnicate v"),
            "Error: statement not recognised (leading keyword \"FROBNICATE\"). It is rejected because the classifier "
            "cannot tell what it would do.");
  // The statement is classified as a read and fails only in the database, whose own message is
  // passed on.
  EXPECT_NE(SqlRefused("SELECT * FROM missing").find("no such table"), std::string::npos);
}

TEST_F(SqliteTools, AFailingStatementRollsTheScriptBack) {
  Sql("CREATE TABLE a (id INTEGER PRIMARY KEY)");
  // The second statement fails because its table does not exist, and the inserts around it are
  // valid. How many of them run and stay depends on stopOnError and transaction, which the three
  // runs below vary.
  const std::string script = "INSERT INTO a VALUES (1);\nINSERT INTO missing VALUES (2);\nINSERT INTO a VALUES (3);";

  TJson r = Sql(script, {{"script", true}, {"transaction", true}});
  // A script with a failing statement is still a successful call, so the outcome has to be read
  // from these fields.
  EXPECT_EQ(r["executed"], 1);
  EXPECT_EQ(r["failed"], 1);
  EXPECT_EQ(r["stopped"], true);
  EXPECT_EQ(r["rolledBack"], true);
  // One entry for each statement tried: the third insert was not reached and has none.
  ASSERT_EQ(r["statements"].size(), 2u);
  // The entry reports what the statement did when it ran, so it still says one affected row
  // although the rollback has undone it. Indexes count from 1.
  EXPECT_EQ(r["statements"][0].dump(), R"({"index":1,"category":"write","affectedRows":1,"ok":true})");
  EXPECT_NE(r["statements"][1]["error"].get<std::string>().find("no such table"), std::string::npos);
  EXPECT_EQ(Count("a"), 0);

  // Now the third insert runs as well, giving two executed and one failed, yet the failure still
  // rolls the whole transaction back. The "stopped" member is left out rather than set to false.
  r = Sql(script, {{"script", true}, {"transaction", true}, {"stopOnError", false}});
  EXPECT_EQ(r["statements"].size(), 3u);
  EXPECT_EQ(r["executed"], 2);
  EXPECT_FALSE(r.contains("stopped"));
  EXPECT_EQ(r["rolledBack"], true);
  EXPECT_EQ(Count("a"), 0);

  // Without a transaction the first insert stays and the script stops at the second statement, so
  // one row remains. Inserting id 1 again works only because the two earlier runs were rolled
  // back.
  r = Sql(script, {{"script", true}});
  EXPECT_EQ(r["rolledBack"], false);
  EXPECT_EQ(Count("a"), 1);

  // An unrecognised statement refuses the whole script with an error that gives its position,
  // unlike a failing one, which gets an entry in the answer.
  EXPECT_EQ(SqlRefused("SELECT 1;\nfrob;\nSELECT 2", {{"script", true}}),
            "Error: statement 2 of 3: statement not recognised (leading keyword \"FROB\"). It is rejected because the "
            "classifier cannot tell what it would do.");
  EXPECT_EQ(SqlRefused("-- nothing\n/* at all */", {{"script", true}}), "Error: the script contains no statement.");
  EXPECT_EQ(SqlRefused("SELECT 1; SELECT 2"),
            "Error: \"sql\" contains more than one statement. Set script=true (requires access mode full) to run a "
            "multi-statement script.");
  // Setting script is tied to the mode and not to what the script does, so even a single SELECT is
  // refused below full.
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

  // The session itself refuses what reaches it past the classifier: writes, other files, the tokenizer interface.
  DbSession::TAcquired session;
  ASSERT_NE(session.Connection(), nullptr);
  for (const std::string& sql : std::vector<std::string>{"DELETE FROM a", "ATTACH '" + (Dir / "x.db") + "' AS x",
                                                         "SELECT fts3_tokenizer('simple')"})
    EXPECT_THROW(ExecuteStatement(*session.Connection(), sql, nullptr, 10), std::exception) << sql;
  // Attaching a file that does not exist can create it, so its absence is checked as well as the
  // error.
  EXPECT_FALSE(rtl::FileExists(Dir / "x.db"));
}

// The schema table stays closed below full, the tokenizer interface in every mode; RELEASE ends a savepoint.
TEST_F(SqliteTools, SessionsDoNoMoreThanTheirModeAndASavepointIsReleased) {
  // AUTOINCREMENT makes SQLite keep the table sqlite_sequence, which one of the attempts below
  // tries to change.
  Sql("CREATE TABLE a (id INTEGER PRIMARY KEY AUTOINCREMENT)");
  Sql("INSERT INTO a VALUES (1)");
  // Joins the definitions of the whole schema into one text, so that any change to a table's
  // definition shows in a single comparison. It reads through the current session, whatever its
  // mode.
  const auto schema = [&] { return Sql("SELECT group_concat(sql, ';') AS s FROM sqlite_master")["rows"][0]["s"]; };
  const TJson before = schema();
  // Quoting a name in double quotes or brackets must not hide it from the classifier. The "ddl"
  // entries are refused for their mode, readwrite; the "dangerous" ones are tried in both readonly
  // and readwrite.
  ExpectRefused("Shop", File,
                {
                    {"SELECT fts3_tokenizer('simple')", "readonly", "dangerous"},
                    {"SELECT \"fts3_tokenizer\"('simple', x'4141414141414141')", "readonly", "dangerous"},
                    {"SELECT [load_extension]('/nonexistent/lib')", "readonly", "dangerous"},
                    {"UPDATE sqlite_master SET sql = 'CREATE TABLE a (b)' WHERE name = 'a'", "readwrite", "ddl"},
                    {"DELETE FROM main.[sqlite_schema]", "readwrite", "ddl"},
                    {"UPDATE \"sqlite_sequence\" SET seq = 100", "readwrite", "ddl"},
                    {"SELECT fts3_tokenizer('simple')", "readwrite", "dangerous"},
                });
  EXPECT_EQ(schema(), before);
  // Runs in readwrite, the mode of the last attempt above.
  Sql("SAVEPOINT s1");
  Sql("INSERT INTO a VALUES (2)");
  EXPECT_EQ(Sql("RELEASE SAVEPOINT s1")["category"], "write");
  Sql("SAVEPOINT s2");
  Sql("RELEASE s2");
  // Nothing is left open: another connection writes at once.
  auto other = std::make_unique<db::TFDConnection>();
  other->Params().SetText("DriverID=SQLite\nBusyTimeout=0\nDatabase=" + File);
  other->Open();
  EXPECT_EQ(other->ExecSQL("INSERT INTO a VALUES (3)"), 1);
  // Rows 1, 2 and 3: the released savepoint kept its insert, and the session sees the other
  // connection's row.
  EXPECT_EQ(Count("a"), 3);
}

TEST_F(SqliteTools, SchemaFromDriverMetadataWithCompositeKeys) {
  Sql("CREATE TABLE parent (a INTEGER, b INTEGER, name TEXT DEFAULT 'n', PRIMARY KEY (a, b))");
  Sql("CREATE TABLE child (id INTEGER PRIMARY KEY, pa INTEGER, pb INTEGER, FOREIGN KEY (pa, pb) REFERENCES parent (a, b) "
      "ON DELETE CASCADE)");
  // The index names the columns in the opposite order to the table, so a result sorted by table
  // position would be noticed below.
  Sql("CREATE INDEX ix_child_p ON child (pb, pa)");
  Connect("Shop", File, "readonly");  // every access mode may read the schema

  // The action is accepted in any case and answered in lower case. A table name is not looked at
  // for list_tables, so even one that describe would refuse does no harm.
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
  // Positions count from 1, so the column at index 2 has position 3.
  EXPECT_EQ(r["columns"][2]["COLUMN_POSITION"], 3);

  r = Ok("db_schema", {{"action", "indexes"}, {"table", "child"}});
  // The driver's metadata has one row for each column of an index. The rows are filtered by name,
  // and their order must be that of the index.
  std::vector<std::string> cols;
  for (const TJson& row : r["indexes"])
    if (row["INDEX_NAME"] == "ix_child_p") cols.push_back(row["COLUMN_NAME"]);
  EXPECT_EQ(cols, (std::vector<std::string>{"pb", "pa"}));
  r = Ok("db_schema", {{"action", "foreign_keys"}, {"table", "child"}});
  // One row for each pair of columns of the single key; the second must join pb to b and not to a.
  ASSERT_EQ(r["foreignKeys"].size(), 2u);
  EXPECT_EQ(r["foreignKeys"][1]["COLUMN_NAME"], "pb");
  EXPECT_EQ(r["foreignKeys"][1]["PKEY_COLUMN_NAME"], "b");
  EXPECT_EQ(r["foreignKeys"][1]["DELETE_RULE"], "CASCADE");

  EXPECT_EQ(Refused("db_schema", {{"action", "ddl"}, {"table", "parent"}}),
            "Error: action \"ddl\" is not available for driver \"SQLite\" - there is no dialect here that can produce a "
            "CREATE statement for it. Use describe, indexes and foreign_keys to reconstruct the structure.");
  // A missing table is reported first, even for ddl, which on an existing table is refused because
  // of the driver.
  for (const char* action : {"describe", "indexes", "foreign_keys", "ddl"})
    EXPECT_EQ(Refused("db_schema", {{"action", action}, {"table", "nope"}}),
              "Error: \"nope\" does not exist in schema \"main\".");
  EXPECT_EQ(Refused("db_schema", {{"action", ""}}),
            "Error: \"action\" is required. Use list_tables, describe, indexes, foreign_keys or ddl.");
  EXPECT_EQ(Refused("db_schema", {{"action", "drop"}}),
            "Error: unknown action \"drop\". Use list_tables, describe, indexes, foreign_keys or ddl.");
  EXPECT_EQ(Refused("db_schema", {{"action", "describe"}}), "Error: \"table\" is required for action \"describe\".");
  // A name of 129 characters, a backtick, a double quote and a tab are refused as names, with a
  // message unlike that for a missing table. A blank is allowed, so the next call gets as far as
  // the lookup.
  for (const std::string& bad : {std::string(129, 't'), std::string("a`b"), std::string("a\"b"), std::string("a\tb")})
    EXPECT_EQ(Refused("db_schema", {{"action", "describe"}, {"table", bad}}), "Error: \"" + bad + "\" is not a usable table name.");
  EXPECT_EQ(Refused("db_schema", {{"action", "describe"}, {"table", "with blank"}, {"schema", "main"}}),
            "Error: \"with blank\" does not exist in schema \"main\".");

  // Without a database there is no default schema, so one must be passed. The "main" listed then
  // is that of an empty in-memory database, not of the file, hence no tables.
  Connect("Shop", "", "readonly");
  EXPECT_EQ(Refused("db_schema", {{"action", "list_tables"}}),
            "Error: the session is connected without a database. Pass \"schema\", or reconnect with db_connect and a "
            "database.");
  EXPECT_EQ(Ok("db_schema", {{"action", "list_tables"}, {"schema", "main"}})["tables"].size(), 0u);  // in-memory
}

// ---- PostgreSQL and MariaDB -----------------------------------------------------------------------------------

class ServerTools : public zant::test::TWithDbServers<DbTools> {
 protected:
  // A superuser's own connection, beside the tools' session.
  static std::unique_ptr<db::TFDConnection> PgClient(const std::string& ADatabase = "postgres") {
    auto c = std::make_unique<db::TFDConnection>();
    c->Params().SetText("DriverID=PG\nServer=" + Pg->SocketDir() + "\nPort=" + std::to_string(Pg->Port()) +
                        "\nUser_Name=" + Pg->User() + "\nDatabase=" + ADatabase);
    c->Open();
    return c;
  }
  // No database is selected, so statements sent through it must name theirs, as in shop.people.
  static std::unique_ptr<db::TFDConnection> MariaClient() {
    auto c = std::make_unique<db::TFDConnection>();
    c->Params().SetText("DriverID=MySQL\nServer=127.0.0.1\nPort=" + std::to_string(Maria->Port()) + "\nUser_Name=" +
                        Maria->User() + "\nPassword=" + Maria->Password() + "\nCharacterSet=utf8mb4");
    c->Open();
    return c;
  }
  // Returns one value as text. NULL becomes "<null>", so it differs from an empty text when two
  // states are compared.
  static std::string Text(db::TFDConnection& AConnection, const std::string& ASql) {
    const db::TDbValue v = AConnection.ExecSQLScalar(ASql);
    return v.IsNull() ? "<null>" : v.AsString();
  }
  TJson ServerDef(const std::string& AName, const std::string& ADriver, int APort, TJson ADatabases, const std::string& AUser,
                  const std::string& APassword) {
    return Def(AName, ADriver, std::move(ADatabases),
               {{"server", "127.0.0.1"}, {"port", APort}, {"user", AUser}, {"password", APassword}});
  }
  // Statements that reach the read-only session past the classifier fail in the database itself: each inside
  // the call's read-only transaction, AWithout also without it (the session's own mode). Table t is unchanged.
  void ExpectSessionRefuses(const std::vector<std::string>& AStatements, const std::string& AWithout) {
    {
      // The enclosing block gives the session back before Count, which goes through db_sql and
      // works on the same session.
      DbSession::TAcquired session;
      ASSERT_NE(session.Connection(), nullptr);
      for (const std::string& sql : AStatements) {
        // Made anew for each statement. In PostgreSQL a failed statement aborts its transaction
        // and whatever follows in it fails too, so a shared one would hide a statement that the
        // read-only mode lets through.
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
    // 1234.125 has an exact binary form, since the fraction is one eighth, so comparing for
    // equality is sound.
    EXPECT_EQ(a["n"], 1234.125);
    EXPECT_EQ(a["d"], "2024-02-29");
    EXPECT_EQ(a["ts"], "2024-02-29T23:59:58.500");
    EXPECT_EQ(a["tm"], "07:08:09");
    // The length is given because the first byte is zero, which would otherwise end the text at
    // once.
    EXPECT_EQ(a["b"], rtl::Base64Encode(std::string("\x00\xff\x10", 3)));
    EXPECT_EQ(a["big"], 9000000000LL);
    for (auto& [k, v] : AResult["rows"][1].items()) EXPECT_TRUE(v.is_null()) << k;
  }
};

TEST_F(ServerTools, PostgreSqlReadOnlySessionTypesAndMetadata) {
  // A server reported as missing skips the test; one that is there but not usable fails it.
  if (Pg->Missing()) GTEST_SKIP() << Pg->Error();
  ASSERT_TRUE(Pg->Ok()) << Pg->Error();
  Store(TJson::array({ServerDef("pg", "PG", Pg->Port(), {"postgres"}, Pg->User(), Pg->Password())}));
  Connect("pg", "postgres", "full");
  EXPECT_NE(Ok("db_connect", {{"connection", "pg"}, {"database", "postgres"}, {"mode", "full"}})["serverVersion"]
                .get<std::string>()
                .find("PostgreSQL"),
            std::string::npos);
  // Starts with the drops because another test uses the same database and table names. The two
  // functions are the tools for later: bump writes from inside a SELECT, and loosen switches the
  // session's read-only default off.
  TJson r = Sql(
      "DROP TABLE IF EXISTS child, parent, t, t2, v;\n"
      "DROP FUNCTION IF EXISTS bump(), loosen();\n"
      "CREATE TABLE t (id int PRIMARY KEY);\n"
      "INSERT INTO t VALUES (1);\n"
      "CREATE FUNCTION bump() RETURNS int LANGUAGE sql AS 'INSERT INTO t VALUES (99) RETURNING id';\n"
      "CREATE FUNCTION loosen() RETURNS text LANGUAGE sql AS "
      "$$SELECT set_config('default_transaction_read_only', 'off', false)$$;\n"
      "CREATE TABLE parent (a int, b int, name text, PRIMARY KEY (a, b));\n"
      "CREATE TABLE child (id int PRIMARY KEY, pa int, pb int, CONSTRAINT fk_parent FOREIGN KEY (pa, pb) REFERENCES "
      "parent (a, b) ON DELETE CASCADE);\n"
      "CREATE TABLE v (n numeric(12,3), d date, ts timestamp, tm time, b bytea, big bigint, flag boolean, s text);\n"
      "INSERT INTO v VALUES (1234.125, '2024-02-29', '2024-02-29 23:59:58.5', '07:08:09', decode('00ff10', 'hex'), "
      "9000000000, true, 'x'), (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);",
      {{"script", true}, {"transaction", true}});
  ASSERT_EQ(r["failed"], 0) << r.dump();

  // Sorting NULLs last puts the typed row at index 0, as ExpectTypedRows needs.
  r = Sql("SELECT * FROM v ORDER BY n NULLS LAST");
  ExpectTypedRows(r);
  EXPECT_EQ(r["rows"][0]["flag"], true);
  // Each 'ab' is one byte in hex. 65536 bytes make 21846 groups of three, the last one padded, and
  // four characters each give 87384; one byte more and only the note of the size is returned.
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
  // The wording is the server's, which shows that this call passed the classifier and was stopped
  // by the read-only transaction.
  EXPECT_NE(SqlRefused(bypasses[1]).find("read-only transaction"), std::string::npos) << bypasses[1];
  // A session setting changed inside a function is undone with the call's read-only transaction.
  Sql("SELECT loosen() AS s");
  // The only column is taken by position, so its name does not matter. Value "on" means that the
  // change made by loosen did not last.
  EXPECT_EQ(Sql("SHOW default_transaction_read_only")["rows"][0].begin()->get<std::string>(), "on");
  // Tries a write once more, now that loosen has run in this session.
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
  // Table parent has only its primary key, so the two rows are its two columns.
  r = Ok("db_schema", {{"action", "indexes"}, {"table", "parent"}});
  ASSERT_EQ(r["indexes"].size(), 2u);
  EXPECT_EQ(r["indexes"][0]["INDEX_TYPE"], "PRIMARY");
  EXPECT_EQ(r["indexes"][1]["COLUMN_NAME"], "b");
  EXPECT_NE(Refused("db_schema", {{"action", "ddl"}, {"table", "parent"}}).find("driver \"PG\""), std::string::npos);

  // What the read-only session refused does write in another mode.
  Connect("pg", "postgres", "readwrite");
  // The same function now inserts row 99, which shows that the earlier refusal was due to the mode
  // and not to a broken function. Rows 1 and 99 make the count 2.
  EXPECT_EQ(Sql("SELECT bump() AS id")["rows"][0]["id"], 99);
  EXPECT_EQ(Count("t"), 2);
}

TEST_F(ServerTools, MariaDbReadOnlySessionTypesAndCatalogue) {
  if (Maria->Missing()) GTEST_SKIP() << Maria->Error();
  ASSERT_TRUE(Maria->Ok()) << Maria->Error();
  // The driver id as a user may write it still finds the dialect.
  Store(TJson::array({ServerDef("maria", "mysql", Maria->Port(), {"shop"}, Maria->User(), Maria->Password())}));
  // Connects without a database first, because shop is dropped and created here; only then can a
  // session be opened on it.
  Connect("maria", "", "full");
  Sql("DROP DATABASE IF EXISTS shop");
  Sql("CREATE DATABASE shop");
  Connect("maria", "shop", "full");
  // DELIMITER is a command for the client, not SQL, so the script reader has to handle it itself;
  // it keeps the semicolons inside the function's body from ending the statement. No transaction
  // is asked for, as MariaDB commits on each CREATE anyway.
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

  // The condition is 0 for the typed row and 1 for the NULL row, so the typed row comes first.
  r = Sql("SELECT * FROM v ORDER BY n IS NULL");
  ExpectTypedRows(r);
  EXPECT_EQ(r["rows"][0]["tiny"], -5);
  r = Sql("SELECT CAST(REPEAT('a', 65536) AS BINARY) AS fits, CAST(REPEAT('a', 65537) AS BINARY) AS too_big");
  EXPECT_TRUE(r["rows"][0]["fits"] == rtl::Base64Encode(std::string(65536, 'a')));
  EXPECT_EQ(r["rows"][0]["too_big"], "<binary 65537 bytes>");

  // The second insert repeats key 1. The rollback can undo the first because the table was created
  // with InnoDB, which has transactions.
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
  // Selecting the database the session is already on is allowed and counts as a read.
  EXPECT_EQ(Sql("USE shop").dump(), R"({"affectedRows":0,"ok":true,"category":"read","accessMode":"readonly"})");
  // This test creates no procedure p in the fresh database, so an answer that names the category
  // must come from the classifier and not from the server.
  EXPECT_NE(SqlRefused("CALL p()").find("\"dangerous\""), std::string::npos);
  EXPECT_EQ(Count("t"), 1);
  ExpectSessionRefuses({"DELETE FROM t", "SELECT bump()", "SELECT 1 /*!, bump() */"}, "SELECT bump()");

  r = Ok("db_schema", {{"action", "list_tables"}});
  // Here the tool reads the server's catalogue, while SQLite and PostgreSQL answered from the
  // driver's metadata; the fields below differ accordingly.
  EXPECT_EQ(r["source"], "information_schema");
  EXPECT_EQ(r["schema"], "shop");
  std::vector<std::string> names;
  for (const TJson& row : r["tables"]) names.push_back(row["TABLE_NAME"]);
  // Views are listed together with tables, in order of name.
  EXPECT_EQ(names, (std::vector<std::string>{"child", "parent", "t", "v", "v_child"}));
  r = Ok("db_schema", {{"action", "describe"}, {"table", "parent"}});
  EXPECT_EQ(r["objectType"], "BASE TABLE");
  EXPECT_EQ(r["columns"][2]["COLUMN_COMMENT"], "the name");
  EXPECT_EQ(r["columns"][0]["COLUMN_KEY"], "PRI");
  r = Ok("db_schema", {{"action", "indexes"}, {"table", "child"}});
  // One entry for each index, with its columns as an array, unlike the one row per column of the
  // driver's metadata. The foreign key uses ix_p, so no further index appears.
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
  // The server puts further clauses between CREATE and VIEW, so the text is searched anywhere and
  // not only at its start.
  EXPECT_NE(r["ddl"].get<std::string>().find("VIEW `v_child`"), std::string::npos) << r.dump();
  EXPECT_EQ(Refused("db_schema", {{"action", "ddl"}, {"table", "nope"}}), "Error: \"nope\" does not exist in schema \"shop\".");

  // A wrong password fails without showing it.
  Store(TJson::array({ServerDef("maria", "MySQL", Maria->Port(), {"shop"}, Maria->User(), "wrong-password")}));
  const std::string failed = Refused("db_connect", {{"connection", "maria"}});
  EXPECT_EQ(failed.rfind("Error: could not connect - ", 0), 0u);
  EXPECT_EQ(failed.find("wrong-password"), std::string::npos) << failed;

  Store(TJson::array({ServerDef("maria", "MySQL", Maria->Port(), {"shop"}, Maria->User(), Maria->Password())}));
  Connect("maria", "shop", "readwrite");
  // The return value 1 is fixed in the function; the count of 2 below shows that its insert took
  // place too.
  EXPECT_EQ(Sql("SELECT bump() AS one")["rows"][0]["one"], 1);
  EXPECT_EQ(Count("t"), 2);
}

// Each class of statement that ran past its mode, several spellings each, as the superuser sees the server
// afterwards: the other backend lives, no statistics were reset, no lock is held, no role changed, no column was
// renamed, no file was written and the session's settings are as they were; the plain statements once refused run.
TEST_F(ServerTools, PostgreSqlSessionsDoNoMoreThanTheirMode) {
  if (Pg->Missing()) GTEST_SKIP() << Pg->Error();
  ASSERT_TRUE(Pg->Ok()) << Pg->Error();
  Store(TJson::array({ServerDef("pg", "PG", Pg->Port(), {"postgres"}, Pg->User(), Pg->Password())}));
  Connect("pg", "postgres", "full");
  TJson r = Sql(
      "DROP TABLE IF EXISTS t, t2, notes;\n"
      "DROP ROLE IF EXISTS victim;\n"
      "CREATE ROLE victim NOSUPERUSER;\n"
      "CREATE TABLE t (id int PRIMARY KEY);\n"
      "INSERT INTO t VALUES (1);\n"
      "CREATE TABLE notes (s text);",
      {{"script", true}});
  ASSERT_EQ(r["failed"], 0) << r.dump();
  auto su = PgClient();
  // This connection is the other backend that the attempts try to end. It must stay open until its
  // last query below, which shows that it lives.
  auto victim = PgClient();
  const std::string pid = Text(*victim, "SELECT pg_backend_pid()");
  const std::string file = Dir / "lo.txt";
  // Each entry watches one effect of the attempts: locks held, victim's role, the columns of t,
  // two statistics resets, table t2 and the rows of notes. The superuser reads them, so the tools'
  // session has no part in the result.
  const auto state = [&] {
    return std::vector<std::string>{
        Text(*su, "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory'"),
        Text(*su, "SELECT rolsuper FROM pg_authid WHERE rolname = 'victim'"),
        Text(*su, "SELECT string_agg(attname, ',') FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0"),
        Text(*su, "SELECT stats_reset FROM pg_stat_database WHERE datname = 'postgres'"),
        Text(*su, "SELECT stats_reset FROM pg_stat_bgwriter"),
        Text(*su, "SELECT to_regclass('t2') IS NULL"),
        Text(*su, "SELECT COUNT(*) FROM notes"),
    };
  };
  const std::vector<std::string> before = state();

  // The closing quote of the name is part of this text, while the opening U& and quote are added
  // where it is used, in one attempt for each mode.
  const std::string kill = "pg_termi\\006Eate_backend\"(" + pid + ")";
  // Grouped by mode, so two connections serve the whole list. Categories "write" and "ddl" are
  // expected where the mode is too low for them, while "dangerous" is expected in both modes.
  ExpectRefused("pg", "postgres",
                {
                    // Names as the server decodes them.
                    {"SELECT U&\"" + kill, "readonly", "dangerous"},
                    {"SELECT u&\"pg_reload_con!0066\" UESCAPE '!' ()", "readonly", "dangerous"},
                    {"SELECT U&\"lo_ex\\+000070ort\" /* c */ (0, '" + file + "')", "readonly", "dangerous"},
                    {"SELECT pg_catalog . \"pg_read_file\" /* c */ ('/etc/hostname')", "readonly", "dangerous"},
                    // SQL given as text.
                    {"SELECT * FROM ts_stat($$SELECT to_tsvector(pg_terminate_backend(" + pid + ")::text)$$)",
                     "readonly", "dangerous"},
                    {"SELECT ts_rewrite('a'::tsquery, $q$SELECT 'a'::tsquery, pg_terminate_backend(" + pid +
                         ")::text::tsquery$q$)",
                     "readonly", "dangerous"},
                    {"SELECT query_to_xml('SELECT pg_terminate_backend(" + pid + ")', true, true, '')", "readonly",
                     "dangerous"},
                    // State that outlives the call.
                    {"SELECT pg_stat_reset()", "readonly", "dangerous"},
                    {"SELECT pg_stat_reset_shared('bgwriter')", "readonly", "dangerous"},
                    {"SELECT pg_advisory_lock(42)", "readonly", "write"},
                    {"SELECT \"pg_try_advisory_lock\"(43)", "readonly", "write"},
                    {"SELECT $\xc3\xa4$ ' $\xc3\xa4$ AS a, 1 AS x INTO t2 --'", "readonly", "ddl"},
                    // Roles, reading settings and server settings, also behind another assignment.
                    {"SET ROLE victim", "readwrite", "dangerous"},
                    {"SET SESSION AUTHORIZATION victim", "readwrite", "dangerous"},
                    {"SET client_encoding = 'GBK'", "readwrite", "dangerous"},
                    {"SET NAMES 'SJIS'", "readwrite", "dangerous"},
                    {"SET standard_conforming_strings = off", "readwrite", "dangerous"},
                    {"SELECT set_config('client_encoding', 'GBK', false)", "readwrite", "dangerous"},
                    {"SET log_statement = 'none'", "readwrite", "dangerous"},
                    // The catalogues.
                    {"UPDATE pg_authid SET rolsuper = true WHERE rolname = 'victim'", "readwrite", "dangerous"},
                    {"UPDATE U&\"pg_a\\0075thid\" SET rolsuper = true WHERE rolname = 'victim'", "readwrite",
                     "dangerous"},
                    {"WITH x AS (UPDATE pg_catalog.pg_authid SET rolsuper = true RETURNING 1) SELECT * FROM x",
                     "readwrite", "dangerous"},
                    {"UPDATE pg_catalog.pg_attribute SET attname = 'renamed' WHERE attrelid = 't'::regclass AND "
                     "attname = 'id'",
                     "readwrite", "ddl"},
                    {"SELECT U&\"" + kill, "readwrite", "dangerous"},
                });
  // A refusal alone could come after the effect, so the server is compared with what it was
  // before.
  EXPECT_EQ(state(), before);
  EXPECT_EQ(Text(*victim, "SELECT 1"), "1");
  EXPECT_FALSE(rtl::FileExists(file));
  // Read in the readwrite session that the SET attempts were sent to, so a setting changed by one
  // of them would show here.
  EXPECT_EQ(Sql("SHOW client_encoding")["rows"][0]["client_encoding"], "UTF8");
  EXPECT_EQ(Sql("SHOW standard_conforming_strings")["rows"][0]["standard_conforming_strings"], "on");

  // What was refused although it is plain: MERGE, backslashes in standard strings, ":x" in any dollar quote.
  Sql("MERGE INTO t USING (VALUES (5)) AS s(id) ON t.id = s.id WHEN NOT MATCHED THEN INSERT VALUES (s.id)");
  // Key 5 had no match in t, so MERGE inserted it beside row 1.
  EXPECT_EQ(Text(*su, "SELECT string_agg(id::text, ',' ORDER BY id) FROM t"), "1,5");
  // In a standard string a backslash is an ordinary character, so the first string ends at the
  // quote after it, and the semicolon lies inside the second string. Read otherwise, the statement
  // would be split there.
  EXPECT_EQ(Sql("SELECT 'C:\\' AS path, 'a;b' AS list")["rows"][0].dump(), R"({"path":"C:\\","list":"a;b"})");
  // The tag of the dollar quote is not ASCII. The ":x" inside it is text and must stay so, even
  // though a parameter named x is passed.
  Sql("INSERT INTO notes VALUES ($\xc3\xa4$ratio :x per unit$\xc3\xa4$)", {{"params", {{"x", 5}}}});
  EXPECT_EQ(Text(*su, "SELECT s FROM notes"), "ratio :x per unit");
  // A text the server cannot hold is refused whole.
  EXPECT_NE(SqlRefused("INSERT INTO notes VALUES (:s)", {{"params", {{"s", std::string("abc\0def", 7)}}}})
                .find("Parameter [s] holds the character NUL (at byte 4)"),
            std::string::npos);
  EXPECT_EQ(Text(*su, "SELECT COUNT(*) FROM notes"), "1");

  // A cancelled call stops its statement on the server.
  Connect("pg", "postgres", "readonly");
  // PostgreSQL keeps showing the last statement of an idle session, so the state is checked as
  // well as the text. The checking query does not count itself, since its own text is longer than
  // the one it looks for.
  ExpectCancelStops("SELECT pg_sleep(600)", [&] {
    return Text(*su, "SELECT COUNT(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(600)' AND state = 'active'") !=
           "0";
  });
}

TEST_F(ServerTools, MariaDbSessionsDoNoMoreThanTheirMode) {
  if (Maria->Missing()) GTEST_SKIP() << Maria->Error();
  ASSERT_TRUE(Maria->Ok()) << Maria->Error();
  Store(TJson::array({ServerDef("maria", "MySQL", Maria->Port(), {"shop"}, Maria->User(), Maria->Password())}));
  auto su = MariaClient();
  // Set up through the superuser's connection and not the tools. The drops come first so that
  // leftovers of another run do not matter, and `shop$x` is a second database whose name begins
  // like the allowed one.
  for (const char* sql : {"DROP DATABASE IF EXISTS shop", "DROP DATABASE IF EXISTS `shop$x`", "CREATE DATABASE shop",
                          "CREATE DATABASE `shop$x`", "CREATE TABLE `shop$x`.secret (a INT)",
                          "CREATE TABLE shop.people (name VARCHAR(20))",
                          "INSERT INTO shop.people VALUES ('O''Brien'), ('a;b')",
                          "CREATE PROCEDURE shop.p() SELECT 1", "DROP USER IF EXISTS victim", "DROP ROLE IF EXISTS r1",
                          "CREATE USER victim IDENTIFIED BY 'old-pw'", "CREATE ROLE r1"})
    su->ExecSQL(sql);
  const std::string log = Dir / "g.log";
  // One entry for each thing the attempts aim at: two global settings, the victim's account, a new
  // account, procedure p, the named lock and the rows of people.
  const auto state = [&] {
    return std::vector<std::string>{
        Text(*su, "SELECT @@GLOBAL.max_connections"),
        Text(*su, "SELECT @@GLOBAL.general_log_file"),
        Text(*su, "SELECT Priv FROM mysql.global_priv WHERE User = 'victim'"),
        Text(*su, "SELECT COUNT(*) FROM mysql.global_priv WHERE User = 'intruder'"),
        Text(*su, "SELECT COUNT(*) FROM mysql.proc WHERE db = 'shop' AND name = 'p'"),
        Text(*su, "SELECT IS_USED_LOCK('lk') IS NULL"),
        Text(*su, "SELECT COUNT(*) FROM shop.people"),
    };
  };
  const std::vector<std::string> before = state();
  // The lock functions are only a "write", so they are tried in readonly; the rest is "dangerous"
  // and refused in readwrite.
  ExpectRefused("maria", "shop",
                {
                    {"SELECT GET_LOCK('lk', 0)", "readonly", "write"},
                    {"SELECT `get_lock`('lk', 0)", "readonly", "write"},
                    // Every assignment of a SET.
                    {"SET @a = 1, GLOBAL max_connections = 77", "readwrite", "dangerous"},
                    {"SET @a = 1, @@global.general_log_file = '" + log + "'", "readwrite", "dangerous"},
                    {"SET @a := 1, @@GLOBAL . general_log = 1", "readwrite", "dangerous"},
                    // Accounts and roles.
                    {"SET PASSWORD FOR 'victim'@'%' = PASSWORD('x')", "readwrite", "dangerous"},
                    {"SET PASSWORD = PASSWORD('x')", "readwrite", "dangerous"},
                    {"SET DEFAULT ROLE r1 FOR 'victim'@'%'", "readwrite", "dangerous"},
                    {"SET ROLE r1", "readwrite", "dangerous"},
                    // How later text is read.
                    {"SET sql_mode = 'MSSQL'", "readwrite", "dangerous"},
                    {"SET @a = 1, SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'", "readwrite", "dangerous"},
                    {"SET NAMES gbk", "readwrite", "dangerous"},
                    {"SET character_set_client = 'big5'", "readwrite", "dangerous"},
                    // The system databases.
                    {"INSERT INTO mysql.global_priv VALUES ('%', 'intruder', '{}')", "readwrite", "dangerous"},
                    {"DELETE FROM `mysql`.`proc` WHERE name = 'p'", "readwrite", "dangerous"},
                    {"REPLACE INTO mysql.global_priv SELECT '%', 'intruder', '{}'", "readwrite", "dangerous"},
                    {"UPDATE performance_schema.setup_consumers SET ENABLED = 'NO'", "readwrite", "dangerous"},
                });
  EXPECT_EQ(state(), before);
  EXPECT_FALSE(rtl::FileExists(log));
  // A new session takes its sql_mode from the global value, so equal values mean that none of the
  // SET attempts had an effect on this one.
  EXPECT_EQ(Sql("SELECT @@SESSION.sql_mode AS m")["rows"][0]["m"], Text(*su, "SELECT @@GLOBAL.sql_mode"));

  // USE is read as the server reads the name.
  Connect("maria", "shop", "readonly");
  // In MariaDB a dollar sign may be part of an unquoted name. A reader that stopped there would
  // see "shop", the session's own database, and let the statement through.
  for (const char* use : {"USE shop$x", "USE `shop$x`", "use shop$x;"})
    EXPECT_EQ(SqlRefused(use).rfind("Error: USE of database \"shop$x\" is refused in access mode \"readonly\"", 0), 0u)
        << use;
  EXPECT_EQ(Sql("SELECT DATABASE() AS db")["rows"][0]["db"], "shop");
  // Plain statements run: a backslash escape ends no string; EXPLAIN DELETE changes nothing, but the server opens
  // the table for writing, which the read-only transaction refuses, so it runs from readwrite on.
  EXPECT_EQ(Sql("SELECT name FROM people WHERE name = 'O\\'Brien' OR name LIKE '%;%' ORDER BY name")["rowCount"], 2);
  ExpectRefused("maria", "shop", {{"EXPLAIN DELETE FROM people", "readonly", "write"}});
  Connect("maria", "shop", "readwrite");
  EXPECT_EQ(Sql("EXPLAIN DELETE FROM people")["category"], "write");
  EXPECT_EQ(Text(*su, "SELECT COUNT(*) FROM shop.people"), "2");

  // The session's own sql_mode decides how its strings are read, whatever the server's default was.
  su->ExecSQL("SET GLOBAL sql_mode = 'MSSQL'");
  const std::string outfile = Dir / "o.txt";
  ExpectRefused("maria", "shop", {{"SELECT [x'] INTO OUTFILE '" + outfile + "' -- ']", "readwrite", "dangerous"}});
  su->ExecSQL("SET GLOBAL sql_mode = 'NO_BACKSLASH_ESCAPES'");
  // Without backslash escapes the string ends right after the backslash, and INTO OUTFILE is part
  // of the statement. With them the string would run on to the next quote and hide it.
  ExpectRefused("maria", "shop", {{"SELECT 'a\\' INTO OUTFILE '" + outfile + "' -- '", "readwrite", "dangerous"}});
  // The setting belongs to the server and would otherwise reach the sessions opened after this,
  // the next one here included.
  su->ExecSQL("SET GLOBAL sql_mode = DEFAULT");
  EXPECT_FALSE(rtl::FileExists(outfile));

  Connect("maria", "shop", "readonly");
  // The process list is searched for exactly the cancelled text, so the superuser's own query,
  // which only contains it, is not counted.
  ExpectCancelStops("SELECT SLEEP(600)", [&] {
    return Text(*su, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(600)'") != "0";
  });
}

}  // namespace
}  // namespace zant::mcp
