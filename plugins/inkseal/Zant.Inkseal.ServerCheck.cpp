// SealhouseConfigCLI command lines and the parsing of its JSON report.
#include "Zant.Inkseal.ServerCheck.h"

#include "Farquill.TokenStore.h"
#include "Zant.Inkseal.CodeSignServer.h"
#include "Zant.Inkseal.Common.h"
#include "Zant.Inkseal.SignTool.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::inkseal {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Composes the console tool's command line from the signing settings and turns the tool's printed
// output back into stages and certificates. Building checks the connection settings, finds the
// tool, refuses values with quotes and settles the login before it puts any text together. Parsing
// looks for a JSON line from the end of the output and, without a usable one, picks the error text
// by exit code. Both clear their results first and report failure as false plus a localized
// message. The caption functions translate stage names and statuses for display.
std::string Text(const rtl::TJson& AObject, const char* AKey) { return rtl::JsonGetStr(AObject, AKey); }

// The values end up between double quotes on the command line, where a quote inside would change
// how the arguments are split. AError is set only on failure, so calls can be chained with || and
// the first offending value is the one reported.
bool QuoteFree(const std::string& AValue, std::string& AError) {
  if (AValue.find('"') == std::string::npos) return true;
  AError = LocFmt("ServerCheck.QuoteInValue",
                  "This value contains a double quote, which cannot be passed to SealhouseConfigCLI unchanged: %s", AValue);
  return false;
}

}  // namespace

// With no request time-out set this gives 120 * 5 + 30 = 630 seconds; with the smallest accepted
// one, 10, it gives 80.
int32_t ServerCheckTimeout(const TInksealSettings& ASettings) { return ASettings.EffectiveServerTimeout() * 5 + 30; }

bool BuildServerCliCommand(const TInksealSettings& ASettings, TServerCliCommand ACommand, bool ASignTest,
                           std::string& ACommandLine, std::vector<std::string>& ARemovedVariables, std::string& AError) {
  // Cleared before the first check, so a failed call cannot leave an earlier command line or
  // variable list with the caller.
  ACommandLine.clear();
  ARemovedVariables.clear();
  AError.clear();
  if (!ASettings.ValidateServerConnection(AError)) return false;
  const std::string tool = ConfigCliPath();
  if (tool.empty()) {
    AError = Loc("ServerCheck.CliNotInstalled",
                 "SealhouseConfigCLI is not installed on this machine. Install the Zant Sealhouse Buildhost with its own "
                 "setup.");
    return false;
  }
  if (!rtl::FileExists(tool)) {
    AError = LocFmt("ServerCheck.CliMissing",
                    "The SealhouseConfigCLI registered by the Zant Sealhouse Buildhost was not found: %s - repair or "
                    "reinstall the Buildhost setup.",
                    tool);
    return false;
  }
  const std::string server = rtl::Trim(ASettings.CodeSignServerUrl);
  const std::string alias = rtl::Trim(ASettings.CodeSignServerAlias);
  const std::string thumbprint = rtl::Trim(ASettings.CodeSignServerClientCert);
  // The alias matters to the check command only. A certificate listing therefore ignores it,
  // including any quote in it, and a check without an alias also leaves out the probe signature,
  // even when ASignTest is set.
  const bool withAlias = ACommand == sccCheck && !alias.empty();
  if (!QuoteFree(tool, AError) || !QuoteFree(server, AError) || (withAlias && !QuoteFree(alias, AError)) ||
      (ASettings.CodeSignServerAuth == csaClientCertificate && !QuoteFree(thumbprint, AError)))
    return false;
  // The login is settled before any text is composed, because it decides both the client
  // certificate argument and the variable to remove.
  TServerLoginKind login;
  if (!ResolveServerLogin(ASettings, login, AError)) return false;
  // Each value is one argument, quoted so that no text of it (a trailing backslash, say) reaches the next.
  std::string line = "\"" + tool + "\" " + (ACommand == sccCheck ? "check" : "certificates") + " --server " + QuoteArg(server);
  if (withAlias) {
    line += " --certificate " + QuoteArg(alias);
    if (ASignTest) line += " --sign-test";
  }
  if (login == slkClientCertificate) line += " --client-certificate " + QuoteArg(thumbprint);
  // With the stored token in use, a token variable in the IDE's own environment must not reach the
  // tool. This only names the variable; whoever starts the process has to remove it.
  if (login == slkStoredToken) ARemovedVariables = {kSealhouseTokenVariable};
  // Passes the effective value, so an unset time-out becomes "--timeout 120", the same number
  // ServerCheckTimeout calculates with.
  line += " --timeout " + std::to_string(ASettings.EffectiveServerTimeout()) + " --json";
  ACommandLine = line;
  return true;
}

