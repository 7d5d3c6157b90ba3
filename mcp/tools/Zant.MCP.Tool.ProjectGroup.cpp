// project_get_files, project_open, project_set_active and project_remove_from_group: a project's files and which
// projects the IDE has open.
#include "Zant.MCP.Tool.ProjectGroup.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.ProjectOptions.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Serves tool calls in two stages: a handler reads its parameters, then hands a lambda that talks
// to the IDE to RunOnMainThread or, for a removal, to RunPolled. The three handlers that change
// what is open or active create a TIdeLockScope first; the file listing takes none. IDE interfaces
// are fetched inside those lambdas, not kept between calls. Opening and removing don't rely on the
// IDE call alone: they look at modules, projects and the group again afterwards and build the
// answer from that. The Register functions at the end tie the handlers to their tool names,
// parameters and flags.
const char* const ModuleServicesMissing = "Error: IOTAModuleServices not available";

// Gives file names without directories, for messages: two projects become "A.dproj, B.dproj", and
// an empty vector gives an empty string. The pointers are dereferenced unchecked, so the vector
// must not hold null entries.
std::string JoinNames(const std::vector<IntfPtr<ota::IOTAProject>>& AProjects) {
  std::string names;
  for (const auto& p : AProjects) names += (names.empty() ? "" : ", ") + rtl::ExtractFileName(p->GetFileName());
  return names;
}

// --- project_get_files ---

TMcpToolResult GetFiles(const std::string&, const std::string&) {
  // The parameter is read before the switch to the main thread. The lambda can capture it by
  // reference because its result is this function's return value.
  const std::string project = GetParamStr("project");
  return RunOnMainThread([&]() -> TMcpToolResult {
    // The services pointer is only tested, not used: without module services the caller gets that
    // reason instead of a misleading "project not found" from FindProject.
    if (!plugin::IDEService<ota::IOTAModuleServices>()) return ToolErrorResult(ModuleServicesMissing);
    IntfPtr<ota::IOTAProject> p = FindProject(project);
    if (!p) return ToolErrorResult(ProjectParamErrorText(project));
    rtl::TStringList files;
    p->GetCompleteFileList(files);
    // Starting from array() keeps "files" a JSON array even when the project lists nothing; a
    // default-constructed value would not be one.
    rtl::TJson list = rtl::TJson::array();
    for (int i = 0; i < files.Count(); ++i) list.push_back(files[i]);
    return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"files", std::move(list)}, {"count", files.Count()}}));
  });
}

// --- project_open ---

std::string StemPath(const std::string& APath) { return rtl::ChangeFileExt(rtl::ExpandFileName(APath), ""); }

// Checks whether the IDE now holds just what was asked for. An empty string means it does, or that
// module services are missing and nothing could be compared; other text completes the sentence
// "Now ..." in OpenBody's error. A project file and a .groupproj are judged by different rules.
std::string DescribeOpenGroupMismatch(const std::string& APath) {
  IntfPtr<ota::IOTAModuleServices> services = plugin::IDEService<ota::IOTAModuleServices>();
  if (!services) return {};
  const std::vector<IntfPtr<ota::IOTAProject>> open = GetOpenProjects();
  const std::string names = JoinNames(open);
  if (!rtl::SameText(rtl::ExtractFileExt(APath), ".groupproj")) {
    // Exactly one project may be open, and stems are compared because the IDE may report another
    // extension than the one requested: asking for App.dpr and finding App.dproj in the same
    // directory is a match. A second open project means the old group survived.
    if (open.size() == 1 && rtl::SameText(StemPath(open[0]->GetFileName()), StemPath(APath))) return {};
    return "open projects: " + names;
  }
  // For a .groupproj the group file itself must match, extension included. The number of projects
  // in it doesn't matter, since a group may hold several.
  IntfPtr<ota::IOTAProjectGroup> group = services->GetMainProjectGroup();
  if (group && rtl::SameText(rtl::ExpandFileName(group->GetFileName()), rtl::ExpandFileName(APath))) return {};
  return "the open project group is still " + (group ? rtl::ExtractFileName(group->GetFileName()) : "(none)") +
         " with: " + names;
}

