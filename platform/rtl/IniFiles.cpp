// TMemIniFile.
#include "rtl/IniFiles.h"

#include <algorithm>

#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace rtl {

namespace {

// Keeps an INI file in memory as an ordered list of lines, so that comments, blank lines and
// unparsed text survive a load and a save. LoadLines sorts text into a preamble and sections,
// whose lines are either keys or plain text, and GetStrings turns that back into lines. The typed
// readers and writers convert to and from strings and go through ReadString and WriteString.
// Section and key names are compared without regard to case, and the first match counts. Changes
// stay in memory until UpdateFile writes them out.
bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool IsComment(std::string_view line) {
  const std::string t = Trim(line);
  return !t.empty() && t[0] == ';';
}

}  // namespace

TMemIniFile::TMemIniFile() = default;

// A missing file is not an error: the object starts empty but remembers the name for UpdateFile.
// The encoding found on reading is kept so that the file is written back in it.
TMemIniFile::TMemIniFile(std::string fileName) : FFileName(std::move(fileName)) {
  if (!FileExists(FFileName)) return;
  TTextFile file = ReadTextFile(FFileName);
  FEncoding = file.Encoding;
  TStringList list;
  list.SetText(file.Text);
  SetStrings(list);
}

TMemIniFile::TMemIniFile(TMemIniFile&&) noexcept = default;
TMemIniFile& TMemIniFile::operator=(TMemIniFile&&) noexcept = default;
TMemIniFile::~TMemIniFile() = default;

TMemIniFile TMemIniFile::FromText(std::string_view text) {
  TStringList list;
  list.SetText(text);
  TMemIniFile ini;
  ini.SetStrings(list);
  return ini;
}

// The pointer refers into FSections, so adding or erasing a section may invalidate it.
TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view name) {
  for (TSection& s : FSections)
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

const TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view name) const {
  // Casting const away is harmless here: the search changes nothing and the result is returned as
  // const.
  return const_cast<TMemIniFile*>(this)->FindSection(name);
}

const TMemIniFile::TLine* TMemIniFile::FindKey(const TSection& section, std::string_view ident) {
  for (const TLine& line : section.Lines)
    if (line.IsKey && SameText(line.Name, ident)) return &line;
  return nullptr;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view defaultValue) const {
  if (const TSection* s = FindSection(section))
    if (const TLine* line = FindKey(*s, ident)) return line->Value;
  return std::string(defaultValue);
}

int32_t TMemIniFile::ReadInteger(std::string_view section, std::string_view ident, int32_t defaultValue) const {
  // A missing key reads as "", which is not a number, so it yields defaultValue just as unreadable
  // text does.
  return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
  const std::string s = ReadString(section, ident, "");
  int64_t n;
  // Numbers are tried first: "0" is false and "2" is true. Then come the words True and False in
  // any case; other text, such as "yes", gives defaultValue.
  if (TryStrToInt64(s, n)) return n != 0;
  if (SameText(s, "True")) return true;
  if (SameText(s, "False")) return false;
  return defaultValue;
}

double TMemIniFile::ReadFloat(std::string_view section, std::string_view ident, double defaultValue) const {
  return StrToFloatDef(ReadString(section, ident, ""), defaultValue);
}

