// The ODBC driver through the driver manager and the SQLite ODBC driver, which needs no server.
#include <gtest/gtest.h>

#include <filesystem>

#include "ZantTest.h"
#include "db/Comp.Client.h"

namespace {

using namespace db;

// The SQLite ODBC driver of Debian's libsqliteodbc, in the machine's library folder.
std::string SqliteOdbcDriver() {
  // With an error_code the iterator does not throw when the folder cannot be read; it equals the
  // end, the loop is skipped and the empty result makes the tests skip.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib", ec)) {
    // Looks exactly one level below /usr/lib, where Debian has a folder per architecture, such as
    // x86_64-linux-gnu. The first match wins.
    auto p = e.path() / "odbc" / "libsqlite3odbc.so";
    if (std::filesystem::exists(p, ec)) return p.string();
  }
  return {};
}

// Each test gets a new fixture object, and with it an own temporary folder, database file and open
// connection. Tables left by one test are therefore not seen by another, and nothing has to be
// dropped first.
class ODBCDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string driver = SqliteOdbcDriver();
    if (driver.empty()) GTEST_SKIP() << "ODBC tests skipped: the SQLite ODBC driver (libsqliteodbc) is not installed";
    // The ODBC driver is named by the path of its library, so it need not be registered with the
    // driver manager under a name.
    FConn.Params().SetText("DriverID=ODBC\nODBCDriver=" + driver + "\nDatabase=" + (FDir / "o.db"));
    FConn.Open();
  }
  // Starts at the current row and leaves the dataset at Eof; NULL is written as "<null>" so that
  // it differs from empty text.
  std::vector<std::vector<std::string>> All(TFDDataSet& ds) {
    std::vector<std::vector<std::string>> rows;
    for (; !ds.Eof(); ds.Next()) {
      std::vector<std::string> r;
      for (int i = 0; i < ds.FieldCount(); ++i) r.push_back(ds.Fields(i).IsNull() ? "<null>" : ds.Fields(i).AsString());
      rows.push_back(r);
    }
    return rows;
  }
  // Declared before FConn on purpose: members are destroyed in reverse order, so the connection
  // goes first and the folder with its database file after it.
  zant::test::TTempDir FDir{"zant-odbc"};
  TFDConnection FConn;
};

TEST_F(ODBCDriver, StatementsParametersTypesAndNulls) {
  FConn.ExecSQL("CREATE TABLE t (id INTEGER, name VARCHAR(50), score DOUBLE, raw BLOB)");
  TFDQuery ins;
  ins.SetConnection(&FConn);
  ins.SetSQL("INSERT INTO t VALUES (:id, :name, :score, :raw)");
  ins.ParamByName("id").SetAsLargeInt(7);
  ins.ParamByName("name").SetAsWideString("a'; DROP TABLE t; --");
  ins.ParamByName("score").SetAsFloat(2.5);
  // The length is given because the value begins with a zero byte, which would end a C string.
  ins.ParamByName("raw").SetAsBytes(std::string("\0\xff", 2));
  ins.ExecSQL();
  EXPECT_EQ(ins.RowsAffected(), 1);
  // The same query object runs again with new values; a cleared parameter has to arrive as NULL
  // and not as the value of the first run.
  ins.ParamByName("id").SetAsLargeInt(8);
  ins.ParamByName("name").Clear();
  ins.ParamByName("score").Clear();
  ins.ParamByName("raw").Clear();
  ins.ExecSQL();

  TFDQuery q;
  q.SetConnection(&FConn);
  q.SetSQL("SELECT id, name, score, raw FROM t WHERE id >= :min ORDER BY id");
  q.ParamByName("min").SetAsInteger(0);
  q.Open();
  EXPECT_EQ(q.Fields(0).DataType(), ftInteger);
  EXPECT_EQ(q.Fields(2).DataType(), ftFloat);
  EXPECT_EQ(q.Fields(0).AsInteger(), 7);
  EXPECT_EQ(q.Fields(1).AsString(), "a'; DROP TABLE t; --");
  EXPECT_DOUBLE_EQ(q.Fields(2).AsFloat(), 2.5);
  EXPECT_EQ(q.Fields(3).AsBytes(), std::string("\0\xff", 2));
  q.Next();
  EXPECT_EQ(q.Fields(0).AsInteger(), 8);
  // Starts at 1 because field 0 is the id, which the second row does have.
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(q.Fields(i).IsNull()) << i;
  q.Next();
  EXPECT_TRUE(q.Eof());
  // The count covers both rows, the one with a NULL score included.
  EXPECT_EQ(FConn.ExecSQL("UPDATE t SET score = 1"), 2);
}