// Compares the extension without regard to case, so App.DPROJ passes, while Unit1.pas or a name
// without an extension does not. The error text in OpenBody lists the same five extensions; keep
// the two in step.
bool IsProjectFileName(const std::string& APath) {
  const std::string ext = rtl::ExtractFileExt(APath);
  for (const char* e : {".dproj", ".dpr", ".dpk", ".cbproj", ".groupproj"})
    if (rtl::SameText(ext, e)) return true;
  return false;
}

// Runs on the main thread. The order matters: everything that can refuse the request (missing
// file, wrong kind, missing services, unsaved changes) is checked before CloseAll, so a refusal
// leaves the workspace as it was. Only then is the project opened and the outcome compared with
// the request.
TMcpToolResult OpenBody(const std::string& APath, bool ANewGroup) {
  const std::string name = rtl::ExtractFileName(APath);
  if (!rtl::FileExists(APath)) return ErrorTextResult("Error: File not found: " + APath);
  // The IDE finds a unit that is open in the editor as a module too: that is no project opened.
  if (!IsProjectFileName(APath))
    return ErrorTextResult("Error: " + name +
                           " is not a project file - project_open opens a .dproj, .dpr, .dpk, .cbproj or .groupproj. "
                           "Nothing was opened. Open a unit in the editor with editor_open_file, or add it to a "
                           "project with project_add_file.");
  // Both services are fetched before anything is closed; a missing one found later would leave the
  // user with an empty IDE and no project opened.
  IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>();
  if (!actions) return ErrorTextResult("Error: IOTAActionServices not available");
  IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>();
  if (!modules) return ErrorTextResult(ModuleServicesMissing);
  // Opening a project the group already holds adds nothing; the answer must not say it was added.
  if (!ANewGroup && !rtl::SameText(rtl::ExtractFileExt(APath), ".groupproj"))
    for (const IntfPtr<ota::IOTAProject>& p : GetOpenProjects())
      if (rtl::SameText(rtl::ExpandFileName(p->GetFileName()), rtl::ExpandFileName(APath)))
        return TMcpToolResult("Project already open: " + name +
                              " (it is in the current group already - nothing was added; project_set_active makes it "
                              "the active project)");
  // Only newGroup=true closes anything. The test for unsaved changes must stay ahead of CloseAll,
  // because afterwards there would be nothing left to refuse for.
  if (ANewGroup) {
    bool found = false;
    if (QuerySaveAllEnabled(found))
      return ErrorTextResult(
          "Error: the IDE holds unsaved changes - starting a new project group would close them. Nothing was closed. "
          "Save them (editor_save_all) or discard them first.");
    // A False from CloseAll stops here, so the target is not opened on top of whatever stayed
    // open.
    if (!modules->CloseAll())
      return ErrorTextResult("Error: the IDE did not close all open files and projects (CloseAll returned False) - " +
                             name + " was not opened.");
  }
  const bool opened = actions->OpenProject(APath, ANewGroup);
  // The return value of OpenProject is not the only evidence. If it is False but the module can be
  // found, the call goes on as a success; only False together with no module is an error.
  const bool found = static_cast<bool>(modules->FindModule(APath));
  if (!opened && !found) return ErrorTextResult("Error: OpenProject returned False for: " + APath);
  // For a new group, an opened module is not enough: the old group may still be there with the
  // target added to it. Without newGroup other projects are expected to be open, so the comparison
  // is skipped.
  if (ANewGroup)
    if (const std::string mismatch = DescribeOpenGroupMismatch(APath); !mismatch.empty())
      return ErrorTextResult("Error: after closing everything, the IDE still did not start a new project group with " +
                             name + ". Now " + mismatch + ".");
  return TMcpToolResult("Opened project: " + name + (ANewGroup ? " (new project group)" : " (added to current group)"));
}

