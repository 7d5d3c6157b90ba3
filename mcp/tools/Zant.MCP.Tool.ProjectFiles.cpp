// project_add_file (polled: a question of the IDE is answered at once with its dialog) and project_remove_file;
// both keep the project source's uses clause as it was apart from the one entry.
#include "Zant.MCP.Tool.ProjectFiles.h"

#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Project.SourceRepair.h"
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

// The extension is lower-cased first because the list is compared byte for byte: "App.RES" becomes
// ".res" and matches. A file with no extension, or one that is not listed, gives false, so
// AddFileToProject treats it as source unless the caller says otherwise. A new binary type has to
// be entered here in lower case, with its dot.
bool HasBinaryExtension(const std::string& AFile) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(AFile));
  for (const char* b : {".res", ".dcp", ".bpi", ".obj", ".lib", ".dcu", ".o"})
    if (ext == b) return true;
  return false;
}

// Chooses the repair after an add or a removal: a .pas file has its own entry in the uses clause,
// other files are handled as leaving the clause alone.
bool IsPas(const std::string& AFile) { return rtl::SameText(rtl::ExtractFileExt(AFile), ".pas"); }

bool IsRooted(const std::string& APath) { return !APath.empty() && (APath[0] == '/' || APath[0] == '\\'); }

// The project's entry for the path (letter case ignored), as the IDE lists it; empty when none.
std::string ListedFile(const IntfPtr<ota::IOTAProject>& AProject, const std::string& APath) {
  // RemoveFileFromProject asks this twice, first to find the entry and then, after the removal, to
  // see whether it is really gone. The list is therefore fetched anew on each call and must not be
  // cached.
  rtl::TStringList files;
  AProject->GetCompleteFileList(files);
  for (int i = 0; i < files.Count(); ++i)
    if (rtl::SameText(files[i], APath)) return files[i];
  return {};
}

// "project file" or "main source" when the file is one of the two that make the project, else nullptr.
const char* MainFileRole(const IntfPtr<ota::IOTAProject>& AProject, const std::string& AFile) {
  if (rtl::SameText(AProject->GetFileName(), AFile)) return "project file";
  // The count is checked before module 0 is asked for, so a project without modules leaves main
  // null and falls through to nullptr.
  IntfPtr<ota::IOTAModuleInfo> main = AProject->GetModuleCount() > 0 ? AProject->GetModule(0) : nullptr;
  const std::string ext = rtl::ExtractFileExt(AFile);
  // Being the first module is not enough, the extension must fit too. If module 0 is App.dpr, it
  // is the main source; if it is Unit1.pas, the result is nullptr and the unit can still be
  // removed.
  if (main && rtl::SameText(main->GetFileName(), AFile) && (rtl::SameText(ext, ".dpr") || rtl::SameText(ext, ".dpk")))
    return "main source";
  return nullptr;
}

// The arguments of one add, held as own strings so that the whole set can be copied into the
// polled lambda. IsUnitOrForm has three states: "True", "False", and empty for a caller who left
// it out, which makes AddFileToProject infer it from the extension.
struct TAddCall {
  std::string Path, Project, Parent, IsUnitOrForm;
};

