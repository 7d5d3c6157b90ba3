// The MySQL driver against a real MariaDB server that the tests start in a temporary folder.
#include <gtest/gtest.h>

#include "DbAbort.h"
#include "DbServers.h"
#include "db/Comp.Client.h"

namespace {

using namespace db;

// One server serves the whole suite, since gtest calls SetUpTestSuite once before the first test
// and TearDownTestSuite after the last. Tests keep apart by working in databases of different
// names, which Fresh drops and creates again, so a new test needs a name of its own.
class MySQLServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Server = new zant::test::TMariaDbServer; }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    // The order matters: a missing server skips the test, while one that is there but did not come
    // up fails it. Either way gtest does not run the test body.
    if (Server->Missing()) GTEST_SKIP() << "MariaDB tests skipped: " << Server->Error();
    ASSERT_TRUE(Server->Ok()) << Server->Error();
  }

  // Builds the parameter text, one name=value pair per line. An empty password stands for the
  // server's own, so an empty password cannot be tried through this function. An empty database
  // leaves the Database line out, and the session starts with none selected.
  static std::string Params(const std::string& database = {}, const std::string& password = {}) {
    return "DriverID=MySQL\nServer=127.0.0.1\nPort=" + std::to_string(Server->Port()) + "\nUser_Name=" +
           Server->User() + "\nPassword=" + (password.empty() ? Server->Password() : password) +
           "\nLoginTimeout=5\nCharacterSet=utf8mb4" + (database.empty() ? "" : "\nDatabase=" + database);
  }
  // The caller owns the connection, which is open on return; a failed open throws. Queries are
  // given the bare pointer, so the tests declare them after the connection and they are destroyed
  // before it.
  static std::unique_ptr<TFDConnection> Connect(const std::string& database = {}) {
    auto c = std::make_unique<TFDConnection>();
    c->Params().SetText(Params(database));
    c->Open();
    return c;
  }
  // Reads from the current row to the end and leaves the dataset at Eof, so a second call without
  // reopening gives no rows. NULL becomes "<null>" to keep it apart from an empty string.
  static std::vector<std::vector<std::string>> All(TFDDataSet& ds) {
    std::vector<std::vector<std::string>> rows;
    for (; !ds.Eof(); ds.Next()) {
      std::vector<std::string> r;
      for (int i = 0; i < ds.FieldCount(); ++i) r.push_back(ds.Fields(i).IsNull() ? "<null>" : ds.Fields(i).AsString());
      rows.push_back(r);
    }
    return rows;
  }
  // A fresh database of that name.
  static std::unique_ptr<TFDConnection> Fresh(const std::string& name) {
    // The first connection selects no database, so it can drop and create the one that the
    // returned connection then opens. The name goes into the SQL unquoted and has to be a plain
    // identifier.
    auto admin = Connect();
    admin->ExecSQL("DROP DATABASE IF EXISTS " + name);
    admin->ExecSQL("CREATE DATABASE " + name);
    return Connect(name);
  }

  static zant::test::TMariaDbServer* Server;
};

zant::test::TMariaDbServer* MySQLServer::Server = nullptr;

TEST_F(MySQLServer, ConnectsWithAndWithoutADatabaseAndRefusesAWrongPassword) {
  auto c = Connect();
  // NULL shows that the driver picks no database by itself when the parameters name none.
  EXPECT_TRUE(c->ExecSQLScalar("SELECT DATABASE()").IsNull());
  EXPECT_NE(c->ExecSQLScalar("SELECT VERSION()").AsString().find("MariaDB"), std::string::npos);
  TFDConnection bad;
  bad.Params().SetText(Params({}, "wrong"));
  try {
    bad.Open();
    FAIL();
  } catch (const EFDDBEngineException& e) {
    EXPECT_EQ(e.Kind(), ekUserPwdInvalid);
    // 1045 is the server's own code for a refused login; the driver must pass it on unchanged
    // besides mapping it to a kind.
    EXPECT_EQ(e.ErrorCode(), 1045);
    EXPECT_EQ(e.Message().rfind("[FireDAC][Phys][MySQL] Access denied for user 'zant'@'127.0.0.1'", 0), 0u) << e.Message();
  }
}