// Takes the IDE lock, then settles the path before going to the main thread: a blank one is
// refused, a relative one is resolved, and NotRegularFileError may reject it. OpenBody therefore
// receives the resolved path, never the raw parameter.
TMcpToolResult Open(const std::string&, const std::string&) {
  TIdeLockScope lock("project_open");
  const std::string path = GetParamStr("path");
  if (rtl::Trim(path).empty()) return ErrorTextResult("Error: path is required");
  const std::string resolved = ResolvePathAgainstProject(path);
  const bool newGroup = GetParamBool("newGroup", false);
  if (std::string refusal = NotRegularFileError(resolved, "nothing was opened."); !refusal.empty())
    return ErrorTextResult(refusal);
  return RunOnMainThread([&] { return OpenBody(resolved, newGroup); });
}

// --- project_set_active ---

TMcpToolResult SetActive(const std::string&, const std::string&) {
  // Held until the function returns, so it covers the lambda on the main thread as well.
  TIdeLockScope lock("project_set_active");
  const std::string project = GetParamStr("project");
  if (rtl::Trim(project).empty()) return ErrorTextResult(ProjectParamErrorText(project));
  return RunOnMainThread([&]() -> TMcpToolResult {
    IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>();
    if (!modules) return ErrorTextResult(ModuleServicesMissing);
    IntfPtr<ota::IOTAProject> p = FindProject(project);
    // Lists the open projects in the error, so the caller can correct the name without a second
    // call.
    if (!p) return ErrorTextResult(ProjectParamErrorText(project) + ". Available: " + JoinNames(GetOpenProjects()));
    const std::string name = rtl::ExtractFileName(p->GetFileName());
    IntfPtr<ota::IOTAProjectGroup> group;
    // Walks the open modules and stops at the first one that is a project group; the "!group"
    // condition ends the loop. As<> leaves the pointer empty for other kinds of module.
    for (int i = 0; i < modules->GetModuleCount() && !group; ++i)
      group = modules->GetModule(i).As<ota::IOTAProjectGroup>();
    // Without a group there is nothing to switch, so this is reported as a success and the IDE is
    // left unchanged.
    if (!group) return TMcpToolResult("Active project is already: " + name + " (no project group)");
    group->SetActiveProject(p);
    return TMcpToolResult("Active project set to: " + name);
  });
}

// --- project_remove_from_group ---

bool GroupContainsProject(const IntfPtr<ota::IOTAProjectGroup>& AGroup, const std::string& AFileName) {
  for (int i = 0; i < AGroup->GetProjectCount(); ++i)
    if (IntfPtr<ota::IOTAProject> p = AGroup->GetProject(i); p && rtl::SameText(p->GetFileName(), AFileName))
      return true;
  return false;
}

// Picks the project that becomes active when AFileName leaves: the next one, or the previous one
// if there is no next. In a group A, B, C, removing B picks C and removing C picks B. A group
// holding just one project gives null, which the caller treats as a refusal; so does a name that
// isn't in the group.
IntfPtr<ota::IOTAProject> NeighbourProject(const IntfPtr<ota::IOTAProjectGroup>& AGroup, const std::string& AFileName) {
  for (int i = 0; i < AGroup->GetProjectCount(); ++i) {
    IntfPtr<ota::IOTAProject> p = AGroup->GetProject(i);
    if (!p || !rtl::SameText(p->GetFileName(), AFileName)) continue;
    // The fallback to the previous project depends on GetProject giving null for the index after
    // the last project.
    if (IntfPtr<ota::IOTAProject> next = AGroup->GetProject(i + 1)) return next;
    return i > 0 ? AGroup->GetProject(i - 1) : nullptr;
  }
  return nullptr;
}

// Asks each file editor of the module whether it is modified and skips null editors. An empty
// result lets the removal go ahead; otherwise the names go into the refusal text.
std::vector<std::string> ModifiedFileNames(const IntfPtr<ota::IOTAModule>& AModule) {
  std::vector<std::string> names;
  for (int i = 0; i < AModule->GetModuleFileCount(); ++i)
    if (IntfPtr<ota::IOTAEditor> e = AModule->GetModuleFileEditor(i); e && e->GetModified())
      names.push_back(e->GetFileName());
  return names;
}

