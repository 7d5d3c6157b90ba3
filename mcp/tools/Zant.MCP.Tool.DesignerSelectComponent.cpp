// designer_select_component.
#include "Zant.MCP.Tool.DesignerSelectComponent.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Selects one component in the designer of the given form and answers with its name. Both
// parameters are read first and copied into the task, which then finds the form editor, looks up
// the component and selects it. Each of these steps can fail with its own message, and a later one
// is not tried after a failure.
TMcpToolResult SelectComponent(const std::string&, const std::string&) {
  const std::string name = GetParamStr("componentName");
  const std::string file = GetParamStr("file");
  return RunTextBody([=]() -> TMcpToolResult {
    IntfPtr<ota::IOTAModule> module;
    IntfPtr<ota::IOTAFormEditor> form;
    const std::string error = GetFormEditorOrError(file, module, form, true);
    if (!error.empty()) return ErrorTextResult(error);
    // An empty name stands for the form, data module or frame itself, so the lookup also covers
    // the root.
    IntfPtr<ota::IOTAComponent> component = ResolveComponent(form, name);
    if (!component) return ErrorTextResult("Error: Component not found: " + name);
    std::string shown = name;
    // Prefers the component's own name, which gives the caller the declared spelling and a real
    // name when the parameter was empty.
    if (vcl::TComponent* handle = component->GetComponentHandle()) shown = handle->Name();
    // False means the component replaces the present selection instead of joining it, so repeating
    // the call ends in the same state.
    if (!component->Select(false)) return ErrorTextResult("Error: Could not select " + shown);
    return TMcpToolResult("Selected: " + shown);
  });
}


}  // namespace

void RegisterDesignerSelectComponent(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_select_component";
  def.Description = "Selects a component by name in the form given by the \"file\" parameter";
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.AddParam("file", "Full path or unit name of the form's .pas (must be open in the designer). Required.",
               mptString, true);
  def.AddParam("componentName",
               "Name of the component to select (e.g. \"Button1\"). Empty/omitted = the form/datamodule/frame root "
               "itself.",
               mptString, false);
  def.Func = SelectComponent;
}


}  // namespace zant::mcp
