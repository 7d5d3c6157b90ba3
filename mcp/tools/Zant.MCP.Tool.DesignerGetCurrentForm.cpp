// designer_get_current_form.
#include "Zant.MCP.Tool.DesignerGetCurrentForm.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "Zant.OTAHelper.IDEServices.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Reports which form belongs to the module active in the IDE, as a small JSON object. The
// registered tool definition points at this function, which walks from the module services to the
// current module, its form editor and the root component. Each missing link ends the walk with its
// own error text instead of a partial result. The tool takes no parameters, so its answer depends
// on what is active at the time of the call.
TMcpToolResult GetCurrentForm(const std::string&, const std::string&) {
  return RunJsonBody([](std::string& AError) -> rtl::TJson {
    IntfPtr<ota::IOTAModuleServices> services = plugin::IDEService<ota::IOTAModuleServices>();
    if (!services) return AError = "Error: IOTAModuleServices not available", rtl::TJson();
    IntfPtr<ota::IOTAModule> module = services->CurrentModule();
    if (!module) return AError = "Error: No module active", rtl::TJson();
    IntfPtr<ota::IOTAFormEditor> form;
    // Ends at the first file editor that is also a form editor; a null editor or a plain source
    // editor is passed over.
    for (int i = 0; i < module->GetModuleFileCount() && !form; ++i)
      if (IntfPtr<ota::IOTAEditor> e = module->GetModuleFileEditor(i)) form = e.As<ota::IOTAFormEditor>();
    if (!form) return AError = "Error: No form designer found for current module", rtl::TJson();
    IntfPtr<ota::IOTAComponent> root = form->GetRootComponent();
    if (!root) return AError = "Error: No root component", rtl::TJson();
    // A root without a component handle still gives a result, with an empty formName and a
    // componentCount of 0.
    vcl::TComponent* handle = root->GetComponentHandle();
    return rtl::TJson{{"formName", handle ? handle->Name() : std::string()},
                      {"formType", root->GetComponentType()},
                      {"fileName", module->GetFileName()},
                      {"componentCount", handle ? handle->ComponentCount() : 0}};
  }, "Error: ");
}


}  // namespace

void RegisterDesignerGetCurrentForm(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_get_current_form";
  def.Description =
      "Returns information about the currently active form designer (form name, file name, component count)";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.Func = GetCurrentForm;
}


}  // namespace zant::mcp
