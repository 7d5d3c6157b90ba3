// project_rename_file: IOTAProject.Rename with every check before it, the outcome checked on disk and in every open
// project afterwards, and each affected project's uses clause put back with only the entry renamed.
#include "Zant.MCP.Tool.ProjectRenameFile.h"

#include <filesystem>
#include <string_view>

#include "Zant.MCP.Editor.Anchor.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Project.SourceRepair.h"
#include "Zant.MCP.ProjectOptions.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/RegEx.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Renames a file through the IDE and then proves the result. RenameProjectFile checks the request,
// collects the open projects that contain the file, and captures their sources for a unit rename;
// after the IDE's Rename it looks at the disk and at each collected project. TAffected carries the
// captured state across that call, because the old text can't be read back once the IDE has
// rewritten it. Problems found before or directly after the rename end the call with an error,
// while later ones are gathered and reported together with what did work. The whole sequence runs
// on the main thread under the IDE lock.
bool SameFile(const std::string& A, const std::string& B) { return rtl::ExpandFileName(A) == rtl::ExpandFileName(B); }

// Scans the project's complete file list and compares expanded paths. It selects the affected
// projects before the rename and afterwards shows whether each one switched from the old path to
// the new.
bool ProjectContainsFile(const IntfPtr<ota::IOTAProject>& AProject, const std::string& APath) {
  rtl::TStringList files;
  AProject->GetCompleteFileList(files);
  for (int i = 0; i < files.Count(); ++i)
    if (SameFile(files[i], APath)) return true;
  return false;
}

// Makes a path absolute with the project's directory as its base, not the process's current one.
// With C:\Work\App as the base, ..\Lib\Utils.pas becomes C:\Work\Lib\Utils.pas. A path that starts
// with a slash or backslash is not joined to the base.
std::string ResolveAgainstDir(const std::string& APath, const std::string& ADir) {
  const bool rooted = !APath.empty() && (APath[0] == '/' || APath[0] == '\\');
  return rtl::ExpandFileName(rooted ? APath : rtl::CombinePath(ADir, APath));
}

// Returns the name in the first line that starts with a unit declaration: "unit Data.Orders;"
// gives Data.Orders. No match and a failed read, such as a file over the size limit, both give an
// empty string, which the caller then reports as a mismatch instead of aborting after the file has
// already been renamed.
std::string ReadDeclaredUnitName(const std::string& APath) {
  try {
    static const rtl::TRegEx unit(R"(^\s*unit\s+([\w.]+)\s*;)", rtl::roIgnoreCase | rtl::roMultiLine);
    const rtl::TMatch m = unit.Match(rtl::ReadFileText(APath, kMaxWholeFileBytes));
    return m.Success() ? m.Groups()[1].Value() : std::string();
  } catch (...) {
    return {};
  }
}

// Whether the text names the file as a path ends: after a quote, a blank or a delimiter, before a quote, a blank or
// a brace.
bool NamesFile(const std::string& AText, const std::string& AName) {
  // Both sides are lowered, so the search ignores case. Looking for old.rc finds 'old.rc' and
  // 'res\old.rc', but not myold.rc (a letter before it) or old.rc2 (a digit after it).
  const std::string text = rtl::LowerCase(AText), name = rtl::LowerCase(AName);
  // Goes on from at + 1 after a rejected hit, so myold.rc early in the text doesn't hide a real
  // old.rc later on. The start and end of the text count as blanks.
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const char before = at ? text[at - 1] : ' ';
    const size_t end = at + name.size();
    const char after = end < text.size() ? text[end] : ' ';
    if (std::string_view("'\"\\/ ").find(before) != std::string_view::npos &&
        std::string_view("'\" }").find(after) != std::string_view::npos)
      return true;
  }
  return false;
}

// One open project that contains the file. Editor and Previous, its source text before the rename,
// are filled only for a unit rename; otherwise they stay empty.
struct TAffected {
  IntfPtr<ota::IOTAProject> Project;
  TSourceEditor Editor;
  std::string Previous;
};

// Used when the rename itself failed: the conversion to CRLF has already happened by then, so the
// caller must still be told. Returns an empty string if nothing was converted; otherwise the text
// starts with a blank so that it can be appended to the error.
std::string RenameLineEndingNote(const std::vector<std::pair<std::string, int32_t>>& ARecords) {
  if (ARecords.empty()) return {};
  std::string list;
  for (const auto& [name, count] : ARecords) list += (list.empty() ? "" : ", ") + rtl::Format("%s (%d)", name, count);
  return " The project source of " + list +
         " had line breaks that were not CRLF and was converted to CRLF before the rename (the IDE miscalculates its "
         "write positions in such a file); its undo history is cleared.";
}

