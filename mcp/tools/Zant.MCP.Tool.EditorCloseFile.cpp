// editor_close_file.
#include "Zant.MCP.Tool.EditorCloseFile.h"

#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// The project whose main source (.dpr/.dpk) the module is: closing that source closes the project.
IntfPtr<ota::IOTAModule> OwningProject(const IntfPtr<ota::IOTAModule>& AModule) {
  // Compares the module's file name, ignoring case, with every module file of each open project
  // and returns the first project that lists it. From then on the caller saves and closes that
  // project instead of the module it looked up.
  for (const auto& project : GetOpenProjects()) {
    for (int i = 0; i < project->GetModuleFileCount(); ++i)
      if (IntfPtr<ota::IOTAEditor> e = project->GetModuleFileEditor(i);
          e && rtl::SameText(e->GetFileName(), AModule->GetFileName()))
        return project;
  }
  // No project claims the file as its own source, as with an ordinary unit, so the module goes
  // back unchanged and only it is closed.
  return AModule;
}

// Runs in a fixed order: find the module, widen it to its project, refuse if that needs consent,
// save, then close. Each step returns on failure, so the close is reached only when everything
// before it has succeeded.
TMcpToolResult CloseNamed(const std::string& AFile, bool AForceSave, bool ACloseProject) {
  IntfPtr<ota::IOTAModule> module;
  const std::string error = GetOpenModuleOrError(AFile, module);
  if (!error.empty()) return ErrorResultFromException(error);
  // Must come before the kind checks and before the name is read, because both have to describe
  // what will really be closed. A .dpr passed as fileName would otherwise look like a plain file
  // and slip past the closeProject check.
  module = OwningProject(module);
  // A group also sets isProject, so one closeProject test covers both kinds. For the same reason
  // the messages below ask for isGroup first; the other way round, a group would be reported as a
  // project.
  const bool isGroup = static_cast<bool>(module.As<ota::IOTAProjectGroup>());
  const bool isProject = isGroup || module.As<ota::IOTAProject>();
  // Copied while the module is still open, since the messages after CloseModule need it.
  const std::string name = module->GetFileName();
  // The refusal stands before the save, so a call without consent neither writes nor closes
  // anything.
  if (isProject && !ACloseProject) {
    const std::string kind = isGroup ? "project group" : "project";
    return ErrorResultFromException("Error: " + AFile + " belongs to the " + kind + " " + name +
                                    " - closing it would close the whole " + kind +
                                    " with all its files, not just this editor tab. Nothing was closed. Pass "
                                    "closeProject=true if that is intended.");
  }
  // A forced close drops the buffer: after a save that did not happen, that would lose the edits silently.
  if (AForceSave && (!module->Save(false, true) || ModuleHasModifiedEditor(module)))
    return ErrorResultFromException("Error: Saving " + name +
                                    " failed, so it was not closed - its unsaved changes are still in the editor.");
  // With forceSave=false this is the first step that touches the module, and its unsaved edits go
  // with it. With forceSave=true the files are already written by now, so a close that fails here
  // still leaves the save done.
  if (!module->CloseModule(true)) return ErrorResultFromException("Error: The IDE did not close " + name);
  if (isGroup) return TMcpToolResult("Closed project group (with all its projects): " + name);
  if (isProject) return TMcpToolResult("Closed project (with all its files): " + name);
  return TMcpToolResult("Closed: " + name);
}

// Reads its arguments through the GetParam helpers, so both handler parameters stay unnamed. The
// fallbacks are the cautious ones: save first, and do not close a project.
TMcpToolResult CloseFile(const std::string&, const std::string&) {
  const std::string file = GetParamStr("fileName");
  const bool forceSave = GetParamBool("forceSave", true);
  const bool closeProject = GetParamBool("closeProject", false);
  // The values are captured by copy, so the closure handed to the main thread does not depend on
  // this function's locals.
  return RunOnMainThread([file, forceSave, closeProject] { return CloseNamed(file, forceSave, closeProject); });
}

}  // namespace

// Fills the definition in place through the reference that Add returns. The defaults named in the
// texts, true for forceSave and false for closeProject, are set separately in CloseFile and have
// to be kept in step with it.
void RegisterCloseFile(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_close_file";
  def.Description =
      "Closes a file in the Delphi IDE (force-close - the IDE save dialog is always suppressed so a modal prompt "
      "cannot block the headless server). forceSave=true (the default) runs the IDE's save for the module before "
      "closing - also when nothing is unsaved. forceSave=false closes WITHOUT saving: unsaved changes are DISCARDED "
      "silently (no prompt), and when there are none, nothing is lost. Which one is safe depends on that, not on the "
      "default: if the file holds no unsaved changes - you saved it with editor_save_current_file, or only read it - "
      "close it with forceSave=false. This matters most for a form or frame unit (.pas with .dfm): saving it writes "
      "the form through the form designer, and that path can fault - an access violation in vcldesigner370.bpl that "
      "repeats on every further save of that unit, or a .dfm written back with changed sizes. Keep forceSave=true "
      "only when the buffer holds edits that still have to reach disk. Check before closing with "
      "ide_get_open_modules: \"modified\" per file, \"unsavedChanges\" for the IDE as a whole. After a designer fault "
      "\"modified\" can read false while the form part is still inconsistent, so before discarding, confirm on disk "
      "(e.g. git diff) that nothing you need lives only in the buffer. A project source (.dpr/.dpk/.dproj) or a "
      "project group is NOT just a file: closing it closes the whole project (or group) with all its files. That is "
      "refused unless closeProject=true is passed.";
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.AddParam("fileName",
               "Full path or unit name of the file to close (must be open in the IDE). Required - the named file is "
               "closed, never the (possibly switched) active editor.",
               mptString, true);
  // The last argument is false because the parameter may be left out; fileName above passes true.
  def.AddParam("forceSave",
               "true (default): run the IDE's save before closing - for a form or frame unit that writes the .dfm "
               "through the form designer. false: close WITHOUT saving - unsaved changes are discarded silently (no "
               "prompt); with none, nothing is lost. For a file without unsaved changes false is the safer choice.",
               mptBoolean, false);
  def.AddParam("closeProject",
               "Must be true to close a project source (.dpr/.dpk/.dproj) or a project group - that closes the whole "
               "project or group, not just the editor tab. Default false: such a call is refused and nothing is "
               "closed.",
               mptBoolean, false);
  def.Func = CloseFile;
}

}  // namespace zant::mcp
