// The PostgreSQL driver against a real server that the tests start in a temporary folder.
#include <gtest/gtest.h>

#include "DbAbort.h"
#include "DbServers.h"
#include "db/Comp.Client.h"

namespace {

using namespace db;

// One server serves the whole suite. Unlike tests with a database each, most of these work in the
// same maintenance database, so they drop the tables they use before creating them; a new test has
// to do so too, or it will trip over what an earlier one left.
class PG : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Server = new zant::test::TPgServer; }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    // A server that is missing skips the test, and one that did not come up fails it; in both
    // cases gtest leaves out the test body.
    if (Server->Missing()) GTEST_SKIP() << "PostgreSQL tests skipped: " << Server->Error();
    ASSERT_TRUE(Server->Ok()) << Server->Error();
  }

  // Over the socket, as the superuser, to the maintenance database unless one is named.
  static std::unique_ptr<TFDConnection> Connect(const std::string& database = {}) {
    auto c = std::make_unique<TFDConnection>();
    c->Params().Add("DriverID=PG");
    // libpq takes a host that is a folder path as the place of the server's Unix socket. No
    // password is passed on this way in, so the server must accept the user there without one.
    c->Params().Add("Server=" + Server->SocketDir());
    c->Params().Add("Port=" + std::to_string(Server->Port()));
    c->Params().Add("User_Name=" + Server->User());
    // The parameter is left out altogether when no name is given, so the driver's own choice of
    // database applies.
    if (!database.empty()) c->Params().Add("Database=" + database);
    c->Open();
    return c;
  }

  // Consumes the dataset from its current row to Eof. NULL becomes "<null>", so a NULL and an
  // empty string do not look alike in the comparisons.
  static std::vector<std::vector<std::string>> All(TFDDataSet& ds) {
    std::vector<std::vector<std::string>> rows;
    for (; !ds.Eof(); ds.Next()) {
      std::vector<std::string> r;
      for (int i = 0; i < ds.FieldCount(); ++i) r.push_back(ds.Fields(i).IsNull() ? "<null>" : ds.Fields(i).AsString());
      rows.push_back(r);
    }
    return rows;
  }

  static zant::test::TPgServer* Server;
};

zant::test::TPgServer* PG::Server = nullptr;

TEST_F(PG, ConnectsWithoutADatabaseAndCreatesOne) {
  auto c = Connect();
  // libpq by itself would take the user's name as the database; the driver has to ask for
  // "postgres" when the parameters name none.
  EXPECT_EQ(c->ExecSQLScalar("SELECT current_database()").AsString(), "postgres");
  EXPECT_NE(c->ExecSQLScalar("SELECT VERSION()").AsString().find("PostgreSQL"), std::string::npos);
  c->ExecSQL("DROP DATABASE IF EXISTS shop");
  // PostgreSQL refuses CREATE DATABASE inside a transaction block, so this also shows that a plain
  // ExecSQL does not open one.
  c->ExecSQL("CREATE DATABASE shop");
  auto shop = Connect("shop");
  EXPECT_EQ(shop->ExecSQLScalar("SELECT current_database()").AsString(), "shop");
}

TEST_F(PG, LoginFailuresCarryTheServersText) {
  // Each case has a single fault: the wrong password goes with a database that exists, and the
  // unknown database with the right password, so that the login gets as far as the database check.
  struct TCase {
    const char* What;
    std::string Password;
    std::string Database;
    TFDCommandExceptionKind Kind;
    const char* Text;
  } cases[] = {
      {"wrong password", "wrong", "postgres", ekUserPwdInvalid, "password authentication failed for user \"zant\""},
      {"unknown database", Server->Password(), "nope", ekObjNotExists, "database \"nope\" does not exist"},
  };
  for (const auto& tc : cases) {
    TFDConnection c;
    // Goes over TCP and not the socket, because here the server has to ask for the password.
    c.Params().SetText("DriverID=PG\nServer=127.0.0.1\nPort=" + std::to_string(Server->Port()) +
                       "\nUser_Name=zant\nLoginTimeout=5\nPassword=" + tc.Password + "\nDatabase=" + tc.Database);
    try {
      c.Open();
      ADD_FAILURE() << tc.What;
    } catch (const EFDDBEngineException& e) {
      EXPECT_EQ(e.Kind(), tc.Kind) << tc.What << ": " << e.Message();
      EXPECT_NE(e.Message().find(tc.Text), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().rfind("[FireDAC][Phys][PG] ", 0), 0u) << e.Message();
    }
    EXPECT_FALSE(c.Connected());
  }
  // The right password over TCP works.
  TFDConnection ok;
  ok.Params().SetText("DriverID=PG\nServer=127.0.0.1\nPort=" + std::to_string(Server->Port()) +
                      "\nUser_Name=zant\nPassword=" + Server->Password());
  ok.Open();
  EXPECT_TRUE(ok.Connected());
}