// Does the removal in a fixed order: check membership, unsaved changes and neighbour; move the
// active project; remove; confirm; close the module; mark the group modified. The checks come
// first so that their "Nothing was removed" stays true. The answer is then built from the state of
// the group after the removal.
TMcpToolResult RemoveFromGroupBody(const std::string& AProjectParam) {
  IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>();
  if (!modules) return ToolErrorResult(ModuleServicesMissing);
  IntfPtr<ota::IOTAProjectGroup> group = modules->GetMainProjectGroup();
  if (!group) return ToolErrorResult("Error: no project group is open - there is no group to remove a project from");
  IntfPtr<ota::IOTAProject> project = FindProject(AProjectParam);
  if (!project) return ToolErrorResult(ProjectParamErrorText(AProjectParam));
  // Copied to strings now, because the project reference is released further down while these
  // names are still needed for the checks and the answer.
  const std::string fileName = project->GetFileName();
  const std::string name = rtl::ExtractFileName(fileName);
  const std::string groupName = rtl::ExtractFileName(group->GetFileName());
  if (!GroupContainsProject(group, fileName))
    return ToolErrorResult("Error: " + name + " is not part of the project group " + groupName);
  if (const std::vector<std::string> modified = ModifiedFileNames(project); !modified.empty()) {
    std::string list;
    for (const auto& m : modified) list += (list.empty() ? "" : ", ") + m;
    return ToolErrorResult("Error: " + name + " has unsaved changes (" + list +
                           ") - removing it would make the IDE ask whether to save them. Save them first "
                           "(editor_save_current_file), then retry. Nothing was removed.");
  }
  // Only an active project needs a successor. Removing an inactive one leaves the active project
  // alone, and activeProjectChanged stays false.
  bool activeChanged = false;
  if (IntfPtr<ota::IOTAProject> active = group->GetActiveProject();
      active && rtl::SameText(active->GetFileName(), fileName)) {
    IntfPtr<ota::IOTAProject> neighbour = NeighbourProject(group, fileName);
    // Reached only when the project is the active one. The refusal comes before SetActiveProject,
    // so the group has not been touched yet.
    if (!neighbour)
      return ToolErrorResult("Error: " + name + " is the only project in the group " + groupName +
                             " - a group without projects is not left behind. Use project_open with newGroup=true to "
                             "start another group instead. Nothing was removed.");
    group->SetActiveProject(neighbour);
    activeChanged = true;
  }
  group->RemoveProject(project);
  // The list is read again instead of taking the RemoveProject call as proof; a project still
  // listed is reported as an error and its module is not closed.
  if (GroupContainsProject(group, fileName))
    return ToolErrorResult("Error: the IDE did not remove " + name + " from the project group " + groupName +
                           " - it is still listed afterwards.");
  // Removal from the group may already have closed the module, so CloseModule is called only if it
  // can still be found.
  if (modules->FindModule(fileName)) project->CloseModule(false);
  // Drops this function's own reference to the project before the next line looks for the module
  // again.
  project = nullptr;
  const bool closed = !modules->FindModule(fileName);
  // The change so far exists in memory only. Marking the group modified lets a later save write
  // the .groupproj without the project.
  group->MarkModified();
  // Tells "nothing to save" apart from "could not be determined": pendingSave carries the boolean
  // if found is set, and null otherwise.
  bool found = false;
  const bool pending = QuerySaveAllEnabled(found);
  rtl::TJson remaining = rtl::TJson::array();
  for (int i = 0; i < group->GetProjectCount(); ++i)
    if (IntfPtr<ota::IOTAProject> p = group->GetProject(i)) remaining.push_back(rtl::ExtractFileName(p->GetFileName()));
  // Asked again rather than reusing the neighbour, so the answer shows what the IDE regards as
  // active now; it is null in the JSON if there is none.
  IntfPtr<ota::IOTAProject> active = group->GetActiveProject();
  rtl::TJson j{
      {"removed", fileName},
      {"projectGroup", group->GetFileName()},
      {"remainingProjects", std::move(remaining)},
      {"activeProject", active ? rtl::TJson(rtl::ExtractFileName(active->GetFileName())) : rtl::TJson(nullptr)},
      {"activeProjectChanged", activeChanged},
      {"closed", closed}};
  // The removal itself has succeeded here, so a module that stays open adds a warning and does not
  // turn the result into an error.
  if (!closed)
    j["warning"] =
        "The project is out of the group, but its module is still open - the IDE did not close it. Close it with "
        "editor_close_file (forceSave=false discards unsaved project changes, true saves them).";
  j["pendingSave"] = found ? rtl::TJson(pending) : rtl::TJson(nullptr);
  j["hint"] =
      "The .groupproj on disk still lists the project until the group is saved: editor_save_all writes it - together "
      "with every other unsaved file in the IDE. project_open with newGroup=false adds the project again.";
  return TMcpToolResult(rtl::JsonToString(j));
}

