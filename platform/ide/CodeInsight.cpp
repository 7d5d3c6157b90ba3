// The Delphi code-insight manager, its services, Error Insight, the module's code-browse preview and the
// editor services.
#include "ide/CodeInsight.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <set>

#include "ide/Builder.h"
#include "ide/CodeEditor.h"
#include "ide/Editors.h"
#include "ide/Guarded.h"
#include "ide/Ide.h"
#include "ide/Modules.h"
#include "ide/ProjectFile.h"
#include "ide/Projects.h"
#include "ide/ScriptJson.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace ide {

namespace {

using detail::Guarded;
using detail::Log;

RTL_EXCEPTION(EOleSysError, rtl::Exception);

// ASCII only. Digits are left out here, so a number does not start an identifier; the scanner
// passes its digits on as single punctuation tokens.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

bool IsPascalSource(const std::string& fileName) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(fileName));
  return ext == ".pas" || ext == ".dpr" || ext == ".dpk" || ext == ".inc";
}

// A token of Pascal text outside comments and strings: an identifier or a punctuation mark (":=" is one).
struct TToken {
  // Keeps the spelling of the source; comparisons fold the case themselves.
  std::string Text;
  bool Ident = false;
  int Line = 0;       // 1-based
  int CharIndex = 0;  // 0-based, in characters
  // Counted from the start of the text, with a byte order mark included, while CharIndex counts
  // from the start of the line.
  size_t Offset = 0;  // bytes
};

// Walks Pascal text once, calling back for tokens and for strings that a line leaves open.
class TPascalScanner {
 public:
  // Keeps a reference, so the text must outlive the scanner. The position is not reset, which
  // makes a scanner good for one Run.
  explicit TPascalScanner(const std::string& text) : FText(text) {}
  template <class OnToken, class OnOpenString>
  void Run(OnToken&& onToken, OnOpenString&& onOpenString) {
    const size_t n = FText.size();
    if (FText.compare(0, 3, "\xEF\xBB\xBF") == 0) FAt = FLineStart = 3;
    while (FAt < n) {
      const char c = FText[FAt];
      if (c == '\r' || c == '\n') {
        NewLine();
      } else if (c == '{') {
        SkipTo("}");
      } else if (c == '(' && FAt + 1 < n && FText[FAt + 1] == '*') {
        SkipTo("*)");
      } else if (c == '/' && FAt + 1 < n && FText[FAt + 1] == '/') {
        while (FAt < n && FText[FAt] != '\r' && FText[FAt] != '\n') ++FAt;
      } else if (c == '\'') {
        // Line and index are taken before the walk, because an open string is reported from its
        // quote to just behind the last character of the line. For "  s := 'ab" that is 7 to 10. A
        // doubled quote needs no case of its own: it ends one string and starts the next.
        const int startChar = CharIndex(FAt);
        const int line = FLine;
        ++FAt;
        while (FAt < n && FText[FAt] != '\'' && FText[FAt] != '\r' && FText[FAt] != '\n') ++FAt;
        if (FAt < n && FText[FAt] == '\'') ++FAt;
        else onOpenString(line, startChar, CharIndex(FAt));
      } else if (IsIdentStart(c)) {
        size_t end = FAt;
        while (end < n && IsIdentChar(FText[end])) ++end;
        onToken(TToken{FText.substr(FAt, end - FAt), true, FLine, CharIndex(FAt), FAt});
        FAt = end;
      } else if (c == ' ' || c == '\t' || static_cast<unsigned char>(c) >= 0x80) {
        // Bytes from 0x80 up give no token, so a name with a non-ASCII letter splits into the
        // ASCII pieces around it.
        ++FAt;
      } else {
        // Joined into one token so that DeclaredIn does not take the colon of an assignment for
        // the colon of a declaration.
        const bool assign = c == ':' && FAt + 1 < n && FText[FAt + 1] == '=';
        onToken(TToken{assign ? ":=" : std::string(1, c), false, FLine, CharIndex(FAt), FAt});
        FAt += assign ? 2 : 1;
      }
    }
  }

