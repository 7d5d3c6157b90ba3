// Design-time packages: loading runs the package's initialisation and its Register; unloading releases its
// wizards, then runs its finalisation and unloads it.
#pragma once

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
  // False when no package of that file name is loaded.
  bool Unload(const std::string& fileName);
  // Last loaded first.
  void UnloadAll();
  std::vector<std::string> LoadedPackages() const;
  // Wizards of the package now in Register, or of no package when none is loading.
  void AddWizard(const rtl::IntfPtr<ota::IOTAWizard>& wizard);
  size_t WizardCount() const;

 private:
  struct TPackage {
    std::string FileName;
    win::HMODULE Module = nullptr;
    std::vector<rtl::IntfPtr<ota::IOTAWizard>> Wizards;
  };
  static void ReleaseWizards(std::vector<rtl::IntfPtr<ota::IOTAWizard>>& wizards);
  void UnloadPackage(TPackage& package);
  std::vector<TPackage> FPackages;
  TPackage* FLoading = nullptr;
  std::vector<rtl::IntfPtr<ota::IOTAWizard>> FLooseWizards;
};

}  // namespace ide
ZANT_PLATFORM_END
