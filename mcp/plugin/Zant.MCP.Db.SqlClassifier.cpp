// The SQL classifier.
#include "Zant.MCP.Db.SqlClassifier.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "rtl/StringList.h"
#include "rtl/Strings.h"

namespace zant::mcp::SqlClassifier {
namespace {

bool IsKeywordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsKeywordChar(char c) { return IsKeywordStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
// What MySQL wants after "--" for a comment; the end of the text counts as one.
bool IsBlankOrControl(char c) { return IsBlank(c) || c == 0x7f; }
// PostgreSQL's identifiers go on over "$", so a "$" inside one starts no dollar quote.
bool IsIdentChar(char c) { return IsKeywordChar(c) || c == '$' || IsHigh(c); }

bool OneOf(const std::string& AWord, std::initializer_list<const char*> AWords) {
  for (const char* w : AWords)
    if (AWord == w) return true;
  return false;
}

// How one server reads comments and literals.
struct TReading {
  bool HashComments = false;    // "#" up to the end of the line
  bool DashNeedsBlank = false;  // "--" only before a blank or a control character
  bool NestedComments = false;  // "/* /* */ */" is one comment
  bool CodeComments = false;    // "/*!" and "/*M!" hold code
  bool Brackets = false;        // [name]
  bool DollarQuotes = false;    // $tag$...$tag$, and E'...' with backslash escapes
  bool Backquotes = true;       // `name`
  bool SingleBackslash = false, DoubleBackslash = false, BackquoteBackslash = false;
  bool Variables = false;  // INTO and ":=" set session variables; INTO never makes a table
};

TReading GenericReading() {
  TReading r;
  r.HashComments = true;
  r.SingleBackslash = r.DoubleBackslash = r.BackquoteBackslash = true;
  return r;
}

// The first reading of each dialect is its servers' default.
std::vector<TReading> Readings(TSqlDialect ADialect) {
  std::vector<TReading> readings;
  const auto mysql = [&] {
    TReading r;
    r.HashComments = r.DashNeedsBlank = r.CodeComments = r.Variables = true;
    r.SingleBackslash = r.DoubleBackslash = true;
    readings.push_back(r);
    r.SingleBackslash = r.DoubleBackslash = false;  // NO_BACKSLASH_ESCAPES
    readings.push_back(r);
    r.SingleBackslash = true;  // ANSI_QUOTES: "..." names, which know no backslash
    readings.push_back(r);
  };
  const auto postgres = [&] {
    TReading r;
    r.NestedComments = r.DollarQuotes = true;
    r.Backquotes = false;
    readings.push_back(r);
    r.SingleBackslash = true;  // standard_conforming_strings off
    readings.push_back(r);
  };
  const auto sqlite = [&] {
    TReading r;
    r.Brackets = true;
    readings.push_back(r);
  };
  switch (ADialect) {
    case TSqlDialect::Generic: readings.push_back(GenericReading()); break;
    case TSqlDialect::MySQL: mysql(); break;
    case TSqlDialect::PostgreSQL: postgres(); break;
    case TSqlDialect::SQLite: sqlite(); break;
    case TSqlDialect::Any:
      readings.push_back(GenericReading());
      mysql();
      postgres();
      sqlite();
      break;
  }
  return readings;
}

enum TTokenKind { tkWord, tkName, tkString, tkNumber, tkPunct };

struct TToken {
  TTokenKind Kind;
  std::string Text;  // words upper-cased, quoted names without their quotes, punctuation its character
  std::string Raw;   // words as written
  size_t Pos;
  int Depth;  // the parentheses around it; "(" and ")" stand outside their own
};
using TTokens = std::vector<TToken>;

struct TScan {
  std::string Masked;
  TTokens Tokens;
  bool CodeComment = false;    // a block comment opened with "/*!" or "/*M!"
  bool NestedComment = false;  // a "/*" inside a block comment
};

// The masked text and the tokens of the code in one reading.
TScan Scan(const std::string& ASql, const TReading& R) {
  TScan s;
  s.Masked = ASql;
  std::string& out = s.Masked;
  const size_t n = ASql.size();
  const auto at = [&](size_t i) { return i < n ? ASql[i] : '\0'; };
  const auto blank = [&](size_t i) {
    if (out[i] != '\r' && out[i] != '\n') out[i] = ' ';
  };
  int depth = 0;
  bool inCode = false;
  size_t i = 0;
  while (i < n) {
    const char c = ASql[i];
    if (inCode && c == '*' && at(i + 1) == '/') {
      blank(i++);
      blank(i++);
      inCode = false;
      continue;
    }
    if ((c == '#' && R.HashComments) ||
        (c == '-' && at(i + 1) == '-' && (!R.DashNeedsBlank || IsBlankOrControl(at(i + 2))))) {
      while (i < n && ASql[i] != '\r' && ASql[i] != '\n') blank(i++);
      continue;
    }
    if (c == '/' && at(i + 1) == '*') {
      const bool code = at(i + 2) == '!' || (at(i + 2) == 'M' && at(i + 3) == '!');
      if (code) s.CodeComment = true;
      if (code && R.CodeComments && !inCode) {
        // The marker and the version go; what follows runs.
        size_t end = i + (at(i + 2) == '!' ? 3 : 4);
        for (int d = 0; d < 6 && IsDigit(at(end)); ++d) ++end;
        while (i < end) blank(i++);
        inCode = true;
        continue;
      }
      blank(i++);
      blank(i++);
      int level = 1;
      while (i < n) {
        if (ASql[i] == '/' && at(i + 1) == '*') {
          s.NestedComment = true;
          if (R.NestedComments) {
            ++level;
            blank(i++);
            blank(i++);
            continue;
          }
        }
        if (ASql[i] == '*' && at(i + 1) == '/') {
          blank(i++);
          blank(i++);
          if (--level == 0) break;
          continue;
        }
        blank(i++);
      }
      continue;
    }
    const bool bracket = c == '[' && R.Brackets;
    if (c == '\'' || c == '"' || (c == '`' && R.Backquotes) || bracket) {
      const char close = bracket ? ']' : c;
      bool backslash = c == '\'' ? R.SingleBackslash : c == '"' ? R.DoubleBackslash : c == '`' && R.BackquoteBackslash;
      if (c == '\'' && R.DollarQuotes && !s.Tokens.empty()) {
        const TToken& prefix = s.Tokens.back();
        if (prefix.Kind == tkWord && prefix.Text == "E" && prefix.Pos + 1 == i) {
          backslash = true;
          s.Tokens.pop_back();
        }
      }
      const size_t start = i;
      std::string content;
      blank(i++);
      while (i < n) {
        if (backslash && ASql[i] == '\\' && i + 1 < n) {
          content += ASql[i + 1];
          blank(i++);
          blank(i++);
        } else if (!bracket && ASql[i] == close && at(i + 1) == close) {
          content += close;
          blank(i++);
          blank(i++);
        } else if (ASql[i] == close) {
          blank(i++);
          break;
        } else {
          content += ASql[i];
          blank(i++);
        }
      }
      s.Tokens.push_back({c == '\'' ? tkString : tkName, std::move(content), {}, start, depth});
      continue;
    }
    if (c == '$' && R.DollarQuotes && (i == 0 || !IsIdentChar(ASql[i - 1]))) {
      size_t j = i + 1;
      if (!IsDigit(at(j)))
        while (j < n && (IsKeywordChar(ASql[j]) || IsHigh(ASql[j]))) ++j;
      if (at(j) == '$') {
        const std::string tag = ASql.substr(i, j - i + 1);
        const size_t closing = ASql.find(tag, j + 1);
        const size_t end = closing == std::string::npos ? n : closing + tag.size();
        const size_t start = i;
        while (i < end) blank(i++);
        s.Tokens.push_back({tkString, {}, {}, start, depth});
        continue;
      }
    }
    if (IsKeywordStart(c)) {
      const size_t start = i;
      while (i < n && IsKeywordChar(ASql[i])) ++i;
      std::string raw = ASql.substr(start, i - start);
      s.Tokens.push_back({tkWord, rtl::UpperCase(raw), std::move(raw), start, depth});
      continue;
    }
    if (IsDigit(c)) {
      const size_t start = i;
      while (i < n && IsDigit(ASql[i])) ++i;
      s.Tokens.push_back({tkNumber, ASql.substr(start, i - start), {}, start, depth});
      continue;
    }
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (c == ')') depth = std::max(0, depth - 1);
    s.Tokens.push_back({tkPunct, std::string(1, c), {}, i, depth});
    if (c == '(') ++depth;
    ++i;
  }
  return s;
}

bool IsWord(const TTokens& T, size_t AIndex, size_t AEnd, const char* AWord) {
  return AIndex < AEnd && T[AIndex].Kind == tkWord && T[AIndex].Text == AWord;
}
bool IsPunct(const TTokens& T, size_t AIndex, size_t AEnd, char AChar) {
  return AIndex < AEnd && T[AIndex].Kind == tkPunct && T[AIndex].Text[0] == AChar;
}
size_t NextWord(const TTokens& T, size_t AFrom, size_t AEnd) {
  while (AFrom < AEnd && T[AFrom].Kind != tkWord) ++AFrom;
  return AFrom;
}
// The first statement ends at the first ";".
size_t StatementEnd(const TTokens& T) {
  for (size_t i = 0; i < T.size(); ++i)
    if (T[i].Kind == tkPunct && T[i].Text == ";") return i;
  return T.size();
}
// The ")" that closes the "(" at AOpen, or AEnd.
size_t Closing(const TTokens& T, size_t AOpen, size_t AEnd) {
  for (size_t i = AOpen + 1; i < AEnd; ++i)
    if (IsPunct(T, i, AEnd, ')') && T[i].Depth == T[AOpen].Depth) return i;
  return AEnd;
}

// Unknown wins: what cannot be told apart is refused.
TSqlCategory Stricter(TSqlCategory A, TSqlCategory B) {
  return A == scUnknown || B == scUnknown ? scUnknown : std::max(A, B);
}

// Functions that end or signal other sessions, reload or rotate the server's configuration and logs, drive
// backups and replication, reach the server's files, open other connections, or run SQL given as text.
bool IsAdministrativeFunction(const std::string& AName) {
  static const std::initializer_list<const char*> kNames = {
      "PG_TERMINATE_BACKEND", "PG_CANCEL_BACKEND", "PG_RELOAD_CONF", "PG_ROTATE_LOGFILE", "PG_PROMOTE",
      "PG_SWITCH_WAL", "PG_SWITCH_XLOG", "PG_CREATE_RESTORE_POINT", "PG_START_BACKUP", "PG_STOP_BACKUP",
      "PG_BACKUP_START", "PG_BACKUP_STOP", "PG_WAL_REPLAY_PAUSE", "PG_WAL_REPLAY_RESUME", "PG_XLOG_REPLAY_PAUSE",
      "PG_XLOG_REPLAY_RESUME", "PG_LOG_BACKEND_MEMORY_CONTEXTS", "PG_CREATE_PHYSICAL_REPLICATION_SLOT",
      "PG_CREATE_LOGICAL_REPLICATION_SLOT", "PG_DROP_REPLICATION_SLOT", "PG_COPY_PHYSICAL_REPLICATION_SLOT",
      "PG_COPY_LOGICAL_REPLICATION_SLOT", "PG_REPLICATION_SLOT_ADVANCE", "PG_LOGICAL_SLOT_GET_CHANGES",
      "PG_LOGICAL_SLOT_GET_BINARY_CHANGES", "PG_LOGICAL_EMIT_MESSAGE", "PG_READ_FILE", "PG_READ_BINARY_FILE",
      "PG_STAT_FILE", "PG_LOGDIR_LS", "LO_IMPORT", "LO_EXPORT", "QUERY_TO_XML", "QUERY_TO_XMLSCHEMA",
      "QUERY_TO_XML_AND_XMLSCHEMA", "LOAD_FILE"};
  for (const char* name : kNames)
    if (AName == name) return true;
  for (const char* prefix : {"DBLINK", "PG_LS_", "PG_FILE_", "PG_REPLICATION_ORIGIN_"})
    if (rtl::StartsStr(prefix, AName)) return true;
  return false;
}

// Whether the name at AIndex, followed by "(", is a table with its columns ("INSERT INTO s.t (a)"), not a call.
bool IsTableBeforeColumns(const TTokens& T, size_t ABegin, size_t AIndex) {
  size_t k = AIndex;
  while (k >= ABegin + 2 && T[k - 1].Kind == tkPunct && T[k - 1].Text == "." &&
         (T[k - 2].Kind == tkWord || T[k - 2].Kind == tkName))
    k -= 2;
  return k > ABegin && T[k - 1].Kind == tkWord && T[k - 1].Text == "INTO";
}

// What a statement does wherever it stands: writes a server file, or calls an administrative function.
TSqlCategory Anywhere(const TTokens& T, size_t ABegin, size_t AEnd) {
  for (size_t k = ABegin; k < AEnd; ++k) {
    if (IsWord(T, k, AEnd, "INTO") && (IsWord(T, k + 1, AEnd, "OUTFILE") || IsWord(T, k + 1, AEnd, "DUMPFILE")))
      return scDangerous;
    if ((T[k].Kind == tkWord || T[k].Kind == tkName) && IsPunct(T, k + 1, AEnd, '(') &&
        IsAdministrativeFunction(rtl::UpperCase(T[k].Text)) && !IsTableBeforeColumns(T, ABegin, k))
      return scDangerous;
  }
  return scRead;
}

// A read statement that stores its result: in variables, in a new table.
TSqlCategory StoredReads(const TTokens& T, size_t ABegin, size_t AEnd, const TReading& R) {
  TSqlCategory c = scRead;
  for (size_t k = ABegin; k < AEnd; ++k) {
    if (IsWord(T, k, AEnd, "INTO")) c = Stricter(c, R.Variables || IsPunct(T, k + 1, AEnd, '@') ? scWrite : scDdl);
    if (R.Variables && IsPunct(T, k, AEnd, ':') && IsPunct(T, k + 1, AEnd, '=') && T[k + 1].Pos == T[k].Pos + 1)
      c = Stricter(c, scWrite);
  }
  return c;
}

bool HasWord(const TTokens& T, size_t ABegin, size_t AEnd, const char* AWord) {
  for (size_t k = ABegin; k < AEnd; ++k)
    if (IsWord(T, k, AEnd, AWord)) return true;
  return false;
}

// The statement "SET STATEMENT ... FOR" at AFirst runs: the index of its first token, or AEnd.
size_t SetStatementTarget(const TTokens& T, size_t AFirst, size_t AEnd) {
  for (size_t k = AFirst + 1; k < AEnd; ++k)
    if (IsWord(T, k, AEnd, "FOR") && T[k].Depth == T[AFirst].Depth) return k + 1;
  return AEnd;
}
bool IsSetStatement(const TTokens& T, size_t AFirst, size_t AEnd) {
  return IsWord(T, AFirst, AEnd, "SET") && IsWord(T, NextWord(T, AFirst + 1, AEnd), AEnd, "STATEMENT");
}

// The first keyword of the statement WITH at AFirst runs, or AEnd; ABodies gets the ranges of its common table
// expressions.
size_t WithMain(const TTokens& T, size_t AFirst, size_t AEnd, std::vector<std::pair<size_t, size_t>>* ABodies) {
  const int depth = T[AFirst].Depth;
  for (size_t k = AFirst + 1; k < AEnd; ++k) {
    if (T[k].Depth != depth) continue;
    if (IsPunct(T, k, AEnd, '(')) {
      const size_t close = Closing(T, k, AEnd);
      if (ABodies && (IsWord(T, k - 1, AEnd, "AS") || IsWord(T, k - 1, AEnd, "MATERIALIZED")))
        ABodies->emplace_back(k + 1, close);
      k = close;
      continue;
    }
    if (T[k].Kind == tkWord && OneOf(T[k].Text, {"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE", "MERGE", "TABLE", "VALUES"}))
      return k;
  }
  return AEnd;
}

const std::initializer_list<const char*> kStatementKeywords = {
    "SELECT", "WITH",   "TABLE",   "VALUES", "INSERT", "UPDATE", "DELETE", "REPLACE", "MERGE", "CREATE", "ALTER",
    "DROP",   "TRUNCATE", "RENAME", "EXECUTE", "DECLARE", "CALL", "DO",     "SET",     "GRANT", "REVOKE", "LOAD",
    "COPY"};

// Past statement prefixes and sub-statements deeper than this, a statement is not told.
constexpr int kMaxNesting = 32;

TSqlCategory ClassifyRange(const TTokens& T, size_t ABegin, size_t AEnd, const TReading& R, int ANesting);

// The category by the leading keywords, looking into the statements that prefixes run.
TSqlCategory Lead(const TTokens& T, size_t AFirst, size_t AEnd, const TReading& R, int ANesting) {
  const std::string& w1 = T[AFirst].Text;
  const size_t second = NextWord(T, AFirst + 1, AEnd);
  const std::string w2 = second < AEnd ? T[second].Text : std::string();
  if (OneOf(w1, {"GRANT", "REVOKE", "FLUSH", "KILL", "SHUTDOWN", "RESET", "INSTALL", "UNINSTALL", "LOAD", "CALL"}))
    return scDangerous;
  if (w1 == "SET") {
    if (w2 == "STATEMENT") {
      const size_t target = SetStatementTarget(T, AFirst, AEnd);
      return target < AEnd ? ClassifyRange(T, target, AEnd, R, ANesting + 1) : scWrite;
    }
    return OneOf(w2, {"GLOBAL", "PERSIST", "PERSIST_ONLY"}) ? scDangerous : scWrite;
  }
  if (OneOf(w1, {"CREATE", "DROP", "ALTER", "RENAME"}) && w2 == "USER") return scDangerous;
  if (OneOf(w1, {"EXPLAIN", "DESCRIBE", "DESC"})) {
    size_t k = AFirst + 1;
    while (k < AEnd) {
      if (T[k].Kind == tkWord && OneOf(T[k].Text, {"ANALYZE", "ANALYSE", "VERBOSE", "EXTENDED", "PARTITIONS"})) {
        ++k;
      } else if (IsWord(T, k, AEnd, "FORMAT")) {
        ++k;
        if (IsPunct(T, k, AEnd, '=')) ++k;
        if (k < AEnd && T[k].Kind == tkWord) ++k;
      } else if (IsPunct(T, k, AEnd, '(') && !(IsWord(T, k + 1, AEnd, "SELECT") || IsWord(T, k + 1, AEnd, "WITH"))) {
        k = std::min(Closing(T, k, AEnd) + 1, AEnd);  // PostgreSQL's options
      } else {
        break;
      }
    }
    while (IsPunct(T, k, AEnd, '(')) ++k;
    if (k < AEnd && T[k].Kind == tkWord && OneOf(T[k].Text, kStatementKeywords))
      return Stricter(scRead, ClassifyRange(T, k, AEnd, R, ANesting + 1));
    return scRead;  // a table, or another session's plan
  }
  if (w1 == "WITH") {
    std::vector<std::pair<size_t, size_t>> bodies;
    const size_t main = WithMain(T, AFirst, AEnd, &bodies);
    if (main >= AEnd) return scUnknown;
    TSqlCategory c = ClassifyRange(T, main, AEnd, R, ANesting + 1);
    for (const auto& [from, to] : bodies) c = Stricter(c, ClassifyRange(T, from, to, R, ANesting + 1));
    return c;
  }
  if (OneOf(w1, {"SELECT", "SHOW", "USE", "TABLE", "VALUES"})) return StoredReads(T, AFirst, AEnd, R);
  if (OneOf(w1, {"INSERT", "UPDATE", "DELETE", "REPLACE", "START", "BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "LOCK",
                 "UNLOCK"}))
    return scWrite;
  if (OneOf(w1, {"CREATE", "ALTER", "DROP", "TRUNCATE", "RENAME"})) return scDdl;
  return scUnknown;
}

TSqlCategory ClassifyRange(const TTokens& T, size_t ABegin, size_t AEnd, const TReading& R, int ANesting) {
  const size_t first = NextWord(T, ABegin, AEnd);
  if (first >= AEnd || ANesting > kMaxNesting) return scUnknown;
  const TSqlCategory c = Lead(T, first, AEnd, R, ANesting);
  return c == scUnknown ? c : Stricter(c, Anywhere(T, ABegin, AEnd));
}

// The first keyword of the statement that runs, past "SET STATEMENT ... FOR"; AEnd when there is none.
size_t RunKeyword(const TTokens& T, size_t AEnd) {
  size_t first = NextWord(T, 0, AEnd);
  for (int i = 0; i < kMaxNesting && IsSetStatement(T, first, AEnd); ++i)
    first = NextWord(T, SetStatementTarget(T, first, AEnd), AEnd);
  return first;
}

// The text's lines as a string list splits them (CR LF, LF or a lone CR).
std::vector<std::string> Lines(const std::string& AText) {
  rtl::TStringList list;
  list.SetText(AText);
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

}  // namespace

TSqlDialect DialectForDriver(const std::string& ADriverId) {
  const std::string id = rtl::Trim(ADriverId);
  if (rtl::SameText(id, "MySQL")) return TSqlDialect::MySQL;
  if (rtl::SameText(id, "PG")) return TSqlDialect::PostgreSQL;
  if (rtl::SameText(id, "SQLite")) return TSqlDialect::SQLite;
  return TSqlDialect::Any;
}

std::string MaskCommentsAndStrings(const std::string& ASql, TSqlDialect ADialect) {
  return Scan(ASql, Readings(ADialect).front()).Masked;
}

std::vector<std::string> LeadingWords(const std::string& AMasked, int ACount) {
  std::vector<std::string> words;
  size_t i = 0;
  const size_t n = AMasked.size();
  while (i < n && static_cast<int>(words.size()) < ACount) {
    if (IsKeywordStart(AMasked[i])) {
      const size_t start = i;
      while (i < n && IsKeywordChar(AMasked[i])) ++i;
      words.push_back(rtl::UpperCase(AMasked.substr(start, i - start)));
      continue;
    }
    if (AMasked[i] == ';') break;
    ++i;
  }
  return words;
}

TSqlCategory Classify(const std::string& ASql, TSqlDialect ADialect) {
  std::vector<TReading> readings = Readings(ADialect);
  TSqlCategory result = scRead;
  for (const TReading& r : readings) {
    const TScan s = Scan(ASql, r);
    result = Stricter(result, ClassifyRange(s.Tokens, 0, StatementEnd(s.Tokens), r, 0));
  }
  return result;
}

std::string FirstKeyword(const std::string& ASql) {
  const std::vector<std::string> words = LeadingWords(MaskCommentsAndStrings(ASql), 1);
  return words.empty() ? std::string() : words[0];
}

bool ReturnsRows(const std::string& ASql, TSqlDialect ADialect) {
  const TScan s = Scan(ASql, Readings(ADialect).front());
  const TTokens& t = s.Tokens;
  const size_t end = StatementEnd(t);
  const size_t first = RunKeyword(t, end);
  if (first >= end) return false;
  const std::string& w = t[first].Text;
  if (!OneOf(w, {"SELECT", "WITH", "SHOW", "EXPLAIN", "DESCRIBE", "DESC", "TABLE", "VALUES"})) return false;
  size_t query = first;
  if (w == "WITH") {
    query = WithMain(t, first, end, nullptr);
    if (query >= end) return true;
    // A change behind WITH answers rows only with RETURNING.
    if (!OneOf(t[query].Text, {"SELECT", "TABLE", "VALUES"})) return HasWord(t, query, end, "RETURNING");
  }
  // SELECT ... INTO stores its rows instead of answering them.
  return !(OneOf(t[query].Text, {"SELECT", "TABLE", "VALUES"}) && HasWord(t, query, end, "INTO"));
}

bool HasSeveralStatements(const std::string& ASql, TSqlDialect ADialect) {
  for (const TReading& r : Readings(ADialect)) {
    const TScan s = Scan(ASql, r);
    if (StatementEnd(s.Tokens) + 1 < s.Tokens.size()) return true;
  }
  return false;
}

std::vector<std::string> SplitScript(const std::string& AScript, TSqlDialect ADialect) {
  const std::vector<std::string> lines = Lines(AScript);
  const std::vector<std::string> masked = Lines(MaskCommentsAndStrings(AScript, ADialect));
  std::vector<std::string> statements;
  std::string delimiter = ";";
  std::string current, currentMasked;
  // A statement of comments alone is no statement.
  auto emit = [&] {
    std::string s = rtl::Trim(current);
    if (!rtl::Trim(currentMasked).empty()) statements.push_back(std::move(s));
    current.clear();
    currentMasked.clear();
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string& maskedLine = i < masked.size() ? masked[i] : line;
    const std::string trimmed = rtl::Trim(maskedLine);
    if (trimmed.size() > 9 && rtl::SameText(trimmed.substr(0, 9), "DELIMITER") && (trimmed[9] == ' ' || trimmed[9] == '\t')) {
      emit();
      delimiter = rtl::Trim(trimmed.substr(9));
      if (delimiter.empty()) delimiter = ";";
      continue;
    }
    size_t start = 0;
    for (size_t at = maskedLine.find(delimiter); at != std::string::npos; at = maskedLine.find(delimiter, start)) {
      current += line.substr(start, at - start);
      currentMasked += maskedLine.substr(start, at - start);
      emit();
      start = at + delimiter.size();
    }
    current += (start < line.size() ? line.substr(start) : std::string()) + "\r\n";
    currentMasked += start < maskedLine.size() ? maskedLine.substr(start) : std::string();
  }
  emit();
  return statements;
}

bool IsAllowed(TSqlCategory ACategory, TSqlCategory AMaxAllowed) {
  return ACategory != scUnknown && static_cast<int>(ACategory) <= static_cast<int>(AMaxAllowed);
}

std::string CategoryName(TSqlCategory ACategory) {
  switch (ACategory) {
    case scUnknown: return "unknown";
    case scRead: return "read";
    case scWrite: return "write";
    case scDdl: return "ddl";
    case scDangerous: return "dangerous";
  }
  return {};
}

bool HasServerReadComment(const std::string& ASql, TSqlDialect ADialect) {
  if (ADialect == TSqlDialect::PostgreSQL || ADialect == TSqlDialect::SQLite) return false;
  const bool unsureOfNesting = ADialect != TSqlDialect::MySQL;
  for (const TReading& r : Readings(ADialect)) {
    const TScan s = Scan(ASql, r);
    if (s.CodeComment || (unsureOfNesting && s.NestedComment)) return true;
  }
  return false;
}

bool UseTarget(const std::string& ASql, TSqlDialect ADialect, std::string& ADatabase) {
  ADatabase.clear();
  const TScan s = Scan(ASql, Readings(ADialect).front());
  const TTokens& t = s.Tokens;
  const size_t end = StatementEnd(t);
  const size_t first = RunKeyword(t, end);
  if (!IsWord(t, first, end, "USE")) return false;
  const size_t k = first + 1;
  if (k < end && t[k].Kind == tkWord) ADatabase = t[k].Raw;
  else if (k < end && t[k].Kind == tkName) ADatabase = t[k].Text;
  return true;
}

}  // namespace zant::mcp::SqlClassifier
