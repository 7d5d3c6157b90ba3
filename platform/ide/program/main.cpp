// headless-ide: the stand-in IDE process; loads packages, opens files and runs the main loop until told to stop.
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ide/Builder.h"
#include "ide/Debugger.h"
#include "ide/Editors.h"
#include "ide/Ide.h"
#include "ide/Modules.h"
#include "ide/Packages.h"
#include "ide/Projects.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "win/Modules.h"

namespace {

void Log(const std::string& text) { std::fprintf(stderr, "headless-ide: %s\n", text.c_str()); }

// A signal only writes to this pipe; a thread of its own turns the byte into a quit request, which ends the
// modal loops that run meanwhile (a build's, a dialog's) as well as the outer one.
int GSignalPipe[2] = {-1, -1};
extern "C" void OnSignal(int) {
  char c = 1;
  ssize_t n = write(GSignalPipe[1], &c, 1);
  (void)n;
}

// SIGINT, SIGTERM and SIGHUP (the terminal went away) stop the IDE as its quit command does.
class TSignalWatch {
 public:
  TSignalWatch() : FThread(Watch) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  }
  ~TSignalWatch() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    char c = 0;  // tells the thread to end
    ssize_t n = write(GSignalPipe[1], &c, 1);
    (void)n;
    FThread.join();
  }
  TSignalWatch(const TSignalWatch&) = delete;
  TSignalWatch& operator=(const TSignalWatch&) = delete;

 private:
  static void Watch() {
    for (;;) {
      char c = 0;
      const ssize_t n = read(GSignalPipe[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == 0) return;
      Log("signal received: stopping");
      rtl::MainLoop::Terminate();
    }
  }

  std::thread FThread;
};

struct TArgs {
  std::string Bds, Settings, Lang = "en";
  std::vector<std::string> Packages, Open;
  bool PackageGiven = false;
  bool Commands = false;
};

// What a user at the IDE does, read line by line from standard input (--commands), so that whoever drives the
// IDE from outside can put it into the states agents meet: the main thread busy, a modal dialog open.
//   block         the main thread works on something until "unblock"
//   unblock
//   modal <text>  a modal message box with an OK button opens
//   close-modal   the modal dialog in front is answered with its first button
//   select <line> <col> <endLine> <endCol> <file>
//                 selects that text in the open file's editor (1-based lines and columns)
//   type <file>|<text>
//                 types the text at the cursor of the open file's editor ("\n" is a line break)
//   compile <project file>
//                 the user makes the open project (its build script decides the outcome; a failed compile
//                 waits for its dialog to be answered)
//   answer <button>[|<text>]
//                 the next modal dialog that opens is answered: <text>, when given, is typed into its first edit
//                 box (the folder or file name of a file dialog), then <button> is pressed; answers queue up and are
//                 used one per dialog, each logged with "dialog answered: <caption> (<button>): <labels>", and
//                 " [<text>]" with what the edit box held before when the dialog has one
//   menu <caption>
//                 the user clicks the main-menu item of that caption (at any depth; "&" and case do not matter);
//                 done once the click returned, that is after the dialogs it opened were answered
//   pick <node>   the user clicks the node at that path ("Zant > SBOM > Scanner"; "&" and case do not matter) in
//                 the tree of the dialog in front, as in the options dialog's tree of pages
//   texts <caption>
//                 logs "window texts: <caption>: <text> | <text> ..." with every text of the shown IDE window of that
//                 caption (captions of its visible controls, column titles of its lists), as the user reads them
//   answer-evaluation
//                 the debuggee delivers the deferred evaluation or modification that waits for this (a variable
//                 of the debug script with "deferToCommand"): the one pending, else the next one asked;
//                 confirmed once it has been answered
//   quit          the IDE closes
// Each command is confirmed on stderr with "command done: <command>" once it took effect.
class TCommandReader {
 public:
  // The reader thread may outlive this object (it waits in a read); it keeps the state it needs itself.
  explicit TCommandReader(ide::TIde& ide) : FState(std::make_shared<TState>()) {
    FState->Ide = &ide;
    std::thread([state = FState] { Read(state); }).detach();
  }
  ~TCommandReader() {
    if (FState->Answering) vcl::TDialogDriver::Pop();
    std::lock_guard guard(FState->Lock);
    FState->Ide = nullptr;
    FState->Blocked = false;
    FState->Wake.notify_all();
  }
  TCommandReader(const TCommandReader&) = delete;
  TCommandReader& operator=(const TCommandReader&) = delete;

