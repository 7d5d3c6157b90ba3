// The project source repair: clause scanning, one-entry edits on the previous text, and the write-back into the
// editor buffer as one undo step.
#include "Zant.MCP.Project.SourceRepair.h"

#include <filesystem>

#include "Zant.MCP.Editor.Anchor.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace SourceRepair {

namespace {

// Restores the layout of a project's uses or contains clause after the IDE has rewritten it. The
// caller captures the source before the IDE changes it, and afterwards a repair function applies
// the one intended change to that earlier clause, splices the result into the IDE's current text
// and writes it back. The text functions work on plain strings and know comments and literals, so
// separators inside those do not count. The editor functions below add the reading and writing of
// the buffer and report the outcome as a note, a code or a flag.
bool IsIdentChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsInlineBlank(char c) { return c == '\t' || c == ' '; }
bool IsBreak(char c) { return c == '\r' || c == '\n'; }

std::string KeywordOf(bool APackage) { return APackage ? "contains" : "uses"; }

// The position after the comment or literal that starts at APos, or APos when none starts there. A line comment
// ends at its LF, which is then read as an ordinary character.
size_t SkipCommentOrLiteral(const std::string& AText, size_t APos) {
  const size_t n = AText.size();
  if (APos >= n) return APos;
  const char c = AText[APos];
  if (c == '/' && APos + 1 < n && AText[APos + 1] == '/') {
    // Stopping at the LF rather than behind it lets callers still see the line break.
    const size_t lf = AText.find('\n', APos);
    return lf == std::string::npos ? n : lf;
  }
  if (c == '{') {
    const size_t close = AText.find('}', APos + 1);
    return close == std::string::npos ? n : close + 1;
  }
  if (c == '(' && APos + 1 < n && AText[APos + 1] == '*') {
    const size_t close = AText.find("*)", APos + 2);
    return close == std::string::npos ? n : close + 2;
  }
  if (c == '\'') {
    // A doubled quote needs no special case: 'it''s' is skipped as two literals that touch, and
    // the scan ends at the same place.
    const size_t close = AText.find('\'', APos + 1);
    return close == std::string::npos ? n : close + 1;
  }
  return APos;
}

// ALimit is inclusive, so the result can be ALimit + 1 when only blanks remain.
size_t SkipBlanks(const std::string& AText, size_t APos, size_t ALimit) {
  while (APos <= ALimit && APos < AText.size() && IsBlank(AText[APos])) ++APos;
  return APos;
}

size_t SkipBlanksAndComments(const std::string& AText, size_t APos, size_t ALimit) {
  for (;;) {
    APos = SkipBlanks(AText, APos, ALimit);
    // A quote ends the skipping, because a literal is content and SkipCommentOrLiteral would step
    // over it.
    if (APos > ALimit || APos >= AText.size() || AText[APos] == '\'') return APos;
    const size_t next = SkipCommentOrLiteral(AText, APos);
    if (next == APos) return APos;
    APos = next;
  }
}

// Commas inside comments and literals do not separate entries: "A {x, y}, B" has one separator.
std::vector<size_t> CommaPositions(const std::string& AText, size_t AFrom, size_t AEnd) {
  std::vector<size_t> commas;
  for (size_t i = AFrom; i < AEnd;) {
    const size_t next = SkipCommentOrLiteral(AText, i);
    if (next != i) {
      i = next;
      continue;
    }
    if (AText[i] == ',') commas.push_back(i);
    ++i;
  }
  return commas;
}

struct TClauseLayout {
  std::vector<size_t> Starts, Ends;  // each entry from Starts[i] to Ends[i] inclusive
  size_t Semicolon = 0;
};

// Divides the clause into entries that touch the separators, with blanks and comments included.
// For "uses A, B;" the entries are 4 to 5 and 7 to 8, with the semicolon at 9. Edits can therefore
// find a comma as Starts[i] - 1 or Ends[i] + 1.
bool GetClauseLayout(const std::string& AText, bool APackage, TClauseLayout& ALayout) {
  size_t kw = 0, semi = 0;
  const std::string keyword = KeywordOf(APackage);
  if (!FindClauseKeyword(AText, keyword, kw, semi)) return false;
  const size_t body = kw + keyword.size();
  const std::vector<size_t> commas = CommaPositions(AText, body, semi);
  ALayout = {};
  ALayout.Semicolon = semi;
  ALayout.Starts.push_back(body);
  for (size_t c : commas) {
    ALayout.Ends.push_back(c - 1);
    ALayout.Starts.push_back(c + 1);
  }
  ALayout.Ends.push_back(semi - 1);
  return true;
}

// Dots belong to the name, so a unit such as "System.SysUtils" is compared as a whole.
size_t NameEnd(const std::string& AText, size_t APos, size_t AEnd) {
  while (APos <= AEnd && APos < AText.size() && (IsIdentChar(AText[APos]) || AText[APos] == '.')) ++APos;
  return APos;
}

bool FindClauseEntry(const std::string& AText, const TClauseLayout& ALayout, const std::string& AName, size_t& AIndex,
                     size_t& ANamePos) {
  for (size_t i = 0; i < ALayout.Starts.size(); ++i) {
    // ANamePos points behind leading comments, which lets the edits leave those comments in place.
    const size_t p = SkipBlanksAndComments(AText, ALayout.Starts[i], ALayout.Ends[i]);
    const size_t e = NameEnd(AText, p, ALayout.Ends[i]);
    if (e > p && rtl::SameText(AText.substr(p, e - p), AName)) {
      AIndex = i;
      ANamePos = p;
      return true;
    }
  }
  return false;
}

// Used when comments stand between the last comma and the entry. The semicolon moves to the
// comma's place and the comments stay behind it: "uses A, {c} B;" becomes "uses A; {c}".
std::string RemoveLastEntryKeepingComments(const std::string& AText, size_t AComma, size_t ANamePos, size_t ASemi) {
  size_t q = ASemi + 1;
  while (q < AText.size() && IsInlineBlank(AText[q])) ++q;
  // A line comment behind the semicolon is treated as part of the removed entry's line.
  if (q + 1 < AText.size() && AText[q] == '/' && AText[q + 1] == '/')
    while (q < AText.size() && !IsBreak(AText[q])) ++q;
  const bool endsLine = q >= AText.size() || IsBreak(AText[q]);
  size_t keptEnd = ANamePos;
  if (endsLine) {
    while (keptEnd > AComma + 1 && IsInlineBlank(AText[keptEnd - 1])) --keptEnd;
    // The entry stood alone on its line. One break is dropped here because the remaining text
    // brings its own, which avoids an empty line.
    if (keptEnd > AComma + 1 && AText[keptEnd - 1] == '\n') {
      --keptEnd;
      if (keptEnd > AComma + 1 && AText[keptEnd - 1] == '\r') --keptEnd;
    }
  } else {
    // More code follows on the same line, so everything behind the semicolon is kept, blanks
    // included.
    q = ASemi + 1;
  }
  return AText.substr(0, AComma) + ";" + AText.substr(AComma + 1, keptEnd - AComma - 1) + AText.substr(q);
}

}  // namespace

