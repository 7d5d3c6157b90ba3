// What a SQL text is, from its text alone: the category of a statement by its leading keywords (with comments and
// literals blanked first, so that neither can hide the keyword), whether it is more than one statement, and the
// statements of a script split at a delimiter that DELIMITER lines may change.
#pragma once

#include <string>
#include <vector>

namespace zant::mcp {

// Ordered from harmless to dangerous; an access mode allows every category up to its highest one.
enum TSqlCategory { scUnknown, scRead, scWrite, scDdl, scDangerous };

namespace SqlClassifier {

// The text, of the same length, with "--" and "#" line comments, "/* */" block comments and '...', "..." and `...`
// literals blanked (line breaks stay). An unterminated comment or literal blanks the rest.
std::string MaskCommentsAndStrings(const std::string& ASql);
// Up to ACount keywords of a masked text, upper-cased; a ";" ends the scan.
std::vector<std::string> LeadingWords(const std::string& AMasked, int ACount);
// scUnknown for a text without a keyword and for every statement the table of leading keywords does not know.
TSqlCategory Classify(const std::string& ASql);
std::string FirstKeyword(const std::string& ASql);
bool ReturnsRows(const std::string& ASql);
// True when something other than blanks and comments follows the first ";".
bool HasSeveralStatements(const std::string& ASql);
// The statements, trimmed, in order; the delimiter never belongs to a statement. Comments only: none.
std::vector<std::string> SplitScript(const std::string& AScript);
bool IsAllowed(TSqlCategory ACategory, TSqlCategory AMaxAllowed);
std::string CategoryName(TSqlCategory ACategory);

// Whether the keyword (upper case) occurs anywhere outside comments and literals.
bool HasKeyword(const std::string& ASql, const std::string& AKeyword);
// Whether a block comment is one a server reads as code: MySQL's and MariaDB's "/*!" and "/*M!" comments, whose
// content runs, and a block comment holding another "/*", which PostgreSQL nests where the masking does not.
bool HasServerReadComment(const std::string& ASql);

}  // namespace SqlClassifier
}  // namespace zant::mcp