TEST_F(PG, TypesAndNulls) {
  auto c = Connect();
  TFDQuery q;
  q.SetConnection(c.get());
  // Each column is a literal with a cast, so its type is fixed by the statement and no table is
  // needed.
  q.SetSQL(
      "SELECT 1::int2 AS s, 2::int4 AS i, 9007199254740993::int8 AS l, true AS b, 1.5::float4 AS f4, 2.25::float8 AS f8, "
      "12.345::numeric(10,3) AS n, 'x'::varchar(5) AS vc, 'long'::text AS t, 'ab'::char(3) AS ch, "
      "'2024-02-29'::date AS d, '13:05:09.25'::time AS tm, '2024-02-29 13:05:09'::timestamp AS ts, "
      "'2024-02-29 13:05:09+02'::timestamptz AS tz, '\\x00ff10'::bytea AS by, "
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid AS u, '{\"a\": 1}'::jsonb AS j, NULL::int4 AS ni, "
      "NULL::text AS nt");
  q.Open();
  // Some texts differ from the literals: char(3) pads "ab" to "ab ", and 13:05:09+02 comes back as
  // the same moment in UTC, 11:05:09+00. 9007199254740993 is 2^53 + 1, which a detour through a
  // double would round.
  struct TCase {
    const char* Name;
    TFieldType Type;
    std::string Text;
  } cases[] = {
      {"s", ftSmallint, "1"},
      {"i", ftInteger, "2"},
      {"l", ftLargeint, "9007199254740993"},
      {"b", ftBoolean, "True"},
      {"f4", ftSingle, "1.5"},
      {"f8", ftFloat, "2.25"},
      {"n", ftFMTBcd, "12.345"},
      {"vc", ftWideString, "x"},
      {"t", ftWideMemo, "long"},
      {"ch", ftFixedWideChar, "ab "},
      {"d", ftDate, "2024-02-29 00:00:00"},
      {"tm", ftTime, "0000-00-00 13:05:09.250"},
      {"ts", ftDateTime, "2024-02-29 13:05:09"},
      {"tz", ftTimeStampOffset, "2024-02-29 11:05:09+00"},
      {"by", ftBlob, std::string("\x00\xff\x10", 3)},
      {"u", ftGuid, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {"j", ftWideMemo, "{\"a\": 1}"},
  };
  ASSERT_FALSE(q.Eof());
  for (const auto& tc : cases) {
    EXPECT_EQ(q.FieldByName(tc.Name).DataType(), tc.Type) << tc.Name;
    EXPECT_EQ(q.FieldByName(tc.Name).AsString(), tc.Text) << tc.Name;
  }
  EXPECT_EQ(q.FieldByName("d").AsSQLTimeStamp(), (TSQLTimeStamp{2024, 2, 29, 0, 0, 0, 0}));
  // A time without a date has zeros for year, month and day, and its fraction .25 becomes 250
  // milliseconds.
  EXPECT_EQ(q.FieldByName("tm").AsSQLTimeStamp(), (TSQLTimeStamp{0, 0, 0, 13, 5, 9, 250}));
  EXPECT_DOUBLE_EQ(q.FieldByName("n").AsFloat(), 12.345);
  EXPECT_TRUE(q.FieldByName("ni").IsNull());
  // The type comes from the column and not from the value, so it is known even when the value is
  // NULL.
  EXPECT_EQ(q.FieldByName("ni").DataType(), ftInteger);
  EXPECT_TRUE(q.FieldByName("nt").IsNull());
}

TEST_F(PG, ParametersAreBoundWithTheirTypes) {
  auto c = Connect();
  c->ExecSQL("DROP TABLE IF EXISTS p");
  c->ExecSQL("CREATE TABLE p (id int4, name text, score float8, flag bool, raw bytea, at timestamp, day date)");
  TFDQuery ins;
  ins.SetConnection(c.get());
  // The parameter :at stands for two columns of different types and is set only once. The
  // timestamp column must keep 03:04:05.600, while the date column keeps the day alone, as the
  // reads below check.
  ins.SetSQL("INSERT INTO p VALUES (:id, :name, :score, :flag, :raw, :at, :at)");
  ins.ParamByName("id").SetAsLargeInt(42);
  // "$1" is how PostgreSQL writes its own parameter markers, so the value must reach the server as
  // data and not as part of the statement.
  ins.ParamByName("name").SetAsWideString("it's $1 -- ; DROP TABLE p");
  ins.ParamByName("score").SetAsFloat(0.1);
  ins.ParamByName("flag").SetAsBoolean(false);
  ins.ParamByName("raw").SetAsBytes(std::string("\0\x01\xfe", 3));
  ins.ParamByName("at").SetAsSQLTimeStamp({2020, 1, 2, 3, 4, 5, 600});
  ins.ExecSQL();
  EXPECT_EQ(ins.RowsAffected(), 1);
  // Clears only two parameters; the others keep their values for the second row, which the count
  // of NULL ids and names looks for.
  ins.ParamByName("id").Clear();
  ins.ParamByName("name").Clear();
  ins.ExecSQL();

  TFDQuery q;
  q.SetConnection(c.get());
  // Only ":id" is a parameter here. The "::" is a cast and the ':x' stands inside a string, so
  // both must reach the server as written; the last field reads "42:x" if they do.
  q.SetSQL("SELECT name, score, flag, raw, at, day, id::text || ':x' AS cast_kept FROM p WHERE id = :id");
  q.ParamByName("id").SetAsInteger(42);
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsString(), "it's $1 -- ; DROP TABLE p");
  EXPECT_DOUBLE_EQ(q.Fields(1).AsFloat(), 0.1);
  EXPECT_FALSE(q.Fields(2).AsBoolean());
  EXPECT_EQ(q.Fields(3).AsBytes(), std::string("\0\x01\xfe", 3));
  EXPECT_EQ(q.Fields(4).AsSQLTimeStamp(), (TSQLTimeStamp{2020, 1, 2, 3, 4, 5, 600}));
  EXPECT_EQ(q.Fields(5).AsSQLTimeStamp(), (TSQLTimeStamp{2020, 1, 2, 0, 0, 0, 0}));
  EXPECT_EQ(q.Fields(6).AsString(), "42:x");
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM p WHERE id IS NULL AND name IS NULL").AsLargeInt(), 1);
  // Dollar quotes keep their ":name" text.
  EXPECT_EQ(c->ExecSQLScalar("SELECT $$:notaparam$$").AsString(), ":notaparam");
  // The count includes the row whose id is NULL. The next line shows the other outcome: a
  // statement for which there is no row count gives -1.
  EXPECT_EQ(c->ExecSQL("UPDATE p SET score = 1"), 2);
  EXPECT_EQ(c->ExecSQL("CREATE INDEX p_id ON p (id)"), -1);
}

