// Finding and editing the form class's fields and handlers in a unit's text.
#include "ide/FormUnit.h"

#include <cctype>

#include "rtl/Strings.h"

namespace ide::formunit {

namespace {

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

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

bool StartsWithWord(const std::string& text, const std::string& word) {
  return text.compare(0, word.size(), word) == 0 && (text.size() == word.size() || !IsIdentChar(text[word.size()]));
}

bool IsVisibility(const std::string& t) {
  for (const char* k : {"private", "protected", "public", "published", "strict", "automated"})
    if (StartsWithWord(t, k)) return true;
  return false;
}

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
  if (j >= t.size() || t[j] != ':' || (j + 1 < t.size() && t[j + 1] == '=')) return {};
  return t.substr(0, i);
}

std::string IndentOf(const std::string& s, const TLine& l) {
  size_t i = l.Start;
  while (i < l.End && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(l.Start, i - l.Start);
}

struct TScan {
  TClassSpan Span;
  std::vector<TLine> Fields;  // lines of the first section that declare fields
  std::string Indent = "    ";
};

TScan Scan(const std::string& source, const std::string& className) {
  TScan scan;
  const std::string lower = Lower(source), cls = Lower(className);
  if (cls.empty()) return scan;
  for (size_t at = lower.find(cls); at != std::string::npos; at = lower.find(cls, at + 1)) {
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
    span.Body = header.Next;
    bool fieldsDone = false, sectionDone = false, indentSet = false;
    for (size_t pos = span.Body; pos < source.size();) {
      TLine l = LineAt(source, pos);
      const std::string t = TrimmedLine(lower, l);
      pos = l.Next;
      if (l.Next == l.Start) break;
      if (t.empty() || IsComment(t)) continue;
      if (StartsWithWord(t, "end")) {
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
      if (!indentSet) {
        scan.Indent = IndentOf(source, l);
        indentSet = true;
      }
      if (IsMemberHeading(t)) {
        if (!fieldsDone) span.FieldsEnd = l.Start;
        fieldsDone = true;
        continue;
      }
      if (!fieldsDone && !FieldNameOf(t).empty()) scan.Fields.push_back(l);
    }
    return TScan{};
  }
  return scan;
}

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
  return source.find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

std::vector<TTextEdit> AddField(const std::string& source, const std::string& className, const std::string& name,
                                const std::string& typeName) {
  const TScan scan = Scan(source, className);
  if (!scan.Span.Found || name.empty() || FindField(source, scan, name)) return {};
  const size_t at = scan.Fields.empty() ? scan.Span.FieldsEnd : scan.Fields.back().Next;
  return {{at, 0, scan.Indent + name + ": " + typeName + ";" + LineBreakOf(source)}};
}

std::vector<TTextEdit> RemoveField(const std::string& source, const std::string& className, const std::string& name) {
  const TScan scan = Scan(source, className);
  const TLine* line = scan.Span.Found ? FindField(source, scan, name) : nullptr;
  if (!line) return {};
  return {{line->Start, line->Next - line->Start, ""}};
}

std::vector<TTextEdit> RenameField(const std::string& source, const std::string& className, const std::string& from,
                                   const std::string& to) {
  const TScan scan = Scan(source, className);
  if (!scan.Span.Found || FindField(source, scan, to)) return {};
  const TLine* line = FindField(source, scan, from);
  if (!line) return {};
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
  for (size_t pos = scan.Span.Body; pos < scan.Span.End;) {
    TLine l = LineAt(source, pos);
    pos = l.Next;
    std::string t = TrimmedLine(lower, l);
    if (StartsWithWord(t, "class")) t = rtl::Trim(t.substr(5));
    for (const char* kind : {"procedure", "function"}) {
      if (!StartsWithWord(t, kind)) continue;
      const std::string rest = rtl::Trim(t.substr(std::string(kind).size()));
      if (StartsWithWord(rest, want)) return true;
    }
  }
  return false;
}

std::vector<TTextEdit> CreateMethod(const std::string& source, const std::string& className, const std::string& name,
                                    const vcl::TMethodTypeData& type, bool inheritedForm) {
  const TScan scan = Scan(source, className);
  if (!scan.Span.Found || name.empty()) return {};
  const std::string lower = Lower(source), br = LineBreakOf(source);
  // The implementation goes at the end of the implementation section.
  size_t at = std::string::npos;
  for (size_t p = lower.rfind("end."); p != std::string::npos; p = p == 0 ? std::string::npos : lower.rfind("end.", p - 1))
    if (p == 0 || !IsIdentChar(lower[p - 1])) {
      at = p;
      break;
    }
  if (at == std::string::npos || at < scan.Span.End) return {};
  for (const char* section : {"initialization", "finalization"}) {
    for (size_t p = lower.find(section, scan.Span.End); p != std::string::npos && p < at; p = lower.find(section, p + 1)) {
      const size_t lineStart = lower.rfind('\n', p) == std::string::npos ? 0 : lower.rfind('\n', p) + 1;
      if (rtl::Trim(lower.substr(lineStart, p - lineStart)).empty() &&
          (p + std::string(section).size() >= lower.size() || !IsIdentChar(lower[p + std::string(section).size()]))) {
        at = std::min(at, lineStart);
        break;
      }
    }
  }
  const size_t lineStart = lower.rfind('\n', at) == std::string::npos ? 0 : lower.rfind('\n', at) + 1;
  if (rtl::Trim(lower.substr(lineStart, at - lineStart)).empty()) at = lineStart;
  const std::string body = inheritedForm ? "  inherited;" + br : br;
  return {{scan.Span.SectionEnd, 0, scan.Indent + vcl::MethodSignature(name, type) + ";" + br},
          {at, 0, vcl::MethodSignature(className + "." + name, type) + ";" + br + "begin" + br + body + "end;" + br + br}};
}

}  // namespace ide::formunit
