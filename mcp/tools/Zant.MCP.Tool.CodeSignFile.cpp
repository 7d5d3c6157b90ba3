// inkseal_sign_file.
#include "Zant.MCP.Tool.CodeSignFile.h"

#include "Zant.Inkseal.Intf.h"
#include "Zant.MCP.BuildProfile.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

using inkseal::TCodeSignOutcome;

// Signs one file through the Inkseal plug-in and reports what happened as JSON. The handler
// resolves the path, looks up the signing service, asks whether it can sign and then runs the
// signing on the main thread. A missing file or an absent configuration comes back as a normal
// answer with an outcome word, while a missing parameter or plug-in is a tool error. Inputs and
// results cross the threads in one local struct that outlives the run.
const char* OutcomeWord(TCodeSignOutcome AOutcome) {
  switch (AOutcome) {
    case inkseal::csoSigned: return "signed";
    case inkseal::csoSkipped: return "skipped";
    case inkseal::csoNotConfigured: return "notConfigured";
    case inkseal::csoTargetMissing: return "targetMissing";
    case inkseal::csoCancelled: return "cancelled";
    // Leaves the switch for the last return, which a value outside the listed ones reaches too, so
    // an unknown outcome reads "failed" and never "signed".
    case inkseal::csoFailed: break;
  }
  return "failed";
}

// Always a successful result: the outcome says what happened.
TMcpToolResult SigningAnswer(TCodeSignOutcome AOutcome, const std::string& AFilePath, const std::string& AReason) {
  rtl::TJson answer{{"outcome", OutcomeWord(AOutcome)},
                    {"signed", AOutcome == inkseal::csoSigned},
                    {"filePath", AFilePath}};
  // The key is left out when there is nothing to explain, instead of being sent empty.
  if (!AReason.empty()) answer["reason"] = AReason;
  if (AOutcome != inkseal::csoSigned)
    answer["hint"] = "The full signtool output is in the \"Zant\" tab of the IDE message window.";
  return TMcpToolResult(rtl::JsonToString(answer));
}

TMcpToolResult CodeSignFile(const std::string&, const std::string&) {
  // Holds what the main-thread lambda reads and writes by reference. It may live on this stack
  // because RunOnMainThread returns only after the lambda has run.
  struct {
    std::string lFilePath;
    std::string lDescription;
    std::string lUrl;
    rtl::IntfPtr<inkseal::IInksealUnattended> lUnattended;
    // Starts as failed, so success shows up only when the signer has reported it.
    TCodeSignOutcome lOutcome = inkseal::csoFailed;
    std::string lReason;
  } call;
  call.lFilePath = rtl::Trim(GetParamStr("filePath"));
  call.lDescription = rtl::Trim(GetParamStr("description"));
  call.lUrl = rtl::Trim(GetParamStr("url"));
  if (call.lFilePath.empty()) return ToolErrorResult("filePath is required");
  // Resolved before the existence test, so the test, the signer and the answer all use the same
  // path.
  call.lFilePath = ResolvePathAgainstProject(call.lFilePath);
  if (!rtl::FileExists(call.lFilePath))
    return SigningAnswer(inkseal::csoTargetMissing, call.lFilePath, "File not found");
  // Looked up anew on every call, and no reference is kept afterwards, so the answer follows the
  // plug-in as it is loaded now.
  rtl::IntfPtr<rtl::IInterface> service = plugin::GetHostInterface(inkseal::IInksealService::IID);
  rtl::IntfPtr<inkseal::IInksealService> signer = service ? service.As<inkseal::IInksealService>() : nullptr;
  if (!signer)
    return ToolErrorResult("The Zant Inkseal plugin is not loaded in this IDE - no signing service available.");
  std::string reason;
  // Asked after the file test: a missing file on a machine without a configuration is reported as
  // targetMissing. The text filled in by CanSign becomes the reason.
  if (!signer->CanSign(reason)) return SigningAnswer(inkseal::csoNotConfigured, call.lFilePath, reason);
  // The unattended call sits on an interface of its own, so a plug-in can offer the service and
  // still lack it; the result has to be tested before use.
  call.lUnattended = signer.As<inkseal::IInksealUnattended>();
  if (!call.lUnattended)
    return ToolErrorResult(
        "The loaded Zant Inkseal plugin does not match this MCP (IInksealUnattended missing) - rebuild and reload "
        "both plugins.");
  call.lOutcome = inkseal::csoFailed;
  // Shows the plug-in's modal progress dialog and returns when the run is over.
  RunOnMainThread([&] {
    try {
      call.lOutcome = call.lUnattended->SignFileUnattended(call.lFilePath, call.lDescription, call.lUrl, call.lReason);
    } catch (const std::exception& e) {
      // Both handlers set the outcome again and keep the exception inside the lambda, so a failure
      // reaches the caller as an answer with a reason.
      call.lOutcome = inkseal::csoFailed;
      call.lReason = BridgeFailureText(e);
    } catch (...) {
      call.lOutcome = inkseal::csoFailed;
      call.lReason = "Exception: unknown exception";
    }
    // Just satisfies the signature that RunOnMainThread expects; the real result is in call.
    return TMcpToolResult();
  });
  return SigningAnswer(call.lOutcome, call.lFilePath, call.lReason);
}

}  // namespace

void RegisterCodeSignFile(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "inkseal_sign_file";
  def.Description =
      "Signs any file with signtool, using the machine-wide code signing configuration of the Zant Inkseal plugin "
      "(Tools > Options > Zant > Inkseal). The signing settings of a project (whether and after which build "
      "configurations its output is signed) are read with inkseal_get_config and changed with inkseal_set_config; "
      "server_status reports under \"inkseal\" whether the plugin is loaded and whether this machine can sign right "
      "now. Unlike signing after a build this asks for neither the project switch nor the build configuration: the "
      "given file is signed. The answer's \"outcome\" is signed / notConfigured / targetMissing / cancelled / "
      "failed, and the boolean \"signed\" is true only when the file was signed; \"reason\" explains the outcome "
      "when there is something to say. Shows a modal progress dialog in the IDE and blocks until the run is over. "
      "When signing fails, the dialog closes by itself and \"reason\" names the cause. A hardware token may ask "
      "for its password in a dialog of its own.";
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  // The three parameter names have to match the texts CodeSignFile passes to GetParamStr. Only
  // this one is required, and the handler tests it again.
  def.AddParam("filePath",
               "Full path of the file to sign; a relative path is resolved against the active project directory",
               mptString, true);
  def.AddParam("description",
               "Optional description of the signed content (signtool /d); Windows shows it in the User Account "
               "Control prompt",
               mptString, false);
  def.AddParam("url", "Optional address with more information about the content (signtool /du)", mptString, false);
  def.Func = CodeSignFile;
}

}  // namespace zant::mcp
