// Finding and editing the form class's fields and handlers in a unit's text.
#include "ide/FormUnit.h"

#include <cctype>
#include <initializer_list>

#include "rtl/Strings.h"

namespace ide::formunit {

namespace {

// The cast matters: isalnum is undefined for negative values, which bytes above 127 become where
// char is signed.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Lowers ASCII letters only and keeps the length, so an offset found in the lowered copy is valid
// in the source as well. The searches below depend on that.
std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The line that starts at pos: its end (before the break) and the start of the next line.
struct TLine {
  size_t Start = 0, End = 0, Next = 0;
};
// CR LF, a lone LF and a lone CR each count as one break. For "ab\r\nc" from 0, End is 2 and Next
// is 4; on a last line without a break, Next equals End.
TLine LineAt(const std::string& s, size_t pos) {
  TLine l{pos, pos, pos};
  while (l.End < s.size() && s[l.End] != '\r' && s[l.End] != '\n') ++l.End;
  l.Next = l.End;
  if (l.Next < s.size() && s[l.Next] == '\r') ++l.Next;
  if (l.Next < s.size() && s[l.Next] == '\n') ++l.Next;
  return l;
}

std::string TrimmedLine(const std::string& lower, const TLine& l) {
  return rtl::Trim(lower.substr(l.Start, l.End - l.Start));
}

// Matches whole words only: "public" and "end;" fit their words, "publicname" does not fit
// "public". The comparison is case-sensitive, so callers pass lowered text.
bool StartsWithWord(const std::string& text, const std::string& word) {
  return text.compare(0, word.size(), word) == 0 && (text.size() == word.size() || !IsIdentChar(text[word.size()]));
}

bool IsVisibility(const std::string& t) {
  for (const char* k : {"private", "protected", "public", "published", "strict", "automated"})
    if (StartsWithWord(t, k)) return true;
  return false;
}

// "class" is in the list for lines such as "class procedure" and "class var", which close the run
// of fields as well.
bool IsMemberHeading(const std::string& t) {
  for (const char* k : {"procedure", "function", "constructor", "destructor", "class", "property"})
    if (StartsWithWord(t, k)) return true;
  return false;
}

bool IsComment(const std::string& t) { return t.rfind("//", 0) == 0 || t.rfind("{", 0) == 0 || t.rfind("(*", 0) == 0; }

// The field a trimmed line declares alone ("btnok: tbutton;"), lower-cased; empty for other lines.
std::string FieldNameOf(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && IsIdentChar(t[i])) ++i;
  if (i == 0) return {};
  size_t j = i;
  while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
  // The colon has to follow the first name directly or after blanks, so "a, b: integer" yields
  // nothing, and ":=" is turned down as an assignment.
  if (j >= t.size() || t[j] != ':' || (j + 1 < t.size() && t[j + 1] == '=')) return {};
  return t.substr(0, i);
}

std::string IndentOf(const std::string& s, const TLine& l) {
  size_t i = l.Start;
  while (i < l.End && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(l.Start, i - l.Start);
}

// The result of one pass over a class: its span, the single-field lines of its first section and
// the indentation for new lines. The default indent applies when that section holds no declaration
// line.
struct TScan {
  TClassSpan Span;
  std::vector<TLine> Fields;  // lines of the first section that declare fields
  std::string Indent = "    ";
};

// Looks for the class name followed by "=" and "class", then reads the body line by line up to the
// first line starting with "end". The offsets index the source as passed in, so they go stale with
// the first edit.
TScan Scan(const std::string& source, const std::string& className) {
  TScan scan;
  const std::string lower = Lower(source), cls = Lower(className);
  // An empty name would match at each position.
  if (cls.empty()) return scan;
  for (size_t at = lower.find(cls); at != std::string::npos; at = lower.find(cls, at + 1)) {
    // Rejects a longer name that ends in this one. A longer name that begins with it fails below,
    // where "=" must come next after blanks: searching "tform1" in "tform10 = class" meets "0".
    if (at > 0 && IsIdentChar(lower[at - 1])) continue;
    size_t p = at + cls.size();
    auto skip = [&] {
      while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    };
    skip();
    if (p >= lower.size() || lower[p] != '=') continue;
    ++p;
    skip();
    if (lower.compare(p, 5, "class") != 0 || (p + 5 < lower.size() && IsIdentChar(lower[p + 5]))) continue;
    TLine header = LineAt(source, lower.rfind('\n', at) == std::string::npos ? 0 : lower.rfind('\n', at) + 1);
    TClassSpan& span = scan.Span;
    // The body begins on the line after the one that holds the class name.
    span.Body = header.Next;
    bool fieldsDone = false, sectionDone = false, indentSet = false;
    for (size_t pos = span.Body; pos < source.size();) {
      TLine l = LineAt(source, pos);
      const std::string t = TrimmedLine(lower, l);
      pos = l.Next;
      if (l.Next == l.Start) break;
      if (t.empty() || IsComment(t)) continue;
      if (StartsWithWord(t, "end")) {
        // End is the start of the "end" line, before its indentation, so text inserted there forms
        // lines of its own. Without an earlier heading, the ends of the fields and of the first
        // section fall here too.
        span.End = l.Start;
        if (!fieldsDone) span.FieldsEnd = l.Start;
        if (!sectionDone) span.SectionEnd = l.Start;
        span.Found = true;
        return scan;
      }
      if (IsVisibility(t)) {
        if (!fieldsDone) span.FieldsEnd = l.Start;
        if (!sectionDone) span.SectionEnd = l.Start;
        fieldsDone = sectionDone = true;
        continue;
      }
      if (sectionDone) continue;
      // The first declaration sets the indentation, so that inserted lines align with the existing
      // ones.
      if (!indentSet) {
        scan.Indent = IndentOf(source, l);
        indentSet = true;
      }
      if (IsMemberHeading(t)) {
        if (!fieldsDone) span.FieldsEnd = l.Start;
        // A method closes the fields but not the section: new fields go before the methods, new
        // methods at the section's end.
        fieldsDone = true;
        continue;
      }
      if (!fieldsDone && !FieldNameOf(t).empty()) scan.Fields.push_back(l);
    }
    // The text ran out before an "end", so a fresh scan is returned instead of a half-filled span.
    return TScan{};
  }
  return scan;
}

// The pointer leads into scan.Fields and holds only as long as the scan does.
const TLine* FindField(const std::string& source, const TScan& scan, const std::string& name) {
  const std::string lower = Lower(source), want = Lower(name);
  for (const TLine& l : scan.Fields)
    if (FieldNameOf(TrimmedLine(lower, l)) == want) return &l;
  return nullptr;
}

}  // namespace

TClassSpan FindClass(const std::string& source, const std::string& className) {
  return Scan(source, className).Span;
}

std::string LineBreakOf(const std::string& source) {
  // One CR LF anywhere is enough for inserted lines to use CR LF.
  return source.find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

std::vector<TTextEdit> AddField(const std::string& source, const std::string& className, const std::string& name,
                                const std::string& typeName) {
  const TScan scan = Scan(source, className);
  // An empty list means there is nothing to insert: no such class, no name, or a field of that
  // name in any letter case. The source itself is not altered here; the edits are handed to the
  // caller.
  if (!scan.Span.Found || name.empty() || FindField(source, scan, name)) return {};
  // New fields follow the last one found, which keeps them in the order they were added. With none
  // yet, the line goes where the fields would end.
  const size_t at = scan.Fields.empty() ? scan.Span.FieldsEnd : scan.Fields.back().Next;
  return {{at, 0, scan.Indent + name + ": " + typeName + ";" + LineBreakOf(source)}};
}

std::vector<TTextEdit> RemoveField(const std::string& source, const std::string& className, const std::string& name) {
  const TScan scan = Scan(source, className);
  const TLine* line = scan.Span.Found ? FindField(source, scan, name) : nullptr;
  if (!line) return {};
  // The whole line goes with its break, so no blank line stays behind; a comment at its end goes
  // too.
  return {{line->Start, line->Next - line->Start, ""}};
}

std::vector<TTextEdit> RenameField(const std::string& source, const std::string& className, const std::string& from,
                                   const std::string& to) {
  const TScan scan = Scan(source, className);
  // A name already taken by another field line is refused, as the class would otherwise declare it
  // twice.
  if (!scan.Span.Found || FindField(source, scan, to)) return {};
  const TLine* line = FindField(source, scan, from);
  if (!line) return {};
  // Only the name is replaced, and the indentation, type and trailing text stay. Renaming
  // "Button1: TButton;" replaces 7 characters from the "B".
  size_t start = line->Start;
  while (start < line->End && (source[start] == ' ' || source[start] == '\t')) ++start;
  size_t end = start;
  while (end < line->End && IsIdentChar(source[end])) ++end;
  return {{start, end - start, to}};
}

bool MethodExists(const std::string& source, const std::string& className, const std::string& name) {
  const TScan scan = Scan(source, className);
  if (!scan.Span.Found || name.empty()) return false;
  const std::string lower = Lower(source), want = Lower(name);
  // Covers the whole body, not just the first section. Declarations are matched by the line they
  // begin on.
  for (size_t pos = scan.Span.Body; pos < scan.Span.End;) {
    TLine l = LineAt(source, pos);
    pos = l.Next;
    std::string t = TrimmedLine(lower, l);
    // Takes "class" off, so that "class procedure" is recognised by the word behind it.
    if (StartsWithWord(t, "class")) t = rtl::Trim(t.substr(5));
    for (const char* kind : {"procedure", "function"}) {
      if (!StartsWithWord(t, kind)) continue;
      const std::string rest = rtl::Trim(t.substr(std::string(kind).size()));
      // A whole-word match: looking for "Click" does not find "ClickAll".
      if (StartsWithWord(rest, want)) return true;
    }
  }
  return false;
}

namespace {

// The class body as words and marks, comments, strings and attributes left out.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  // Depth of square brackets, whose content yields no tokens. A stray "]" leaves the depth at 0,
  // so it cannot hide what follows.
  int brackets = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '{') {
      const size_t end = text.find('}', i);
      // An unclosed comment swallows the rest of the text, so the loop still ends.
      i = end == std::string::npos ? text.size() : end + 1;
    } else if (c == '(' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*)", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '\'') {
      // A doubled quote inside a string reads as two strings side by side, which are skipped just
      // the same. At an unclosed string the index may pass the end by one, which the loop
      // condition allows for.
      for (++i; i < text.size() && text[i] != '\'';) ++i;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '[' || c == ']') {
      brackets += c == '[' ? 1 : (brackets > 0 ? -1 : 0);
      ++i;
    } else if (IsIdentChar(c) || c == '&') {
      size_t j = i + 1;
      while (j < text.size() && IsIdentChar(text[j])) ++j;
      // The escaping "&" is left out, so "&End" becomes "End" and compares equal to the plain
      // name.
      if (brackets == 0) tokens.push_back(text.substr(c == '&' ? i + 1 : i, j - i - (c == '&' ? 1 : 0)));
      i = j;
    } else {
      // Other characters become tokens of one character, so ":=" arrives as ":" and "=".
      if (brackets == 0) tokens.emplace_back(1, c);
      ++i;
    }
  }
  return tokens;
}

