// Running an action's tms.exe steps on a worker thread, one after the other, stopping at the first failure;
// the main thread polls the current step, the new output lines and the outcome.
#pragma once

#include <string>
#include <vector>

#include "Zant.SmartSetup.ActionSteps.h"
#include "rtl/Interface.h"

namespace zant::smartsetup {

struct ISmartSetupActions : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{9F41B6D2-08C7-4E53-A1B8-73D5E0F94C26}");
  // False (with a warning in the log for a missing item or an empty step list) when nothing was started,
  // also while a worker exists, finished or not. Main thread.
  virtual bool Start(TSmartSetupActionKind AKind, const std::string& AFolder, const std::vector<std::string>& AItems,
                     bool ASbomAfterBuild) = 0;
  // Any thread: no further step starts and the running tms.exe is stopped.
  virtual void Cancel() = 0;
  virtual bool IsBusy() = 0;
  // True once after a run finished; joins and frees its worker. Main thread.
  virtual bool TakeFinished() = 0;
  // The running step's caption; empty when no step runs.
  virtual std::string CurrentStep() = 0;
  virtual TSmartSetupRunOutcome Outcome() = 0;
  // The output lines not taken yet (at most the newest 500).
  virtual std::vector<std::string> TakeLines() = 0;
};

rtl::IntfPtr<ISmartSetupActions> CreateSmartSetupActions();

}  // namespace zant::smartsetup
