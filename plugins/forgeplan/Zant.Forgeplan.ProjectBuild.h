// One open project as the build manager sees it: its configurations and platforms, whether a cell (platform
// and configuration) can be built, the version a cell carries and applying one, and building a cell with the
// IDE's builder, the previous active configuration and platform put back afterwards whatever happens. The
// suite's own host package is never rebuilt into the folder the IDE loaded it from. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Zant.Forgeplan.Model.h"
#include "Zant.Forgeplan.Version.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::forgeplan {

enum class TBuildMode { bmClean, bmMake, bmBuild };
using enum TBuildMode;
// "Clean", "Make", "Build".
const char* BuildModeText(TBuildMode AMode);

enum class TPlatformState { psEnabled, psDisabled, psUnsupported };
using enum TPlatformState;

struct TBuildCellResult {
  bool Success = false;
  std::string Platform;       // the project's active platform while it built
  std::string Configuration;  // and its active configuration
  std::string TargetFile;
  uint32_t DurationMs = 0;  // tick count difference, wraps around
  bool Resaved = false;     // the project file was saved again after switching back
};

class TBuildProject {
 public:
  explicit TBuildProject(const rtl::IntfPtr<ota::IOTAProject>& AProject);

  // The configurations in the IDE's order without the base configuration.
  std::vector<std::string> ConfigurationNames() const;
  std::string BaseConfigurationName() const;
  std::vector<std::string> EnabledPlatforms() const;
  // AMatch: the enabled platform's own spelling when enabled, else empty.
  TPlatformState PlatformState(const std::string& APlatform, std::string& AMatch) const;
  // The project is the suite's host package: named like it, or like the package file the host reports.
  bool IsHostPackage() const;
  // For the host package: true with the reason when the cell's package output could be the loaded host's
  // folder. Raises as Build does when the cell cannot be resolved.
  bool WouldReplaceLoadedHost(const std::string& APlatform, const std::string& AConfig, std::string& AReason) const;
  TBuildVersion NodeVersion(const std::string& APlatform, const std::string& AConfig) const;
  // Raises EForgeplanError when the version would not take effect (the project options are put back).
  void ApplyVersion(const std::string& APlatform, const std::string& AConfig, const TBuildVersion& AVersion,
                    bool ADisableIdeAutoInc);
  // A builder that fails is no error here (Success false); an unusable cell, a host-package conflict or a
  // locked target raise EForgeplanError, with the configuration and platform switched back.
  TBuildCellResult Build(const std::string& APlatform, const std::string& AConfig, TBuildMode AMode);

 private:
  struct TResolved {
    TConfigNode Node;
    std::string Platform;
  };
  std::string FileName() const;
  TConfigNode FindConfiguration(const std::string& AName) const;
  TResolved Resolve(const std::string& APlatform, const std::string& AConfig) const;
  TConfigChain CellChain(const std::string& APlatform, const std::string& AConfig) const;
  bool HostFolderCheck(const std::string& APlatform, const std::string& AConfig, const std::string& AFolder,
                       const std::string& AShown, std::string& AReason) const;
  rtl::IntfPtr<ota::IOTAProject> FProject;
  rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> FConfigs;
};

// The loaded host package's full path as the host reports it; empty when it does not.
std::string LoadedHostPackagePath();
// Both name one folder: the same full path ignoring case, or the same directory on disk (links, other
// spellings). False when either is blank.
bool SameFolder(const std::string& A, const std::string& B);
// Another holder keeps the file from being replaced: a module loaded in this process, or a lock held on it.
bool TargetInUse(const std::string& AFileName);

}  // namespace zant::forgeplan