 private:
  void NewLine() {
    // CR LF, a lone CR and a lone LF each count as one line break.
    if (FText[FAt] == '\r' && FAt + 1 < FText.size() && FText[FAt + 1] == '\n') ++FAt;
    ++FAt;
    ++FLine;
    FLineStart = FAt;
  }
  void SkipTo(const char* end) {
    const size_t at = FText.find(end, FAt);
    const size_t stop = at == std::string::npos ? FText.size() : at + std::char_traits<char>::length(end);
    while (FAt < stop) {
      // NewLine moves FAt itself and may take two bytes, hence the else before the plain step.
      if (FText[FAt] == '\r' || FText[FAt] == '\n') NewLine();
      else ++FAt;
    }
  }
  // Characters, not bytes: UTF-8 continuation bytes do not count.
  int CharIndex(size_t pos) const {
    // Counts from the line start at each call. A byte of the form 10xxxxxx continues a character,
    // so a two-byte letter adds 1.
    int count = 0;
    for (size_t i = FLineStart; i < pos && i < FText.size(); ++i)
      if ((static_cast<unsigned char>(FText[i]) & 0xC0) != 0x80) ++count;
    return count;
  }
  const std::string& FText;
  size_t FAt = 0, FLineStart = 0;
  int FLine = 1;
};

// The open project that lists the file (as its main source or an item), nullptr when none.
TProject* ProjectOf(const std::string& fileName) {
  TIde* ide = TIde::Instance();
  if (!ide) return nullptr;
  for (TProject* project : ide->Projects().OpenProjects()) {
    TProjectFile& file = project->File();
    // The first match wins: a file listed by two open projects belongs to the one that
    // OpenProjects gives first.
    if (rtl::SameText(file.MainSource(), fileName) || file.FindItem(fileName)) return project;
  }
  return nullptr;
}

// The project's script beside its file; the defaults without one, or when it cannot be read (logged).
TCodeInsightScript ScriptOf(TProject* project) {
  if (!project) return {};
  // Looked up and read anew for each request, so an edited script takes effect with the next one.
  const std::string path = rtl::CombinePath(project->File().Dir(), project->File().Name() + ".codeinsight.json");
  if (!rtl::FileExists(path)) return {};
  try {
    return TCodeInsightScript::Parse(detail::ReadFileText(path));
  } catch (const std::exception& e) {
    Log("code-insight script " + path + ": " + e.what());
    return {};
  }
}

bool IsSilent(const TCodeInsightScript& script, TProject* project, const std::string& fileName) {
  for (const std::string& entry : script.Silent) {
    // An entry matches by bare file name in whatever folder, or as a path taken relative to the
    // project's directory. "Unit1.pas" thus silences each file of that name, "src/Unit1.pas" a
    // single one.
    if (rtl::SameText(rtl::ExtractFileName(fileName), entry)) return true;
    if (project && rtl::SameText(IdeFullPath(project->File().Dir(), entry), fileName)) return true;
  }
  return false;
}

