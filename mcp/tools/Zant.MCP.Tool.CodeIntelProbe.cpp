// delphi_codeintel_probe: measures what the IDE's code-insight managers answer at run time for one position of
// one open file - synchronous and asynchronous, how long and on which thread - and what the module offers.
#include "Zant.MCP.Tool.CodeIntelProbe.h"

#include <memory>

#include "Zant.MCP.CodeIntel.Helper.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "rtl/Threads.h"
#include "toolsapi/CodeInsight.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// "<class>: <message>", as every *Exception key of the answer reads.
std::string ClassAndMessage(const std::exception& AError) {
  // A pointer cast yields null instead of throwing, so exceptions from outside the rtl hierarchy
  // reach the second return: a std::runtime_error("x") reads "Exception: x".
  if (const auto* e = dynamic_cast<const rtl::Exception*>(&AError)) return std::string(e->ClassName()) + ": " + e->Message();
  return std::string("Exception: ") + AError.what();
}

// Gives "line:column", for example "12:5", or "-" without a view. The texts taken before and after
// the calls are later compared as strings, so both have to come from here.
std::string CursorText(const IntfPtr<ota::IOTAEditView>& AView) {
  if (!AView) return "-";
  const ota::TOTAEditPos pos = AView->GetCursorPos();
  return rtl::Format("%d:%d", pos.Line, static_cast<int>(pos.Col));
}

// One call's state, shared by the worker and its two main-thread steps.
struct TProbeBody {
  // Kept for the second step, which looks the editor up again from the same text.
  std::string lArgFile;
  // 0 means not given. FirstStep replaces it, and the column below, before either is used in a
  // call.
  int32_t lProbeLine = 0;
  int32_t lProbeChar = 0;
  rtl::TJson lJson = rtl::TJson::object();
  // Empty means go on; any text ends the probe right after the first step and becomes its error
  // answer.
  std::string lFatal;
  std::string lCursorBefore = "-";
  std::string lCursorAfter = "-";
  IntfPtr<ota::IOTACodeInsightServices> lCIS;
  // True from setting the query context until it is cleared; what is left at the end decides
  // queryContextCleared in the answer.
  bool lContextSet = false;
  // Outlives the first step because the second one cancels open requests through it.
  IntfPtr<ota::IOTAAsyncCodeInsightManager> lAsyncMgr;
  IntfPtr<ota::IOTAAsyncCodeInsightManager290> lAsyncMgr290;
  // Null when the request was not made or failed to start, which AsyncResult reports as "not
  // dispatched".
  IntfPtr<ICodeIntelWaiter> lGotoWaiter;
  IntfPtr<ICodeIntelWaiter> lHintWaiter;
};

void ListManagers(TProbeBody& B, const std::string& AFileName) {
  rtl::TJson managers = rtl::TJson::array();
  for (int i = 0; i < B.lCIS->GetCodeInsightManagerCount(); ++i) {
    rtl::TJson m = rtl::TJson::object();
    m["index"] = i;
    IntfPtr<ota::IOTACodeInsightManager> manager = B.lCIS->GetCodeInsightManager(i);
    // An empty slot still gets an entry, so the indices in the answer match those of the IDE's
    // list.
    if (!manager) {
      m["manager"] = "nil";
    } else {
      m["name"] = manager->GetName();
      m["idString"] = manager->GetIDString();
      m["enabled"] = manager->GetEnabled();
      m["handlesFile"] = manager->HandlesFile(AFileName);
      // As yields null for an interface the manager does not have, so these comparisons test
      // abilities without calling anything on them.
      m["isAsync"] = manager.As<ota::IOTAAsyncCodeInsightManager>() != nullptr;
      m["isAsync290"] = manager.As<ota::IOTAAsyncCodeInsightManager290>() != nullptr;
      m["hasUIOverride"] = manager.As<ota::INTACodeInsightManagerUIOverride>() != nullptr;
    }
    managers.push_back(std::move(m));
  }
  B.lJson["e1_managers"] = std::move(managers);
}

