// editor_save_current_file and editor_save_all.
#include "Zant.MCP.Tool.EditorSave.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Writes modified editor content to disk, for one named file or for everything open. The single
// save resolves the module, saves it and checks that no modified editor is left. The save of
// everything first collects the modified modules, then saves them one at a time with form-bound
// ones last, and finally turns to the IDE's own "Save All" for changes that no editor shows. Both
// tools hold the IDE lock while their work runs on the main thread, and both report a save the IDE
// declined as an error.
TMcpToolResult SaveNamed(const std::string& AFile) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTASourceEditor> editor;
  const std::string error = GetSourceEditorOrError(AFile, module, editor, true);
  if (!error.empty()) return ErrorResultFromException(error);
  // Taken from the resolved editor, so the answers name the actual file even when the caller
  // passed a unit name.
  const std::string name = editor->GetFileName();
  if (!ModuleHasModifiedEditor(module)) return TMcpToolResult("Already up to date: " + name);
  // A save the IDE declines leaves the changes only in the buffer: that must not read as saved.
  if (!module->Save(false, true) || ModuleHasModifiedEditor(module))
    return ErrorResultFromException("Error: Saving " + name +
                                    " failed - the IDE did not write it; the changes are still only in the editor.");
  return TMcpToolResult("Saved: " + name);
}

// The lock lasts until the main-thread call has returned; the file name is copied into the lambda.
TMcpToolResult SaveCurrent(const std::string&, const std::string&) {
  TIdeLockScope lock("editor_save_current_file");
  const std::string file = GetParamStr("file");
  return RunOnMainThread([file] { return SaveNamed(file); });
}

// A module waiting to be saved. The interface pointer keeps it referenced between collecting and
// saving.
struct TPendingSave {
  IntfPtr<ota::IOTAModule> Module;
  // The module's first modified file, used as its label in the answer. A unit and its form
  // modified together give one save and one entry.
  std::string FileName;
};

bool IsProjectOrGroup(const IntfPtr<ota::IOTAModule>& AModule) {
  return AModule.As<ota::IOTAProject>() || AModule.As<ota::IOTAProjectGroup>();
}

using TFileTimes = std::map<std::string, std::chrono::system_clock::time_point>;

// The write times of every open module's file and its editors' files that exist, by lower-cased name.
TFileTimes SnapshotFileTimes(const IntfPtr<ota::IOTAModuleServices>& AServices) {
  // Names that are empty or not on disk get no entry. IdeSaveAllStep relies on that: a key found
  // after the save but not before marks a newly created file.
  TFileTimes times;
  auto note = [&](const std::string& AFile) {
    if (!AFile.empty() && rtl::FileExists(AFile)) times[rtl::LowerCase(AFile)] = rtl::FileLastWriteTime(AFile);
  };
  for (int i = 0; i < AServices->GetModuleCount(); ++i) {
    IntfPtr<ota::IOTAModule> m = AServices->GetModule(i);
    if (!m) continue;
    note(m->GetFileName());
    for (int k = 0; k < m->GetModuleFileCount(); ++k)
      if (IntfPtr<ota::IOTAEditor> e = m->GetModuleFileEditor(k)) note(e->GetFileName());
  }
  return times;
}

