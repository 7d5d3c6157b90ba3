// The SQL classifier, the access modes and the masking of secrets: the rules of the database tools that need no
// database.
#include <gtest/gtest.h>

#include "Zant.MCP.Db.Session.h"
#include "Zant.MCP.Db.SqlClassifier.h"
#include "Zant.MCP.Tool.DbSql.h"

namespace zant::mcp {
namespace {

using namespace SqlClassifier;

// Pins how SQL text is sorted into categories, and how a category is weighed against what a
// connection may do. Classify reads a statement as a dialect or a session would, CheckStatement
// compares the result with the highest category allowed and words the refusal, and the helpers for
// masking, splitting, row results and USE have to agree with the same reading of comments and
// quotes. Where the reading is uncertain, the strictest one counts. Most tests are tables of a
// text and its expected result, so a new rule usually means a new row.
TEST(SqlClassifier, CategoriesByLeadingKeywords) {
  struct TCase {
    const char* Sql;
    TSqlCategory Category;
  };
  // No dialect is given here. Comments, literals and numbers before the first word are skipped, so
  // a quoted DROP or a leading 1 still leaves SELECT to decide, whereas a leading semicolon makes
  // the text unknown. SELECT1 is a single word and matches no keyword. A WITH takes the category
  // of what it leads to, here a DELETE and so a write.
  const std::vector<TCase> cases = {
      {"SELECT 1", scRead},
      {"set @a = 1", scWrite},
      {"SET GLOBAL max_connections = 10", scDangerous},
      {"set persist x = 1", scDangerous},
      {"SET PERSIST_ONLY x = 1", scDangerous},
      {"SET", scWrite},
      {"CREATE USER bob", scDangerous},
      {"drop user bob", scDangerous},
      {"CREATE TABLE t (a int)", scDdl},
      {"TRUNCATE t", scDdl},
      {"CALL p()", scDangerous},
      {"GRANT ALL ON *.* TO x", scDangerous},
      {"/* GRANT ALL */ SELECT 1", scRead},
      {"-- DROP TABLE t\nSELECT 1", scRead},
      {"# DROP TABLE t\nSELECT 1", scRead},
      {"-- only a comment", scUnknown},
      {"'DROP' SELECT 1", scRead},
      {"; DELETE FROM t", scUnknown},
      {"1 SELECT", scRead},
      {"SELECT1", scUnknown},
      {"WITH x AS (SELECT 1) DELETE FROM t", scWrite},
      {"USE shop", scRead},
      {"  insert into t values (1)", scWrite},
      {"PRAGMA query_only = OFF", scUnknown},
      {"", scUnknown},
  };
  for (const TCase& c : cases) EXPECT_EQ(Classify(c.Sql), c.Category) << c.Sql;
  // The comment and the literal are passed over, and the word comes back in capitals even when no
  // rule knows it.
  EXPECT_EQ(FirstKeyword("/* x */ 'a' frobnicate 1"), "FROBNICATE");
  EXPECT_EQ(FirstKeyword("-- nothing"), "");
  EXPECT_TRUE(ReturnsRows("with x as (select 1) select * from x"));
  // Being a read is not the same as returning rows: USE is classified as scRead above but has no
  // result set.
  EXPECT_FALSE(ReturnsRows("USE shop"));
  EXPECT_TRUE(IsAllowed(scRead, scRead));
  EXPECT_FALSE(IsAllowed(scWrite, scRead));
  // Unknown is no step on the ladder: even the highest limit does not admit it.
  EXPECT_FALSE(IsAllowed(scUnknown, scDangerous));
  EXPECT_EQ(CategoryName(scDangerous), "dangerous");
}

TEST(SqlClassifier, MaskingKeepsLengthAndLineBreaks) {
  const std::string sql = "SELECT 'a;b\\'c', \"x\"\"y\", `q` -- c;\r\n/* d;\n */ 1 #e";
  const std::string masked = MaskCommentsAndStrings(sql);
  ASSERT_EQ(masked.size(), sql.size());
  // Each masked character becomes one blank, delimiters included, and line breaks inside comments
  // stay, so an offset in the masked text is also valid in the original. The first literal has
  // eight characters, because the backslash keeps its inner quote from closing it; with the blank
  // after SELECT that makes nine blanks before the comma.
  EXPECT_EQ(masked, "SELECT         ,       ,          \r\n     \n    1   ");
  // A literal that is never closed is masked to the end of the text: five characters plus the
  // blank before them.
  EXPECT_EQ(MaskCommentsAndStrings("SELECT 'open"), "SELECT      ");
  // Five words are asked for, but the semicolon ends the statement after two.
  EXPECT_EQ(LeadingWords("select a; drop b", 5), (std::vector<std::string>{"SELECT", "A"}));
}

TEST(SqlClassifier, SeveralStatementsAndScripts) {
  EXPECT_FALSE(HasSeveralStatements("SELECT 'a;b'"));
  EXPECT_TRUE(HasSeveralStatements("SELECT 1; SELECT 2"));
  // A semicolon counts only when code follows it; a comment does not.
  EXPECT_FALSE(HasSeveralStatements("SELECT 1; -- done"));
  EXPECT_TRUE(HasSeveralStatements("SELECT 1 /* ; */ ; DELETE FROM t"));
  // The line break ends the comment, so this semicolon is code again.
  EXPECT_TRUE(HasSeveralStatements("SELECT 1 -- x\n; DELETE FROM t"));

  // DELIMITER is a line for the script reader and does not appear among the statements. While $$
  // is the delimiter, the semicolons in the procedure body split nothing; after the switch back,
  // the semicolon ends CALL p() again.
  const std::string script =
      "DELIMITER $$\n"
      "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT ';'; END$$\n"
      "DELIMITER ;\n"
      "CALL p();\n";
  EXPECT_EQ(SplitScript(script),
            (std::vector<std::string>{"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT ';'; END", "CALL p()"}));
  // DELIMITER without a new delimiter on its line is kept as ordinary statement text.
  EXPECT_EQ(SplitScript("SELECT 1;\r\nDELIMITER\r\nSELECT 2"), (std::vector<std::string>{"SELECT 1", "DELIMITER\r\nSELECT 2"}));
  // Inside a comment DELIMITER switches nothing, so the semicolon still splits. The comment stays
  // with the statement after it, and the line feed comes back as CR LF.
  EXPECT_EQ(SplitScript("-- DELIMITER $$\nSELECT 1;SELECT 2"), (std::vector<std::string>{"-- DELIMITER $$\r\nSELECT 1", "SELECT 2"}));
  // Pieces that hold nothing but comments and blanks are dropped, and so is the trailing comment
  // in the next check.
  EXPECT_TRUE(SplitScript("-- nothing\n\n/* here; */\n").empty());
  EXPECT_EQ(SplitScript("SELECT 1; -- done"), (std::vector<std::string>{"SELECT 1"}));
}

TEST(SqlClassifier, CommentsTheServerReadsAsCode) {
  EXPECT_TRUE(HasServerReadComment("SELECT 1 /*! , 2 */"));
  EXPECT_TRUE(HasServerReadComment("/*M!100000 DELETE FROM t */ SELECT 1"));
  // A server without nested comments ends this one at the first closing mark and runs SELECT; one
  // that nests them runs DELETE. With no dialect named, that difference alone is enough for true.
  EXPECT_TRUE(HasServerReadComment("/* /* */ SELECT 1 */ DELETE FROM t"));
  // The mark inside a string literal is data and does not count.
  EXPECT_FALSE(HasServerReadComment("SELECT /* plain */ 1, '/*!'"));
  // Where the dialect is known, a nested comment is read as that server reads it.
  EXPECT_TRUE(HasServerReadComment("SELECT 1 /*!50000 , 2 */", TSqlDialect::MySQL));
  EXPECT_FALSE(HasServerReadComment("/* /* */ SELECT 1", TSqlDialect::MySQL));
  EXPECT_FALSE(HasServerReadComment("/* /* */ SELECT 1 */ DELETE FROM t", TSqlDialect::PostgreSQL));
  EXPECT_TRUE(HasServerReadComment("/* /* */ SELECT 1 */ DELETE FROM t", TSqlDialect::Any));
}

// Each dialect's comments and literals as its servers read them, the statements behind prefixes, and what a
// statement does wherever it stands: each row is a statement that hides what it does from another reading.
TEST(SqlClassifier, StatementsAsEachDialectReadsThem) {
  using enum TSqlDialect;
  // The same text may stand in several rows with different dialects. In the first pair below,
  // MySQL reads --1 as two minus signs and a number because no blank follows, so INTO OUTFILE is
  // live and the row is dangerous; Generic takes the rest of the line for a comment and sees a
  // plain read.
  struct TCase {
    const char* Sql;
    TSqlDialect Dialect;
    TSqlCategory Category;
  };
  // MySQL rows give no session settings, so the readings with and without backslash escapes both
  // count and the stricter one wins. Take 'a\' INTO OUTFILE 'x' -- ': with escapes the first
  // literal runs on to the quote before x and nothing is written; without them it closes after the
  // backslash and the file is written, so the row expects scDangerous. Function names count only
  // when called: load_file as a column is a read.
  const std::vector<TCase> cases = {
      // MySQL and MariaDB: "--" needs a blank after it, "#" comments, "/*!" and "/*M!" hold code, `...` knows no
      // backslash, and a session may switch off backslash escapes or read "..." as names.
      {"SELECT name FROM items WHERE id > 0 --1 INTO OUTFILE 'x.txt'", MySQL, scDangerous},
      {"SELECT name FROM items WHERE id > 0 --1 INTO OUTFILE 'x.txt'", Generic, scRead},
      {"SELECT 1 --\tINTO OUTFILE 'x'", MySQL, scRead},
      {"SELECT 1 ---1 INTO OUTFILE 'x'", MySQL, scDangerous},
      {"SELECT 1 --", MySQL, scRead},
      {"SELECT 1 # INTO OUTFILE 'x'", MySQL, scRead},
      {"SELECT 1 /*!50000 INTO OUTFILE 'x' */", MySQL, scDangerous},
      {"/*M!100000 DROP TABLE t */", MySQL, scDdl},
      {"SELECT 'a\\' INTO OUTFILE 'x' -- '", MySQL, scDangerous},
      {"SELECT 1 AS \"a\\\" INTO OUTFILE 'x' -- \"", MySQL, scDangerous},
      {"SELECT `a\\` INTO @x FROM t", MySQL, scWrite},
      {"SELECT `a\\` INTO @x FROM t", Generic, scRead},
      {"SELECT id INTO @x FROM t", MySQL, scWrite},
      {"SELECT id FROM t INTO x", MySQL, scWrite},
      {"SELECT @x := 5", MySQL, scWrite},
      {"SELECT a FROM t WHERE b INTO DUMPFILE '/tmp/x'", MySQL, scDangerous},
      {"SELECT LOAD_FILE('/etc/passwd')", MySQL, scDangerous},
      {"SELECT `load_file`('/etc/passwd')", MySQL, scDangerous},
      {"SELECT load_file FROM t", MySQL, scRead},
      // What MariaDB's SET STATEMENT and EXPLAIN run.
      {"SET STATEMENT max_statement_time=100 FOR DROP TABLE t", MySQL, scDdl},
      {"set statement max_statement_time=100, sql_mode='' for create table t (a int)", MySQL, scDdl},
      {"SET STATEMENT max_statement_time=100 FOR CALL p()", MySQL, scDangerous},
      {"SET STATEMENT x=(SELECT 1) FOR SELECT 1 INTO OUTFILE 'x'", MySQL, scDangerous},
      {"SET STATEMENT max_statement_time=100 FOR SELECT 1", MySQL, scRead},
      {"SET STATEMENT max_statement_time=100 FOR frob", MySQL, scUnknown},
      {"EXPLAIN FORMAT=JSON DELETE FROM t", MySQL, scWrite},
      {"EXPLAIN ANALYZE SELECT 1", MySQL, scRead},
      {"EXPLAIN FOR CONNECTION 5", MySQL, scRead},
      {"DESCRIBE t", MySQL, scRead},
      {"DESC SELECT 1 INTO @x", MySQL, scRead},
      // PostgreSQL: nested comments, dollar quotes, standard strings (and E'...'), "#" an operator, "`" no quote.
      {"/* /* */ SELECT 1 */ DELETE FROM t", PostgreSQL, scWrite},
      {"/* /* */ SELECT 1 */ DELETE FROM t", Generic, scRead},
      {"/* /* */ SELECT 1 */ DROP TABLE t", PostgreSQL, scDdl},
      {"SELECT $$ ' $$ AS a, 1 AS x INTO t2 --'", PostgreSQL, scDdl},
      {"SELECT $$ ' $$ AS a, 1 AS x INTO t2 --'", Generic, scRead},
      {"SELECT $tag$ $$ ' $tag$ AS a INTO t2", PostgreSQL, scDdl},
      {"SELECT a$$b, $1 FROM t WHERE x = '$$'", PostgreSQL, scRead},
      {"SELECT '\\' , 1 AS x INTO t2 --'", PostgreSQL, scDdl},
      {"SELECT 'a\\'' AS a, 1 AS x INTO t2 --'", PostgreSQL, scDdl},
      {"SELECT E'\\' INTO t2 --'", PostgreSQL, scRead},
      {"SELECT 1 # 2 AS x INTO t2", PostgreSQL, scDdl},
      {"SELECT 1 # 2 AS x INTO t2", Generic, scRead},
      {"SELECT ` INTO t2 --`", PostgreSQL, scDdl},
      {"SELECT * INTO t2 FROM t", PostgreSQL, scDdl},
      {"EXPLAIN ANALYZE CREATE TABLE t AS SELECT 1", PostgreSQL, scDdl},
      {"EXPLAIN (ANALYZE, FORMAT JSON) DELETE FROM t", PostgreSQL, scWrite},
      {"EXPLAIN (SELECT 1)", PostgreSQL, scRead},
      {"EXPLAIN ANALYZE EXECUTE p", PostgreSQL, scUnknown},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", PostgreSQL, scWrite},
      {"WITH x AS MATERIALIZED (SELECT 1) SELECT * INTO t2 FROM x", PostgreSQL, scDdl},
      {"WITH RECURSIVE r(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT * FROM r", PostgreSQL,
       scRead},
      {"WITH x AS (SELECT 1)", PostgreSQL, scUnknown},
      {"SELECT pg_terminate_backend(123)", PostgreSQL, scDangerous},
      {"SELECT pg_catalog.pg_reload_conf()", PostgreSQL, scDangerous},
      {"SELECT \"pg_cancel_backend\" (1)", PostgreSQL, scDangerous},
      {"SELECT * FROM dblink('host=x', 'DELETE FROM t') AS t(a int)", PostgreSQL, scDangerous},
      {"SELECT lo_export(1, '/tmp/x')", PostgreSQL, scDangerous},
      {"SELECT * FROM pg_ls_dir('.')", PostgreSQL, scDangerous},
      {"SELECT query_to_xml('SELECT pg_reload_conf()', true, true, '')", PostgreSQL, scDangerous},
      {"SELECT 'pg_reload_conf()'", PostgreSQL, scRead},
      {"INSERT INTO t VALUES (pg_reload_conf())", PostgreSQL, scDangerous},
      {"INSERT INTO public.dblink_log (a) SELECT 1", PostgreSQL, scWrite},
      // SQLite: [names], no backslash escapes.
      {"SELECT [a'] FROM t --']", SQLite, scRead},
      {"SELECT [a'] FROM t INTO t2 --']", SQLite, scDdl},
      {"SELECT '\\' AS a, 1 AS x INTO t2 --'", SQLite, scDdl},
      // A driver of no known dialect is read every way.
      {"SELECT name FROM items WHERE id > 0 --1 INTO OUTFILE 'x'", Any, scDangerous},
      {"SELECT '\\' , 1 AS x INTO t2 --'", Any, scDdl},
      {"SELECT 1 FROM t", Any, scRead},
  };
  // Names are compared instead of enum values so that a failure prints readable words.
  for (const TCase& c : cases)
    EXPECT_EQ(CategoryName(Classify(c.Sql, c.Dialect)), CategoryName(c.Category))
        << c.Sql << " (dialect " << static_cast<int>(c.Dialect) << ")";

  // A statement deeper than the classifier follows is not told.
  std::string deep = "SELECT 1";
  // Each round puts another prefix in front, so a hundred have to be peeled off before the
  // harmless SELECT shows. The expected answer is unknown, which no access limit admits, and not a
  // guess from the part already read.
  for (int i = 0; i < 100; ++i) deep = "SET STATEMENT a=1 FOR " + deep;
  EXPECT_EQ(Classify(deep, MySQL), scUnknown);
  std::string nested = "SELECT 1";
  // The same limit holds for nesting inside WITH, where the inner text sits in brackets.
  for (int i = 0; i < 100; ++i) nested = "WITH a AS (" + nested + ") SELECT 1";
  EXPECT_EQ(Classify(nested, PostgreSQL), scUnknown);

  // Driver names are matched without blanks and case. A name with no dialect of its own gives Any,
  // which takes the strictest of the readings.
  EXPECT_EQ(DialectForDriver(" mysql "), MySQL);
  EXPECT_EQ(DialectForDriver("PG"), PostgreSQL);
  EXPECT_EQ(DialectForDriver("SQLite"), SQLite);
  EXPECT_EQ(DialectForDriver("MSSQL"), Any);
}

// The session's settings as the server answered them: PostgreSQL with standard_conforming_strings on, MySQL with
// backslash escapes and the defaults otherwise.
TSqlSession Known(TSqlDialect ADialect) {
  TSqlSession s(ADialect);
  // With known settings, strings are read in one way. A bare dialect leaves the settings open, and
  // the other possible readings count too; several rows below differ in nothing else.
  s.SettingsKnown = true;
  s.BackslashEscapes = ADialect != TSqlDialect::PostgreSQL;
  return s;
}

// Each row hides what the statement does behind a spelling the server reads its own way.
TEST(SqlClassifier, WhatTheServerRunsWhateverTheSpelling) {
  using enum TSqlDialect;
  TSqlSession mssql = Known(MySQL);
  // Double quotes and square brackets both enclose names in this session. In [x'] the quote is
  // then part of a name and opens no string, so the INTO OUTFILE behind it is live.
  mssql.AnsiQuotes = mssql.Brackets = true;
  TSqlSession gbk = Known(MySQL);
  // A lead byte may swallow the backslash after it. The bytes BF 5C are then one character, the
  // next quote closes the literal, and what follows is code; read byte by byte, the backslash
  // would escape that quote.
  gbk.MultiByteEscapes = true;
  TSqlSession pgGbk = Known(PostgreSQL);
  pgGbk.MultiByteEscapes = true;
  TSqlSession noBackslash = Known(MySQL);
  noBackslash.BackslashEscapes = false;
  TSqlSession inMysql = Known(MySQL);
  // The current database completes unqualified names: INSERT INTO user means mysql.user here and
  // is dangerous, while in the session without a database it is a plain write.
  inMysql.Database = "mysql";
  // lite is made from the bare dialect and not through Known, so its settings are not marked as
  // known.
  const TSqlSession pg = Known(PostgreSQL), my = Known(MySQL), lite = SQLite;
  struct TCase {
    const char* Sql;
    TSqlSession Session;
    TSqlCategory Category;
  };
  // Names are decoded before they are looked up: in U&"pg_termi\006Eate_backend" the escape 006E
  // is the letter n, which gives pg_terminate_backend. A UESCAPE clause replaces the backslash, so
  // !0066 is an f. In a SET with several assignments a harmless first one hides nothing: @a = 1
  // alone is a write, but GLOBAL after the comma makes the statement dangerous. A plain EXPLAIN
  // does not run its statement, so DELETE FROM pg_authid behind it is a read on PostgreSQL, and
  // the MySQL row stays at write although it names mysql.user.
  const std::vector<TCase> cases = {
      // Names decoded as PostgreSQL decodes them: Unicode escapes, UESCAPE, quotes, schemas, blanks and comments.
      {"SELECT U&\"pg_termi\\006Eate_backend\"(pid) FROM pg_stat_activity", pg, scDangerous},
      {"SELECT u&\"pg_reload_con!0066\" UESCAPE '!' ()", pg, scDangerous},
      {"SELECT U&\"lo_ex\\+000070ort\" /* c */ UESCAPE /* d */ '\\' (1, '/tmp/x')", pg, scDangerous},
      {"SELECT pg_catalog . \"pg_read_file\" /* c */ ('/etc/hostname')", pg, scDangerous},
      {"SELECT pg_terminate_backend\n\t(1)", pg, scDangerous},
      {"SELECT U&\"pg_advisory_loc\\006B\"(1)", pg, scWrite},
      {"SELECT U&'pg_reload_conf()'", pg, scRead},
      // SQL given as text to a function that runs it.
      {"SELECT * FROM ts_stat($$SELECT to_tsvector(pg_terminate_backend(1)::text)$$)", pg, scDangerous},
      {"SELECT ts_rewrite('a'::tsquery, $q$SELECT 'a'::tsquery, 'b'::tsquery$q$)", pg, scDangerous},
      {"SELECT pg_catalog.\"ts_stat\"('SELECT 1')", pg, scDangerous},
      {"SELECT query_to_xml_and_xmlschema('SELECT 1', true, true, '')", pg, scDangerous},
      {"SELECT cursor_to_xml('c', 1, true, true, '')", pg, scDangerous},
      // State that outlives the call.
      {"SELECT pg_stat_reset()", pg, scDangerous},
      {"SELECT pg_stat_reset_shared('bgwriter')", pg, scDangerous},
      {"SELECT pg_stat_reset_single_table_counters(1)", pg, scDangerous},
      {"SELECT pg_advisory_lock(42)", pg, scWrite},
      {"SELECT pg_try_advisory_lock(1, 2)", pg, scWrite},
      {"SELECT nextval('s')", pg, scWrite},
      {"SELECT GET_LOCK('lk', 0)", my, scWrite},
      {"SELECT `release_all_locks`()", my, scWrite},
      {"SELECT IS_USED_LOCK('lk')", my, scRead},
      // Every assignment of a SET, the strictest counts.
      {"SET @a = 1, GLOBAL max_connections = 77", my, scDangerous},
      {"SET @a = 1, @@global.general_log_file = '/tmp/x'", my, scDangerous},
      {"SET @a := 1, @@GLOBAL.general_log = 1", my, scDangerous},
      {"SET @a = 1, default.key_buffer_size = 1", my, scDangerous},
      {"SET @a = (SELECT LOAD_FILE('/etc/passwd'))", my, scDangerous},
      {"SET SESSION wait_timeout = 10, @b = 2", my, scWrite},
      {"SET @a = 1, @b = 'x'", my, scWrite},
      {"SET work_mem = '64MB'", pg, scWrite},
      {"SET log_statement = 'none'", pg, scDangerous},
      {"SET session_replication_role = replica", pg, scDangerous},
      {"SELECT set_config('log_statement', 'none', false)", pg, scDangerous},
      {"SELECT set_config('work_mem', '1MB', true)", pg, scWrite},
      // Accounts, roles and passwords.
      {"SET PASSWORD FOR 'admin'@'%' = PASSWORD('x')", my, scDangerous},
      {"set password = 'x'", my, scDangerous},
      {"SET DEFAULT ROLE r FOR u", my, scDangerous},
      {"SET ROLE r", my, scDangerous},
      {"SET ROLE postgres", pg, scDangerous},
      {"SET LOCAL ROLE postgres", pg, scDangerous},
      {"SET SESSION AUTHORIZATION postgres", pg, scDangerous},
      {"CREATE OR REPLACE USER u", my, scDangerous},
      {"ALTER ROLE x SUPERUSER", pg, scDangerous},
      {"DROP ROLE IF EXISTS x", pg, scDangerous},
      // What changes how later text is read.
      {"SET sql_mode = 'MSSQL'", my, scDangerous},
      {"SET @@sql_mode = 'ANSI_QUOTES'", my, scDangerous},
      {"SET @a = 1, SESSION sql_mode = ''", my, scDangerous},
      {"SET NAMES gbk", my, scDangerous},
      {"SET CHARACTER SET gbk", my, scDangerous},
      {"SET character_set_client = gbk", my, scDangerous},
      {"SET client_encoding = 'GBK'", pg, scDangerous},
      {"SET NAMES 'GBK'", pg, scDangerous},
      {"SET standard_conforming_strings = off", pg, scDangerous},
      {"SET \"backslash_quote\" TO on", pg, scDangerous},
      {"SELECT set_config('client_encoding', 'GBK', false)", pg, scDangerous},
      {"SET escape_string_warning = off", pg, scWrite},
      // Strings read with the session's settings.
      {"SELECT [x'] INTO OUTFILE '/tmp/x' -- ']", mssql, scDangerous},
      {"SELECT [x'] INTO OUTFILE '/tmp/x' -- ']", MySQL, scDangerous},
      {"SELECT [x'] INTO OUTFILE '/tmp/x' -- ']", my, scRead},
      {"SELECT \"a\" INTO @x", mssql, scWrite},
      {"SELECT '\xbf\\' INTO OUTFILE '/tmp/x' -- '", gbk, scDangerous},
      {"SELECT '\xbf\\' INTO OUTFILE '/tmp/x' -- '", MySQL, scDangerous},
      {"SELECT '\xbf\\' INTO OUTFILE '/tmp/x' -- '", my, scRead},
      {"SELECT E'\xbf\\' , 1 AS x INTO t2 --'", pgGbk, scDdl},
      {"SELECT E'\xbf\\' , 1 AS x INTO t2 --'", pg, scRead},
      {"SELECT 'a\\' INTO OUTFILE '/tmp/x' -- '", noBackslash, scDangerous},
      {"SELECT 'a\\' INTO OUTFILE '/tmp/x' -- '", my, scRead},
      // A change of rows of a system catalogue.
      {"INSERT INTO mysql.global_priv VALUES ('%', 'x', '{}')", my, scDangerous},
      {"DELETE FROM `mysql`.`proc` WHERE name = 'p'", my, scDangerous},
      {"REPLACE INTO mysql.db SELECT * FROM t", my, scDangerous},
      {"UPDATE t, mysql.user SET t.a = 1", my, scDangerous},
      {"INSERT INTO user VALUES (1)", inMysql, scDangerous},
      {"INSERT INTO user VALUES (1)", my, scWrite},
      {"UPDATE performance_schema.setup_consumers SET ENABLED = 'NO'", my, scDangerous},
      {"INSERT INTO sys.sys_config VALUES ('a', 'b', NULL, NULL)", my, scDangerous},
      {"UPDATE pg_authid SET rolsuper = true WHERE rolname = 'x'", pg, scDangerous},
      {"UPDATE U&\"pg_a\\0075thid\" SET rolsuper = true", pg, scDangerous},
      {"WITH x AS (UPDATE pg_authid SET rolsuper = true RETURNING 1) SELECT * FROM x", pg, scDangerous},
      {"UPDATE pg_catalog.pg_attribute SET attname = 'y' WHERE attrelid = 1", pg, scDdl},
      {"DELETE FROM \"pg_proc\" WHERE proname = 'f'", pg, scDdl},
      {"UPDATE public.pg_notes SET a = 1", pg, scWrite},
      {"UPDATE sqlite_master SET sql = 'x'", lite, scDdl},
      {"DELETE FROM [sqlite_schema]", lite, scDdl},
      {"INSERT INTO main.\"sqlite_sequence\" VALUES ('t', 1)", lite, scDdl},
      // The FTS3 tokenizer interface and extensions of SQLite.
      {"SELECT fts3_tokenizer('simple')", lite, scDangerous},
      {"SELECT \"fts3_tokenizer\"('simple', x'00')", lite, scDangerous},
      {"SELECT [load_extension] ('x')", lite, scDangerous},
      // Dollar quotes of every tag PostgreSQL knows.
      {"SELECT $\xc3\xa4$ ' $\xc3\xa4$ AS a, 1 AS x INTO t2 --'", pg, scDdl},
      {"SELECT $_1$ ' $_1$ AS a, 1 AS x INTO t2 --'", pg, scDdl},
      // Plain statements that must run.
      {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET a = 1", pg, scWrite},
      {"RELEASE SAVEPOINT a", lite, scWrite},
      {"RELEASE a", lite, scWrite},
      {"END", pg, scWrite},
      {"EXPLAIN DELETE FROM mysql.user", my, scWrite},
      {"EXPLAIN EXTENDED UPDATE t SET a = 1", my, scWrite},
      {"EXPLAIN DELETE FROM pg_authid", pg, scRead},
      {"SELECT 'C:\\' AS path, 'a;b'", pg, scRead},
      {"SELECT * FROM t WHERE name = 'O\\'Brien' OR name LIKE '%;%'", my, scRead},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(CategoryName(Classify(c.Sql, c.Session)), CategoryName(c.Category)) << c.Sql;

  // The strings that were refused as more than one statement are one as the session reads them.
  EXPECT_FALSE(HasSeveralStatements("SELECT 'C:\\' AS path, 'a;b'", pg));
  EXPECT_TRUE(HasSeveralStatements("SELECT 'C:\\' AS path, 'a;b'", PostgreSQL));
  EXPECT_FALSE(HasSeveralStatements("SELECT * FROM t WHERE name = 'O\\'Brien' OR name LIKE '%;%'", my));
  // Without escapes 'O\' is complete, the next literal runs from the quote after Brien to the one
  // after LIKE, and the semicolon between the percent signs is left as code.
  EXPECT_TRUE(HasSeveralStatements("SELECT * FROM t WHERE name = 'O\\'Brien' OR name LIKE '%;%'", noBackslash));
  // Bytes above 7F may be part of a dollar-quote tag; if they were not, the semicolon would split
  // the text.
  EXPECT_FALSE(HasSeveralStatements("SELECT $\xc3\xa4$a;b$\xc3\xa4$", pg));

  // The database a USE switches to, as the server reads the name.
  struct TUse {
    const char* Sql;
    const char* Database;
  };
  // Dollar signs, digits and bytes above 7F belong to an unquoted name, and a comment or a
  // semicolon ends it. Inside backticks a doubled backtick stands for one, so `sh``op` names
  // sh`op.
  const std::vector<TUse> uses = {
      {"USE shop$x", "shop$x"},
      {"USE shop\xc3\xa9", "shop\xc3\xa9"},
      {"USE `sh``op`", "sh`op"},
      {"USE shop/* x */", "shop"},
      {"USE shop;", "shop"},
      {"USE shop2", "shop2"},
  };
  for (const TUse& u : uses) {
    // Fresh for each row, so that a name left by the row before cannot pass for this one's answer.
    std::string db;
    EXPECT_TRUE(UseTarget(u.Sql, my, db)) << u.Sql;
    EXPECT_EQ(db, u.Database) << u.Sql;
  }
}

TEST(SqlClassifier, StatementsPerDialectAndWhatReturnsRows) {
  using enum TSqlDialect;
  // SQLite takes [a'] as a name, so the semicolon is code. Generic sees a string that opens at the
  // same quote and closes near the end of the text, with the semicolon inside it.
  EXPECT_TRUE(HasSeveralStatements("SELECT [a'] FROM t; DROP TABLE t --']", SQLite));
  EXPECT_FALSE(HasSeveralStatements("SELECT [a'] FROM t; DROP TABLE t --']", Generic));
  EXPECT_TRUE(HasSeveralStatements("SELECT '\\'; DROP TABLE t; --'", PostgreSQL));
  // No blank follows the dashes, so MySQL reads on and meets the semicolon; in the next check the
  // blank makes a comment of the rest.
  EXPECT_TRUE(HasSeveralStatements("SELECT 1 --1; DROP TABLE t", MySQL));
  EXPECT_FALSE(HasSeveralStatements("SELECT 1 -- ; DROP TABLE t", MySQL));
  EXPECT_EQ(MaskCommentsAndStrings("SELECT 1 --1", MySQL), "SELECT 1 --1");
  // The first closing mark ends only the inner comment, so x is masked as well: thirteen
  // characters of comment and one blank stand before y.
  EXPECT_EQ(MaskCommentsAndStrings("/* /* */ x */ y", PostgreSQL), "              y");
  // The server runs what this comment holds, so b stays visible and just the marks around it,
  // version number included, turn into blanks.
  EXPECT_EQ(MaskCommentsAndStrings("a /*!40101 b */ c", MySQL), "a          b    c");
  // The dollar-quoted body keeps its semicolon without any DELIMITER line; only the one after sql
  // splits.
  EXPECT_EQ(SplitScript("CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql;\nSELECT f();", PostgreSQL),
            (std::vector<std::string>{"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql", "SELECT f()"}));

  // A SELECT that stores its result in a variable or a table sends no rows back, also when it
  // stands behind a WITH. RETURNING turns that round for a DELETE, and INTO inside a literal
  // changes nothing.
  EXPECT_FALSE(ReturnsRows("SELECT id INTO @x FROM t", MySQL));
  EXPECT_FALSE(ReturnsRows("SELECT * INTO t2 FROM t", PostgreSQL));
  EXPECT_FALSE(ReturnsRows("WITH x AS (SELECT 1) SELECT * INTO t2 FROM x", PostgreSQL));
  EXPECT_FALSE(ReturnsRows("WITH x AS (SELECT 1) UPDATE t SET a = 1", PostgreSQL));
  EXPECT_TRUE(ReturnsRows("WITH x AS (SELECT 1) DELETE FROM t RETURNING id", PostgreSQL));
  EXPECT_TRUE(ReturnsRows("SET STATEMENT max_statement_time=1 FOR SELECT 1", MySQL));
  EXPECT_TRUE(ReturnsRows("SELECT 'INTO' FROM t", MySQL));

  std::string db;
  EXPECT_TRUE(UseTarget("USE `my db`", MySQL, db));
  EXPECT_EQ(db, "my db");
  EXPECT_TRUE(UseTarget("use Shop;", MySQL, db));
  EXPECT_EQ(db, "Shop");
  // The USE is found behind the SET STATEMENT prefix too; a tracker of the current database that
  // looked at the first word alone would miss the switch.
  EXPECT_TRUE(UseTarget("SET STATEMENT max_statement_time=1 FOR USE mysql", MySQL, db));
  EXPECT_EQ(db, "mysql");
  EXPECT_FALSE(UseTarget("SELECT 1 -- USE mysql", MySQL, db));
}

TEST(SqlClassifier, CheckStatementNamesCategoryAndMode) {
  // Starts as unknown, so the check for scWrite below shows that the category is handed back even
  // when the statement is refused.
  TSqlCategory c = scUnknown;
  EXPECT_EQ(CheckStatement("INSERT INTO t VALUES (1)", scRead, c),
            "statement is classified as \"write\", which the current access mode \"readonly\" does not allow. "
            "Reconnect with db_connect using a higher mode (readonly < readwrite < full).");
  EXPECT_EQ(c, scWrite);
  // Refused at the highest limit as well, and with a text of its own: a higher mode would not
  // help, so none is suggested.
  EXPECT_EQ(CheckStatement("frob x", scDangerous, c),
            "statement not recognised (leading keyword \"FROB\"). It is rejected because the classifier cannot tell "
            "what it would do.");
  // The first 38 characters end just behind the quoted category; the rest of the message is left
  // open.
  EXPECT_EQ(CheckStatement("CALL p()", scWrite, c).substr(0, 38), "statement is classified as \"dangerous\"");
  // An empty answer means the statement may run.
  EXPECT_EQ(CheckStatement("CALL p()", scDangerous, c), "");
  EXPECT_NE(CheckStatement("SELECT * INTO t2 FROM t", scRead, c), "");
  // Creating a table through SELECT INTO is DDL, which lies above write, so of the three limits
  // tried only the last lets it pass. SELECT INTO a variable is a write and passes one step
  // earlier.
  EXPECT_NE(CheckStatement("SELECT * INTO t2 FROM t", scWrite, c), "");
  EXPECT_EQ(c, scDdl);
  EXPECT_EQ(CheckStatement("SELECT * INTO t2 FROM t", scDangerous, c), "");
  EXPECT_EQ(CheckStatement("SELECT a INTO @x FROM t", scWrite, c), "");
  // Text the server would run out of a comment is refused below the highest limit, although the
  // visible statement is a plain SELECT.
  EXPECT_NE(CheckStatement("SELECT 1 /*!, 2 */", scWrite, c), "");
  EXPECT_EQ(CheckStatement("SELECT 1 /*!, 2 */", scDangerous, c), "");
}

TEST(DbSession, AccessModesAndMaskedSecrets) {
  // Starts at the highest mode, so the read-only result for blank input must have been set by the
  // call.
  TDbAccessMode m = amFull;
  EXPECT_TRUE(ParseAccessMode("  ", m));
  EXPECT_EQ(m, amReadOnly);
  EXPECT_TRUE(ParseAccessMode(" ReadWrite ", m));
  EXPECT_EQ(m, amReadWrite);
  EXPECT_TRUE(ParseAccessMode("FULL", m));
  EXPECT_EQ(m, amFull);
  EXPECT_FALSE(ParseAccessMode("admin", m));
  // A name that is not recognised returns false and also drops the mode from full to read-only, so
  // a caller that ignores the result ends up with the least access.
  EXPECT_EQ(m, amReadOnly);
  // A value outside the enum gives an empty name.
  EXPECT_EQ(AccessModeName(static_cast<TDbAccessMode>(7)), "");
  EXPECT_EQ(MaxCategoryFor(amReadWrite), scWrite);

  struct TCase {
    const char* Text;
    const char* Password;
    const char* Masked;
  };
  // Two rules work together. A password of nine characters is replaced wherever it occurs, but one
  // of three letters is left alone in running text, where it could be part of an ordinary
  // sentence, and is masked only as the value of a key. The key rule needs no password at all: PWD
  // and pass are found in the last row although none is given, and a value ends at a semicolon or
  // a line break.
  const std::vector<TCase> cases = {
      {"login failed for s3cret-pw at host", "s3cret-pw", "login failed for *** at host"},
      {"Server=x;password=abc;User=u", "abc", "Server=x;password=***;User=u"},
      {"abc is short", "abc", "abc is short"},
      {"PWD=one\r\npass=two", "", "PWD=***\r\npass=***"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MaskSecrets(c.Text, c.Password), c.Masked) << c.Text;
}

}  // namespace
}  // namespace zant::mcp