// Text with NUL is refused whole, never stored cut; dollar quotes of any tag, E'...' strings and nested comments
// keep their ":name" text, and strings are read as the session's standard_conforming_strings says.
TEST_F(PG, TextIsSentWholeAndMarkersAreFoundAsTheServerReads) {
  auto c = Connect();
  c->ExecSQL("DROP TABLE IF EXISTS nul");
  c->ExecSQL("CREATE TABLE nul (s text)");
  TFDQuery ins;
  ins.SetConnection(c.get());
  ins.SetSQL("INSERT INTO nul VALUES (:note)");
  // The length of 7 keeps the zero byte and what follows it. The byte has index 3, and the message
  // counts from 1, hence "at byte 4".
  ins.ParamByName("note").SetAsWideString(std::string("abc\0def", 7));
  try {
    ins.ExecSQL();
    ADD_FAILURE() << "NUL sent";
  } catch (const EFDException& e) {
    EXPECT_NE(e.Message().find("Parameter [note] holds the character NUL (at byte 4)"), std::string::npos)
        << e.Message();
  }
  try {
    // 34 is the full length of the statement: 24 characters up to and with the bracket, 9 for the
    // quoted value with its zero byte, and the closing bracket. Without it the string would end at
    // the zero byte.
    c->ExecSQL(std::string("INSERT INTO nul VALUES ('abc\0def')", 34));
    ADD_FAILURE() << "NUL sent";
  } catch (const EFDException& e) {
    EXPECT_NE(e.Message().find("NUL"), std::string::npos) << e.Message();
  }
  // A value sent as a C string would have been stored as "abc", and this count would be 1.
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM nul").AsLargeInt(), 0);

  struct TCase {
    const char* Sql;
    const char* Value;
  } cases[] = {
      {"SELECT $\xc3\xa4$ratio :x per unit$\xc3\xa4$ || :y", "ratio :x per unit!"},
      {"SELECT $_t1$ :x $_t1$ || :y", " :x !"},
      {"SELECT E'it\\'s :x' || :y", "it's :x!"},
      {"SELECT /* /* */ :x */ :y", "!"},
      {"SELECT 'C:\\' || :y", "C:\\!"},
  };
  for (const auto& tc : cases) {
    TFDQuery q;
    q.SetConnection(c.get());
    q.SetSQL(tc.Sql);
    // No value is set for x. If the driver took ":x" for a marker, the text would not come back as
    // written.
    q.ParamByName("y").SetAsWideString("!");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsString(), tc.Value) << tc.Sql;
  }
  // From here on a backslash escapes the quote in plain strings, so 'a\' :x' is one string and its
  // :x is text. The driver must follow the setting of the running session; the change ends with
  // this connection and does not reach other tests.
  c->ExecSQL("SET standard_conforming_strings = off");
  TFDQuery q;
  q.SetConnection(c.get());
  q.SetSQL("SELECT 'a\\' :x' || :y");
  q.ParamByName("y").SetAsWideString("!");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "a' :x!");
}