TEST_F(MySQLServer, TypesAndNulls) {
  auto c = Fresh("types");
  c->ExecSQL(
      "CREATE TABLE v (b TINYINT(1), ti TINYINT, si SMALLINT, i INT, ui INT UNSIGNED, bi BIGINT, ubi BIGINT UNSIGNED, "
      "d DECIMAL(10,3), f FLOAT, dbl DOUBLE, vc VARCHAR(20), t TEXT, bl BLOB, vb VARBINARY(8), dt DATE, tm TIME, "
      "ntm TIME(3), dtm DATETIME(3), ts TIMESTAMP NULL, j JSON)");
  // Several values sit just past a limit: 4000000000 does not fit a signed 32-bit integer,
  // 9007199254740993 is 2^53 + 1 and would be rounded in a double, and 18446744073709551615 is
  // 2^64 - 1, beyond a signed 64-bit integer.
  c->ExecSQL(
      "INSERT INTO v VALUES (1, -5, 300, -70000, 4000000000, 9007199254740993, 18446744073709551615, 12.345, 1.5, "
      "2.25, 'x', REPEAT('y', 1000), X'00FF10', X'0102', '2024-02-29', '13:05:09', '-07:08:09.250', '2024-02-29 13:05:09.250', "
      "'2024-02-29 13:05:09', '{\"a\": 1}')");
  // With no columns and no values every column takes its default, which is NULL here. This row is
  // the one checked after q.Next().
  c->ExecSQL("INSERT INTO v () VALUES ()");
  TFDQuery q;
  q.SetConnection(c.get());
  q.SetSQL("SELECT * FROM v");
  q.Open();
  // TINYINT(1) is reported as Boolean but a plain TINYINT as a small integer. The unsigned BIGINT
  // shares ftLargeint with the signed one, yet its text must stay 18446744073709551615 and not
  // turn into -1.
  struct TCase {
    const char* Name;
    TFieldType Type;
    // A std::string and not a char pointer, because the BLOB value begins with a zero byte: built
    // with its length of 3 it stays whole, whereas a C string would end before the first byte.
    std::string Text;
  } cases[] = {
      {"b", ftBoolean, "True"},
      {"ti", ftShortint, "-5"},
      {"si", ftSmallint, "300"},
      {"i", ftInteger, "-70000"},
      {"ui", ftLongWord, "4000000000"},
      {"bi", ftLargeint, "9007199254740993"},
      {"ubi", ftLargeint, "18446744073709551615"},
      {"d", ftFMTBcd, "12.345"},
      {"f", ftSingle, "1.5"},
      {"dbl", ftFloat, "2.25"},
      {"vc", ftWideString, "x"},
      {"t", ftWideMemo, std::string(1000, 'y')},
      {"bl", ftBlob, std::string("\x00\xff\x10", 3)},
      {"vb", ftVarBytes, std::string("\x01\x02", 2)},
      {"dt", ftDate, "2024-02-29 00:00:00"},
      {"tm", ftTime, "0000-00-00 13:05:09"},
      {"ntm", ftTime, "-07:08:09.250"},
      {"dtm", ftDateTime, "2024-02-29 13:05:09.250"},
      {"ts", ftTimeStamp, "2024-02-29 13:05:09"},
  };
  ASSERT_FALSE(q.Eof());
  for (const auto& tc : cases) {
    EXPECT_EQ(q.FieldByName(tc.Name).DataType(), tc.Type) << tc.Name;
    EXPECT_EQ(q.FieldByName(tc.Name).AsString(), tc.Text) << tc.Name;
  }
  // Only a fragment is compared, and the type of the JSON column is not checked.
  EXPECT_NE(q.FieldByName("j").AsString().find("\"a\""), std::string::npos);
  q.Next();
  // An assertion that stops the test, since the loop below reads fields that need a current row.
  ASSERT_FALSE(q.Eof());
  for (int i = 0; i < q.FieldCount(); ++i) EXPECT_TRUE(q.Fields(i).IsNull()) << q.Fields(i).FieldName();
}

