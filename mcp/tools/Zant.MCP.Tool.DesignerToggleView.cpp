// designer_toggle_view.
#include "Zant.MCP.Tool.DesignerToggleView.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Brings a module's form designer or source editor to the front. The view argument is checked
// first; the body then finds the open module, walks its file editors and shows the first one that
// supports the wanted interface.
TMcpToolResult ToggleView(const std::string&, const std::string&) {
  const std::string file = GetParamStr("file");
  // Lower-cased once here, so "Form" and "CODE" are accepted and the comparisons below can be
  // exact.
  const std::string view = rtl::LowerCase(GetParamStr("view"));
  if (view != "form" && view != "code") return ErrorTextResult("Error: view must be \"form\" or \"code\"");
  return RunTextBody([=]() -> TMcpToolResult {
    IntfPtr<ota::IOTAModule> module;
    const std::string error = GetOpenModuleOrError(file, module);
    if (!error.empty()) return ErrorTextResult(error);
    const bool form = view == "form";
    // A module can have several editors, and the kind of each is told by which interface it
    // answers to, not by its position or file name. Null entries are skipped.
    for (int i = 0; i < module->GetModuleFileCount(); ++i) {
      IntfPtr<ota::IOTAEditor> editor = module->GetModuleFileEditor(i);
      if (!editor || !(form ? static_cast<bool>(editor.As<ota::IOTAFormEditor>())
                            : static_cast<bool>(editor.As<ota::IOTASourceEditor>())))
        continue;
      editor->Show();
      return TMcpToolResult(std::string(form ? "Switched to form view: " : "Switched to code view: ") +
                            rtl::ExtractFileName(editor->GetFileName()));
    }
    // Reached when no editor of the wanted kind exists, for example "form" on a unit without a
    // form.
    return ErrorTextResult(form ? "Error: No form editor found" : "Error: No source editor found");
  });
}


}  // namespace

void RegisterDesignerToggleView(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_toggle_view";
  def.Description =
      "Switches between Form Designer and Code Editor for the file given by the \"file\" parameter. Pass \"form\" to "
      "show the designer, \"code\" to show the source editor.";
  def.ReturnType = mrtString;
  def.AddParam("file", "Full path or unit name of the target file (must be open in the IDE). Required.", mptString,
               true);
  def.AddParam("view", "Target view: \"form\" for designer, \"code\" for source editor", mptString, true);
  def.Func = ToggleView;
}


}  // namespace zant::mcp
