// The tools' shared routines: results, projects, open files, the todo service, IDE actions, encodings, editors.
#include "Zant.MCP.Tools.Helper.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Hash.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/ActnList.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// May return null when the IDE does not offer the service, so a caller has to test the pointer
// before its first call.
IntfPtr<ota::IOTAModuleServices> ModuleServices() { return plugin::IDEService<ota::IOTAModuleServices>(); }

// On Windows a path is absolute only with both a root name and a root directory: "C:\Work\A.pas"
// passes, while "\Work\A.pas" and "C:A.pas" count as relative. The empty path is relative as well.
bool IsRooted(const std::string& APath) { return !APath.empty() && std::filesystem::path(APath).is_absolute(); }

TMcpToolResult ErrorJson(const rtl::TJson& AObject) {
  TMcpToolResult r(rtl::JsonToString(AObject));
  r.IsError = true;
  return r;
}

// Guards gTodoDownloadUrl, which may be set on one thread while another builds the missing-plugin
// answer. Take it for each access to the string.
std::mutex gUrlLock;
std::string gTodoDownloadUrl;

}  // namespace

// --- results --------------------------------------------------------------------------------------------

std::string KnownFaultHint(const std::string& AMessage) {
  const std::string lower = rtl::LowerCase(AMessage);
  if (lower.find("vcldesigner") == std::string::npos) return {};
  if (lower.find("zugriffsverletzung") == std::string::npos && lower.find("access violation") == std::string::npos)
    return {};
  return " | KNOWN IDE FAULT (tlane A0230, issue #61): access violation inside the form designer. It can hit when a "
         "unit that has a .dfm is written through the editor buffer and then saved, in a project the IDE has loaded. "
         "It is NOT deterministic - the same sequence usually goes through. TWO THINGS THIS MESSAGE DOES NOT SHOW BY "
         "ITSELF: (1) the write itself has already reached disk at this point, so check the file before redoing the "
         "edit - repeating it would apply it twice; (2) the fault STICKS - the next call of any other tool, even on "
         "a different project, fails with the same address until the IDE is restarted. So: verify the file on disk, "
         "then restart the IDE. To avoid it, edit such units on disk (text_replace/file_write) while they are not "
         "open in the IDE.";
}

// The hint goes into the same "error" value as the message, so a client that shows only that one
// key still sees it.
TMcpToolResult ToolErrorResult(const std::string& AText) {
  return ErrorJson(rtl::TJson{{"error", AText + KnownFaultHint(AText)}});
}

// Answers in plain text, unlike ToolErrorResult, which answers in JSON. The prefix is added only
// where it is missing: "disk full" becomes "Error: disk full", and a text that already starts with
// "Error:" is not given a second one.
TMcpToolResult ErrorResultFromException(const std::string& AText) {
  const std::string text = rtl::StartsText("Error:", AText) ? AText : "Error: " + AText;
  TMcpToolResult r(text + KnownFaultHint(AText));
  r.IsError = true;
  return r;
}

// The service's own text is passed on unchanged instead of being written out again from the parsed
// value. The mere presence of an "error" key marks the result as failed, whatever its value. Text
// that does not parse, or parses to an array or a plain value, becomes an error that quotes what
// the service sent.
TMcpToolResult ParseServiceJson(const std::string& AServiceName, const std::string& AJson) {
  rtl::TJson parsed;
  if (rtl::JsonTryParse(AJson, parsed) && parsed.is_object()) {
    TMcpToolResult r(AJson);
    r.IsError = parsed.contains("error");
    return r;
  }
  return ToolErrorResult(rtl::Format("The %s service returned no JSON object: %s", AServiceName, AJson));
}

TMcpToolResult TodoServiceResult(const std::string& AJson) { return ParseServiceJson("TLane", AJson); }

void SetTodoPluginDownloadUrl(const std::string& AUrl) {
  std::lock_guard<std::mutex> guard(gUrlLock);
  gTodoDownloadUrl = AUrl;
}

