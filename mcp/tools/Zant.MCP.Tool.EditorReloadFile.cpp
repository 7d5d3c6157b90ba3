// editor_reload_file.
#include "Zant.MCP.Tool.EditorReloadFile.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Replaces the editor content of an open file with what is on disk. ReloadFile validates and
// resolves the path on the calling thread, then runs Reload on the main thread, which needs the
// IDE's module and action services. Each failed step returns its own error result, and the reload
// call comes last, so a refused request leaves the editor content alone.
TMcpToolResult Reload(const std::string& APath) {
  IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>();
  if (!modules) return ToolErrorResult("IOTAModuleServices not available");
  // Reloading needs a module that is already open; a closed file is refused with a pointer to the
  // tool that opens it.
  if (!modules->FindModule(APath))
    return ToolErrorResult("File is not open in the IDE: " + APath + ". Use editor_open_file first.");
  IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>();
  if (!actions) return ToolErrorResult("IOTAActionServices not available");
  if (!actions->ReloadFile(APath)) return ToolErrorResult("File could not be reloaded: " + APath);
  return JsonResult(rtl::TJson{{"file", APath}, {"reloaded", true}});
}

// Checks the argument and the disk before the main thread is involved. Exceptions from the IDE
// calls are turned into error results inside the lambda.
TMcpToolResult ReloadFile(const std::string&, const std::string&) {
  const std::string arg = GetParamStr("fileName");
  // Trimming serves the blank test alone; the path is resolved from the argument as it was sent.
  if (rtl::Trim(arg).empty()) return ToolErrorResult("fileName parameter is required");
  const std::string path = ResolvePathAgainstProject(arg);
  if (!rtl::FileExists(path)) return ToolErrorResult("File not found: " + path);
  return RunOnMainThread([&] {
    try {
      return Reload(path);
    } catch (const std::exception& e) {
      return ToolErrorResult(e.what());
    }
  });
}

}  // namespace

void RegisterEditorReloadFile(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_reload_file";
  def.Description =
      "Reloads a file in the IDE from disk, discarding any unsaved editor changes. The file must already be open in "
      "the IDE. Useful after external modifications (for example file_write on a file that was closed, then "
      "re-opened). WARNING: Does not prompt to save - unsaved changes are lost. CAUTION: Reloading Delphi source "
      "files (.pas) after external writes can corrupt the IDE's internal uses-clause cache, leading to mangled unit "
      "names on next save. Prefer IDE editor tools (editor_replace_block, editor_insert_block) over external write "
      "+ reload.";
  // A second call with the same file on disk ends in the same editor content.
  def.Idempotent = true;
  // It throws away unsaved edits: clients must be able to tell before they call it.
  def.Destructive = true;
  def.ReturnType = mrtJson;
  def.AddParam("fileName", "Full path of the file to reload", mptString, true);
  def.Func = ReloadFile;
}

}  // namespace zant::mcp
