// The SQL classifier, the access modes and the masking of secrets: the rules of the database tools that need no
// database.
#include <gtest/gtest.h>

#include "Zant.MCP.Db.Session.h"
#include "Zant.MCP.Db.SqlClassifier.h"
#include "Zant.MCP.Tool.DbSql.h"

namespace zant::mcp {
namespace {

using namespace SqlClassifier;

TEST(SqlClassifier, CategoriesByLeadingKeywords) {
  struct TCase {
    const char* Sql;
    TSqlCategory Category;
  };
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
      {"WITH x AS (SELECT 1) DELETE FROM t", scRead},  // the session, not the classifier, stops this one
      {"USE shop", scRead},
      {"  insert into t values (1)", scWrite},
      {"PRAGMA query_only = OFF", scUnknown},
      {"", scUnknown},
  };
  for (const TCase& c : cases) EXPECT_EQ(Classify(c.Sql), c.Category) << c.Sql;
  EXPECT_EQ(FirstKeyword("/* x */ 'a' frobnicate 1"), "FROBNICATE");
  EXPECT_EQ(FirstKeyword("-- nothing"), "");
  EXPECT_TRUE(ReturnsRows("with x as (select 1) select * from x"));
  EXPECT_FALSE(ReturnsRows("USE shop"));
  EXPECT_TRUE(IsAllowed(scRead, scRead));
  EXPECT_FALSE(IsAllowed(scWrite, scRead));
  EXPECT_FALSE(IsAllowed(scUnknown, scDangerous));
  EXPECT_EQ(CategoryName(scDangerous), "dangerous");
}

TEST(SqlClassifier, MaskingKeepsLengthAndLineBreaks) {
  const std::string sql = "SELECT 'a;b\\'c', \"x\"\"y\", `q` -- c;\r\n/* d;\n */ 1 #e";
  const std::string masked = MaskCommentsAndStrings(sql);
  ASSERT_EQ(masked.size(), sql.size());
  EXPECT_EQ(masked, "SELECT         ,       ,          \r\n     \n    1   ");
  EXPECT_EQ(MaskCommentsAndStrings("SELECT 'open"), "SELECT      ");
  EXPECT_EQ(LeadingWords("select a; drop b", 5), (std::vector<std::string>{"SELECT", "A"}));
}

TEST(SqlClassifier, SeveralStatementsAndScripts) {
  EXPECT_FALSE(HasSeveralStatements("SELECT 'a;b'"));
  EXPECT_TRUE(HasSeveralStatements("SELECT 1; SELECT 2"));
  EXPECT_FALSE(HasSeveralStatements("SELECT 1; -- done"));
  EXPECT_TRUE(HasSeveralStatements("SELECT 1 /* ; */ ; DELETE FROM t"));
  EXPECT_TRUE(HasSeveralStatements("SELECT 1 -- x\n; DELETE FROM t"));

  const std::string script =
      "DELIMITER $$\n"
      "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT ';'; END$$\n"
      "DELIMITER ;\n"
      "CALL p();\n";
  EXPECT_EQ(SplitScript(script),
            (std::vector<std::string>{"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT ';'; END", "CALL p()"}));
  EXPECT_EQ(SplitScript("SELECT 1;\r\nDELIMITER\r\nSELECT 2"), (std::vector<std::string>{"SELECT 1", "DELIMITER\r\nSELECT 2"}));
  EXPECT_EQ(SplitScript("-- DELIMITER $$\nSELECT 1;SELECT 2"), (std::vector<std::string>{"-- DELIMITER $$\r\nSELECT 1", "SELECT 2"}));
  EXPECT_TRUE(SplitScript("-- nothing\n\n/* here; */\n").empty());
  EXPECT_EQ(SplitScript("SELECT 1; -- done"), (std::vector<std::string>{"SELECT 1"}));
}

TEST(SqlClassifier, CommentsTheServerReadsAsCode) {
  EXPECT_TRUE(HasServerReadComment("SELECT 1 /*! , 2 */"));
  EXPECT_TRUE(HasServerReadComment("/*M!100000 DELETE FROM t */ SELECT 1"));
  EXPECT_TRUE(HasServerReadComment("/* /* */ SELECT 1 */ DELETE FROM t"));
  EXPECT_FALSE(HasServerReadComment("SELECT /* plain */ 1, '/*!'"));
  EXPECT_TRUE(HasKeyword("SELECT a INTO @x FROM t", "INTO"));
  EXPECT_FALSE(HasKeyword("SELECT 'INTO', into_x FROM t", "INTO"));
}

TEST(SqlClassifier, CheckStatementNamesCategoryAndMode) {
  TSqlCategory c = scUnknown;
  EXPECT_EQ(CheckStatement("INSERT INTO t VALUES (1)", scRead, c),
            "statement is classified as \"write\", which the current access mode \"readonly\" does not allow. "
            "Reconnect with db_connect using a higher mode (readonly < readwrite < full).");
  EXPECT_EQ(c, scWrite);
  EXPECT_EQ(CheckStatement("frob x", scDangerous, c),
            "statement not recognised (leading keyword \"FROB\"). It is rejected because the classifier cannot tell "
            "what it would do.");
  EXPECT_EQ(CheckStatement("CALL p()", scWrite, c).substr(0, 38), "statement is classified as \"dangerous\"");
  EXPECT_EQ(CheckStatement("CALL p()", scDangerous, c), "");
  EXPECT_NE(CheckStatement("SELECT * INTO t2 FROM t", scRead, c), "");
  EXPECT_EQ(CheckStatement("SELECT * INTO t2 FROM t", scWrite, c), "");
  EXPECT_NE(CheckStatement("SELECT 1 /*!, 2 */", scWrite, c), "");
  EXPECT_EQ(CheckStatement("SELECT 1 /*!, 2 */", scDangerous, c), "");
}

TEST(DbSession, AccessModesAndMaskedSecrets) {
  TDbAccessMode m = amFull;
  EXPECT_TRUE(ParseAccessMode("  ", m));
  EXPECT_EQ(m, amReadOnly);
  EXPECT_TRUE(ParseAccessMode(" ReadWrite ", m));
  EXPECT_EQ(m, amReadWrite);
  EXPECT_TRUE(ParseAccessMode("FULL", m));
  EXPECT_EQ(m, amFull);
  EXPECT_FALSE(ParseAccessMode("admin", m));
  EXPECT_EQ(m, amReadOnly);
  EXPECT_EQ(AccessModeName(static_cast<TDbAccessMode>(7)), "");
  EXPECT_EQ(MaxCategoryFor(amReadWrite), scWrite);

  struct TCase {
    const char* Text;
    const char* Password;
    const char* Masked;
  };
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
