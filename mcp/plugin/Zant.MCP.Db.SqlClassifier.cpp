// The SQL classifier.
#include "Zant.MCP.Db.SqlClassifier.h"

#include <cstdint>
#include <utility>

#include "rtl/StringList.h"
#include "rtl/Strings.h"

namespace zant::mcp::SqlClassifier {
namespace {

bool IsKeywordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsKeywordChar(char c) { return IsKeywordStart(c) || (c >= '0' && c <= '9'); }

void Blank(std::string& AText, size_t AIndex) {
  if (AText[AIndex] != '\r' && AText[AIndex] != '\n') AText[AIndex] = ' ';
}

// The masked text; ABlocks, when given, receives the [start, end) range of every block comment in the input.
std::string Mask(const std::string& ASql, std::vector<std::pair<size_t, size_t>>* ABlocks) {
  std::string out = ASql;
  const size_t n = ASql.size();
  size_t i = 0;
  while (i < n) {
    const char c = ASql[i];
    if ((c == '-' && i + 1 < n && ASql[i + 1] == '-') || c == '#') {
      while (i < n && ASql[i] != '\r' && ASql[i] != '\n') Blank(out, i++);
    } else if (c == '/' && i + 1 < n && ASql[i + 1] == '*') {
      const size_t start = i;
      Blank(out, i++);
      Blank(out, i++);
      while (i < n && !(ASql[i] == '*' && i + 1 < n && ASql[i + 1] == '/')) Blank(out, i++);
      if (i < n) {
        Blank(out, i++);
        Blank(out, i++);
      }
      if (ABlocks) ABlocks->emplace_back(start, i);
    } else if (c == '\'' || c == '"' || c == '`') {
      Blank(out, i++);
      while (i < n) {
        if (ASql[i] == '\\' && i + 1 < n) {
          Blank(out, i++);
          Blank(out, i++);
        } else if (ASql[i] == c && i + 1 < n && ASql[i + 1] == c) {
          Blank(out, i++);
          Blank(out, i++);
        } else if (ASql[i] == c) {
          Blank(out, i++);
          break;
        } else {
          Blank(out, i++);
        }
      }
    } else {
      ++i;
    }
  }
  return out;
}

// Every keyword of a masked text, upper-cased; with AStopAtSemicolon only those before the first ";".
std::vector<std::string> Keywords(const std::string& AMasked, size_t ACount, bool AStopAtSemicolon) {
  std::vector<std::string> words;
  size_t i = 0;
  const size_t n = AMasked.size();
  while (i < n && words.size() < ACount) {
    if (IsKeywordStart(AMasked[i])) {
      const size_t start = i;
      while (i < n && IsKeywordChar(AMasked[i])) ++i;
      words.push_back(rtl::UpperCase(AMasked.substr(start, i - start)));
      continue;
    }
    if (AMasked[i] == ';' && AStopAtSemicolon) break;
    ++i;
  }
  return words;
}

bool OneOf(const std::string& AWord, std::initializer_list<const char*> AWords) {
  for (const char* w : AWords)
    if (AWord == w) return true;
  return false;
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

std::string MaskCommentsAndStrings(const std::string& ASql) { return Mask(ASql, nullptr); }

std::vector<std::string> LeadingWords(const std::string& AMasked, int ACount) {
  return ACount <= 0 ? std::vector<std::string>() : Keywords(AMasked, static_cast<size_t>(ACount), true);
}

TSqlCategory Classify(const std::string& ASql) {
  const std::vector<std::string> words = LeadingWords(MaskCommentsAndStrings(ASql), 2);
  if (words.empty()) return scUnknown;
  const std::string& w1 = words[0];
  const std::string w2 = words.size() > 1 ? words[1] : std::string();
  if (OneOf(w1, {"GRANT", "REVOKE", "FLUSH", "KILL", "SHUTDOWN", "RESET", "INSTALL", "UNINSTALL", "LOAD", "CALL"}))
    return scDangerous;
  if (w1 == "SET") return OneOf(w2, {"GLOBAL", "PERSIST", "PERSIST_ONLY"}) ? scDangerous : scWrite;
  if (OneOf(w1, {"CREATE", "DROP", "ALTER", "RENAME"}) && w2 == "USER") return scDangerous;
  if (OneOf(w1, {"SELECT", "WITH", "SHOW", "EXPLAIN", "DESCRIBE", "DESC", "USE", "TABLE", "VALUES"})) return scRead;
  if (OneOf(w1, {"INSERT", "UPDATE", "DELETE", "REPLACE", "START", "BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "LOCK",
                 "UNLOCK"}))
    return scWrite;
  if (OneOf(w1, {"CREATE", "ALTER", "DROP", "TRUNCATE", "RENAME"})) return scDdl;
  return scUnknown;
}

std::string FirstKeyword(const std::string& ASql) {
  const std::vector<std::string> words = LeadingWords(MaskCommentsAndStrings(ASql), 1);
  return words.empty() ? std::string() : words[0];
}

bool ReturnsRows(const std::string& ASql) {
  return OneOf(FirstKeyword(ASql), {"SELECT", "WITH", "SHOW", "EXPLAIN", "DESCRIBE", "DESC", "TABLE", "VALUES"});
}

bool HasSeveralStatements(const std::string& ASql) {
  const std::string masked = MaskCommentsAndStrings(ASql);
  const size_t semicolon = masked.find(';');
  return semicolon != std::string::npos && !rtl::Trim(masked.substr(semicolon + 1)).empty();
}

std::vector<std::string> SplitScript(const std::string& AScript) {
  const std::vector<std::string> lines = Lines(AScript);
  const std::vector<std::string> masked = Lines(MaskCommentsAndStrings(AScript));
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

bool HasKeyword(const std::string& ASql, const std::string& AKeyword) {
  for (const std::string& w : Keywords(MaskCommentsAndStrings(ASql), SIZE_MAX, false))
    if (w == AKeyword) return true;
  return false;
}

bool HasServerReadComment(const std::string& ASql) {
  std::vector<std::pair<size_t, size_t>> blocks;
  Mask(ASql, &blocks);
  for (const auto& [start, end] : blocks) {
    const std::string body = ASql.substr(start + 2, end - start - 2);
    if (rtl::StartsStr("!", body) || rtl::StartsStr("M!", body)) return true;
    if (body.find("/*") != std::string::npos) return true;
  }
  return false;
}

}  // namespace zant::mcp::SqlClassifier
