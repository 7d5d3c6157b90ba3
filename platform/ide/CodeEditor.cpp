// Gutter marks per file and the code editor services over the open source editors.
#include "ide/CodeEditor.h"

#include <map>
#include <set>

#include "ide/Editors.h"
#include "ide/Guarded.h"
#include "ide/Ide.h"
#include "ide/Modules.h"
#include "ide/ProjectFile.h"
#include "ide/Projects.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"

namespace ide {

namespace {

// Line numbers are 1-based. The two sets age differently: noting a compile empties Errors for each
// file in the map, while Compiled is replaced only after a success, so old code lines stay beside
// new error lines when a compile fails.
struct TGutterMarks {
  std::set<int> Errors, Compiled;
};

// By full path with ASCII letters folded; the IDE that owns the services clears them.
std::map<std::string, TGutterMarks>& Marks() {
  static std::map<std::string, TGutterMarks> marks;
  return marks;
}

// Writers and readers of Marks() must both go through this, or marks stored under one spelling of
// a path would be missed under another.
std::string Key(const std::string& path) { return rtl::LowerCase(path); }

bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The control that stands for one source editor's code view.
class TCodeEditorControl : public vcl::TWinControl {
 public:
  TCodeEditorControl(rtl::IntfPtr<TSourceEditor> editor) : vcl::TWinControl(nullptr), FEditor(std::move(editor)) {}
  TSourceEditor* Editor() const { return FEditor.get(); }

 private:
  // The counted reference keeps the editor alive as long as its control, so the raw pointer that
  // keys FControls cannot come to name a different editor.
  rtl::IntfPtr<TSourceEditor> FEditor;
};

// A snapshot: text and flags are copied when the state is made, so later edits or compiles do not
// show in it.
class TLineState : public rtl::TInterfacedObject<ota::INTACodeEditorLineState> {
 public:
  TLineState(int line, std::string text, uint32_t flags) : FLine(line), FText(std::move(text)), FFlags(flags) {}
  int GetLogicalLine() override { return FLine; }
  std::string GetText() override { return FText; }
  bool GetIsElided() override { return false; }  // the headless editor folds nothing
  uint32_t GetLineFlags() override { return FFlags; }

 private:
  int FLine;
  std::string FText;
  uint32_t FFlags;
};

class TEditorState : public rtl::TInterfacedObject<ota::INTACodeEditorState> {
 public:
  explicit TEditorState(rtl::IntfPtr<TSourceEditor> editor) : FEditor(std::move(editor)) {}
  rtl::IntfPtr<ota::INTACodeEditorLineState> GetLineState(int line) override {
    const TSourceBuffer& buffer = FEditor->Buffer();
    if (line < 1 || line > buffer.LineCount()) return nullptr;
    const std::string& text = buffer.Text();
    const size_t start = buffer.LineStart(line);
    const std::string file = FEditor->GetFileName();
    uint32_t flags = DebuggerLineFlags(file, line);
    // A lookup with find, because operator[] would add an empty entry for a file that was merely
    // asked about.
    auto it = Marks().find(Key(file));
    if (it != Marks().end()) {
      if (it->second.Errors.count(line)) flags |= ota::celfError;
      if (it->second.Compiled.count(line)) flags |= ota::celfCompiled;
    }
    return new TLineState(line, text.substr(start, buffer.LineEnd(line) - start), flags);
  }

 private:
  rtl::IntfPtr<TSourceEditor> FEditor;
};

class TCodeEditorServices : public rtl::TInterfacedObject<ota::INTACodeEditorServices> {
 public:
  // The map is static and outlives a services object, so it is emptied at both ends of the
  // object's life.
  TCodeEditorServices() { Marks().clear(); }
  ~TCodeEditorServices() override {
    for (auto& [editor, control] : FControls) control->Free();
    Marks().clear();
  }
  vcl::TWinControl* GetCodeEditor(const rtl::IntfPtr<ota::IOTAEditView>& view) override {
    rtl::IntfPtr<ota::IOTAEditBuffer> buffer = view ? view->GetBuffer() : nullptr;
    auto* editor = dynamic_cast<TSourceEditor*>(buffer.get());
    if (!editor || !editor->Attached()) return nullptr;
    // A reference to the map slot: the first request inserts nullptr and fills it below, later
    // ones return the same control. The destructor frees it.
    TCodeEditorControl*& control = FControls[editor];
    if (!control) control = new TCodeEditorControl(editor);
    return control;
  }
  rtl::IntfPtr<ota::INTACodeEditorState> GetEditorState(vcl::TWinControl* editor) override {
    auto* control = dynamic_cast<TCodeEditorControl*>(editor);
    // The control outlives the detaching of its editor, so a caller may still hold one whose
    // editor is gone from the IDE.
    if (!control || !control->Editor()->Attached()) return nullptr;
    return new TEditorState(control->Editor());
  }

