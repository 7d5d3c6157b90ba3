// What a SQL text is, from its text alone: the category of a statement by its leading keywords (with comments and
// literals blanked first, so that neither can hide the keyword), whether it is more than one statement, and the
// statements of a script split at a delimiter that DELIMITER lines may change.
//
// Comments and literals are read the way the session's server reads them (TSqlDialect). Where a server's reading
// depends on a setting the session can change (MySQL's NO_BACKSLASH_ESCAPES and ANSI_QUOTES, PostgreSQL's
// standard_conforming_strings), every reading is classified and the strictest answer counts; a driver of no known
// dialect is read every known way.
#pragma once

#include <string>
#include <vector>

namespace zant::mcp {

// Ordered from harmless to dangerous; an access mode allows every category up to its highest one.
enum TSqlCategory { scUnknown, scRead, scWrite, scDdl, scDangerous };

// Generic: "--" and "#" comments, flat block comments, '...', "..." and `...` with backslash escapes.
enum class TSqlDialect { Generic, MySQL, PostgreSQL, SQLite, Any };

namespace SqlClassifier {

// MySQL for "MySQL", PostgreSQL for "PG", SQLite for "SQLite" (trimmed, any case); Any for every other driver.
TSqlDialect DialectForDriver(const std::string& ADriverId);

// The text, of the same length, with comments and literals blanked (line breaks stay). An unterminated comment or
// literal blanks the rest. MySQL's "/*!" and "/*M!" comments lose only their markers: the server runs what they hold.
std::string MaskCommentsAndStrings(const std::string& ASql, TSqlDialect ADialect = TSqlDialect::Generic);
// Up to ACount keywords of a masked text, upper-cased; a ";" ends the scan.
std::vector<std::string> LeadingWords(const std::string& AMasked, int ACount);
// scUnknown for a text without a keyword and for every statement the table of leading keywords does not know.
// Looks past "SET STATEMENT ... FOR", "EXPLAIN"/"DESCRIBE" and the common table expressions of "WITH" to the
// statements they run; a read statement that writes with INTO is a write (variables), ddl (a new table) or
// dangerous (a server file); a statement calling one of the server's administrative functions is dangerous.
TSqlCategory Classify(const std::string& ASql, TSqlDialect ADialect = TSqlDialect::Generic);
std::string FirstKeyword(const std::string& ASql);
// By the first keyword, after "SET STATEMENT ... FOR"; a SELECT that stores its rows with INTO returns none, and
// an INSERT, UPDATE or DELETE behind WITH returns rows only with RETURNING.
bool ReturnsRows(const std::string& ASql, TSqlDialect ADialect = TSqlDialect::Generic);
// True when something other than blanks and comments follows the first ";" (in any reading of the dialect).
bool HasSeveralStatements(const std::string& ASql, TSqlDialect ADialect = TSqlDialect::Generic);
// The statements, trimmed, in order; the delimiter never belongs to a statement. Comments only: none.
std::vector<std::string> SplitScript(const std::string& AScript, TSqlDialect ADialect = TSqlDialect::Generic);
bool IsAllowed(TSqlCategory ACategory, TSqlCategory AMaxAllowed);
std::string CategoryName(TSqlCategory ACategory);

// Whether the statement holds a comment whose reading the classifier cannot be sure of: MySQL's and MariaDB's
// "/*!" and "/*M!" comments, whose content runs depending on the server's version, and, where the dialect is not
// known to nest block comments or not, a block comment holding another "/*".
bool HasServerReadComment(const std::string& ASql, TSqlDialect ADialect = TSqlDialect::Generic);
// For a USE statement (also after "SET STATEMENT ... FOR"): true, with the database it switches to as written
// (unquoted; empty when none is named). False for every other statement.
bool UseTarget(const std::string& ASql, TSqlDialect ADialect, std::string& ADatabase);

}  // namespace SqlClassifier
}  // namespace zant::mcp