TEST_F(PG, AnAbortCancelsTheStatementOnTheServer) {
  auto c = Connect();
  // The first session is busy while the statement sleeps, so another one has to watch it and count
  // the rows.
  auto observer = Connect();
  c->ExecSQL("DROP TABLE IF EXISTS ab");
  c->ExecSQL("CREATE TABLE ab (x int)");
  zant::test::ExpectAbortStops(
      *c, "SELECT pg_sleep(600)",
      [&] {
        // The view keeps showing a session's last query after it has ended, so the state has to be
        // "active" as well. Equality with the whole text keeps the observer's own, longer query
        // out of the count.
        return observer
                   ->ExecSQLScalar("SELECT COUNT(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(600)' AND "
                                   "state = 'active'")
                   .AsLargeInt() > 0;
      },
      "canceling statement due to user request", "INSERT INTO ab VALUES (1)",
      [&] { return observer->ExecSQLScalar("SELECT COUNT(*) FROM ab").AsLargeInt(); });
}

TEST_F(PG, ErrorsCarryKindStateAndText) {
  auto c = Connect();
  // The child goes first: the server will not drop a table that a foreign key still refers to.
  c->ExecSQL("DROP TABLE IF EXISTS e_child");
  c->ExecSQL("DROP TABLE IF EXISTS e_parent");
  c->ExecSQL("CREATE TABLE e_parent (id int PRIMARY KEY)");
  c->ExecSQL("CREATE TABLE e_child (pid int REFERENCES e_parent (id))");
  c->ExecSQL("INSERT INTO e_parent VALUES (1)");
  // State is the server's SQLSTATE, and Kind what the driver makes of it. Division by zero has no
  // kind of its own here and ends as ekOther, with state and text still there.
  struct TCase {
    const char* Sql;
    TFDCommandExceptionKind Kind;
    const char* State;
    const char* Text;
  } cases[] = {
      {"SELECT * FROM nothere", ekObjNotExists, "42P01", "ERROR: relation \"nothere\" does not exist"},
      {"INSERT INTO e_parent VALUES (1)", ekUKViolated, "23505",
       "ERROR: duplicate key value violates unique constraint \"e_parent_pkey\""},
      {"INSERT INTO e_child VALUES (7)", ekFKViolated, "23503", "ERROR: insert or update on table \"e_child\""},
      {"SELECT 1/0", ekOther, "22012", "ERROR: division by zero"},
  };
  for (const auto& tc : cases) {
    try {
      c->ExecSQL(tc.Sql);
      ADD_FAILURE() << tc.Sql;
    } catch (const EFDDBEngineException& e) {
      EXPECT_EQ(e.Kind(), tc.Kind) << tc.Sql;
      EXPECT_EQ(e.SQLState(), tc.State) << tc.Sql;
      // Text is only the beginning of the server's message, which may go on, as it does for the
      // foreign key.
      EXPECT_EQ(e.Message().rfind(std::string("[FireDAC][Phys][PG] ") + tc.Text, 0), 0u) << e.Message();
    }
  }
  // None of the failed statements ran in an open transaction, so the connection must be usable
  // right after them.
  EXPECT_EQ(c->ExecSQLScalar("SELECT 5").AsLargeInt(), 5);
}

