// ide_dialog_click.
#include "Zant.MCP.Tool.IDEDialogClick.h"

#include <cmath>
#include <cstdlib>

#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Window.Observer.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// A window handle as a client writes it: a whole number, or one with a fraction (truncated); 0 when none.
int64_t ParseHandle(const std::string& AText) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so a value left from an
  // earlier call would look like a failure.
  errno = 0;
  const long long whole = std::strtoll(AText.c_str(), &end, 10);
  // The whole text has to be used up: "123" returns here, while "123abc" goes on and ends as 0.
  if (errno == 0 && end && *end == '\0') return whole;
  // Only a text with a dot gets the second try, so "1e5" and a whole number too large for 64 bits
  // give 0.
  if (AText.find('.') == std::string::npos) return 0;
  end = nullptr;
  const double value = std::strtod(AText.c_str(), &end);
  // The bound lies just below 2^63, about 9.223e18: casting a larger double to int64_t would be
  // undefined. "1234.7" passes and becomes 1234.
  if (!end || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 9.2e18) return 0;
  return static_cast<int64_t>(std::trunc(value));
}

// Win32 only: the click is posted, so the call never waits for the modal loop it ends.
TMcpToolResult DialogClick(const std::string&, const std::string&) {
  const std::string button = rtl::Trim(GetParamStr("button"));
  if (button.empty())
    return ToolErrorResult("Parameter \"button\" is required - see ide_get_dialogs for the available captions.");
  // Read as text, because ParseHandle takes 64-bit values and fractions.
  const std::string handleText = rtl::Trim(GetParamStr("handle"));
  int64_t handle = 0;
  if (!handleText.empty()) {
    handle = ParseHandle(handleText);
    // 0 is ParseHandle's mark for failure, so a handle given as "0" is refused as well.
    if (handle == 0) return ToolErrorResult("Parameter \"handle\" is not a valid window handle: " + handleText);
  } else {
    // Without a handle the target is whatever dialog blocks the IDE at this moment; if there is
    // none, the call fails and does not guess a window.
    TDialogInfo blocking;
    if (FindModalDialog(blocking) && blocking.Handle)
      handle = static_cast<int64_t>(reinterpret_cast<uintptr_t>(blocking.Handle));
    else
      return ToolErrorResult(
          "No dialog is currently blocking the IDE - pass \"handle\" explicitly (see ide_get_dialogs).");
  }
  std::string error;
  if (!ClickDialogButton(reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)), button, error))
    return ToolErrorResult(error);
  // handle is the window really used, so a client that passed none learns which dialog was chosen.
  // Success means that the click was posted, not that the dialog has closed.
  const rtl::TJson json{
      {"clicked", button},
      {"handle", handle},
      {"note", "Click posted. The dialog closes asynchronously; a tool call that was blocked by it resumes on its own."}};
  return TMcpToolResult(json.dump(2));
}

}  // namespace

void RegisterIDEDialogClick(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_dialog_click";
  def.Description =
      "Clicks a button in an IDE dialog - the way to answer a modal dialog that is blocking the IDE. Get the exact "
      "button captions from ide_get_dialogs first; they follow the IDE language (a German IDE says "
      "\"Ja\"/\"Nein\"/\"Abbrechen\", not \"Yes\"/\"No\"/\"Cancel\"). The click is posted, not executed "
      "synchronously, so the call returns immediately while the dialog closes a moment later; the tool call that "
      "was blocked resumes on its own. Works while the IDE is blocked (pure Win32, never touches the main thread). "
      "Only windows of the IDE process can be targeted.";
  def.Destructive = true;
  def.ReturnType = mrtJson;
  def.AddParam("button",
               "Exact caption of the button, as reported by ide_get_dialogs. Case-insensitive; the accelerator \"&\" "
               "may be omitted.",
               mptString, true);
  def.AddParam("handle",
               "Window handle of the dialog (from ide_get_dialogs). Omit to target the dialog that is currently "
               "blocking the IDE.",
               mptInteger, false);
  // Registered without RunOnMainThread, and it has to stay so: a call handed to the main thread
  // could wait for the very dialog it is meant to close.
  def.Func = DialogClick;
}

}  // namespace zant::mcp
