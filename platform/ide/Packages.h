// Design-time packages: loading runs the package's initialisation and its Register; unloading releases its
// wizards, then runs its finalisation and unloads it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"
#include "win/Modules.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TPackageManager {
 public:
  TPackageManager() = default;
  ~TPackageManager();
  TPackageManager(const TPackageManager&) = delete;
  TPackageManager& operator=(const TPackageManager&) = delete;

  // Loads the package and calls its exported "Register". False (logged, nothing kept loaded) when the file
  // cannot be loaded, exports no Register, or Register raises.
  bool Load(const std::string& fileName);
  // Why the last Load failed, as it was logged; "" after one that succeeded.
  const std::string& LastLoadError() const { return FLastLoadError; }
  // False when no package of that file name is loaded.
  bool Unload(const std::string& fileName);
  // Last loaded first.
  void UnloadAll();
  std::vector<std::string> LoadedPackages() const;
  // Wizards of the package now in Register, or of no package when none is loading.
  void AddWizard(const rtl::IntfPtr<ota::IOTAWizard>& wizard);
  size_t WizardCount() const;
  // Component classes the package now in Register adds; ignored when none is loading.
  void AddComponents(const std::vector<std::string>& classNames);
  // Every package loaded in this run and not forgotten, loaded now or not, in the order of their first load.
  const std::vector<std::string>& KnownPackages() const { return FKnown; }
  bool IsLoaded(const std::string& fileName) const;
  // The component classes of a known package (remembered while it is unloaded).
  std::vector<std::string> ComponentsOf(const std::string& fileName) const;
  // Unloads the package when it is loaded and drops it from the known ones; false for an unknown package.
  bool Forget(const std::string& fileName);

 private:
  struct TPackage {
    std::string FileName;
    win::HMODULE Module = nullptr;
    std::vector<rtl::IntfPtr<ota::IOTAWizard>> Wizards;
    std::vector<std::string> Components;
  };
  static void ReleaseWizards(std::vector<rtl::IntfPtr<ota::IOTAWizard>>& wizards);
  void UnloadPackage(TPackage& package);
  std::vector<TPackage> FPackages;
  TPackage* FLoading = nullptr;
  std::vector<rtl::IntfPtr<ota::IOTAWizard>> FLooseWizards;
  std::vector<std::string> FKnown;
  std::string FLastLoadError;
  std::map<std::string, std::vector<std::string>> FComponents;  // of the known packages
};

}  // namespace ide
ZANT_PLATFORM_END