TMcpToolResult TodoPluginMissingResult() {
  std::string url;
  {
    // Only the copy is made under the lock; the message is built from the local string afterwards,
    // so the lock is held briefly.
    std::lock_guard<std::mutex> guard(gUrlLock);
    url = gTodoDownloadUrl;
  }
  const std::string hint = url.empty() ? "The Tasklane plugin is not installed. Get it from the maker's download page."
                                       : "The Tasklane plugin is not installed. Get it at " + url;
  return ErrorJson(rtl::TJson{{"error", "TLane plugin not loaded"}, {"hint", hint}});
}

TMcpToolResult ProjectContextErrorResult(const std::string& AError, const std::string& AHint,
                                         const std::string& AActiveProject, const std::string& AActiveProjectDir) {
  rtl::TJson j{{"error", AError}};
  // Name and directory are added as a pair, and the name alone decides. A caller without an active
  // project passes "" for both, and the client then sees neither key instead of two empty ones.
  if (!AActiveProject.empty()) {
    j["activeProject"] = AActiveProject;
    j["activeProjectDir"] = AActiveProjectDir;
  }
  j["hint"] = AHint;
  return ErrorJson(j);
}

// --- projects --------------------------------------------------------------------------------------------

std::vector<IntfPtr<ota::IOTAProject>> GetOpenProjects() {
  std::vector<IntfPtr<ota::IOTAProject>> result;
  IntfPtr<ota::IOTAModuleServices> services = ModuleServices();
  if (!services) return result;
  for (int i = 0; i < services->GetModuleCount(); ++i) {
    IntfPtr<ota::IOTAProjectGroup> group = services->GetModule(i).As<ota::IOTAProjectGroup>();
    if (!group) continue;
    for (int p = 0; p < group->GetProjectCount(); ++p)
      if (IntfPtr<ota::IOTAProject> project = group->GetProject(p)) result.push_back(project);
    // Ends the search at the first group, so later modules are not looked at and the fallback
    // below is not reached.
    return result;
  }
  if (IntfPtr<ota::IOTAProject> active = services->GetActiveProject()) result.push_back(active);
  return result;
}

// Accepts three spellings without regard to case. For C:\Work\App.dproj these are "App.dproj",
// "App" and the full path; a partial path such as "Work\App.dproj" does not match. An empty name
// matches no project, so a missing parameter cannot select one by accident.
bool ProjectMatches(const IntfPtr<ota::IOTAProject>& AProject, const std::string& AName) {
  const std::string name = rtl::Trim(AName);
  if (!AProject || name.empty()) return false;
  const std::string path = AProject->GetFileName();
  const std::string file = rtl::ExtractFileName(path);
  return rtl::SameText(name, file) || rtl::SameText(name, rtl::ChangeFileExt(file, "")) || rtl::SameText(name, path);
}

// The first match in the order of GetOpenProjects wins. Two open projects with the same file name
// in different directories can be told apart only by passing the full path.
IntfPtr<ota::IOTAProject> FindProject(const std::string& AName) {
  if (rtl::Trim(AName).empty()) return nullptr;
  for (const auto& p : GetOpenProjects())
    if (ProjectMatches(p, AName)) return p;
  return nullptr;
}

// Builds only the error text and does no lookup of its own: a name that is not blank is reported
// as not found. Call it after FindProject has returned null.
std::string ResolveProjectParam(const std::string& AName) {
  if (rtl::Trim(AName).empty())
    return "Error: project parameter is required (name or path) - the active project is NOT used as a fallback; "
           "ide_get_open_modules lists the open projects";
  return "Error: project not found: " + AName;
}

bool IsHostModuleLoaded(const std::string& AFileName) {
  return rtl::StartsText("Zant_Corehub", rtl::ExtractFileName(AFileName));
}

namespace {

// Runs AWork on the main thread and waits (directly when already there).
template <class F>
void OnMainThread(F&& AWork) {
  if (rtl::MainLoop::IsMainThread()) AWork();
  else rtl::MainLoop::Send(std::forward<F>(AWork));
}

}  // namespace

// Works from any thread. The result has no trailing delimiter and is empty when the services, the
// active project or its file name is missing.
std::string GetActiveProjectDir() {
  std::string dir;
  // The lambda can write to the local by reference because OnMainThread does not return before the
  // work is done.
  OnMainThread([&] {
    IntfPtr<ota::IOTAModuleServices> services = ModuleServices();
    if (!services) return;
    if (IntfPtr<ota::IOTAProject> active = services->GetActiveProject()) {
      const std::string file = active->GetFileName();
      if (!file.empty()) dir = rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(file));
    }
  });
  return dir;
}

