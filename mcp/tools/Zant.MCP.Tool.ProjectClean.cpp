// project_clean: the IDE's own clean of the active platform and configuration (shape Q 120 s), with the reason of a
// failed clean.
#include "Zant.MCP.Tool.ProjectClean.h"

#include <memory>

#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.ProjectOptions.h"
#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.MCP.Window.Observer.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Modules.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Runs a clean through the IDE's project builder and, if it fails, collects evidence for the
// reason. Clean takes the IDE lock, waits until no debug session is active and queues CleanBody
// with this limit in seconds. CleanBody finds the project, refuses the host package and calls the
// builder; on failure it appends the text of CleanFailureReason. A clean that exceeds the limit
// runs on, and the caller gets the still-running answer instead.
constexpr int32_t WaitSeconds = 120;
// Limits the log lines quoted in an error; further ones are only counted.
constexpr size_t MaxLogLines = 10;

const char* const CrLf = "\r\n";

}  // namespace

// Each finding starts with a line break, so the result can be appended straight to the caller's
// message. It is never empty: without a finding, a fallback text is returned.
std::string CleanFailureReason(const IntfPtr<ota::IOTAProject>& AProject) {
  std::string reason;
  std::string output;
  // A failing options lookup must not cost the caller the build log lines. The exception becomes a
  // finding, output stays empty and the file check below is skipped.
  try {
    if (IntfPtr<ota::IOTAProjectOptions> options = AProject->GetProjectOptions()) output = options->GetTargetName();
  } catch (const std::exception& e) {
    reason += std::string(CrLf) + "Output file could not be determined: " + e.what();
  }
  if (!output.empty() && rtl::FileExists(output)) {
    reason += std::string(CrLf) + "The output file is still present: " + output;
    // This asks only about modules loaded in the IDE's own process; a file held by another process
    // is reported just as still present.
    if (win::GetModuleHandle(output))
      reason += std::string(CrLf) +
                "It is loaded in this IDE process, so it cannot be deleted. For a loaded plugin DLL this is expected - "
                "the same lock that project_compile reports as F2039; the relink happens out of process.";
  }
  if (IntfPtr<IMain> main = CurrentMain()) {
    std::vector<std::string> kept;
    for (const std::string& raw :
         rtl::SplitString(rtl::StringReplace(main->GetBuildLog(), "\r\n", "\n", rtl::rfReplaceAll), "\n")) {
      const std::string line = rtl::Trim(raw);
      // Summary lines such as "0 Error(s)" contain the word without reporting an error, so lines
      // that start with a digit are dropped before the search.
      if (line.empty() || (line[0] >= '0' && line[0] <= '9')) continue;
      const std::string lower = rtl::LowerCase(line);
      // "fehler" is the German word for error, for an IDE or build tool with German output. Both
      // are searched in the lower-case copy, while the original line is kept for the answer.
      if (lower.find("error") != std::string::npos || lower.find("fehler") != std::string::npos) kept.push_back(line);
    }
    if (!kept.empty()) {
      reason += std::string(CrLf) + "Error lines from the build log:";
      for (size_t i = 0; i < kept.size() && i < MaxLogLines; ++i) reason += std::string(CrLf) + "  " + kept[i];
      // With 13 matching lines, 10 are quoted and the note says "3 more".
      if (kept.size() > MaxLogLines)
        reason += std::string(CrLf) + rtl::Format("  ... (%d more - see project_get_build_log)",
                                                  static_cast<int>(kept.size() - MaxLogLines));
    }
  }
  if (reason.empty())
    reason =
        "\r\nThe IDE gave no reason: the output file is gone and the build log holds no error line. Read "
        "project_get_build_log for the full output.";
  return reason;
}