TEST_F(PG, TransactionsAndACommitThatTheServerTurnedIntoARollback) {
  auto c = Connect();
  c->ExecSQL("DROP TABLE IF EXISTS tx");
  c->ExecSQL("CREATE TABLE tx (x int)");
  c->StartTransaction();
  c->ExecSQL("INSERT INTO tx VALUES (1)");
  c->Rollback();
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM tx").AsLargeInt(), 0);
  c->StartTransaction();
  c->ExecSQL("INSERT INTO tx VALUES (2)");
  c->Commit();
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM tx").AsLargeInt(), 1);

  c->StartTransaction();
  c->ExecSQL("INSERT INTO tx VALUES (3)");
  // An error inside a transaction puts it into a failed state on the server, which from then on
  // can only roll it back.
  EXPECT_THROW(c->ExecSQL("INSERT INTO nothere VALUES (1)"), EFDDBEngineException);
  try {
    // The server answers this COMMIT with a rollback and not with an error, so the driver has to
    // notice it and throw; otherwise the caller would believe that row 3 was stored.
    c->Commit();
    FAIL() << "a rolled-back transaction reported as committed";
  } catch (const EFDDBEngineException& e) {
    EXPECT_NE(e.Message().find("rolled back"), std::string::npos) << e.Message();
  }
  // The transaction is over even though Commit threw, so the caller must not have to roll back as
  // well.
  EXPECT_FALSE(c->InTransaction());
  // Only row 2 from the commit before is left; row 3 went with the rollback.
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM tx").AsLargeInt(), 1);
}

TEST_F(PG, RowsArriveOneByOneAndAnotherCommandMayRunMeanwhile) {
  auto c = Connect();
  TFDQuery big;
  big.SetConnection(c.get());
  big.SetSQL("SELECT g FROM generate_series(1, 50000) g");
  big.Open();
  EXPECT_EQ(big.Fields(0).AsInteger(), 1);
  // Closes at row 1 of 50000. The unread rest must not block the connection, which the next query
  // uses straight away.
  big.Close();  // leaves the rest unread
  TFDQuery a;
  a.SetConnection(c.get());
  a.SetSQL("SELECT g FROM generate_series(1, 3) g");
  a.Open();
  // A second command while a's rows are still coming: a keeps its rows.
  EXPECT_EQ(c->ExecSQLScalar("SELECT 'other'").AsString(), "other");
  // The scalar query ran between a's Open and this read, so all three rows, the first included,
  // must have been kept for it.
  EXPECT_EQ(All(a), (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}}));
}

