// The compile notifier of the SBOM plug-in.
#include "SBOM.CompileNotifier.h"

#include "SBOM.DLLClient.h"
#include "Tool.ProjectSettings.Plugin.h"
#include "Tools.LOG.h"
#include "Tools.PathResolver.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "rtl/Threads.h"

namespace zant::sbom {
namespace {

// Hooks SBOM generation into the IDE's project compile. The start event sets the map file options,
// and the finish event checks settings, project type and result before it runs the engine. An SBOM
// file open in the editor is closed before the engine runs, and the opening afterwards is queued
// rather than done inside the event. Both events load the settings anew and catch every exception,
// so that an error ends up in the log and not in the IDE's compile.
constexpr const char* kDelphi = "Delphi.Personality";
constexpr const char* kCpp = "CPlusPlusBuilder.Personality";

// The tag of the queued openings.
const char GQueuedOpenTag = 0;

const char* ResultName(ota::TOTACompileResult AResult) {
  switch (AResult) {
    case ota::crOTAFailed: return "failed";
    case ota::crOTASucceeded: return "succeeded";
    case ota::crOTABackground: return "background";
  }
  return "";
}

// Supports leaves the result null when the options lack this interface, so callers have to test
// it. The project itself must not be null.
rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> Configurations(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configs;
  rtl::Supports(AProject->GetProjectOptions(), configs);
  return configs;
}

// Accepts a null argument and gives "" for it, as it does when no configuration is active.
std::string ActiveConfigName(const rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations>& AConfigs) {
  rtl::IntfPtr<ota::IOTABuildConfiguration> active = AConfigs ? AConfigs->GetActiveConfiguration() : nullptr;
  return active ? active->GetName() : "";
}

// A module can have several editors; one modified editor is enough. A file without an editor
// counts as unmodified.
bool HasUnsavedChanges(const rtl::IntfPtr<ota::IOTAModule>& AModule) {
  for (int i = 0; i < AModule->GetModuleFileCount(); ++i)
    if (rtl::IntfPtr<ota::IOTAEditor> editor = AModule->GetModuleFileEditor(i); editor && editor->GetModified())
      return true;
  return false;
}

}  // namespace

// Both outputs are cleared first, so no old value survives a false result. A true result can still
// come with an empty AConfig, when no configuration is active.
bool GetActiveBuildTarget(const rtl::IntfPtr<ota::IOTAProject>& AProject, std::string& APlatform, std::string& AConfig) {
  APlatform.clear();
  AConfig.clear();
  rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configs = AProject ? Configurations(AProject) : nullptr;
  if (!configs) return false;
  APlatform = configs->GetActivePlatformName();
  AConfig = ActiveConfigName(configs);
  return true;
}


void HostLogCallback(const char16_t* AText) {
  if (AText) plugin::PluginLogInfo(rtl::Utf16ToUtf8(AText));
}

void TSBOMCompileNotifier::ProjectCompileStarted(const rtl::IntfPtr<ota::IOTAProject>& AProject, ota::TOTACompileMode) {
  try {
    TSBOMGenerationSettings settings;
    LoadSbomSettings(settings, AProject);
    // With the setting off, the project's own map options stay untouched.
    if (!settings.Enabled) return;
    const std::string personality = AProject->GetPersonality();
    if (rtl::SameText(personality, kDelphi)) {
      if (rtl::IntfPtr<ota::IOTAProjectOptions> options = AProject->GetProjectOptions())
        options->SetOptionValue("MapFile", int64_t{1});
    } else if (rtl::SameText(personality, kCpp)) {
      SetCppMapOptions(AProject);
    }
  } catch (const std::exception& e) {
    LogLine(std::string("Before Compile Exception : ") + e.what());
  } catch (...) {
    LogLine("Before Compile Exception : unknown error");
  }
}

void TSBOMCompileNotifier::SetCppMapOptions(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configs = Configurations(AProject);
  if (!configs) {
    LogLine("C++Builder: project options expose no build configurations - MAP options not set");
    return;
  }
  rtl::IntfPtr<ota::IOTABuildConfiguration> active = configs->GetActiveConfiguration();
  if (!active) return;
  const std::string platform = configs->GetActivePlatformName();
  // The options go to the node for the active platform if there is one, otherwise to the
  // configuration itself.
  rtl::IntfPtr<ota::IOTABuildConfiguration> node = active->GetPlatformConfiguration(platform);
  if (!node) node = active;
  bool changed = false;
  // The second argument includes inherited values, so a setting that already comes from a parent
  // configuration is not written again. A value is written just where it differs, which spares the
  // project needless changes.
  if (!rtl::SameText(node->GetValue("ILINK_MapFileType", true), "DetailedSegments")) {
    node->SetValue("ILINK_MapFileType", "DetailedSegments");
    changed = true;
  }
  if (!rtl::SameText(node->GetValue("ILINK_GenerateMapFile", true), "true")) {
    node->SetValue("ILINK_GenerateMapFile", "true");
    changed = true;
  }
  if (changed)
    LogLine(rtl::Format("MAP options set for C++Builder (%s/%s): %s=%s, %s=true", active->GetName(), platform,
                        "ILINK_MapFileType", "DetailedSegments", "ILINK_GenerateMapFile"));
}

void TSBOMCompileNotifier::ProjectCompileFinished(const rtl::IntfPtr<ota::IOTAProject>& AProject,
                                                  ota::TOTACompileResult AResult) {
  try {
    TSBOMGenerationSettings settings;
    LoadSbomSettings(settings, AProject);
    if (!settings.Enabled) return;
    const std::string personality = AProject->GetPersonality();
    // This test comes before the compile result, so a C++Builder project gets the "not enabled"
    // message even when its compile failed, although the start event did set its map options.
    if (!rtl::SameText(personality, kDelphi)) {
      LogLine("SBOM generation skipped - " + personality +
              " projects are not enabled yet in the engine (SBOM_ERR_UNSUPPORTED_PROJECT): " + AProject->GetFileName());
      return;
    }
    // A background compile is skipped here too, not just a failed one.
    if (AResult != ota::crOTASucceeded) {
      LogLine(std::string("SBOM generation skipped - compile result: ") + ResultName(AResult));
      return;
    }
    TSBOMEngine& engine = SBOMEngine();
    if (!engine.IsLoaded()) {
      LogLine("SBOM Engine DLL not available - skipping SBOM generation");
      return;
    }
    // The engine client keeps this callback and hands it over again at each load, so it outlasts
    // the unloading after every generation.
    engine.SetLogCallback(&HostLogCallback);
    const std::string expected = BuildSbomPath(AProject, settings.OutputDir);
    // The file has to be closed before the engine writes it. False also covers a file left open
    // with unsaved changes, which then does not count as a reason to reopen.
    const bool wasOpen = CloseSbomFileIfOpen(expected);
    rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configs = Configurations(AProject);
    if (!configs) throw rtl::EInvalidOperation("the project options expose no build configurations");
    std::string output;
    const int32_t code = engine.GenerateFromProject(AProject->GetFileName(), configs->GetActivePlatformName(),
                                                    ActiveConfigName(configs), output);
    if (code != 0) {
      LogLine("SBOM generation failed (code " + std::to_string(code) + ")");
      return;
    }
    // Opens the path the engine reported, not the expected one. With AutoOpen off, a file that was
    // closed above is opened again, while one that was not open stays closed.
    if ((wasOpen || settings.AutoOpen) && !output.empty() && rtl::FileExists(output)) QueueOpenFile(output);
  } catch (const std::exception& e) {
    LogLine(std::string("After Compile Exception : ") + e.what());
  } catch (...) {
    LogLine("After Compile Exception : unknown error");
  }
}

std::string TSBOMCompileNotifier::BuildSbomPath(const rtl::IntfPtr<ota::IOTAProject>& AProject,
                                                const std::string& AOutputDir) {
  const std::string project = AProject->GetFileName();
  std::string outputPath;
  // The project's output folder is looked up just when no folder is set; a setting of blanks
  // counts as none.
  if (rtl::Trim(AOutputDir).empty()) {
    rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configs = Configurations(AProject);
    outputPath = TPathResolver::GetOutputPath(project, configs ? configs->GetActivePlatformName() : "",
                                              ActiveConfigName(configs));
  }
  return SbomFilePath(project, AOutputDir, outputPath);
}

bool TSBOMCompileNotifier::CloseSbomFileIfOpen(const std::string& AFileName) {
  rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>();
  if (!modules) return false;
  rtl::IntfPtr<ota::IOTAModule> module = modules->FindModule(AFileName);
  if (!module) return false;
  // A forced close would throw the user's edits away; left open they survive the regeneration in the editor.
  if (HasUnsavedChanges(module)) {
    LogLine("SBOM file has unsaved changes - left open during regeneration: " + AFileName);
    return false;
  }
  // The forced close is acceptable here because the check above has ruled out unsaved changes. If
  // the IDE refuses to close the module, the result is false and the file is not marked for
  // reopening.
  if (!module->CloseModule(true)) return false;
  LogLine("SBOM file closed before regeneration: " + AFileName);
  return true;
}

// ForceQueue defers the action even when called on the main thread. The lambda copies the file
// name, since the caller's string may be gone by the time it runs.
void TSBOMCompileNotifier::QueueOpenFile(const std::string& AFileName) {
  rtl::TThread::ForceQueue(&GQueuedOpenTag, [AFileName] {
    if (rtl::IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>())
      actions->OpenFile(AFileName);
  });
}

// Removes just the entries queued under this tag, so other queued calls are unaffected.
void TSBOMCompileNotifier::CancelQueuedOpens() { rtl::TThread::RemoveQueuedEvents(&GQueuedOpenTag); }

}  // namespace zant::sbom
