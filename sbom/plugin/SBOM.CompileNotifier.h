// Where an SBOM comes into being inside the IDE: before a project with the SBOM setting on compiles, the linker map
// the engine needs is switched on; after a successful compile of such a Delphi project the engine generates the
// project's SBOM, and an open SBOM file is closed before and reopened after.
#pragma once

#include <string>

#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::sbom {

// The engine's text as an Info line of the host log (source "SBOM").
void HostLogCallback(const char16_t* AText);

class TSBOMCompileNotifier : public rtl::TInterfacedObject<ota::IOTACompileNotifier> {
 public:
  void ProjectCompileStarted(const rtl::IntfPtr<ota::IOTAProject>& AProject, ota::TOTACompileMode AMode) override;
  void ProjectCompileFinished(const rtl::IntfPtr<ota::IOTAProject>& AProject, ota::TOTACompileResult AResult) override;
  void ProjectGroupCompileStarted(ota::TOTACompileMode) override {}
  void ProjectGroupCompileFinished(ota::TOTACompileResult) override {}

  // The SBOM file the engine is expected to write: AOutputDir (trimmed, not expanded) or the project's output
  // folder, with the project's name and ".cdx.json".
  static std::string BuildSbomPath(const rtl::IntfPtr<ota::IOTAProject>& AProject, const std::string& AOutputDir);
  // Closes the file's editor when it is open without unsaved changes; true when it was closed. A modified
  // file is left open (its changes stay in the editor) and logged.
  static bool CloseSbomFileIfOpen(const std::string& AFileName);
  // Opens the file in the IDE once the current IDE event has returned.
  static void QueueOpenFile(const std::string& AFileName);
  // Drops the openings that have not run yet (the plug-in's code must not run after it is unloaded).
  static void CancelQueuedOpens();
  // The detailed map options of a C++Builder project's active configuration and platform.
  static void SetCppMapOptions(const rtl::IntfPtr<ota::IOTAProject>& AProject);
};

// The project's active platform and the name of its active configuration; false (both "") when its options
// expose no build configurations.
bool GetActiveBuildTarget(const rtl::IntfPtr<ota::IOTAProject>& AProject, std::string& APlatform, std::string& AConfig);

}  // namespace zant::sbom
