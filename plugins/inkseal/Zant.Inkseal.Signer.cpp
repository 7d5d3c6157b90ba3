// The signing run and its entry points.
#include "Zant.Inkseal.Signer.h"

#include "Zant.Inkseal.Common.h"
#include "Zant.Inkseal.ProjectSettings.h"
#include "Zant.Inkseal.Settings.h"
#include "Zant.Inkseal.SignTool.h"
#include "Zant.Plugin.Base.h"
#include "form.InksealProgress.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

namespace zant::inkseal {

using plugin::PluginLogDebug;
using plugin::PluginLogError;
using plugin::PluginLogInfo;
using plugin::PluginLogWarning;

// Carries out a signing run from the stored settings and reports it in the host log. SignFile,
// SignFileUnattended and SignProject all lead to SignFileCore, which checks readiness and target,
// leaves the signtool run to RunSignProgress and turns its outcome into a TCodeSignOutcome with a
// reason. SignFileCore lets exceptions through; the entry points around it catch them, log them
// and answer csoFailed. The project helpers ask the IDE for target and configurations and give
// empty results when it has none.
void LogOutputLines(const std::string& AText, bool AError) {
  if (rtl::Trim(AText).empty()) return;
  for (const std::string& line : TextLines(AText)) {
    const std::string text = rtl::Trim(line);
    if (text.empty()) continue;
    if (AError)
      PluginLogError("  " + text);
    else
      PluginLogInfo("  " + text);
  }
}

// The settings are loaded afresh for each run, so changed options take effect at once. AReason is
// empty after a full success, but csoSigned can come with a reason too: when the file was signed
// and verification failed. Callers should judge by the outcome, not by AReason.
TCodeSignOutcome SignFileCore(const std::string& ARunName, const std::string& AFileName, const std::string& ADescription,
                              const std::string& AUrl, bool ACloseOnFailure, std::string& AReason) {
  AReason.clear();
  const TInksealSettings settings = LoadInksealSettings();
  // Serves the refusals before signtool is started, so log and AReason carry the same text.
  auto refuse = [&](TCodeSignOutcome AOutcome, const std::string& AText) {
    AReason = AText;
    PluginLogError(ARunName + ": " + AText);
    return AOutcome;
  };
  std::string error;
  // Readiness comes before the target, so an incomplete setup is reported as csoNotConfigured even
  // when the file is missing as well.
  if (!CheckSigningReady(settings, error)) return refuse(csoNotConfigured, error);
  const std::string fileName = rtl::Trim(AFileName);
  if (fileName.empty()) return refuse(csoTargetMissing, "no file to sign was given.");
  if (!rtl::FileExists(win::ToNativePath(fileName))) return refuse(csoTargetMissing, "target file not found: " + AFileName);
  // Only a warning: signing without a time stamp is allowed, and the run goes on.
  if (rtl::Trim(settings.TimestampUrl).empty())
    PluginLogWarning(ARunName + ": no timestamp server is configured - the signature becomes invalid when the certificate expires.");
  PluginLogInfo(ARunName + ": signing " + AFileName);

  const TSignTarget target{win::ToNativePath(fileName), ADescription, AUrl, ARunName};
  const TSignProgressOutcome outcome = RunSignProgress(settings, ARunName, target, ACloseOnFailure);
  // The result's command line is the masked one, which is why it may go to the log.
  PluginLogDebug("  " + outcome.SignResult.CommandLine);

  // Cancellation is looked at first, so it is logged as a warning and not as a failed run with
  // signtool's output as errors.
  if (outcome.Cancelled) {
    AReason = "signing was cancelled - the file is not signed.";
    PluginLogWarning(ARunName + ": " + AReason);
    return csoCancelled;
  }
  if (outcome.Signed) {
    LogOutputLines(outcome.SignResult.Output, false);
    PluginLogInfo(ARunName + ": file signed.");
    if (outcome.VerifyRan) {
      if (outcome.VerifyResult.Success) {
        PluginLogInfo(ARunName + ": signature verified.");
      } else {
        // A failed verification does not undo the signature, so the outcome remains csoSigned and
        // only the reason and a warning tell of it.
        AReason = "the file was signed, but verifying the signature failed.";
        PluginLogWarning(ARunName + ": verifying the signature failed.");
        LogOutputLines(outcome.VerifyResult.Output, false);
      }
    }
    return csoSigned;
  }
  const TSignToolResult& result = outcome.SignResult;
  // The most specific text wins: the plug-in's own message such as a time-out, then the last
  // "Farquill:" line, then the bare code, for example "signtool exited with code 1". The complete
  // output follows in the log in each case.
  AReason = !result.ErrorMessage.empty() ? result.ErrorMessage
            : !result.Diagnostic.empty() ? result.Diagnostic
                                         : rtl::Format("signtool exited with code %d", result.ExitCode);
  PluginLogError(ARunName + ": " + AReason);
  LogOutputLines(result.Output, true);
  return csoFailed;
}

TCodeSignOutcome SignFile(const std::string& AFileName, const std::string& ADescription, const std::string& AUrl) {
  try {
    std::string reason;
    // The file name serves as run name, so log lines start with "setup.exe: ". The reason is
    // dropped here because SignFileCore has already logged it.
    return SignFileCore(rtl::ExtractFileName(win::ToNativePath(AFileName)), AFileName, ADescription, AUrl, false, reason);
  } catch (...) {
    const TCaughtException e = CaughtException();
    PluginLogError("Signing run aborted (" + e.ClassName + "): " + e.Message);
    return csoFailed;
  }
}

// Differs from SignFile in two points: the progress run is told to close on failure, and the
// caller receives the reason, also for an exception.
TCodeSignOutcome SignFileUnattended(const std::string& AFileName, const std::string& ADescription,
                                    const std::string& AUrl, std::string& AReason) {
  try {
    return SignFileCore(rtl::ExtractFileName(win::ToNativePath(AFileName)), AFileName, ADescription, AUrl, true, AReason);
  } catch (...) {
    const TCaughtException e = CaughtException();
    AReason = "signing run aborted (" + e.ClassName + "): " + e.Message;
    PluginLogError(AReason);
    return csoFailed;
  }
}

namespace {

// Gives null when there is no project, when it has no options, or when the options do not support
// configurations. Callers have to test the result before using it.
rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> Configurations(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configurations;
  if (AProject)
    if (rtl::IntfPtr<ota::IOTAProjectOptions> options = AProject->GetProjectOptions()) rtl::Supports(options, configurations);
  return configurations;
}

}  // namespace

std::string ProjectTargetFile(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  try {
    if (!AProject) return {};
    const rtl::IntfPtr<ota::IOTAProjectOptions> options = AProject->GetProjectOptions();
    return options ? options->GetTargetName() : std::string();
  } catch (...) {
    const TCaughtException e = CaughtException();
    PluginLogError("Could not determine the target file of the project (" + e.ClassName + "): " + e.Message);
    return {};
  }
}

// An empty name stands both for "no configurations" and for an error; only the error is logged.
std::string ActiveConfigurationName(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  try {
    const auto configurations = Configurations(AProject);
    return configurations ? configurations->GetActiveConfigurationName() : std::string();
  } catch (...) {
    const TCaughtException e = CaughtException();
    PluginLogError("Could not determine the active build configuration (" + e.ClassName + "): " + e.Message);
    return {};
  }
}

std::vector<std::string> BuildableConfigurations(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  std::vector<std::string> names;
  try {
    const auto configurations = Configurations(AProject);
    if (!configurations) return names;
    const rtl::IntfPtr<ota::IOTABuildConfiguration> base = configurations->GetBaseConfiguration();
    const std::string baseName = base ? base->GetName() : std::string();
    for (int i = 0; i < configurations->GetConfigurationCount(); ++i) {
      const rtl::IntfPtr<ota::IOTABuildConfiguration> configuration = configurations->GetConfiguration(i);
      if (!configuration) continue;
      const std::string name = configuration->GetName();
      // The base configuration is left out, being the common parent of the others; the comparison
      // ignores case. Without a base, baseName is "" and only unnamed entries drop out.
      if (!rtl::SameText(name, baseName)) names.push_back(name);
    }
  } catch (...) {
    const TCaughtException e = CaughtException();
    PluginLogError("Could not determine the build configurations (" + e.ClassName + "): " + e.Message);
  }
  // After an exception the names collected up to then are still returned.
  return names;
}

// AForce skips the project's own conditions, the Enabled switch and the configuration list. The
// machine-wide readiness and the target file are checked in both cases.
TCodeSignOutcome SignProject(const rtl::IntfPtr<ota::IOTAProject>& AProject, bool AForce) {
  if (!AProject) return csoFailed;
  try {
    // The run name is the project file without folder and extension: Demo.dproj gives "Demo".
    const std::string runName = rtl::ChangeFileExt(rtl::ExtractFileName(AProject->GetFileName()), "");
    const TInksealProjectSettings settings = LoadProjectSigningSettings(AProject);
    if (!AForce) {
      // A project not set up for signing is the normal case and is skipped without a log line; a
      // configuration that does not match leaves a debug line.
      if (!settings.Enabled) return csoSkipped;
      const std::string configuration = ActiveConfigurationName(AProject);
      if (!settings.AppliesToConfiguration(configuration)) {
        PluginLogDebug(rtl::Format("%s: configuration \"%s\" is not set up for signing (%s)", runName, configuration,
                                   settings.Configurations));
        return csoSkipped;
      }
    }
    const std::string target = ProjectTargetFile(AProject);
    if (rtl::Trim(target).empty()) {
      PluginLogError(runName + ": the IDE provides no target file for this project.");
      return csoTargetMissing;
    }
    std::string reason;
    return SignFileCore(runName, target, settings.Description, settings.Url, false, reason);
  } catch (...) {
    const TCaughtException e = CaughtException();
    PluginLogError("Signing run aborted (" + e.ClassName + "): " + e.Message);
    return csoFailed;
  }
}

// Applies the same readiness check as a signing run, without a target file and without starting
// signtool. An exception counts as not ready and its text goes into AReason, not into the log.
bool CanSign(std::string& AReason) {
  AReason.clear();
  try {
    return CheckSigningReady(LoadInksealSettings(), AReason);
  } catch (...) {
    const TCaughtException e = CaughtException();
    AReason = "Signing readiness could not be determined (" + e.ClassName + "): " + e.Message;
    return false;
  }
}

}  // namespace zant::inkseal