// With the active project in C:\Work, "src\A.pas" becomes "C:\Work\src\A.pas". Without an active
// project a relative path comes back as it was, so the result is not guaranteed to be absolute.
std::string ResolvePathAgainstProject(const std::string& APath) {
  if (APath.empty() || IsRooted(APath)) return APath;
  const std::string dir = GetActiveProjectDir();
  return dir.empty() ? APath : rtl::CombinePath(dir, APath);
}

// Confirms that the named project is the active one; it does not switch projects. On false AResult
// holds the complete error answer, on true it is a fresh, empty result. The three refusals are
// tested in order: no active project, no name given, another project named. The later two tell the
// client which name would have been accepted.
bool TryUseActiveProject(const std::string& AProjectName, TMcpToolResult& AResult) {
  AResult = TMcpToolResult();
  bool hasActive = false, matches = false;
  std::string name, dir;
  // Everything needed from the IDE is read in one visit to the main thread, so name, directory and
  // match describe the same project. The answers are put together afterwards from these copies.
  OnMainThread([&] {
    IntfPtr<ota::IOTAModuleServices> services = ModuleServices();
    IntfPtr<ota::IOTAProject> active = services ? services->GetActiveProject() : nullptr;
    // A project without a file name counts as no active project, since neither a name nor a
    // directory could be derived from it.
    if (!active || active->GetFileName().empty()) return;
    hasActive = true;
    const std::string file = active->GetFileName();
    name = rtl::ChangeFileExt(rtl::ExtractFileName(file), "");
    dir = rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(file));
    matches = ProjectMatches(active, AProjectName);
  });
  if (!hasActive) {
    AResult = ProjectContextErrorResult("no active project: the tlane tools have no project context.",
                                        "Open a project with project_open, or select one with project_set_active.",
                                        "", "");
    return false;
  }
  const std::string trimmed = rtl::Trim(AProjectName);
  if (trimmed.empty()) {
    AResult = ProjectContextErrorResult(
        "project parameter is required: name the project whose todos you mean.",
        rtl::Format("The tlane tools always operate on the ACTIVE project - pass \"%s\" to confirm that is what you "
                    "mean.",
                    name),
        name, dir);
    return false;
  }
  if (!matches) {
    AResult = ProjectContextErrorResult(
        rtl::Format("project mismatch: \"%s\" is not the active project - refusing, so the todos do not end up in "
                    "the wrong repository.",
                    trimmed),
        rtl::Format("The tlane tools cannot address a different project: the service derives its .todo directory "
                    "from the active one. Pass \"%s\", or switch deliberately with project_set_active first.",
                    name),
        name, dir);
    return false;
  }
  return true;
}

// --- open files -----------------------------------------------------------------------------------------

bool IsFileOpenInIDE(const std::string& APath) {
  try {
    IntfPtr<ota::IOTAModuleServices> services = ModuleServices();
    if (!services) return false;
    const std::string full = rtl::ExpandFileName(APath);
    if (services->FindModule(full)) return true;
    // The group's own file is compared separately, so that an open .groupproj is recognised even
    // when FindModule gives no hit for it.
    IntfPtr<ota::IOTAProjectGroup> group = services->GetMainProjectGroup();
    return group && rtl::SameText(group->GetFileName(), full);
  } catch (...) {
    return false;
  }
}

bool IsFileOpenInIDESync(const std::string& APath) {
  bool open = false;
  // Also covers an exception raised by the hop to the main thread itself, which the handler inside
  // IsFileOpenInIDE cannot see.
  try {
    OnMainThread([&] { open = IsFileOpenInIDE(APath); });
  } catch (...) {
    return false;
  }
  return open;
}