bool IsOneOf(const std::string& t, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (rtl::SameText(t, w)) return true;
  return false;
}

// One declaration of the class body: what it declares and, for a method, the tokens after its name.
struct TDecl {
  TMember Kind = TMember::None;
  std::vector<std::string> Names;
  std::vector<std::string> Rest;
};

// Works on tokens instead of lines, so wrapped declarations and groups such as "A, B: Integer" are
// understood, unlike in Scan. The sections of the class are read alike.
std::vector<TDecl> Declarations(const std::string& source, const std::string& className) {
  std::vector<TDecl> decls;
  const TClassSpan span = FindClass(source, className);
  if (!span.Found) return decls;
  const std::vector<std::string> tokens = Tokens(source.substr(span.Body, span.End - span.Body));
  for (size_t i = 0; i < tokens.size();) {
    // One declaration runs to the ";" outside parentheses.
    size_t end = i;
    // The depth keeps the semicolons of a parameter list inside: "procedure P(A: Integer; B:
    // Char);" is one declaration.
    for (int depth = 0; end < tokens.size() && !(depth == 0 && tokens[end] == ";"); ++end)
      depth += tokens[end] == "(" ? 1 : tokens[end] == ")" ? -1 : 0;
    std::vector<std::string> d(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                               tokens.begin() + static_cast<std::ptrdiff_t>(end));
    i = end + 1;
    size_t k = 0;
    // Headings have no ";" of their own, so they arrive glued to the next declaration: "private
    // FCount : Integer" starts at FCount.
    while (k < d.size() && IsOneOf(d[k], {"private", "protected", "public", "published", "automated", "strict", "class",
                                          "var", "threadvar", "const", "type"}))
      ++k;
    if (k >= d.size()) continue;
    TDecl decl;
    if (IsOneOf(d[k], {"procedure", "function", "constructor", "destructor", "operator", "property"})) {
      // "function IFoo.Bar = Baz" maps an interface's method; it declares no name of the class.
      if (k + 1 >= d.size() || (k + 2 < d.size() && d[k + 2] == ".")) continue;
      decl.Kind = rtl::SameText(d[k], "property") ? TMember::Property : TMember::Method;
      decl.Names.push_back(d[k + 1]);
      // The check above ensures a name at k + 1, so this range is empty at worst. For methods it
      // holds the parameters and the result type.
      decl.Rest.assign(d.begin() + static_cast<std::ptrdiff_t>(k + 2), d.end());
    } else {
      // "a, b: Integer", "X = 5", "TKind = (...)": the names before ":" or "=".
      size_t j = k;
      for (; j < d.size() && d[j] != ":" && d[j] != "="; ++j)
        if (d[j] != ",") decl.Names.push_back(d[j]);
      // Directives behind a method's ";", such as "override", come as pieces of their own. They
      // have no ":" or "=" and drop out here.
      if (j >= d.size() || decl.Names.empty()) continue;
      // Constants and nested types are reported as fields too.
      decl.Kind = TMember::Field;
    }
    decls.push_back(std::move(decl));
  }
  return decls;
}

