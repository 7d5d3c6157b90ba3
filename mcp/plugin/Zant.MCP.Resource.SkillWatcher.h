// Keeps the skill resources in step with the skills folder while the plug-in runs: changed files are announced
// as updated, new and removed ones change the running server's resource list.
#pragma once

#include <string>

#include "ZantLib.FileSystemMonitor.h"

namespace zant::mcp {

class TSkillWatcher {
 public:
  bool Attach(lib::IFileSystemMonitor* AMonitor, const std::string& ARoot);
  void Detach(lib::IFileSystemMonitor* AMonitor, const std::string& ARoot);
  // Main thread (the monitor calls it there); only the path is looked at.
  void OnChange(lib::IFileSystemMonitor* ASender, const std::string& APath, lib::TFileChangeType AChangeType);
  // The same for one path, without a monitor (the handler and tests).
  static void ProcessPath(const std::string& APath);
};

// Plug-in start and stop (main thread).
void StartSkillWatch();
void StopSkillWatch();
bool SkillWatchRunning();

}  // namespace zant::mcp
