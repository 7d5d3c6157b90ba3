// Loading and unloading design-time packages in the order packages rely on.
#include "ide/Packages.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace ide {
namespace {
// Everything goes to stderr, so standard output stays free of these messages.
void Log(const std::string& text) { std::fprintf(stderr, "headless-ide: %s\n", text.c_str()); }
}  // namespace

// Unloading here lets the wizards go while the modules holding their code are still loaded; the
// member vectors alone would drop the references but never free the modules.
TPackageManager::~TPackageManager() { UnloadAll(); }

bool TPackageManager::Load(const std::string& fileName) {
  FLastLoadError.clear();
  win::HMODULE module = win::LoadLibrary(fileName);  // runs the package's initialisation
  if (!module) {
    FLastLoadError = win::SysErrorMessage(win::GetLastError());
    Log("cannot load package " + fileName + ": " + FLastLoadError);
    return false;
  }
  using TRegisterProc = void (*)();
  auto reg = reinterpret_cast<TRegisterProc>(win::GetProcAddress(module, "Register"));
  if (!reg) {
    FLastLoadError = "the package exports no Register";
    Log("package " + fileName + " exports no Register");
    // Nothing has been recorded for this module yet, so freeing it is all the cleanup this path
    // needs.
    win::FreeLibrary(module);
    return false;
  }
  // The entry has to exist before Register runs: AddWizard and AddComponents reach it through
  // FLoading and file there whatever the package registers.
  FPackages.push_back(TPackage{fileName, module, {}});
  FLoading = &FPackages.back();
  std::string error;
  try {
    reg();
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown exception";
  }
  // Cleared on both paths, so that a wizard added after Register has returned lands in
  // FLooseWizards instead of this package.
  FLoading = nullptr;
  if (!error.empty()) {
    FLastLoadError = "its Register raised: " + error;
    Log("Register of package " + fileName + " raised: " + error);
    // Register may have added wizards before it raised. Taking the entry out and passing it to
    // UnloadPackage releases those before the module goes, and leaves FPackages without the failed
    // package.
    TPackage package = std::move(FPackages.back());
    FPackages.pop_back();
    UnloadPackage(package);
    return false;
  }
  Log("loaded package " + fileName + " (" + std::to_string(FPackages.back().Wizards.size()) + " wizard(s))");
  // A second load of the same file keeps its first place in FKnown, while its component list is
  // replaced by what Register added this time.
  if (std::find(FKnown.begin(), FKnown.end(), fileName) == FKnown.end()) FKnown.push_back(fileName);
  FComponents[fileName] = FPackages.back().Components;
  return true;
}

void TPackageManager::AddComponents(const std::vector<std::string>& classNames) {
  if (FLoading) FLoading->Components.insert(FLoading->Components.end(), classNames.begin(), classNames.end());
}

bool TPackageManager::IsLoaded(const std::string& fileName) const {
  return std::any_of(FPackages.begin(), FPackages.end(), [&](const TPackage& p) { return p.FileName == fileName; });
}

std::vector<std::string> TPackageManager::ComponentsOf(const std::string& fileName) const {
  auto it = FComponents.find(fileName);
  return it == FComponents.end() ? std::vector<std::string>{} : it->second;
}

bool TPackageManager::Forget(const std::string& fileName) {
  auto it = std::find(FKnown.begin(), FKnown.end(), fileName);
  if (it == FKnown.end()) return false;
  // The result is ignored because a known package may well be unloaded already.
  Unload(fileName);
  FKnown.erase(it);
  FComponents.erase(fileName);
  return true;
}

bool TPackageManager::Unload(const std::string& fileName) {
  for (auto it = FPackages.begin(); it != FPackages.end(); ++it) {
    if (it->FileName != fileName) continue;
    // The entry leaves the list before any package code runs, so IsLoaded already answers false
    // during Destroyed and the finalisation, and the iterator is not used after them.
    TPackage package = std::move(*it);
    FPackages.erase(it);
    UnloadPackage(package);
    return true;
  }
  return false;
}

void TPackageManager::UnloadAll() {
  // Going from the back unloads a package before the earlier ones it may rely on. The list is
  // tested afresh each time round because unloading runs package code.
  while (!FPackages.empty()) {
    TPackage package = std::move(FPackages.back());
    FPackages.pop_back();
    UnloadPackage(package);
  }
  ReleaseWizards(FLooseWizards);
}

std::vector<std::string> TPackageManager::LoadedPackages() const {
  std::vector<std::string> names;
  for (auto& p : FPackages) names.push_back(p.FileName);
  return names;
}

void TPackageManager::AddWizard(const rtl::IntfPtr<ota::IOTAWizard>& wizard) {
  if (!wizard) return;
  (FLoading ? FLoading->Wizards : FLooseWizards).push_back(wizard);
}

size_t TPackageManager::WizardCount() const {
  size_t n = FLooseWizards.size();
  for (auto& p : FPackages) n += p.Wizards.size();
  return n;
}

void TPackageManager::ReleaseWizards(std::vector<rtl::IntfPtr<ota::IOTAWizard>>& wizards) {
  // Last registered first; Destroyed tells the wizard the IDE lets go of it.
  while (!wizards.empty()) {
    // The wizard is taken off the list before Destroyed is called, so WizardCount no longer
    // includes it, and one that raises does not stop the rest from being released.
    rtl::IntfPtr<ota::IOTAWizard> w = std::move(wizards.back());
    wizards.pop_back();
    try {
      w->Destroyed();
    } catch (...) {
      Log("a wizard raised in Destroyed");
    }
    w = nullptr;
  }
}

void TPackageManager::UnloadPackage(TPackage& package) {
  // The wizards must go first: their code lies in the module, and a call to Destroyed or a final
  // release after FreeLibrary would run unmapped code.
  ReleaseWizards(package.Wizards);
  win::FreeLibrary(package.Module);  // runs the package's finalisation
  Log("unloaded package " + package.FileName);
}

}  // namespace ide
