// TMain: start and stop of the plug-in's IDE side, and the IDE and compile notifiers.
#include "Zant.MCP.Main.h"

#include "Zant.MCP.Config.h"
#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.Main.Debugger.h"
#include "Zant.MCP.Db.Store.h"
#include "Zant.MCP.Menu.h"
#include "Zant.MCP.Resource.SkillWatcher.h"
#include "Zant.MCP.Resource.Skills.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.Tool.MessageView.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/RegEx.h"
#include "rtl/Strings.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

namespace zant::mcp {

namespace {

// Fatal and ordinary errors share one word. A kind without a case of its own becomes "info", which
// ReadMessageModel then leaves out.
std::string KindWord(ota::TOTAMessageKind AKind) {
  switch (AKind) {
    case ota::otamkFatal:
    case ota::otamkError: return "error";
    case ota::otamkWarn: return "warning";
    case ota::otamkHint: return "hint";
    default: return "info";
  }
}

// Depth first with the parent ahead of its children, so the lines come out in the order a fully
// expanded tree shows them.
void AddNodeLines(vcl::TTreeNode* ANode, std::vector<std::string>& ALines) {
  ALines.push_back(ANode->Text());
  for (int i = 0; i < ANode->Count(); ++i) AddNodeLines(ANode->Item(i), ALines);
}

// The lines of the message view's build tree ("MessageTreeView0"); false without the form or the tree.
bool ReadMessageViewLines(std::vector<std::string>& ALines) {
  if (!vcl::Screen) return false;
  for (int i = 0; i < vcl::Screen->FormCount(); ++i) {
    vcl::TCustomForm* form = vcl::Screen->Forms(i);
    // The form and its tree are found by class name and component name. The first form of that
    // class decides: if it has no such tree the result is false, and no later form is tried.
    if (form->ClassName() != "TMessageViewForm") continue;
    auto* tree = dynamic_cast<vcl::TTreeView*>(form->FindComponent("MessageTreeView0"));
    if (!tree) return false;
    vcl::TTreeNodes* items = tree->Items();
    for (int n = 0; n < items->RootCount(); ++n) AddNodeLines(items->Root(n), ALines);
    return true;
  }
  return false;
}

// The compiler's messages as the IDE's message model keeps them; false when it cannot be read.
bool ReadMessageModel(std::vector<TBuildMessage>& AMessages) {
  AMessages.clear();
  auto services = plugin::IDEService<ota::IOTAMessageServices>();
  if (!services) return false;
  bool success = false;
  std::string perGroup;
  try {
    for (int g = 0; g < services->GetMessageGroupCount(); ++g) {
      rtl::IntfPtr<ota::IOTAMessageGroup> group = services->GetMessageGroup(g);
      rtl::IntfPtr<ota::IOTAMessageGroupLines> lines;
      // A group that does not offer its lines is skipped and does not count as success. If no
      // group offers them, the result is false and CollectBuildMessages falls back to the message
      // view text.
      if (!group || !rtl::Supports<ota::IOTAMessageGroupLines>(group.get(), lines)) continue;
      success = true;
      int count = 0;
      for (int i = 0; i < lines->GetLineCount(); ++i) {
        rtl::IntfPtr<ota::IOTACompilerMessage> m;
        // A group can also hold lines that are no compiler messages; those are passed over.
        if (!rtl::Supports<ota::IOTACompilerMessage>(lines->GetLine(i).get(), m)) continue;
        TBuildMessage msg{KindWord(m->GetKind()), m->GetFileName(), m->GetLineNumber(), m->GetColumnNumber(),
                          m->GetMessageText()};
        // A position means nothing without a file, so both numbers go back to 0, the value for
        // unknown.
        if (msg.FileName.empty()) msg.Line = msg.Column = 0;
        // The text parser's pattern accepts only error, warning and hint words. Dropping "info"
        // here keeps the two lists comparable when CollectBuildMessages weighs their sizes.
        if (msg.MsgType == "info") continue;
        AMessages.push_back(std::move(msg));
        ++count;
      }
      if (count > 0) {
        std::string name = group->GetName();
        // Quotes the name as in a CSV field, so that a space, comma or quote in it cannot be
        // mistaken for a separator: the group My "A" with 3 messages is logged as "My ""A"""=3.
        if (name.find_first_of(" ,\"") != std::string::npos) name = "\"" + rtl::StringReplace(name, "\"", "\"\"", rtl::rfReplaceAll) + "\"";
        perGroup += (perGroup.empty() ? "" : ",") + name + "=" + std::to_string(count);
      }
    }
  } catch (const std::exception& e) {
    CoreLogWarning(std::string("Compiler messages: reading the IDE message model failed: ") + e.what());
    // Messages read before the failure are discarded, so the caller never gets half a list
    // together with false.
    AMessages.clear();
    return false;
  }
  if (!perGroup.empty()) CoreLogDebug("Compiler messages per message group: " + perGroup);
  return success;
}

}  // namespace

bool ParseBuildMessageLine(const std::string& ALine, TBuildMessage& AMessage) {
  rtl::TMatch m = rtl::TRegEx::Match(
      ALine,
      R"(\[(dcc32|dcc64)\s+(Fehler|Fataler Fehler|Warnung|Hinweis|Error|Fatal Error|Warning|Hint)\]\s+(.+?)\((\d+)\):\s+(\w+)\s+(.*))",
      rtl::roIgnoreCase);
  if (!m.Success()) return false;
  // The pattern ignores case, so the word is lowered before it is compared. German and English
  // words end in the same three types.
  const std::string kind = rtl::LowerCase(m.Groups()[2].Value());
  if (kind == "fehler" || kind == "error" || kind == "fataler fehler" || kind == "fatal error") AMessage.MsgType = "error";
  else if (kind == "warnung" || kind == "warning") AMessage.MsgType = "warning";
  else if (kind == "hinweis" || kind == "hint") AMessage.MsgType = "hint";
  else AMessage.MsgType = "info";
  AMessage.FileName = m.Groups()[3].Value();
  // A number too large for an integer becomes 0, which stands for an unknown line.
  AMessage.Line = rtl::StrToIntDef(m.Groups()[4].Value(), 0);
  AMessage.Column = 0;
  AMessage.Message = m.Groups()[5].Value() + " " + m.Groups()[6].Value();
  return true;
}

// The order matters for the last steps: when auto start opens the server, the store has been
// loaded and the menu entries exist. Without the compile services the notifier index stays -1,
// which tells Shutdown that there is nothing to remove.
TMain::TMain() {
  if ((FCompileServices = plugin::IDEService<ota::IOTACompileServices>()))
    FCompileNotifierIdx = FCompileServices->AddNotifier(rtl::IntfPtr<ota::IOTACompileNotifier>(this));
  FDebuggerEvents = new TDebuggerEvents();
  FMCPServer = std::make_unique<TMCPServer>();
  SetTodoPluginDownloadUrl(McpConfig().TodoPluginDownloadUrl());
  TDbStore::Reload();
  AddMcpMenuItems();
  CoreLogInfo("Plugin loaded");
  FlushSkillWarnings();
  for (const std::string& problem : McpConfig().Problems()) CoreLogWarning(McpConfig().FilePath() + ": " + problem);
  if (FMCPServer->AutoStart()) FMCPServer->Start();
  StartSkillWatch();
}

// Covers an owner that never called Shutdown; after an earlier call there is nothing left to undo.
// Exceptions end here because one that leaves a destructor terminates the process, in this case
// the whole IDE.
TMain::~TMain() {
  try {
    Shutdown();
  } catch (...) {
  }
}

// Can be called repeatedly: every step resets its index or pointer, so a second run finds nothing
// to do. The notifiers are removed before the server is destroyed, because their callbacks use it.
void TMain::Shutdown() {
  StopSkillWatch();
  if (FCompileNotifierIdx != -1 && FCompileServices) FCompileServices->RemoveNotifier(FCompileNotifierIdx);
  FCompileNotifierIdx = -1;
  FCompileServices = nullptr;
  if (FDebuggerEvents) FDebuggerEvents->Shutdown();
  FDebuggerEvents = nullptr;
  // Has to be noted before the reset, after which the pointer is always null. Together with
  // FShutDown it limits the closing log line to one.
  const bool hadServer = FMCPServer != nullptr;
  FMCPServer.reset();
  FreeMcpMenuItems();
  if (hadServer && !FShutDown) CoreLogInfo("Plugin unloaded");
  FShutDown = true;
}

// The copy is complete before the guard is released, so the caller can walk through it while a new
// compile clears or extends the original.
std::vector<TBuildMessage> TMain::GetBuildMessages() {
  std::lock_guard guard(FBuildLock);
  return FBuildMessages;
}

std::string TMain::GetBuildLog() {
  std::lock_guard guard(FBuildLock);
  return FBuildLog;
}

void TMain::ClearBuildData() {
  std::lock_guard guard(FBuildLock);
  FBuildMessages.clear();
  FBuildLog.clear();
}

// Does nothing while the server is stopped, so callers need not check first. The parameters are
// handed over to the server with the unique_ptr.
void TMain::NotifyResourceUpdated(const std::string& AUri) {
  if (!FMCPServer || !FMCPServer->Running()) return;
  FMCPServer->BroadcastNotification("notifications/resources/updated",
                                    std::make_unique<rtl::TJson>(rtl::TJson{{"uri", AUri}}));
}

void TMain::FileNotification(ota::TOTAFileNotification ANotifyCode, const std::string& AFileName, bool&) {
  // Placed ahead of the running check, so the store follows the active project even while the
  // server is stopped.
  if (ANotifyCode == ota::ofnActiveProjectChanged) TDbStore::Reload();
  if (!FMCPServer || !FMCPServer->Running()) return;
  // Clients are told the bare file name, not its folder.
  const std::string name = rtl::ExtractFileName(AFileName);
  switch (ANotifyCode) {
    case ota::ofnFileOpened: FMCPServer->SendLogMessage("info", "File opened: " + name); break;
    case ota::ofnFileClosing: FMCPServer->SendLogMessage("info", "File closing: " + name); break;
    case ota::ofnActiveProjectChanged: FMCPServer->SendLogMessage("info", "Active project changed: " + name); break;
    default: break;
  }
}

// This overload is not told whether Code Insight started the compile, so it clears every time.
void TMain::BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool&) { ClearBuildData(); }

