// project_compile (shape Q 240 s with the progress dialog acknowledged) and project_get_compiler_messages.
#include "Zant.MCP.Tool.CompileProject.h"

#include <memory>

#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.ProjectOptions.h"
#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.MCP.Window.Observer.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Builds one project inside the IDE and answers with outcome, target and messages; a second tool
// hands out the messages of the last build. Compile checks the parameters, waits for a debug
// session to end and queues CompileBody, which does the work on the project. Both share one
// TCompileCall through a shared_ptr, because the body may still be running when the caller has
// been told so. CompileBody switches to the requested target, builds, switches back and only then
// collects the messages.
constexpr int32_t WaitSeconds = 240;
// Limits the embedded list only, not the counts: of 250 messages 100 are embedded, with
// messagesTruncated set and messagesTotal at 250.
constexpr int32_t MaxMessages = 100;

// The parameters are set before the body is queued and only read after that; Summary and Failed
// are written by the body.
struct TCompileCall {
  // An empty Platform or Config stands for the active one. ModeText is the word for Mode used in
  // answers and has to be set together with it.
  std::string Project, Platform, Config, ModeText;
  ota::TOTACompileMode Mode = ota::cmOTAMake;
  bool IncludeMessages = true, IncludeBuildLog = false;
  // Filled by the body for the line logged when it ends after the call returned.
  std::string Summary;
  // Makes the logged line a warning.
  bool Failed = false;
};

// Lists resource scripts newer than the .res beside them. Both files have to exist: with a.rc from
// 12:00 and a.res from 11:00 a.rc is listed, with equal times or without a .res it is not.
std::vector<std::string> FindStaleResources(const IntfPtr<ota::IOTAProject>& AProject) {
  std::vector<std::string> stale;
  rtl::TStringList files;
  AProject->GetCompleteFileList(files);
  for (int i = 0; i < files.Count(); ++i) {
    const std::string rc = files[i];
    if (!rtl::SameText(rtl::ExtractFileExt(rc), ".rc")) continue;
    const std::string res = rtl::ChangeFileExt(rc, ".res");
    if (rtl::FileExists(rc) && rtl::FileExists(res) && rtl::FileLastWriteTime(rc) > rtl::FileLastWriteTime(res))
      stale.push_back(rtl::ExtractFileName(rc));
  }
  return stale;
}

// The answer for a wait that ran out while the body goes on. It reads only the parameters, which
// the body does not change, so it can be built while the build is running.
TMcpToolResult CompileStillRunningResult(const TCompileCall& A) {
  rtl::TJson j{{"error", rtl::Format("The build is still running after %d s - nothing was cancelled. It continues in the "
                                     "IDE and keeps it reserved until it ends: calls that need the IDE answer busy "
                                     "meanwhile, and its progress dialog is acknowledged automatically. Its outcome "
                                     "is written to the Zant tab of the IDE message window when it ends. To get the "
                                     "outcome as an answer, call project_compile with mode=make once the IDE is free "
                                     "- a make only redoes what is left.",
                                     WaitSeconds)},
               {"stillRunning", true},
               {"project", A.Project},
               {"mode", A.ModeText}};
  // Names the requested target, not a built one, and leaves the key out when the choice was left
  // to the active one.
  if (!A.Platform.empty()) j["platform"] = A.Platform;
  if (!A.Config.empty()) j["configuration"] = A.Config;
  TMcpToolResult r(rtl::JsonToString(j));
  // Flagged as an error so that the text is not taken for a finished build; stillRunning tells it
  // apart from a failed one.
  r.IsError = true;
  return r;
}