// Asks the module itself for its error and preview interfaces. A key such as errorCountDirect
// appears only when its interface is there, so a missing key means not asked, not zero errors.
void ModuleInterfaces(TProbeBody& B, const IntfPtr<ota::IOTAModule>& AModule, const std::string& AFileName) {
  rtl::TJson e4 = rtl::TJson::object();
  IntfPtr<ota::IOTAModuleErrors> errors = AModule.As<ota::IOTAModuleErrors>();
  e4["moduleErrorsDirect"] = errors != nullptr;
  if (errors) e4["errorCountDirect"] = errors->GetErrors(AFileName).size();
  IntfPtr<ota::IOTACodeBrowsePreview> preview = AModule.As<ota::IOTACodeBrowsePreview>();
  e4["codeBrowsePreview"] = preview != nullptr;
  if (preview) {
    // Guarded separately, so that a preview that throws costs its own keys and leaves the rest of
    // the section in place.
    try {
      std::string file;
      // Start values for the output arguments: if the call leaves them untouched, the answer shows
      // 0 and an empty file.
      int offset = 0, length = 0;
      const bool result = preview->GetCodeBrowsePreview(B.lProbeLine, B.lProbeChar, file, offset, length);
      e4["previewResult"] = result;
      e4["previewFile"] = file;
      e4["previewOffset"] = offset;
      e4["previewLength"] = length;
    } catch (const std::exception& e) {
      e4["previewException"] = ClassAndMessage(e);
    }
  }
  B.lJson["e4_moduleInterfaces"] = std::move(e4);
}

// Makes both blocking calls on the main thread, under the query context FirstStep has set. Each
// has its own try block, so a failure of one still leaves the answer of the other.
void SyncCalls(TProbeBody& B, const IntfPtr<ota::IOTACodeInsightManager>& AManager) {
  rtl::TJson e2 = rtl::TJson::object();
  try {
    std::string file;
    int line = 0;
    // File and line are outputs here. The probed position is not handed over, unlike in the hint
    // call below.
    e2["gotoDefinitionReturned"] = AManager->GotoDefinition(file, line, -1);
    e2["gotoFileName"] = file;
    e2["gotoLine"] = line;
  } catch (const std::exception& e) {
    e2["gotoDefinitionException"] = ClassAndMessage(e);
  }
  try {
    e2["hintText"] = AManager->GetHintText(B.lProbeLine, B.lProbeChar);
  } catch (const std::exception& e) {
    e2["hintTextException"] = ClassAndMessage(e);
  }
  B.lJson["e2_sync"] = std::move(e2);
}