std::string Join(const std::vector<std::string>& AItems, const std::string& ASep) {
  std::string r;
  for (size_t i = 0; i < AItems.size(); ++i) r += (i ? ASep : "") + AItems[i];
  return r;
}

// Everything up to the Rename call may refuse the request with the disk untouched. After it, the
// file may have moved, so later findings go into the issues list rather than ending the function,
// and the caller learns both what changed and what is left to do.
TMcpToolResult RenameProjectFile(const std::string& AOld, const std::string& ANew, const std::string& AProject) {
  if (AOld.empty() || ANew.empty()) return ToolErrorResult("Error: oldPath and newPath are required");
  IntfPtr<ota::IOTAProject> project = FindProject(AProject);
  if (!project) return ToolErrorResult(ProjectParamErrorText(AProject));
  const std::string base = rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFileDir(project->GetFileName()));
  const std::string oldPath = ResolveAgainstDir(AOld, base), newPath = ResolveAgainstDir(ANew, base);
  // Has to come before the check that newPath is free: on a file system that ignores case,
  // Main.pas to main.pas would otherwise be refused with the confusing message that the new name
  // already exists.
  if (rtl::SameText(oldPath, newPath))
    return ToolErrorResult("Error: oldPath and newPath name the same file (" + newPath +
                           "). A rename that only changes letter case is not supported - rename via an intermediate "
                           "name.");
  if (!rtl::FileExists(oldPath)) return ToolErrorResult("Error: oldPath not found: " + oldPath);
  if (rtl::FileExists(newPath)) return ToolErrorResult("Error: newPath already exists: " + newPath);
  if (!rtl::DirectoryExists(rtl::ExtractFileDir(newPath)))
    return ToolErrorResult("Error: the directory of newPath does not exist: " + rtl::ExtractFileDir(newPath));
  const std::string projectName = rtl::ExtractFileName(project->GetFileName());
  if (!ProjectContainsFile(project, oldPath))
    return ToolErrorResult("Error: " + oldPath + " is not part of project " + projectName +
                           " - project_get_files lists its files");
  // The IDE switches a project's uses clause only from unit to unit: a unit renamed into another kind of file would
  // stay named there, and another file renamed into a unit would be a unit that no clause names.
  const bool oldUnit = rtl::SameText(rtl::ExtractFileExt(oldPath), ".pas");
  // Compares the two "is a unit" answers, so only a mixed pair is refused: Main.pas to Main.inc
  // stops here, while Main.pas to Start.pas or old.rc to new.rc goes on.
  if (oldUnit != rtl::SameText(rtl::ExtractFileExt(newPath), ".pas")) {
    const std::string oldName = rtl::ExtractFileName(oldPath), newName = rtl::ExtractFileName(newPath);
    return ToolErrorResult(
        oldUnit ? "Error: " + oldName + " is a unit and " + newName +
                      " would not be one - the uses clause of the project source would still name the unit " +
                      rtl::ChangeFileExt(oldName, "") +
                      ", whose file would be gone. Nothing was renamed. Keep the extension .pas, or take the unit "
                      "out with project_remove_file and add the new file with project_add_file."
                : "Error: " + oldName + " is not a unit and " + newName +
                      " would be one that the uses clause of the project source does not name. Nothing was renamed. "
                      "Take the file out with project_remove_file, rename it on disk (file_move) and add the unit "
                      "with project_add_file.");
  }
  const bool unitRename = oldUnit;  // and so is the new name
  std::string oldForm, newForm;
  // Looks for a form file beside the old file and stops at the first hit, .dfm before .fmx. Both
  // names stay empty if there is none, and the later form checks are skipped.
  for (const char* ext : {".dfm", ".fmx"})
    if (rtl::FileExists(rtl::ChangeFileExt(oldPath, ext))) {
      oldForm = rtl::ChangeFileExt(oldPath, ext);
      newForm = rtl::ChangeFileExt(newPath, ext);
      break;
    }
  // Checked up front because the form is renamed along with the unit; a conflict noticed only
  // afterwards would leave the pair half renamed.
  if (!newForm.empty() && rtl::FileExists(newForm))
    return ToolErrorResult("Error: the form file would be renamed to " + newForm + ", which already exists");
  // Must be collected before the rename, since a project that switched correctly no longer lists
  // oldPath. It covers the open projects, not just the one named, because the IDE updates the
  // others too.
  std::vector<TAffected> affected;
  for (const auto& p : GetOpenProjects())
    if (ProjectContainsFile(p, oldPath)) affected.push_back({p, nullptr, {}});
  std::vector<std::pair<std::string, int32_t>> converted;
  // Only a unit rename makes the IDE rewrite uses clauses, so only then is the source captured.
  // This has to precede Rename: Previous is the sole copy of the clause with its comments and
  // blank lines.
  if (unitRename)
    for (TAffected& a : affected) {
      int32_t count = 0;
      a.Editor = OpenProjectSourceEditor(a.Project);
      a.Previous = CaptureProjectSource(a.Editor, count);
      // A count above zero means that line breaks were converted during the capture; it is kept
      // for the failure note and for lineEndingsConverted.
      if (count > 0) converted.emplace_back(rtl::ExtractFileName(a.Project->GetFileName()), count);
    }
  project->Rename(oldPath, newPath);
  // Rename's outcome is judged by the disk: the new file must exist and the old one must be gone.
  // If both exist, or neither does, the call ends here with an error.
  const bool oldExists = rtl::FileExists(oldPath), newExists = rtl::FileExists(newPath);
  if (!newExists || oldExists)
    return ToolErrorResult(rtl::Format("Error: the IDE did not rename %s to %s (afterwards the old file %s, the new "
                                       "file %s).",
                                       oldPath, newPath, std::string(oldExists ? "exists" : "is gone"),
                                       std::string(newExists ? "exists" : "does not exist")) +
                           RenameLineEndingNote(converted));
  const bool scriptRename = rtl::SameText(rtl::ExtractFileExt(oldPath), ".rc");
  std::vector<std::string> issues, switched, restored, unrestored, directives;
  // The form counts as renamed only if the new file is there and the old one is not, the same rule
  // as for the main file.
  if (!oldForm.empty() && (!rtl::FileExists(newForm) || rtl::FileExists(oldForm)))
    issues.push_back("the form file " + rtl::ExtractFileName(oldForm) + " was not renamed along with the unit");
  std::string declared;
  if (unitRename) {
    declared = ReadDeclaredUnitName(newPath);
    // Only the last extension is removed, so Data.Orders.pas is expected to declare Data.Orders,
    // not Data.
    const std::string expected = rtl::ChangeFileExt(rtl::ExtractFileName(newPath), "");
    if (!rtl::SameText(declared, expected))
      issues.push_back(rtl::Format("%s declares \"unit %s;\" - the projects expect %s", rtl::ExtractFileName(newPath),
                                   declared, expected));
  }
  for (TAffected& a : affected) {
    const std::string name = rtl::ExtractFileName(a.Project->GetFileName());
    // A project has switched only if it lists the new path and no longer the old one. One that
    // hasn't is reported and skipped, so its source is not repaired to name a file the project
    // doesn't reference.
    if (!ProjectContainsFile(a.Project, newPath) || ProjectContainsFile(a.Project, oldPath)) {
      issues.push_back(
          rtl::Format("project %s still references %s - fix it with project_remove_file and "
                      "project_add_file",
                      name, rtl::ExtractFileName(oldPath)));
      continue;
    }
    switched.push_back(name);
    // The IDE leaves the {$R 'x.res' 'x.rc'} directive naming the old script, so the next build would not find it.
    if (scriptRename) {
      // Opened here because a.Editor was filled only for units, and a script is not one.
      const TSourceEditor editor = OpenProjectSourceEditor(a.Project);
      if (RenameResourceDirective(editor, oldPath, newPath)) directives.push_back(name);
      // Reads the buffer again after the attempt, so a directive that could not be changed becomes
      // an issue even if RenameResourceDirective made no change. NamesFile keeps longer names that
      // merely contain the old one from raising it.
      if (editor && NamesFile(Anchor::ReadBufferText(editor), rtl::ExtractFileName(oldPath)))
        issues.push_back(rtl::Format("the project source of %s still names %s - change its {$R} directive to the new "
                                     "name",
                                     name, rtl::ExtractFileName(oldPath)));
    }
    // Puts the captured clause back with the one entry renamed. A result of 1 means restored and 2
    // means the previous text could not be put back; other values add nothing to the answer.
    const int32_t repaired = RepairAfterRename(a.Editor, oldPath, newPath, a.Previous);
    if (repaired == 1)
      restored.push_back(name);
    else if (repaired == 2)
      unrestored.push_back(name);
  }
  rtl::TJson j = rtl::TJson::object();
  // Either "success" or "error" is present, never both. The fields below are filled in both cases,
  // because the file has been renamed even when there are issues.
  if (issues.empty())
    j["success"] = true;
  else
    j["error"] = "The file was renamed, but " + Join(issues, "; ") + ".";
  j["from"] = oldPath;
  j["to"] = newPath;
  if (!oldForm.empty()) j["formFile"] = rtl::TJson{{"from", oldForm}, {"to", newForm}};
  if (unitRename) j["unit"] = declared;
  j["projects"] = switched;
  if (!restored.empty()) j["usesClauseRestored"] = restored;
  if (!directives.empty()) j["resourceDirectiveRenamed"] = directives;
  // Lost comments in a uses clause are a warning only: the project still refers to the right file,
  // so this does not set IsError.
  if (!unrestored.empty())
    j["warning"] = "The IDE rewrote the uses clause of " + Join(unrestored, ", ") +
                   " and its previous text could not be restored (the old entry was not found in it, or the IDE's text "
                   "has no such clause) - comments and blank lines of that clause are gone; compare with version "
                   "control.";
  if (!converted.empty()) {
    rtl::TJson c = rtl::TJson::object();
    for (const auto& [name, count] : converted) c[name] = count;
    j["lineEndingsConverted"] = std::move(c);
  }
  // Constant, because nothing in this function saves a project; the hint below tells the caller
  // how to do that.
  j["saved"] = false;
  std::string hint =
      "The file is renamed on disk. The uses clause (.dpr/.dpk) and the file reference (.dproj) of the "
      "projects listed were switched in the IDE only - on disk they still name " +
      rtl::ExtractFileName(oldPath) + " until those projects are saved (editor_save_all).";
  if (unitRename)
    hint += " Units that name " + rtl::ChangeFileExt(rtl::ExtractFileName(oldPath), "") +
            " in their own uses clause are not changed - find them with text_search and adjust them.";
  j["hint"] = hint;
  TMcpToolResult r(rtl::JsonToString(j));
  r.IsError = !issues.empty();
  return r;
}