// Finds the first occurrence of the keyword as a whole word outside comments and literals, then
// the first semicolon after it by the same rule. Without a semicolon the result is false, although
// AKeywordPos may already have been set.
bool FindClauseKeyword(const std::string& AText, const std::string& AKeyword, size_t& AKeywordPos, size_t& ASemicolon) {
  bool found = false;
  for (size_t i = 0; i < AText.size();) {
    const size_t next = SkipCommentOrLiteral(AText, i);
    if (next != i) {
      i = next;
      continue;
    }
    const char c = AText[i];
    if (found && c == ';') {
      ASemicolon = i;
      return true;
    }
    if (!found && IsIdentChar(c) && (i == 0 || !IsIdentChar(AText[i - 1]))) {
      size_t j = i;
      while (j < AText.size() && IsIdentChar(AText[j])) ++j;
      if (rtl::SameText(AText.substr(i, j - i), AKeyword)) {
        AKeywordPos = i;
        found = true;
      }
      // Jumping over the whole word prevents a match in the middle of a longer identifier.
      i = j;
      continue;
    }
    ++i;
  }
  return false;
}

// The range is inclusive and takes in a line comment behind the semicolon, so that comment moves
// with the clause when it is spliced.
bool FindClause(const std::string& AText, bool APackage, size_t& AStart, size_t& AEnd) {
  size_t semi = 0;
  if (!FindClauseKeyword(AText, KeywordOf(APackage), AStart, semi)) return false;
  size_t q = semi + 1;
  while (q < AText.size() && IsInlineBlank(AText[q])) ++q;
  if (q + 1 < AText.size() && AText[q] == '/' && AText[q + 1] == '/')
    while (q < AText.size() && !IsBreak(AText[q])) ++q;
  // "uses A; // x" ends at the "x", but in "uses A; var" the range stops at the semicolon, because
  // the rest is not part of the clause.
  AEnd = q >= AText.size() || IsBreak(AText[q]) ? q - 1 : semi;
  return true;
}

