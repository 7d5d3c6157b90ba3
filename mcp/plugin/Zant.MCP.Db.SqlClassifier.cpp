// The SQL classifier.
#include "Zant.MCP.Db.SqlClassifier.h"

#include <algorithm>
#include <cstdint>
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
// The two bytes of a character of GBK, Big5, Shift-JIS and their like: the second may be "\", "`", "[" or a letter.
bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) <= 0xfe; }
bool IsTrailByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x40 && b <= 0x7e) || (b >= 0x80 && b <= 0xfe);
}

bool OneOf(const std::string& AWord, std::initializer_list<const char*> AWords) {
  for (const char* w : AWords)
    if (AWord == w) return true;
  return false;
}

// How one server reads comments, literals and names.
struct TReading {
  TSqlDialect Dialect = TSqlDialect::Generic;  // whose statements these are; Generic: any server's
  bool HashComments = false;    // "#" up to the end of the line
  bool DashNeedsBlank = false;  // "--" only before a blank or a control character
  bool NestedComments = false;  // "/* /* */ */" is one comment
  bool CodeComments = false;    // "/*!" and "/*M!" hold code
  bool Brackets = false;        // [name]
  bool DollarQuotes = false;    // $tag$...$tag$, and E'...' with backslash escapes
  bool UnicodeEscapes = false;  // U&'...' and U&"..." with \XXXX escapes and UESCAPE
  bool Backquotes = true;       // `name`
  bool SingleBackslash = false, DoubleBackslash = false, BackquoteBackslash = false;
  bool Variables = false;  // INTO and ":=" set session variables; INTO never makes a table
  bool WideNames = false;  // names go on over "$" and over characters beyond ASCII
  bool MultiByte = false;  // a double-byte character takes the byte after its first with it
  std::string Database;    // MySQL: the current database (upper-cased)
  bool SystemSchemasOnPath = false;
};

TReading GenericReading() {
  TReading r;
  r.HashComments = true;
  r.SingleBackslash = r.DoubleBackslash = r.BackquoteBackslash = true;
  return r;
}

TReading MySqlReading() {
  TReading r;
  r.Dialect = TSqlDialect::MySQL;
  r.HashComments = r.DashNeedsBlank = r.CodeComments = r.Variables = r.WideNames = true;
  r.SingleBackslash = r.DoubleBackslash = true;
  return r;
}

TReading PostgresReading() {
  TReading r;
  r.Dialect = TSqlDialect::PostgreSQL;
  r.NestedComments = r.DollarQuotes = r.UnicodeEscapes = r.WideNames = true;
  r.Backquotes = false;
  return r;
}

TReading SqliteReading() {
  TReading r;
  r.Dialect = TSqlDialect::SQLite;
  r.Brackets = r.WideNames = true;
  return r;
}

// Every reading a server of the dialect may have, its servers' default first.
void AllReadings(TSqlDialect ADialect, std::vector<TReading>& AReadings) {
  const auto mysql = [&] {
    TReading r = MySqlReading();
    AReadings.push_back(r);
    r.SingleBackslash = r.DoubleBackslash = false;  // NO_BACKSLASH_ESCAPES
    AReadings.push_back(r);
    r.SingleBackslash = true;  // ANSI_QUOTES: "..." names, which know no backslash
    AReadings.push_back(r);
    r.Brackets = true;  // MSSQL
    AReadings.push_back(r);
  };
  const auto postgres = [&] {
    TReading r = PostgresReading();
    AReadings.push_back(r);
    r.SingleBackslash = true;  // standard_conforming_strings off
    AReadings.push_back(r);
  };
  switch (ADialect) {
    case TSqlDialect::Generic: AReadings.push_back(GenericReading()); break;
    case TSqlDialect::MySQL: mysql(); break;
    case TSqlDialect::PostgreSQL: postgres(); break;
    case TSqlDialect::SQLite: AReadings.push_back(SqliteReading()); break;
    case TSqlDialect::Any:
      AReadings.push_back(GenericReading());
      mysql();
      postgres();
      AReadings.push_back(SqliteReading());
      break;
  }
}

// The readings of the session: the one its settings give, else every one its dialect allows; with a double-byte
// client character set each also with the bytes paired (a character set whose single bytes are read apart by the
// server is read both ways).
std::vector<TReading> Readings(const TSqlSession& S) {
  std::vector<TReading> readings;
  const bool known = S.SettingsKnown && (S.Dialect == TSqlDialect::MySQL || S.Dialect == TSqlDialect::PostgreSQL);
  if (!known) {
    AllReadings(S.Dialect, readings);
  } else if (S.Dialect == TSqlDialect::MySQL) {
    TReading r = MySqlReading();
    r.SingleBackslash = S.BackslashEscapes;
    r.DoubleBackslash = S.BackslashEscapes && !S.AnsiQuotes;
    r.Brackets = S.Brackets;
    readings.push_back(r);
  } else {
    TReading r = PostgresReading();
    r.SingleBackslash = S.BackslashEscapes;
    readings.push_back(r);
  }
  for (TReading& r : readings) {
    r.Database = rtl::UpperCase(S.Database);
    r.SystemSchemasOnPath = S.SystemSchemasOnPath;
  }
  if (S.MultiByteEscapes) {
    const size_t n = readings.size();
    for (size_t i = 0; i < n; ++i) {
      TReading r = readings[i];
      r.MultiByte = true;
      readings.push_back(r);
    }
  }
  return readings;
}

