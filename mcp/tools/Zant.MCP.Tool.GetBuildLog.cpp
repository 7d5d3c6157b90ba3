// project_get_build_log: one page of the last compile's build log, counted from its end.
#include "Zant.MCP.Tool.GetBuildLog.h"

#include <climits>

#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Empty text keeps the default; anything but a whole number from 0 to the 32-bit maximum is refused.
std::string ReadNonNegativeIntArg(const std::string& AName, int32_t& AValue) {
  // Trimmed first, so an argument of blanks alone counts as not given and leaves AValue as the
  // caller set it.
  const std::string text = rtl::Trim(GetParamStr(AName));
  if (text.empty()) return {};
  // 2147483647 has ten digits, so this cap keeps std::stoll from overflowing and throwing. A sign
  // or a dot fails the digit test: "-1" is refused there, while "9999999999" passes it and is
  // refused by the comparison with INT_MAX.
  bool digits = text.size() <= 10;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits && std::stoll(text) <= INT_MAX) {
    AValue = static_cast<int32_t>(std::stoll(text));
    return {};
  }
  return rtl::Format("%s must be an integer >= 0 (got \"%s\")", AName, text);
}

TMcpToolResult BuildLogPage(int32_t AMaxLines, int32_t AOffset) {
  rtl::IntfPtr<IMain> main = CurrentMain();
  if (!main) return ToolErrorResult("Error: Main not available");
  const std::string log = main->GetBuildLog();
  std::vector<std::string> lines;
  // A CR LF at the very end adds no empty last line, as start then equals the log's size and the
  // loop stops.
  for (size_t start = 0; start < log.size();) {
    const size_t at = log.find("\r\n", start);
    if (at == std::string::npos) {
      lines.push_back(log.substr(start));
      break;
    }
    lines.push_back(log.substr(start, at - start));
    start = at + 2;
  }
  const int64_t count = static_cast<int64_t>(lines.size());
  // An offset beyond the first line gives 0 here, so the page is empty and fromLine and toLine are
  // both 0.
  const int64_t end = std::max<int64_t>(0, count - AOffset);
  int64_t start = 0;
  // start stays 0 when AMaxLines is 0 (the whole log) or when fewer lines than asked for are left.
  if (AMaxLines > 0 && end - AMaxLines > 0) start = end - AMaxLines;
  std::string content;
  for (int64_t i = start; i < end; ++i) content += (i > start ? "\r\n" : "") + lines[static_cast<size_t>(i)];
  rtl::TJson j{{"content", content},
               {"lineCount", count},
               {"fromLine", start < end ? start + 1 : 0},
               {"toLine", start < end ? end : 0},
               {"offset", AOffset},
               {"truncated", start > 0 || end < count}};
  return TMcpToolResult(rtl::JsonToString(j));
}

TMcpToolResult GetBuildLog(const std::string&, const std::string&) {
  int32_t maxLines = 100, offset = 0;
  // The first bad argument decides the error, and both are checked before the main thread is
  // involved.
  std::string error = ReadNonNegativeIntArg("maxLines", maxLines);
  if (error.empty()) error = ReadNonNegativeIntArg("offset", offset);
  if (!error.empty()) return ToolErrorResult("Error: " + error);
  return RunOnMainThread([&] { return BuildLogPage(maxLines, offset); });
}

}  // namespace

void RegisterGetBuildLog(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "project_get_build_log";
  def.Description =
      "Returns the raw MSBuild log of the last compilation - by default its END: maxLines counts from the last line, "
      "because the result and any errors stand at the end, while the start is the dcc32 command line with the full "
      "search path. fromLine/toLine name the part returned (1-based), lineCount the whole log, truncated whether "
      "anything was left out; offset skips lines from the end to page backwards. Call after project_compile (or set "
      "includeBuildLog=true on project_compile to embed the full log).";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  // The defaults named in these texts are set in GetBuildLog, so a change there must be made here
  // too.
  def.AddParam("maxLines",
               "Number of lines to return, counted from the END of the log (default: 100, 0 = the whole log).",
               mptInteger, false);
  def.AddParam("offset",
               "Lines to skip from the end before taking maxLines (default: 0) - to page backwards through a long log.",
               mptInteger, false);
  def.Func = GetBuildLog;
}

}  // namespace zant::mcp