bool ParseServerCheckReport(const std::string& AOutput, int32_t AExitCode, TServerCheckReport& AReport, std::string& AError) {
  AReport = TServerCheckReport();
  AError.clear();
  const std::vector<std::string> lines = TextLines(AOutput);
  rtl::TJson json;
  bool found = false;
  // Searches backwards, so log lines before the report and plain text after it do no harm. The
  // report must stand on a single line, and the first candidate from the end decides: if it does
  // not parse, no earlier line is tried.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string line = rtl::Trim(*it);
    if (!rtl::StartsStr("{", line)) continue;
    found = rtl::JsonTryParse(line, json) && json.is_object();
    break;
  }
  if (!found) {
    const std::string output = rtl::Trim(AOutput);
    // Exit code 2 together with a usage text is taken as a tool too old for the command; exit code
    // 2 with other output counts as a rejected call, and any other code as a missing report.
    if (AExitCode == 2 && rtl::StartsStr("Usage:", output)) {
      std::string version = InstalledClientVersion();
      if (version.empty()) version = Loc("ServerCheck.VersionUnknown", "version unknown");
      AError = LocFmt("ServerCheck.CliTooOld",
                      "The SealhouseConfigCLI on this machine does not know this command yet (Zant Sealhouse Buildhost "
                      "%s). Update the Buildhost setup.",
                      version);
    } else if (AExitCode == 2) {
      AError = LocFmt("ServerCheck.CliRejected", "SealhouseConfigCLI rejected the call: %s", output);
    } else {
      AError = LocFmt("ServerCheck.NoReport", "SealhouseConfigCLI returned no report (exit code %d): %s", AExitCode, output);
    }
    return false;
  }
  for (const rtl::TJson& item : rtl::JsonGetArray(json, "stages")) {
    if (!item.is_object()) continue;
    TServerStage stage;
    stage.Name = Text(item, "stage");
    const std::string status = Text(item, "status");
    // A missing or unknown status counts as failed, so a word this code does not know never shows
    // up as success.
    stage.Status = rtl::SameText(status, "ok")        ? sssOk
                   : rtl::SameText(status, "warning") ? sssWarning
                   : rtl::SameText(status, "skipped") ? sssSkipped
                                                      : sssFailed;
    stage.Message = Text(item, "message");
    stage.Hint = Text(item, "hint");
    // Strings are taken without their JSON quotes; other values keep their JSON spelling, so the
    // number 42 becomes "42" and true becomes "true".
    for (const auto& [name, value] : rtl::JsonGetObject(item, "details").items())
      stage.Details.push_back({name, value.is_string() ? value.get<std::string>() : value.dump()});
    if (stage.Status == sssWarning) AReport.HasWarnings = true;
    AReport.Stages.push_back(std::move(stage));
  }
  for (const rtl::TJson& item : rtl::JsonGetArray(json, "certificates")) {
    if (!item.is_object()) continue;
    AReport.Certificates.push_back({Text(item, "alias"), Text(item, "subject"), Text(item, "issuer"), Text(item, "sha1"),
                                    Text(item, "validTo"), Text(item, "keyType")});
  }
  // A result of true means that a report was read, not that the check passed; callers learn that
  // from the failed stage, the stage statuses and the exit code.
  AReport.FailedStage = Text(json, "failedStage");
  AReport.ExitCode = AExitCode;
  return true;
}

std::string StageCaption(const std::string& AName) {
  struct TStage {
    const char* Name;
    const char* Key;
    const char* Default;
  };
  // The table holds text keys rather than translated texts, so each call asks Loc again. Names
  // match in any case: "DNS" finds the "dns" row.
  static const TStage kStages[] = {
      {"address", "ServerCheck.StageAddress", "Address"},       {"dns", "ServerCheck.StageDns", "Name resolution"},
      {"tcp", "ServerCheck.StageTcp", "Connection"},             {"tls", "ServerCheck.StageTls", "TLS"},
      {"api", "ServerCheck.StageApi", "Build API"},              {"clock", "ServerCheck.StageClock", "Clock"},
      {"login", "ServerCheck.StageLogin", "Login"},              {"list", "ServerCheck.StageList", "Certificates"},
      {"certificate", "ServerCheck.StageCertificate", "Alias and right"},
      {"sign-test", "ServerCheck.StageSignTest", "Probe signature"}, {"error", "ServerCheck.StageError", "Error"}};
  for (const TStage& stage : kStages)
    if (rtl::SameText(AName, stage.Name)) return Loc(stage.Key, stage.Default);
  return AName;
}

std::string StatusCaption(TServerStageStatus AStatus) {
  switch (AStatus) {
    case sssOk: return Loc("ServerCheck.StatusOk", "OK");
    case sssWarning: return Loc("ServerCheck.StatusWarning", "Warning");
    case sssFailed: return Loc("ServerCheck.StatusFailed", "Failed");
    case sssSkipped: return Loc("ServerCheck.StatusSkipped", "Skipped");
  }
  // Reached only by a value outside the enumeration, since each status returns in the switch.
  return {};
}

}  // namespace zant::inkseal
