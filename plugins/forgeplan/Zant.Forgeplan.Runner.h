// A build run: a plan carried out step by step inside the IDE. Each step applies its version, builds its cell,
// counts the compiler's messages and records the outcome. The run never loops: every step starts from a
// message posted to its own hidden window, and waits while the user is in a modal dialog or a mouse drag.
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Zant.Forgeplan.Messages.h"
#include "Zant.Forgeplan.Plan.h"
#include "rtl/MainLoop.h"
#include "rtl/Method.h"
#include "vcl/Classes.h"

namespace zant::forgeplan {

enum class TStepStatus { ssPending, ssRunning, ssSucceeded, ssFailed, ssCancelled };
using enum TStepStatus;

struct TStepResult {
  TBuildStep Step;
  TStepStatus Status = ssPending;
  TBuildCellResult Cell;
  bool HasVersion = false;  // Version was read from the built file
  TBuildVersion Version;
  TMessageCounts Counts;
  std::string Message;  // why the step failed or was not run
};

class TBuildRun;
using TBuildStepEvent = rtl::TMethodPtr<void(TBuildRun* ARun, int AIndex)>;

// The step message and the retry timer of the hidden window.
inline constexpr rtl::UINT kStepMessage = rtl::WM_USER + 1;
inline constexpr rtl::UINT_PTR kRetryTimer = 1;
inline constexpr uint32_t kRetryMs = 250;

class TBuildRun : public vcl::TObject {
 public:
  TBuildRun();
  // A run freed while running ends silently: no further step, no OnFinished.
  ~TBuildRun() override;
  TBuildRun(const TBuildRun&) = delete;
  TBuildRun& operator=(const TBuildRun&) = delete;

  const std::string& Title() const { return FTitle; }
  bool Running() const { return FRunning; }
  bool StopOnError() const { return FStopOnError; }
  // Reads the plan once; it may be freed afterwards. EForgeplanError while running or for a plan that
  // cannot run (the run stays idle then).
  void Start(const TBuildPlan& APlan, bool AStopOnError);
  // The step being built finishes first.
  void Cancel();
  std::vector<TStepResult> Results() const { return FResults; }

  // Their exceptions never reach the run.
  TBuildStepEvent OnStepStarted;
  TBuildStepEvent OnStepFinished;
  vcl::TNotifyEvent OnFinished;

 private:
  void WndProc(rtl::TMessage& AMessage);
  void Tick();
  void GuardedTick();
  // False when the run was freed while the step ran.
  bool ExecuteStep(int AIndex);
  void CancelRemaining(const std::string& AMessage);
  void Finish();
  static bool IdeBusy();
  // False once the run is freed: a build keeps the message loop running, so the run's owner may go meanwhile.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  rtl::HWND FWindow = nullptr;
  std::string FTitle;
  std::vector<TStepResult> FResults;
  int FNext = 0;
  bool FRunning = false;
  bool FInStep = false;
  bool FCancelRequested = false;
  bool FStopOnError = false;
};

}  // namespace zant::forgeplan
