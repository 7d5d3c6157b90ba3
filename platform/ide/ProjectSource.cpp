// The IDE's rewrites of a Delphi project's main source.
#include "ide/ProjectSource.h"

#include <cctype>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace ide::source {
namespace {

// Edits Delphi source as plain text: each rewrite takes a view of the text and gives back a new
// string, and no state is shared between calls. Clause edits go through FindClause, which locates
// the keyword and its semicolon, Entries, which parses what lies between, and Rewrite, which
// writes the clause anew between the untouched text around it. Form creation, resource directives
// and the unit header are edited by line instead, splitting the text and joining it again. Clause
// edits give nullopt when the clause or the entry sought is not found, while the line edits give
// the text back unchanged.
const char* const kLineBreak = "\r\n";

// The cast matters because isalnum is undefined for negative values, which a plain char above 127
// can be.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Past the comment or literal at pos (the scanner's rules: //, {}, (* *), '...'), or pos when there is none.
size_t SkipCommentOrLiteral(std::string_view t, size_t pos) {
  // The line break is not part of the comment, so the result points at it. Unterminated comments
  // and literals run to the end of the text.
  if (t.compare(pos, 2, "//") == 0) {
    size_t nl = t.find('\n', pos);
    return nl == std::string_view::npos ? t.size() : nl;
  }
  if (t[pos] == '{') {
    size_t end = t.find('}', pos + 1);
    return end == std::string_view::npos ? t.size() : end + 1;
  }
  if (t.compare(pos, 2, "(*") == 0) {
    size_t end = t.find("*)", pos + 2);
    return end == std::string_view::npos ? t.size() : end + 2;
  }
  // A doubled quote needs no special case: 'it''s' is passed as two literals standing side by
  // side.
  if (t[pos] == '\'') {
    size_t end = t.find('\'', pos + 1);
    return end == std::string_view::npos ? t.size() : end + 1;
  }
  return pos;
}

// Offsets into the text that was searched, valid for that text only. In "uses A;" they are 0, 4
// and 6.
struct TClause {
  size_t Start = 0;      // the keyword
  size_t BodyStart = 0;  // after the keyword
  size_t Semicolon = 0;
};

// Finds the first whole word equal to keyword, ignoring case, outside comments and literals. Gives
// nullopt when no semicolon follows it.
std::optional<TClause> FindClause(std::string_view t, std::string_view keyword) {
  for (size_t i = 0; i < t.size();) {
    size_t skipped = SkipCommentOrLiteral(t, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    if (IsIdentChar(t[i]) && (i == 0 || !IsIdentChar(t[i - 1]))) {
      size_t end = i;
      while (end < t.size() && IsIdentChar(t[end])) ++end;
      if (rtl::SameText(t.substr(i, end - i), keyword)) {
        // The semicolon is sought with the same skipping, so one inside a path such as 'a;b.pas'
        // or inside a comment does not end the clause.
        for (size_t j = end; j < t.size();) {
          size_t s = SkipCommentOrLiteral(t, j);
          if (s != j) {
            j = s;
            continue;
          }
          if (t[j] == ';') return TClause{i, end, j};
          ++j;
        }
        return std::nullopt;
      }
      // Jumping over the whole word keeps its tail from being tried as a keyword of its own.
      i = end;
      continue;
    }
    ++i;
  }
  return std::nullopt;
}

// One entry of the clause as the IDE keeps it: the name, its path and its form comment.
struct TEntry {
  std::string Name, Path, Form;
  bool HasPath = false;
};

// Reads the text between two commas. Only the name, the path and the first brace comment after the
// name are kept, so nothing else in it reaches the rewritten clause.
TEntry ParseEntry(std::string_view e) {
  TEntry entry;
  size_t i = 0;
  // A brace comment counts as blank only while the name is still empty; after the name it is left
  // for the main loop, which may take it as the form.
  auto skipBlanks = [&] {
    while (i < e.size()) {
      if (std::isspace(static_cast<unsigned char>(e[i]))) {
        ++i;
      } else if (e.compare(i, 2, "//") == 0 || e.compare(i, 2, "(*") == 0 || (e[i] == '{' && entry.Name.empty())) {
        i = SkipCommentOrLiteral(e, i);
      } else {
        break;
      }
    }
  };
  skipBlanks();
  while (i < e.size() && (IsIdentChar(e[i]) || e[i] == '.')) entry.Name += e[i++];
  while (i < e.size()) {
    skipBlanks();
    if (i >= e.size()) break;
    if (e[i] == '{') {
      size_t end = SkipCommentOrLiteral(e, i);
      // The first brace comment wins and compiler directives are passed over. For "{Form1}" at 0,
      // end is 7, so five characters from 1 on are taken: "Form1".
      if (entry.Form.empty() && e.compare(i, 2, "{$") != 0)
        entry.Form = rtl::Trim(e.substr(i + 1, (end > i + 1 ? end - 1 : i + 1) - i - 1));
      // The character after "in" is checked so that a longer word beginning with these letters is
      // not taken for the keyword.
      i = end;
    } else if (rtl::SameText(e.substr(i, 2), "in") && (i + 2 >= e.size() || !IsIdentChar(e[i + 2]))) {
      i += 2;
      skipBlanks();
      if (i < e.size() && e[i] == '\'') {
        size_t pos = i;
        entry.Path = rtl::detail::ExtractQuotedStr(e, pos, '\'');
        entry.HasPath = true;
        i = pos;
      }
    } else {
      ++i;
    }
  }
  return entry;
}

std::string FormatEntry(const TEntry& e) {
  std::string text = e.Name;
  if (e.HasPath) text += " in " + rtl::QuotedStr(e.Path);
  if (!e.Form.empty()) text += " {" + e.Form + "}";
  return text;
}

// Splits the clause at its commas. For "uses A, B;" the pieces are [4, 6) and [7, 9). The walk
// starts at BodyStart and skips exactly as FindClause did, so it lands on the semicolon and cannot
// jump past it.
std::vector<TEntry> Entries(std::string_view t, const TClause& c) {
  std::vector<TEntry> entries;
  size_t start = c.BodyStart;
  for (size_t i = c.BodyStart; i <= c.Semicolon;) {
    if (i == c.Semicolon || t[i] == ',') {
      TEntry e = ParseEntry(t.substr(start, i - start));
      // Pieces without a name are dropped, such as the empty one after a trailing comma.
      if (!e.Name.empty()) entries.push_back(std::move(e));
      start = i + 1;
      if (i == c.Semicolon) break;
      ++i;
      continue;
    }
    size_t s = SkipCommentOrLiteral(t, i);
    i = s != i ? s : i + 1;
  }
  return entries;
}

// The text with the clause written anew from entries (or removed, with its line, when there are none).
std::string Rewrite(std::string_view t, const TClause& c, std::string_view keyword, const std::vector<TEntry>& entries) {
  std::string out(t.substr(0, c.Start));
  size_t rest = c.Semicolon + 1;
  if (entries.empty()) {
    // One line break goes with a removed clause so that no empty line is left in its place.
    if (t.compare(rest, 2, "\r\n") == 0) rest += 2;
    else if (rest < t.size() && t[rest] == '\n') ++rest;
  } else {
    out += keyword;
    // Each entry gets a line of its own, indented by two spaces, with the comma at the end of the
    // line before it.
    for (size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + std::string(kLineBreak) + "  " + FormatEntry(entries[i]);
    out += ";";
  }
  out += t.substr(rest);
  return out;
}

std::string_view Keyword(bool package) { return package ? "contains" : "uses"; }

// The lines of a text with their line breaks.
std::vector<std::string> SplitKeepingBreaks(std::string_view t) {
  // Joining the pieces gives exactly the input text. No piece is empty, and only the last can lack
  // a line break; an empty text has no pieces.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < t.size()) {
    size_t nl = t.find('\n', start);
    size_t end = nl == std::string_view::npos ? t.size() : nl + 1;
    lines.emplace_back(t.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (auto& l : lines) out += l;
  return out;
}

std::string Indentation(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return std::string(line.substr(0, n));
}

// The form named by an "Application.CreateForm(TForm2, Form2);" line, "" for any other line.
std::string CreatedForm(std::string_view line) {
  std::string t = rtl::Trim(line);
  if (!rtl::StartsText("Application.CreateForm(", t)) return "";
  size_t comma = t.find(','), close = t.find(')');
  // The closing parenthesis must come after the comma, or the length taken below would wrap
  // around.
  if (comma == std::string::npos || close == std::string::npos || close < comma) return "";
  return rtl::Trim(t.substr(comma + 1, close - comma - 1));
}

}  // namespace

bool IsPackageSource(const std::string& fileName) { return rtl::SameText(rtl::ExtractFileExt(fileName), ".dpk"); }

std::string UsesEntry(const std::string& unitName, const std::string& relativePath, const std::string& formName) {
  // An empty path clears HasPath, which leaves out the "in" part: "Unit2" instead of "Unit2 in
  // 'Unit2.pas'".
  TEntry e{unitName, relativePath, formName, !relativePath.empty()};
  return FormatEntry(e);
}

// Appends the entry at the end of the clause without looking for one of the same name, so the
// caller decides whether it belongs there.
std::optional<std::string> WithUsesEntry(std::string_view text, bool package, const std::string& entry) {
  std::optional<TClause> c = FindClause(text, Keyword(package));
  if (!c) return std::nullopt;
  std::vector<TEntry> entries = Entries(text, *c);
  entries.push_back(ParseEntry(entry));
  return Rewrite(text, *c, Keyword(package), entries);
}

std::optional<std::string> WithoutUsesEntry(std::string_view text, bool package, const std::string& unitName) {
  std::optional<TClause> c = FindClause(text, Keyword(package));
  if (!c) return std::nullopt;
  std::vector<TEntry> entries = Entries(text, *c);
  size_t before = entries.size();
  // Every entry with this name goes, ignoring case. When it was the last one left, Rewrite removes
  // the clause itself.
  std::erase_if(entries, [&](const TEntry& e) { return rtl::SameText(e.Name, unitName); });
  if (entries.size() == before) return std::nullopt;
  return Rewrite(text, *c, Keyword(package), entries);
}

std::optional<std::string> WithRenamedUsesEntry(std::string_view text, bool package, const std::string& oldUnit,
                                                const std::string& newEntry) {
  std::optional<TClause> c = FindClause(text, Keyword(package));
  if (!c) return std::nullopt;
  std::vector<TEntry> entries = Entries(text, *c);
  bool found = false;
  for (auto& e : entries)
    if (!found && rtl::SameText(e.Name, oldUnit)) {
      TEntry renamed = ParseEntry(newEntry);
      // The old form comment carries over when the new entry brings none: "Unit1 in 'Unit1.pas'
      // {Form1}" renamed with "Main in 'Main.pas'" becomes "Main in 'Main.pas' {Form1}", at the
      // same place in the list.
      if (renamed.Form.empty()) renamed.Form = e.Form;
      e = renamed;
      found = true;
    }
  if (!found) return std::nullopt;
  return Rewrite(text, *c, Keyword(package), entries);
}

// Changes the layout only: the entries are parsed and written back in their order, each in the
// form FormatEntry gives it.
std::optional<std::string> WithUsesClauseRewritten(std::string_view text, bool package) {
  std::optional<TClause> c = FindClause(text, Keyword(package));
  if (!c) return std::nullopt;
  return Rewrite(text, *c, Keyword(package), Entries(text, *c));
}

// The new line goes after the last form creation, so forms are created in the order they were
// added, or before the first Application.Run when there is none yet. With neither, there is no
// place for it and the text stays as it is.
std::string WithFormCreation(std::string_view text, const std::string& formClass, const std::string& formName) {
  std::vector<std::string> lines = SplitKeepingBreaks(text);
  int lastCreate = -1, run = -1;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (!CreatedForm(lines[i]).empty()) lastCreate = i;
    if (run < 0 && rtl::StartsText("Application.Run", rtl::Trim(lines[i]))) run = i;
  }
  int ref = lastCreate >= 0 ? lastCreate : run;
  if (ref < 0) return std::string(text);
  std::string line = Indentation(lines[ref]) + "Application.CreateForm(" + formClass + ", " + formName + ");" + kLineBreak;
  if (lastCreate >= 0) {
    // The line before may be the last of the text and lack its break; without one the new
    // statement would be glued onto it.
    if (lines[ref].empty() || lines[ref].back() != '\n') lines[ref] += kLineBreak;
    lines.insert(lines.begin() + ref + 1, line);
  } else {
    lines.insert(lines.begin() + ref, line);
  }
  return Join(lines);
}

// formName must not be empty, since CreatedForm gives "" for lines that create no form and those
// would compare equal.
std::string WithoutFormCreation(std::string_view text, const std::string& formName) {
  std::vector<std::string> lines = SplitKeepingBreaks(text);
  std::erase_if(lines, [&](const std::string& l) { return rtl::SameText(CreatedForm(l), formName); });
  return Join(lines);
}

std::string WithResourceDirective(std::string_view text, const std::string& resName, const std::string& rcName) {
  std::vector<std::string> lines = SplitKeepingBreaks(text);
  for (size_t i = 0; i < lines.size(); ++i)
    if (rtl::ContainsText(lines[i], "{$R *.res}")) {
      if (lines[i].back() != '\n') lines[i] += kLineBreak;
      // Only the first match is used. For "a.res" and "a.rc" the line added is {$R 'a.res'
      // 'a.rc'}.
      lines.insert(lines.begin() + static_cast<long>(i) + 1,
                   "{$R " + rtl::QuotedStr(resName) + " " + rtl::QuotedStr(rcName) + "}" + kLineBreak);
      return Join(lines);
    }
  return std::string(text);
}

std::string WithoutResourceDirective(std::string_view text, const std::string& rcName) {
  std::vector<std::string> lines = SplitKeepingBreaks(text);
  std::erase_if(lines, [&](const std::string& l) {
    std::string t = rtl::Trim(l);
    // The quotes and the closing brace tie the match to the whole last argument: "main.rc" does
    // not match 'submain.rc'.
    return rtl::StartsText("{$R ", t) && rtl::ContainsText(t, rtl::QuotedStr(rcName) + "}");
  });
  return Join(lines);
}

// Reads name and class from the first line that is not blank, and gives an empty result when that
// line is no object header.
TFormDecl ReadFormDecl(std::string_view formText) {
  if (formText.substr(0, 3) == "\xEF\xBB\xBF") formText.remove_prefix(3);
  // TPF0 is the signature of a binary form stream, which has no header line to read.
  if (formText.substr(0, 4) == "TPF0") return {};
  for (auto& line : SplitKeepingBreaks(formText)) {
    std::string t = rtl::Trim(line);
    if (t.empty()) continue;
    size_t space = t.find(' ');
    std::string word = t.substr(0, space);
    if (space == std::string::npos ||
        !(rtl::SameText(word, "object") || rtl::SameText(word, "inherited") || rtl::SameText(word, "inline")))
      return {};
    std::string rest = rtl::Trim(t.substr(space));
    size_t colon = rest.find(':');
    if (colon == std::string::npos) return {};
    std::string cls = rtl::Trim(rest.substr(colon + 1));
    // Cuts off what follows the class, such as the index in "inherited Panel1: TPanel [0]",
    // leaving "TPanel".
    cls = cls.substr(0, cls.find_first_of(" \t["));
    return TFormDecl{rtl::Trim(rest.substr(0, colon)), cls};
  }
  return {};
}

// Replaces everything between the keyword and the semicolon in the first matching line. "Unit Old;
// // x" becomes "Unit New; // x": the keyword's letter case and the text from the semicolon on are
// kept.
std::string WithUnitName(std::string_view text, const std::string& newName) {
  std::vector<std::string> lines = SplitKeepingBreaks(text);
  for (auto& line : lines) {
    std::string indent = Indentation(line);
    std::string_view rest = std::string_view(line).substr(indent.size());
    // The size check makes rest[4] readable, and the blank required there rules out words that
    // merely begin with "unit".
    if (rest.size() > 5 && rtl::SameText(rest.substr(0, 4), "unit") && std::isspace(static_cast<unsigned char>(rest[4]))) {
      size_t semicolon = rest.find(';');
      // A header whose semicolon is not on the same line is passed over and the search goes on.
      if (semicolon == std::string_view::npos) continue;
      line = indent + std::string(rest.substr(0, 4)) + " " + newName + std::string(rest.substr(semicolon));
      return Join(lines);
    }
  }
  return std::string(text);
}

}  // namespace ide::source