// Starts the asynchronous requests and returns without waiting for them. The section written here
// holds abilities, operation ids and start errors; the replies arrive later in the waiters kept in
// B.
void AsyncCalls(TProbeBody& B, const IntfPtr<ota::IOTACodeInsightManager>& AManager, const std::string& AFileName) {
  rtl::TJson e3 = rtl::TJson::object();
  B.lAsyncMgr = AManager.As<ota::IOTAAsyncCodeInsightManager>();
  B.lAsyncMgr290 = AManager.As<ota::IOTAAsyncCodeInsightManager290>();
  e3["supportsAsync"] = B.lAsyncMgr != nullptr;
  e3["supportsAsync290"] = B.lAsyncMgr290 != nullptr;
  if (B.lAsyncMgr) {
    try {
      e3["asyncEnabled"] = B.lAsyncMgr->AsyncEnabled();
      e3["canInvokeBrowse"] = B.lAsyncMgr->CanInvoke(ota::cikCodeBrowse);
      e3["canInvokeHint"] = B.lAsyncMgr->CanInvoke(ota::cikHint);
    } catch (const std::exception& e) {
      e3["canInvokeException"] = ClassAndMessage(e);
    }
  }
  // A request that could not be started has no callback to wait for: its waiter goes.
  const auto dispatch = [&](IntfPtr<ICodeIntelWaiter>& AWaiter, const char* AIdKey, const char* AErrorKey,
                            const auto& AStart) {
    // Each request gets a fresh waiter, armed before the start because the callback may come
    // before AStart has returned.
    AWaiter = NewCodeIntelWaiter();
    AWaiter->Arm();
    try {
      const int id = AStart(*AWaiter);
      // The id is known only once the request has started; SecondStep needs it to cancel an
      // unanswered one.
      AWaiter->SetOperationId(id);
      e3[AIdKey] = id;
    } catch (const std::exception& e) {
      AWaiter->Disarm();
      AWaiter = nullptr;
      e3[AErrorKey] = ClassAndMessage(e);
    }
  };
  // The goto request needs the 290 interface, the hint request below just the base one, so a
  // manager with only the base interface gets the hint request alone.
  if (B.lAsyncMgr290)
    dispatch(B.lGotoWaiter, "gotoOperationId", "gotoDispatchException", [&](ICodeIntelWaiter& AWaiter) {
      // Goes from a 1-based column to a 0-based index: column 5 is sent as 4, and AsyncResult adds
      // the 1 back. The hint call below takes the column unchanged.
      return B.lAsyncMgr290->AsyncGotoDefinition(AFileName, B.lProbeLine, B.lProbeChar - 1, AWaiter.GotoCallback());
    });
  if (B.lAsyncMgr)
    dispatch(B.lHintWaiter, "hintOperationId", "hintDispatchException", [&](ICodeIntelWaiter& AWaiter) {
      return B.lAsyncMgr->AsyncGetHintText(B.lProbeLine, B.lProbeChar, AWaiter.HintCallback());
    });
  B.lJson["e3_async"] = std::move(e3);
}

// The first main-thread step: everything up to the dispatch of the asynchronous requests.
void FirstStep(TProbeBody& B) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTASourceEditor> editor;
  B.lFatal = GetSourceEditorOrError(B.lArgFile, module, editor, false);
  // An empty text is the success case; module and editor may be used only after this test.
  if (!B.lFatal.empty()) return;
  const std::string fileName = module->GetFileName();
  B.lJson["file"] = fileName;
  IntfPtr<ota::IOTAEditView> view = FirstEditView(editor);
  // Read before any code-insight call, since its purpose is to show whether those calls move the
  // cursor.
  B.lCursorBefore = CursorText(view);
  if (view) {
    const ota::TOTAEditPos cursor = view->GetCursorPos();
    if (B.lProbeLine < 1) B.lProbeLine = cursor.Line;
    if (B.lProbeChar < 1) B.lProbeChar = cursor.Col;
  }
  if (B.lProbeLine < 1) B.lProbeLine = 1;
  if (B.lProbeChar < 1) B.lProbeChar = 1;
  // Recorded after the defaults are applied, so the answer names the position really probed.
  B.lJson["probedLine"] = B.lProbeLine;
  B.lJson["probedColumn"] = B.lProbeChar;

  B.lCIS = plugin::IDEService<ota::IOTACodeInsightServices>();
  if (B.lCIS) ListManagers(B, fileName);
  // Runs before the search for a manager, so this section and the context section are there even
  // when no manager claims the file.
  ModuleInterfaces(B, module, fileName);
  B.lJson["e6_context"] = rtl::TJson{{"editViewCount", editor->GetEditViewCount()},
                                     {"hasEditView", view != nullptr},
                                     {"fileExtension", rtl::LowerCase(rtl::ExtractFileExt(fileName))}};

  IntfPtr<ota::IOTACodeInsightManager> manager = FindCodeInsightManager(fileName);
  if (!manager) {
    B.lJson["managerUsed"] = "none";
    B.lJson["note"] = "No code insight manager claims this file - E2/E3 skipped.";
    // Not a fatal end: lFatal stays empty and the waiters stay null, so the caller still gets the
    // sections collected so far.
    return;
  }
  B.lJson["managerUsed"] = manager->GetName();
  if (B.lCIS) {
    // Has to precede both groups of calls below, and is held until SecondStep because the
    // asynchronous requests are still open by then.
    B.lCIS->SetQueryContext(view, manager);
    B.lContextSet = true;
  }
  SyncCalls(B, manager);
  AsyncCalls(B, manager, fileName);
}