 private:
  struct TState {
    ide::TIde* Ide = nullptr;
    std::mutex Lock;
    std::condition_variable Wake;
    bool Blocked = false;
    // Main thread only.
    struct TAnswer {
      std::string Button, Text;
      bool HasText = false;
    };
    std::deque<TAnswer> Answers;
    bool Answering = false;
  };

  template <class T>
  static T* FirstControl(vcl::TWinControl& parent) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
      vcl::TControl* c = parent.Controls(i);
      if (auto* found = dynamic_cast<T*>(c)) return found;
      if (auto* inner = dynamic_cast<vcl::TWinControl*>(c))
        if (T* found = FirstControl<T>(*inner)) return found;
    }
    return nullptr;
  }

  static void LabelTexts(vcl::TWinControl& parent, std::string& out) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
      vcl::TControl* c = parent.Controls(i);
      if (auto* label = dynamic_cast<vcl::TLabel*>(c)) out += (out.empty() ? "" : " | ") + label->Caption();
      if (auto* inner = dynamic_cast<vcl::TWinControl*>(c)) LabelTexts(*inner, out);
    }
  }

  // Answers a modal dialog that is about to run its loop with the oldest queued answer, if any.
  static void Answer(TState& state, vcl::TCustomForm& form) {
    if (state.Answers.empty()) return;
    const TState::TAnswer answer = state.Answers.front();
    state.Answers.pop_front();
    std::string labels;
    LabelTexts(form, labels);
    for (size_t at; (at = labels.find("\r\n")) != std::string::npos;) labels.replace(at, 2, " ");
    if (auto* edit = FirstControl<vcl::TCustomEdit>(form)) {
      labels += " [" + edit->Text() + "]";
      if (answer.HasText) edit->SetText(answer.Text);
    }
    if (vcl::ClickButton(form, answer.Button)) {
      Log("dialog answered: " + form.Caption() + " (" + answer.Button + "): " + labels);
      return;
    }
    // Left open, nobody would answer it: the dialog is cancelled instead, and says so.
    Log("dialog not answered: " + form.Caption() + " has no button " + answer.Button + " - cancelled: " + labels);
    form.SetModalResult(vcl::mrCancel);
  }

  static void WindowTexts(vcl::TControl& control, std::string& out) {
    // Every page of a page control counts, not only the one in front.
    if (!control.Visible() && !dynamic_cast<vcl::TTabSheet*>(&control)) return;
    auto add = [&](const std::string& text) {
      if (!text.empty()) out += (out.empty() ? "" : " | ") + text;
    };
    const vcl::TPropInfo* caption = vcl::GetPropInfo(&control, "Caption");
    if (caption && caption->Kind == vcl::tkString && !dynamic_cast<vcl::TCustomForm*>(&control))
      add(vcl::GetStrProp(&control, "Caption"));
    if (auto* list = dynamic_cast<vcl::TListView*>(&control))
      for (int i = 0; i < list->Columns()->Count(); ++i) add(list->Columns()->Items(i)->Caption());
    if (auto* parent = dynamic_cast<vcl::TWinControl*>(&control))
      for (int i = 0; i < parent->ControlCount(); ++i) WindowTexts(*parent->Controls(i), out);
  }

  static vcl::TMenuItem* FindMenuItem(vcl::TMenuItem* parent, const std::string& caption) {
    for (int i = 0; parent && i < parent->Count(); ++i) {
      vcl::TMenuItem* item = parent->Items(i);
      if (rtl::SameText(vcl::StripHotkey(item->Caption()), vcl::StripHotkey(caption))) return item;
      if (vcl::TMenuItem* inner = FindMenuItem(item, caption)) return inner;
    }
    return nullptr;
  }

  static vcl::TTreeNode* FindNode(vcl::TTreeView& tree, const std::string& path) {
    vcl::TTreeNode* parent = nullptr;
    for (const std::string& part : rtl::SplitString(path, ">")) {
      vcl::TTreeNode* child = parent ? parent->GetFirstChild() : tree.Items()->GetFirstNode();
      while (child && !rtl::SameText(vcl::StripHotkey(child->Text()), vcl::StripHotkey(rtl::Trim(part))))
        child = child->GetNextSibling();
      if (!child) return nullptr;
      parent = child;
    }
    return parent;
  }

  static ide::TSourceEditor* EditorOf(ide::TIde& ide, const std::string& file) {
    ide::TModule* module = ide.Modules().Find(file);
    return module ? module->SourceEditor() : nullptr;
  }

  // The byte offset of the cursor in the buffer.
  static int CursorOffset(ota::IOTAEditView& view) {
    const ota::TOTAEditPos pos = view.GetCursorPos();
    return view.CharPosToPos({static_cast<int16_t>(pos.Col - 1), pos.Line});
  }

  static void Read(std::shared_ptr<TState> state) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "unblock") {
        std::lock_guard guard(state->Lock);
        state->Blocked = false;
        state->Wake.notify_all();
        continue;
      }
      if (!rtl::MainLoop::Post([state, line] { Run(*state, line); })) return;
    }
  }

  static void Run(TState& state, const std::string& line) {
    if (!state.Ide) return;
    if (line == "block") {
      std::unique_lock guard(state.Lock);
      state.Blocked = true;
      Log("command done: block");
      state.Wake.wait(guard, [&] { return !state.Blocked; });
      Log("command done: unblock");
    } else if (line.rfind("modal ", 0) == 0) {
      // Confirmed from inside the dialog's modal loop, so whoever waits for it finds the dialog open.
      rtl::MainLoop::Post([] { Log("command done: modal"); });
      vcl::MessageDlg(line.substr(6), vcl::mtInformation, vcl::TMsgDlgButtons{vcl::mbOK});
    } else if (line == "close-modal") {
      vcl::TCustomForm* form = vcl::Screen ? vcl::Screen->ActiveForm() : nullptr;
      std::vector<std::string> buttons = form ? vcl::ButtonCaptions(*form) : std::vector<std::string>{};
      if (!buttons.empty() && vcl::ClickButton(*form, buttons.front())) Log("command done: close-modal");
      else Log("command failed: close-modal (no dialog with a button in front)");
    } else if (line.rfind("select ", 0) == 0) {
      int l1 = 0, c1 = 0, l2 = 0, c2 = 0, used = 0;
      ide::TSourceEditor* editor = nullptr;
      if (std::sscanf(line.c_str() + 7, "%d %d %d %d %n", &l1, &c1, &l2, &c2, &used) == 4)
        editor = EditorOf(*state.Ide, line.substr(7 + used));
      rtl::IntfPtr<ota::IOTAEditView> view = editor ? editor->GetEditView(0) : nullptr;
      if (!view) return Log("command failed: select (no such file open: " + line + ")");
      view->SetCursorPos({static_cast<int16_t>(c1), l1});
      view->GetBlock()->BeginBlock();
      view->SetCursorPos({static_cast<int16_t>(c2), l2});
      view->GetBlock()->EndBlock();
      Log("command done: select");
    } else if (line.rfind("type ", 0) == 0) {
      const size_t bar = line.find('|');
      ide::TSourceEditor* editor = bar == std::string::npos ? nullptr : EditorOf(*state.Ide, line.substr(5, bar - 5));
      rtl::IntfPtr<ota::IOTAEditView> view = editor ? editor->GetEditView(0) : nullptr;
      if (!view) return Log("command failed: type (no such file open: " + line + ")");
      std::string text = line.substr(bar + 1);
      for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\r\n");
      rtl::IntfPtr<ota::IOTAEditWriter> writer = editor->CreateUndoableWriter();
      writer->CopyTo(CursorOffset(*view));
      writer->Insert(text.c_str());
      writer = nullptr;
      Log("command done: type");
    } else if (line.rfind("compile ", 0) == 0) {
      ide::TProject* project = state.Ide->Projects().FindProject(line.substr(8));
      if (!project) return Log("command failed: compile (no such project open: " + line + ")");
      state.Ide->Projects().Builder().Compile({project}, ota::cmOTAMake, false, true);
      Log("command done: compile");
    } else if (line.rfind("answer ", 0) == 0) {
      const size_t bar = line.find('|');
      TState::TAnswer answer{line.substr(7, bar == std::string::npos ? std::string::npos : bar - 7),
                             bar == std::string::npos ? std::string() : line.substr(bar + 1), bar != std::string::npos};
      state.Answers.push_back(std::move(answer));
      if (!state.Answering) {
        vcl::TDialogDriver::Push([&state](vcl::TCustomForm& form) { Answer(state, form); });
        state.Answering = true;
      }
      Log("command done: answer");
    } else if (line.rfind("menu ", 0) == 0) {
      vcl::TMenuItem* item = FindMenuItem(state.Ide->MainMenu()->Items(), line.substr(5));
      if (!item || !item->Enabled()) return Log("command failed: menu (no such enabled item: " + line + ")");
      item->Click();
      Log("command done: menu");
    } else if (line.rfind("pick ", 0) == 0) {
      vcl::TCustomForm* form = vcl::Screen ? vcl::Screen->ActiveForm() : nullptr;
      vcl::TTreeView* tree = form ? FirstControl<vcl::TTreeView>(*form) : nullptr;
      vcl::TTreeNode* node = tree ? FindNode(*tree, line.substr(5)) : nullptr;
      if (!node) return Log("command failed: pick (no such node in the dialog in front: " + line + ")");
      tree->SetSelected(node);
      Log("command done: pick");
    } else if (line.rfind("texts ", 0) == 0) {
      const std::string caption = line.substr(6);
      vcl::TCustomForm* window = nullptr;
      for (int i = 0; vcl::Screen && i < vcl::Screen->FormCount() && !window; ++i)
        if (vcl::TCustomForm* form = vcl::Screen->Forms(i); form->Visible() && rtl::SameText(form->Caption(), caption))
          window = form;
      if (!window) return Log("command failed: texts (no such window shown: " + line + ")");
      std::string texts;
      WindowTexts(*window, texts);
      Log("window texts: " + window->Caption() + ": " + texts);
      Log("command done: texts");
    } else if (line == "answer-evaluation") {
      state.Ide->Debugger().AnswerDeferred([](bool answered) {
        Log(answered ? "command done: answer-evaluation"
                     : "command failed: answer-evaluation (the debug session ended first)");
      });
    } else if (line == "quit") {
      Log("command done: quit");
      state.Ide->RequestQuit();
    } else {
      Log("unknown command: " + line);
    }
  }

  std::shared_ptr<TState> FState;
};

