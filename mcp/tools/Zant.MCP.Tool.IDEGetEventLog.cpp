// ide_get_event_log.
#include "Zant.MCP.Tool.IDEGetEventLog.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tool.MessageView.Helper.h"
#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "vcl/Forms.h"

namespace zant::mcp {

namespace {

// Returns a stretch of the debugger's Event Log, counted from the newest line. The parameters are
// read first; the lambda given to JsonOnMainThread then finds the log's tree, reads its lines,
// cuts the slice and fills lJson, or sets lError and returns early. It captures limit and offset
// by reference, so it must have finished before GetEventLog returns.
TMcpToolResult GetEventLog(const std::string&, const std::string&) {
  const int32_t lLimit = GetParamInt("limit", 200, 0, MaxInt);
  const int32_t lOffset = GetParamInt("offset", 0, 0, MaxInt);
  return JsonOnMainThread([&](rtl::TJson& lJson, std::string& lError) {
    vcl::TComponent* tree = FindEventLogTree(lError);
    // FindEventLogTree receives lError to explain a null result, so no message is set here.
    if (!tree) return;
    std::vector<std::string> lines;
    // The complete log is read before slicing, so the cost grows with the log's length and not
    // with the limit.
    if (!ReadMessageViewLines(tree, lines)) {
      lError = "RTTI access failed on TDebugLogView.LogTree";
      return;
    }
    // By the tool's paging rule, 500 lines with offset 100 and limit 200 skip the newest 100 and
    // give indexes 200 to 399, oldest first.
    const TTailSlice slice = TailSlice(static_cast<int64_t>(lines.size()), lLimit, lOffset);
    lJson["component"] = tree->Name();
    lJson["totalLines"] = lines.size();
    lJson["offset"] = lOffset;
    lJson["limit"] = lLimit;
    lJson["returnedLines"] = slice.Count();
    lJson["hasMore"] = slice.HasMore();
    lJson["lines"] = SliceLines(lines, slice);
  });
}

}  // namespace

void RegisterIDEGetEventLog(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_event_log";
  def.Description =
      "Returns the text content of the IDE \"Ereignisse\" (Event Log) window as structured JSON. This is where "
      "OutputDebugString output and debugger events (module load, thread events, exceptions) land while a program "
      "runs under the Delphi debugger. Uses RTTI on TDebugLogView.LogTree (TVirtualStringTree) since OTA has no API "
      "for this. Pagination is tail-based: \"limit\" counts from the END (newest first), \"offset\" skips N lines "
      "from the end. Default limit 200 returns the 200 most recent lines. Lines within a slice are returned in "
      "chronological order.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("limit", "Max lines, counted from the END (newest first). Pass 0 for all lines. Default: 200",
               mptInteger, false);
  def.AddParam("offset",
               "Skip N lines from the end (for paging back through history). Default: 0 (start from the newest)",
               mptInteger, false);
  def.Func = GetEventLog;
}

}  // namespace zant::mcp