bool SpliceClause(const std::string& ATarget, const std::string& ASource, bool APackage, std::string& AOut) {
  size_t ts = 0, te = 0, ss = 0, se = 0;
  // On failure AOut holds the unchanged target, not a partial text.
  AOut = ATarget;
  if (!FindClause(ATarget, APackage, ts, te) || !FindClause(ASource, APackage, ss, se)) return false;
  AOut = ATarget.substr(0, ts) + ASource.substr(ss, se - ss + 1) + ATarget.substr(te + 1);
  return true;
}

bool InsertClauseEntry(const std::string& AText, bool APackage, const std::string& AEntry, std::string& AOut) {
  size_t kw = 0, semi = 0;
  if (!FindClauseKeyword(AText, KeywordOf(APackage), kw, semi)) return false;
  // The line that holds the semicolon decides the layout, as the new entry goes directly in front
  // of that semicolon.
  const size_t lf = AText.rfind('\n', semi);
  const size_t lineStart = lf == std::string::npos ? 0 : lf + 1;
  size_t indentEnd = lineStart;
  while (indentEnd < semi && IsInlineBlank(AText[indentEnd])) ++indentEnd;
  const std::string indent = AText.substr(lineStart, indentEnd - lineStart);
  // If the keyword is on an earlier line, the clause is spread out and the entry gets its own line
  // with the same indent: "  B;" becomes "  B," and "  C;". On one line "uses A;" becomes "uses A,
  // C;".
  const std::string insertion = kw < lineStart ? ",\r\n" + indent + AEntry : ", " + AEntry;
  AOut = AText.substr(0, semi) + insertion + AText.substr(semi);
  return true;
}

bool RemoveClauseEntry(const std::string& AText, bool APackage, const std::string& AUnitName, std::string& AOut) {
  TClauseLayout layout;
  size_t index = 0, namePos = 0;
  // Removing the only entry is refused, since a clause without entries is not valid Delphi.
  if (!GetClauseLayout(AText, APackage, layout) || layout.Starts.size() < 2 ||
      !FindClauseEntry(AText, layout, AUnitName, index, namePos))
    return false;
  size_t cutStart = 0, cutEnd = 0;  // [cutStart, cutEnd)
  const bool last = index + 1 == layout.Starts.size();
  if (!last) {
    // Cutting starts at the name, so comments in front of it survive. For "uses A, B;" without A
    // the cut is [5, 8), which leaves "uses B;".
    cutStart = namePos;
    cutEnd = layout.Ends[index] + 2;  // through the comma
    while (cutEnd < layout.Semicolon && IsInlineBlank(AText[cutEnd])) ++cutEnd;
  } else {
    const size_t comma = layout.Starts[index] - 1;
    // Anything but blanks between the comma and the name is a comment, and a plain cut from the
    // comma would delete it.
    for (size_t p = comma + 1; p < namePos; ++p)
      if (!IsBlank(AText[p])) {
        AOut = RemoveLastEntryKeepingComments(AText, comma, namePos, layout.Semicolon);
        return true;
      }
    // The last entry goes together with the comma before it, and the semicolon stays: "uses A, B;"
    // becomes "uses A;".
    cutStart = comma;
    cutEnd = layout.Semicolon;
  }
  size_t back = cutStart;
  while (back > 0 && IsInlineBlank(AText[back - 1])) --back;
  // When the cut reaches from the line's indent to its break, the whole line is removed, or an
  // empty one would remain. A comment behind the comma prevents this and stays on its line.
  if (back > 0 && AText[back - 1] == '\n' && cutEnd < AText.size() && IsBreak(AText[cutEnd])) {
    cutStart = back;
    if (cutEnd < AText.size() && AText[cutEnd] == '\r') ++cutEnd;
    if (cutEnd < AText.size() && AText[cutEnd] == '\n') ++cutEnd;
  }
  AOut = AText.substr(0, cutStart) + AText.substr(cutEnd);
  return true;
}

