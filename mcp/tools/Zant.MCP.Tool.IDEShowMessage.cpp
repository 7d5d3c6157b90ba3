// ide_show_message.
#include "Zant.MCP.Tool.IDEShowMessage.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// The longest line the tool adds, prefix included: the Messages window shows it whole, and a flood of long lines
// cannot fill the IDE's memory.
constexpr size_t kMaxLineChars = 8192;

// Builds the line "[prefix] message" and adds it to the Messages window. The length is checked
// first on the calling thread, so an oversized line never reaches the IDE.
TMcpToolResult ShowMessage(const std::string&, const std::string&) {
  const std::string lMsg = GetParamStr("message");
  std::string lPrefix = GetParamStr("prefix");
  // An omitted and an empty prefix are treated alike, so the brackets are never empty.
  if (lPrefix.empty()) lPrefix = "MCP";
  // Counted in UTF-16 units, not in bytes of the string. The default prefix takes 6 with brackets
  // and space, so a message of 8186 just fits and one of 8187 is refused.
  if (const size_t length = rtl::Utf16Length("[" + lPrefix + "] " + lMsg); length > kMaxLineChars)
    return ToolErrorResult("Error: the message line \"[prefix] message\" would be " + std::to_string(length) +
                           " characters long, more than the " + std::to_string(kMaxLineChars) +
                           " ide_show_message adds - nothing was shown. Send a shorter message, or several.");
  return RunOnMainThread([&] {
    TMcpToolResult lResult;
    try {
      auto messages = plugin::IDEService<ota::IOTAMessageServices>();
      if (!messages) return ToolErrorResult("IOTAMessageServices not available");
      // Brings up the Messages view before the line is added. The result is ignored, so the
      // message is added even if the action is not found.
      ExecuteIdeAction("ViewMessagesCommand");
      messages->AddTitleMessage("[" + lPrefix + "] " + lMsg);
      lResult = TMcpToolResult(rtl::JsonToString(rtl::TJson{{"success", true}}));
    } catch (const std::exception& e) {
      lResult = ToolErrorResult(ExceptionText(e));
    }
    return lResult;
  });
}

}  // namespace

void RegisterIDEShowMessage(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_show_message";
  def.Description = "Adds a message to the IDE Messages window";
  def.ReturnType = mrtJson;
  def.AddParam("message", "The message text to display", mptString, true);
  def.AddParam("prefix", "Optional prefix/group for the message (default: MCP)", mptString, false);
  def.Func = ShowMessage;
}

}  // namespace zant::mcp