// The second main-thread step: unanswered requests are cancelled, the query context goes, the cursor is read.
void SecondStep(TProbeBody& B) {
  // The flag makes a second call do nothing, so the error path and the normal path can both use
  // it.
  const auto clearContext = [&B] {
    if (!B.lContextSet || !B.lCIS) return;
    B.lCIS->SetQueryContext(nullptr, nullptr);
    B.lContextSet = false;
  };
  try {
    try {
      // Only waiters without a reply are cancelled. Both requests go through the base interface
      // here, also the one started through the 290 interface.
      if (B.lAsyncMgr)
        for (const IntfPtr<ICodeIntelWaiter>& waiter : {B.lGotoWaiter, B.lHintWaiter})
          if (waiter && !waiter->Snapshot().Received) B.lAsyncMgr->CancelRequest(waiter->GetOperationId());
    } catch (...) {
      // The context is cleared even when a cancel throws; the exception then goes on to the outer
      // handler.
      clearContext();
      throw;
    }
    clearContext();
    // Looked up again instead of kept from the first step: the main thread was free during the
    // wait, so the file may have been closed. In that case lCursorAfter keeps its "-".
    IntfPtr<ota::IOTAModule> module;
    IntfPtr<ota::IOTASourceEditor> editor;
    if (GetSourceEditorOrError(B.lArgFile, module, editor, false).empty())
      B.lCursorAfter = CursorText(FirstEditView(editor));
  } catch (const std::exception& e) {
    // Reported in the cursor field instead of as an error, so a failed cleanup does not cost the
    // measurements already taken.
    B.lCursorAfter = "cleanup failed: " + ClassAndMessage(e);
  }
}

// Tells three cases apart: no waiter means not dispatched, a wait that ran out means timeout, and
// otherwise the reply is copied out. AGoto chooses between the position keys and the hint text.
rtl::TJson AsyncResult(const IntfPtr<ICodeIntelWaiter>& AWaiter, bool AAnswered, int32_t ATimeout, bool AGoto) {
  if (!AWaiter) return rtl::TJson{{"state", "not dispatched"}};
  if (!AAnswered) return rtl::TJson{{"state", "timeout"}, {"waitedMs", ATimeout}};
  const TCodeIntelAsyncResult r = AWaiter->Snapshot();
  rtl::TJson j{{"state", "answered"},
               {"elapsedMs", r.ElapsedMs},
               {"callbackThreadId", r.ThreadId},
               {"inMainThread", r.ThreadId == rtl::MainLoop::MainThreadId()}};
  if (AGoto) {
    j["fileName"] = r.FileName;
    j["line"] = r.Line;
    // An index of 4 is shown as column 5; the raw value goes out beside it so the conversion can
    // be checked.
    j["column"] = r.CharIndex + 1;
    j["rawCharIndex"] = r.CharIndex;
  } else {
    j["hint"] = r.Hint;
  }
  j["error"] = r.IsError;
  j["message"] = r.Message;
  return j;
}