// Runs the build from lookup to answer. All refusals come before the first switch, so they leave
// the active target untouched, and exceptions end as a tool error instead of leaving the function.
TMcpToolResult CompileBody(TCompileCall& A) {
  try {
    IntfPtr<ota::IOTAProject> project = FindProject(A.Project);
    if (!project) return ToolErrorResult(ResolveProjectParam(A.Project));
    const std::string fileName = project->GetFileName();
    const std::string name = rtl::ExtractFileName(fileName);
    // Has to stay ahead of every step that switches or builds.
    if (IsHostModuleLoaded(fileName))
      return ToolErrorResult(
          "Refusing to compile the host base package Zant_Corehub - relinking it under the live IDE crashes it. Build "
          "it outside the running IDE (the user rebuilds it offline).");
    IntfPtr<ota::IOTAProjectBuilder> builder = project->GetProjectBuilder();
    if (!builder) return ToolErrorResult("ProjectBuilder not available");
    // Declared outside the block because restore needs it later. It is filled only when a
    // configuration was requested, which is also the only case in which switchConfig can become
    // true.
    TConfigs configs;
    TBuildNode config;
    if (!A.Config.empty()) {
      if (!TryGetConfigurations(project, configs))
        return ToolErrorResult("Error: this project does not expose build configurations.");
      config = FindConfiguration(configs, A.Config);
      if (!config)
        return ToolErrorResult(
            rtl::Format("Error: no configuration named \"%s\" in %s. Available: %s - nothing was "
                        "built.",
                        A.Config, name, ConfigurationNames(configs)));
    }
    // Stays empty when no platform was requested, and switchPlatform below relies on that.
    std::string platform;
    if (!A.Platform.empty() && !TryEnabledPlatform(project, A.Platform, platform))
      return ToolErrorResult(PlatformNotEnabledMessage(project, A.Platform) + " - nothing was built.");
    const std::string prevConfig = project->GetCurrentConfiguration();
    const std::string prevPlatform = project->GetCurrentPlatform();
    // Only a real difference counts: asking for "debug" while "Debug" is active leads to no
    // switch, no restore and no saving of the project.
    const bool switchConfig = config && !rtl::SameText(config->GetName(), prevConfig);
    const bool switchPlatform = !platform.empty() && !rtl::SameText(platform, prevPlatform);
    const bool switched = switchConfig || switchPlatform;
    const bool fileExists = rtl::FileExists(fileName);
    // Taken before the switch, to tell afterwards whether the project file was written in between.
    // The decltype expression yields an empty value of the same type when no time is needed.
    const auto timeBefore =
        switched && fileExists ? rtl::FileLastWriteTime(fileName) : decltype(rtl::FileLastWriteTime(fileName)){};
    IntfPtr<ota::IOTAProjectPlatforms> platforms;
    // Leaves platforms null when the project lacks the interface, hence the null tests before each
    // platform switch.
    rtl::Supports(project, platforms);
    bool success = false, resaved = false;
    std::string builtPlatform, builtConfig, resaveSkipped;
    // Puts the former target back and, where needed, saves the project so the file names that
    // target again. The switch has to come before the save, or the build's target would be
    // written. It runs after a build that returned and after one that threw.
    auto restore = [&] {
      if (switchConfig)
        if (TBuildNode prev = FindConfiguration(configs, prevConfig)) configs->SetActiveConfiguration(prev);
      if (switchPlatform && platforms) platforms->SetCurrentPlatform(prevPlatform);
      // Nothing to save if no switch took place, if the file is gone, or if its time is the one
      // noted before. A file that did not exist before the build has no earlier time to compare
      // and goes on.
      if (!switched || !rtl::FileExists(fileName) || (fileExists && rtl::FileLastWriteTime(fileName) == timeBefore))
        return;
      // A forced save writes every unsaved change of the project; only the restored target may go to disk here.
      if (ModuleHasModifiedEditor(project)) {
        resaveSkipped =
            "The project file on disk may still name the configuration and platform of this build as "
            "active: the build saved it, and saving it again after switching back would also have "
            "written the unsaved changes of its source - save the project (editor_save_all) when they "
            "are meant to go to disk.";
        return;
      }
      project->Save(false, true);
      // Set only after Save has returned, so projectResaved does not claim a save that threw.
      resaved = true;
    };
    try {
      if (switchConfig) configs->SetActiveConfiguration(config);
      if (switchPlatform && platforms) platforms->SetCurrentPlatform(platform);
      // A false result is an ordinary failed build and goes on to the messages below; only an
      // exception takes the other way out.
      success = builder->BuildProject(A.Mode, false, true);
      // Read before restore runs, which would put the former names back; this way the answer names
      // the target really built.
      builtPlatform = project->GetCurrentPlatform();
      builtConfig = project->GetCurrentConfiguration();
    } catch (...) {
      // Brings the former target back first, then lets the outer handler turn the exception into
      // the answer.
      restore();
      throw;
    }
    // Placed outside the try block, so an exception from restore itself does not make the handler
    // run it a second time.
    restore();
    // The IDE's quit ends a compile at once and cancels it: no outcome to report but that.
    if (!success && vcl::Application && vcl::Application->Terminated()) {
      A.Failed = true;
      A.Summary = name + " (" + A.ModeText + ") - cancelled, the IDE is closing";
      TMcpToolResult r(rtl::JsonToString(rtl::TJson{
          {"error", "The build of " + name + " was cancelled: the IDE is closing. Nothing was built and no output "
                    "was written."},
          {"cancelled", true},
          {"success", false},
          {"project", name},
          {"mode", A.ModeText}}));
      r.IsError = true;
      return r;
    }
    rtl::TJson j{{"success", success},
                 {"project", name},
                 {"mode", A.ModeText},
                 {"platform", builtPlatform},
                 {"configuration", builtConfig}};
    // Read from the project after the switch back instead of copied from the saved names, so the
    // answer shows what is active now. Without a switch these keys are left out.
    if (switched) {
      j["activeAfterBuild"] = rtl::TJson{{"platform", project->GetCurrentPlatform()},
                                         {"configuration", project->GetCurrentConfiguration()}};
      j["projectResaved"] = resaved;
      if (!resaveSkipped.empty()) j["projectResaveSkipped"] = resaveSkipped;
    }
    IntfPtr<IMain> main = CurrentMain();
    std::vector<TBuildMessage> messages;
    if (main) messages = main->GetBuildMessages();
    int errors = 0, warnings = 0, hints = 0;
    // Counts the whole list before any limit applies; a message of another type goes into none of
    // the three counts.
    for (const auto& m : messages) {
      if (m.MsgType == "error")
        ++errors;
      else if (m.MsgType == "warning")
        ++warnings;
      else if (m.MsgType == "hint")
        ++hints;
    }
    j["errors"] = errors;
    j["warnings"] = warnings;
    j["hints"] = hints;
    // Gives one line for the log, such as "App.dproj (make, Win32/Debug) - success: true, 0
    // error(s), 2 warning(s), 1 hint(s)".
    A.Summary =
        rtl::Format("%s (%s, %s/%s) - success: %s, %d error(s), %d warning(s), %d hint(s)", name, A.ModeText,
                    builtPlatform, builtConfig, std::string(success ? "true" : "false"), errors, warnings, hints);
    A.Failed = !success;
    // Without a main object the messages key is left out rather than sent as an empty list.
    if (A.IncludeMessages && main) {
      j["messages"] = BuildMessagesToJson(messages, MaxMessages);
      if (messages.size() > static_cast<size_t>(MaxMessages)) {
        j["messagesTruncated"] = true;
        j["messagesTotal"] = messages.size();
      }
    }
    // Looked up whatever the outcome, since an old resource is a matter of file times and not of
    // build success.
    if (const std::vector<std::string> stale = FindStaleResources(project); !stale.empty()) {
      j["staleResources"] = stale;
      j["staleResourcesHint"] =
          "These resource scripts are newer than the .res built from them, so the binary still carries the OLD "
          "resource. A make does not notice: dcc32 does not treat a .rc as a dependency, so changing only the .rc "
          "gives the build nothing to do and the resource step never runs. Rebuild with mode=build (or project_clean "
          "first) - both give the build actual work, which is all the resource step needs.";
    }
    if (A.IncludeBuildLog && main) j["buildLog"] = main->GetBuildLog();
    return TMcpToolResult(rtl::JsonToString(j, true));
  } catch (const std::exception& e) {
    // Also reached by exceptions passed on after restore, so the former target has been put back
    // by then. The summary is set here so a build that ends after its caller has left still logs
    // its cause.
    A.Failed = true;
    A.Summary = std::string("failed: ") + e.what();
    return ToolErrorResult(e.what());
  }
}