// The identifier declared by one line's tokens that equals name; nullptr when the line declares no such name.
const TToken* DeclaredIn(const std::vector<TToken>& line, const std::string& name) {
  static const std::set<std::string> kSections{"var", "const", "type", "threadvar", "resourcestring"};
  static const std::set<std::string> kRoutines{"procedure", "function", "constructor", "destructor", "property"};
  size_t i = 0;
  // Gives "" for punctuation and for positions past the end, so the tests below need no bounds
  // checks.
  auto word = [&](size_t k) { return k < line.size() && line[k].Ident ? rtl::LowerCase(line[k].Text) : std::string(); };
  // Lets "class function Foo" be read like "function Foo".
  if (word(i) == "class") ++i;
  if (kSections.count(word(i))) ++i;
  if (kRoutines.count(word(i))) {
    // "procedure TForm1.Click" is the body of a method declared elsewhere; refusing it lets the
    // search find the line in the class instead. The name must not be empty, since word() also
    // gives "" past the end; FindDeclaration sees to that.
    const bool qualified = i + 2 < line.size() && line[i + 2].Text == ".";
    return !qualified && rtl::SameText(word(i + 1), name) ? &line[i + 1] : nullptr;
  }
  // "A, B: T" or "T = ..."
  const size_t first = i;
  while (i < line.size() && line[i].Ident && i + 1 < line.size() && line[i + 1].Text == ",") i += 2;
  // For "A, B: Integer" the loop has moved i from A to B, and the token behind B decides. A lone
  // "var" leaves no name to look at.
  if (i >= line.size() || !line[i].Ident || i + 1 >= line.size()) return nullptr;
  const std::string& after = line[i + 1].Text;
  // A colon may follow a list of names, "=" just a single one, as in "T = class".
  if (after != ":" && !(after == "=" && i == first)) return nullptr;
  // Steps of 2 pass over the commas between the names.
  for (size_t k = first; k <= i; k += 2)
    if (rtl::SameText(line[k].Text, name)) return &line[k];
  return nullptr;
}

std::optional<TDeclaration> DeclarationIn(const std::string& fileName, const std::string& text,
                                          const std::string& name) {
  // The first declaring line in text order wins. Scopes are not looked at, so a local variable can
  // be found ahead of a field of the same name further down.
  std::optional<TDeclaration> found;
  std::vector<TToken> line;
  auto flush = [&] {
    if (found || line.empty()) return;
    // The token points into line, so its values are copied into the result before line is cleared.
    if (const TToken* t = DeclaredIn(line, name)) {
      const size_t start = text.rfind('\n', t->Offset);
      const size_t lineStart = start == std::string::npos ? 0 : start + 1;
      size_t lineEnd = text.find_first_of("\r\n", t->Offset);
      // The last line of the text may have no line break.
      if (lineEnd == std::string::npos) lineEnd = text.size();
      found = TDeclaration{fileName, t->Line, t->CharIndex, static_cast<int>(t->Offset),
                           static_cast<int>(t->Text.size()), rtl::Trim(text.substr(lineStart, lineEnd - lineStart))};
    }
    line.clear();
  };
  TPascalScanner(text).Run(
      [&](const TToken& t) {
        // Tokens are collected until one from another line arrives; that one closes the earlier
        // line before it is added.
        if (!line.empty() && line.front().Line != t.Line) flush();
        line.push_back(t);
      },
      [](int, int, int) {});
  // No later token follows the last line, so it has to be closed here.
  flush();
  return found;
}

}  // namespace

// ---- the script ------------------------------------------------------------------------------------------

TCodeInsightScript TCodeInsightScript::Parse(std::string_view json) {
  rtl::TJson root = rtl::JsonParse(json);
  // ScriptOf catches what is thrown from here on, logs it and goes on with the defaults, so a bad
  // script does not stop a request.
  if (!root.is_object()) throw rtl::EConvertError("a code-insight script is a JSON object");
  TCodeInsightScript script;
  script.Turns = detail::Member<int>(root, "turns", "script", 1);
  if (script.Turns < 1) throw rtl::EConvertError("script.turns must be 1 or more");
  script.Silent = detail::Member<std::vector<std::string>>(root, "silent", "script", {});
  return script;
}

// ---- declarations and Error Insight ------------------------------------------------------------------------

