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

// Carries changes in the skills folder into the resource registry and on to the running server's
// clients. StartSkillWatch creates the watcher and the monitor, which live in one static state
// until StopSkillWatch takes them down. An event passes from OnChange to ProcessPath, which
// expands a folder into its files, and ApplyOne has ApplySkillFileChange update the registry
// before it tells the server. Changed contents are announced file by file, a changed list once per
// event.
struct TWatchState {
  std::unique_ptr<TSkillWatcher> Watcher;
  rtl::IntfPtr<lib::IFileSystemMonitor> Monitor;
  std::string Root;
};

TWatchState& Watch() {
  static TWatchState state;
  return state;
}

// Attach and Detach both build their handler here, so that the monitor is given an equal one when
// the watch is to end.
lib::TMonitorChangeHandler HandlerOf(TSkillWatcher* AWatcher) {
  return lib::TMonitorChangeHandler::Bind<&TSkillWatcher::OnChange>(AWatcher);
}

// Applies one file's change; gives whether the server's resource list changed.
bool ApplyOne(const std::string& APath) {
  rtl::IntfPtr<IMain> main = CurrentMain();
  if (!main) return false;
  std::string uri;
  std::vector<TMCPResourceDef*> added;
  std::vector<std::string> removed;
  TMCPServer* server = main->GetServer();
  bool listChanged = false;
  switch (ApplySkillFileChange(APath, uri, added, removed)) {
    case scChanged:
      main->NotifyResourceUpdated(uri);
      break;
    case scAdded:
      // The registry already holds these definitions. Just those the server accepts count as a
      // list change, so without a server nothing is announced.
      for (TMCPResourceDef* d : added)
        if (server && server->AddResourceLive(d)) {
          listChanged = true;
          CoreLogInfo("Skill resource added: " + d->URI);
        }
      break;
    case scRemoved:
      for (const std::string& u : removed) {
        if (server && server->RemoveResourceLive(u)) {
          listChanged = true;
          CoreLogInfo("Skill resource removed: " + u);
        } else {
          CoreLogWarning("Skill resource vanished, but the DLL did not release it: " + u);
        }
      }
      break;
    case scNothing:
      break;
  }
  return listChanged;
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

// The kind of change is ignored, because ApplySkillFileChange finds out from the disk whether the
// file is new, changed or gone.
void TSkillWatcher::OnChange(lib::IFileSystemMonitor*, const std::string& APath, lib::TFileChangeType) {
  ProcessPath(APath);
}

// One change of the folder (a file, or a folder moved in with all its files) is one list change for the
// clients, announced once after every file of it is in place.
void TSkillWatcher::ProcessPath(const std::string& APath) {
  if (!CurrentMain()) return;
  std::vector<std::string> files;
  if (rtl::DirectoryExists(APath)) {
    std::error_code ec;
    // The error_code forms end the walk quietly when the folder vanishes under it; a file whose
    // kind cannot be read is merely skipped.
    for (std::filesystem::recursive_directory_iterator it(APath, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kindError;
      if (it->is_regular_file(kindError)) files.push_back(it->path().string());
    }
  } else {
    files.push_back(APath);
  }
  bool listChanged = false;
  // ApplyOne has to stand on the left: the other way round, the first list change would
  // short-circuit all later files and leave them unprocessed.
  for (const std::string& f : files) listChanged = ApplyOne(f) || listChanged;
  if (!listChanged) return;
  if (rtl::IntfPtr<IMain> main = CurrentMain())
    if (TMCPServer* server = main->GetServer()) server->BroadcastNotification("notifications/resources/list_changed");
}

void StartSkillWatch() {
  TWatchState& w = Watch();
  if (w.Monitor) return;
  const std::string root = SkillsRoot();
  if (!rtl::DirectoryExists(root)) return;
  w.Watcher = std::make_unique<TSkillWatcher>();
  w.Monitor = lib::CreateFileSystemMonitor();
  // Set before Attach, because StopSkillWatch, which also clears up after a failed Attach,
  // detaches only with a non-empty root.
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
  // The handler points at the watcher, so it is withdrawn before the watcher is destroyed. The
  // stored root names the same folder as at the start.
  if (w.Monitor && w.Watcher && !w.Root.empty()) w.Watcher->Detach(w.Monitor.get(), w.Root);
  w.Monitor = nullptr;
  w.Watcher.reset();
  w.Root.clear();
}

bool SkillWatchRunning() { return static_cast<bool>(Watch().Monitor); }

}  // namespace zant::mcp
