// The skills folder's watcher.
#include "Zant.MCP.Resource.SkillWatcher.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Resource.Skills.h"
#include "Zant.MCP.Resources.Reg.h"
#include "Zant.MCP.Server.h"
#include "rtl/Files.h"

namespace zant::mcp {
namespace {

struct TWatchState {
  std::unique_ptr<TSkillWatcher> Watcher;
  rtl::IntfPtr<lib::IFileSystemMonitor> Monitor;
  std::string Root;
};

TWatchState& Watch() {
  static TWatchState state;
  return state;
}

lib::TMonitorChangeHandler HandlerOf(TSkillWatcher* AWatcher) {
  return lib::TMonitorChangeHandler::Bind<&TSkillWatcher::OnChange>(AWatcher);
}

void ApplyOne(const std::string& APath) {
  rtl::IntfPtr<IMain> main = CurrentMain();
  if (!main) return;
  std::string uri;
  std::vector<TMCPResourceDef*> added;
  std::vector<std::string> removed;
  switch (ApplySkillFileChange(APath, uri, added, removed)) {
    case scChanged:
      main->NotifyResourceUpdated(uri);
      break;
    case scAdded: {
      TMCPServer* server = main->GetServer();
      bool any = false;
      for (TMCPResourceDef* d : added)
        if (server && server->AddResourceLive(d)) {
          any = true;
          CoreLogInfo("Skill resource added: " + d->URI);
        }
      if (any) server->BroadcastNotification("notifications/resources/list_changed");
      break;
    }
    case scRemoved: {
      TMCPServer* server = main->GetServer();
      int counted = 0;
      for (const std::string& u : removed) {
        if (server && server->RemoveResourceLive(u)) {
          ++counted;
          CoreLogInfo("Skill resource removed: " + u);
        } else {
          CoreLogWarning("Skill resource vanished, but the DLL did not release it: " + u);
        }
      }
      if (counted > 0) server->BroadcastNotification("notifications/resources/list_changed");
      break;
    }
    case scNothing:
      break;
  }
}

}  // namespace

bool TSkillWatcher::Attach(lib::IFileSystemMonitor* AMonitor, const std::string& ARoot) {
  return AMonitor &&
         AMonitor->WatchDirectory(ARoot, true, HandlerOf(this),
                                  {lib::fnFileName, lib::fnDirName, lib::fnSize, lib::fnLastWrite, lib::fnCreation});
}

void TSkillWatcher::Detach(lib::IFileSystemMonitor* AMonitor, const std::string& ARoot) {
  if (AMonitor) AMonitor->UnwatchDirectory(ARoot, HandlerOf(this));
}

void TSkillWatcher::OnChange(lib::IFileSystemMonitor*, const std::string& APath, lib::TFileChangeType) {
  ProcessPath(APath);
}

void TSkillWatcher::ProcessPath(const std::string& APath) {
  if (!CurrentMain()) return;
  if (!rtl::DirectoryExists(APath)) {
    ApplyOne(APath);
    return;
  }
  std::vector<std::string> files;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(APath, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    if (it->is_regular_file(kindError)) files.push_back(it->path().string());
  }
  for (const std::string& f : files) ApplyOne(f);
}

void StartSkillWatch() {
  TWatchState& w = Watch();
  if (w.Monitor) return;
  const std::string root = SkillsRoot();
  if (!rtl::DirectoryExists(root)) return;
  w.Watcher = std::make_unique<TSkillWatcher>();
  w.Monitor = lib::CreateFileSystemMonitor();
  w.Root = root;
  if (w.Watcher->Attach(w.Monitor.get(), root)) {
    CoreLogInfo("Watching skills: " + root);
  } else {
    CoreLogWarning("Could not watch skills: " + root);
    StopSkillWatch();
  }
}

void StopSkillWatch() {
  TWatchState& w = Watch();
  if (w.Monitor && w.Watcher && !w.Root.empty()) w.Watcher->Detach(w.Monitor.get(), w.Root);
  w.Monitor = nullptr;
  w.Watcher.reset();
  w.Root.clear();
}

bool SkillWatchRunning() { return static_cast<bool>(Watch().Monitor); }

}  // namespace zant::mcp
