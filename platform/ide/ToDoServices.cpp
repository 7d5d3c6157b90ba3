// The IDE's To-Do list over the sources of the open projects and editors.
#include "ide/ToDoServices.h"

#include <cctype>

#include "ide/Guarded.h"
#include "ide/Ide.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "toolsapi/ToDo.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/ActnList.h"
#include "vcl/StdCtrls.h"

namespace ide {
namespace {

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text of one To-Do comment's body (between its delimiters); false when the body is no To-Do.
bool ParseBody(const std::string& body, TToDoComment& item, size_t& keywordAt) {
  size_t i = body.find_first_not_of(" \t\r\n");
  if (i == std::string::npos || i + 4 > body.size()) return false;
  const std::string keyword = rtl::UpperCase(body.substr(i, 4));
  if (keyword != "TODO" && keyword != "DONE") return false;
  if (i + 4 < body.size() && IsIdentChar(body[i + 4])) return false;
  // The first colon after the keyword ends the header, so later colons belong to the text.
  const size_t colon = body.find(':', i + 4);
  if (colon == std::string::npos) return false;
  keywordAt = i;
  item.Keyword = keyword;
  const std::string header = body.substr(i + 4, colon - i - 4);
  for (size_t p = 0; p < header.size();) {
    p = header.find_first_not_of(" \t\r\n", p);
    if (p == std::string::npos) break;
    std::string token;
    if (header[p] == '-' && p + 1 < header.size() && (header[p + 1] == 'o' || header[p + 1] == 'O' ||
                                                      header[p + 1] == 'c' || header[p + 1] == 'C')) {
      const char option = static_cast<char>(std::tolower(static_cast<unsigned char>(header[p + 1])));
      size_t v = p + 2;
      std::string value;
      if (v < header.size() && header[v] == '"') {
        // Quotes let a value contain spaces; without a closing quote the value runs to the end of
        // the header.
        const size_t end = header.find('"', v + 1);
        value = header.substr(v + 1, end == std::string::npos ? std::string::npos : end - v - 1);
        p = end == std::string::npos ? header.size() : end + 1;
      } else {
        const size_t end = header.find_first_of(" \t\r\n", v);
        value = header.substr(v, end == std::string::npos ? std::string::npos : end - v);
        p = end == std::string::npos ? header.size() : end;
      }
      (option == 'o' ? item.Owner : item.Category) = value;
      continue;
    }
    const size_t end = header.find_first_of(" \t\r\n", p);
    token = header.substr(p, end == std::string::npos ? std::string::npos : end - p);
    p = end == std::string::npos ? header.size() : end;
    bool digits = !token.empty();
    for (char c : token) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    // The limit of four digits keeps std::stoi within int; a longer number leaves the priority as
    // it was.
    if (digits && token.size() <= 4) item.Priority = std::stoi(token);
  }
  // A text over several lines reads as one line.
  std::string text;
  // A run of white space is only remembered, and written as one space when another character
  // follows. That drops it at both ends: "  a \r\n  b " becomes "a b".
  bool blank = false;
  for (char c : body.substr(colon + 1)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank && !text.empty()) text += ' ';
    blank = false;
    text += c;
  }
  item.Text = text;
  return true;
}

}  // namespace