// Does the add itself, inside the lambda that AddFile hands to RunPolled. The order matters: the
// project comes first because a relative path needs its folder, every refusal comes before the
// source is touched, and the source text is captured before the IDE changes it so that the repair
// has something to compare with.
TMcpToolResult AddFileToProject(const TAddCall& A) {
  if (!plugin::IDEService<ota::IOTAModuleServices>()) return ErrorTextResult("Error: IOTAModuleServices not available");
  IntfPtr<ota::IOTAProject> project = FindProject(A.Project);
  if (!project) return ErrorTextResult(ProjectParamErrorText(A.Project));
  std::string path = A.Path;
  // A relative path is taken from the folder of the project file, not from the current directory
  // of the IDE process. With a project in \work\App, "Foo.pas" becomes \work\App\Foo.pas.
  if (!path.empty() && !IsRooted(path))
    path = rtl::CombinePath(rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFileDir(project->GetFileName())), path);
  if (!rtl::FileExists(path)) {
    std::string text = "Error: File not found: " + path;
    // The resolution is spelled out just when it changed the path, so that the caller can see
    // which folder was searched.
    if (!rtl::SameText(path, A.Path))
      text +=
          " (resolved from \"" + A.Path + "\" against project " + rtl::ExtractFileName(project->GetFileName()) + ")";
    return ErrorTextResult(text);
  }
  // An explicit value wins over the extension. Left out, Foo.pas gives true, App.res gives false,
  // and an unlisted type such as notes.txt gives true as well.
  const bool isUnit = !A.IsUnitOrForm.empty() ? rtl::SameText(A.IsUnitOrForm, "true") : !HasBinaryExtension(path);
  int32_t converted = 0;
  // The editor and the captured text belong together: the repair below writes through this editor
  // and takes "previous" as the state to restore. Capturing after the add would record the IDE's
  // rewrite as the original. "converted" is filled by the capture and feeds the line ending note
  // in the answer.
  const TSourceEditor editor = OpenProjectSourceEditor(project);
  const std::string previous = CaptureProjectSource(editor, converted);
  if (!A.Parent.empty())
    project->AddFileWithParent(path, isUnit, A.Parent);
  else
    project->AddFile(path, isUnit);
  std::string text = "Added to project: " + rtl::ExtractFileName(path) + LineEndingNote(converted);
  // RepairAfterAdd gets the path because one new entry is expected in the clause. The other branch
  // expects none and therefore gets no path; a .pas file added with isUnitOrForm=false goes there
  // too.
  text += isUnit && IsPas(path) ? RepairAfterAdd(editor, path, previous) : RepairUnrelatedRewrite(editor, previous);
  return TMcpToolResult(text);
}

// The answers of a polled call that stopped waiting: the IDE asks something, or nothing happened in time.
TMcpToolResult DialogWaitingText(const std::string& AFile, const TDialogInfo& ADialog) {
  std::string question, buttons;
  // A dialog without texts leaves "question" empty, so the sentence drops out of the message. The
  // leading blank belongs to the question for the same reason, otherwise a gap would remain.
  if (!ADialog.Texts.empty()) {
    std::string all;
    for (const auto& t : ADialog.Texts) all += (all.empty() ? "" : " ") + t;
    question = " Question: \"" + all + "\".";
  }
  for (const auto& b : ADialog.Buttons) buttons += (buttons.empty() ? "" : ", ") + b.Caption;
  // The window handle is passed as an integer so that it appears as a plain decimal number, which
  // the caller can hand back to ide_dialog_click. The result is an error although the add is still
  // pending, since the file cannot be reported as added yet.
  return ErrorTextResult(rtl::Format(
      "Error: project_add_file (%s) is waiting for an IDE dialog it raised: %s (\"%s\").%s Buttons: %s. Answer it with "
      "ide_dialog_click(handle %d, button) - the add continues once the dialog is answered. Then check the project "
      "with project_get_files; the outcome is written to the Zant tab of the IDE message window.",
      AFile, ADialog.WindowClass, ADialog.Title, question, buttons,
      static_cast<int64_t>(reinterpret_cast<uintptr_t>(ADialog.Handle))));
}

