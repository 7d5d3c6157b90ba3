// The SQLite driver through the public classes: files and memory, types and NULLs, bound parameters, errors,
// transactions and metadata.
#include <gtest/gtest.h>

#include "DbAbort.h"
#include "ZantTest.h"
#include "db/Comp.Client.h"
#include "db/Phys.h"
#include "rtl/Files.h"

namespace {

using namespace db;

// Opens a connection owned by the caller. Without a name no Database parameter is added, and the
// tests that do so rely on starting with an empty database.
std::unique_ptr<TFDConnection> Open(const std::string& database = {}) {
  auto c = std::make_unique<TFDConnection>();
  c->Params().Add("DriverID=SQLite");
  if (!database.empty()) c->Params().Add("Database=" + database);
  c->Open();
  return c;
}

struct TRow {
  std::vector<std::string> Texts;
};

// Reads from the current row to the end and leaves the dataset at Eof, so it suits finite results
// only. NULL becomes "<null>" to keep it apart from an empty string.
std::vector<std::vector<std::string>> All(TFDDataSet& ds) {
  std::vector<std::vector<std::string>> rows;
  for (; !ds.Eof(); ds.Next()) {
    std::vector<std::string> r;
    for (int i = 0; i < ds.FieldCount(); ++i) r.push_back(ds.Fields(i).IsNull() ? "<null>" : ds.Fields(i).AsString());
    rows.push_back(r);
  }
  return rows;
}

TEST(SQLite, FileDatabaseKeepsDataAcrossConnections) {
  zant::test::TTempDir dir("zant-db");
  std::string file = dir / "data.db";
  {
    // The inner scope destroys the first connection, so the second one has to find the rows in the
    // file.
    auto c = Open(file);
    c->ExecSQL("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    // ExecSQL returns the number of rows affected. The ids are left out, so SQLite assigns 1 and
    // 2.
    EXPECT_EQ(c->ExecSQL("INSERT INTO t (name) VALUES ('a'), ('b')"), 2);
  }
  EXPECT_TRUE(rtl::FileExists(file));
  auto c = Open(file);
  TFDQuery q;
  q.SetConnection(c.get());
  q.SetSQL("SELECT id, name FROM t ORDER BY id");
  q.Open();
  EXPECT_EQ(All(q), (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", "b"}}));
}

// A read-only connection reads, and refuses what would change the file, another file or the connection itself;
// a missing file is not created.
TEST(SQLite, ReadOnlyModeRefusesWritesAndAMissingFile) {
  zant::test::TTempDir dir("zant-db");
  std::string file = dir / "ro.db";
  // The temporary connection ends with this statement, leaving a finished file for the read-only
  // one to open.
  Open(file)->ExecSQL("CREATE TABLE t (x)");
  TFDConnection c;
  c.Params().SetText("DriverID=SQLite\nOpenMode=ReadOnly\nDatabase=" + file);
  c.Open();
  // Each case pairs a statement with a fragment of the expected message. The plain INSERT fails
  // with the engine's own read-only error, the others with a refused authorization.
  struct TCase {
    std::string Sql;
    const char* Error;
  } cases[] = {
      {"INSERT INTO t VALUES (1)", "attempt to write a readonly database"},
      {"ATTACH '" + (dir / "new.db") + "' AS n", "not authorized - a read-only connection runs no statement"},
      {"VACUUM INTO '" + (dir / "copy.db") + "'", "authorization denied - a read-only connection"},
      {"CREATE TEMP TABLE tt (a)", "not authorized"},
      {"CREATE TEMP VIEW tv AS SELECT 1", "not authorized"},
      {"PRAGMA query_only = OFF", "not authorized"},
      {"PRAGMA main.journal_mode = DELETE", "not authorized"},
  };
  for (const auto& tc : cases) {
    try {
      c.ExecSQL(tc.Sql);
      // ADD_FAILURE records the problem without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "ran: " << tc.Sql;
    } catch (const EFDDBEngineException& e) {
      EXPECT_NE(e.Message().find(tc.Error), std::string::npos) << tc.Sql << ": " << e.Message();
    }
  }
  // The refusal has to come before SQLite creates the target file, so an error alone would not be
  // enough.
  EXPECT_FALSE(rtl::FileExists(dir / "new.db"));
  EXPECT_FALSE(rtl::FileExists(dir / "copy.db"));
  EXPECT_EQ(c.ExecSQLScalar("SELECT COUNT(*) FROM t").AsLargeInt(), 0);
  EXPECT_EQ(c.ExecSQLScalar("SELECT name FROM pragma_table_info('t')").AsString(), "x");
  EXPECT_EQ(c.ExecSQLScalar("PRAGMA query_only").AsLargeInt(), 1);
  // Savepoints change nothing in the file by themselves and must stay usable on a read-only
  // connection.
  c.ExecSQL("SAVEPOINT a");
  c.ExecSQL("RELEASE a");

  TFDConnection missing;
  missing.Params().SetText("DriverID=SQLite\nOpenMode=ReadOnly\nDatabase=" + (dir / "none.db"));
  try {
    missing.Open();
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFDDBEngineException& e) {
    // The message must carry the driver's explanation, not just the fact that the open failed.
    EXPECT_NE(e.Message().find("(a read-only connection creates no file)"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(missing.Connected());
  EXPECT_FALSE(rtl::FileExists(dir / "none.db"));
}

// No connection hands out the FTS3 tokenizer interface or loads an extension, and defensive mode keeps the schema
// table closed even to a writable one.
TEST(SQLite, EveryConnectionRefusesTheTokenizerInterfaceAndSchemaWrites) {
  auto c = Open();
  // Creating a full-text table has to work, which shows that the module stays available while its
  // tokenizer function is refused.
  c->ExecSQL("CREATE VIRTUAL TABLE docs USING fts4(body)");
  // The spellings differ in letter case, quoting and number of arguments, so a check on the
  // literal SQL text would not catch them all.
  for (const char* sql : {"SELECT fts3_tokenizer('simple')", "SELECT \"FTS3_TOKENIZER\"('porter', x'0102030405060708')",
                          "SELECT load_extension('/nonexistent/lib')"}) {
    try {
      c->ExecSQLScalar(sql);
      ADD_FAILURE() << "ran: " << sql;
    } catch (const EFDDBEngineException& e) {
      EXPECT_NE(e.Message().find("not authorized to use function: "), std::string::npos) << e.Message();
    }
  }
  // The same call with bound arguments: the refusal must depend on the function, not on how its
  // arguments arrive.
  TFDQuery q;
  q.SetConnection(c.get());
  q.SetSQL("SELECT fts3_tokenizer(:name, :pointer)");
  q.ParamByName("name").SetAsWideString("simple");
  q.ParamByName("pointer").SetAsBytes(std::string(8, '\x41'));
  EXPECT_THROW(q.Open(), EFDDBEngineException);
  // Ordinary indexing and searching still work after the refused calls.
  c->ExecSQL("INSERT INTO docs VALUES ('still searchable')");
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM docs WHERE docs MATCH 'searchable'").AsLargeInt(), 1);

  c->ExecSQL("CREATE TABLE t (a)");
  c->ExecSQL("PRAGMA writable_schema = ON");
  EXPECT_THROW(c->ExecSQL("UPDATE sqlite_master SET sql = 'CREATE TABLE t (b)' WHERE name = 't'"), EFDDBEngineException);
  EXPECT_EQ(c->ExecSQLScalar("SELECT sql FROM sqlite_master WHERE name = 't'").AsString(), "CREATE TABLE t (a)");
}

TEST(SQLite, AnAbortInterruptsTheStatement) {
  auto c = Open();
  c->ExecSQL("CREATE TABLE t (x)");
  // The recursion has no end condition and COUNT(*) yields its row only after the last one, so
  // this statement can finish only by being interrupted.
  zant::test::ExpectAbortStops(
      *c, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) FROM r",
      [&] { return c->Busy(); }, "interrupted", "INSERT INTO t VALUES (1)",
      [&] { return c->ExecSQLScalar("SELECT COUNT(*) FROM t").AsLargeInt(); });
}

// Declared types decide the field type; the values come back typed, NULL in every column type stays NULL.
TEST(SQLite, TypesAndNulls) {
  auto c = Open();
  c->ExecSQL(
      "CREATE TABLE v (i INTEGER, big BIGINT, b BOOLEAN, r REAL, n NUMERIC(10,2), s VARCHAR(20), t TEXT, "
      "d DATE, tm TIME, dt DATETIME, bl BLOB)");
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Getting it back
  // exactly shows that the value did not pass through floating point.
  c->ExecSQL(
      "INSERT INTO v VALUES (7, 9007199254740993, 1, 2.5, 3.25, 'x', 'long', '2024-02-29', '13:05:09.250', "
      "'2024-02-29 13:05:09', X'00FF10')");
  c->ExecSQL("INSERT INTO v VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  TFDQuery q;
  q.SetConnection(c.get());
  q.SetSQL("SELECT * FROM v");
  q.Open();
  struct TCase {
    const char* Name;
    TFieldType Type;
  } cases[] = {{"i", ftLargeint}, {"big", ftLargeint}, {"b", ftBoolean},    {"r", ftFloat},
               {"n", ftFMTBcd},   {"s", ftWideString}, {"t", ftWideMemo},   {"d", ftDate},
               {"tm", ftTime},    {"dt", ftDateTime},  {"bl", ftBlob}};
  // ASSERT stops the test here, because the lookups by name below make sense only with the full
  // set of columns.
  ASSERT_EQ(q.FieldCount(), 11);
  for (const auto& tc : cases) EXPECT_EQ(q.FieldByName(tc.Name).DataType(), tc.Type) << tc.Name;
  EXPECT_EQ(q.FieldByName("i").AsInteger(), 7);
  EXPECT_EQ(q.FieldByName("big").AsLargeInt(), 9007199254740993LL);
  // The value does not fit in 32 bits, so the narrower accessor must throw instead of cutting it
  // off.
  EXPECT_THROW(q.FieldByName("big").AsInteger(), EDatabaseError);
  EXPECT_TRUE(q.FieldByName("b").AsBoolean());
  EXPECT_DOUBLE_EQ(q.FieldByName("r").AsFloat(), 2.5);
  EXPECT_DOUBLE_EQ(q.FieldByName("n").AsFloat(), 3.25);
  EXPECT_EQ(q.FieldByName("s").AsString(), "x");
  // A pure date has zero time parts, and the pure time below has zero date parts. The last member
  // holds milliseconds: ".250" gives 250.
  EXPECT_EQ(q.FieldByName("d").AsSQLTimeStamp(), (TSQLTimeStamp{2024, 2, 29, 0, 0, 0, 0}));
  EXPECT_EQ(q.FieldByName("tm").AsSQLTimeStamp(), (TSQLTimeStamp{0, 0, 0, 13, 5, 9, 250}));
  EXPECT_EQ(q.FieldByName("dt").AsSQLTimeStamp(), (TSQLTimeStamp{2024, 2, 29, 13, 5, 9, 0}));
  // The explicit length is needed because the expected bytes start with a NUL, which would
  // otherwise end the literal at once.
  EXPECT_EQ(q.FieldByName("bl").AsBytes(), std::string("\x00\xff\x10", 3));
  // The second row holds NULL in each of the eleven columns, whatever their declared type.
  q.Next();
  ASSERT_FALSE(q.Eof());
  for (int i = 0; i < q.FieldCount(); ++i) EXPECT_TRUE(q.Fields(i).IsNull()) << q.Fields(i).FieldName();
  q.Next();
  EXPECT_TRUE(q.Eof());
}

// Expressions have no declared type, so the first row decides: 1 gives ftLargeint and 1.5 gives
// ftFloat. A NULL tells nothing and falls back to ftWideString.
TEST(SQLite, ExpressionColumnsTakeTheTypeOfTheirFirstValue) {
  auto c = Open();
  TFDQuery q;
  q.SetConnection(c.get());
  q.SetSQL("SELECT 1 AS a, 1.5 AS b, 'x' AS c, X'01' AS d, NULL AS e");
  q.Open();
  EXPECT_EQ(q.Fields(0).DataType(), ftLargeint);
  EXPECT_EQ(q.Fields(1).DataType(), ftFloat);
  EXPECT_EQ(q.Fields(2).DataType(), ftWideString);
  EXPECT_EQ(q.Fields(3).DataType(), ftBlob);
  EXPECT_EQ(q.Fields(4).DataType(), ftWideString);
  EXPECT_EQ(q.Fields(0).DisplayName(), "a");
}

// Values travel as bound parameters: quotes, comment markers and statement separators in them stay data.
TEST(SQLite, ParametersAreBoundNeverSpliced) {
  auto c = Open();
  c->ExecSQL("CREATE TABLE p (id INTEGER, name TEXT, score REAL, flag BOOLEAN, raw BLOB, at DATETIME)");
  TFDQuery ins;
  ins.SetConnection(c.get());
  ins.SetSQL("INSERT INTO p VALUES (:id, :name, :score, :flag, :raw, :at)");
  ASSERT_EQ(ins.Params().Count(), 6);
  // "ID" finds :id, as parameter names ignore letter case. The number is beyond 32 bits, so a
  // narrowing on the way in would show up.
  ins.ParamByName("ID").SetAsLargeInt(5000000000LL);
  // Spliced into the SQL, this text would close the literal and drop the table; bound, it comes
  // back unchanged below.
  ins.ParamByName("name").SetAsWideString("x'); DROP TABLE p; --");
  ins.ParamByName("score").SetAsFloat(0.125);
  ins.ParamByName("flag").SetAsBoolean(true);
  ins.ParamByName("raw").SetAsBytes(std::string("\0\1", 2));
  ins.ParamByName("at").SetAsSQLTimeStamp({2023, 12, 31, 23, 59, 58, 0});
  ins.ExecSQL();
  EXPECT_EQ(ins.RowsAffected(), 1);
  // Clear gives the parameter a NULL value, which differs from never having set it. The other five
  // keep their values, so the second row differs from the first in its id alone.
  ins.ParamByName("id").Clear();
  ins.ExecSQL();

  TFDQuery q;
  q.SetConnection(c.get());
  // The name :id occurs twice but counts as one parameter, and :ignored sits in a comment, hence
  // the count of 1.
  q.SetSQL("SELECT name, score, flag, raw, at FROM p WHERE id = :id OR (:id IS NULL AND id IS NULL) -- :ignored");
  ASSERT_EQ(q.Params().Count(), 1);
  q.ParamByName("id").SetAsLargeInt(5000000000LL);
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsString(), "x'); DROP TABLE p; --");
  EXPECT_DOUBLE_EQ(q.Fields(1).AsFloat(), 0.125);
  EXPECT_TRUE(q.Fields(2).AsBoolean());
  EXPECT_EQ(q.Fields(3).AsBytes(), std::string("\0\1", 2));
  EXPECT_EQ(q.Fields(4).AsSQLTimeStamp(), (TSQLTimeStamp{2023, 12, 31, 23, 59, 58, 0}));
  q.Close();
  // With NULL bound, "id = :id" is not true for either row, so the second half of the condition
  // selects the one row whose id is NULL.
  q.ParamByName("id").Clear();
  q.Open();
  EXPECT_EQ(All(q).size(), 1u);
  // Both rows are present, so the DROP TABLE inside the text value was not run.
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM p").AsLargeInt(), 2);
}

TEST(SQLite, AParameterWithoutValueIsAnErrorNotANull) {
  auto c = Open();
  TFDQuery q;
  q.SetConnection(c.get());
  // The ':b' stands in a string literal and is no parameter, so only :a is found.
  q.SetSQL("SELECT :a, ':b'");
  ASSERT_EQ(q.Params().Count(), 1);
  // Opening without a value must fail with its own error code and name the parameter, so that a
  // forgotten assignment cannot pass as NULL.
  try {
    q.Open();
    FAIL();
  } catch (const EFDException& e) {
    EXPECT_EQ(e.FDCode(), er_FD_ParamNoValue);
    EXPECT_NE(e.Message().find("Parameter [a] has no value"), std::string::npos) << e.Message();
  }
  // Parameters keep their values when the text changes and the name stays.
  q.ParamByName("a").SetAsInteger(3);
  // The new text spells the name as :A and still finds the kept value: 3 + 1 = 4.
  q.SetSQL("SELECT :A + 1");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 4);
}

TEST(SQLite, ErrorsCarryTheDriversTextAndKind) {
  auto c = Open();
  c->ExecSQL("CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
  c->ExecSQL("INSERT INTO u VALUES (1, 'a')");
  // Each case gives the expected kind and the exact driver text. Only the broken UNIQUE constraint
  // has a kind of its own here; the other two are ekOther.
  struct TCase {
    const char* Sql;
    TFDCommandExceptionKind Kind;
    const char* Text;
  } cases[] = {
      {"SELECT * FROM nothere", ekOther, "no such table: nothere"},
      {"INSERT INTO u VALUES (2, 'a')", ekUKViolated, "UNIQUE constraint failed: u.name"},
      {"SELEC 1", ekOther, "near \"SELEC\": syntax error"},
  };
  for (const auto& tc : cases) {
    try {
      c->ExecSQL(tc.Sql);
      ADD_FAILURE() << tc.Sql;
    } catch (const EFDDBEngineException& e) {
      EXPECT_EQ(e.Kind(), tc.Kind) << tc.Sql;
      EXPECT_EQ(e.DriverText(), tc.Text) << tc.Sql;
      // Message() is the driver text behind a fixed prefix, while DriverText() is the text alone.
      EXPECT_EQ(e.Message(), std::string("[FireDAC][Phys][SQLite] ") + tc.Text);
      EXPECT_STREQ(e.ClassName(), "EFDDBEngineException");
    }
  }
  // The connection stays usable after errors.
  EXPECT_EQ(c->ExecSQLScalar("SELECT name FROM u").AsString(), "a");
}

TEST(SQLite, OneStatementAtATimeButTrailingCommentsAreFine) {
  auto c = Open();
  EXPECT_EQ(c->ExecSQLScalar("SELECT 1; -- done").AsLargeInt(), 1);
  EXPECT_EQ(c->ExecSQLScalar("SELECT 2; /* done */ ").AsLargeInt(), 2);
  // The second statement makes the whole call fail before the first one runs, which the empty
  // schema table on the next line confirms.
  EXPECT_THROW(c->ExecSQL("CREATE TABLE a (x); CREATE TABLE b (x)"), EFDDBEngineException);
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM sqlite_master").AsLargeInt(), 0);
  // Text with nothing but a comment is accepted and reports no affected rows.
  EXPECT_EQ(c->ExecSQL("-- nothing"), 0);
}

TEST(SQLite, OpenNeedsAResultSetAndRowsAffectedCountsOnlyThisStatement) {
  auto c = Open();
  c->ExecSQL("CREATE TABLE t (x)");
  c->ExecSQL("INSERT INTO t VALUES (1), (2), (3)");
  TFDQuery q;
  q.SetConnection(c.get());
  // Of the values 1, 2 and 3 only the last two match, so two rows are affected.
  q.SetSQL("UPDATE t SET x = x + 1 WHERE x > 1");
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 2);
  // SQLite's own change counter keeps its last value across a CREATE TABLE, so the driver cannot
  // simply pass it on.
  q.SetSQL("CREATE TABLE t2 (y)");
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 0);  // not the 2 of the UPDATE before
  // A DELETE returns no columns. Open must report that with a specific code, as the caller should
  // have used ExecSQL.
  q.SetSQL("DELETE FROM t");
  try {
    q.Open();
    FAIL();
  } catch (const EFDException& e) {
    EXPECT_EQ(e.FDCode(), er_FD_CommandNoResultSet);
  }
}

TEST(SQLite, RowsAreFetchedOneByOne) {
  auto c = Open();
  TFDQuery q;
  q.SetConnection(c.get());
  // An endless recursive query: reading it whole would never return.
  q.SetSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n");
  q.Open();
  // The step runs after the check, so the cursor stands on the sixth row when the loop ends.
  for (int i = 1; i <= 5; ++i, q.Next()) EXPECT_EQ(q.Fields(0).AsInteger(), i);
  EXPECT_FALSE(q.Eof());
  // Closing in the middle of the result must end the statement without reading the rest.
  q.Close();
  EXPECT_FALSE(q.Active());
}

TEST(SQLite, TransactionsCommitAndRollBack) {
  zant::test::TTempDir dir("zant-db");
  auto c = Open(dir / "tx.db");
  c->ExecSQL("CREATE TABLE t (x)");
  c->StartTransaction();
  EXPECT_TRUE(c->InTransaction());
  c->ExecSQL("INSERT INTO t VALUES (1)");
  c->Rollback();
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM t").AsLargeInt(), 0);
  c->StartTransaction();
  c->ExecSQL("INSERT INTO t VALUES (2)");
  // The refused second start must leave the running transaction intact, since the Commit after it
  // still has to store the row.
  EXPECT_THROW(c->StartTransaction(), EFDException);
  c->Commit();
  // Commit without an open transaction is an error and not a silent no-op.
  EXPECT_THROW(c->Commit(), EFDException);
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM t").AsLargeInt(), 1);
  // Closing with an open transaction rolls it back.
  c->StartTransaction();
  c->ExecSQL("INSERT INTO t VALUES (3)");
  c->Close();
  // A new connection reads the file, so the count shows what was stored: the committed 2, without
  // the 3 from the transaction that Close ended.
  c = Open(dir / "tx.db");
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM t").AsLargeInt(), 1);
}

// A commit the server refuses (a deferred foreign key) leaves no transaction open behind the connection's back.
TEST(SQLite, ARefusedCommitRollsBack) {
  auto c = Open();
  c->ExecSQL("CREATE TABLE a (id INTEGER PRIMARY KEY)");
  c->ExecSQL("CREATE TABLE b (aid INTEGER REFERENCES a (id) DEFERRABLE INITIALLY DEFERRED)");
  c->StartTransaction();
  // The insert succeeds although parent 9 does not exist, because a deferred constraint is checked
  // at commit.
  c->ExecSQL("INSERT INTO b VALUES (9)");
  EXPECT_THROW(c->Commit(), EFDDBEngineException);
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM b").AsLargeInt(), 0);
  // Starting again would fail if the refused commit had left a transaction open in the engine.
  c->StartTransaction();
  c->ExecSQL("INSERT INTO a VALUES (1)");
  c->Commit();
  EXPECT_EQ(c->ExecSQLScalar("SELECT COUNT(*) FROM a").AsLargeInt(), 1);
}

TEST(SQLite, ClosingTheConnectionClosesItsQueries) {
  auto c = Open();
  TFDQuery q;
  q.SetConnection(c.get());
  q.SetSQL("SELECT 1 UNION ALL SELECT 2");
  q.Open();
  // The query still has an unread row here, so its statement has to be ended together with the
  // connection.
  c->Close();
  EXPECT_FALSE(q.Active());
  // The query keeps its link to the closed connection, and opening it must throw instead of
  // returning an empty result.
  EXPECT_THROW(q.Open(), EFDException);
  c.reset();  // the query forgets the connection
  EXPECT_EQ(q.Connection(), nullptr);
}

TEST(SQLite, MetadataListsTablesColumnsIndexesAndForeignKeys) {
  zant::test::TTempDir dir("zant-db");
  std::string file = dir / "meta.db";
  auto c = Open(file);
  // For this two-column key SQLite creates an automatic index, listed below as
  // sqlite_autoindex_parent_1. The INTEGER PRIMARY KEY of child is the row id itself and gets no
  // index, so child shows only child_pab.
  c->ExecSQL("CREATE TABLE parent (a INTEGER NOT NULL, b TEXT, PRIMARY KEY (a, b))");
  c->ExecSQL(
      "CREATE TABLE child (id INTEGER PRIMARY KEY, pa INTEGER, pb TEXT DEFAULT 'z', "
      "FOREIGN KEY (pa, pb) REFERENCES parent (a, b) ON DELETE CASCADE)");
  c->ExecSQL("CREATE INDEX child_pab ON child (pb, pa)");
  c->ExecSQL("CREATE VIEW kids AS SELECT id FROM child");
  TFDMetaInfoQuery m;
  m.SetConnection(c.get());

  m.SetMetaInfoKind(mkTables);
  m.Open();
  // Tables and views come in one list ordered by name.
  EXPECT_EQ(All(m), (std::vector<std::vector<std::string>>{{"<null>", "main", "child", "TABLE"},
                                                            {"<null>", "main", "kids", "VIEW"},
                                                            {"<null>", "main", "parent", "TABLE"}}));
  // The database as named when connecting stands for the main schema; the object name narrows, ignoring case.
  m.SetSchemaName(file);
  m.SetObjectName("KIDS");
  m.Open();
  EXPECT_EQ(All(m).size(), 1u);
  // The object name is compared as data: it matches nothing, and child is still there for the
  // steps that follow.
  m.SetObjectName("kids'; DROP TABLE child; --");
  m.Open();
  EXPECT_TRUE(m.Eof());

  m.SetMetaInfoKind(mkTableFields);
  m.SetObjectName("child");
  m.Open();
  // Column positions count from 1, and the default is the SQL text as declared, quotes included.
  // No column of child is declared NOT NULL, so each one is nullable, even the key.
  EXPECT_EQ(All(m), (std::vector<std::vector<std::string>>{
                        {"<null>", "main", "child", "id", "1", "INTEGER", "True", "<null>"},
                        {"<null>", "main", "child", "pa", "2", "INTEGER", "True", "<null>"},
                        {"<null>", "main", "child", "pb", "3", "TEXT", "True", "'z'"}}));
  m.SetObjectName("parent");
  m.Open();
  // The first row is column a, which is declared NOT NULL.
  EXPECT_EQ(m.FieldByName("COLUMN_NULLABLE").AsBoolean(), false);

  m.SetMetaInfoKind(mkIndexes);
  m.Open();
  EXPECT_EQ(All(m), (std::vector<std::vector<std::string>>{
                        {"<null>", "main", "parent", "sqlite_autoindex_parent_1", "PRIMARY", "a", "1"},
                        {"<null>", "main", "parent", "sqlite_autoindex_parent_1", "PRIMARY", "b", "2"}}));
  m.SetObjectName("child");
  m.Open();
  // The columns come in index order, pb before pa, not in table order.
  EXPECT_EQ(All(m), (std::vector<std::vector<std::string>>{{"<null>", "main", "child", "child_pab", "NON_UNIQUE", "pb", "1"},
                                                            {"<null>", "main", "child", "child_pab", "NON_UNIQUE", "pa", "2"}}));

  m.SetMetaInfoKind(mkForeignKeys);
  m.Open();
  // One row for each column pair of the key, under a name made from the table and a number. The
  // last two values are the update rule, which was not declared and so reads NO ACTION, and the
  // delete rule.
  EXPECT_EQ(All(m),
            (std::vector<std::vector<std::string>>{
                {"<null>", "main", "child", "FK_child_0", "pa", "1", "main", "parent", "a", "NO ACTION", "CASCADE"},
                {"<null>", "main", "child", "FK_child_0", "pb", "2", "main", "parent", "b", "NO ACTION", "CASCADE"}}));

  m.SetMetaInfoKind(mkTables);
  // An unknown schema gives an empty result and not an error.
  m.SetSchemaName("nosuchschema");
  m.SetObjectName("");
  m.Open();
  EXPECT_TRUE(m.Eof());
}

// By default SQLite does not enforce foreign keys on a new connection, so this holds only if the
// driver turns them on. The key is not deferred, so the INSERT itself fails.
TEST(SQLite, ForeignKeysAreEnforced) {
  auto c = Open();
  c->ExecSQL("CREATE TABLE a (id INTEGER PRIMARY KEY)");
  c->ExecSQL("CREATE TABLE b (aid INTEGER REFERENCES a (id))");
  try {
    c->ExecSQL("INSERT INTO b VALUES (9)");
    FAIL();
  } catch (const EFDDBEngineException& e) {
    EXPECT_EQ(e.Kind(), ekFKViolated);
  }
}

}  // namespace