void TMain::BeforeCompile(const rtl::IntfPtr<ota::IOTAProject>&, bool AIsCodeInsight, bool&) {
  // Code Insight compiles in the background while the user types. Clearing for it would wipe the
  // messages of the last real build, which the tools may still want to read.
  if (!AIsCodeInsight) ClearBuildData();
}

void TMain::ProjectCompileStarted(const rtl::IntfPtr<ota::IOTAProject>&, ota::TOTACompileMode) { ClearBuildData(); }

void TMain::ProjectCompileFinished(const rtl::IntfPtr<ota::IOTAProject>& AProject, ota::TOTACompileResult AResult) {
  // Collected even when the server is stopped, so the tools find the data of this build once it
  // runs. It also has to precede the counting below, which reads the stored list.
  if (AProject) CollectBuildMessages(AProject);
  if (!FMCPServer || !FMCPServer->Running()) return;
  // These values stay for a result that none of the cases names.
  std::string word = "unknown", level = "warning";
  switch (AResult) {
    case ota::crOTAFailed: word = "failed", level = "error"; break;
    case ota::crOTASucceeded: word = "succeeded", level = "info"; break;
    case ota::crOTABackground: word = "background", level = "info"; break;
  }
  int errors = 0, warnings = 0, hints = 0;
  // Counts everything stored since the last clear, not just what this call added. Two errors and
  // one warning in App.dproj are reported as "Compilation failed: App.dproj (2 errors, 1 warnings,
  // 0 hints)".
  for (const TBuildMessage& m : GetBuildMessages()) {
    if (rtl::SameText(m.MsgType, "error")) ++errors;
    else if (rtl::SameText(m.MsgType, "warning")) ++warnings;
    else if (rtl::SameText(m.MsgType, "hint")) ++hints;
  }
  const std::string project = AProject ? rtl::ExtractFileName(AProject->GetFileName()) : std::string();
  FMCPServer->SendLogMessage(level, "Compilation " + word + ": " + project + " (" + std::to_string(errors) +
                                        " errors, " + std::to_string(warnings) + " warnings, " +
                                        std::to_string(hints) + " hints)");
  // Sent after the new data is stored, so a client that rereads at once gets this build.
  NotifyResourceUpdated("delphi-ide://logs/build");
  NotifyResourceUpdated("delphi-ide://logs/output");
  NotifyResourceUpdated("delphi-ide://logs");
}