TMcpToolResult Compile(const std::string&, const std::string&) {
  // Opened first, so the wait for the debug session and the queued build both start inside this
  // scope.
  TIdeLockScope lock("project_compile");
  // Shared instead of local, because the queued body can outlive this call when the wait runs out.
  auto call = std::make_shared<TCompileCall>();
  call->Project = GetParamStr("project");
  call->Platform = rtl::Trim(GetParamStr("platform"));
  call->Config = rtl::Trim(GetParamStr("configuration"));
  call->IncludeMessages = GetParamBool("includeMessages", true);
  call->IncludeBuildLog = GetParamBool("includeBuildLog", false);
  const std::string mode = rtl::Trim(GetParamStr("mode"));
  // A missing mode means make, and Mode already holds that value. The comparison ignores case, so
  // "BUILD" works too.
  if (mode.empty() || rtl::SameText(mode, "make")) {
    call->ModeText = "make";
  } else if (rtl::SameText(mode, "build")) {
    call->ModeText = "build";
    call->Mode = ota::cmOTABuild;
  } else {
    // Refused here, before any waiting or queueing, so a typing error costs no time and builds
    // nothing.
    return ToolErrorResult(rtl::Format(
        "Error: unknown mode \"%s\". Available: make, build. Use project_clean to remove the compiled output.", mode));
  }
  std::string detail;
  bool timedOut = false;
  // Nothing is queued unless this succeeds; detail and timedOut serve only to word the refusal.
  if (!WaitForNoDebugSession(detail, timedOut)) return ToolErrorResult("Error: " + DebugSessionBlockText(detail, timedOut));
  TQueuedShape shape;
  shape.ToolName = "project_compile";
  shape.WaitSeconds = WaitSeconds;
  shape.EmptyResultError = rtl::JsonToString(rtl::TJson{{"error", "Compile produced no result"}});
  // Each lambda copies the shared_ptr, which keeps the call's state alive as long as the queue
  // still holds one of them.
  shape.StillRunning = [call] { return CompileStillRunningResult(*call); };
  // A refusal in CompileBody returns without setting Summary, so the text of the answer is logged
  // in its place.
  shape.Summary = [call](const TMcpToolResult& r) { return call->Summary.empty() ? r.Text : call->Summary; };
  shape.SummaryIsWarning = [call](const TMcpToolResult&) { return call->Failed; };
  return RunQueued(shape, [call] { return CompileBody(*call); });
}