TEST_F(MySQLServer, ParametersAreBound) {
  auto c = Fresh("params");
  c->ExecSQL("CREATE TABLE p (id BIGINT, name VARCHAR(100), score DOUBLE, flag BOOL, raw BLOB, at DATETIME(3))");
  TFDQuery ins;
  ins.SetConnection(c.get());
  ins.SetSQL("INSERT INTO p VALUES (:id, :name, :score, :flag, :raw, :at)");
  ins.ParamByName("id").SetAsLargeInt(5000000000LL);
  // The quote, the backslash and the comment signs would each change the statement if the value
  // were pasted into its text. It must arrive as plain data, and the SELECT below finds the row by
  // the same value.
  ins.ParamByName("name").SetAsWideString("it\\'s'; DROP TABLE p; -- #");
  ins.ParamByName("score").SetAsFloat(0.5);
  ins.ParamByName("flag").SetAsBoolean(true);
  ins.ParamByName("raw").SetAsBytes(std::string("\0\x01", 2));
  // The parts run from year to milliseconds; the column is DATETIME(3), so the 890 survives and
  // the comparison below can be exact.
  ins.ParamByName("at").SetAsSQLTimeStamp({2021, 3, 4, 5, 6, 7, 890});
  ins.ExecSQL();
  EXPECT_EQ(ins.RowsAffected(), 1);
  // Only id becomes NULL. The other parameters keep their values for the second run, which adds a
  // row that the query for id 5000000000 does not return and the final count finds.
  ins.ParamByName("id").Clear();
  ins.ExecSQL();
  TFDQuery q;
  q.SetConnection(c.get());
  // In MySQL "#" starts a comment that runs to the end of the line, so ":ignored" must not become
  // a parameter; no value is ever set for it.
  q.SetSQL("SELECT name, score, flag, raw, at FROM p WHERE id = :id AND name = :name # :ignored");
  q.ParamByName("id").SetAsLargeInt(5000000000LL);
  q.ParamByName("name").SetAsWideString("it\\'s'; DROP TABLE p; -- #");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_DOUBLE_EQ(q.Fields(1).AsFloat(), 0.5);
  EXPECT_TRUE(q.Fields(2).AsBoolean());
  EXPECT_EQ(q.Fields(3).AsBytes(), std::string("\0\x01", 2));
  EXPECT_EQ(q.Fields(4).AsSQLTimeStamp(), (TSQLTimeStamp{2021, 3, 4, 5, 6, 7, 890}));
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM p WHERE id IS NULL").AsLargeInt(), 1);
}

TEST_F(MySQLServer, StatementsTheServerCannotPrepareRunAsText) {
  auto c = Fresh("plain");
  c->ExecSQL("CREATE TABLE t (x INT)");
  auto admin = Connect();
  // USE changes the state of the session, so the next statement must run on the same server
  // session to see "plain" as its database.
  admin->ExecSQL("USE plain");
  EXPECT_EQ(admin->ExecSQLScalar("SELECT DATABASE()").AsString(), "plain");
  TFDQuery q;
  q.SetConnection(admin.get());
  q.SetSQL("SHOW TABLES");
  q.Open();
  EXPECT_EQ(All(q), (std::vector<std::vector<std::string>>{{"t"}}));
}

TEST_F(MySQLServer, TheServerCannotReadLocalFiles) {
  auto c = Fresh("files");
  c->ExecSQL("CREATE TABLE t (line TEXT)");
  // With LOCAL the server asks the client to send the file, so the refusal has to hold on the
  // client's side. The count afterwards shows that no line got into the table before the error.
  EXPECT_THROW(c->ExecSQL("LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE t"), EFDDBEngineException);
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM t").AsLargeInt(), 0);
}