// Does not test whether the file is open: the caller must have established that, as each path
// returns a refusal and none returns an empty string. ADelete chooses between the advice for
// deleting and the advice for writing. For example "Main.DFM" with ADelete false gives the
// designer_* advice, since the extension is compared in lower case.
std::string CheckFileDeletable(const std::string& APath, bool ADelete) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(APath));
  const char* kEditorText =
      "Error: File is open in the IDE editor - edit it with the editor tools (editor_get_lines_range, then "
      "editor_replace_block). Do not close it to write to disk: the IDE buffer is the source of truth and a disk "
      "edit desyncs it.";
  const char* kProjectDelete =
      "Error: the file belongs to a project that is open in the IDE - take the project out of the group "
      "(project_remove_from_group) before deleting its files. editor_close_file would close the whole project.";
  if (ext == ".groupproj")
    return ADelete ? "Error: the project group is open in the IDE - it cannot be deleted while it is open."
                   : "Error: the project group is open in the IDE, which holds it - change it with project_open "
                     "(newGroup=false) and project_remove_from_group, then save it with editor_save_all. Do not write "
                     "it on disk while it is open: the IDE writes its own state back.";
  if (ext == ".dproj")
    return ADelete ? kProjectDelete
                   : "Error: the project file is open in the IDE, which holds it - change it with the project_* tools "
                     "(project_set_options, project_add_file, project_remove_file, project_set_config). Do not write "
                     "it on disk while it is open: the IDE writes its own state back on the next save.";
  // These files are both project and source text: deleting one would hit the open project, while a
  // change can go through the editor like any unit.
  if (ext == ".dpr" || ext == ".dpk") return ADelete ? kProjectDelete : kEditorText;
  if (ext == ".dfm")
    return ADelete ? "Error: the form file belongs to a unit that is open in the IDE - close the unit (.pas) with "
                     "editor_close_file before deleting it."
                   : "Error: the form file belongs to a unit that is open in the IDE - change it with the designer_* "
                     "tools (designer_set_property, designer_add_component, designer_set_event) and read it with "
                     "designer_get_dfm_text. Do not close the unit to write the form on disk.";
  return ADelete ? "Error: File is open in the IDE editor. Close the file first with editor_close_file before "
                   "deleting."
                 : kEditorText;
}

// --- the todo plug-in --------------------------------------------------------------------------------------

IntfPtr<tlane::ITLaneService> GetTLaneService() {
  return plugin::GetHostInterface(tlane::ITLaneService::IID).As<tlane::ITLaneService>();
}

// Does nothing, without an error, when the plug-in's service is not there.
void ShowTodoDockForm() {
  if (IntfPtr<tlane::ITLaneService> service = GetTLaneService()) service->ShowDockForm();
}

// Keeps the first 16 hex digits, 64 of the digest's 256 bits: short enough to be handed to a
// client and back as a revision mark.
std::string Sha256Text(const std::string& AText) { return rtl::LowerCase(rtl::HashSHA256(AText)).substr(0, 16); }

// The revision is the hash of the JSON text exactly as the service returns it, so any difference
// in that text, even in key order or spacing, makes a new revision. Empty means there is none: no
// service, no id, a reply that is not a JSON object, or one with an "error" key.
std::string GetTodoRevision(const IntfPtr<tlane::ITLaneService>& AService, const std::string& AId) {
  if (!AService || AId.empty()) return {};
  const std::string text = AService->GetTodo(AId);
  rtl::TJson parsed;
  if (!rtl::JsonTryParse(text, parsed) || !parsed.is_object() || parsed.contains("error")) return {};
  return Sha256Text(text);
}

// True lets the caller go on to write. The check is optional: a blank expected revision passes. It
// also passes when no current revision can be read; only two known revisions that differ are
// refused, and AResult then names both so the client can see what it is behind.
bool CheckTodoRevision(const IntfPtr<tlane::ITLaneService>& AService, const std::string& AId,
                       const std::string& AExpectedRevision, TMcpToolResult& AResult) {
  AResult = TMcpToolResult();
  const std::string expected = rtl::Trim(AExpectedRevision);
  if (expected.empty()) return true;
  const std::string current = GetTodoRevision(AService, AId);
  if (current.empty() || rtl::SameText(current, expected)) return true;
  AResult = ErrorJson(rtl::TJson{
      {"error", rtl::Format("Todo %s changed since revision %s was read (now %s) - nothing was written. Re-read it "
                            "with tlane_get and apply your change to its current state.",
                            AId, expected, current)},
      {"id", AId},
      {"expectedRevision", expected},
      {"currentRevision", current}});
  return false;
}