// Runs the IDE's "Save All" and works out what it wrote by comparing file times around it. It
// declines to run if a module has no file on disk yet, because the IDE would then ask for a name.
// AUnsavedRemaining is set on both paths, and the caller derives its error flag from it.
rtl::TJson IdeSaveAllStep(const IntfPtr<ota::IOTAModuleServices>& AServices, bool& AUnsavedRemaining) {
  std::vector<std::string> neverSaved;
  for (int i = 0; i < AServices->GetModuleCount(); ++i) {
    IntfPtr<ota::IOTAModule> m = AServices->GetModule(i);
    // A project or group without a file blocks the step even if no editor of it is modified;
    // another module does so only with a modified editor.
    if (m && !rtl::FileExists(m->GetFileName()) && (IsProjectOrGroup(m) || ModuleHasModifiedEditor(m)))
      neverSaved.push_back(m->GetFileName());
  }
  rtl::TJson step;
  if (!neverSaved.empty()) {
    std::string names;
    for (const auto& n : neverSaved) names += (names.empty() ? "" : ", ") + n;
    AUnsavedRemaining = true;
    step["ran"] = false;
    step["reason"] = "never saved, the IDE would ask for a file name: " + names +
                     " - save it once in the IDE (File > Save As)";
    step["unsavedRemaining"] = true;
    return step;
  }
  // The snapshots must directly enclose the command, so that a changed time can be put down to it.
  const TFileTimes before = SnapshotFileTimes(AServices);
  ExecuteIdeAction("FileSaveAllCommand");
  const TFileTimes after = SnapshotFileTimes(AServices);
  std::vector<std::string> written;
  for (int i = 0; i < AServices->GetModuleCount(); ++i) {
    auto add = [&](const std::string& AFile) {
      // Lower-cased like the snapshot keys, because Windows file names differing only in case mean
      // the same file.
      const std::string key = rtl::LowerCase(AFile);
      auto a = after.find(key);
      if (a == after.end()) return;
      auto b = before.find(key);
      // A file counts as written if it is new or its time differs: 10:00 before and 10:05 after is
      // listed, 10:00 both times is not. The search in written keeps out a name met both as module
      // file and as editor file.
      if ((b == before.end() || b->second != a->second) &&
          std::find(written.begin(), written.end(), AFile) == written.end())
        written.push_back(AFile);
    };
    IntfPtr<ota::IOTAModule> m = AServices->GetModule(i);
    if (!m) continue;
    add(m->GetFileName());
    for (int k = 0; k < m->GetModuleFileCount(); ++k)
      if (IntfPtr<ota::IOTAEditor> e = m->GetModuleFileEditor(k)) add(e->GetFileName());
  }
  std::sort(written.begin(), written.end());
  bool found = false;
  // The same call whose true result led SaveEverything into this step; true after the command has
  // run is taken to mean that something is still unsaved.
  AUnsavedRemaining = ExecuteSaveAll(found);
  step["ran"] = true;
  step["written"] = written;
  step["unsavedRemaining"] = AUnsavedRemaining;
  return step;
}

