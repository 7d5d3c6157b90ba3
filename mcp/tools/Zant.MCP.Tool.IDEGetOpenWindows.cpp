// ide_get_open_windows.
#include "Zant.MCP.Tool.IDEGetOpenWindows.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "vcl/Forms.h"

namespace zant::mcp {

namespace {

// Lists the forms that the VCL Screen object knows, hidden ones included, with their names,
// visibility and bounds. The loop runs on the main thread and has no error of its own to report,
// so the second lambda parameter stays unnamed.
TMcpToolResult GetOpenWindows(const std::string&, const std::string&) {
  return JsonOnMainThread([](rtl::TJson& lJson, std::string&) {
    rtl::TJson windows = rtl::TJson::array();
    // Without a Screen object the loop does not start and the answer is an empty list.
    for (int i = 0; vcl::Screen && i < vcl::Screen->FormCount(); ++i) {
      try {
        vcl::TCustomForm* f = vcl::Screen->Forms(i);
        if (!f) continue;
        // The entry is complete before it is appended, so a getter that throws leaves no
        // half-filled window behind.
        windows.push_back({{"className", f->ClassName()}, {"caption", f->Caption()}, {"name", f->Name()},
                           {"visible", f->Visible()},     {"width", f->Width()},     {"height", f->Height()},
                           {"left", f->Left()},           {"top", f->Top()}});
      } catch (const std::exception&) {
        // A form that cannot be read is left out; the others still come back.
      }
    }
    lJson["windows"] = std::move(windows);
  });
}

}  // namespace

void RegisterIDEGetOpenWindows(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_open_windows";
  def.Description = "Returns a list of all currently open windows/forms in the Delphi IDE";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.Func = GetOpenWindows;
}

}  // namespace zant::mcp
