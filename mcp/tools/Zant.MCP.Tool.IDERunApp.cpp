// ide_run_application, the build watcher of its run and its two answer builders.
#include "Zant.MCP.Tool.IDERunApp.h"

#include <atomic>
#include <memory>

#include "Zant.MCP.App.Debuggee.h"
#include "Zant.MCP.App.WindowUtils.h"
#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.ProjectOptions.h"
#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.MCP.Window.Observer.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Runs a project in the IDE debugger on behalf of a request thread. RunApp waits for an older
// debug session to go, posts RunBody to the main thread and blocks on a waiter; both share one
// TRunCall through a shared_ptr, so late main-thread work still has valid data after the call has
// returned. RunBody activates the project, writes the run parameters and issues the Run command
// while a TRunBuildWatch records a failed compile. RunApp then polls for the process id and main
// window. The standing rule has to be armed before the post and discarded when no program will
// start.
constexpr uint32_t kAnswerTimeoutMs = 240000;
constexpr int64_t kProcessPollMs = 8000;
constexpr uint32_t kProcessPollStepMs = 100;
constexpr int32_t kMaxErrors = 50;
const char* const kToolName = "ide_run_application";

// Tells when a project compile failed while the Run command ran.
class TRunBuildWatch : public rtl::TInterfacedObject<ota::IOTACompileNotifier> {
 public:
  explicit TRunBuildWatch(std::function<void()> AOnFailed) : FOnFailed(std::move(AOnFailed)) {}
  void ProjectCompileStarted(const IntfPtr<ota::IOTAProject>&, ota::TOTACompileMode) override {}
  void ProjectCompileFinished(const IntfPtr<ota::IOTAProject>&, ota::TOTACompileResult AResult) override {
    // A run may compile several projects; each failure calls back again, so the callback must
    // tolerate repeats. Setting a flag to true does.
    if (AResult == ota::crOTAFailed && FOnFailed) FOnFailed();
  }
  void ProjectGroupCompileStarted(ota::TOTACompileMode) override {}
  void ProjectGroupCompileFinished(ota::TOTACompileResult) override {}

 private:
  std::function<void()> FOnFailed;
};

// Shared by the request thread and the main thread; outlives the call when the main-thread work does.
struct TRunCall {
  // Latched: once a poll sees the start count differ from lStartsBefore it stays true, so a
  // process that starts and ends between two polls still counts as seen.
  std::atomic<bool> lProcessSeen{false};
  // Unlike lProcessSeen this is overwritten at each poll and shows the latest state.
  std::atomic<bool> lSessionOpen{false};
  std::atomic<uint32_t> lPid{0};
  IntfPtr<IToolWaiter> lWaiter;
  // Not atomic, like the plain fields below: RunBody writes these results before Signal, and
  // RunApp reads them after its wait has ended. True means the Run command was executed, not that
  // a process exists.
  bool lStarted = false;
  int32_t lStartsBefore = 0;
  std::string lRunParamsEffective;
  std::string lParameters;
  // Set before the post and not written afterwards, so the still-running answer can read it while
  // RunBody is at work.
  std::string lProjectParam;
  std::string lError;
  std::atomic<bool> lBuildFailed{false};
};

// Runs on the request thread, so it fetches the messages through the main thread and keeps those
// of type "error". Without a main object the list stays empty and the general text is returned.
TMcpToolResult BuildFailedResult() {
  std::vector<TBuildMessage> errors;
  rtl::MainLoop::Send([&] {
    if (IntfPtr<IMain> main = CurrentMain())
      for (const TBuildMessage& m : main->GetBuildMessages())
        if (m.MsgType == "error") errors.push_back(m);
  });
  if (errors.empty())
    return ToolErrorResult(
        "Error: the build before the run failed - no process was started. The IDE reported no compiler error; read "
        "the Build tab with ide_get_messages for the reason.");
  // The text gives the full count while the list is built with the limit: 73 errors are reported
  // as 73, with a limit of 50 for the messages and messagesTruncated set.
  rtl::TJson j{{"error", rtl::Format("Error: the build before the run failed with %d error(s) - no process was started.",
                                     static_cast<int>(errors.size()))},
               {"messages", BuildMessagesToJson(errors, kMaxErrors)}};
  if (static_cast<int32_t>(errors.size()) > kMaxErrors) j["messagesTruncated"] = true;
  j["hint"] = "Fix the errors and start again; project_get_compiler_messages returns the full list including warnings "
              "and hints.";
  TMcpToolResult r(rtl::JsonToString(j));
  r.IsError = true;
  return r;
}

