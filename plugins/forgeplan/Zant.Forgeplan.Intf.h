// The build manager's service for other modules, found by GUID through the host. Every operation answers JSON
// text: an object, or {"error": ..., "errors": [...]} when the call is refused or fails. Main thread only; a
// call from any other thread answers the thread error and does nothing.
#pragma once

#include <string>

#include "rtl/Interface.h"

namespace zant::forgeplan {

// The order of the operations is part of the contract: never reorder.
struct IForgeplanService : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{8DEB0EA2-7BC4-43E4-9723-6806CC9F67B3}");
  // AProject: "GROUP" for the open project group, or one of its projects (relative path, full path, file name
  // or name without extension).
  virtual std::string ListBuildProfiles(const std::string& AProject) = 0;
  virtual std::string GetBuildProfile(const std::string& AProject, const std::string& AProfile) = 0;
  // AData: one JSON object in the form GetBuildProfile answers.
  virtual std::string SetBuildProfile(const std::string& AProject, const std::string& AProfile,
                                      const std::string& AData) = 0;
  virtual std::string RenameBuildProfile(const std::string& AProject, const std::string& AProfile,
                                         const std::string& ANewName) = 0;
  virtual std::string RemoveBuildProfile(const std::string& AProject, const std::string& AProfile) = 0;
  // AMode: "Clean", "Make" or "Build". Answers the run's state right after its start.
  virtual std::string ExecuteBuildProfile(const std::string& AProject, const std::string& AProfile,
                                          const std::string& AMode, bool AStopOnError) = 0;
  virtual std::string GetBuildStatus() = 0;
  virtual std::string CancelBuild() = 0;
  virtual std::string GetConfigurationState() = 0;
};

}  // namespace zant::forgeplan
