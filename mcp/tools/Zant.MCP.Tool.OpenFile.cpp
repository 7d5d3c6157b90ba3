// editor_open_file.
#include "Zant.MCP.Tool.OpenFile.h"

#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Opens a file in the IDE editor after ruling out the targets that would block or overload it.
// OpenFile, the handler, resolves the name and then checks for special files, folders, missing
// files and excessive size, in that order; each failure returns before the IDE is asked for
// anything. Only then does RunOnMainThread run OpenInIde, which opens the path and brings its
// module to the front.
TMcpToolResult OpenInIde(const std::string& APath) {
  IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>();
  if (!actions) return ErrorResultFromException("Error: IOTAActionServices not available");
  if (!actions->OpenFile(APath)) return ErrorResultFromException("Error: Could not open file: " + APath);
  // Showing the module is an extra: the file is open by now, so a missing service or module still
  // counts as success.
  if (IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>())
    if (IntfPtr<ota::IOTAModule> module = modules->FindModule(APath)) module->Show();
  return TMcpToolResult("Opened: " + APath);
}

TMcpToolResult OpenFile(const std::string&, const std::string&) {
  const std::string name = GetParamStr("fileName");
  // Trimming serves only this test; the name goes on as it was given.
  if (rtl::Trim(name).empty()) return ErrorResultFromException("Error: fileName parameter is required");
  // From here on the checks, the messages and the IDE work with the resolved path, not with the
  // caller's text.
  const std::string path = ResolvePathAgainstProject(name);
  // The IDE would wait on the main thread for a FIFO to be written, or read a device without end.
  if (std::string refusal = NotRegularFileError(path, "nothing was opened."); !refusal.empty())
    return ErrorResultFromException(refusal);
  // A folder gets its own message, ahead of the existence check.
  if (std::string refusal = FolderError(path, "editor_open_file opens files. Nothing was opened."); !refusal.empty())
    return ErrorResultFromException(refusal);
  if (!rtl::FileExists(path)) {
    std::string text = "Error: File not found: " + path;
    // The caller's text is added only when resolving changed more than its case, to show where a
    // relative name led.
    if (!rtl::SameText(path, name)) text += " (resolved from \"" + name + "\")";
    return ErrorResultFromException(text);
  }
  // The IDE reads what it opens whole, on its main thread, where every other call waits meanwhile.
  if (const int64_t size = rtl::FileSize(path); size > kMaxWholeFileBytes)
    return ErrorResultFromException("Error: " + path + " holds " + std::to_string(size) + " bytes, more than the " +
                                    std::to_string(kMaxWholeFileBytes / (1024 * 1024)) +
                                    " MiB the IDE opens in its editor. Nothing was opened. Read it in slices with "
                                    "file_read.");
  // The path is captured by value, so the queued work does not depend on this function's locals.
  return RunOnMainThread([path] { return OpenInIde(path); });
}

}  // namespace

void RegisterOpenFile(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "editor_open_file";
  def.Description =
      "Opens a file in the Delphi IDE editor and brings it to focus. Supports any file type the IDE can open (.pas, "
      ".dfm, .dpr, .md, etc.). Returns the path that was opened - no content: opening a file does NOT count as "
      "reading it for the editing tools. To edit a file that is not open: editor_open_file, then "
      "editor_get_lines_range, then edit.";
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.AddParam("fileName", "Full path of the file to open, or a path relative to the active project directory.",
               mptString, true);
  def.Func = OpenFile;
}

}  // namespace zant::mcp