// "System.TObject" and "TObject" both give "TObject", so a unit prefix makes no difference to a
// comparison.
std::string PlainType(const std::string& type) {
  const size_t dot = type.rfind('.');
  return dot == std::string::npos ? type : type.substr(dot + 1);
}

}  // namespace

bool IsReservedWord(const std::string& word) {
  static const char* const kWords[] = {
      "and", "array", "as", "asm", "begin", "case", "class", "const", "constructor", "destructor", "dispinterface",
      "div", "do", "downto", "else", "end", "except", "exports", "file", "finalization", "finally", "for",
      "function", "goto", "if", "implementation", "in", "inherited", "initialization", "inline", "interface", "is",
      "label", "library", "mod", "nil", "not", "object", "of", "or", "packed", "procedure", "program", "property",
      "raise", "record", "repeat", "resourcestring", "set", "shl", "shr", "string", "then", "threadvar", "to",
      "try", "type", "unit", "until", "uses", "var", "while", "with", "xor",
      // reserved inside a class declaration, where fields and handlers are declared
      "private", "protected", "public", "published", "automated"};
  // The comparison below is exact, so entries in the list must be lower-case.
  const std::string lower = Lower(word);
  for (const char* w : kWords)
    if (lower == w) return true;
  return false;
}

// Ignores letter case and returns the kind of the first declaration with that name. None also
// results when the class is not found.
TMember FindMember(const std::string& source, const std::string& className, const std::string& name) {
  for (const TDecl& d : Declarations(source, className))
    for (const std::string& n : d.Names)
      if (rtl::SameText(n, name)) return d.Kind;
  return TMember::None;
}

