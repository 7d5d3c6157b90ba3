// ide_get_dialogs.
#include "Zant.MCP.Tool.IDEGetDialogs.h"

#include "Zant.MCP.Window.Observer.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

// Reports the dialogs open in the IDE and whether one blocks it. GetDialogsTool works on the
// calling thread: it asks FindModalDialog for the blocker, then GetDialogs for the list, and
// DialogToJson shapes each entry. These are two separate looks at the windows, so a dialog that
// opens or closes in between can make them disagree. Handles are written as the same kind of
// number in both places, which lets a client find the blocker in the list.
rtl::TJson DialogToJson(const TDialogInfo& ADialog) {
  rtl::TJson buttons = rtl::TJson::array();
  for (const TDialogButton& b : ADialog.Buttons) {
    rtl::TJson button{{"caption", b.Caption}, {"enabled", b.Enabled}, {"default", b.IsDefault}};
    // A plain button carries neither "kind" nor "checked". Whatever is neither a button nor a
    // check box is labelled "radio", so a new dck value would need its own case here.
    if (b.Kind != dckButton) {
      button["kind"] = b.Kind == dckCheckBox ? "checkbox" : "radio";
      button["checked"] = b.Checked;
    }
    buttons.push_back(std::move(button));
  }
  // JSON has no pointer type, so the handle becomes a number. Going through uintptr_t keeps it
  // unsigned on the way to 64 bits: in a 32-bit process 0xFFFF0001 becomes 4294901761 and not a
  // negative value.
  rtl::TJson j{{"handle", static_cast<int64_t>(reinterpret_cast<uintptr_t>(ADialog.Handle))},
               {"class", ADialog.WindowClass},
               {"title", ADialog.Title},
               {"modal", ADialog.Modal},
               {"enabled", ADialog.Enabled},
               {"left", ADialog.Left},
               {"top", ADialog.Top},
               {"width", ADialog.Width},
               {"height", ADialog.Height},
               {"texts", ADialog.Texts}};
  // The key is present only when there is a note, so clients must treat it as optional.
  if (!ADialog.TextsNote.empty()) j["textsNote"] = ADialog.TextsNote;
  j["buttons"] = std::move(buttons);
  return j;
}

// Win32 only: it must answer while a modal loop holds the main thread.
TMcpToolResult GetDialogsTool(const std::string&, const std::string&) {
  const bool all = GetParamBool("all", false);
  TDialogInfo blocking;
  const bool blocked = FindModalDialog(blocking);
  rtl::TJson json{{"blocked", blocked}};
  if (blocked) {
    // A blocked IDE does not guarantee a handle. Without one the answer carries a note in place of
    // blockingHandle, since a 0 could be mistaken for a window.
    if (blocking.Handle) json["blockingHandle"] = static_cast<int64_t>(reinterpret_cast<uintptr_t>(blocking.Handle));
    else
      json["note"] = "The IDE main window is disabled but the responsible window could not be identified. Retry with "
                     "all=true.";
  }
  rtl::TJson dialogs = rtl::TJson::array();
  // The filter reaches only this list; the blocked verdict above is the same for either value of
  // "all".
  for (const TDialogInfo& d : GetDialogs(all)) dialogs.push_back(DialogToJson(d));
  json["dialogs"] = std::move(dialogs);
  return TMcpToolResult(json.dump(2));
}

}  // namespace

void RegisterIDEGetDialogs(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_dialogs";
  def.Description =
      "Lists the dialogs currently open in the Delphi IDE with their visible texts and clickable buttons, and reports "
      "whether one of them is blocking the IDE. Call it when another tool answered with \"dialogOpen\": true, or when "
      "a call is taking suspiciously long, then answer the dialog with ide_dialog_click. It reads windows purely via "
      "Win32 and never touches the IDE main thread, so it still works WHILE a modal dialog blocks the IDE - unlike "
      "ide_get_open_windows, which would hang in exactly that situation. Each button has \"caption\", \"enabled\" "
      "and \"default\"; check boxes and radio buttons also carry \"kind\" (\"checkbox\"/\"radio\") and \"checked\" "
      "(0 = clear, 1 = set, 2 = indeterminate) - ide_dialog_click toggles them by caption too (for example \"Ignore "
      "this exception type\" in the debugger exception dialog). \"texts\" holds the texts of the windowed controls "
      "first, then the captions of windowless controls: the question of a TMessageForm held in a TLabel, the text of "
      "a plain Win32 dialog of class \"#32770\", the exception class and message of TExceptionNotificationDlg. Read "
      "the text before answering: with buttons like Yes/No/Cancel only the text tells you which one is harmless. "
      "Limitation: windowless controls are read, never driven, and owner-drawn captions stay invisible.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("all",
               "Include non-modal top-level windows (floating tool windows, undocked views) as well. Default: false - "
               "only windows that actually block the IDE.",
               mptBoolean, false);
  def.Func = GetDialogsTool;
}

}  // namespace zant::mcp