// Replaces the name, its "in" path and a form comment, while comments before the name stay. "OldU
// in 'OldU.pas' {Form1}" with the entry "NewU in 'NewU.pas'" becomes "NewU in 'NewU.pas' {Form1}".
bool RenameClauseEntry(const std::string& AText, bool APackage, const std::string& AOldUnit,
                       const std::string& ANewEntry, std::string& AOut) {
  TClauseLayout layout;
  size_t index = 0, namePos = 0;
  if (!GetClauseLayout(AText, APackage, layout) || !FindClauseEntry(AText, layout, AOldUnit, index, namePos))
    return false;
  const size_t entryEnd = layout.Ends[index];
  size_t replacedEnd = NameEnd(AText, namePos, entryEnd);
  size_t p = SkipBlanks(AText, replacedEnd, entryEnd);
  // "in" must be a whole word here; otherwise only the name is replaced.
  if (p + 1 <= entryEnd && rtl::SameText(AText.substr(p, 2), "in") &&
      (p + 2 > entryEnd || !IsIdentChar(AText[p + 2]))) {
    size_t q = SkipBlanks(AText, p + 2, entryEnd);
    if (q <= entryEnd && AText[q] == '\'') {
      for (size_t r = q + 1; r <= entryEnd; ++r) {
        if (AText[r] != '\'') continue;
        // A doubled quote is part of the path and does not end it.
        if (r + 1 <= entryEnd && AText[r + 1] == '\'') {
          ++r;
          continue;
        }
        replacedEnd = r + 1;
        break;
      }
    }
  }
  std::string formComment;
  size_t f = replacedEnd;
  while (f <= entryEnd && IsInlineBlank(AText[f])) ++f;
  // A brace followed by "$" is a compiler directive and must not be carried along as a form
  // comment.
  if (f + 1 <= entryEnd && AText[f] == '{' && AText[f + 1] != '$') {
    const size_t close = AText.find('}', f);
    if (close != std::string::npos && close <= entryEnd) {
      formComment = AText.substr(f, close - f + 1);
      replacedEnd = close + 1;
    }
  }
  std::string entry = ANewEntry;
  // The old comment is added only if the new entry has none, so it cannot appear twice.
  if (!formComment.empty() && entry.find('{') == std::string::npos) entry += " " + formComment;
  AOut = AText.substr(0, namePos) + entry + AText.substr(replacedEnd);
  return true;
}