// Reads the messages from two sources, the view's text and the message model, and keeps just one
// of them, since merging would list the same message twice. Exceptions derived from std::exception
// end in the log and do not reach the IDE's compile callback.
void TMain::CollectBuildMessages(const rtl::IntfPtr<ota::IOTAProject>&) {
  try {
    std::vector<std::string> lines;
    std::string log;
    if (ReadMessageViewLines(lines))
      for (const std::string& line : lines) log += line + "\r\n";
    std::vector<TBuildMessage> fromText;
    for (const std::string& line : lines)
      if (TBuildMessage m; ParseBuildMessageLine(line, m)) fromText.push_back(std::move(m));
    std::vector<TBuildMessage> fromModel, taken;
    std::string source = "message view text";
    if (ReadMessageModel(fromModel)) {
      // The model wins a tie because it also knows the columns. With 5 messages in each the model
      // is taken; with 3 in the model and 5 in the text, the model is evidently incomplete and the
      // text is taken.
      if (fromModel.size() < fromText.size()) {
        CoreLogWarning("Compiler messages: the IDE message model holds " + std::to_string(fromModel.size()) +
                       ", the message view text " + std::to_string(fromText.size()) +
                       " - taken from the text instead (no columns, German/English IDE only)");
        taken = std::move(fromText);
      } else {
        taken = std::move(fromModel);
        source = "message model";
      }
    } else {
      CoreLogWarning("Compiler messages: the IDE message model could not be read - taken from the message view "
                     "text instead (no columns, German/English IDE only)");
      taken = std::move(fromText);
    }
    size_t count;
    {
      // Locked only for storing; the slow reading and parsing is already done, so tool threads
      // hardly wait. The log is replaced, as the tree was read as a whole, while the messages are
      // appended, so count can exceed the number taken now.
      std::lock_guard guard(FBuildLock);
      FBuildLog = log;
      FBuildMessages.insert(FBuildMessages.end(), taken.begin(), taken.end());
      count = FBuildMessages.size();
    }
    if (count > 0) CoreLogInfo("Collected " + std::to_string(count) + " compiler message(s) from the " + source);
  } catch (const std::exception& e) {
    CoreLogError(std::string("Error reading compiler messages: ") + e.what());
  }
}

}  // namespace zant::mcp