TMcpToolResult TodoRevisionOf(const IntfPtr<tlane::ITLaneService>& AService, const std::string& AId,
                              const TMcpToolResult& AResult) {
  if (AResult.IsError) return AResult;
  const std::string revision = GetTodoRevision(AService, AId);
  rtl::TJson parsed;
  if (revision.empty() || !rtl::JsonTryParse(AResult.Text, parsed) || !parsed.is_object()) return AResult;
  parsed["revision"] = revision;
  return TMcpToolResult(rtl::JsonToString(parsed));
}

// --- IDE actions and forms -------------------------------------------------------------------------------

vcl::TContainedAction* FindIdeAction(const std::string& AName) {
  IntfPtr<ota::INTAServices> services = plugin::IDEService<ota::INTAServices>();
  vcl::TCustomActionList* list = services ? services->GetActionList() : nullptr;
  if (!list) return nullptr;
  for (int i = 0; i < list->ActionCount(); ++i)
    if (vcl::TContainedAction* a = list->Actions(i); a && rtl::SameText(a->Name(), AName)) return a;
  return nullptr;
}

// True says that the action was found and Execute was called. What the action itself achieved is
// not reported.
bool ExecuteIdeAction(const std::string& AName) {
  vcl::TContainedAction* action = FindIdeAction(AName);
  if (!action) return false;
  action->Execute();
  return true;
}

bool ExecuteSaveAll(bool& AFound) {
  vcl::TContainedAction* action = FindIdeAction("FileSaveAllCommand");
  AFound = action != nullptr;
  if (!action) return false;
  action->Update();
  auto* custom = dynamic_cast<vcl::TCustomAction*>(action);
  return custom && custom->Enabled();
}

// The class name must match exactly, including case, unlike the action names above. With several
// forms of one class the first in Screen's order is returned.
vcl::TCustomForm* FindFormByClassName(const std::string& AClassName) {
  if (!vcl::Screen) return nullptr;
  for (int i = 0; i < vcl::Screen->FormCount(); ++i)
    if (vcl::TCustomForm* f = vcl::Screen->Forms(i); f && f->ClassName() == AClassName) return f;
  return nullptr;
}

// --- designer objects -----------------------------------------------------------------------------------

std::string ResolvePropertyPath(vcl::TObject* AObject, const std::string& APath, vcl::TCollection*& ACollection) {
  ACollection = nullptr;
  if (!AObject) return "No component to resolve \"" + APath + "\" on";
  if (!vcl::PropertyTableOf(AObject)) return "RTTI not available for " + AObject->ClassName();
  vcl::TObject* current = AObject;
  std::vector<std::string> parts;
  // Splits at each dot. "A.B" gives "A" from position 0 and, with the dot at 1, "B" from position
  // 2. An empty path, or two dots in a row, yields an empty part, which is then looked up like any
  // other name.
  for (size_t start = 0;;) {
    const size_t dot = APath.find('.', start);
    parts.push_back(APath.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string part = rtl::Trim(parts[i]);
    const vcl::TPropInfo* info = vcl::GetPropInfo(current, part);
    if (!info) return "Property not found: " + part;
    // The kind is checked before the value is read, since GetObjectProp below is meant for
    // properties that hold an object.
    if (info->Kind != vcl::tkClass) return part + " is not an object property";
    vcl::TObject* value = vcl::GetObjectProp(current, part);
    if (!value) return "Property is nil: " + part;
    current = value;
    // Only an object that still has a further part to look up needs a property table; the last one
    // is judged solely by its type after the loop.
    if (i + 1 < parts.size() && !vcl::PropertyTableOf(current)) return "RTTI not available for " + current->ClassName();
  }
  if (auto* collection = dynamic_cast<vcl::TCollection*>(current)) {
    ACollection = collection;
    return {};
  }
  return APath + " is a " + current->ClassName() + ", not a TCollection";
}

// --- encodings and line breaks ------------------------------------------------------------------------------

std::string NormalizeLineBreaks(const std::string& AText) {
  std::string r;
  // One sixteenth extra leaves room for added CR characters in text with LF breaks. It is only an
  // estimate; the string still grows if the lines are shorter.
  r.reserve(AText.size() + AText.size() / 16);
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '\r') {
      // Skips the LF of a pair so that it does not count as a second break. The bounds test comes
      // first because a CR may be the last character.
      if (i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
      r += "\r\n";
    } else if (c == '\n') {
      r += "\r\n";
    } else {
      r += c;
    }
  }
  return r;
}