// Reads the parameters, then leaves the work to AddFileToProject through RunPolled. The parameters
// are all fetched here, up front, so the lambda depends on nothing but its own copy of them.
TMcpToolResult AddFile(const std::string&, const std::string&) {
  TIdeLockScope lock("project_add_file");
  TAddCall call;
  call.Path = GetParamStr("path");
  call.Project = GetParamStr("project");
  call.Parent = GetParamStr("parent");
  // Presence is tested on the text first, because GetParamBool with its default would return false
  // both for a missing value and for an explicit false. The second must force a binary add, the
  // first must leave the choice to the extension.
  if (!rtl::Trim(GetParamStr("isUnitOrForm")).empty())
    call.IsUnitOrForm = GetParamBool("isUnitOrForm", false) ? "True" : "False";
  if (rtl::Trim(call.Path).empty())
    return ErrorTextResult(
        "Error: path is required - the full path of the file to add, or a path relative to the project's folder");
  const std::string file = rtl::ExtractFileName(call.Path);
  // The lambdas given to RunPolled capture by value. The add can go on after this function has
  // answered with a dialog or a time-out, and a reference to a local variable would then dangle.
  TPolledShape shape;
  shape.ToolName = "project_add_file";
  shape.DialogAnswer = [file](const TDialogInfo& d) { return DialogWaitingText(file, d); };
  shape.TimeoutAnswer = [file] {
    return ErrorTextResult(rtl::Format(
        "Error: project_add_file (%s) did not finish within %d s, and no IDE dialog could be named as the cause. The "
        "add may still complete - check the project with project_get_files; the outcome is written to the Zant tab "
        "of the IDE message window.",
        file, static_cast<int>(PolledTimeoutMs / 1000)));
  };
  // An exception of the IDE's add is the answer, not a silence that ends in the time-out.
  return RunPolled(shape, [call]() -> TMcpToolResult {
    try {
      return AddFileToProject(call);
    } catch (const std::exception& e) {
      return ErrorTextResult(std::string("Error: ") + e.what());
    }
  });
}

// Looks the file up, refuses the files that make the project, captures the source, removes, checks
// and repairs. Unlike the add, it does not resolve a relative path: the text must equal a listed
// entry apart from letter case.
TMcpToolResult RemoveFileFromProject(const std::string& APath, const std::string& AProject) {
  if (!plugin::IDEService<ota::IOTAModuleServices>()) return ErrorTextResult("Error: IOTAModuleServices not available");
  IntfPtr<ota::IOTAProject> project = FindProject(AProject);
  if (!project) return ErrorTextResult(ProjectParamErrorText(AProject));
  const std::string listed = ListedFile(project, APath);
  if (listed.empty())
    return ErrorTextResult("Error: File not in project: " + APath +
                           " | NOTE: Use project_get_files for the exact fully-qualified path - it lists all project "
                           "files, including non-module files like the project .res.");
  const std::string projectName = rtl::ExtractFileName(project->GetFileName());
  // This check must stay ahead of the capture and of RemoveFile, so that a refusal leaves the
  // project source as it was, line endings included.
  if (const char* role = MainFileRole(project, listed))
    return ErrorTextResult("Error: " + rtl::ExtractFileName(listed) + " is the " + role + " of project " +
                           projectName +
                           " and cannot be removed from it - project_remove_from_group takes a whole project out of "
                           "the group. Nothing was removed.");
  // Taken before RemoveFile for the same reason as in the add: the repair needs the clause as it
  // stood before the IDE rewrote it.
  int32_t converted = 0;
  const TSourceEditor editor = OpenProjectSourceEditor(project);
  const std::string previous = CaptureProjectSource(editor, converted);
  project->RemoveFile(APath);
  // Files the IDE lists without holding them as items (the project's .res, a unit's form file) stay.
  if (!ListedFile(project, APath).empty())
    return ErrorTextResult("Error: the IDE did not remove " + rtl::ExtractFileName(APath) + " from project " +
                           projectName + " - it is still listed afterwards. Nothing was removed." +
                           LineEndingNote(converted));
  // Reached once the second lookup found nothing. For a .pas file the repair is told which entry
  // has to be missing from the restored clause; for other files the clause should have the same
  // entries as before.
  std::string text = "Removed from project: " + rtl::ExtractFileName(APath) + LineEndingNote(converted);
  text += IsPas(APath) ? RepairAfterRemove(editor, APath, previous) : RepairUnrelatedRewrite(editor, previous);
  return TMcpToolResult(text);
}

TMcpToolResult RemoveFile(const std::string&, const std::string&) {
  TIdeLockScope lock("project_remove_file");
  const std::string path = GetParamStr("path");
  const std::string project = GetParamStr("project");
  if (rtl::Trim(path).empty())
    return ErrorTextResult(
        "Error: path is required - the full path of the file to remove, as project_get_files lists it");
  // The lambda may capture by reference here because its result is returned from this call, so
  // path and project outlive it. Switching to the polled form would require copies, as in AddFile.
  return RunOnMainThread([&] { return RemoveFileFromProject(path, project); });
}

}  // namespace