// Reads the messages kept by the main object without building anything. It runs on the main
// thread, and exceptions are turned into an error answer there.
TMcpToolResult CompilerMessages(const std::string&, const std::string&) {
  return RunOnMainThread([]() -> TMcpToolResult {
    try {
      IntfPtr<IMain> main = CurrentMain();
      // The 0 in place of MaxMessages asks for the list without a limit. With no main object the
      // key is still there, holding an empty array.
      rtl::TJson messages = main ? BuildMessagesToJson(main->GetBuildMessages(), 0) : rtl::TJson::array();
      return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"messages", std::move(messages)}}));
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
  });
}

}  // namespace

void RegisterCompileProject(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_compile";
  // Both limits are inserted from the constants, so the text follows when MaxMessages or
  // WaitSeconds changes.
  def.Description =
      std::string(
          "Compiles the given Delphi project and returns success status, error/warning/hint counts AND the "
          "detailed compiler messages (type, file, line, column, text) inline - no separate project_get_com"
          "piler_messages call needed. Messages are capped at ") +
      std::to_string(MaxMessages) +
      " entries (messagesTruncated/messagesTotal flag the overflow; use project_get_compiler_messages f"
      "or the " +
      "full uncapped list). Set includeMessages=false for counts only, includeBuildLog=true to also emb"
      "ed the " +
      "raw MSBuild log (large - prefer project_get_build_log for paging). The IDE shows its compile pro"
      "gress " +
      "dialog meanwhile; when the build fails the tool acknowledges it itself. The answer comes within " +
      std::to_string(WaitSeconds) + std::string(" s. A longer build is not cancelled: it keeps running and keeps ") +
      "the IDE reserved until it ends (calls that need the IDE answer busy), the answer says so " +
      "(stillRunning), and the outcome is written to the Zant tab of the IDE message window - call " +
      "project_compile with mode=make afterwards to get it as an answer. " +
      "The \"project\" parameter is required - pass it explicitly (name or path); the active project is " +
      "NOT used as a fallback. " +
      "mode=make (default) compiles what changed, mode=build recompiles every unit - use build for a " +
      "release or when a stale DCU is suspected. " +
      "Without platform/configuration it builds the ACTIVE ones (see project_get_config). With them " +
      "it builds exactly that combination and afterwards switches the project back to the " +
      "combination that was active before - the build does not move the target of later calls " +
      "(ide_run_application, project_clean); to change it for good use project_set_config. Building " +
      "a combination the project has never been built for makes the IDE create its configuration " +
      "node (as when it is picked in the IDE), and the IDE saves that node into the .dproj with the " +
      "next save. The " +
      "answer names the platform and configuration it actually built, so a wrong target shows up in " +
      "the result instead of in the output directory days later. " +
      "Compiling a base/runtime package the running plugin depends on relinks it under the live IDE and"
      " crashes it.";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  // A failed build leaves the progress dialog waiting for OK, which would hold up the call with
  // nobody to press it. Caption and class name have to match that dialog.
  def.ModalHandler = ModalHandlers::ClickButton("OK", "TProgressForm");
  def.AddParam("project", ProjectParamDescription, mptString, true);
  // The default named in the text has to agree with the one Compile passes to GetParamBool; the
  // same goes for includeBuildLog below.
  def.AddParam("includeMessages",
               "Embed the detailed compiler messages (type/file/line/column/text) in the result. Default: true.",
               mptBoolean, false);
  def.AddParam("includeBuildLog",
               "Embed the raw MSBuild log in the result. Large output - default: false. Use project_get_build_log for "
               "paged access.",
               mptBoolean, false);
  def.AddParam("mode",
               "make (default) compiles what changed - the everyday build. build recompiles EVERY unit of the project "
               "regardless of timestamps, which is what a release wants and what catches a stale DCU that a make "
               "would happily reuse. Both report through the same messages.",
               mptString, false);
  def.AddParam("platform",
               "Platform to build, e.g. \"Win32\" or \"Win64\". Case-insensitive; must be enabled in the project, "
               "otherwise nothing is built and the answer lists the enabled ones. Omit to build the active platform. "
               "Only this build uses it - the active platform is restored afterwards.",
               mptString, false);
  def.AddParam("configuration",
               "Configuration to build, e.g. \"Debug\" or \"Release\". Case-insensitive; an unknown name is rejected "
               "with the list of the ones the project defines, and nothing is built. Omit to build the active "
               "configuration. Only this build uses it - the active configuration is restored afterwards.",
               mptString, false);
  def.Func = Compile;
}

// Registers the companion tool, which takes no parameters: it reports on the last compilation,
// whichever project that was.
void RegisterGetCompilerMessages(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_get_compiler_messages";
  def.Description =
      "Returns the compiler messages (errors, warnings, hints) from the last compilation - file path, line, column, "
      "and message text. project_compile already embeds these inline (capped); use this to re-fetch the full, "
      "uncapped list without recompiling.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.Func = CompilerMessages;
}

}  // namespace zant::mcp