// Reads at most three bytes and looks only at the mark, not at the content. Files without a mark,
// empty ones included, are reported as UTF-8 without BOM.
TEncodingChoice DetectBom(const std::string& APath) {
  const std::string head = rtl::ReadFileHead(APath, 3);
  const size_t n = head.size();
  // Plain char may be signed, in which case 0xEF would be stored as a negative number and the
  // comparisons below would fail without the cast.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
  if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return {TTextEncodingKind::Utf8, true};
  if (n >= 2 && b(0) == 0xFF && b(1) == 0xFE) return {TTextEncodingKind::Utf16LE, true};
  if (n >= 2 && b(0) == 0xFE && b(1) == 0xFF) return {TTextEncodingKind::Utf16BE, true};
  return {TTextEncodingKind::Utf8, false};
}

// Settles the encoding first and the mark second, because the automatic mark depends on the
// encoding. The existing file counts only when ACheckExisting is set and the file is there. An
// unknown value, or a UTF-16 choice without a mark, raises EArgumentException, so call this before
// touching the target.
TEncodingChoice ParseEncodingParams(const std::string& AEncoding, const std::string& ABom, const std::string& APath,
                                    bool ACheckExisting) {
  const bool exists = ACheckExisting && rtl::FileExists(APath);
  const TEncodingChoice detected = exists ? DetectBom(APath) : TEncodingChoice{};
  TEncodingChoice choice;
  // Case, outer blanks and underscores are levelled out first: " UTF_16LE " is compared as
  // "utf-16le".
  const std::string encoding = rtl::StringReplace(rtl::LowerCase(rtl::Trim(AEncoding)), "_", "-", rtl::rfReplaceAll);
  if (encoding == "utf-8" || encoding == "utf8" || encoding == "utf-8-bom" || encoding == "utf8bom")
    choice.Encoding = TTextEncodingKind::Utf8;
  else if (encoding == "utf-16le" || encoding == "utf16le" || encoding == "utf-16" || encoding == "utf16")
    choice.Encoding = TTextEncodingKind::Utf16LE;
  else if (encoding == "utf-16be" || encoding == "utf16be")
    choice.Encoding = TTextEncodingKind::Utf16BE;
  else if (encoding.empty() || encoding == "auto")
    choice.Encoding = exists ? detected.Encoding : TTextEncodingKind::Utf8;
  else
    throw rtl::EArgumentException(rtl::Format(
        "Invalid encoding value \"%s\". Allowed: auto, utf-8, utf-8-bom, utf-16le, utf-16be.", rtl::Trim(AEncoding)));

  // An explicit value beats the encoding's name: "utf-8-bom" with bom=false gives UTF-8 without a
  // mark.
  const std::string bom = rtl::LowerCase(rtl::Trim(ABom));
  if (bom == "true" || bom == "1" || bom == "yes") {
    choice.WithBom = true;
  } else if (bom == "false" || bom == "0" || bom == "no") {
    choice.WithBom = false;
  } else if (bom.empty() || bom == "auto") {
    // The order of these cases matters. A name that asks for the mark comes first, then UTF-16,
    // which gets one in each case, then the existing file's habit, and last the extension.
    // Rewriting a marked UTF-16 file as "utf-8" therefore keeps a mark, now the UTF-8 one.
    if (encoding == "utf-8-bom" || encoding == "utf8bom") choice.WithBom = true;
    else if (choice.Encoding != TTextEncodingKind::Utf8) choice.WithBom = true;
    else if (exists) choice.WithBom = detected.WithBom;
    else {
      // For a file with no predecessor to follow, the extension decides: a new "Main.pas" gets the
      // mark, a new "notes.txt" does not.
      const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(APath));
      choice.WithBom = ext == ".pas" || ext == ".dfm" || ext == ".dpr" || ext == ".dpk" || ext == ".inc";
    }
  } else {
    throw rtl::EArgumentException(
        rtl::Format("Invalid bom value \"%s\". Allowed: auto, true, false.", rtl::Trim(ABom)));
  }
  // Without its mark UTF-16 reads back as UTF-8 garbage, here and in the IDE: refuse rather than write that.
  if (choice.Encoding != TTextEncodingKind::Utf8 && !choice.WithBom)
    throw rtl::EArgumentException(rtl::Format(
        "UTF-16 without a byte order mark (encoding \"%s\", bom \"%s\") cannot be told apart from UTF-8 when the "
        "file is read again. Write it with bom=true (or auto), or choose utf-8.",
        rtl::Trim(AEncoding), rtl::Trim(ABom)));
  return choice;
}