int Usage(const std::string& error) {
  std::fprintf(stderr,
               "headless-ide: %s\nusage: headless-ide [--bds <folder>] [--settings <folder>] [--package <file.bpl>]... "
               "[--open <file>]... [--lang de|en] [--commands]\n",
               error.c_str());
  return 2;
}

// The message view's new lines on stderr, so whoever runs the IDE sees what the packages log. It runs after
// every turn of the loop, so it reads only the lines that are new.
void EchoMessages(ide::TIde& ide, std::map<std::string, size_t>& shown) {
  rtl::IntfPtr<ota::IOTAMessageServices> services = ide.MessageServices();
  for (const auto& group : ide.MessageGroupNames()) {
    rtl::IntfPtr<ota::IOTAMessageGroup> found = services ? services->GetGroup(group) : nullptr;
    rtl::IntfPtr<ota::IOTAMessageGroupLines> lines = found ? found.As<ota::IOTAMessageGroupLines>() : nullptr;
    const size_t count = lines ? static_cast<size_t>(lines->GetLineCount()) : 0;
    size_t& done = shown[group];
    if (count < done) done = 0;  // the group was cleared meanwhile
    for (; done < count; ++done) {
      std::string text;
      try {
        if (rtl::IntfPtr<ota::IOTACustomMessage> line = lines->GetLine(static_cast<int>(done))) text = line->GetLineText();
      } catch (...) {
        // shown empty, as the view shows it
      }
      Log("[" + group + "] " + text);
    }
  }
}