 private:
  std::map<TSourceEditor*, TCodeEditorControl*> FControls;
};

}  // namespace

std::string SourceText(const std::string& path) {
  if (TIde* ide = TIde::Instance())
    if (TModule* module = ide->Modules().Find(path); module && module->SourceEditor())
      return module->SourceEditor()->Buffer().Text();
  try {
    return detail::ReadFileText(path);
  } catch (const std::exception&) {
    return {};
  }
}

rtl::IntfPtr<rtl::IInterface> NewCodeEditorServices(TIde&) {
  return static_cast<ota::INTACodeEditorServices*>(new TCodeEditorServices());
}

// Scans once and keeps in depth the number of open blocks; a token met while depth is above 0
// records its line. With wholeFile, "begin", "x := 1;" and "end;" on three lines give 1, 2 and 3.
std::vector<int> CodeLines(const std::string& text, bool wholeFile) {
  std::set<int> lines;
  int line = 1, depth = 0;
  bool active = wholeFile;  // a unit's code starts at "implementation"
  size_t i = 0;
  const size_t n = text.size();
  // Steps over a comment while counting its line breaks, so later line numbers stay right. Without
  // an end mark it runs to the end of the text.
  auto skipTo = [&](const std::string& end) {
    const size_t at = text.find(end, i);
    const size_t stop = at == std::string::npos ? n : at + end.size();
    for (; i < stop; ++i)
      if (text[i] == '\n') ++line;
  };
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '{') {
      skipTo("}");
    } else if (c == '(' && i + 1 < n && text[i + 1] == '*') {
      skipTo("*)");
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '\'') {
      // Text in quotes must not reach the word tests, where 'end' would close a block. A line
      // break stops the string too, so an open quote costs one line at most.
      ++i;
      while (i < n && text[i] != '\'' && text[i] != '\n') ++i;
      if (i < n && text[i] == '\'') ++i;
      if (active && depth > 0) lines.insert(line);
    } else if (IsIdentChar(c)) {
      size_t end = i;
      while (end < n && IsIdentChar(text[end])) ++end;
      const std::string word = rtl::LowerCase(text.substr(i, end - i));
      i = end;
      if (!active) {
        active = word == "implementation";
        continue;
      }
      // "initialization" opens a level that the unit's last "end" closes, which makes the
      // finalization lines count as well.
      if (word == "begin" || word == "try" || word == "case" || word == "asm" ||
          (word == "initialization" && depth == 0)) {
        ++depth;
        lines.insert(line);
      } else if (word == "end") {
        // The line is recorded before the level drops, so the outermost "end" counts. At depth 0
        // an "end" closes a declaration such as a record and is ignored, which keeps depth from
        // going negative.
        if (depth > 0) lines.insert(line);
        if (depth > 0) --depth;
      } else if (depth > 0) {
        lines.insert(line);
      }
    } else {
      if (active && depth > 0 && c != ' ' && c != '\t' && c != '\r') lines.insert(line);
      ++i;
    }
  }
  return std::vector<int>(lines.begin(), lines.end());
}

void NoteCompileForCodeEditor(TProject& project, const std::vector<TScriptMessage>& messages, bool succeeded) {
  TProjectFile& file = project.File();
  for (auto& [path, marks] : Marks()) marks.Errors.clear();
  for (const TScriptMessage& m : messages)
    if ((m.Kind == ota::otamkError || m.Kind == ota::otamkFatal) && !m.File.empty() && m.Line > 0)
      Marks()[Key(IdeFullPath(file.Dir(), m.File))].Errors.insert(m.Line);
  if (!succeeded) return;
  // The flag is CodeLines' wholeFile: a program's main source has no "implementation" to wait for,
  // a .pas unit does.
  std::vector<std::pair<std::string, bool>> sources;
  if (const std::string main = file.MainSource(); !main.empty()) sources.emplace_back(main, true);
  for (const TProjectItem& item : file.Items())
    if (rtl::SameText(rtl::ExtractFileExt(item.Path), ".pas")) sources.emplace_back(item.Path, false);
  for (const auto& [path, whole] : sources) {
    const std::vector<int> code = CodeLines(SourceText(path), whole);
    Marks()[Key(path)].Compiled = std::set<int>(code.begin(), code.end());
  }
}

}  // namespace ide