std::string IdentifierAt(const std::string& text, int line, int charIndex) {
  // A temporary buffer that turns line and character index into a byte position, since text is
  // indexed by bytes.
  TSourceBuffer buffer;
  buffer.SetText(text);
  if (line < 1 || line > buffer.LineCount() || charIndex < 0) return {};
  const size_t start = buffer.LineStart(line), end = buffer.LineEnd(line);
  size_t at = buffer.PosOf(line, charIndex);
  // With the cursor behind "Foo" in "Foo;", index 3 is the semicolon; stepping back to the last
  // "o" still finds "Foo". The start check keeps the step from crossing into the line above.
  if (at >= end || !IsIdentChar(text[at])) {
    if (at > start && at <= end && IsIdentChar(text[at - 1])) --at;  // just behind the word
    else return {};
  }
  size_t from = at, to = at;
  while (from > start && IsIdentChar(text[from - 1])) --from;
  while (to < end && IsIdentChar(text[to])) ++to;
  // A run that starts with a digit, such as "42", is a number and not a name.
  if (!IsIdentStart(text[from])) return {};
  return text.substr(from, to - from);
}

std::optional<TDeclaration> FindDeclaration(const std::string& fileName, int line, int charIndex) {
  const std::string text = SourceText(fileName);
  const std::string name = IdentifierAt(text, line, charIndex);
  if (name.empty()) return std::nullopt;
  // The file itself goes first, even when it belongs to no open project. After it come the
  // project's main source and then its Pascal items, in project order; the first file with a match
  // ends the search.
  if (auto own = DeclarationIn(fileName, text, name)) return own;
  TProject* project = ProjectOf(fileName);
  if (!project) return std::nullopt;
  std::vector<std::string> sources;
  if (const std::string main = project->File().MainSource(); !main.empty()) sources.push_back(main);
  for (const TProjectItem& item : project->File().Items())
    if (IsPascalSource(item.Path)) sources.push_back(item.Path);
  for (const std::string& source : sources) {
    if (rtl::SameText(source, fileName)) continue;
    // A source that cannot be read comes back as "" and declares nothing, so the search moves on
    // to the next.
    if (auto other = DeclarationIn(source, SourceText(source), name)) return other;
  }
  return std::nullopt;
}

ota::TOTAErrors ScanUnterminatedStrings(const std::string& text) {
  ota::TOTAErrors errors;
  // Tokens are of no interest here; the scan is run for its reports of open strings. Columns are
  // 0-based, and the end lies just behind the last character.
  TPascalScanner(text).Run([](const TToken&) {},
                           [&](int line, int from, int to) {
                             errors.push_back(ota::TOTAError{"E2052 Unterminated string",
                                                             {static_cast<int16_t>(from), line},
                                                             {static_cast<int16_t>(to), line}, ota::otaesError});
                           });
  return errors;
}

ota::TOTAErrors ErrorInsightOf(const std::string& fileName) {
  // The open strings come from the text as it is now, and the positions of the compiler's messages
  // are fitted to that same text further down.
  const std::string text = SourceText(fileName);
  ota::TOTAErrors errors = ScanUnterminatedStrings(text);
  TIde* ide = TIde::Instance();
  if (TProject* project = ide ? ProjectOf(fileName) : nullptr) {
    const std::string dir = project->File().Dir();
    TSourceBuffer buffer;
    buffer.SetText(text);
    for (const TScriptMessage& m : ide->Projects().Builder().CurrentMessages(*project, fileName)) {
      // Message paths may be relative to the project, so they are made full before the comparison.
      // Messages without a file or a line have no place in the editor.
      if (m.File.empty() || m.Line < 1 || !rtl::SameText(IdeFullPath(dir, m.File), fileName)) continue;
      int severity = 0;
      switch (m.Kind) {
        case ota::otamkError:
        case ota::otamkFatal: severity = ota::otaesError; break;
        case ota::otamkWarn: severity = ota::otaesWarning; break;
        case ota::otamkHint: severity = ota::otaesHint; break;
        // This continue belongs to the message loop: kinds other than the four above produce no
        // entry.
        default: continue;
      }
      // The compiler names a column; the underline covers the word there (the whole line without a column).
      int from = 0, to = 0;
      // The text may have become shorter since the compile. A message past its last line is kept,
      // with the empty span 0 to 0.
      if (m.Line <= buffer.LineCount()) {
        const size_t end = buffer.LineEnd(m.Line);
        const int lineChars = buffer.CharPosOf(end).CharIndex;
        if (m.Column < 1) {
          to = lineChars;
        } else {
          // Columns are 1-based, indexes 0-based, and the line may now be shorter than the column.
          // For "  Foo := 1;" and column 3, from is 2 and the walk over "Foo" gives 5 for to.
          from = std::min(m.Column - 1, lineChars);
          size_t at = buffer.PosOf(m.Line, from);
          const size_t wordStart = at;
          while (at < end && IsIdentChar(text[at])) ++at;
          // Without a word at the column one character is underlined, or none when the column lies
          // at the end of the line.
          to = at > wordStart ? buffer.CharPosOf(at).CharIndex : std::min(from + 1, lineChars);
        }
      }
      errors.push_back(ota::TOTAError{m.Text, {static_cast<int16_t>(from), m.Line}, {static_cast<int16_t>(to), m.Line},
                                      severity});
    }
  }
  // The stable sort keeps the order of entries at the same position: open strings first, then
  // messages in the order they came.
  std::stable_sort(errors.begin(), errors.end(), [](const ota::TOTAError& a, const ota::TOTAError& b) {
    return a.Start.Line != b.Start.Line ? a.Start.Line < b.Start.Line : a.Start.Col < b.Start.Col;
  });
  return errors;
}

