// The signing server's connection check and certificate list: the console tool's command lines and its JSON
// report, turned into stages and certificates for the check dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Zant.Inkseal.Settings.h"

namespace zant::inkseal {

enum class TServerCliCommand { sccCheck, sccCertificates };
using enum TServerCliCommand;

enum class TServerStageStatus { sssOk, sssWarning, sssFailed, sssSkipped };
using enum TServerStageStatus;

struct TServerStageDetail {
  std::string Name;
  std::string Value;
};

struct TServerStage {
  std::string Name;  // the stage's machine name ("address", "dns" ...)
  TServerStageStatus Status = sssFailed;
  std::string Message;
  std::vector<TServerStageDetail> Details;
  std::string Hint;  // the tool's remedy
};

struct TServerCertificate {
  std::string Alias, Subject, Issuer, Sha1, ValidTo, KeyType;
};

struct TServerCheckReport {
  std::vector<TServerStage> Stages;
  std::vector<TServerCertificate> Certificates;
  std::string FailedStage;
  bool HasWarnings = false;
  int32_t ExitCode = 0;
};

// The console tool's command line for the command (and the probe signature with ASignTest), and the
// environment variables the tool must not inherit. Fails with the settings' connection message, the tool's
// installation messages, or "ServerCheck.QuoteInValue".
bool BuildServerCliCommand(const TInksealSettings& ASettings, TServerCliCommand ACommand, bool ASignTest,
                           std::string& ACommandLine, std::vector<std::string>& ARemovedVariables, std::string& AError);
// Five times the effective request time-out plus 30 seconds.
int32_t ServerCheckTimeout(const TInksealSettings& ASettings);
// The report from the last output line that starts with "{"; false with the no-report message otherwise.
bool ParseServerCheckReport(const std::string& AOutput, int32_t AExitCode, TServerCheckReport& AReport, std::string& AError);
// Display texts of a stage name (unknown names unchanged) and of a status.
std::string StageCaption(const std::string& AName);
std::string StatusCaption(TServerStageStatus AStatus);

}  // namespace zant::inkseal