// Parses the first method of that name, so of several overloads the one declared first counts. On
// false, type is left as the caller passed it.
bool DeclaredMethod(const std::string& source, const std::string& className, const std::string& name,
                    vcl::TMethodTypeData& type) {
  for (const TDecl& d : Declarations(source, className)) {
    if (d.Kind != TMember::Method || !rtl::SameText(d.Names.front(), name)) continue;
    // Reset first, because parameters and the result type are appended below.
    type = {};
    const std::vector<std::string>& r = d.Rest;
    size_t i = 0;
    if (i < r.size() && r[i] == "(") {
      ++i;
      // Groups "var A, B: T = default" separated by ";" up to the closing parenthesis.
      while (i < r.size() && r[i] != ")") {
        vcl::TParamFlag flag = vcl::pfNone;
        if (rtl::SameText(r[i], "var")) flag = vcl::pfVar, ++i;
        else if (IsOneOf(r[i], {"const", "constref"})) flag = vcl::pfConst, ++i;
        else if (rtl::SameText(r[i], "out")) flag = vcl::pfOut, ++i;
        // Names in a group share flag and type. "(Sender: TObject; var A, B: Integer)" gives
        // Sender with pfNone, then A and B, both pfVar and Integer. An untyped parameter keeps an
        // empty type name.
        std::vector<std::string> names;
        for (; i < r.size() && r[i] != ":" && r[i] != ";" && r[i] != ")"; ++i)
          if (r[i] != ",") names.push_back(r[i]);
        std::string typeName;
        // Words are joined by a blank but dots are not: "array", "of", "Byte" give "array of
        // Byte", while "System", ".", "TObject" give "System.TObject".
        if (i < r.size() && r[i] == ":")
          for (++i; i < r.size() && r[i] != ";" && r[i] != ")" && r[i] != "="; ++i)
            typeName += (typeName.empty() || r[i] == "." || typeName.back() == '.' ? "" : " ") + r[i];
        while (i < r.size() && r[i] != ";" && r[i] != ")") ++i;  // a default value
        for (const std::string& n : names) type.Params.push_back({flag, n, typeName});
        if (i < r.size() && r[i] == ";") ++i;
      }
      if (i < r.size()) ++i;
    }
    if (i < r.size() && r[i] == ":") {
      type.IsFunction = true;
      for (++i; i < r.size(); ++i) type.ResultType += r[i];
    }
    return true;
  }
  return false;
}

