// editor_get_unit_source.
#include "Zant.MCP.Tool.GetUnitSource.h"

#include "Zant.MCP.Editor.Anchor.h"
#include "Zant.MCP.Editor.ReadGuard.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "Zant.OTAHelper.IDEServices.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// The unit's file on disk: the name against the active project's folder, else a unit of the active project.
std::string ResolveUnitFile(const std::string& AName) {
  // A file found by path wins over a unit of the same name in the project.
  const std::string path = ResolvePathAgainstProject(AName);
  if (rtl::FileExists(path)) return path;
  IntfPtr<ota::IOTAModuleServices> services = plugin::IDEService<ota::IOTAModuleServices>();
  IntfPtr<ota::IOTAProject> project = services ? services->GetActiveProject() : nullptr;
  // An empty result means not found; without an active project there are no units to search.
  if (!project) return {};
  for (int i = 0; i < project->GetModuleCount(); ++i) {
    IntfPtr<ota::IOTAModuleInfo> info = project->GetModule(i);
    if (!info) continue;
    const std::string file = info->GetFileName();
    // Either the file name with its extension or the module's name may match, in any letter case:
    // for a module Main in Main.pas both "main.pas" and "MAIN" do. A match that is missing on disk
    // is passed over and the search goes on.
    if ((rtl::SameText(rtl::ExtractFileName(file), AName) || rtl::SameText(info->GetName(), AName)) &&
        rtl::FileExists(file))
      return file;
  }
  return {};
}

// On the main thread: the text of the open unit's buffer, or else the file on disk to read (empty: none).
TMcpToolResult ReadUnit(const std::string& AName, const std::string& ASessionId, std::string& ADiskFile) {
  IntfPtr<ota::IOTAModule> module;
  // The returned error is dropped on purpose: a unit that is not open is no failure here, it
  // leaves module null and the disk is tried next.
  GetOpenModuleOrError(AName, module);
  for (int i = 0; module && i < module->GetModuleFileCount(); ++i) {
    // The cast gives null for a module file whose editor is not a source editor, so the first
    // source editor supplies the text.
    if (IntfPtr<ota::IOTASourceEditor> editor = module->GetModuleFileEditor(i).As<ota::IOTASourceEditor>()) {
      const std::string text = ReadEditorText(editor);
      // Records the very text that is returned, under the editor's own file name, as AName may be
      // only a part of the path.
      MarkRead(ASessionId, editor->GetFileName(), text);
      return TMcpToolResult(text);
    }
  }
  ADiskFile = ResolveUnitFile(AName);
  if (ADiskFile.empty()) return ErrorResultFromException("Error: File not found: " + AName);
  // This empty result is a placeholder: with ADiskFile set, the caller reads the file and drops
  // it.
  return {};
}

// Works in two phases: ReadUnit on the main thread either finishes the answer or only names a disk
// file, which is then read on the calling thread.
TMcpToolResult GetUnitSource(const std::string&, const std::string& ASessionId) {
  const std::string name = GetParamStr("fileName");
  if (rtl::Trim(name).empty()) return ErrorResultFromException("Error: fileName parameter is required");
  const std::string formError = RejectFormFileForEditor(name);
  if (!formError.empty()) return ErrorResultFromException(formError + " To read the form file from disk, use file_read.");
  std::string file;
  TMcpToolResult result = RunOnMainThread([name, ASessionId, &file] {
    try {
      return ReadUnit(name, ASessionId, file);
    } catch (const std::exception& e) {
      // A file name left set would make the code below read the disk and lose this error.
      file.clear();
      return ErrorResultFromException(std::string("Error: ") + e.what());
    }
  });
  // No file name means that the result is final, be it the buffer's text or an error.
  if (file.empty()) return result;
  // A file that is not open is read here, not on the main thread, and only as large as one answer may be.
  std::string bytes;
  // The two texts are parts of the message for a file over the limit. Such a file is refused, not
  // cut short.
  const TReadBound bound{kMaxWholeFileBytes, "editor_get_unit_source answers; read it in slices with file_read",
                         "nothing was read."};
  const TReadOutcome read = ReadWholeFile(file, bound, bytes);
  // An error about the limit is already a full message and goes out unchanged; any other gets the
  // prefix.
  if (!read.Error.empty())
    return ErrorResultFromException(read.Bounded ? read.Error : "Error: Cannot read file: " + read.Error);
  // The disk gives raw bytes, which have to be decoded; the text from the editor buffer skips this
  // step.
  return TMcpToolResult(rtl::DecodeText(bytes).Text);
}

}  // namespace

void RegisterGetUnitSource(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_get_unit_source";
  def.Description =
      "Returns the source code of a specific unit by file name or path. Reads from IDE buffer if open, otherwise "
      "reads directly from disk. Supports .pas, .dpr, .dpk and other text files. Preferred over file_read for source "
      "files - always reflects unsaved editor changes. Registers the file as read for this session (which the "
      "editing tools require) ONLY when it was read from the IDE buffer, i.e. when it is open. A copy read from "
      "disk does not count - it is not the content an edit would be applied to. So if you intend to EDIT a file "
      "that is not open, do not start here: editor_open_file, then editor_get_lines_range, then edit. Returns the "
      "raw source without line numbers; use editor_get_lines_range when you want the lines anchored to their "
      "numbers.";
  def.ReadOnly = true;
  def.ReturnType = mrtString;
  def.AddParam("fileName", "File name or full path of the unit to read", mptString, true);
  def.Func = GetUnitSource;
}

}  // namespace zant::mcp