// Uses RunPolled instead of RunOnMainThread because the IDE may raise a dialog in the middle of
// the removal. The caller then gets an answer describing the dialog, or a time-out text, while the
// removal can still finish later. That is why the lambdas capture the project name by value: a
// reference could outlive this function's local variable.
TMcpToolResult RemoveFromGroup(const std::string&, const std::string&) {
  TIdeLockScope lock("project_remove_from_group");
  const std::string project = GetParamStr("project");
  TPolledShape shape;
  shape.ToolName = "project_remove_from_group";
  // Builds the answer for a dialog that interrupts the removal, with what ide_dialog_click needs:
  // the window handle, written as an integer because JSON has no pointer type, and the button
  // captions.
  shape.DialogAnswer = [project](const TDialogInfo& d) {
    rtl::TJson buttons = rtl::TJson::array();
    for (const auto& b : d.Buttons) buttons.push_back(b.Caption);
    rtl::TJson j{{"error", rtl::Format("project_remove_from_group (%s) is waiting for an IDE dialog it raised: %s "
                                       "(\"%s\").",
                                       project, d.WindowClass, d.Title)},
                 {"dialogOpen", true},
                 {"dialog", rtl::TJson{{"handle", reinterpret_cast<uintptr_t>(d.Handle)},
                                       {"class", d.WindowClass},
                                       {"title", d.Title},
                                       {"texts", d.Texts},
                                       {"buttons", std::move(buttons)}}},
                 {"hint",
                  "Answer it with ide_dialog_click(handle, button) - the removal continues once the dialog is "
                  "answered. Then check the group with ide_get_open_modules; the outcome is written to the "
                  "Zant tab of the IDE message window."}};
    // Flagged as an error although the removal may still go through: at this moment it has not
    // finished, and the caller has to act.
    TMcpToolResult r(rtl::JsonToString(j));
    r.IsError = true;
    return r;
  };
  shape.TimeoutAnswer = [project] {
    return ToolErrorResult(rtl::Format(
        "Error: project_remove_from_group (%s) did not finish within %d s, and no IDE dialog could be named as the "
        "cause. The removal may still complete - check the group with ide_get_open_modules; the outcome is written to "
        "the Zant tab of the IDE message window.",
        project, static_cast<int>(PolledTimeoutMs / 1000)));
  };
  // An exception of the IDE is the answer, not a silence that ends in the time-out.
  return RunPolled(shape, [project]() -> TMcpToolResult {
    try {
      return RemoveFromGroupBody(project);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
  });
}

}  // namespace