// The checks run before anything is modified, so a refused entry leaves no empty section behind.
void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  // A line break would turn one entry into two lines at the next load.
  if (HasLineBreak(section) || HasLineBreak(ident) || HasLineBreak(value))
    throw EIniFileException(Format("INI entry [%s] %s: a line break cannot be stored", section, ident));
  const std::string key = Trim(ident);
  // Loading splits at the first '=', so key "a=b" with value "c" would come back as key "a" with
  // value "b=c". A key starting with ';' would come back as a comment, and one starting with '['
  // could be taken for a section header.
  if (ident.find('=') != std::string_view::npos || (!key.empty() && (key[0] == ';' || key[0] == '[')))
    throw EIniFileException(Format("INI entry [%s] %s: the key cannot be stored", section, ident));
  TSection* s = FindSection(section);
  if (!s) s = &FSections.emplace_back(TSection{std::string(section), {}, {}});
  for (TLine& line : s->Lines) {
    if (line.IsKey && SameText(line.Name, ident)) {
      // Replacing the value in place keeps the key's position among its comments; a new key goes
      // to the end of the section.
      line.Value = value;
      return;
    }
  }
  s->Lines.push_back(TLine{true, std::string(ident), std::string(value)});
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TMemIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  const TSection* s = FindSection(section);
  // A section holding nothing but comments or plain text counts as not existing, although
  // ReadSections still lists it.
  return s && std::any_of(s->Lines.begin(), s->Lines.end(), [](const TLine& l) { return l.IsKey; });
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  const TSection* s = FindSection(section);
  return s && FindKey(*s, ident);
}