// The paths are trimmed, so blank input arrives as empty and is refused in RenameProjectFile. They
// are not resolved here, since the base directory is known only once the project has been found on
// the main thread.
TMcpToolResult Rename(const std::string&, const std::string&) {
  TIdeLockScope lock("project_rename_file");
  const std::string oldPath = rtl::Trim(GetParamStr("oldPath"));
  const std::string newPath = rtl::Trim(GetParamStr("newPath"));
  const std::string project = GetParamStr("project");
  return RunOnMainThread([&] { return RenameProjectFile(oldPath, newPath, project); });
}

}  // namespace

void RegisterProjectRenameFile(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_rename_file";
  def.Description =
      "Renames a file of a Delphi project the way an in-place rename in the Project Manager does (IOTAProject.Rename). "
      "The file is renamed on disk at once, together with its form file (.dfm/.fmx) and its unit declaration. The IDE "
      "then switches the uses clause (.dpr/.dpk) and the file reference (.dproj) of EVERY open project that contains "
      "the file, not only the one named - but only in memory: save those projects (editor_save_all) before building "
      "outside the IDE or committing. The answer lists the switched projects under \"projects\" and reports "
      "\"saved\": false. The IDE rewrites the whole uses clause and drops its comments and blank lines; the tool puts "
      "the previous clause back with just the one entry renamed (everything outside the clause stays as the IDE left "
      "it) and lists those projects under \"usesClauseRestored\". LF line endings are converted to CRLF first and "
      "listed under \"lineEndingsConverted\". Units that name the old unit in their own uses clause are NOT changed - "
      "find them with text_search. Every result is checked on disk and in each project; anything the IDE left undone "
      "is reported as an error. A unit (.pas) is renamed only to another unit: a rename between a unit and another "
      "kind of file is refused before anything changes.";
  // Set because the rename takes effect on disk at once, unlike the project changes, which wait in
  // the IDE for a save.
  def.Destructive = true;
  def.RefuseIfDialogOpen = true;
  def.ReturnType = mrtJson;
  def.AddParam("oldPath", "Current path of the file - full, or relative to the project's directory.", mptString, true);
  def.AddParam("newPath",
               "New path of the file - full, or relative to the project's directory. A rename that only changes "
               "letter case is not supported.",
               mptString, true);
  def.AddParam("project", ProjectParamDescription, mptString, true);
  def.Func = Rename;
}

}  // namespace zant::mcp