std::vector<TToDoComment> ParseToDoComments(const std::string& text) {
  std::vector<TToDoComment> items;
  // The mark is skipped for scanning but stays in the text, so offsets still count from its first
  // byte and fit the file or buffer when SetChecked writes back.
  const size_t bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  size_t i = bom;
  auto add = [&](size_t bodyStart, size_t bodyEnd) {
    TToDoComment item;
    size_t at = 0;
    if (!ParseBody(text.substr(bodyStart, bodyEnd - bodyStart), item, at)) return;
    item.KeywordOffset = bodyStart + at;
    const size_t lineStart = text.rfind('\n', item.KeywordOffset == 0 ? 0 : item.KeywordOffset - 1);
    item.Line = 1;
    for (size_t k = 0; k < item.KeywordOffset; ++k)
      if (text[k] == '\n') ++item.Line;
    // Line 1 starts behind a byte-order mark, as the editor counts it.
    item.Column = static_cast<int>(item.KeywordOffset - (lineStart == std::string::npos ? bom : lineStart + 1)) + 1;
    items.push_back(std::move(item));
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      // A literal also ends at the line end, so a missing quote cannot hide the comments on later
      // lines. A doubled quote reads as two literals side by side, which skips the same text.
      const size_t end = text.find_first_of("'\r\n", i + 1);
      i = end == std::string::npos ? text.size() : end + 1;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      size_t end = text.find_first_of("\r\n", i + 2);
      if (end == std::string::npos) end = text.size();
      add(i + 2, end);
      i = end;
    } else if (c == '{') {
      size_t end = text.find('}', i + 1);
      if (end == std::string::npos) end = text.size();
      // A "$" directly after the brace marks a compiler directive, which is skipped whole. An
      // unclosed comment reaches to the end of the text; i then passes text.size() and the loop
      // ends.
      if (i + 1 < text.size() && text[i + 1] != '$') add(i + 1, end);
      i = end + 1;
    } else if (c == '(' && i + 1 < text.size() && text[i + 1] == '*') {
      // The search starts behind the opening "(*", so its star cannot also close the comment in
      // "(*)".
      size_t end = text.find("*)", i + 2);
      if (end == std::string::npos) end = text.size();
      if (i + 2 < text.size() && text[i + 2] != '$') add(i + 2, end);
      i = end + 2;
    } else {
      ++i;
    }
  }
  return items;
}

