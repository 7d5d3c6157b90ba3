// The action runner and its worker.
#include "Zant.SmartSetup.Actions.h"

#include "Zant.Plugin.Base.h"
#include "Zant.SmartSetup.Cli.h"
#include "Zant.SmartSetup.Errors.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "rtl/Threads.h"

namespace zant::smartsetup {

namespace {

// Runs an action's steps on a worker thread while the main thread polls for progress. Start builds
// the steps and hands them to a worker, whose Execute runs them through its own ITmsCli and
// reports captions, output lines and the result back to the owner. TakeFinished or the owner's
// destructor then joins and frees the worker. Both threads meet in the owner's fields under FLock,
// which is released before a join because the worker needs it to finish.
constexpr size_t kMaxPendingLines = 500;

class TSmartSetupActions;

class TActionWorker : public rtl::TThread {
 public:
  // The owner is held as a plain pointer, so it must outlive the thread; its destructor ensures
  // that by joining. The runner is created here, not in Execute, so CancelRun has a target before
  // the thread starts.
  TActionWorker(TSmartSetupActions* AOwner, const std::string& AFolder, std::vector<TActionStep> ASteps)
      : FOwner(AOwner), FCli(CreateTmsCli(AFolder)), FSteps(std::move(ASteps)) {}
  ~TActionWorker() override {
    Terminate();
    if (Started()) WaitFor();
  }
  void CancelRun() { FCli->Cancel(); }

 protected:
  void Execute() override;

 private:
  TSmartSetupActions* FOwner;
  rtl::IntfPtr<ITmsCli> FCli;
  std::vector<TActionStep> FSteps;
};

// The kinds that Start refuses when the first item is missing or blank. Build and SBOM kinds are
// left out because an empty list is valid for them.
bool NeedsItem(TSmartSetupActionKind AKind) {
  switch (AKind) {
    case akInstall:
    case akUpdate:
    case akUninstall:
    case akPin:
    case akUnpin:
    case akSnapshot:
    case akRestoreRegister:
    case akRestoreSkipRegister:
    case akRestoreLatestRegister:
    case akRestoreLatestSkipRegister: return true;
    default: return false;
  }
}

bool NeedsFile(TSmartSetupActionKind AKind) {
  return AKind == akSnapshot || AKind == akRestoreRegister || AKind == akRestoreSkipRegister ||
         AKind == akRestoreLatestRegister || AKind == akRestoreLatestSkipRegister;
}

class TSmartSetupActions : public rtl::TInterfacedObject<ISmartSetupActions> {
 public:
  ~TSmartSetupActions() override { StopWorker(); }

  bool Start(TSmartSetupActionKind AKind, const std::string& AFolder, const std::vector<std::string>& AItems,
             bool ASbomAfterBuild) override {
    // Looks at the first item alone: {"", "x"} is refused although the second is filled.
    if (NeedsItem(AKind) && (AItems.empty() || rtl::Trim(AItems[0]).empty())) {
      plugin::PluginLogWarning(NeedsFile(AKind) ? "No file name given." : "No product selected.");
      return false;
    }
    std::vector<TActionStep> steps = BuildActionSteps(AKind, AItems, ASbomAfterBuild);
    // Reached, for example, by akSnapshot with two file names: the first is filled, but
    // BuildActionSteps wants exactly one.
    if (steps.empty()) {
      plugin::PluginLogWarning("Nothing to run for this action.");
      return false;
    }
    {
      rtl::TScopedLock lock(FLock);
      // FWorker stays set after a run ends until TakeFinished collects it, so that call has to
      // come before the next Start.
      if (FWorker) return false;
      // Cleared before the worker is published: a Cancel that lands between the two locked blocks
      // stays set, and Execute sees it before its first step.
      FCancelRequested = false;
      FFinished = false;
      FNeedsRestart = ActionNeedsRestart(AKind);
    }
    // Copied now because the steps are moved into the worker on the next line.
    const std::string first = steps.front().Caption;
    auto* worker = new TActionWorker(this, AFolder, std::move(steps));
    {
      rtl::TScopedLock lock(FLock);
      // Set before the thread starts. A quick run could otherwise reach FinishRun first, and its
      // cleared caption would be overwritten with the first step's.
      FWorker = worker;
      FCurrentStep = first;
    }
    worker->Start();
    return true;
  }

  void Cancel() override {
    rtl::TScopedLock lock(FLock);
    // The flag keeps further steps from starting and lets FinishRun tell a cancelled run from a
    // failed one; CancelRun below reaches the step in progress.
    FCancelRequested = true;
    // CancelRun only sets the runner's flag, so it may run under the lock.
    if (FWorker) FWorker->CancelRun();
  }

  bool IsBusy() override {
    rtl::TScopedLock lock(FLock);
    return FWorker && !FFinished;
  }

  bool TakeFinished() override {
    {
      rtl::TScopedLock lock(FLock);
      if (!FFinished) return false;
      FFinished = false;
    }
    // The worker may still be on its way out of FinishRun, so the join waits until FLock is
    // released.
    StopWorker();
    return true;
  }

  std::string CurrentStep() override {
    rtl::TScopedLock lock(FLock);
    return FCurrentStep;
  }

  TSmartSetupRunOutcome Outcome() override {
    rtl::TScopedLock lock(FLock);
    return FOutcome;
  }

  std::vector<std::string> TakeLines() override {
    rtl::TScopedLock lock(FLock);
    std::vector<std::string> lines;
    // Swapping under the lock hands each line over once, even while the worker is adding more.
    lines.swap(FPendingLines);
    return lines;
  }