TMcpToolResult Probe(const std::string&, const std::string&) {
  auto body = std::make_shared<TProbeBody>();
  TProbeBody& B = *body;
  B.lArgFile = rtl::Trim(GetParamStr("file"));
  if (B.lArgFile.empty()) return ToolErrorResult("Parameter \"file\" is required and must not be empty.");
  // The default 0 lies below the smallest accepted value 1, so it can mark a missing line. The
  // column works the same way.
  B.lProbeLine = GetParamInt("line", 0, 1, MaxInt);
  B.lProbeChar = GetParamInt("character", 0, 1, MaxInt);
  const int32_t timeout = GetParamInt("timeout", 5000, 1, 30000);

  // Capturing by reference is sound because Synchronize returns only after the step has run.
  rtl::TThread::Synchronize([&B] {
    try {
      FirstStep(B);
    } catch (const std::exception& e) {
      // Turned into text here, so the test after Synchronize handles it like any other fatal end.
      B.lFatal = ClassAndMessage(e);
    }
  });
  if (!B.lFatal.empty()) return ToolErrorResult(B.lFatal);

  // Waited for here, outside the main thread, which stays free to deliver the callbacks.
  const bool gotoAnswered = B.lGotoWaiter && B.lGotoWaiter->WaitSignaled(static_cast<uint32_t>(timeout));
  // The waits follow each other, each with the full timeout: at 5000 ms two silent requests take
  // about 10 s. Both requests are already running, so time spent on the first also counts for the
  // second.
  const bool hintAnswered = B.lHintWaiter && B.lHintWaiter->WaitSignaled(static_cast<uint32_t>(timeout));

  // Has to run before the side effects are reported, because it reads the final cursor and clears
  // lContextSet.
  rtl::TThread::Synchronize([&B] { SecondStep(B); });

  // The results of the waits decide here, so a reply that arrives after its timeout is still
  // reported as a timeout.
  B.lJson["e3_asyncResults"] = rtl::TJson{{"gotoDefinition", AsyncResult(B.lGotoWaiter, gotoAnswered, timeout, true)},
                                          {"hintText", AsyncResult(B.lHintWaiter, hintAnswered, timeout, false)}};
  B.lJson["e5_sideEffects"] = rtl::TJson{{"cursorBefore", B.lCursorBefore},
                                         {"cursorAfter", B.lCursorAfter},
                                         {"cursorMoved", B.lCursorBefore != B.lCursorAfter},
                                         {"queryContextCleared", !B.lContextSet}};
  B.lJson["mainThreadId"] = rtl::MainLoop::MainThreadId();
  return JsonResult(B.lJson);
}

}  // namespace

void RegisterCodeIntelProbe(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "delphi_codeintel_probe";
  def.Description =
      "DIAGNOSTIC, TEMPORARY. Probes what the IDE-owned Code Insight managers actually answer at runtime, so the "
      "real navigation tools (goto definition, hover) can be built on measured behaviour instead of on "
      "assumptions. The answer has these sections: E1 - which code insight managers exist and what each supports; "
      "E2 - whether the SYNCHRONOUS GotoDefinition/GetHintText answer; E3 - whether the ASYNCHRONOUS ones answer, "
      "how long they take and which thread the callback lands in; E4 - which error, preview and help interfaces "
      "the module exposes; E5 - whether the editor cursor moved as a side effect (which decides whether the real "
      "tools may declare themselves read-only); E6 - how the whole thing behaves without an edit view. A timeout "
      "is reported as a timeout - never as \"nothing found\". This tool will be removed once the navigation tools "
      "exist.";
  // Not declared read-only, because whether the calls move the cursor is one of the things being
  // measured.
  def.ReadOnly = false;
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("file", "Full path or unit name of the target file. Must be open in the IDE. Required.", mptString,
               true);
  def.AddParam("line", "Line to probe, 1-based. Defaults to the current cursor line.", mptInteger, false);
  def.AddParam("character", "Column to probe, 1-based. Defaults to the current cursor column.", mptInteger, false);
  def.AddParam("timeout", "Milliseconds to wait for each async callback (default 5000, max 30000).", mptInteger,
               false);
  def.Func = Probe;
}

}  // namespace zant::mcp