// ---- the Delphi manager ----------------------------------------------------------------------------------

bool TDelphiCodeInsightManager::HandlesFile(const std::string& fileName) { return IsPascalSource(fileName); }

// The range test relies on the order of the enum's values; both ends are included.
bool TDelphiCodeInsightManager::CanInvoke(ota::TOTACodeInsightInvokeKind kind) {
  return FEnabled && kind >= ota::cikCodeCompletion && kind <= ota::cikHint;
}

// Returns "" when there are no services, no context view or no buffer. The text argument is
// optional, and it keeps its old value if the buffer offers no editor content.
std::string TDelphiCodeInsightManager::ContextFile(std::string* text) {
  rtl::IntfPtr<ota::IOTAEditView> view = FServices ? FServices->ContextView() : nullptr;
  rtl::IntfPtr<ota::IOTAEditBuffer> buffer = view ? view->GetBuffer() : nullptr;
  if (!buffer) return {};
  if (text)
    if (auto content = buffer.As<ota::IOTAEditorContent>()) *text = content->GetContent();
  return buffer->GetFileName();
}

bool TDelphiCodeInsightManager::GotoDefinition(std::string& fileName, int& line, int) {
  // Cleared first, so a failed lookup leaves "" and 0 behind.
  fileName.clear();
  line = 0;
  rtl::IntfPtr<ota::IOTAEditView> view = FServices ? FServices->ContextView() : nullptr;
  const std::string file = ContextFile(nullptr);
  if (file.empty()) return false;
  // view is not null here: a file name from ContextFile implies that there is a view with a
  // buffer.
  const ota::TOTAEditPos cursor = view->GetCursorPos();
  // Cursor columns start at 1, character indexes at 0.
  std::optional<TDeclaration> decl = FindDeclaration(file, cursor.Line, cursor.Col - 1);
  if (!decl) return false;
  fileName = decl->FileName;
  line = decl->Line;
  return true;
}

namespace {
std::string HintOf(const TDeclaration& decl) {
  std::string text = decl.Text;
  while (!text.empty() && text.back() == ';') text.pop_back();
  return text + " - " + rtl::ExtractFileName(decl.FileName) + " (" + std::to_string(decl.Line) + ")";
}
}  // namespace

std::string TDelphiCodeInsightManager::GetHintText(int hintLine, int hintCol) {
  const std::string file = ContextFile(nullptr);
  if (file.empty()) return {};
  std::optional<TDeclaration> decl = FindDeclaration(file, hintLine, hintCol - 1);
  return decl ? HintOf(*decl) : std::string();
}