namespace {

// The result is null while the IDE has no services object, so callers test it before use.
template <class T>
rtl::IntfPtr<T> Service() {
  rtl::IntfPtr<T> s;
  if (ota::BorlandIDEServices) rtl::Supports(ota::BorlandIDEServices, s);
  return s;
}

// A module can have several file editors, so the source editor is picked by file name, ignoring
// case. Null means the file is not open as source.
rtl::IntfPtr<ota::IOTASourceEditor> OpenSourceEditor(const std::string& file) {
  auto modules = Service<ota::IOTAModuleServices>();
  rtl::IntfPtr<ota::IOTAModule> module = modules ? modules->FindModule(file) : nullptr;
  for (int i = 0; module && i < module->GetModuleFileCount(); ++i)
    if (auto e = module->GetModuleFileEditor(i).As<ota::IOTASourceEditor>();
        e && rtl::SameText(e->GetFileName(), file))
      return e;
  return nullptr;
}

std::string ReadBuffer(const rtl::IntfPtr<ota::IOTASourceEditor>& editor) {
  std::string text;
  rtl::IntfPtr<ota::IOTAEditReader> reader = editor->CreateReader();
  char chunk[65536];
  // The length read so far is the next read position; the loop ends once the reader delivers no
  // more bytes.
  for (int n; (n = reader->GetText(static_cast<int>(text.size()), chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  return text;
}

// The source as the IDE sees it: the editor buffer of an open file, else the bytes on disk.
std::string SourceText(const std::string& file) {
  if (auto editor = OpenSourceEditor(file)) return ReadBuffer(editor);
  // A file that does not exist reads as empty and so simply contributes no items.
  return rtl::FileExists(file) ? detail::ReadFileBytes(file) : std::string();
}

bool IsSourceFile(const std::string& file) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(file));
  return ext == ".pas" || ext == ".dpr" || ext == ".dpk" || ext == ".inc" || ext == ".pp";
}

class TToDoItem : public rtl::TInterfacedObject<ota::IOTAToDoItem> {
 public:
  TToDoItem(std::string file, TToDoComment comment) : FFile(std::move(file)), FComment(std::move(comment)) {}
  std::string GetText() override { return FComment.Text; }
  int GetPriority() override { return FComment.Priority; }
  std::string GetCategory() override { return FComment.Category; }
  std::string GetOwner() override { return FComment.Owner; }
  std::string GetModuleName() override { return FFile; }
  std::string GetKind() override { return FComment.Keyword; }
  bool GetChecked() override { return FComment.Keyword == "DONE"; }
  bool CanEdit() override { return true; }
  bool CanDelete() override { return true; }
  // A new buffer that was never saved has no file on disk but can still be shown.
  bool CanShow() override { return rtl::FileExists(FFile) || OpenSourceEditor(FFile); }

  void SetChecked(bool checked) override {
    // Both keywords are four bytes long, so the swap moves nothing and the offsets of the other
    // items in the file stay valid.
    const std::string wanted = checked ? "DONE" : "TODO";
    if (wanted == FComment.Keyword) return;
    const size_t at = FComment.KeywordOffset;
    auto editor = OpenSourceEditor(FFile);
    const std::string text = editor ? ReadBuffer(editor) : detail::ReadFileBytes(FFile);
    if (at + 4 > text.size() || rtl::UpperCase(text.substr(at, 4)) != FComment.Keyword)
      throw rtl::EInvalidOperation("The To-Do comment is no longer at line " + std::to_string(FComment.Line) +
                                   " of " + FFile + " - update the list first");
    if (editor) {
      // One undo step in the open buffer; the user saves it like any other edit.
      rtl::IntfPtr<ota::IOTAEditWriter> writer = editor->CreateUndoableWriter();
      // The writer moves forward only: keep everything before the keyword, drop its four bytes,
      // insert the new one. Releasing it ends the edit.
      writer->CopyTo(static_cast<int>(at));
      writer->DeleteTo(static_cast<int>(at + 4));
      writer->Insert(wanted.c_str());
      writer = nullptr;
    } else {
      std::string changed = text;
      changed.replace(at, 4, wanted);
      rtl::WriteFileAtomic(FFile, changed);
    }
    // Reached only when the write did not throw, so after a failure the item still matches the
    // source and can be tried again.
    FComment.Keyword = wanted;
  }

  void Show() override {
    auto actions = Service<ota::IOTAActionServices>();
    if (!actions || !actions->OpenFile(FFile)) throw rtl::EInvalidOperation("Cannot open " + FFile);
    auto editor = OpenSourceEditor(FFile);
    if (!editor) return;
    editor->Show();
    if (rtl::IntfPtr<ota::IOTAEditView> view = editor->GetEditView(0)) {
      // The position is given as column, line, but Center below takes line, column.
      view->SetCursorPos({static_cast<int16_t>(FComment.Column), FComment.Line});
      view->Center(FComment.Line, FComment.Column);
    }
  }

 private:
  std::string FFile;
  TToDoComment FComment;
};

class TToDoServices : public rtl::TInterfacedObject<ota::IOTAToDoServices> {
 public:
  int GetItemCount() override { return static_cast<int>(FItems.size()); }
  rtl::IntfPtr<ota::IOTAToDoItem> GetItem(int index) override {
    return index >= 0 && index < GetItemCount() ? FItems[static_cast<size_t>(index)] : nullptr;
  }
  void UpdateList() override {
    // Items a caller still holds survive through their reference count, but no longer belong to
    // the list.
    FItems.clear();
    for (const std::string& file : SourceFiles())
      for (TToDoComment& c : ParseToDoComments(SourceText(file)))
        FItems.push_back(new TToDoItem(file, std::move(c)));
    if (vcl::Screen)
      for (int i = 0; i < vcl::Screen->FormCount(); ++i)
        if (auto* window = dynamic_cast<TToDoListWindow*>(vcl::Screen->Forms(i))) window->Refresh();
  }

 private:
  // The units of the open projects in group order, then the other source files open in the editor.
  static std::vector<std::string> SourceFiles() {
    std::vector<std::string> files;
    // Keeps the first mention of a file, ignoring case, so a project unit that is also open in an
    // editor is scanned once, at its place in the project.
    auto note = [&](const std::string& f) {
      if (f.empty() || !IsSourceFile(f)) return;
      for (const auto& known : files)
        if (rtl::SameText(known, f)) return;
      files.push_back(f);
    };
    auto modules = Service<ota::IOTAModuleServices>();
    if (!modules) return files;
    std::vector<rtl::IntfPtr<ota::IOTAProject>> projects;
    // The active project counts only when there is no project group.
    if (auto group = modules->GetMainProjectGroup()) {
      for (int i = 0; i < group->GetProjectCount(); ++i)
        if (auto p = group->GetProject(i)) projects.push_back(p);
    } else if (auto active = modules->GetActiveProject()) {
      projects.push_back(active);
    }
    for (auto& p : projects)
      for (int i = 0; i < p->GetModuleCount(); ++i)
        if (auto info = p->GetModule(i)) note(info->GetFileName());
    for (int i = 0; i < modules->GetModuleCount(); ++i)
      if (auto m = modules->GetModule(i))
        for (int k = 0; k < m->GetModuleFileCount(); ++k)
          if (auto e = m->GetModuleFileEditor(k).As<ota::IOTASourceEditor>()) note(e->GetFileName());
    return files;
  }

  std::vector<rtl::IntfPtr<ota::IOTAToDoItem>> FItems;
};

// Owns the command's handler; freed with the main form like the action.
class TToDoCommand : public vcl::TComponent {
 public:
  explicit TToDoCommand(vcl::TComponent* owner) : vcl::TComponent(owner) {}
  // Looks for an existing window among the screen's forms, so repeated use brings the same one
  // forward without a rescan.
  void Execute(vcl::TObject*) {
    TToDoListWindow* window = nullptr;
    for (int i = 0; vcl::Screen && i < vcl::Screen->FormCount(); ++i)
      if (auto* w = dynamic_cast<TToDoListWindow*>(vcl::Screen->Forms(i))) window = w;
    if (!window) {
      window = vcl::CreateForm<TToDoListWindow>(Owner());
      // The new window has already filled itself from the old list; this scan replaces the list
      // and refreshes it.
      if (auto todo = Service<ota::IOTAToDoServices>()) todo->UpdateList();
    }
    window->Show();
    window->BringToFront();
  }
};

}  // namespace

TToDoListWindow::TToDoListWindow(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("ToDoListWindow");
  SetCaption("To-Do List");
  SetBounds(200, 200, 500, 300);
  FItems = new vcl::TListBox(this);
  FItems->SetName("ToDoItems");
  FItems->SetParent(this);
  FItems->SetAlign(vcl::alClient);
  // Must come last, since Refresh fills the list box created above.
  Refresh();
}

// Rebuilds the lines from the services' current items without scanning sources; a finished item
// reads "[x] Fix it  (Unit1.pas)".
void TToDoListWindow::Refresh() {
  FItems->Items()->Clear();
  auto todo = Service<ota::IOTAToDoServices>();
  for (int i = 0; todo && i < todo->GetItemCount(); ++i)
    if (auto item = todo->GetItem(i))
      FItems->Items()->Add((item->GetChecked() ? "[x] " : "[ ] ") + item->GetText() + "  (" +
                           rtl::ExtractFileName(item->GetModuleName()) + ")");
}

rtl::IntfPtr<rtl::IInterface> NewToDoServices(TIde&) {
  return static_cast<ota::IOTAToDoServices*>(new TToDoServices());
}

void AddToDoListCommand(TIde& ide) {
  // The action's handler is bound to this object, so both belong to the main form and neither is
  // freed here.
  auto* command = new TToDoCommand(ide.MainForm());
  auto* action = new vcl::TAction(ide.MainForm());
  action->SetName("ViewToDoListCommand");
  action->SetCaption("To-&Do List");
  action->SetCategory("View");
  action->SetActionList(ide.ActionList());
  action->OnExecute = vcl::TNotifyEvent::Bind<&TToDoCommand::Execute>(command);
}

}  // namespace ide