// The bare name stands for the usual form of each encoding: "utf-8" means without a mark,
// "utf-16le" means with one. Only the departure from that is spelled out.
std::string EncodingName(const TEncodingChoice& AChoice) {
  switch (AChoice.Encoding) {
    case TTextEncodingKind::Utf8: return AChoice.WithBom ? "utf-8-bom" : "utf-8";
    case TTextEncodingKind::Utf16LE: return AChoice.WithBom ? "utf-16le" : "utf-16le-no-bom";
    case TTextEncodingKind::Utf16BE: return AChoice.WithBom ? "utf-16be" : "utf-16be-no-bom";
  }
  return "utf-8";
}

void WriteTextWithEncoding(const std::string& APath, const std::string& AText, const TEncodingChoice& AChoice) {
  switch (AChoice.Encoding) {
    case TTextEncodingKind::Utf8:
      rtl::WriteTextFileAtomic(APath, AText, AChoice.WithBom);
      return;
    case TTextEncodingKind::Utf16LE:
    case TTextEncodingKind::Utf16BE:
      // Repeats the rule of ParseEncodingParams for choices built elsewhere. It throws before the
      // write call, so an existing file keeps its content.
      if (!AChoice.WithBom)
        throw rtl::EArgumentException("UTF-16 without a byte order mark cannot be read back - nothing was written.");
      rtl::WriteTextFileAtomic(APath, AText,
                               AChoice.Encoding == TTextEncodingKind::Utf16LE ? rtl::TTextEncoding::Utf16LE
                                                                               : rtl::TTextEncoding::Utf16BE);
      return;
  }
}

std::string ReadTextDetectEncoding(const std::string& APath) { return rtl::ReadTextFile(APath).Text; }

// --- the editor of an open file ---------------------------------------------------------------------------

std::string GetOpenModuleOrError(const std::string& AFile, IntfPtr<ota::IOTAModule>& AModule) {
  AModule = nullptr;
  if (rtl::Trim(AFile).empty()) return "Error: file parameter is required";
  IntfPtr<ota::IOTAModuleServices> services = ModuleServices();
  if (!services) return "Error: IOTAModuleServices not available";
  AModule = services->FindModule(AFile);
  // Only rooted names are expanded. A relative one would be completed with the process's current
  // directory, which need not have anything to do with the project.
  if (!AModule && IsRooted(AFile)) AModule = services->FindModule(rtl::ExpandFileName(AFile));
  if (!AModule) {
    if (IntfPtr<ota::IOTAProject> project = services->GetActiveProject()) {
      // The project reads its item list for each count and each module: asked once, not per step.
      const int count = project->GetModuleCount();
      for (int i = 0; i < count; ++i) {
        IntfPtr<ota::IOTAModuleInfo> info = project->GetModule(i);
        if (!info) continue;
        if (rtl::SameText(rtl::ExtractFileName(info->GetFileName()), AFile) || rtl::SameText(info->GetName(), AFile)) {
          // The project may list a unit that is not open; AModule then stays null and the search
          // below still runs. The loop ends at the first name that fits either way.
          AModule = services->FindModule(info->GetFileName());
          break;
        }
      }
    }
  }
  if (!AModule) {
    // Finds modules outside the active project too. "Main" and "Main.pas" both match an open
    // C:\Other\Main.pas; if several modules share the name, the first one loaded in the list is
    // taken.
    for (int i = 0; i < services->GetModuleCount(); ++i) {
      IntfPtr<ota::IOTAModule> m = services->GetModule(i);
      if (!m) continue;
      const std::string name = rtl::ExtractFileName(m->GetFileName());
      if (rtl::SameText(name, AFile) || rtl::SameText(rtl::ChangeFileExt(name, ""), AFile)) {
        AModule = m;
        break;
      }
    }
  }
  if (AModule) return {};
  return "Error: file is not open in the IDE: " + AFile + " - open it first (editor_open_file)";
}