// Requests neither answered nor cancelled; those for silent files stay among them until they are
// cancelled.
std::vector<int> TDelphiCodeInsightManager::Pending() const {
  std::vector<int> ids;
  for (const auto& [id, what] : FPending) ids.push_back(id);
  return ids;
}

int TDelphiCodeInsightManager::Dispatch(const std::string& fileName, const char* what, std::function<void()> answer) {
  assert(rtl::MainLoop::IsMainThread());
  const int id = ++FNextId;
  // Entered before the silent check, so a request that gets no answer can still be listed and
  // cancelled. The entry is also what Turn looks for before it goes on.
  FPending[id] = what;
  TProject* project = ProjectOf(fileName);
  const TCodeInsightScript script = ScriptOf(project);
  if (IsSilent(script, project, fileName)) {
    Log("code insight: request " + std::to_string(id) + " (" + what + ") for " + fileName + " stays unanswered");
    return id;
  }
  Turn(id, script.Turns, std::move(answer));
  return id;
}

// Uses up one posted call per turn: with left at 3 the first two post again and the third answers.
// The answer thus runs from a posted call and not directly from Dispatch.
void TDelphiCodeInsightManager::Turn(int id, int left, std::function<void()> answer) {
  // The posted call holds this reference, so the manager lives until the call has run, even if its
  // other owners let go.
  rtl::IntfPtr<TDelphiCodeInsightManager> self(this);
  rtl::MainLoop::Post([self, id, left, answer = std::move(answer)]() mutable {
    if (!self->FPending.count(id)) return;  // cancelled
    if (left > 1) return self->Turn(id, left - 1, std::move(answer));
    // Removed before the callback runs, so code inside it finds the request finished, and
    // cancelling it there does nothing.
    self->FPending.erase(id);
    Guarded("a code-insight callback", answer);
  });
}

// The arguments are copied, but the lookup waits for its turn and reads the text as it is then,
// edits since the request included. charIndex is 0-based already, so it is not shifted as in
// GotoDefinition.
int TDelphiCodeInsightManager::AsyncGotoDefinition(const std::string& fileName, int line, int charIndex,
                                                   ota::TOTAGotoDefinitionCallBackEx callback) {
  return Dispatch(fileName, "go to definition", [fileName, line, charIndex, callback] {
    if (!callback) return;
    if (std::optional<TDeclaration> decl = FindDeclaration(fileName, line, charIndex))
      return callback(decl->FileName, decl->Line, decl->CharIndex, false, "");
    // The lookup does not say why it failed, so the name is read again to tell a position without
    // an identifier from a name without a declaration.
    const std::string name = IdentifierAt(SourceText(fileName), line, charIndex);
    callback("", 0, 0, true,
             name.empty() ? "No identifier at line " + std::to_string(line) + ", character index " +
                                std::to_string(charIndex)
                          : "No declaration found for '" + name + "'");
  });
}

int TDelphiCodeInsightManager::AsyncGetHintText(int hintLine, int hintCol, ota::TOTAHintTextCallBack callback) {
  // The file is fixed at the time of the call, so a later SetQueryContext does not redirect a
  // waiting request. With no context the request still gets an id, and the error arrives through
  // the callback.
  const std::string file = ContextFile(nullptr);
  return Dispatch(file, "hint", [file, hintLine, hintCol, callback] {
    if (!callback) return;
    if (file.empty()) return callback("", true, "No code-insight query context is set");
    std::optional<TDeclaration> decl = FindDeclaration(file, hintLine, hintCol - 1);
    // A missing declaration is no error here: the hint is empty and the error flag stays false.
    callback(decl ? HintOf(*decl) : std::string(), false, "");
  });
}

void TDelphiCodeInsightManager::CancelRequest(int operationId) {
  assert(rtl::MainLoop::IsMainThread());
  auto it = FPending.find(operationId);
  // Ids that are unknown, already answered or already cancelled are ignored and not recorded as
  // cancelled.
  if (it == FPending.end()) return;
  Log("code insight: request " + std::to_string(operationId) + " (" + it->second + ") cancelled");
  // With the entry gone, the call already posted returns without running the callback.
  FPending.erase(it);
  FCancelled.push_back(operationId);
}

