// ide_add_breakpoint.
#include "Zant.MCP.Tool.IDEAddBreakpoint.h"

#include <filesystem>

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

namespace zant::mcp {

namespace {

// A relative name is taken against the active project's folder, as the debugger only matches full paths; a name
// that reaches no file would be accepted and never fire. Full paths are taken as given.
bool ResolveBreakpointFile(std::string& AFile, std::string& AError) {
  // On Windows a path is absolute only with a drive or a share: "\src\Unit1.pas" is not, and is
  // resolved below.
  if (std::filesystem::path(AFile).is_absolute()) return true;
  const std::string resolved = ResolvePathAgainstProject(AFile);
  std::string found = win::FindFileIgnoringCase(resolved);
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be queried counts as not found,
  // and so does a folder.
  if (found.empty() || !std::filesystem::is_regular_file(found, ec)) {
    // The folder is fetched only to word the error: it tells a client whether there was no active
    // project or which folder was searched.
    const std::string dir = GetActiveProjectDir();
    AError = "Error: File not found: " + AFile +
             (dir.empty() ? std::string(" (no active project to resolve a relative name against - pass the full path)")
                          : " (relative names are taken against the active project's folder " + dir +
                                " - pass the full path or a name relative to it)");
    return false;
  }
  // AFile changes only on success, so the error above still quotes the name as the caller gave it.
  AFile = found;
  return true;
}

// Arguments and file name are settled first; only the work with the debugger runs on the main
// thread.
TMcpToolResult AddBreakpoint(const std::string&, const std::string&) {
  std::string file = rtl::Trim(GetParamStr("fileName"));
  if (file.empty()) return ToolErrorResult("Error: fileName is required");
  // Lines count from 1, so 0 is outside the accepted range.
  const int32_t line = RequireParamInt("lineNumber", 1, MaxInt);
  if (std::string error; !ResolveBreakpointFile(file, error)) return ToolErrorResult(error);
  const std::string condition = GetParamStr("condition");
  return RunOnMainThread([&]() -> TMcpToolResult {
    try {
      rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
      if (!debugger) return ToolErrorResult("Error: IOTADebuggerServices not available");
      rtl::IntfPtr<ota::IOTASourceBreakpoint> bp = debugger->NewSourceBreakpoint(file, line, nullptr);
      if (!bp) return ToolErrorResult("Error: Failed to create breakpoint");
      // Without a condition no expression is set, and the breakpoint stays unconditional.
      if (!condition.empty()) bp->SetExpression(condition);
      // fileName is the resolved path: "Unit1.pas" comes back with the folder in which it was
      // found.
      return TMcpToolResult(
          rtl::JsonToString(rtl::TJson{{"success", true}, {"fileName", file}, {"lineNumber", line}}));
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
  });
}

}  // namespace

void RegisterIDEAddBreakpoint(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_add_breakpoint";
  def.Description = "Adds a source breakpoint at the specified file and line number";
  // ReadOnly is not set, unlike in the tools that only read, because a call adds to the debugger's
  // breakpoints.
  def.ReturnType = mrtJson;
  def.AddParam("fileName", "Full path of the source file", mptString, true);
  def.AddParam("lineNumber", "Line number where to set the breakpoint", mptInteger, true);
  def.AddParam("condition", "Optional conditional expression for the breakpoint", mptString, false);
  def.Func = AddBreakpoint;
}

}  // namespace zant::mcp