TEST_F(MySQLServer, ErrorsTransactionsAndABusyConnection) {
  auto c = Fresh("errs");
  // InnoDB is named because the rollback below needs an engine with transactions.
  c->ExecSQL("CREATE TABLE u (id INT PRIMARY KEY) ENGINE=InnoDB");
  c->ExecSQL("INSERT INTO u VALUES (1)");
  // Code is the server's error number and Kind the driver's reading of it: 1062 is a duplicate
  // key, 1146 a table that does not exist.
  struct TCase {
    const char* Sql;
    TFDCommandExceptionKind Kind;
    int Code;
  } cases[] = {{"INSERT INTO u VALUES (1)", ekUKViolated, 1062}, {"SELECT * FROM nothere", ekObjNotExists, 1146}};
  for (const auto& tc : cases) {
    try {
      c->ExecSQL(tc.Sql);
      ADD_FAILURE() << tc.Sql;
    } catch (const EFDDBEngineException& e) {
      EXPECT_EQ(e.Kind(), tc.Kind) << e.Message();
      EXPECT_EQ(e.ErrorCode(), tc.Code) << e.Message();
    }
  }
  c->StartTransaction();
  c->ExecSQL("INSERT INTO u VALUES (2)");
  c->Rollback();
  c->StartTransaction();
  c->ExecSQL("INSERT INTO u VALUES (3)");
  c->Commit();
  // Row 1 was there before, 2 was rolled back and 3 committed, so "1,3" checks both endings at
  // once.
  EXPECT_EQ(c->ExecSQLScalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM u").AsString(), "1,3");
  TFDQuery a;
  a.SetConnection(c.get());
  a.SetSQL("SELECT id FROM u ORDER BY id");
  a.Open();
  // The protocol does not let a new command start while rows of the last one are unread. The
  // driver must deal with a's pending rows first, and a still has to deliver both of them
  // afterwards.
  EXPECT_EQ(c->ExecSQLScalar("SELECT 'other'").AsString(), "other");
  EXPECT_EQ(All(a), (std::vector<std::vector<std::string>>{{"1"}, {"3"}}));
}

// KILL QUERY from a second connection of the driver's own; a killed SLEEP ends with its row, which is not read.
TEST_F(MySQLServer, AnAbortKillsTheQueryOnTheServer) {
  auto c = Fresh("ab");
  // A second session is needed because the first is busy with SLEEP until it is stopped.
  auto observer = Connect("ab");
  c->ExecSQL("CREATE TABLE t (x INT)");
  zant::test::ExpectAbortStops(
      *c, "SELECT SLEEP(600)",
      [&] {
        // INFO is compared for equality with the whole statement. The observer's own query
        // contains that text but is longer, so it does not count itself; the driver must send the
        // statement unchanged for this to match.
        return observer
                   ->ExecSQLScalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(600)'")
                   .AsLargeInt() > 0;
      },
      "The command was cancelled while its rows were read", "INSERT INTO t VALUES (1)",
      [&] { return observer->ExecSQLScalar("SELECT COUNT(*) FROM t").AsLargeInt(); });
}

TEST_F(MySQLServer, MetadataFromTheInformationSchema) {
  auto c = Fresh("meta");
  // The key has two columns so that the index and foreign-key checks below can see the order and
  // position of each.
  c->ExecSQL("CREATE TABLE parent (a INT NOT NULL, b VARCHAR(10) NOT NULL, PRIMARY KEY (a, b)) ENGINE=InnoDB");
  c->ExecSQL(
      "CREATE TABLE child (id INT PRIMARY KEY, pa INT, pb VARCHAR(10) DEFAULT 'z', CONSTRAINT child_fk FOREIGN KEY "
      "(pa, pb) REFERENCES parent (a, b) ON DELETE CASCADE) ENGINE=InnoDB");
  c->ExecSQL("CREATE VIEW kids AS SELECT id FROM child");
  TFDMetaInfoQuery m;
  m.SetConnection(c.get());
  m.SetMetaInfoKind(mkTables);
  m.Open();
  // MySQL has no catalog level here: the first column is NULL and the database name stands in the
  // schema column. Tables and views come in one list, sorted by name.
  EXPECT_EQ(All(m), (std::vector<std::vector<std::string>>{{"<null>", "meta", "child", "TABLE"},
                                                            {"<null>", "meta", "kids", "VIEW"},
                                                            {"<null>", "meta", "parent", "TABLE"}}));
  m.SetMetaInfoKind(mkTableFields);
  m.SetSchemaName("meta");
  m.SetObjectName("child");
  m.Open();
  auto fields = All(m);
  // Stops the test on a wrong count, since the lines below index into the rows.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[2][3], "pb");
  EXPECT_EQ(fields[2][5], "varchar(10)");
  // Column 6 tells whether the field may be NULL; id was not declared NOT NULL but is the primary
  // key.
  EXPECT_EQ(fields[0][6], "False");
  m.SetMetaInfoKind(mkIndexes);
  m.SetObjectName("parent");
  m.Open();
  EXPECT_EQ(All(m), (std::vector<std::vector<std::string>>{{"<null>", "meta", "parent", "PRIMARY", "PRIMARY", "a", "1"},
                                                            {"<null>", "meta", "parent", "PRIMARY", "PRIMARY", "b", "2"}}));
  m.SetMetaInfoKind(mkForeignKeys);
  m.SetObjectName("child");
  m.Open();
  // Each pair of columns is one row, numbered from 1. The last two values are the update and
  // delete rules: the table sets only ON DELETE CASCADE, and the server reports RESTRICT for the
  // update rule left out.
  EXPECT_EQ(All(m),
            (std::vector<std::vector<std::string>>{
                {"<null>", "meta", "child", "child_fk", "pa", "1", "meta", "parent", "a", "RESTRICT", "CASCADE"},
                {"<null>", "meta", "child", "child_fk", "pb", "2", "meta", "parent", "b", "RESTRICT", "CASCADE"}}));
}

}  // namespace