// ---- the services ----------------------------------------------------------------------------------------

TCodeInsightServices::TCodeInsightServices() : FDelphi(new TDelphiCodeInsightManager(this)) {
  // The Delphi manager takes index 0. FDelphi holds it as well, so removing it from the list does
  // not destroy it.
  FManagers.push_back(static_cast<ota::IOTACodeInsightManager*>(FDelphi.get()));
}

// Clients and posted calls may hold the manager longer than the services live, so its link back to
// them has to be cut here.
TCodeInsightServices::~TCodeInsightServices() { FDelphi->Detach(); }

rtl::IntfPtr<ota::IOTACodeInsightManager> TCodeInsightServices::GetCodeInsightManager(int index) {
  return index >= 0 && index < GetCodeInsightManagerCount() ? FManagers[static_cast<size_t>(index)] : nullptr;
}

int TCodeInsightServices::AddCodeInsightManager(const rtl::IntfPtr<ota::IOTACodeInsightManager>& manager) {
  FManagers.push_back(manager);
  return GetCodeInsightManagerCount() - 1;
}

void TCodeInsightServices::RemoveCodeInsightManager(int index) {
  // Later managers move down by one, so an index from AddCodeInsightManager holds only until a
  // manager before it is removed.
  if (index >= 0 && index < GetCodeInsightManagerCount()) FManagers.erase(FManagers.begin() + index);
}

void TCodeInsightServices::SetQueryContext(const rtl::IntfPtr<ota::IOTAEditView>& editView,
                                           const rtl::IntfPtr<ota::IOTACodeInsightManager>& manager) {
  // Both references are kept until the next call replaces them. The view is what ContextFile
  // reads, so this must come before hint and definition queries that name no file.
  FContextView = editView;
  FContextManager = manager;
}

rtl::IntfPtr<rtl::IInterface> NewCodeInsightServices(TIde&) {
  return static_cast<ota::IOTACodeInsightServices*>(new TCodeInsightServices());
}

// ---- a module's Error Insight and preview ------------------------------------------------------------------

namespace {

// Handed out by the module for its interfaces; keeps the module alive.
class TModuleCodeInsight : public rtl::TInterfacedObject<ota::IOTAModuleErrors, ota::IOTACodeBrowsePreview> {
 public:
  explicit TModuleCodeInsight(TModule& module) : FModule(&module) {}
  ota::TOTAErrors GetErrors(const std::string& fileName) override {
    // Answers for the module's own file alone. Another name or a closed module gives an empty list
    // and not an exception.
    if (FModule->Closed() || !rtl::SameText(fileName, FModule->FileName())) return {};
    return ErrorInsightOf(FModule->FileName());
  }
  // Bad state and bad positions raise EOleSysError, while a position without a known declaration
  // returns false. The outputs are cleared before either can happen.
  bool GetCodeBrowsePreview(int line, int column, std::string& fileName, int& offset, int& length) override {
    fileName.clear();
    offset = length = 0;
    TSourceEditor* editor = FModule->SourceEditor();
    if (FModule->Closed() || !editor) throw EOleSysError("Unspecified error");
    if (line < 1 || line > editor->Buffer().LineCount() || column < 1)
      throw EOleSysError("The parameter is incorrect");
    std::optional<TDeclaration> decl = FindDeclaration(FModule->FileName(), line, column - 1);
    if (!decl) return false;
    fileName = decl->FileName;
    // Offset and length are bytes in the declaring file, which may differ from the module's own.
    offset = decl->Offset;
    length = decl->Length;
    return true;
  }

 private:
  rtl::IntfPtr<TModule> FModule;
};

}  // namespace