// The answer for a call that gives up waiting while the main thread is still busy. It is flagged
// as an error although nothing has failed, because no run can be confirmed yet; AProject is the
// parameter as the caller sent it.
TMcpToolResult StillRunningResult(const std::string& AProject) {
  rtl::TJson j{
      {"error",
       rtl::Format("The build before the run is still running after %d s - nothing was cancelled. It continues in the "
                   "IDE and keeps it reserved until it ends: calls that need the IDE answer busy meanwhile, and its "
                   "progress dialog is acknowledged automatically. When the build succeeds, the program starts; the "
                   "outcome is written to the Zant tab of the IDE message window. Check the run with ide_get_threads "
                   "or app_view.",
                   static_cast<int>(kAnswerTimeoutMs / 1000))},
      {"stillRunning", true},
      {"project", AProject}};
  TMcpToolResult r(rtl::JsonToString(j));
  r.IsError = true;
  return r;
}

// The main-thread part: make the project active, write the run parameters, issue the Run command.
void RunBody(const std::shared_ptr<TRunCall>& ACall) {
  TRunCall& c = *ACall;
  // If the waiter refuses the start, nothing is touched and Signal is not reached.
  if (!c.lWaiter->BeginWork()) return;
  try {
    // The lambda lets the checks below leave with a plain return and still reach the Signal call
    // after the try block.
    [&] {
      // RunApp has already waited for a free debugger, but a session can open before this posted
      // work gets its turn, so the state is checked again here.
      if (GetDebuggerState()) {
        c.lError = "Debugger is already active. Stop the debugger first (ide_stop_application), then retry.";
        return;
      }
      IntfPtr<ota::IOTAProject> project = FindProject(c.lProjectParam);
      if (!project) {
        c.lError = ProjectParamErrorText(c.lProjectParam);
        return;
      }
      if (IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>())
        for (int i = 0; i < modules->GetModuleCount(); ++i)
          if (IntfPtr<ota::IOTAProjectGroup> group = modules->GetModule(i).As<ota::IOTAProjectGroup>()) {
            // The Run command takes no project argument, so the project has to be made active
            // first. The first project group found is enough.
            group->SetActiveProject(project);
            break;
          }
      TMcpProjectOption option;
      // Needed even without new parameters, because the effective value is read through this
      // option further down.
      if (!FindProjectOption("runParams", option)) {
        c.lError = "Error: option \"runParams\" is missing from ProjectOptionList.";
        return;
      }
      TConfigs configs;
      TBuildNode active, node;
      std::string configError;
      const std::string platform = project->GetCurrentPlatform();
      // Without an active configuration node stays null and configError stays empty; when
      // ResolveConfig fails it can leave its own text. The error for unwritable parameters picks
      // between these two cases.
      if (TryGetConfigurations(project, configs) && (active = configs->GetActiveConfiguration()))
        node = ResolveConfig(configs, active->GetName(), platform, configError);
      // Empty parameters leave the stored ones alone, and only a call that wants to write them
      // fails for lack of a node.
      if (!c.lParameters.empty()) {
        if (!node) {
          c.lError = configError.empty()
                         ? "Error: project has no active build configuration - cannot set run parameters."
                         : configError;
          return;
        }
        // The same parameters again change nothing, so the project is not marked modified.
        std::vector<TMcpSkippedPath> skipped;
        if (ApplyOption(node, option, omReplace, c.lParameters, rtl::ExtractFileDir(project->GetFileName()), platform,
                        skipped))
          project->MarkModified();
      }
      // Read after the write above, so the answer includes parameters set by this very call.
      // Without a node it stays empty.
      if (node) c.lRunParamsEffective = BuildValue(active, platform, option);
      IntfPtr<ota::IOTACompileServices> compile = plugin::IDEService<ota::IOTACompileServices>();
      // -1 marks that no notifier is registered, so both removals below are skipped.
      int watchIdx = -1;
      // Registered before the command because the build runs inside it. The callback holds its own
      // shared_ptr, which keeps the flag it sets alive as long as the notifier.
      if (compile)
        watchIdx = compile->AddNotifier(new TRunBuildWatch([ACall] { ACall->lBuildFailed = true; }));
      try {
        // Taken before the command: a process started during it would otherwise already be in the
        // count and never show as a change.
        c.lStartsBefore = GetDebuggeeStartCount();
        if (ExecuteIdeAction("RunRunCommand")) c.lStarted = true;
        else c.lError = "RunRunCommand action not found";
      } catch (...) {
        // The notifier has to go on the exception path too, or the IDE would go on calling it for
        // later compiles.
        if (compile && watchIdx != -1) compile->RemoveNotifier(watchIdx);
        throw;
      }
      if (compile && watchIdx != -1) compile->RemoveNotifier(watchIdx);
    }();
  } catch (const std::exception& e) {
    c.lError = e.what();
  }
  // Reached after success, early return and exception alike; otherwise RunApp would sit out its
  // full timeout.
  c.lWaiter->Signal();
  // While the caller is still waiting, RunApp reports the outcome and clears the rule. Only when
  // it has left does this thread do both.
  if (!c.lWaiter->IsAbandoned()) return;
  // The rule is kept when the program is about to start, since it is meant for that session.
  if (c.lBuildFailed || !c.lStarted) DiscardPendingStandingRule();
  if (c.lBuildFailed)
    CoreLogWarning("ide_run_application: the build before the run failed after the call had returned - no process "
                   "was started.");
  else if (c.lStarted)
    CoreLogInfo("ide_run_application: the build finished after the call had returned; the program is being started.");
  else
    CoreLogWarning("ide_run_application: the run could not be started after the call had returned: " + c.lError);
}