enum TTokenKind { tkWord, tkName, tkString, tkNumber, tkPunct };

struct TToken {
  TTokenKind Kind;
  std::string Text;  // words upper-cased, quoted names and strings decoded, punctuation its character
  std::string Raw;   // words as written
  size_t Pos;
  int Depth;  // the parentheses around it; "(" and ")" stand outside their own
  bool Unicode = false;  // U&'...' or U&"...", decoded once its UESCAPE is known
};
using TTokens = std::vector<TToken>;

struct TScan {
  std::string Masked;
  TTokens Tokens;
  bool CodeComment = false;    // a block comment opened with "/*!" or "/*M!"
  bool NestedComment = false;  // a "/*" inside a block comment
};

void AppendUtf8(std::string& AOut, uint32_t ACode) {
  if (ACode < 0x80) {
    AOut += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    AOut += static_cast<char>(0xc0 | (ACode >> 6));
    AOut += static_cast<char>(0x80 | (ACode & 0x3f));
  } else if (ACode < 0x10000) {
    AOut += static_cast<char>(0xe0 | (ACode >> 12));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3f));
    AOut += static_cast<char>(0x80 | (ACode & 0x3f));
  } else {
    AOut += static_cast<char>(0xf0 | (ACode >> 18));
    AOut += static_cast<char>(0x80 | ((ACode >> 12) & 0x3f));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3f));
    AOut += static_cast<char>(0x80 | (ACode & 0x3f));
  }
}