void TMemIniFile::ReadSection(std::string_view section, TStrings& strings) const {
  // Names are copied out before strings is touched, so a failure while collecting leaves the
  // caller's list as it was.
  std::vector<std::string> names;
  if (const TSection* s = FindSection(section))
    for (const TLine& line : s->Lines)
      if (line.IsKey) names.push_back(line.Name);
  strings.BeginUpdate();
  try {
    strings.Clear();
    for (const std::string& n : names) strings.Add(n);
  } catch (...) {
    // BeginUpdate needs its EndUpdate on the failure path too, or the list would stay in its
    // updating state.
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

void TMemIniFile::ReadSections(TStrings& strings) const {
  strings.BeginUpdate();
  try {
    strings.Clear();
    for (const TSection& s : FSections) strings.Add(s.Name);
  } catch (...) {
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

void TMemIniFile::ReadSectionValues(std::string_view section, TStrings& strings) const {
  std::vector<std::string> lines;
  if (const TSection* s = FindSection(section)) {
    for (const TLine& line : s->Lines) {
      if (line.IsKey)
        lines.push_back(line.Name + "=" + line.Value);
      else if (!line.Value.empty() && !IsComment(line.Value))
        lines.push_back(Trim(line.Value));
    }
  }
  strings.BeginUpdate();
  try {
    strings.Clear();
    for (const std::string& l : lines) strings.Add(l);
  } catch (...) {
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

void TMemIniFile::EraseSection(std::string_view section) {
  // The comments above the header are stored in the section's Leading list and go with it.
  std::erase_if(FSections, [&](const TSection& s) { return SameText(s.Name, section); });
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  TSection* s = FindSection(section);
  if (!s) return;
  auto it = std::find_if(s->Lines.begin(), s->Lines.end(),
                         [&](const TLine& l) { return l.IsKey && SameText(l.Name, ident); });
  if (it != s->Lines.end()) s->Lines.erase(it);
}

void TMemIniFile::Clear() {
  FPreamble.clear();
  FSections.clear();
}

// Replaces the whole content. Until the first header, current is null and lines go to FPreamble;
// after that they go to the current section.
void TMemIniFile::LoadLines(const std::vector<std::string>& lines) {
  Clear();
  TSection* current = nullptr;
  auto isBlank = [](const TLine& l) { return !l.IsKey && Trim(l.Value).empty(); };
  auto addPlain = [&](std::string text) {
    if (current)
      current->Lines.push_back(TLine{false, {}, std::move(text)});
    else
      FPreamble.push_back(std::move(text));
  };
  // Treats a comment block directly above a header as belonging to that header. It takes comments
  // off the end of what came before, then drops the blank lines in front of them. With "a=1", "",
  // "; note", "[B]", the note moves to B and the previous section ends at a=1.
  auto takeTrailingComments = [&] {
    std::vector<std::string> comments;
    if (current) {
      while (!current->Lines.empty() && !current->Lines.back().IsKey && IsComment(current->Lines.back().Value)) {
        // Comments are taken from last to first, so inserting at the front restores their order.
        comments.insert(comments.begin(), current->Lines.back().Value);
        current->Lines.pop_back();
      }
      while (!current->Lines.empty() && isBlank(current->Lines.back())) current->Lines.pop_back();
    } else {
      while (!FPreamble.empty() && IsComment(FPreamble.back())) {
        comments.insert(comments.begin(), FPreamble.back());
        FPreamble.pop_back();
      }
      while (!FPreamble.empty() && Trim(FPreamble.back()).empty()) FPreamble.pop_back();
    }
    return comments;
  };
  for (const std::string& raw : lines) {
    const std::string t = Trim(raw);
    if (t.empty()) {
      addPlain("");
    } else if (t[0] == ';') {
      addPlain(raw);
    } else if (t.front() == '[' && t.back() == ']' && t.size() >= 2) {
      // Must run before current changes, since it takes lines from the section that is ending.
      std::vector<std::string> comments = takeTrailingComments();
      const std::string name = Trim(std::string_view(t).substr(1, t.size() - 2));
      if (TSection* existing = FindSection(name)) {
        // A repeated header continues the first one, so none of its keys become unreachable.
        current = existing;
        for (std::string& c : comments) current->Lines.push_back(TLine{false, {}, std::move(c)});
      } else {
        // Growing FSections can move its elements, which would leave the old pointer dangling;
        // current is replaced by the new element at once.
        current = &FSections.emplace_back(TSection{name, std::move(comments), {}});
      }
    } else if (!current) {
      addPlain(raw);  // Delphi ignores lines above the first section; they are kept for the next write
    } else {
      // Only the first '=' separates, so "path = a=b" gives key "path" and value "a=b".
      const size_t eq = t.find('=');
      if (eq == std::string::npos)
        addPlain(raw);
      else
        current->Lines.push_back(TLine{true, Trim(std::string_view(t).substr(0, eq)), Trim(std::string_view(t).substr(eq + 1))});
    }
  }
  // At the end only blank lines go: the writer puts one blank line after every section anyway.
  if (current)
    while (!current->Lines.empty() && isBlank(current->Lines.back())) current->Lines.pop_back();
}

void TMemIniFile::SetStrings(const TStrings& list) {
  std::vector<std::string> lines;
  lines.reserve(list.Count());
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  LoadLines(lines);
}

// The inverse of LoadLines. Trailing blank lines are trimmed and exactly one is added after each
// section, so repeated loads and saves do not pile up blank lines.
void TMemIniFile::GetStrings(TStrings& list) const {
  auto trimmedEnd = [](const std::vector<TLine>& lines) {
    size_t n = lines.size();
    while (n > 0 && !lines[n - 1].IsKey && Trim(lines[n - 1].Value).empty()) --n;
    return n;
  };
  list.BeginUpdate();
  try {
    size_t pre = FPreamble.size();
    while (pre > 0 && Trim(FPreamble[pre - 1]).empty()) --pre;
    if (pre > 0) {
      for (size_t i = 0; i < pre; ++i) list.Add(FPreamble[i]);
      // Separates the preamble from the comments of the first section. Without it, "; a" above a
      // blank line and "; b" above "[S]" would be joined on the next load, and both would belong
      // to S.
      list.Add("");
    }
    for (const TSection& s : FSections) {
      for (const std::string& c : s.Leading) list.Add(c);
      list.Add("[" + s.Name + "]");
      const size_t n = trimmedEnd(s.Lines);
      for (size_t i = 0; i < n; ++i) {
        const TLine& line = s.Lines[i];
        list.Add(line.IsKey ? line.Name + "=" + line.Value : line.Value);
      }
      list.Add("");
    }
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

void TMemIniFile::UpdateFile() const {
  // An object made by FromText or the default constructor has no name, so it can be read through
  // GetStrings but not saved here.
  if (FFileName.empty()) throw EIniFileException("The INI file has no file name");
  TStringList list;
  GetStrings(list);
  WriteTextFileAtomic(FFileName, list.Text(), FEncoding);
}

}  // namespace rtl