// Answers the tool call on the request thread: wait for a free debugger, hand RunBody to the main
// thread, wait for it, then look for the process. Failures up to the start are told apart in the
// order not started, build failed, no process seen.
TMcpToolResult RunApp(const std::string&, const std::string&) {
  TIdeLockScope lock(kToolName);
  auto call = std::make_shared<TRunCall>();
  const bool waitForWindow = GetParamBool("wait_for_window", true);
  call->lProjectParam = GetParamStr("project");
  call->lParameters = rtl::Trim(GetParamStr("parameters"));

  std::string detail;
  bool timedOut = false;
  if (!WaitForNoDebugSession(detail, timedOut)) return ToolErrorResult("Error: " + DebugSessionBlockText(detail, timedOut));
  // Armed before the post, so that it is in place when the Run command executes.
  ArmStandingRule(kToolName, ModalHandlers::ContinueDebuggerException());
  // Must exist before the post, because RunBody uses it at once.
  call->lWaiter = NewToolWaiter();
  if (!rtl::MainLoop::Post([call] { RunBody(call); })) {
    DiscardPendingStandingRule();
    return ToolErrorResult("Error: the IDE is shutting down - ide_run_application was not run.");
  }
  bool answered;
  try {
    answered = call->lWaiter->WaitFor(kAnswerTimeoutMs);
  } catch (const EIdeClosing&) {
    // The exception goes on to the caller, but the rule must not stay pending for a run that will
    // not be followed up.
    DiscardPendingStandingRule();
    throw;
  }
  // On a timeout the IDE lock and the rule are handed over to be held until RunBody signals. If
  // the hold is not taken, the code goes on and evaluates the fields as after an answer in time.
  if (!answered && call->lWaiter->HoldUntilSignaled({HoldIdeLockBeyondCall(), HoldCallRule()}))
    return StillRunningResult(call->lProjectParam);
  if (!call->lStarted) {
    DiscardPendingStandingRule();
    // Some texts already carry the prefix: "RunRunCommand action not found" gets "Error: " in
    // front, a text starting with it is passed unchanged.
    return ToolErrorResult(rtl::StartsText("Error:", call->lError) ? call->lError : "Error: " + call->lError);
  }
  if (call->lBuildFailed) {
    DiscardPendingStandingRule();
    return BuildFailedResult();
  }
  try {
    rtl::TJson mainWindow = nullptr;
    // Only the sleeps count as elapsed: steps of 100 up to and including 8000 give at most 81
    // polls, and time spent in the main-thread calls comes on top.
    for (int64_t elapsed = 0; elapsed <= kProcessPollMs;) {
      // All three values are read in one main-thread visit, so they belong to the same moment.
      rtl::MainLoop::Send([&] {
        call->lPid = TAppWindows::GetDebuggeeOSProcessId();
        call->lSessionOpen = GetDebuggerState();
        if (GetDebuggeeStartCount() != call->lStartsBefore) call->lProcessSeen = true;
      });
      if (call->lPid != 0) {
        // Without wait_for_window the process id alone ends the polling; otherwise it goes on
        // until a main window shows or the time is up.
        if (!waitForWindow) break;
        bool found = false;
        for (const TAppWindowInfo& w : TAppWindows::EnumProcessWindows(call->lPid))
          if (w.IsMain) {
            mainWindow = rtl::TJson{{"hwnd", reinterpret_cast<uintptr_t>(w.Handle)},
                                    {"title", w.Title},
                                    {"rect", {{"x", w.Left}, {"y", w.Top}, {"w", w.Width}, {"h", w.Height}}}};
            found = true;
            break;
          }
        if (found) break;
      } else if (call->lProcessSeen && !call->lSessionOpen) {
        // A process was started but its session has closed again without an id, so further polling
        // would find nothing.
        break;
      }
      DebugSleep(kProcessPollStepMs);
      elapsed += kProcessPollStepMs;
    }
    // Fails only if there is no id, no counted start and no active debugger; any one of them is
    // taken as a sign of a run.
    if (call->lPid == 0 && !call->lProcessSeen && !IsDebuggerActiveSync()) {
      DiscardPendingStandingRule();
      return ToolErrorResult(rtl::Format(
          "Error: no process was started within %d s - the program could not be started, or a build that ran in the "
          "background failed. The Event Log (ide_get_event_log) and the Build tab (ide_get_messages) hold the reason.",
          static_cast<int>(kProcessPollMs / 1000)));
    }
    rtl::TJson j{{"success", true}, {"action", "run"}};
    if (call->lPid != 0) {
      j["pid"] = call->lPid.load();
    } else {
      // Null rather than a guessed id; the note separates a process that has already ended from
      // one not confirmed yet.
      j["pid"] = nullptr;
      j["pidNote"] = call->lProcessSeen && !call->lSessionOpen
                         ? "The process ended before its OS process id could be confirmed. The Event Log "
                           "(ide_get_event_log) names it."
                         : "The debugger runs a process, but its OS process id could not be confirmed as the started "
                           "program's yet. The debugger-status resource and ide_get_threads report it once it is.";
    }
    j["runParameters"] = call->lRunParamsEffective;
    j["mainWindow"] = mainWindow;
    if (mainWindow.is_null() && waitForWindow)
      j["note"] = "No main window detected within timeout (console app, or still starting) - retry via app_view.";
    return TMcpToolResult(rtl::JsonToString(j));
  } catch (const std::exception& e) {
    // The Run command has been issued by now, so an exception here is reported as a detection
    // failure, not as a failed start.
    return ToolErrorResult(std::string("Error: application started but result/window detection failed: ") + e.what());
  }
}

}  // namespace