namespace {

// The quoted strings of a directive's text ("'a.res' 'a.rc'"), '' read as one quote; false when anything else
// stands between them.
bool QuotedArguments(const std::string& AText, std::vector<std::string>& AArgs) {
  size_t i = 0;
  const size_t n = AText.size();
  for (;;) {
    while (i < n && IsBlank(AText[i])) ++i;
    // Reaching the end between arguments is success, even with none found; the caller checks the
    // count.
    if (i == n) return true;
    if (AText[i] != '\'') return false;
    std::string arg;
    for (++i;; ++i) {
      // The literal is not closed. AArgs may already hold earlier arguments, so it counts only
      // when the result is true.
      if (i == n) return false;
      if (AText[i] != '\'') {
        arg += AText[i];
      } else if (i + 1 < n && AText[i + 1] == '\'') {
        arg += '\'';
        ++i;
      } else {
        break;
      }
    }
    ++i;
    AArgs.push_back(std::move(arg));
  }
}

// Makes a path from the project source comparable with a file name on disk: "res\a.rc" under "/p"
// becomes "/p/res/a.rc". An absolute path ignores ADir.
std::string NativeJoin(const std::string& ADir, std::string APath) {
  for (char& c : APath)
    if (c == '\\') c = '/';
  return rtl::ExpandFileName(std::filesystem::path(APath).is_absolute() ? APath : rtl::CombinePath(ADir, APath));
}

// As the IDE writes a path into the project source: relative to its folder, with "\\".
std::string IdeRelative(const std::string& ADir, const std::string& AFile) {
  std::string relative = std::filesystem::path(AFile).lexically_relative(ADir).string();
  // lexically_relative gives an empty path when no relative form exists, so the full name is used.
  if (relative.empty()) relative = AFile;
  for (char& c : relative)
    if (c == '/') c = '\\';
  return relative;
}

}  // namespace

bool RenameResourceDirectives(const std::string& AText, const std::string& ADir, const std::string& AOldFile,
                              const std::string& ANewFile, std::string& AOut) {
  AOut.clear();
  bool changed = false;
  // Marks how far AText has been copied to AOut; text between two replaced directives is taken
  // over unchanged.
  size_t copied = 0;
  for (size_t i = 0; i < AText.size();) {
    const size_t next = SkipCommentOrLiteral(AText, i);
    if (next == i) {
      ++i;
      continue;
    }
    // A brace comment that is a {$R ...} directive with a resource and a script.
    if (AText[i] == '{' && next - i > 4 && rtl::SameText(AText.substr(i, 3), "{$R") && IsBlank(AText[i + 3]) &&
        AText[next - 1] == '}') {
      std::vector<std::string> args;
      // Offset 4 skips "{$R" and the blank behind it. A directive with a single argument, such as
      // {$R *.res}, fails the count or the quote test and is kept.
      if (QuotedArguments(AText.substr(i + 4, next - 1 - (i + 4)), args) && args.size() == 2 &&
          rtl::SameText(NativeJoin(ADir, args[1]), rtl::ExpandFileName(AOldFile))) {
        const std::string oldStem = rtl::ChangeFileExt(rtl::ExtractFileName(AOldFile), "");
        std::string res = args[0];
        // The resource follows the script only if the two shared a name: 'old.res' 'old.rc'
        // becomes 'new.res' 'new.rc', while a resource named differently keeps its name.
        if (rtl::SameText(rtl::ChangeFileExt(res, ""), oldStem))
          res = rtl::ChangeFileExt(rtl::ExtractFileName(ANewFile), ".res");
        AOut += AText.substr(copied, i - copied);
        AOut += "{$R " + rtl::QuotedStr(res) + " " + rtl::QuotedStr(IdeRelative(ADir, ANewFile)) + "}";
        copied = next;
        changed = true;
      }
    }
    i = next;
  }
  AOut += AText.substr(copied);
  return changed;
}

std::string FindEntryLine(const std::string& AText, const std::string& AUnitName) {
  for (const std::string& raw : Anchor::SplitLines(AText)) {
    const std::string line = rtl::Trim(raw);
    if (line.size() < AUnitName.size() || !rtl::SameText(line.substr(0, AUnitName.size()), AUnitName)) continue;
    // The name must end here, or "Unit1" would also find "Unit10" or "Unit1.Sub".
    if (line.size() > AUnitName.size() && (IsIdentChar(line[AUnitName.size()]) || line[AUnitName.size()] == '.'))
      continue;
    // A line comment behind the entry is not part of it (the IDE keeps the one that followed the clause).
    size_t end = line.size();
    // Tracking the quotes keeps a "//" inside a quoted path from being taken for a comment.
    for (size_t i = 0, quote = 0; i + 1 < line.size(); ++i) {
      if (line[i] == '\'') quote ^= 1;
      if (!quote && line[i] == '/' && line[i + 1] == '/') {
        end = i;
        break;
      }
    }
    while (end > 0 && (line[end - 1] == '\t' || line[end - 1] == ' ' || line[end - 1] == ',' || line[end - 1] == ';'))
      --end;
    return line.substr(0, end);
  }
  return {};
}

