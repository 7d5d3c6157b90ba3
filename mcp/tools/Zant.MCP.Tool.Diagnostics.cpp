// delphi_diagnostics: the Error Insight diagnostics of one open unit, without building anything.
#include "Zant.MCP.Tool.Diagnostics.h"

#include "Zant.MCP.CodeIntel.Helper.h"
#include "Zant.MCP.Files.Helper.h"
#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Strings.h"
#include "toolsapi/CodeInsight.h"
#include "toolsapi/EditorServices.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// The module itself, else the module of the edit buffer open for its file; nil when neither answers errors.
IntfPtr<ota::IOTAModuleErrors> ErrorSourceOf(const IntfPtr<ota::IOTAModule>& AModule, const std::string& AFileName,
                                             std::string& AVia) {
  // AVia records which route answered and is written only on success, so the caller's empty string
  // remains when both routes fail.
  if (IntfPtr<ota::IOTAModuleErrors> direct = AModule.As<ota::IOTAModuleErrors>()) {
    AVia = "module";
    return direct;
  }
  IntfPtr<ota::IOTAEditorServices> editors = plugin::IDEService<ota::IOTAEditorServices>();
  IntfPtr<ota::IOTAEditBufferIterator> buffers;
  // Without editor services or an iterator there is no second route, and the result is the same as
  // for no match.
  if (!editors || !editors->GetEditBufferIterator(buffers) || !buffers) return nullptr;
  for (int i = 0; i < buffers->GetCount(); ++i) {
    IntfPtr<ota::IOTAEditBuffer> buffer = buffers->GetEditBuffer(i);
    // File names are compared without regard to case, as Windows paths require.
    if (!buffer || !rtl::SameText(buffer->GetFileName(), AFileName)) continue;
    IntfPtr<ota::IOTAModule> owner = buffer->GetModule();
    // A matching buffer whose module is missing or does not offer the interface does not end the
    // search; later buffers are still tried.
    if (IntfPtr<ota::IOTAModuleErrors> errors = owner ? owner.As<ota::IOTAModuleErrors>() : nullptr) {
      AVia = "editBuffer";
      return errors;
    }
  }
  return nullptr;
}

// Builds the JSON answer in stages: the open module, the code insight manager for its file, then
// the source of the errors. Only a module that is not open gives an error result; a missing
// manager or error source is reported through fields of a normal answer.
TMcpToolResult DiagnosticsOf(const std::string& AFile, const std::string& ASeverity) {
  IntfPtr<ota::IOTAModule> module;
  const std::string error = GetOpenModuleOrError(AFile, module);
  if (!error.empty()) return ToolErrorResult(error);
  const std::string fileName = module->GetFileName();
  rtl::TJson json = rtl::TJson::object();
  json["file"] = fileName;
  // The manager is looked up only to report availability. Its absence adds a reason but does not
  // stop the query below.
  IntfPtr<ota::IOTACodeInsightManager> manager = FindCodeInsightManager(fileName);
  json["errorInsightAvailable"] = manager != nullptr;
  if (manager)
    json["codeInsightManager"] = manager->GetName();
  else
    json["reason"] =
        "No code insight manager handles this file. Check Tools > Options > Editor > Language: the Delphi (Language "
        "Server Protocol) manager must be selected and Error Insight enabled.";
  std::string via;
  IntfPtr<ota::IOTAModuleErrors> source = ErrorSourceOf(module, fileName, via);
  json["supported"] = source != nullptr;
  json["via"] = via;
  rtl::TJson list = rtl::TJson::array();
  // Count 0 here means that nothing could be asked, so a reader must look at "supported" before
  // trusting the count. This answer has no "totalBeforeFilter".
  if (!source) {
    json["count"] = 0;
    json["diagnostics"] = list;
    json["note"] =
        "The module does not expose IOTAModuleErrors (neither directly nor through its edit buffer) - typically a "
        "non-Pascal file. This is NOT a statement that the file is free of errors.";
    return JsonResult(json);
  }
  const ota::TOTAErrors errors = source->GetErrors(fileName);
  for (const ota::TOTAError& e : errors) {
    const std::string severity = SeverityName(e.Severity);
    // An exact comparison, which relies on the caller having lower-cased the filter and limited it
    // to the four known words.
    if (ASeverity != "all" && ASeverity != severity) continue;
    // Columns are shifted by one and lines are passed on unchanged: a start column of 4 from the
    // IDE is reported as 5.
    list.push_back(rtl::TJson{{"severity", severity},
                              {"severityCode", e.Severity},
                              {"text", e.Text},
                              {"startLine", e.Start.Line},
                              {"startColumn", e.Start.Col + 1},
                              {"endLine", e.Stop.Line},
                              {"endColumn", e.Stop.Col + 1}});
  }
  // Must be read before list is moved into the JSON below. With 5 diagnostics of which 2 are
  // errors, the filter "error" gives count 2 and totalBeforeFilter 5.
  json["count"] = list.size();
  json["totalBeforeFilter"] = errors.size();
  json["diagnostics"] = std::move(list);
  return JsonResult(json);
}

// Arguments are trimmed and checked before the switch to the main thread, so a bad call is
// answered without occupying the IDE.
TMcpToolResult Diagnostics(const std::string&, const std::string&) {
  const std::string file = rtl::Trim(GetParamStr("file"));
  if (file.empty()) return ToolErrorResult("Parameter \"file\" is required and must not be empty.");
  std::string severity = rtl::LowerCase(rtl::Trim(GetParamStr("severity")));
  if (severity.empty()) severity = "all";
  if (severity != "all" && severity != "error" && severity != "warning" && severity != "hint")
    return ToolErrorResult("Parameter \"severity\" must be one of: all, error, warning, hint.");
  // Capturing by reference works because the call hands back the lambda's result, so file and
  // severity outlive its run.
  return RunOnMainThread([&] {
    // Standard exceptions are turned into an error result inside the lambda, so they do not have
    // to travel through RunOnMainThread.
    try {
      return DiagnosticsOf(file, severity);
    } catch (const std::exception& e) {
      return ToolErrorResult(ExceptionText(e));
    }
  });
}

}  // namespace

void RegisterDiagnostics(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "delphi_diagnostics";
  def.Description =
      "Returns the Error Insight diagnostics of one open unit - the errors, warnings and hints the IDE underlines "
      "live - WITHOUT building anything. Answers in milliseconds where project_compile takes seconds to minutes. "
      "Use it as the cheap first look after an edit, then run project_compile for the binding answer. It is NOT a "
      "substitute: it covers a single file, not the project, and it is a SNAPSHOT of an index that the language "
      "server updates asynchronously - right after an edit it may still describe the previous state. Compile "
      "verification after code changes stays mandatory. Positions are 1-based like every other editor_* tool (the "
      "OTA hands the column in 0-based, this tool converts it). endColumn is EXCLUSIVE - it points one past the "
      "last character, so the marked length is endColumn - startColumn; the code insight manager fills the "
      "positions as half-open ranges. If Error Insight is switched off or no manager handles the file, the answer "
      "says so through errorInsightAvailable:false instead of claiming there are no errors.";
  // The body only queries the IDE and changes neither the module nor its buffers.
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("file", "Full path or unit name of the target file. Must be open in the IDE. Required.", mptString,
               true);
  def.AddParam("severity", "Filter: \"error\", \"warning\", \"hint\" or \"all\" (default \"all\").", mptString, false);
  def.Func = Diagnostics;
}

}  // namespace zant::mcp