// Parameter names are ignored; flags, types and the function's result decide. The equal counts
// checked first let the loop index both lists.
bool SameParameters(const vcl::TMethodTypeData& a, const vcl::TMethodTypeData& b) {
  if (a.IsFunction != b.IsFunction || a.Params.size() != b.Params.size()) return false;
  if (a.IsFunction && !rtl::SameText(PlainType(a.ResultType), PlainType(b.ResultType))) return false;
  for (size_t i = 0; i < a.Params.size(); ++i)
    if (a.Params[i].Flag != b.Params[i].Flag ||
        !rtl::SameText(PlainType(a.Params[i].TypeName), PlainType(b.Params[i].TypeName)))
      return false;
  return true;
}

// Returns the declaration and the implementation as two edits, both with offsets into the
// unchanged source. The declaration comes first in the text, so the later edit has to be applied
// first or shifted by the declaration's length. Whether the name is already taken is left to the
// caller to check.
std::vector<TTextEdit> CreateMethod(const std::string& source, const std::string& className, const std::string& name,
                                    const vcl::TMethodTypeData& type, bool inheritedForm) {
  const TScan scan = Scan(source, className);
  if (!scan.Span.Found || name.empty()) return {};
  const std::string lower = Lower(source), br = LineBreakOf(source);
  // The implementation goes at the end of the implementation section.
  size_t at = std::string::npos;
  // Searches backwards for the last "end." that is a word of its own, so "backend." in a closing
  // comment is passed over. The test for 0 keeps p - 1 from wrapping.
  for (size_t p = lower.rfind("end."); p != std::string::npos; p = p == 0 ? std::string::npos : lower.rfind("end.", p - 1))
    if (p == 0 || !IsIdentChar(lower[p - 1])) {
      at = p;
      break;
    }
  // The closing "end." must lie behind the class, or there is no place for an implementation and
  // nothing is changed.
  if (at == std::string::npos || at < scan.Span.End) return {};
  for (const char* section : {"initialization", "finalization"}) {
    for (size_t p = lower.find(section, scan.Span.End); p != std::string::npos && p < at; p = lower.find(section, p + 1)) {
      const size_t lineStart = lower.rfind('\n', p) == std::string::npos ? 0 : lower.rfind('\n', p) + 1;
      // The word counts when it stands first on its line and is a whole word. The earlier of the
      // two sections wins, as a method body has to come before both.
      if (rtl::Trim(lower.substr(lineStart, p - lineStart)).empty() &&
          (p + std::string(section).size() >= lower.size() || !IsIdentChar(lower[p + std::string(section).size()]))) {
        at = std::min(at, lineStart);
        break;
      }
    }
  }
  const size_t lineStart = lower.rfind('\n', at) == std::string::npos ? 0 : lower.rfind('\n', at) + 1;
  // Moves back over indentation, so the blanks stay with the line they belong to. If code precedes
  // "end." on its line, the insertion stays right before the "end.".
  if (rtl::Trim(lower.substr(lineStart, at - lineStart)).empty()) at = lineStart;
  // With inheritedForm the new handler calls the ancestor's through "inherited"; otherwise its
  // body is one empty line.
  const std::string body = inheritedForm ? "  inherited;" + br : br;
  return {{scan.Span.SectionEnd, 0, scan.Indent + vcl::MethodSignature(name, type) + ";" + br},
          {at, 0, vcl::MethodSignature(className + "." + name, type) + ";" + br + "begin" + br + body + "end;" + br + br}};
}

}  // namespace ide::formunit