std::string TopMenu(ide::TIde& ide) {
  std::string captions;
  vcl::TMenuItem* root = ide.MainMenu()->Items();
  for (int i = 0; i < root->Count(); ++i) captions += (i ? ", " : "") + root->Items(i)->Caption();
  return captions;
}

}  // namespace

int main(int argc, char** argv) {
  TArgs args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--bds" && value(v)) args.Bds = v;
    else if (a == "--settings" && value(v)) args.Settings = v;
    else if (a == "--package" && value(v)) args.Packages.push_back(v), args.PackageGiven = true;
    else if (a == "--open" && value(v)) args.Open.push_back(v);
    else if (a == "--commands") args.Commands = true;
    else if (a == "--lang" && value(v)) {
      if (v != "de" && v != "en") return Usage("--lang takes de or en");
      args.Lang = v;
    } else
      return Usage("unknown or incomplete option " + a);
  }
  std::string self = win::GetModuleFileName(nullptr);
  std::string dir = std::filesystem::path(self).parent_path().string();
  if (args.Bds.empty()) args.Bds = dir;
  if (args.Settings.empty()) {
    const char* appData = std::getenv("APPDATA");
    const char* home = std::getenv("HOME");
    args.Settings = appData && *appData ? appData : std::string(home ? home : "/tmp") + "/.config";
  }
  if (!args.PackageGiven) {
    std::string def = dir + "/Zant_Corehub.bpl";
    if (std::filesystem::exists(def)) args.Packages.push_back(def);
    else Log("no package " + def + ": running without the suite");
  }

  if (pipe(GSignalPipe) != 0) {
    Log("cannot create the signal pipe");
    return 1;
  }
  rtl::MainLoop::SetMainThread();
  int exitCode = 0;
  {
    ide::TIde ide(ide::TIdeOptions{args.Bds, args.Settings, args.Lang});
    Log("started (bds " + args.Bds + ", settings " + args.Settings + ", language " + ide.UILanguage() + ")");
    for (auto& p : args.Packages)
      if (!ide.Packages().Load(p)) exitCode = 1;
    Log("main menu: " + TopMenu(ide));
    std::map<std::string, size_t> shown;
    for (auto& f : args.Open) {
      if (ide.Projects().OpenFile(f)) Log("opened " + rtl::ExpandFileName(f));
      else Log("cannot open " + f);
    }
    // Watched to the end of the shutdown: a signal while the IDE closes asks for nothing new.
    TSignalWatch signals;
    std::unique_ptr<TCommandReader> commands;
    if (args.Commands) commands = std::make_unique<TCommandReader>(ide);
    Log("running; Ctrl-C stops");
    while (!rtl::MainLoop::Terminated()) {
      rtl::MainLoop::HandleMessage();
      EchoMessages(ide, shown);
    }
    Log("closing files");
    ide.Projects().CloseAll(true);
    ide.Modules().CloseAll();
    Log("unloading packages");
    ide.Packages().UnloadAll();
  }
  rtl::MainLoop::Shutdown();
  Log("stopped");
  if (exitCode != 0) Log("some packages failed to load");
  return exitCode;
}
