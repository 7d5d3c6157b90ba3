// The satellites: loaded from "Plugins/" beside the host package, started with the host's look-up function,
// listed with their version information and icon, and stopped and freed in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Zant.Main.PluginGraphics.h"
#include "Zant.Plugin.Contracts.h"
#include "rtl/Threads.h"
#include "vcl/Graphics.h"
#include "win/Types.h"

namespace zant::host {

// The two exports of every satellite: "InitPlugin" (the callee copies the function it is given) and "Shutdown".
using TInitPlugin = void (*)(const plugin::TGetInterface& GetInterface);
using TShutdown = void (*)();

struct TLoadedPlugin {
  win::HMODULE Module = nullptr;
  TShutdown ShutdownProc = nullptr;
  std::string Name;  // the product name
  std::string Version;
  std::string Company;
  std::string Copyright;
  std::string Description;
  std::string Comments;
  std::string FilePath;
  vcl::TBitmap* Graphic = nullptr;  // owned by the icon cache, which outlives the entry
};

class TLoadedPluginList {
 public:
  TLoadedPluginList();
  // Unloads what is still loaded, then frees the icons.
  ~TLoadedPluginList();
  TLoadedPluginList(const TLoadedPluginList&) = delete;
  TLoadedPluginList& operator=(const TLoadedPluginList&) = delete;

  // "<host package's folder>/Plugins/".
  std::string GetPluginDir();
  // Loads every satellite of the plug-in folder. Files without "InitPlugin" (support libraries) are skipped
  // silently; one that cannot be loaded, lacks "Shutdown" or raises in InitPlugin is skipped with a warning
  // in the log naming the file and the reason. Main thread.
  void LoadPlugins(const plugin::TGetInterface& AGetInterface);
  // Every Shutdown from the last loaded to the first, then every library freed in the same order; what they
  // raise is ignored. A second call does nothing. Main thread.
  void UnloadPlugins();
  // Copies of the entries in load order; any thread (waits while loading or unloading runs on another).
  std::vector<TLoadedPlugin> GetLoadedPlugins();

 private:
  std::vector<TLoadedPlugin> FItems;
  rtl::TCriticalSection FPluginLock;  // re-entrant: satellites may call back while they start and stop
  bool FUnloading = false;
  std::unique_ptr<TZantPluginGraphics> FGraphics;
};

// The one list of the host package, from its initialisation to its finalisation.
extern TLoadedPluginList* LoadedPluginList;
void InitializeLoadedPluginList();
void FinalizeLoadedPluginList();

}  // namespace zant::host