// The hexadecimal number of ADigits digits at AFrom, or false.
bool Hex(const std::string& AText, size_t AFrom, int ADigits, uint32_t& AValue) {
  if (AFrom + ADigits > AText.size()) return false;
  AValue = 0;
  for (int i = 0; i < ADigits; ++i) {
    const char c = AText[AFrom + i];
    const int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    AValue = AValue * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// PostgreSQL's reading of the content of U&'...' and U&"...": escape followed by four hexadecimal digits, by "+"
// and six, or by itself; a surrogate pair is one character. What the server would refuse stays as written.
std::string DecodeUnicodeEscapes(const std::string& AText, char AEscape) {
  std::string out;
  for (size_t i = 0; i < AText.size();) {
    if (AText[i] != AEscape || i + 1 >= AText.size()) {
      out += AText[i++];
      continue;
    }
    if (AText[i + 1] == AEscape) {
      out += AEscape;
      i += 2;
      continue;
    }
    uint32_t code = 0;
    size_t next = i;
    if (AText[i + 1] == '+' && Hex(AText, i + 2, 6, code)) next = i + 8;
    else if (Hex(AText, i + 1, 4, code)) next = i + 5;
    if (next == i) {
      out += AText[i++];
      continue;
    }
    uint32_t low = 0;
    if (code >= 0xd800 && code < 0xdc00 && next + 4 < AText.size() + 1 && AText[next] == AEscape &&
        Hex(AText, next + 1, 4, low) && low >= 0xdc00 && low < 0xe000) {
      code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
      next += 5;
    }
    AppendUtf8(out, code);
    i = next;
  }
  return out;
}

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
  const auto pair = [&](size_t i) { return R.MultiByte && IsLeadByte(at(i)) && IsTrailByte(at(i + 1)); };
  const auto nameStart = [&](char c) { return IsKeywordStart(c) || (R.WideNames && IsHigh(c)); };
  const auto nameChar = [&](char c) { return IsKeywordChar(c) || (R.WideNames && (IsHigh(c) || c == '$')); };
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
      bool unicode = false;
      if (c == '\'' && R.DollarQuotes && !s.Tokens.empty()) {
        const TToken& prefix = s.Tokens.back();
        if (prefix.Kind == tkWord && prefix.Text == "E" && prefix.Pos + 1 == i) {
          backslash = true;
          s.Tokens.pop_back();
        }
      }
      if ((c == '\'' || c == '"') && R.UnicodeEscapes && s.Tokens.size() >= 2) {
        const TToken& amp = s.Tokens.back();
        const TToken& u = s.Tokens[s.Tokens.size() - 2];
        if (amp.Kind == tkPunct && amp.Text == "&" && amp.Pos + 1 == i && u.Kind == tkWord && u.Text == "U" &&
            u.Pos + 2 == i) {
          unicode = true;
          backslash = false;
          s.Tokens.pop_back();
          s.Tokens.pop_back();
        }
      }
      const size_t start = unicode ? i - 2 : i;
      std::string content;
      blank(i++);
      while (i < n) {
        if (pair(i)) {
          content += ASql.substr(i, 2);
          blank(i++);
          blank(i++);
        } else if (backslash && ASql[i] == '\\' && i + 1 < n) {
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
      TToken t{c == '\'' ? tkString : tkName, std::move(content), {}, start, depth};
      t.Unicode = unicode;
      s.Tokens.push_back(std::move(t));
      continue;
    }
    if (c == '$' && R.DollarQuotes && (i == 0 || !nameChar(ASql[i - 1]))) {
      size_t j = i + 1;
      if (nameStart(at(j)))
        while (j < n && nameChar(ASql[j]) && ASql[j] != '$') ++j;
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
    if (nameStart(c) || pair(i)) {
      const size_t start = i;
      while (i < n && (pair(i) || nameChar(ASql[i]))) i += pair(i) ? 2 : 1;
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
  // U&"..." UESCAPE '!': the escape character the server decodes with.
  TTokens& t = s.Tokens;
  for (size_t k = 0; k < t.size(); ++k) {
    if (!t[k].Unicode) continue;
    char escape = '\\';
    if (k + 2 < t.size() && t[k + 1].Kind == tkWord && t[k + 1].Text == "UESCAPE" && t[k + 2].Kind == tkString &&
        t[k + 2].Text.size() == 1) {
      escape = t[k + 2].Text[0];
      t.erase(t.begin() + static_cast<std::ptrdiff_t>(k + 1), t.begin() + static_cast<std::ptrdiff_t>(k + 3));
    }
    t[k].Text = DecodeUnicodeEscapes(t[k].Text, escape);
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
// The next "," at ADepth from AFrom on, or AEnd.
size_t NextComma(const TTokens& T, size_t AFrom, size_t AEnd, int ADepth) {
  while (AFrom < AEnd && !(IsPunct(T, AFrom, AEnd, ',') && T[AFrom].Depth == ADepth)) ++AFrom;
  return AFrom;
}

// Unknown wins: what cannot be told apart is refused.
TSqlCategory Stricter(TSqlCategory A, TSqlCategory B) {
  return A == scUnknown || B == scUnknown ? scUnknown : std::max(A, B);
}

// A name as the server reads it: a word, a quoted name, and for SQLite also a string where a name may stand.
bool IsName(const TToken& AToken, const TReading& R) {
  return AToken.Kind == tkWord || AToken.Kind == tkName ||
         (AToken.Kind == tkString && R.Dialect == TSqlDialect::SQLite);
}
// The parts of the dotted name at AIndex ("db . table", "schema"."table"), upper-cased; AIndex moves behind it.
std::vector<std::string> DottedName(const TTokens& T, size_t& AIndex, size_t AEnd, const TReading& R) {
  std::vector<std::string> parts;
  while (AIndex < AEnd && IsName(T[AIndex], R)) {
    parts.push_back(rtl::UpperCase(T[AIndex].Text));
    ++AIndex;
    if (!IsPunct(T, AIndex, AEnd, '.') || AIndex + 1 >= AEnd || !IsName(T[AIndex + 1], R)) break;
    ++AIndex;
  }
  return parts;
}

bool NameIn(const std::string& AName, std::initializer_list<const char*> ANames, std::initializer_list<const char*> APrefixes = {}) {
  if (OneOf(AName, ANames)) return true;
  for (const char* prefix : APrefixes)
    if (rtl::StartsStr(prefix, AName)) return true;
  return false;
}

// ---- settings ---------------------------------------------------------------------------------------------

// Settings that change how the server reads the text of later statements.
bool ChangesReading(TSqlDialect ADialect, const std::string& AName) {
  if (ADialect == TSqlDialect::PostgreSQL)
    return NameIn(AName, {"CLIENT_ENCODING", "NAMES", "STANDARD_CONFORMING_STRINGS", "BACKSLASH_QUOTE"});
  return NameIn(AName, {"SQL_MODE", "CHARACTER_SET_CLIENT", "CHARACTER_SET_CONNECTION", "CHARACTER_SET_RESULTS",
                        "COLLATION_CONNECTION", "NAMES", "CHARSET"});
}

// Settings of the session that only a privileged user may change: they switch the session's identity or role,
// its logging and replication, the server's checks, or load code.
bool IsPrivilegedSetting(TSqlDialect ADialect, const std::string& AName) {
  if (ADialect == TSqlDialect::PostgreSQL)
    return NameIn(AName,
                  {"ROLE", "SESSION_AUTHORIZATION", "SESSION_REPLICATION_ROLE", "ALLOW_IN_PLACE_TABLESPACES",
                   "ALLOW_SYSTEM_TABLE_MODS", "BACKTRACE_FUNCTIONS", "COMMIT_DELAY", "COMPUTE_QUERY_ID",
                   "DEADLOCK_TIMEOUT", "DYNAMIC_LIBRARY_PATH", "EXTENSION_DESTDIR", "IGNORE_CHECKSUM_FAILURE",
                   "JIT_DUMP_BITCODE", "LC_MESSAGES", "LO_COMPAT_PRIVILEGES", "MAX_STACK_DEPTH",
                   "SESSION_PRELOAD_LIBRARIES", "LOCAL_PRELOAD_LIBRARIES", "TEMP_FILE_LIMIT", "UPDATE_PROCESS_TITLE",
                   "ZERO_DAMAGED_PAGES"},
                  {"LOG_", "TRACK_", "WAL_", "DEBUG_"});
  return NameIn(AName, {"SQL_LOG_BIN", "SQL_LOG_OFF", "PSEUDO_THREAD_ID", "PSEUDO_SLAVE_MODE", "SERVER_ID",
                        "SKIP_REPLICATION"},
                {"GTID_", "BINLOG_", "DEBUG", "WSREP_", "SLAVE_", "REPLICA_", "REPLICATE_", "LOG_"});
}

TSqlCategory SettingCategory(TSqlDialect ADialect, const std::string& AName) {
  return ChangesReading(ADialect, AName) || IsPrivilegedSetting(ADialect, AName) ? scDangerous : scWrite;
}

// MySQL's SET: every assignment counts, and a scope keyword holds for the assignments after it.
TSqlCategory MySqlSet(const TTokens& T, size_t AFirst, size_t AEnd, const TReading& R) {
  const int depth = T[AFirst].Depth;
  size_t k = AFirst + 1;
  if (IsWord(T, k, AEnd, "PASSWORD") || IsWord(T, k, AEnd, "ROLE") ||
      (IsWord(T, k, AEnd, "DEFAULT") && IsWord(T, k + 1, AEnd, "ROLE")))
    return scDangerous;
  TSqlCategory c = scWrite;
  bool global = false;
  while (k < AEnd) {
    while (k < AEnd && T[k].Kind == tkWord && OneOf(T[k].Text, {"GLOBAL", "PERSIST", "PERSIST_ONLY", "SESSION", "LOCAL"})) {
      global = !OneOf(T[k].Text, {"SESSION", "LOCAL"});
      ++k;
    }
    TSqlCategory assignment = scWrite;
    if (IsWord(T, k, AEnd, "NAMES") || IsWord(T, k, AEnd, "CHARSET") ||
        (IsWord(T, k, AEnd, "CHARACTER") && IsWord(T, k + 1, AEnd, "SET")) || IsWord(T, k, AEnd, "PASSWORD") ||
        IsWord(T, k, AEnd, "ROLE")) {
      assignment = scDangerous;
    } else if (IsWord(T, k, AEnd, "TRANSACTION")) {
      assignment = global ? scDangerous : scWrite;
    } else if (IsPunct(T, k, AEnd, '@') && IsPunct(T, k + 1, AEnd, '@') && T[k + 1].Pos == T[k].Pos + 1) {
      // @@name, @@session.name, @@global.name, @@key_cache.name
      k += 2;
      std::vector<std::string> parts = DottedName(T, k, AEnd, R);
      bool isGlobal = global;
      std::string name = parts.empty() ? std::string() : parts.back();
      if (parts.size() >= 2) isGlobal = !OneOf(parts.front(), {"SESSION", "LOCAL"}) || parts.size() > 2;
      assignment = isGlobal ? scDangerous : SettingCategory(TSqlDialect::MySQL, name);
    } else if (IsPunct(T, k, AEnd, '@')) {
      assignment = scWrite;  // a user variable
    } else {
      std::vector<std::string> parts = DottedName(T, k, AEnd, R);
      // key_cache.name is a setting of the server
      assignment = global || parts.size() > 1 ? scDangerous
                                              : SettingCategory(TSqlDialect::MySQL, parts.empty() ? "" : parts[0]);
    }
    c = Stricter(c, assignment);
    k = NextComma(T, k, AEnd, depth);
    if (k < AEnd) ++k;
  }
  return c;
}

// PostgreSQL's SET of one setting.
TSqlCategory PostgresSet(const TTokens& T, size_t AFirst, size_t AEnd, const TReading& R) {
  size_t k = AFirst + 1;
  if (IsWord(T, k, AEnd, "SESSION") && IsWord(T, k + 1, AEnd, "AUTHORIZATION")) return scDangerous;
  if (IsWord(T, k, AEnd, "SESSION") && IsWord(T, k + 1, AEnd, "CHARACTERISTICS")) return scWrite;
  if (IsWord(T, k, AEnd, "SESSION") || IsWord(T, k, AEnd, "LOCAL")) ++k;
  if (IsWord(T, k, AEnd, "ROLE")) return scDangerous;
  if (IsWord(T, k, AEnd, "NAMES")) return scDangerous;
  if (k < AEnd && T[k].Kind == tkWord && OneOf(T[k].Text, {"TRANSACTION", "CONSTRAINTS", "SCHEMA", "TIME"}))
    return scWrite;
  const std::vector<std::string> parts = DottedName(T, k, AEnd, R);
  if (parts.size() != 1) return scWrite;  // a setting of an extension ("a.b"), or none
  return SettingCategory(TSqlDialect::PostgreSQL, parts[0]);
}

TSqlCategory SetCategory(const TTokens& T, size_t AFirst, size_t AEnd, const TReading& R) {
  switch (R.Dialect) {
    case TSqlDialect::MySQL: return MySqlSet(T, AFirst, AEnd, R);
    case TSqlDialect::PostgreSQL: return PostgresSet(T, AFirst, AEnd, R);
    case TSqlDialect::SQLite: return scWrite;
    default: return std::max(MySqlSet(T, AFirst, AEnd, R), PostgresSet(T, AFirst, AEnd, R));
  }
}

// ---- functions ----------------------------------------------------------------------------------------------

struct TFunctionRule {
  const char* Name;
  bool Prefix;
  TSqlCategory Category;
};

// Functions that end or signal other sessions, reload or rotate the server's configuration and logs, reset its
// statistics, drive backups and replication, reach the server's files, open other connections, run SQL given as
// text or reach into the process (dangerous); and those that leave a lock or a change behind the call (write).
const TFunctionRule kFunctionRules[] = {
    {"PG_TERMINATE_BACKEND", false, scDangerous}, {"PG_CANCEL_BACKEND", false, scDangerous},
    {"PG_SIGNAL_BACKEND", false, scDangerous}, {"PG_RELOAD_CONF", false, scDangerous},
    {"PG_ROTATE_LOGFILE", true, scDangerous}, {"PG_PROMOTE", false, scDangerous},
    {"PG_SWITCH_WAL", false, scDangerous}, {"PG_SWITCH_XLOG", false, scDangerous},
    {"PG_CREATE_", true, scDangerous}, {"PG_DROP_", true, scDangerous},
    {"PG_START_BACKUP", false, scDangerous}, {"PG_STOP_BACKUP", false, scDangerous},
    {"PG_BACKUP_", true, scDangerous}, {"PG_WAL_REPLAY_", true, scDangerous},
    {"PG_XLOG_REPLAY_", true, scDangerous}, {"PG_LOG", true, scDangerous},
    {"PG_COPY_", true, scDangerous}, {"PG_REPLICATION_", true, scDangerous},
    {"PG_READ_FILE", false, scDangerous}, {"PG_READ_BINARY_FILE", false, scDangerous},
    {"PG_STAT_FILE", false, scDangerous}, {"PG_LS_", true, scDangerous},
    {"PG_FILE_", true, scDangerous}, {"PG_STAT_RESET", true, scDangerous},
    {"PG_STAT_STATEMENTS_RESET", false, scDangerous}, {"PG_NOTIFY", false, scDangerous},
    {"PG_IMPORT_SYSTEM_COLLATIONS", false, scDangerous}, {"LO_IMPORT", false, scDangerous},
    {"LO_EXPORT", false, scDangerous}, {"DBLINK", true, scDangerous},
    {"QUERY_TO_XML", true, scDangerous}, {"CURSOR_TO_XML", true, scDangerous},
    {"TS_STAT", false, scDangerous}, {"TS_REWRITE", false, scDangerous},
    {"LOAD_FILE", false, scDangerous}, {"SYS_EXEC", false, scDangerous},
    {"SYS_EVAL", false, scDangerous}, {"FTS3_TOKENIZER", false, scDangerous},
    {"LOAD_EXTENSION", false, scDangerous},
    {"PG_ADVISORY_", true, scWrite}, {"PG_TRY_ADVISORY_", true, scWrite},
    {"GET_LOCK", false, scWrite}, {"RELEASE_LOCK", false, scWrite},
    {"RELEASE_ALL_LOCKS", false, scWrite}, {"NEXTVAL", false, scWrite},
    {"SETVAL", false, scWrite}, {"LO_CREATE", false, scWrite},
    {"LO_CREAT", false, scWrite}, {"LO_UNLINK", false, scWrite},
    {"LO_PUT", false, scWrite}, {"LO_FROM_BYTEA", false, scWrite},
    {"LO_TRUNCATE", true, scWrite}, {"LOWRITE", false, scWrite},
};

// The category of a call of the function named AName (upper-cased) at AIndex: read for every other function.
// set_config counts as the SET of the setting it names.
TSqlCategory FunctionCategory(const TTokens& T, size_t AIndex, size_t AEnd, const std::string& AName) {
  if (AName == "SET_CONFIG") {
    const size_t arg = AIndex + 2;
    if (arg < AEnd && T[arg].Kind == tkString && IsPunct(T, arg + 1, AEnd, ',')) {
      const std::string name = rtl::UpperCase(T[arg].Text);
      return name.find('.') != std::string::npos ? scWrite : SettingCategory(TSqlDialect::PostgreSQL, name);
    }
    return scDangerous;  // a setting the text does not name
  }
  for (const TFunctionRule& rule : kFunctionRules)
    if (rule.Prefix ? rtl::StartsStr(rule.Name, AName) : AName == rule.Name) return rule.Category;
  return scRead;
}

// Whether the name at AIndex, followed by "(", is a table with its columns ("INSERT INTO s.t (a)"), not a call.
bool IsTableBeforeColumns(const TTokens& T, size_t ABegin, size_t AIndex) {
  size_t k = AIndex;
  while (k >= ABegin + 2 && T[k - 1].Kind == tkPunct && T[k - 1].Text == "." &&
         (T[k - 2].Kind == tkWord || T[k - 2].Kind == tkName))
    k -= 2;
  return k > ABegin && T[k - 1].Kind == tkWord && T[k - 1].Text == "INTO";
}

// What a statement does wherever it stands: writes a server file, sets a variable, calls a function.
TSqlCategory Anywhere(const TTokens& T, size_t ABegin, size_t AEnd, const TReading& R) {
  TSqlCategory c = scRead;
  for (size_t k = ABegin; k < AEnd; ++k) {
    if (IsWord(T, k, AEnd, "INTO") && (IsWord(T, k + 1, AEnd, "OUTFILE") || IsWord(T, k + 1, AEnd, "DUMPFILE")))
      return scDangerous;
    if (R.Variables && IsPunct(T, k, AEnd, ':') && IsPunct(T, k + 1, AEnd, '=') && T[k + 1].Pos == T[k].Pos + 1)
      c = Stricter(c, scWrite);
    if ((T[k].Kind == tkWord || T[k].Kind == tkName) && IsPunct(T, k + 1, AEnd, '(') &&
        !IsTableBeforeColumns(T, ABegin, k))
      c = Stricter(c, FunctionCategory(T, k, AEnd, rtl::UpperCase(T[k].Text)));
  }
  return c;
}

// A read statement that stores its result: in variables, in a new table.
TSqlCategory StoredReads(const TTokens& T, size_t ABegin, size_t AEnd, const TReading& R) {
  TSqlCategory c = scRead;
  for (size_t k = ABegin; k < AEnd; ++k)
    if (IsWord(T, k, AEnd, "INTO")) c = Stricter(c, R.Variables || IsPunct(T, k + 1, AEnd, '@') ? scWrite : scDdl);
  return c;
}

// ---- system catalogues --------------------------------------------------------------------------------------

// The category of a change of rows of the table named by AParts, as far as it is a system catalogue: its
// accounts, privileges, settings and the server's own tables are dangerous, the rest of the catalogue ddl.
TSqlCategory CatalogueCategory(const std::vector<std::string>& AParts, const TReading& R) {
  if (AParts.empty()) return scRead;
  TSqlCategory c = scRead;
  const std::string& object = AParts.back();
  const bool generic = R.Dialect == TSqlDialect::Generic;
  if (generic || R.Dialect == TSqlDialect::MySQL) {
    const std::string& database = AParts.size() >= 2 ? AParts.front() : R.Database;
    if (OneOf(database, {"MYSQL", "INFORMATION_SCHEMA", "PERFORMANCE_SCHEMA", "SYS"})) c = scDangerous;
  }
  if (generic || R.Dialect == TSqlDialect::PostgreSQL) {
    const std::string schema = AParts.size() >= 2 ? AParts[AParts.size() - 2] : std::string();
    const bool system = OneOf(schema, {"PG_CATALOG", "INFORMATION_SCHEMA", "PG_TOAST"}) ||
                        (schema.empty() && (rtl::StartsStr("PG_", object) || R.SystemSchemasOnPath));
    if (system)
      c = std::max(c, OneOf(object, {"PG_AUTHID", "PG_AUTH_MEMBERS", "PG_ROLES", "PG_USER", "PG_SHADOW",
                                     "PG_DB_ROLE_SETTING", "PG_SETTINGS", "PG_DATABASE", "PG_HBA_FILE_RULES",
                                     "PG_IDENT_FILE_MAPPINGS", "PG_FILE_SETTINGS", "PG_SUBSCRIPTION",
                                     "PG_REPLICATION_ORIGIN", "PG_LARGEOBJECT_METADATA"})
                          ? scDangerous
                          : scDdl);
  }
  if ((generic || R.Dialect == TSqlDialect::SQLite) && rtl::StartsStr("SQLITE_", object)) c = std::max(c, scDdl);
  return c;
}

// The catalogue category of every dotted name in [AFrom, ATo) at the statement's depth.
TSqlCategory CatalogueNames(const TTokens& T, size_t AFrom, size_t ATo, int ADepth, const TReading& R) {
  TSqlCategory c = scRead;
  for (size_t k = AFrom; k < ATo;) {
    if (T[k].Depth != ADepth || !IsName(T[k], R)) {
      ++k;
      continue;
    }
    c = std::max(c, CatalogueCategory(DottedName(T, k, ATo, R), R));
  }
  return c;
}

// The first token at ADepth from AFrom on that is one of the words, or AEnd.
size_t FindWord(const TTokens& T, size_t AFrom, size_t AEnd, int ADepth, std::initializer_list<const char*> AWords) {
  for (size_t k = AFrom; k < AEnd; ++k)
    if (T[k].Depth == ADepth && T[k].Kind == tkWord && OneOf(T[k].Text, AWords)) return k;
  return AEnd;
}

// A change of rows of the statement at AFirst (INSERT, REPLACE, UPDATE, DELETE, MERGE, LOCK) that reaches a
// system catalogue: the category of the tables it may change.
TSqlCategory ChangedCatalogues(const TTokens& T, size_t AFirst, size_t AEnd, const TReading& R) {
  const std::string& w = T[AFirst].Text;
  const int depth = T[AFirst].Depth;
  size_t k = AFirst + 1;
  if (OneOf(w, {"INSERT", "REPLACE", "MERGE"})) {
    // The one table the rows go into, after the statement's options.
    while (k < AEnd && T[k].Kind == tkWord &&
           OneOf(T[k].Text, {"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE", "INTO", "OR", "REPLACE", "ROLLBACK",
                             "ABORT", "FAIL"}))
      ++k;
    return CatalogueCategory(DottedName(T, k, AEnd, R), R);
  }
  // Every table the statement names before what it sets or selects: targets, joins, aliases.
  size_t to = AEnd;
  if (w == "UPDATE") to = FindWord(T, k, AEnd, depth, {"SET"});
  if (w == "DELETE") to = FindWord(T, k, AEnd, depth, {"WHERE", "ORDER", "LIMIT", "RETURNING"});
  return CatalogueNames(T, k, to, depth, R);
}

// ---- statements ---------------------------------------------------------------------------------------------

// The statement "SET STATEMENT ... FOR" at AFirst runs: the index of its first token, or AEnd.
size_t SetStatementTarget(const TTokens& T, size_t AFirst, size_t AEnd) {
  for (size_t k = AFirst + 1; k < AEnd; ++k)
    if (IsWord(T, k, AEnd, "FOR") && T[k].Depth == T[AFirst].Depth) return k + 1;
  return AEnd;
}
bool IsSetStatement(const TTokens& T, size_t AFirst, size_t AEnd) {
  return IsWord(T, AFirst, AEnd, "SET") && IsWord(T, NextWord(T, AFirst + 1, AEnd), AEnd, "STATEMENT");
}
// The settings of "SET STATEMENT a=1, b=2 FOR" hold for the one statement; a privileged one is still dangerous.
TSqlCategory SetStatementSettings(const TTokens& T, size_t AFirst, size_t ATarget, const TReading& R) {
  TSqlCategory c = scRead;
  const int depth = T[AFirst].Depth;
  for (size_t k = NextWord(T, AFirst + 1, ATarget) + 1; k < ATarget;) {
    const std::vector<std::string> parts = DottedName(T, k, ATarget, R);
    if (parts.size() == 1 && IsPrivilegedSetting(TSqlDialect::MySQL, parts[0])) c = scDangerous;
    k = NextComma(T, k, ATarget, depth);
    if (k < ATarget) ++k;
  }
  return c;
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

// EXPLAIN and DESCRIBE: the statement they show runs only with ANALYZE, and always where the dialect is not known.
TSqlCategory Explain(const TTokens& T, size_t AFirst, size_t AEnd, const TReading& R, int ANesting) {
  bool analyze = false;
  size_t k = AFirst + 1;
  while (k < AEnd) {
    if (T[k].Kind == tkWord && OneOf(T[k].Text, {"ANALYZE", "ANALYSE", "VERBOSE", "EXTENDED", "PARTITIONS"})) {
      analyze = analyze || OneOf(T[k].Text, {"ANALYZE", "ANALYSE"});
      ++k;
    } else if (IsWord(T, k, AEnd, "FORMAT")) {
      ++k;
      if (IsPunct(T, k, AEnd, '=')) ++k;
      if (k < AEnd && T[k].Kind == tkWord) ++k;
    } else if (IsPunct(T, k, AEnd, '(') && !(IsWord(T, k + 1, AEnd, "SELECT") || IsWord(T, k + 1, AEnd, "WITH"))) {
      const size_t close = Closing(T, k, AEnd);  // PostgreSQL's options
      analyze = analyze || FindWord(T, k + 1, close, T[k].Depth + 1, {"ANALYZE", "ANALYSE"}) < close;
      k = std::min(close + 1, AEnd);
    } else {
      break;
    }
  }
  while (IsPunct(T, k, AEnd, '(')) ++k;
  if (k >= AEnd || T[k].Kind != tkWord || !OneOf(T[k].Text, kStatementKeywords)) return scRead;  // a table, a plan
  // MySQL's servers open the tables of a change they only explain for writing, which a read-only transaction
  // refuses: such an EXPLAIN runs where writes may.
  if (!analyze && R.Dialect == TSqlDialect::MySQL)
    return OneOf(T[k].Text, {"INSERT", "REPLACE", "UPDATE", "DELETE"}) ? scWrite : scRead;
  if (!analyze && R.Dialect != TSqlDialect::Generic) return scRead;
  return Stricter(scRead, ClassifyRange(T, k, AEnd, R, ANesting + 1));
}

// The category by the leading keywords, looking into the statements that prefixes run.
TSqlCategory Lead(const TTokens& T, size_t AFirst, size_t AEnd, const TReading& R, int ANesting) {
  const std::string& w1 = T[AFirst].Text;
  const size_t second = NextWord(T, AFirst + 1, AEnd);
  std::string w2 = second < AEnd ? T[second].Text : std::string();
  if (OneOf(w1, {"GRANT", "REVOKE", "FLUSH", "KILL", "SHUTDOWN", "RESET", "INSTALL", "UNINSTALL", "LOAD", "CALL"}))
    return scDangerous;
  if (w1 == "SET") {
    if (w2 == "STATEMENT") {
      const size_t target = SetStatementTarget(T, AFirst, AEnd);
      if (target >= AEnd) return scWrite;
      return Stricter(SetStatementSettings(T, AFirst, target, R), ClassifyRange(T, target, AEnd, R, ANesting + 1));
    }
    return SetCategory(T, AFirst, AEnd, R);
  }
  if (OneOf(w1, {"CREATE", "DROP", "ALTER", "RENAME"})) {
    if (w2 == "OR" && IsWord(T, second + 1, AEnd, "REPLACE")) w2 = second + 2 < AEnd ? T[second + 2].Text : std::string();
    // Accounts, roles, the server's configuration and its links to other servers.
    if (OneOf(w2, {"USER", "ROLE", "GROUP", "SYSTEM", "SERVER"})) return scDangerous;
    return scDdl;
  }
  if (OneOf(w1, {"EXPLAIN", "DESCRIBE", "DESC"})) return Explain(T, AFirst, AEnd, R, ANesting);
  if (w1 == "WITH") {
    std::vector<std::pair<size_t, size_t>> bodies;
    const size_t main = WithMain(T, AFirst, AEnd, &bodies);
    if (main >= AEnd) return scUnknown;
    TSqlCategory c = ClassifyRange(T, main, AEnd, R, ANesting + 1);
    for (const auto& [from, to] : bodies) c = Stricter(c, ClassifyRange(T, from, to, R, ANesting + 1));
    return c;
  }
  if (OneOf(w1, {"SELECT", "SHOW", "USE", "TABLE", "VALUES"})) return StoredReads(T, AFirst, AEnd, R);
  if (OneOf(w1, {"INSERT", "UPDATE", "DELETE", "REPLACE", "MERGE", "LOCK"}))
    return std::max(scWrite, ChangedCatalogues(T, AFirst, AEnd, R));
  if (OneOf(w1, {"START", "BEGIN", "COMMIT", "END", "ROLLBACK", "ABORT", "SAVEPOINT", "RELEASE", "UNLOCK"}))
    return scWrite;
  if (w1 == "TRUNCATE") return scDdl;
  return scUnknown;
}

TSqlCategory ClassifyRange(const TTokens& T, size_t ABegin, size_t AEnd, const TReading& R, int ANesting) {
  const size_t first = NextWord(T, ABegin, AEnd);
  if (first >= AEnd || ANesting > kMaxNesting) return scUnknown;
  const TSqlCategory c = Lead(T, first, AEnd, R, ANesting);
  return c == scUnknown ? c : Stricter(c, Anywhere(T, ABegin, AEnd, R));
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

std::string MaskCommentsAndStrings(const std::string& ASql, const TSqlSession& ASession) {
  return Scan(ASql, Readings(ASession).front()).Masked;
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

TSqlCategory Classify(const std::string& ASql, const TSqlSession& ASession) {
  TSqlCategory result = scRead;
  for (const TReading& r : Readings(ASession)) {
    const TScan s = Scan(ASql, r);
    result = Stricter(result, ClassifyRange(s.Tokens, 0, StatementEnd(s.Tokens), r, 0));
  }
  return result;
}

std::string FirstKeyword(const std::string& ASql) {
  const std::vector<std::string> words = LeadingWords(MaskCommentsAndStrings(ASql), 1);
  return words.empty() ? std::string() : words[0];
}

bool ReturnsRows(const std::string& ASql, const TSqlSession& ASession) {
  const TScan s = Scan(ASql, Readings(ASession).front());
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
    if (!OneOf(t[query].Text, {"SELECT", "TABLE", "VALUES"})) return FindWord(t, query, end, t[query].Depth, {"RETURNING"}) < end;
  }
  // SELECT ... INTO stores its rows instead of answering them.
  return !(OneOf(t[query].Text, {"SELECT", "TABLE", "VALUES"}) && FindWord(t, query, end, t[query].Depth, {"INTO"}) < end);
}

bool HasSeveralStatements(const std::string& ASql, const TSqlSession& ASession) {
  for (const TReading& r : Readings(ASession)) {
    const TScan s = Scan(ASql, r);
    if (StatementEnd(s.Tokens) + 1 < s.Tokens.size()) return true;
  }
  return false;
}

std::vector<std::string> SplitScript(const std::string& AScript, const TSqlSession& ASession) {
  const std::vector<std::string> lines = Lines(AScript);
  const std::vector<std::string> masked = Lines(MaskCommentsAndStrings(AScript, ASession));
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

bool HasServerReadComment(const std::string& ASql, const TSqlSession& ASession) {
  if (ASession.Dialect == TSqlDialect::PostgreSQL || ASession.Dialect == TSqlDialect::SQLite) return false;
  const bool unsureOfNesting = ASession.Dialect != TSqlDialect::MySQL;
  for (const TReading& r : Readings(ASession)) {
    const TScan s = Scan(ASql, r);
    if (s.CodeComment || (unsureOfNesting && s.NestedComment)) return true;
  }
  return false;
}

bool UseTarget(const std::string& ASql, const TSqlSession& ASession, std::string& ADatabase) {
  ADatabase.clear();
  const TScan s = Scan(ASql, Readings(ASession).front());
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