// Reduces a clause to a form for comparison, without comments and blanks and in upper case, so
// that only a change of the entries shows. "uses A, {x} B;" and "USES a,b;" both give "USESA,B;".
std::string StripClause(const std::string& AText) {
  std::string out;
  for (size_t i = 0; i < AText.size();) {
    // Literals are copied whole before the comment test, because SkipCommentOrLiteral would skip
    // them too and a changed path would go unnoticed.
    if (AText[i] == '\'') {
      const size_t next = SkipCommentOrLiteral(AText, i);
      out += AText.substr(i, next - i);
      i = next;
      continue;
    }
    const size_t next = SkipCommentOrLiteral(AText, i);
    if (next != i) {
      i = next;
      continue;
    }
    if (!IsBlank(AText[i])) out += AText[i];
    ++i;
  }
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace SourceRepair

namespace {

using namespace SourceRepair;

const char* const RewriteNote = " | NOTE: the IDE rewrote the uses clause of the project source";
const std::string MissingFromIde = std::string(RewriteNote) +
                                   "; its previous text could not be restored because the uses/contains clause is "
                                   "missing from the IDE's text - check the clause";

bool IsPackageEditor(const TSourceEditor& AEditor) {
  return rtl::SameText(rtl::ExtractFileExt(AEditor->GetFileName()), ".dpk");
}

std::string ClauseText(const std::string& AText, bool APackage) {
  size_t s = 0, e = 0;
  return FindClause(AText, APackage, s, e) ? AText.substr(s, e - s + 1) : std::string();
}

// ACurrent must be the text the buffer holds at this moment, as the positions to delete are
// computed from it.
void WriteBackSource(const TSourceEditor& AEditor, const std::string& ACurrent, const std::string& ANew) {
  const int32_t newStart = Anchor::ContentStart(ANew) - 1;
  const std::string body =
      ANew.substr(static_cast<size_t>(newStart), static_cast<size_t>(Anchor::ContentEnd(ANew) - newStart));
  IntfPtr<ota::IOTAEditWriter> writer = AEditor->CreateUndoableWriter();
  // The writer moves forward through the old text, so the order is fixed: keep what precedes the
  // content, delete the old content, insert the new.
  writer->CopyTo(Anchor::ContentStart(ACurrent) - 1);
  writer->DeleteTo(Anchor::ContentEnd(ACurrent));
  writer->Insert(body.c_str());
}

// As the IDE writes a path into the project source: relative to the source's folder, with "\\".
std::string DefaultEntry(const TSourceEditor& AEditor, const std::string& AFile) {
  std::string relative =
      std::filesystem::path(AFile).lexically_relative(rtl::ExtractFileDir(AEditor->GetFileName())).string();
  if (relative.empty()) relative = AFile;
  for (char& c : relative)
    if (c == '/') c = '\\';
  // For example "Main in 'src\Main.pas'" for a file in the sub-folder "src".
  return rtl::ChangeFileExt(rtl::ExtractFileName(AFile), "") + " in '" + relative + "'";
}

}  // namespace

TSourceEditor FindProjectSourceEditor(const IntfPtr<ota::IOTAModule>& AProject) {
  if (!AProject) return nullptr;
  for (int i = 0; i < AProject->GetModuleFileCount(); ++i) {
    TSourceEditor e = AProject->GetModuleFileEditor(i).As<ota::IOTASourceEditor>();
    if (!e) continue;
    const std::string ext = rtl::ExtractFileExt(e->GetFileName());
    if (rtl::SameText(ext, ".dpr") || rtl::SameText(ext, ".dpk")) return e;
  }
  return nullptr;
}

TSourceEditor OpenProjectSourceEditor(const IntfPtr<ota::IOTAProject>& AProject) {
  if (TSourceEditor e = FindProjectSourceEditor(AProject)) return e;
  if (!AProject || AProject->GetModuleCount() == 0) return nullptr;
  // The first module is taken as the project source only if its extension says so.
  IntfPtr<ota::IOTAModuleInfo> main = AProject->GetModule(0);
  const std::string ext = main ? rtl::ExtractFileExt(main->GetFileName()) : std::string();
  if (!rtl::SameText(ext, ".dpr") && !rtl::SameText(ext, ".dpk")) return nullptr;
  IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>();
  if (!actions || !actions->OpenFile(main->GetFileName())) return nullptr;
  // OpenFile reports only success, so the editor is looked up again through the project.
  return FindProjectSourceEditor(AProject);
}

// Must run before the IDE changes the project; the result is what the repair functions expect as
// APrevious. An empty text makes them do nothing.
std::string CaptureProjectSource(const TSourceEditor& AEditor, int32_t& AConverted) {
  AConverted = 0;
  if (!AEditor) return {};
  // The conversion comes before the reading, so the captured text has the same line breaks as the
  // buffer the IDE goes on to change.
  AConverted = EnsureCRLF(AEditor);
  return Anchor::ReadBufferText(AEditor);
}

std::string LineEndingNote(int32_t AConverted) {
  if (AConverted <= 0) return {};
  return rtl::Format(
      " | NOTE: the project source had %d line break(s) that were not CRLF - it was converted to CRLF before the IDE "
      "changed it (the IDE miscalculates its write positions in such a file); its undo history is cleared",
      AConverted);
}

std::string RepairAfterAdd(const TSourceEditor& AEditor, const std::string& AAddedFile, const std::string& APrevious) {
  if (!AEditor || APrevious.empty()) return {};
  const std::string current = Anchor::ReadBufferText(AEditor);
  if (current == APrevious) return {};
  const bool package = IsPackageEditor(AEditor);
  // The entry as the IDE wrote it is preferred, since it can carry a form comment that
  // DefaultEntry does not know.
  std::string entry = FindEntryLine(current, rtl::ChangeFileExt(rtl::ExtractFileName(AAddedFile), ""));
  if (entry.empty()) entry = DefaultEntry(AEditor, AAddedFile);
  std::string rebuilt, spliced;
  // The entry goes into the earlier text, which still has its comments and blank lines; only its
  // clause is then moved into the current text.
  if (!InsertClauseEntry(APrevious, package, entry, rebuilt))
    return std::string(RewriteNote) +
           "; its previous text could not be restored because no uses/contains clause was found in it - check the "
           "clause";
  if (!SpliceClause(current, rebuilt, package, spliced)) return MissingFromIde;
  // The IDE's clause already equals the rebuilt one, so no undo step is created and no note is
  // returned.
  if (spliced == current) return {};
  WriteBackSource(AEditor, current, spliced);
  return std::string(RewriteNote) +
         " (comments and blank lines in it do not survive that); its previous text was written back with the new "
         "entry inserted - the rest of the file stays as the IDE left it, e.g. the Application.CreateForm line it "
         "adds for an auto-created form";
}

std::string RepairAfterRemove(const TSourceEditor& AEditor, const std::string& ARemovedFile,
                              const std::string& APrevious) {
  if (!AEditor || APrevious.empty()) return {};
  const std::string current = Anchor::ReadBufferText(AEditor);
  if (current == APrevious) return {};
  const bool package = IsPackageEditor(AEditor);
  std::string rebuilt, spliced;
  // Fails for a sole entry as well as for a missing one, which is why the message names both.
  if (!RemoveClauseEntry(APrevious, package, rtl::ChangeFileExt(rtl::ExtractFileName(ARemovedFile), ""), rebuilt))
    return std::string(RewriteNote) +
           "; its previous text could not be restored - either the entry was the ONLY one in the clause, or no "
           "uses/contains clause with that entry was found";
  if (!SpliceClause(current, rebuilt, package, spliced)) return MissingFromIde;
  if (spliced == current) return {};
  WriteBackSource(AEditor, current, spliced);
  return std::string(RewriteNote) +
         " (comments and blank lines in it do not survive that); its previous text was written back with the entry "
         "removed - the rest of the file stays as the IDE left it, e.g. without the Application.CreateForm line of a "
         "removed auto-created form";
}

// For changes that should leave the clause alone. The earlier clause is put back only if the
// entries are still the same; otherwise the IDE's version stays and the note asks for a check.
std::string RepairUnrelatedRewrite(const TSourceEditor& AEditor, const std::string& APrevious) {
  if (!AEditor || APrevious.empty()) return {};
  const std::string current = Anchor::ReadBufferText(AEditor);
  if (current == APrevious) return {};
  const bool package = IsPackageEditor(AEditor);
  size_t s = 0, e = 0;
  if (!FindClause(APrevious, package, s, e)) return {};
  if (!FindClause(current, package, s, e)) return MissingFromIde;
  const std::string before = ClauseText(APrevious, package), after = ClauseText(current, package);
  if (before == after) return {};
  // The texts differ, so this decides whether only the layout changed. Writing back after a real
  // change would undo what the IDE did to the entries.
  if (StripClause(before) != StripClause(after))
    return std::string(RewriteNote) +
           " and changed its entries, although the file is no entry in it; the clause was left as the IDE wrote it - "
           "check it";
  std::string spliced;
  if (!SpliceClause(current, APrevious, package, spliced))
    return std::string(RewriteNote) + "; its previous text could not be restored - check the clause";
  WriteBackSource(AEditor, current, spliced);
  return std::string(RewriteNote) +
         " (comments and blank lines in it do not survive that), although the file is no entry in it; its previous "
         "text was written back unchanged - the rest of the file stays as the IDE left it, e.g. the {$R} directive of "
         "a .rc";
}

// Returns 0 when nothing had to be written, 1 when the earlier clause was written back with the
// new name, and 2 when it could not be rebuilt or spliced.
int32_t RepairAfterRename(const TSourceEditor& AEditor, const std::string& AOldFile, const std::string& ANewFile,
                          const std::string& APrevious) {
  if (!AEditor || APrevious.empty()) return 0;
  const std::string current = Anchor::ReadBufferText(AEditor);
  if (current == APrevious) return 0;
  const bool package = IsPackageEditor(AEditor);
  std::string entry = FindEntryLine(current, rtl::ChangeFileExt(rtl::ExtractFileName(ANewFile), ""));
  if (entry.empty()) entry = DefaultEntry(AEditor, ANewFile);
  std::string rebuilt, spliced;
  // The old name is looked up in the earlier text, which does not have the new one yet.
  if (!RenameClauseEntry(APrevious, package, rtl::ChangeFileExt(rtl::ExtractFileName(AOldFile), ""), entry, rebuilt))
    return 2;
  if (!SpliceClause(current, rebuilt, package, spliced)) return 2;
  if (spliced == current) return 0;
  WriteBackSource(AEditor, current, spliced);
  return 1;
}

// Works on the current buffer text, not on a captured one, and writes only when a directive named
// the old script; otherwise the buffer and its undo history stay untouched.
bool RenameResourceDirective(const TSourceEditor& AEditor, const std::string& AOldFile, const std::string& ANewFile) {
  if (!AEditor) return false;
  const std::string current = Anchor::ReadBufferText(AEditor);
  std::string renamed;
  if (!RenameResourceDirectives(current, rtl::ExtractFileDir(AEditor->GetFileName()), AOldFile, ANewFile, renamed))
    return false;
  WriteBackSource(AEditor, current, renamed);
  return true;
}

}  // namespace zant::mcp