namespace {

// The part that works with IDE objects. Exceptions end here as error results, so the queue gets a
// result in either case.
TMcpToolResult CleanBody(const std::string& AProjectParam) {
  try {
    if (!plugin::IDEService<ota::IOTAModuleServices>())
      return ErrorResultFromException("Error: IOTAModuleServices not available");
    IntfPtr<ota::IOTAProject> project = FindProject(AProjectParam);
    if (!project) return ErrorResultFromException(ResolveProjectParam(AProjectParam));
    // Has to come before the builder call: a clean would remove the output of the package this
    // server is running from.
    if (IsHostModuleLoaded(project->GetFileName()))
      return ErrorResultFromException(
          "Error: Refusing to clean the host base package Zant_Corehub (carries the running MCP infrastructure). Build "
          "it manually.");
    IntfPtr<ota::IOTAProjectBuilder> builder = project->GetProjectBuilder();
    if (!builder) return ErrorResultFromException("Error: ProjectBuilder not available");
    const std::string name = rtl::ExtractFileName(project->GetFileName());
    if (builder->BuildProject(ota::cmOTAClean, false)) return TMcpToolResult("Clean successful: " + name);
    // The reason is collected right after the failure, because it reads the output file and the
    // build log as they are at that moment.
    return ErrorResultFromException("Error: Clean failed: " + name + CleanFailureReason(project));
  } catch (const std::exception& e) {
    return ErrorResultFromException(std::string("Error: ") + e.what());
  }
}

// The lock comes first, so that waiting for the debugger and queuing the clean happen under the
// same reservation.
TMcpToolResult Clean(const std::string&, const std::string&) {
  TIdeLockScope lock("project_clean");
  const std::string project = GetParamStr("project");
  std::string detail;
  bool timedOut = false;
  // Two failures are told apart: the wait ran into its time limit, or a session is active that the
  // caller has to stop first.
  if (!WaitForNoDebugSession(detail, timedOut))
    return ErrorResultFromException(
        timedOut ? "Error: " + DebugSessionBlockText(detail, true)
                 : "Error: Debugger is active (" + detail + ") - cleaning would leave a half-emptied output directory "
                   "because the running process holds its files. Stop it first (ide_stop_application), then retry.");
  TQueuedShape shape;
  shape.ToolName = "project_clean";
  shape.WaitSeconds = WaitSeconds;
  shape.EmptyResultError = "Error: Clean produced no result";
  // Gives the answer when the limit passes before the clean ends. It only reports; nothing in it
  // stops the work.
  shape.StillRunning = [] {
    return ErrorResultFromException(rtl::Format(
        "Error: The clean is still running after %d s - nothing was cancelled. It continues in the IDE and keeps it "
        "reserved until it ends: calls that need the IDE answer busy meanwhile, and its progress dialog is "
        "acknowledged automatically. Its outcome is written to the Zant tab of the IDE message window when it ends; "
        "project_clean is idempotent, so calling it again once the IDE is free gives the outcome as an answer.",
        WaitSeconds));
  };
  // A late outcome counts as a warning in the summary only if the clean failed.
  shape.SummaryIsWarning = [](const TMcpToolResult& r) { return r.IsError; };
  // The project name is copied into the lambda, because the clean may still be running after this
  // handler has returned and its locals are gone.
  return RunQueued(shape, [project] { return CleanBody(project); });
}

}  // namespace

void RegisterProjectClean(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_clean";
  def.Description =
      "Cleans the Delphi project named by \"project\" (removes compiled output files). Run after external "
      "(non-IDE-buffer) edits before project_compile - the incremental build may otherwise skip changed units (stale "
      "DCU / no-op compile with 0 hints). Cleans the ACTIVE platform and configuration - each combination has its own "
      "output directory, so switch with project_set_config first if you mean another one. Refused while the debugger "
      "is running: the debuggee holds its own output files, so the clean would only half succeed and the next compile "
      "would build on a mixed state. A plugin DLL that is loaded in the IDE cannot be deleted either: the clean then "
      "fails, and the error names the locked output file and the error lines of the build log. The answer comes "
      "within " +
      std::to_string(WaitSeconds) +
      " s; a clean that takes longer is not cancelled - it keeps the IDE reserved until it ends, and its outcome is "
      "written to the Zant tab of the IDE message window.";
  // Destructive because files are deleted, idempotent because a second clean of the same project
  // aims at the same empty state.
  def.Destructive = true;
  def.Idempotent = true;
  def.ReturnType = mrtString;
  // Concerns dialogs that are already open at the call; the progress form that the clean itself
  // brings up is handled by the next line.
  def.RefuseIfDialogOpen = true;
  // Clicks OK on the IDE's progress form, so the clean does not wait for a user.
  def.ModalHandler = ModalHandlers::ClickButton("OK", "TProgressForm");
  def.AddParam("project", ProjectParamDescription, mptString, true);
  def.Func = Clean;
}

}  // namespace zant::mcp