  // ---- for the worker ----
  bool CancelRequested() {
    rtl::TScopedLock lock(FLock);
    return FCancelRequested;
  }
  void SetCurrentStep(const std::string& AStep) {
    rtl::TScopedLock lock(FLock);
    FCurrentStep = AStep;
  }
  void AddPendingLine(const std::string& ALine) {
    rtl::TScopedLock lock(FLock);
    // Drops the oldest lines to leave 499, so the new one makes 500.
    if (FPendingLines.size() >= kMaxPendingLines)
      FPendingLines.erase(FPendingLines.begin(), FPendingLines.begin() + (FPendingLines.size() - (kMaxPendingLines - 1)));
    FPendingLines.push_back(ALine);
  }
  // The closing lines are logged before the run counts as finished, so that whoever sees it finished also
  // finds them in the log, before anything it logs itself.
  void FinishRun(bool AOk) {
    bool restart = false;
    {
      rtl::TScopedLock lock(FLock);
      // Copied so that the logging below runs without FLock.
      restart = FNeedsRestart;
    }
    if (AOk) plugin::PluginLogInfo("The run finished.");
    else plugin::PluginLogWarning("The run did not finish completely - see the messages above.");
    if (restart)
      plugin::PluginLogInfo(
          "The IDE should be restarted so it picks up the changed packages - until then it keeps working with the "
          "ones loaded at startup.");
    rtl::TScopedLock lock(FLock);
    // Success wins over a late request: a Cancel that arrives after the last step succeeded still
    // gives roSucceeded.
    FOutcome = AOk ? roSucceeded : FCancelRequested ? roCancelled : roFailed;
    FFinished = true;
    FCurrentStep.clear();
  }

 private:
  void StopWorker() {
    TActionWorker* worker = nullptr;
    {
      rtl::TScopedLock lock(FLock);
      worker = FWorker;
      // Detached under the lock, so a concurrent Cancel cannot reach a worker that is about to be
      // deleted.
      FWorker = nullptr;
    }
    if (!worker) return;
    // Terminate stops the loop between steps and CancelRun stops the current child. The steps run
    // without a time limit, so the join could otherwise last as long as tms.exe does.
    worker->Terminate();
    worker->CancelRun();
    worker->WaitFor();
    delete worker;
  }

  rtl::TCriticalSection FLock;
  TActionWorker* FWorker = nullptr;
  bool FFinished = false;
  std::string FCurrentStep;
  bool FCancelRequested = false;
  bool FNeedsRestart = false;
  std::vector<std::string> FPendingLines;
  TSmartSetupRunOutcome FOutcome = roSucceeded;
};

void TActionWorker::Execute() {
  bool ok = true;
  // An exception becomes a failed run, so FinishRun is still reached; without it FFinished would
  // stay false and IsBusy true.
  try {
    bool first = true;
    for (const TActionStep& step : FSteps) {
      if (Terminated() || FOwner->CancelRequested()) {
        ok = false;
        break;
      }
      FOwner->SetCurrentStep(step.Caption);
      plugin::PluginLogInfo("> " + step.Caption);
      if (!first) FOwner->AddPendingLine("");
      FOwner->AddPendingLine("> " + step.Caption);
      first = false;
      bool lineSeen = false;
      TSmartSetupActions* owner = FOwner;
      // Run calls this on the worker thread. A blank line counts as seen but is neither logged nor
      // queued.
      const TTmsResult result = FCli->Run(step.Args, 0, [owner, &lineSeen](const std::string& ALine) {
        lineSeen = true;
        if (rtl::Trim(ALine).empty()) return;
        plugin::PluginLogInfo(ALine);
        owner->AddPendingLine(ALine);
      });
      if (result.EncodingFlawed)
        plugin::PluginLogWarning(rtl::Format(
            "The output of %s contained bytes that are not valid UTF-8; they were replaced.", step.Caption));
      // Tested before Succeeded(), which is false for a cancelled result too and would report it
      // as a failure.
      if (result.Cancelled) {
        const std::string text = rtl::Format("%s was cancelled.", step.Caption);
        plugin::PluginLogWarning(text);
        FOwner->AddPendingLine(text);
        ok = false;
        break;
      }
      if (!result.Succeeded()) {
        const std::string output = rtl::Trim(result.Output);
        // Shows output that was not streamed, such as the "tms.exe not found" text; after streamed
        // lines it would repeat them.
        if (!lineSeen && !output.empty()) {
          plugin::PluginLogError(output);
          FOwner->AddPendingLine(output);
        }
        const std::string text = rtl::Format("%s failed (exit code %d).", step.Caption, result.ExitCode);
        plugin::PluginLogError(text);
        FOwner->AddPendingLine(text);
        ok = false;
        // Drops the remaining steps, so no SBOM step follows a failed build.
        break;
      }
      plugin::PluginLogInfo(rtl::Format("%s finished.", step.Caption));
    }
  } catch (...) {
    const TErrorInfo error = CurrentError();
    const std::string text = rtl::Format("The run stopped unexpectedly (%s): %s", error.ClassName, error.Message);
    plugin::PluginLogError(text);
    FOwner->AddPendingLine(text);
    ok = false;
  }
  FOwner->FinishRun(ok);
}

}  // namespace

rtl::IntfPtr<ISmartSetupActions> CreateSmartSetupActions() { return new TSmartSetupActions; }

}  // namespace zant::smartsetup