TEST_F(PG, MetadataOfTablesColumnsIndexesAndForeignKeys) {
  auto admin = Connect();
  // Done from another database, since the server does not drop the one a session is connected to.
  // A new database makes the exact row counts below possible.
  admin->ExecSQL("DROP DATABASE IF EXISTS meta");
  admin->ExecSQL("CREATE DATABASE meta");
  auto c = Connect("meta");
  c->ExecSQL("CREATE TABLE parent (a int NOT NULL, b text NOT NULL, PRIMARY KEY (a, b))");
  c->ExecSQL(
      "CREATE TABLE child (id serial PRIMARY KEY, pa int, pb text DEFAULT 'z', "
      "CONSTRAINT child_fk FOREIGN KEY (pa, pb) REFERENCES parent (a, b) ON DELETE CASCADE)");
  // The columns are in the opposite order to the table, so the index check can tell a position in
  // the index from a position in the table.
  c->ExecSQL("CREATE UNIQUE INDEX child_pab ON child (pb, pa)");
  c->ExecSQL("CREATE VIEW kids AS SELECT id FROM child");
  c->ExecSQL("CREATE SCHEMA other");
  c->ExecSQL("CREATE TABLE other.elsewhere (x int)");
  TFDMetaInfoQuery m;
  m.SetConnection(c.get());
  m.SetMetaInfoKind(mkTables);
  // The schema "public" holds child, kids and parent, and "other" holds elsewhere, which makes the
  // 4 rows of the first case. The database's own name, "meta", is taken as well and gives the same
  // count as "public", without the table in "other"; an unknown schema gives no rows and no error.
  struct TCase {
    const char* Schema;
    size_t Rows;
  } schemas[] = {{"", 4}, {"meta", 3}, {"public", 3}, {"other", 1}, {"none", 0}};
  for (const auto& tc : schemas) {
    m.SetSchemaName(tc.Schema);
    m.Open();
    EXPECT_EQ(All(m).size(), tc.Rows) << "schema '" << tc.Schema << "'";
  }
  m.SetSchemaName("meta");
  m.SetObjectName("kids");
  m.Open();
  // The filter was "meta", yet the row shows the real schema, "public", with the database name in
  // the catalog column.
  EXPECT_EQ(All(m), (std::vector<std::vector<std::string>>{{"meta", "public", "kids", "VIEW"}}));

  m.SetMetaInfoKind(mkTableFields);
  m.SetObjectName("child");
  m.Open();
  auto fields = All(m);
  // Stops the test before the rows are indexed if their count is wrong.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0][3], "id");
  EXPECT_EQ(fields[0][4], "1");
  EXPECT_EQ(fields[0][5], "integer");
  EXPECT_EQ(fields[0][6], "False");
  // The whole row shows the layout: catalog, schema, table, column, position, type, nullable and
  // default. The server writes the default back with a cast, so 'z' becomes 'z'::text.
  EXPECT_EQ(fields[2], (std::vector<std::string>{"meta", "public", "child", "pb", "3", "text", "True", "'z'::text"}));

  m.SetMetaInfoKind(mkIndexes);
  m.Open();
  // Rows are in order of index name and then of position within the index, so pb comes before pa.
  // The primary key appears under the name the server gave it.
  EXPECT_EQ(All(m), (std::vector<std::vector<std::string>>{{"meta", "public", "child", "child_pab", "UNIQUE", "pb", "1"},
                                                            {"meta", "public", "child", "child_pab", "UNIQUE", "pa", "2"},
                                                            {"meta", "public", "child", "child_pkey", "PRIMARY", "id", "1"}}));

  m.SetMetaInfoKind(mkForeignKeys);
  m.Open();
  // One row per pair of columns, with the update rule before the delete rule. The update rule was
  // not given, and PostgreSQL reports its default, NO ACTION.
  EXPECT_EQ(All(m),
            (std::vector<std::vector<std::string>>{
                {"meta", "public", "child", "child_fk", "pa", "1", "public", "parent", "a", "NO ACTION", "CASCADE"},
                {"meta", "public", "child", "child_fk", "pb", "2", "public", "parent", "b", "NO ACTION", "CASCADE"}}));
}

}  // namespace
