// What a SQL text is, from its text alone: the category of a statement by its leading keywords (with comments and
// literals blanked first, so that neither can hide the keyword), whether it is more than one statement, and the
// statements of a script split at a delimiter that DELIMITER lines may change.
//
// Comments, literals and names are read the way the session's server reads them (TSqlSession): names are decoded
// as the server decodes them (quotes, PostgreSQL's U&"..." escapes) before any check. Where a server's reading
// depends on a setting the session holds (MySQL's sql_mode and character set, PostgreSQL's
// standard_conforming_strings and client encoding), the session's actual settings are read when they are known;
// otherwise every reading is classified and the strictest answer counts. A driver of no known dialect is read
// every known way.
#pragma once

#include <string>
#include <vector>

namespace zant::mcp {

// Ordered from harmless to dangerous; an access mode allows every category up to its highest one.
enum TSqlCategory { scUnknown, scRead, scWrite, scDdl, scDangerous };

// Generic: "--" and "#" comments, flat block comments, '...', "..." and `...` with backslash escapes.
enum class TSqlDialect { Generic, MySQL, PostgreSQL, SQLite, Any };

// How the session's server reads text now. A dialect alone stands for every setting its servers may hold.
struct TSqlSession {
  TSqlSession(TSqlDialect ADialect = TSqlDialect::Generic) : Dialect(ADialect) {}  // NOLINT: a dialect is a session

  TSqlDialect Dialect;
  // The fields below were read from the session.
  bool SettingsKnown = false;
  // MySQL: sql_mode without NO_BACKSLASH_ESCAPES; PostgreSQL: standard_conforming_strings off.
  bool BackslashEscapes = true;
  // MySQL: ANSI_QUOTES ("..." are names) and MSSQL ([...] are names).
  bool AnsiQuotes = false;
  bool Brackets = false;
  // The client character set has characters whose second byte can be a backslash, a quote of names or a letter
  // (GBK, Big5, Shift-JIS ...).
  bool MultiByteEscapes = false;
  // MySQL: the current database, which names without a database refer to.
  std::string Database;
  // PostgreSQL: the search path names a system schema, which names without a schema may then refer to.
  bool SystemSchemasOnPath = false;
};

namespace SqlClassifier {

// MySQL for "MySQL", PostgreSQL for "PG", SQLite for "SQLite" (trimmed, any case); Any for every other driver.
TSqlDialect DialectForDriver(const std::string& ADriverId);

// The text, of the same length, with comments and literals blanked (line breaks stay). An unterminated comment or
// literal blanks the rest. MySQL's "/*!" and "/*M!" comments lose only their markers: the server runs what they hold.
std::string MaskCommentsAndStrings(const std::string& ASql, const TSqlSession& ASession = {});
// Up to ACount keywords of a masked text, upper-cased; a ";" ends the scan.
std::vector<std::string> LeadingWords(const std::string& AMasked, int ACount);
// scUnknown for a text without a keyword and for every statement the table of leading keywords does not know.
// Looks past "SET STATEMENT ... FOR", "EXPLAIN"/"DESCRIBE" (into the statement only where the server runs it) and
// the common table expressions of "WITH" to the statements they run; every assignment of a SET counts; a read
// statement that writes with INTO is a write (variables), ddl (a new table) or dangerous (a server file); a change
// of rows of a system catalogue is ddl or dangerous; a call of a function that reaches the server's files, other
// sessions, the server's state or runs SQL given as text is dangerous, one that keeps a lock or a setting of the
// session a write.
TSqlCategory Classify(const std::string& ASql, const TSqlSession& ASession = {});
std::string FirstKeyword(const std::string& ASql);
// By the first keyword, after "SET STATEMENT ... FOR"; a SELECT that stores its rows with INTO returns none, and
// an INSERT, UPDATE or DELETE behind WITH returns rows only with RETURNING.
bool ReturnsRows(const std::string& ASql, const TSqlSession& ASession = {});
// True when something other than blanks and comments follows the first ";" (in any reading of the session).
bool HasSeveralStatements(const std::string& ASql, const TSqlSession& ASession = {});
// The statements, trimmed, in order; the delimiter never belongs to a statement. Comments only: none.
std::vector<std::string> SplitScript(const std::string& AScript, const TSqlSession& ASession = {});
bool IsAllowed(TSqlCategory ACategory, TSqlCategory AMaxAllowed);
std::string CategoryName(TSqlCategory ACategory);

// Whether the statement holds a comment whose reading the classifier cannot be sure of: MySQL's and MariaDB's
// "/*!" and "/*M!" comments, whose content runs depending on the server's version, and, where the dialect is not
// known to nest block comments or not, a block comment holding another "/*".
bool HasServerReadComment(const std::string& ASql, const TSqlSession& ASession = {});
// For a USE statement (also after "SET STATEMENT ... FOR"): true, with the database it switches to as the server
// reads its name (unquoted; empty when none is named). False for every other statement.
bool UseTarget(const std::string& ASql, const TSqlSession& ASession, std::string& ADatabase);

}  // namespace SqlClassifier
}  // namespace zant::mcp