void RegisterIDERunApp(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = kToolName;
  // Both waiting times in the description are derived from the constants, so the text follows a
  // changed limit: 240000 ms reads as 240 s.
  const std::string timeout = std::to_string(kAnswerTimeoutMs / 1000);
  const std::string ended = std::to_string(EndedSessionWaitMs / 1000);
  def.Description =
      "Runs the project named in \"project\" in the Delphi IDE debugger (F9 / RunRunCommand); that project becomes the "
      "active one. If the build before the run fails, the call returns an error with the compiler's error messages; "
      "the build's progress dialog is acknowledged automatically. If no process starts for another reason, the call "
      "returns an error too - the Event Log (ide_get_event_log) and the Build tab (ide_get_messages) hold the "
      "details. Like project_compile, the answer comes within " + timeout + " s: a longer build is not cancelled - it "
      "keeps running and keeps the IDE reserved until it ends (calls that need the IDE answer busy), the program "
      "starts when it succeeds, and the answer says stillRunning. A debug session that is still open refuses the run "
      "(stop it with ide_stop_application) - unless its process has already ended and the IDE is merely closing the "
      "session; then the call waits up to " + ended + " s for that. Returns the process id (pid) and, when "
      "wait_for_window is true (default), the main window (hwnd/title/rect) once it appears - the anchor for the "
      "app_* GUI-automation tools. pid is only reported once it is confirmed as the started program's process; until "
      "then it is null with a pidNote. mainWindow is null for console apps or if no window shows within the time-out. "
      "\"parameters\" sets the command line the application receives (the project's Run > Parameters value) before "
      "the start. The response always reports runParameters - the effective command line (Debugger_RunParams) the "
      "application was started with.";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.ModalHandler = ModalHandlers::ClickButton("OK", "TProgressForm");
  def.AddParam("project",
               "Project name or path (e.g. \"MyApp.dproj\"). Pass this explicitly to target the intended project - do "
               "not rely on the active project (it may have been switched).",
               mptString, true);
  def.AddParam("parameters",
               "Optional command-line parameters for the application. Written to the project's run parameters "
               "(Debugger_RunParams, active configuration + platform) before the start - persists like the IDE's Run > "
               "Parameters dialog, so it also applies to later runs until changed. Empty/omitted = run with the "
               "current run parameters; clear them via project_set_options (option=runParams, mode=replace, "
               "value=\"\", config and platform = the active configuration and platform, e.g. config=Debug, "
               "platform=Win32 - the node this tool writes; written to Base the value stays hidden by it).",
               mptString, false);
  def.AddParam("wait_for_window", "Wait for the application main window to appear and return it (true/false, default "
               "true).", mptString, false);
  def.Func = RunApp;
}

}  // namespace zant::mcp