TEST_F(ODBCDriver, LongTextArrivesWhole) {
  std::string big(100000, 'x');
  // The text is 100003 characters long, and its different ending shows a value cut short, or put
  // together wrongly from pieces, at once.
  big += "end";
  FConn.ExecSQL("CREATE TABLE b (v TEXT)");
  TFDQuery ins;
  ins.SetConnection(&FConn);
  ins.SetSQL("INSERT INTO b VALUES (:v)");
  ins.ParamByName("v").SetAsWideString(big);
  ins.ExecSQL();
  EXPECT_EQ(FConn.ExecSQLScalar("SELECT v FROM b").AsString(), big);
}

TEST_F(ODBCDriver, ErrorsAndTransactions) {
  FConn.ExecSQL("CREATE TABLE x (v INTEGER)");
  try {
    FConn.ExecSQL("SELECT * FROM nothere");
    FAIL();
  } catch (const EFDDBEngineException& e) {
    EXPECT_EQ(e.Message().rfind("[FireDAC][Phys][ODBC] ", 0), 0u) << e.Message();
    // Searched anywhere in the message, because the ODBC layers may put their own prefixes between
    // the driver's and the text of SQLite.
    EXPECT_NE(e.Message().find("no such table: nothere"), std::string::npos) << e.Message();
  }
  FConn.StartTransaction();
  FConn.ExecSQL("INSERT INTO x VALUES (1)");
  FConn.Rollback();
  EXPECT_EQ(FConn.ExecSQLScalar("SELECT COUNT(*) FROM x").AsLargeInt(), 0);
  FConn.StartTransaction();
  FConn.ExecSQL("INSERT INTO x VALUES (2)");
  FConn.Commit();
  EXPECT_EQ(FConn.ExecSQLScalar("SELECT COUNT(*) FROM x").AsLargeInt(), 1);
  // A query still open while another statement runs keeps its rows.
  TFDQuery a;
  a.SetConnection(&FConn);
  // At this point x holds only the committed 2, so the query gives two rows, 2 and the constant 3.
  // If it were run again after the insert of 4 there would be three.
  a.SetSQL("SELECT v FROM x UNION ALL SELECT 3");
  a.Open();
  FConn.ExecSQL("INSERT INTO x VALUES (4)");
  EXPECT_EQ(All(a).size(), 2u);
}

TEST_F(ODBCDriver, MetadataFromTheCatalogueFunctions) {
  FConn.ExecSQL("CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
  FConn.ExecSQL("CREATE TABLE child (cid INTEGER, pid INTEGER REFERENCES parent (id) ON DELETE CASCADE)");
  FConn.ExecSQL("CREATE UNIQUE INDEX child_c ON child (cid)");
  TFDMetaInfoQuery m;
  m.SetConnection(&FConn);
  m.SetMetaInfoKind(mkTables);
  m.Open();
  std::vector<std::string> tables;
  // Reads by field name, so this test does not depend on the order of the metadata columns. The
  // two names are expected in alphabetical order.
  for (; !m.Eof(); m.Next()) tables.push_back(m.FieldByName("TABLE_NAME").AsString());
  EXPECT_EQ(tables, (std::vector<std::string>{"child", "parent"}));

  // The same object is opened again after a change of kind, without a Close in between; settings
  // not changed stay in force.
  m.SetMetaInfoKind(mkTableFields);
  m.SetObjectName("parent");
  m.Open();
  ASSERT_FALSE(m.Eof());
  EXPECT_EQ(m.FieldByName("COLUMN_NAME").AsString(), "id");
  EXPECT_EQ(m.FieldByName("COLUMN_POSITION").AsInteger(), 1);
  m.Next();
  EXPECT_EQ(m.FieldByName("COLUMN_NAME").AsString(), "name");
  EXPECT_FALSE(m.FieldByName("COLUMN_NULLABLE").AsBoolean());

  m.SetMetaInfoKind(mkIndexes);
  m.SetObjectName("child");
  m.Open();
  // Guards the reads below, which look at the first row only.
  ASSERT_FALSE(m.Eof());
  EXPECT_EQ(m.FieldByName("INDEX_NAME").AsString(), "child_c");
  EXPECT_EQ(m.FieldByName("INDEX_TYPE").AsString(), "UNIQUE");
  EXPECT_EQ(m.FieldByName("COLUMN_NAME").AsString(), "cid");

  // The object name is still "child" from the index query, so the key is listed from the side of
  // the table that holds the reference: pid points to parent.id.
  m.SetMetaInfoKind(mkForeignKeys);
  m.Open();
  ASSERT_FALSE(m.Eof());
  EXPECT_EQ(m.FieldByName("COLUMN_NAME").AsString(), "pid");
  EXPECT_EQ(m.FieldByName("PKEY_TABLE_NAME").AsString(), "parent");
  EXPECT_EQ(m.FieldByName("PKEY_COLUMN_NAME").AsString(), "id");
  EXPECT_EQ(m.FieldByName("DELETE_RULE").AsString(), "CASCADE");
}

}  // namespace
