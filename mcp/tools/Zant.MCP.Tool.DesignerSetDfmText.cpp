// designer_set_dfm_text and designer_restore_dfm.
#include "Zant.MCP.Tool.DesignerSetDfmText.h"

#include <memory>
#include <mutex>

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "dfm/Dfm.h"
#include "rtl/DateTime.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

// Replaces a form's whole DFM text and can put an earlier text back. Setting checks and normalises
// the new text, stacks the form's present text as a snapshot, then writes; restoring takes the
// newest snapshot off the stack and writes that. Both go through the same three steps on the main
// thread: show the form as text, replace the text buffer, return to the designer. The steps share
// one state object with the waiting worker, and the IDE lock is held around the whole call so that
// the steps of two writes do not mix.
void TDfmSnapshotManager::Push(const std::string& AModuleName, const std::string& ADfmText) {
  FItems.push_back({AModuleName, ADfmText, rtl::Now()});
  int seen = 0;
  // Walks from newest to oldest, so the count reaches 11 at the oldest surplus entry. After ten
  // pushes for one module, the next push removes the first. Erasing at i moves only entries
  // already visited, so the indices still to come stay valid.
  for (size_t i = FItems.size(); i-- > 0;) {
    if (!rtl::SameText(FItems[i].ModuleName, AModuleName)) continue;
    if (++seen > 10) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Takes the newest snapshot of the module and removes it, so the next call reaches the one before
// it. With no match the output text is empty and the result is false.
bool TDfmSnapshotManager::Pop(const std::string& AModuleName, std::string& ADfmText) {
  ADfmText.clear();
  for (size_t i = FItems.size(); i-- > 0;) {
    if (!rtl::SameText(FItems[i].ModuleName, AModuleName)) continue;
    // The text is moved out before the erase, which destroys the entry.
    ADfmText = std::move(FItems[i].DfmText);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

int TDfmSnapshotManager::CountFor(const std::string& AModuleName) const {
  int n = 0;
  for (const TDfmSnapshot& s : FItems)
    if (rtl::SameText(s.ModuleName, AModuleName)) ++n;
  return n;
}

namespace {

// One stack for the whole process, created on first use. It lives in memory only, so snapshots do
// not outlast the plug-in.
TDfmSnapshotManager& Snapshots() {
  static TDfmSnapshotManager manager;
  return manager;
}

// The limit applies to each step separately, so a write may wait for up to three times 10 seconds.
// The timeout message names the 10 s in words and has to change along with this value.
constexpr uint32_t kStepTimeoutMs = 10000;
const char* const kSwapCommand = "ViewSwapSourceFormCommand";

// Main thread: the current DFM text of the form of AFile, its designer brought to the front.
bool ReadDfmText(const std::string& AFile, std::string& AModuleName, std::string& ADfmText, std::string& AError) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTAFormEditor> form;
  AError = GetFormEditorOrError(AFile, module, form, true);
  if (!AError.empty()) return false;
  AModuleName = module->GetFileName();
  ADfmText = ReadFormResourceText(form, AError);
  return AError.empty();
}

// Finds the text editor that holds the DFM, told apart from the unit's editor by its extension.
// Null means the form is not open as text, which Step1 uses to decide whether to switch views.
IntfPtr<ota::IOTASourceEditor> DfmSourceEditor(const IntfPtr<ota::IOTAModule>& AModule) {
  for (int i = 0; i < AModule->GetModuleFileCount(); ++i) {
    IntfPtr<ota::IOTAEditor> e = AModule->GetModuleFileEditor(i);
    IntfPtr<ota::IOTASourceEditor> source = e ? e.As<ota::IOTASourceEditor>() : nullptr;
    if (source && rtl::SameText(rtl::ExtractFileExt(source->GetFileName()), ".dfm")) return source;
  }
  return nullptr;
}

// What the three queued steps share with the waiting worker. A step that starts after its wait was given up
// does not write: it only puts the designer view back.
struct TWriteState {
  std::string FileName, DfmText;
  std::mutex Lock;
  std::string ErrorMsg;
  bool Abandoned = false;
  bool SwappedToText = false;
};

// The command toggles between the two views, so it may run only if this write did the switch. The
// flag is cleared first, so a second call does nothing even when the command throws. Exceptions
// are swallowed because the view is secondary to the outcome of the write.
void SwapBack(TWriteState& AState) {
  if (!AState.SwappedToText) return;
  AState.SwappedToText = false;
  try {
    ExecuteIdeAction(kSwapCommand);
  } catch (...) {
  }
}

// Makes sure the DFM is open as text. If it already was, SwappedToText stays false and the later
// steps leave the user's view alone.
void Step1(TWriteState& S) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTAFormEditor> form;
  std::string error = GetFormEditorOrError(S.FileName, module, form, true);
  if (error.empty() && !DfmSourceEditor(module)) {
    ExecuteIdeAction(kSwapCommand);
    S.SwappedToText = true;
  }
  S.ErrorMsg = error;
}

// Looks the module up again instead of keeping the interface from Step1, since the IDE has run in
// between and the module may have been closed.
void Step2(TWriteState& S) {
  IntfPtr<ota::IOTAModule> module;
  std::string error = GetOpenModuleOrError(S.FileName, module);
  if (!error.empty()) {
    S.ErrorMsg = error;
    return;
  }
  IntfPtr<ota::IOTASourceEditor> source = DfmSourceEditor(module);
  if (!source) {
    S.ErrorMsg = "DFM source editor not found";
    return;
  }
  IntfPtr<ota::IOTAEditWriter> writer = source->CreateUndoableWriter();
  if (!writer) {
    S.ErrorMsg = "Could not create editor writer";
    return;
  }
  // The largest 32-bit int as end position removes everything from the start of the buffer,
  // whatever its length. The insert then fills the empty buffer, and both belong to one undoable
  // writer.
  writer->DeleteTo(2147483647);
  writer->Insert(S.DfmText.c_str());
}

// Runs one step on the main thread and waits for it; the error text, empty when the step ended well.
std::string RunStep(const std::shared_ptr<TWriteState>& AState, int ANumber, void (*AStep)(TWriteState&)) {
  IntfPtr<IToolWaiter> waiter = NewToolWaiter();
  // The task holds its own references to the state and the waiter. It may run after the worker has
  // timed out and returned, when the worker's locals are gone.
  const bool queued = rtl::MainLoop::Post([AState, waiter, AStep, ANumber] {
    if (!waiter->BeginWork()) return;
    {
      // The lock is held for the whole step. A worker that gives up while a step is running
      // therefore waits here for it to end before it can set Abandoned.
      std::lock_guard guard(AState->Lock);
      if (AState->Abandoned) {
        SwapBack(*AState);
      } else {
        try {
          // An exception must not escape into the main loop, so its text becomes the step's error.
          AStep(*AState);
        } catch (const std::exception& e) {
          AState->ErrorMsg = e.what();
        }
        if (ANumber == 3) AState->SwappedToText = false;
      }
    }
    waiter->Signal();
  });
  if (!queued) return "The IDE is shutting down - the DFM was not written.";
  // The error is read under the same lock the step wrote it under. It is not reset between steps,
  // which works because the first error ends the sequence.
  if (waiter->WaitFor(kStepTimeoutMs)) {
    std::lock_guard guard(AState->Lock);
    return AState->ErrorMsg;
  }
  // Given up: the step no longer writes when it starts; until it has run, no other tool changes the IDE.
  {
    std::lock_guard guard(AState->Lock);
    AState->Abandoned = true;
  }
  // The IDE lock passes to the waiter and outlives this call, so a late step cannot run into
  // another tool's change.
  waiter->HoldUntilSignaled({HoldIdeLockBeyondCall()});
  return "Writing the DFM did not finish within 10 s (step " + std::to_string(ANumber) +
         " of 3 was still waiting for the IDE) - nothing is reported as written. Read the form with "
         "designer_get_dfm_text before trying again.";
}

// Posts each step as a task of its own, which lets the IDE process its messages in between; the
// text view asked for in step 1 is looked up only in step 2. Returns the first error, or an empty
// string when all three steps ended well.
std::string WriteDfmViaSourceEditor(const std::string& AFileName, const std::string& ADfmText) {
  auto state = std::make_shared<TWriteState>();
  state->FileName = AFileName;
  state->DfmText = ADfmText;
  std::string error = RunStep(state, 1, Step1);
  if (!error.empty()) return error;
  // A failed write leaves the text view open, showing what the form holds.
  error = RunStep(state, 2, Step2);
  if (!error.empty()) return error;
  // Does nothing when the DFM was already open as text before the write.
  return RunStep(state, 3, [](TWriteState& S) { SwapBack(S); });
}

TMcpToolResult IndentedJson(const rtl::TJson& AJson) { return TMcpToolResult(rtl::JsonToString(AJson, true)); }

TMcpToolResult SetDfm(const std::string&, const std::string&) {
  TIdeLockScope lock("designer_set_dfm_text");
  const std::string dfmText = GetParamStr("dfmText");
  const std::string file = GetParamStr("file");
  if (dfmText.empty()) return ErrorTextResult("Error: dfmText is required");
  const std::string trimmed = rtl::Trim(dfmText);
  // A cheap check on the trimmed text, ignoring case: "  Object Form1: TForm1" passes, while
  // "procedure X;" is turned away before the parser sees it.
  if (!rtl::StartsText("object ", trimmed) && !rtl::StartsText("inherited ", trimmed))
    return ErrorTextResult("Error: Invalid DFM: must start with 'object' or 'inherited'");
  // Text that is no form never reaches the designer; the written text is the form as the IDE writes it, so
  // characters outside ASCII arrive as #nnnn instead of being lost on the way through the text view.
  std::string canonical;
  try {
    canonical = dfm::WriteDfmText(dfm::ReadDfmText(dfmText));
  } catch (const dfm::EDfmError& e) {
    return ErrorTextResult("Error: Invalid DFM: " + e.Message() + ". Nothing was changed.");
  }
  std::string moduleName, error;
  int snapCount = 0;
  // Send returns after the lambda has run, which is why it may capture locals by reference. The
  // snapshot is pushed before anything is written, and a failed read ends the call with neither
  // snapshot nor write.
  rtl::MainLoop::Send([&] {
    try {
      std::string current;
      if (!ReadDfmText(file, moduleName, current, error)) return;
      Snapshots().Push(moduleName, current);
      snapCount = Snapshots().CountFor(moduleName);
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  if (!error.empty()) return ErrorTextResult(error);
  error = WriteDfmViaSourceEditor(file, canonical);
  if (!error.empty()) return ErrorTextResult(error);
  return IndentedJson({{"written", true},
                       {"module", moduleName},
                       {"snapshotCount", snapCount},
                       {"warning", "DFM replaced. Use designer_restore_dfm to undo."}});
}

// Undoes one write per call by popping the newest snapshot of the form. Its own write takes no
// snapshot, so a restore cannot itself be undone with this tool.
TMcpToolResult RestoreDfm(const std::string&, const std::string&) {
  TIdeLockScope lock("designer_restore_dfm");
  const std::string file = GetParamStr("file");
  std::string moduleName, restored, error;
  int remaining = 0;
  rtl::MainLoop::Send([&] {
    try {
      std::string current;
      // The current text is read only because this call also resolves the module's file name, the
      // key under which snapshots are stored.
      if (!ReadDfmText(file, moduleName, current, error)) return;
      if (!Snapshots().Pop(moduleName, restored)) {
        error = "No snapshot available for " + rtl::ExtractFileName(moduleName);
        return;
      }
      remaining = Snapshots().CountFor(moduleName);
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  if (!error.empty()) return ErrorTextResult(error);
  // The snapshot goes back unparsed, since it is text the form itself supplied.
  error = WriteDfmViaSourceEditor(file, restored);
  if (!error.empty()) return ErrorTextResult(error);
  return IndentedJson({{"restored", true}, {"module", moduleName}, {"remainingSnapshots", remaining}});
}

}  // namespace

void RegisterSetDfm(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_set_dfm_text";
  def.Description =
      "LAST RESORT - not the way to edit a form. Replaces the ENTIRE DFM source of the form given by the \"file\" "
      "parameter via IOTAEditWriter. Use designer_add_component (adds the DFM entry AND the published field in the "
      ".pas in one step), designer_set_property (also for the form itself - pass an empty componentName), "
      "designer_set_event and designer_delete_component: they keep the .pas and the .dfm in sync for you; this tool "
      "does not. A component in the DFM without its published field opens the modal \"remove component?\" prompt, "
      "which blocks saving and closing the form until a human answers it. Legitimate uses: restoring a DFM text you "
      "captured earlier, or a bulk rewrite where the .pas is already correct. It is NOT the shortcut for \"many "
      "properties at once\" - call designer_set_property repeatedly. A snapshot is taken before writing and can be "
      "put back with designer_restore_dfm. Validates that the DFM starts with \"object\" or \"inherited\". "
      "Destructive operation.";
  def.Destructive = true;
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the designer). Required - the DFM of THIS "
               "form is replaced regardless of which editor is active.",
               mptString, true);
  def.AddParam("dfmText", "The complete DFM source text to write", mptString, true);
  def.Func = SetDfm;
}

void RegisterRestoreDfm(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_restore_dfm";
  def.Description =
      "Restores the DFM of the form given by the \"file\" parameter from the last snapshot created by "
      "designer_set_dfm_text. Works as an undo/rollback. Multiple snapshots are stacked (LIFO). It only ever undoes "
      "a designer_set_dfm_text call: changes made by designer_add_component, designer_set_property, "
      "designer_set_event or designer_delete_component leave no snapshot behind. Up to 10 snapshots per form are "
      "kept in memory while the plug-in is loaded. Restoring writes the whole DFM back and therefore carries the "
      "same risk as writing it: when the .pas has moved on since the snapshot, the \"remove component?\" prompt "
      "blocks saving and closing the form. Destructive operation.";
  def.Destructive = true;
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the designer). Required - the DFM of THIS "
               "form is restored regardless of which editor is active.",
               mptString, true);
  def.Func = RestoreDfm;
}

}  // namespace zant::mcp