// Collects first and saves second, so the module list is not walked by index while saves are going
// on. A failed save is recorded in its own entry and the loop carries on.
TMcpToolResult SaveEverything() {
  IntfPtr<ota::IOTAModuleServices> services = plugin::IDEService<ota::IOTAModuleServices>();
  if (!services) return ToolErrorResult("IOTAModuleServices not available");
  std::vector<TPendingSave> plain, forms;
  // A project's source is an editor of the project and, once opened on its own, of its own module too: saving
  // it once is enough, and it is listed once.
  std::vector<std::string> covered;
  auto isCovered = [&](const std::string& AFile) {
    return std::any_of(covered.begin(), covered.end(), [&](const std::string& c) { return rtl::SameText(c, AFile); });
  };
  for (int i = 0; i < services->GetModuleCount(); ++i) {
    IntfPtr<ota::IOTAModule> m = services->GetModule(i);
    if (!m) continue;
    std::string firstModified;
    std::vector<std::string> modified;
    bool formBound = false;
    for (int k = 0; k < m->GetModuleFileCount(); ++k) {
      IntfPtr<ota::IOTAEditor> e = m->GetModuleFileEditor(k);
      if (!e) continue;
      // Tested before the modified check on purpose: a unit with a form goes to the later list
      // even if just its source was changed.
      if (e.As<ota::IOTAFormEditor>()) formBound = true;
      if (!e->GetModified()) continue;
      if (firstModified.empty()) firstModified = e->GetFileName();
      modified.push_back(e->GetFileName());
    }
    // A module is skipped if nothing in it is modified or if every modified file is already
    // covered by an earlier module. One uncovered file is enough to queue it.
    if (firstModified.empty() || std::all_of(modified.begin(), modified.end(), isCovered)) continue;
    covered.insert(covered.end(), modified.begin(), modified.end());
    (formBound ? forms : plain).push_back({m, firstModified});
  }
  rtl::TJson files = rtl::TJson::array();
  int saved = 0, failed = 0;
  // The order of the two lists matters: plain units are on disk before the first form-bound save
  // can fault.
  for (const auto* list : {&plain, &forms}) {
    for (const TPendingSave& p : *list) {
      rtl::TJson entry{{"file", p.FileName}};
      std::string error;
      try {
        // A false return counts as a failure just like an exception, so savedCount and failedCount
        // add up to the number of entries.
        if (!p.Module->Save(false, true)) error = "the IDE did not save the module - nothing was written.";
      } catch (const rtl::Exception& e) {
        // The class name goes in front of the message, and a hint may follow for faults that are
        // already known.
        error = std::string(e.ClassName()) + ": " + e.Message() + KnownFaultHint(e.Message());
      } catch (const std::exception& e) {
        error = std::string("Exception: ") + e.what() + KnownFaultHint(e.what());
      }
      entry["saved"] = error.empty();
      if (error.empty()) ++saved;
      else {
        entry["error"] = error;
        ++failed;
      }
      files.push_back(std::move(entry));
    }
  }
  rtl::TJson answer{{"files", std::move(files)}, {"savedCount", saved}, {"failedCount", failed}};
  bool unsavedRemaining = false;
  bool found = false;
  // The result is used only if the command was found. Found but not enabled means there is nothing
  // left to save, and the answer then has neither a warning nor ideSaveAll.
  const bool enabled = ExecuteSaveAll(found);
  if (!found)
    answer["warning"] =
        "The IDE's \"Save All\" command was not found - unsaved changes that no editor shows (project options, "
        "settings stored in a .dproj/.groupproj) could not be checked.";
  else if (enabled)
    answer["ideSaveAll"] = IdeSaveAllStep(services, unsavedRemaining);
  TMcpToolResult r(rtl::JsonToString(answer));
  // The full answer is kept even when the flag is set. With failedCount 0, a blocked or incomplete
  // "Save All" still makes the call an error, whereas a command that was not found yields just the
  // warning.
  r.IsError = failed > 0 || unsavedRemaining;
  return r;
}

TMcpToolResult SaveAll(const std::string&, const std::string&) {
  TIdeLockScope lock("editor_save_all");
  return RunOnMainThread(SaveEverything);
}

}  // namespace

void RegisterSaveCurrent(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_save_current_file";
  def.Description =
      "Saves the file given by the \"file\" parameter in the Delphi IDE. Re-Targeted: the file is resolved and shown "
      "first, so a user switching the active editor cannot cause the wrong file to be saved. Use editor_save_all to "
      "save every modified file at once.";
  // Repeating the call is harmless: an unmodified module is answered with "Already up to date" and
  // not saved again.
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file", "Full path or unit name of the target file (must be open in the IDE). Required.", mptString,
               true);
  def.Func = SaveCurrent;
}

void RegisterSaveAll(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_save_all";
  def.Description =
      "Saves every modified file open in the Delphi IDE, one by one. Each file is saved on its own - one that throws "
      "does not stop the rest. The answer reports every file it touched ({file, saved, error}) plus "
      "savedCount/failedCount, so an unsaved file is visible without looking at the disk; isError is set when at "
      "least one file failed. Form-bound units (.dfm) are saved last: the designer save path is the one that "
      "faults, and it must not take the plain units with it. If the IDE then still holds unsaved changes that no "
      "editor shows - a project or project group marked modified by changed options or by settings stored in the "
      ".dproj/.groupproj (what buildprofile_* and inkseal_set_config report as pendingSave) - it runs the IDE's own "
      "\"Save All\" and reports under ideSaveAll which files that actually wrote (by timestamp) and whether anything "
      "is still unsaved (unsavedRemaining, also sets isError). A module that was never saved blocks that step: the "
      "IDE would ask for a file name.";
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.Func = SaveAll;
}

}  // namespace zant::mcp