// Empty means the name may go on to the editor tools. It looks at the extension alone, so the file
// need not exist or be open.
std::string RejectFormFileForEditor(const std::string& AFile) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(rtl::Trim(AFile)));
  if (ext != ".dfm" && ext != ".fmx") return {};
  return "Error: " + AFile +
         " is a form file - the editor_* tools work on source text and would act on the unit (.pas) instead. Use "
         "designer_* for components, properties and events, and designer_get_dfm_text to read the form text.";
}

namespace {

// Returns the first of the module's file editors that supports the interface E, and shows it on
// request. If the module is open but has no such editor, AEditor is null while AModule stays set,
// and the error is AMissing followed by the file name.
template <class E>
std::string GetEditorOrError(const std::string& AFile, IntfPtr<ota::IOTAModule>& AModule, IntfPtr<E>& AEditor,
                             bool AShow, const char* AMissing) {
  AEditor = nullptr;
  std::string error = GetOpenModuleOrError(AFile, AModule);
  if (!error.empty()) return error;
  for (int i = 0; i < AModule->GetModuleFileCount(); ++i) {
    if (IntfPtr<E> editor = AModule->GetModuleFileEditor(i).template As<E>()) {
      AEditor = editor;
      if (AShow) AEditor->Show();
      return {};
    }
  }
  return AMissing + AFile;
}

}  // namespace

std::string GetSourceEditorOrError(const std::string& AFile, IntfPtr<ota::IOTAModule>& AModule,
                                   IntfPtr<ota::IOTASourceEditor>& AEditor, bool AShow) {
  // Both outputs are cleared here because the rejection below returns before GetEditorOrError
  // would do it; a caller's old pointers must not survive a refusal.
  AModule = nullptr;
  AEditor = nullptr;
  std::string error = RejectFormFileForEditor(AFile);
  if (!error.empty()) return error;
  return GetEditorOrError(AFile, AModule, AEditor, AShow, "Error: no source editor for file: ");
}

// Does not reject form file names as the source variant does, since the form is what is wanted
// here.
std::string GetFormEditorOrError(const std::string& AFile, IntfPtr<ota::IOTAModule>& AModule,
                                 IntfPtr<ota::IOTAFormEditor>& AEditor, bool AShow) {
  return GetEditorOrError(AFile, AModule, AEditor, AShow, "Error: file has no form/designer: ");
}

// Checks each of the module's editors, so a change in the form counts as much as one in the
// source. A null module answers false through the loop condition.
bool ModuleHasModifiedEditor(const IntfPtr<ota::IOTAModule>& AModule) {
  for (int i = 0; AModule && i < AModule->GetModuleFileCount(); ++i)
    if (IntfPtr<ota::IOTAEditor> e = AModule->GetModuleFileEditor(i); e && e->GetModified()) return true;
  return false;
}

// Acts on the current module's first source editor and that editor's first view. It returns
// silently if there is no module, source editor or view, so the caller cannot tell whether
// anything moved.
void CenterEditorOnLine(int32_t ALine) {
  IntfPtr<ota::IOTAModuleServices> services = ModuleServices();
  IntfPtr<ota::IOTAModule> module = services ? services->CurrentModule() : nullptr;
  if (!module) return;
  for (int i = 0; i < module->GetModuleFileCount(); ++i) {
    IntfPtr<ota::IOTASourceEditor> editor = module->GetModuleFileEditor(i).As<ota::IOTASourceEditor>();
    if (!editor) continue;
    if (editor->GetEditViewCount() < 1) return;
    if (IntfPtr<ota::IOTAEditView> view = editor->GetEditView(0)) {
      view->Center(ALine, 1);
      view->Paint();
    }
    return;
  }
}

}  // namespace zant::mcp