// The definition is filled in place through the reference that Add returns; a copy would leave the
// registry's entry blank. The tool name is repeated in the lock scope, the polled shape and the
// message texts of AddFile, so a rename has to reach them all.
void RegisterProjectAddFile(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_add_file";
  def.Description =
      "Adds a file to the Delphi project named by \"project\" (IOTAProject.AddFile / AddFileWithParent). Set "
      "isUnitOrForm=true for source the project compiles or opens in the editor (.pas/.cpp/.rc), false for binaries "
      "(.res/.dcp/.bpi); if omitted it is inferred from the extension. \"parent\" nests the file under another one in "
      "the Project Manager. Writes the IDE project model; save the project (editor_save_all) to persist the "
      ".dpr/.dproj to disk for git/offline builds. Adding a .pas unit keeps the uses/contains clause of the .dpr/.dpk "
      "as it was and only inserts the new entry: the IDE's own rewrite of that clause (which drops comments and blank "
      "lines) is undone and reported in the result. Everything outside the clause stays as the IDE left it, notably "
      "the Application.CreateForm line it adds for an auto-created form. A project source with LF line endings is "
      "converted to CRLF first (the IDE miscalculates its write positions in such a file) and the result says so. "
      "Adding any other file (a .rc, for example) works the same way: the previous clause is written back unchanged "
      "unless the IDE changed its entries, and the {$R} directive the IDE adds for a .rc stays. Do NOT hand-edit the "
      ".dpr/.dproj on disk - that desyncs the IDE buffer and can duplicate the reference. If the IDE asks a question "
      "while adding (for example whether to enable the framework a unit uses), the call returns at once with that "
      "dialog - question, buttons and handle - instead of hanging; answer it with ide_dialog_click, the add then "
      "continues.";
  def.RefuseIfDialogOpen = true;
  def.ReturnType = mrtString;
  def.AddParam("path", "Full path of the file to add, or a path relative to the target project's directory.", mptString,
               true);
  def.AddParam("project", ProjectParamDescription, mptString, true);
  // Declared optional because leaving it out has a meaning of its own: AddFile passes on an empty
  // text and the extension decides. The extensions named here should stay in step with
  // HasBinaryExtension.
  def.AddParam("isUnitOrForm",
               "True = compilable/editable source (.pas/.cpp/.rc); false = binary (.res/.dcp/.bpi). If omitted, "
               "inferred from the file extension.",
               mptBoolean, false);
  def.AddParam("parent",
               "Optional parent project ident (usually a file name) to nest this file under (AddFileWithParent).",
               mptString, false);
  def.Func = AddFile;
}

void RegisterProjectRemoveFile(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_remove_file";
  def.Description =
      "Removes a file from the Delphi project named by \"project\" (IOTAProject.RemoveFile) - the counterpart to "
      "project_add_file. Pass the fully qualified path. Writes the IDE project model only: the .dpr/.dproj on disk "
      "change when the project is saved, so save it (editor_save_all) before building outside the IDE or committing. "
      "Use project_get_units or project_get_files to find the exact path. The uses/contains clause is kept as it was "
      "and only the one entry is taken out: the IDE's rewrite of the clause is undone and reported. Everything outside "
      "the clause stays as the IDE left it, notably a removed Application.CreateForm line. LF line endings are "
      "converted to CRLF first and reported. The single exception is an entry that is the ONLY one in the clause - an "
      "empty clause is not valid Pascal, so the IDE's own text is kept there and the result says so. Removing any "
      "other file works the same way. The {$R} directive of a .rc goes with the file. Do NOT hand-edit the .dpr/.dproj "
      "on disk - that desyncs the IDE buffer.";
  def.Destructive = true;
  // Repeating a removal changes nothing further: the second call no longer finds the file in the
  // list and returns an error before it touches the source.
  def.Idempotent = true;
  def.RefuseIfDialogOpen = true;
  def.ReturnType = mrtString;
  def.AddParam("path", "Fully qualified path of the file to remove from the project.", mptString, true);
  def.AddParam("project", ProjectParamDescription, mptString, true);
  def.Func = RemoveFile;
}

}  // namespace zant::mcp