bool QueryModuleCodeInsight(TModule& module, const rtl::TGUID& iid, void** obj) {
  // Tested first, so requests for other interfaces go straight back to the module's own
  // QueryInterface.
  if (iid != ota::IOTAModuleErrors::IID && iid != ota::IOTACodeBrowsePreview::IID) return false;
  if (module.Closed() || !module.SourceEditor() || !IsPascalSource(module.FileName())) return false;
  rtl::IntfPtr<TModuleCodeInsight> insight(new TModuleCodeInsight(module));
  // A successful query takes a reference for the caller, which keeps the object alive when the
  // local one goes. Each query makes a new object.
  return insight->QueryInterface(iid, obj) == rtl::S_OK;
}

rtl::HRESULT TModule::QueryInterface(const rtl::TGUID& iid, void** obj) {
  // Offered first; when it declines or obj is null, the base class gives the result.
  if (obj && QueryModuleCodeInsight(*this, iid, obj)) return rtl::S_OK;
  return rtl::TInterfacedObject<ota::IOTAModule>::QueryInterface(iid, obj);
}

// ---- the editor services -----------------------------------------------------------------------------------

namespace {

// Holds the list as it was when the iterator was made; editors opened later do not appear in it.
// Indexes are 0-based, and one out of range gives nullptr.
class TEditBufferIterator : public rtl::TInterfacedObject<ota::IOTAEditBufferIterator> {
 public:
  explicit TEditBufferIterator(std::vector<rtl::IntfPtr<ota::IOTAEditBuffer>> buffers) : FBuffers(std::move(buffers)) {}
  int GetCount() override { return static_cast<int>(FBuffers.size()); }
  rtl::IntfPtr<ota::IOTAEditBuffer> GetEditBuffer(int index) override {
    return index >= 0 && index < GetCount() ? FBuffers[static_cast<size_t>(index)] : nullptr;
  }

 private:
  std::vector<rtl::IntfPtr<ota::IOTAEditBuffer>> FBuffers;
};

class TEditorServices : public rtl::TInterfacedObject<ota::IOTAEditorServices> {
 public:
  explicit TEditorServices(TIde& ide) : FIde(ide) {}
  bool GetEditBufferIterator(rtl::IntfPtr<ota::IOTAEditBufferIterator>& iterator) override {
    std::vector<rtl::IntfPtr<ota::IOTAEditBuffer>> buffers;
    TModuleManager& modules = FIde.Modules();
    // Modules without a source editor are passed over, so positions in the iterator need not match
    // module indexes.
    for (int i = 0; i < modules.Count(); ++i)
      if (TSourceEditor* editor = modules.Module(i)->SourceEditor())
        buffers.push_back(static_cast<ota::IOTAEditBuffer*>(editor));
    // With no open source the caller gets nullptr and false, not an empty iterator.
    iterator = buffers.empty() ? nullptr : new TEditBufferIterator(std::move(buffers));
    return iterator != nullptr;
  }
  // The top buffer is the source of the current module. It is nullptr without a current module, or
  // when that module has no source editor, and GetTopView then gives nullptr too.
  rtl::IntfPtr<ota::IOTAEditBuffer> GetTopBuffer() override {
    TModule* current = FIde.Modules().Current();
    TSourceEditor* editor = current ? current->SourceEditor() : nullptr;
    return editor ? static_cast<ota::IOTAEditBuffer*>(editor) : nullptr;
  }
  rtl::IntfPtr<ota::IOTAEditView> GetTopView() override {
    rtl::IntfPtr<ota::IOTAEditBuffer> buffer = GetTopBuffer();
    return buffer ? buffer->GetTopView() : nullptr;
  }

 private:
  // A plain reference, so the IDE must outlive these services.
  TIde& FIde;
};

}  // namespace

rtl::IntfPtr<rtl::IInterface> NewEditorServices(TIde& ide) {
  return static_cast<ota::IOTAEditorServices*>(new TEditorServices(ide));
}

}  // namespace ide
