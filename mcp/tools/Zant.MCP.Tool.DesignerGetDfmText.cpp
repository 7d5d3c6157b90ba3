// designer_get_dfm_text.
#include "Zant.MCP.Tool.DesignerGetDfmText.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Returns a form's DFM as plain text without changing the form. The registered function reads the
// "file" parameter, finds the module and its form editor, and has the form's resource turned into
// text. A failure in either step comes back as an error result, never as DFM text.
TMcpToolResult GetDfmText(const std::string&, const std::string&) {
  const std::string file = GetParamStr("file");
  return RunTextBody([file]() -> TMcpToolResult {
    IntfPtr<ota::IOTAModule> module;
    IntfPtr<ota::IOTAFormEditor> form;
    // The last argument is false, unlike in the tools that need the designer in front, so the
    // current view stays as it is.
    const std::string error = GetFormEditorOrError(file, module, form, false);
    if (!error.empty()) return ErrorTextResult(error);
    std::string readError;
    std::string text = ReadFormResourceText(form, readError);
    if (!readError.empty()) return ErrorTextResult("Error: " + readError);
    return TMcpToolResult(std::move(text));
  });
}

}  // namespace

void RegisterDesignerGetDfmText(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_get_dfm_text";
  def.Description =
      "Returns the DFM source text of the form given by the \"file\" parameter. Works regardless of whether "
      "designer or code view is active.";
  def.ReadOnly = true;
  def.ReturnType = mrtString;
  def.AddParam("file", "Full path or unit name of the form's .pas (must be open in the designer). Required.",
               mptString, true);
  def.Func = GetDfmText;
}

}  // namespace zant::mcp
