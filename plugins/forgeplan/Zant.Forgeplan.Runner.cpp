// The build run.
#include "Zant.Forgeplan.Runner.h"

#include "Zant.OTAHelper.Loc.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "vcl/Forms.h"
#include "vcl/Windows.h"

namespace zant::forgeplan {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Runs an event handler and drops whatever it throws, so that a faulty listener can't stop a step
// halfway or skip the bookkeeping that follows the call.
template <class F>
void Swallow(F&& AHandler) {
  try {
    AHandler();
  } catch (...) {
  }
}

}  // namespace

TBuildRun::TBuildRun() { FWindow = rtl::AllocateHWnd([this](rtl::TMessage& m) { WndProc(m); }); }

// ExecuteStep holds its own copy of the shared flag, so clearing it here tells a step still on the
// call stack not to touch the members again. The timer and the window go last, so no further tick
// arrives.
TBuildRun::~TBuildRun() {
  *FAlive = false;
  FCancelRequested = true;
  FRunning = false;
  rtl::KillTimer(FWindow, kRetryTimer);
  rtl::DeallocateHWnd(FWindow);
}

bool TBuildRun::IdeBusy() {
  return (vcl::Application && vcl::Application->ModalLevel() > 0) || vcl::GetCapture() != nullptr;
}

void TBuildRun::Start(const TBuildPlan& APlan, bool AStopOnError) {
  if (FRunning) throw EForgeplanError(Loc("Run.AlreadyRunning", "A build run is already in progress."));
  if (!APlan.CanRun())
    throw EForgeplanError(Loc("Run.NotStartable",
                              "The plan cannot start - the pre-check found problems or it has no steps."));
  FTitle = APlan.Title();
  FResults.clear();
  for (auto& step : APlan.Steps()) {
    TStepResult result;
    result.Step = step;
    FResults.push_back(result);
  }
  // Rewinds to the first step; FResults was filled afresh above, with each entry at its default
  // ssPending.
  FNext = 0;
  FCancelRequested = false;
  FStopOnError = AStopOnError;
  FRunning = true;
  // Only posts: Start returns before any step runs, and the first Tick comes from the message
  // loop.
  rtl::PostMessage(FWindow, kStepMessage, 0, 0);
}

void TBuildRun::Cancel() {
  if (FRunning) FCancelRequested = true;
}

void TBuildRun::WndProc(rtl::TMessage& AMessage) {
  if (AMessage.Msg == rtl::WM_TIMER) {
    if (AMessage.WParam != kRetryTimer) return;
    // A window timer repeats until it is killed; stopping it here makes each retry fire once, and
    // Tick sets it again if the IDE is still busy.
    rtl::KillTimer(FWindow, kRetryTimer);
    GuardedTick();
  } else if (AMessage.Msg == kStepMessage) {
    GuardedTick();
  }
}

// Ends the run on an exception that Tick let through. FInStep has to be reset, or each later Tick
// would return at once, and the FRunning test keeps OnFinished from firing a second time.
void TBuildRun::GuardedTick() {
  try {
    Tick();
  } catch (const std::exception& e) {
    FInStep = false;
    CancelRemaining(e.what());
    if (FRunning) Finish();
  } catch (...) {
    FInStep = false;
    CancelRemaining("");
    if (FRunning) Finish();
  }
}

void TBuildRun::Tick() {
  // The build pumps messages, so a tick can arrive while a step is on the stack; FInStep turns it
  // away.
  if (!FRunning || FInStep) return;
  // Tested before IdeBusy, so a cancelled run can end even while a modal dialog is open.
  if (FCancelRequested) {
    CancelRemaining(Loc("Run.Cancelled", "Not run - the run was cancelled."));
    Finish();
    return;
  }
  if (FNext >= static_cast<int>(FResults.size())) {
    Finish();
    return;
  }
  if (IdeBusy()) {
    rtl::SetTimer(FWindow, kRetryTimer, kRetryMs);
    return;
  }
  const int i = FNext++;
  if (!ExecuteStep(i) || !FRunning) return;
  // With three steps and a failure in step 0, FNext is already 1, and steps 1 and 2 are marked
  // ssCancelled with this message.
  if (FResults[static_cast<size_t>(i)].Status == ssFailed && FStopOnError) {
    CancelRemaining(Loc("Run.StoppedAfterError", "Not run - the run stopped after an error."));
    Finish();
    return;
  }
  rtl::PostMessage(FWindow, kStepMessage, 0, 0);
}

bool TBuildRun::ExecuteStep(int AIndex) {
  const std::shared_ptr<bool> alive = FAlive;
  FResults[static_cast<size_t>(AIndex)].Status = ssRunning;
  if (OnStepStarted) Swallow([&] { OnStepStarted(this, AIndex); });
  if (!*alive) return false;
  FInStep = true;
  // A copy, so the build works on data that stays valid if the run and its FResults are freed
  // meanwhile.
  const TBuildStep step = FResults[static_cast<size_t>(AIndex)].Step;
  try {
    TProject project = FindOpenProject(step.ProjectFile);
    if (!project)
      throw EForgeplanError(LocFmt("Run.ProjectClosed", "Project %s is no longer open.", rtl::ExtractFileName(step.ProjectFile)));
    TBuildProject build(project);
    if (step.Version.Apply && step.Mode != bmClean)
      build.ApplyVersion(step.Platform, step.Config, step.Version.Version, step.Version.DisableIdeAutoInc);
    TBuildCellResult cell = build.Build(step.Platform, step.Config, step.Mode);
    // The first look at the flag after the build; FResults may be used only past this point.
    if (!*alive) return false;
    TMessageCounts counts = TBuildMessageReader().ReadCounts();
    TStepResult& done = FResults[static_cast<size_t>(AIndex)];
    done.Cell = cell;
    done.Counts = counts;
    if (cell.Success) {
      done.Status = ssSucceeded;
      if (step.Mode != bmClean && rtl::FileExists(cell.TargetFile))
        done.HasVersion = TBuildVersion::FromFile(cell.TargetFile, done.Version);
    } else {
      done.Status = ssFailed;
      // A build can fail with no counted error, for instance when the counts are unknown; the
      // general text is used then.
      done.Message = counts.Known && counts.Errors > 0
                         ? LocFmt("Run.CompileFailedCount", "The compiler reported %d error(s) - see the Messages window.",
                                  counts.Errors)
                         : Loc("Run.CompileFailed", "The build failed - see the Messages window.");
    }
  } catch (const std::exception& e) {
    if (!*alive) return false;
    FResults[static_cast<size_t>(AIndex)].Status = ssFailed;
    FResults[static_cast<size_t>(AIndex)].Message = e.what();
  }
  FInStep = false;
  if (OnStepFinished) Swallow([&] { OnStepFinished(this, AIndex); });
  return *alive;
}

void TBuildRun::CancelRemaining(const std::string& AMessage) {
  for (auto& r : FResults)
    if (r.Status == ssPending || r.Status == ssRunning) {
      r.Status = ssCancelled;
      r.Message = AMessage;
    }
}

void TBuildRun::Finish() {
  rtl::KillTimer(FWindow, kRetryTimer);
  FRunning = false;
  // Comes after FRunning is cleared, so a handler may call Start again; no member is read after
  // it.
  if (OnFinished) Swallow([&] { OnFinished(this); });
}

}  // namespace zant::forgeplan