// Add returns a reference to the new definition, which is filled in place. The handler is assigned
// last, as in the other Register functions.
void RegisterProjectGetFiles(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_get_files";
  def.Description =
      "Lists ALL fully qualified file names of the Delphi project named by \"project\", including files that do NOT "
      "appear in the Project Manager (e.g. the project .res). Complements project_get_units, which lists only "
      "project-manager modules with their unit/form names. IOTAProject.GetCompleteFileList.";
  // Holds because GetFiles only reads the project's file list; a handler that changed the project
  // would have to drop it.
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("project", ProjectParamDescription, mptString, true);
  def.Func = GetFiles;
}

void RegisterProjectOpen(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_open";
  def.Description =
      "Opens a Delphi project or project group (.dproj / .dpr / .groupproj) FROM DISK into the IDE "
      "(IOTAActionServices.OpenProject) - the counterpart to project_set_active, which only switches between projects "
      "ALREADY OPEN in the current group. Meant for agentic bootstrapping: create -> open -> add_file -> compile. "
      "newGroup=false (default) adds it to the current project group without closing anything; newGroup=true first "
      "CLOSES all open files and projects (IOTAModuleServices.CloseAll) and then opens the target as a NEW group - "
      "also when it, or projects of it, were already open, so it is reloaded fresh (tears down the current workspace "
      "- use with care). It is refused while the IDE holds unsaved changes: save them (editor_save_all) or discard "
      "them first. If the new group still does not stand afterwards, the call returns an error naming what is open. "
      "A project added with newGroup=false becomes part of the open group and is written into its .groupproj when the "
      "group is saved (an autosave on compile included). To take a single project out of the group again, use "
      "project_remove_from_group.";
  def.Idempotent = true;
  def.RefuseIfDialogOpen = true;
  def.ReturnType = mrtString;
  def.AddParam("path", "Full path of the .dproj/.dpr/.groupproj to open.", mptString, true);
  // Optional, so its absence must mean the same here as in Open, where GetParamBool falls back to
  // false; change both together.
  def.AddParam("newGroup",
               "True = close all open files and projects, then open the target as a new project group (refused while "
               "unsaved changes exist); false (default) = add to the current group.",
               mptBoolean, false);
  def.Func = Open;
}

// Its parameter has its own description instead of ProjectParamDescription, and it is required:
// SetActive answers a blank value with an error and does not fall back to the current project.
void RegisterSetActiveProject(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_set_active";
  def.Description = "Sets the active project in the project group by name or file path";
  def.Idempotent = true;
  def.RefuseIfDialogOpen = true;
  def.ReturnType = mrtString;
  def.AddParam("project",
               "Project name with or without extension (e.g. \"MyApp\" or \"MyApp.dproj\") or full file path",
               mptString, true);
  def.Func = SetActive;
}

void RegisterProjectRemoveFromGroup(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_remove_from_group";
  def.Description =
      "Removes a project from the open project group and closes it, like \"Remove Project\" in the Project Manager "
      "(IOTAProjectGroup.RemoveProject, then the project module is closed) - the counterpart to project_open with "
      "newGroup=false. No file is deleted, and the other projects stay open. Refused while the project source "
      "(.dpr/.dpk) has unsaved changes - save it first. If the project is the active one, its neighbour in the group "
      "becomes active first; the only project of a group is not removed. Returns the removed project, the remaining "
      "projects, the active project, \"closed\" (with a \"warning\" when the IDE kept the module open) and "
      "\"pendingSave\": the .groupproj on disk changes only when the group is saved - editor_save_all writes it. A "
      "question of the IDE while removing or closing is returned at once with its dialog; answer it with "
      "ide_dialog_click. The IDE is shared by every session: make sure nobody else is working in the project before "
      "removing it.";
  // Idempotent is not set here, unlike for project_open and project_set_active: once the project
  // has left the group, repeating the call ends in an error.
  def.RefuseIfDialogOpen = true;
  def.ReturnType = mrtJson;
  def.AddParam("project",
               "Name or path of the project to remove (e.g. \"MyApp.dproj\"); it must be part of the open project "
               "group.",
               mptString, true);
  def.Func = RemoveFromGroup;
}

}  // namespace zant::mcp
