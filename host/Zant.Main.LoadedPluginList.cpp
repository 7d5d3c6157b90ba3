// Loading, listing and unloading the satellites.
#include "Zant.Main.LoadedPluginList.h"

#include <algorithm>
#include <filesystem>

#include "Zant.Main.Logging.h"
#include "Zant.Main.VersionInfo.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Errors.h"
#include "win/Modules.h"

namespace zant::host {

TLoadedPluginList* LoadedPluginList = nullptr;

namespace {

// The "*.dll" files directly in the folder, in name order ignoring case as Windows lists an NTFS folder (the
// order of a Linux folder would differ from run to run).
std::vector<std::string> ListLibraries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileError;
    if (!it->is_regular_file(fileError)) continue;
    std::string name = it->path().filename().string();
    if (rtl::EndsText(".dll", name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  return names;
}

// A satellite that cannot start would otherwise be missing without a word: one line names the file and why.
void LogSkipped(const std::string& APath, const std::string& AReason) {
  LogWarning("Zant", "Plugin not loaded: " + APath + " (" + AReason + ")");
}

template <class F>
void IgnoringErrors(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

TLoadedPluginList::TLoadedPluginList() : FGraphics(std::make_unique<TZantPluginGraphics>()) {}

TLoadedPluginList::~TLoadedPluginList() {
  UnloadPlugins();
  FGraphics.reset();
}

std::string TLoadedPluginList::GetPluginDir() {
  return rtl::IncludeTrailingPathDelimiter(rtl::ExtractFileDir(HostModuleFileName())) + "Plugins/";
}

void TLoadedPluginList::LoadPlugins(const plugin::TGetInterface& AGetInterface) {
  const std::string dir = GetPluginDir();
  if (!rtl::DirectoryExists(dir)) return;
  rtl::TScopedLock lock(FPluginLock);
  for (const std::string& name : ListLibraries(dir)) {
    const std::string path = dir + name;
    // Support libraries lie in the folder too: only a file exporting InitPlugin is loaded, so their code never runs.
    if (!win::ProbeExport(path, "InitPlugin")) continue;
    win::HMODULE module = win::LoadLibrary(path);
    if (!module) {
      LogSkipped(path, win::SysErrorMessage(win::GetLastError()));
      continue;
    }
    auto init = reinterpret_cast<TInitPlugin>(win::GetProcAddress(module, "InitPlugin"));
    auto shutdown = reinterpret_cast<TShutdown>(win::GetProcAddress(module, "Shutdown"));
    if (!init || !shutdown) {
      LogSkipped(path, std::string("no \"") + (init ? "Shutdown" : "InitPlugin") + "\" export");
      IgnoringErrors([&] { win::FreeLibrary(module); });
      continue;
    }
    bool started = true;
    std::string failure;
    try {
      init(AGetInterface);
    } catch (const std::exception& e) {
      started = false;
      failure = e.what();
    } catch (...) {
      started = false;
      failure = "unknown exception";
    }
    // Only after the handler ended: the exception object's code may lie in the library being freed.
    if (!started) {
      LogSkipped(path, "InitPlugin raised: " + failure);
      IgnoringErrors(shutdown);
      IgnoringErrors([&] { win::FreeLibrary(module); });
      continue;
    }
    TZantVersionInfo info = GetZantVersionInfo(path);
    TLoadedPlugin entry;
    entry.Module = module;
    entry.ShutdownProc = shutdown;
    entry.Name = info.ProductName;
    entry.Version = info.Version;
    entry.Company = info.Company;
    entry.Copyright = info.Copyright;
    entry.Description = info.Description;
    entry.Comments = info.Comments;
    entry.FilePath = path;
    entry.Graphic = FGraphics->GetGraphic(module);
    FItems.push_back(std::move(entry));
  }
}

void TLoadedPluginList::UnloadPlugins() {
  rtl::TScopedLock lock(FPluginLock);
  // A shutdown may call back into the list: it still sees the entries, and unloading again does nothing.
  if (FUnloading) return;
  FUnloading = true;
  const std::vector<TLoadedPlugin> items = FItems;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->ShutdownProc) IgnoringErrors(it->ShutdownProc);
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->Module) IgnoringErrors([&] { win::FreeLibrary(it->Module); });
  FItems.clear();
  FUnloading = false;
}

std::vector<TLoadedPlugin> TLoadedPluginList::GetLoadedPlugins() {
  rtl::TScopedLock lock(FPluginLock);
  std::vector<TLoadedPlugin> result;
  for (const auto& entry : FItems)
    if (entry.Module) result.push_back(entry);
  return result;
}

void InitializeLoadedPluginList() {
  if (!LoadedPluginList) LoadedPluginList = new TLoadedPluginList;
}

void FinalizeLoadedPluginList() {
  TLoadedPluginList* list = LoadedPluginList;
  LoadedPluginList = nullptr;
  delete list;
}

}  // namespace zant::host
