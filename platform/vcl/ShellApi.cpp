// ShellExecute of the stand-in: records every call and launches only when allowed.
#include "vcl/ShellApi.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>

extern char** environ;

namespace vcl {

namespace {
std::mutex gLock;
std::vector<TShellExecuteCall> gLog;
bool gLaunch = false;
}  // namespace

intptr_t ShellExecute(HWND, const std::string& operation, const std::string& file, const std::string& parameters,
                      const std::string& directory, int showCmd) {
  if (file.empty()) return 2;
  std::string op = operation;
  for (char& c : op) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (!op.empty() && op != "open") return 31;
  bool launch;
  {
    std::lock_guard guard(gLock);
    gLog.push_back({operation.empty() ? "open" : operation, file, parameters, directory, showCmd});
    launch = gLaunch;
  }
  if (!launch) return 42;
  // The file goes to xdg-open as one argument: nothing in it is interpreted by a shell.
  const char* argv[] = {"xdg-open", file.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return 5;
  // xdg-open hands the file to the desktop and exits; reap it so that it does not linger.
  int status = 0;
  waitpid(pid, &status, 0);
  return 42;
}

std::vector<TShellExecuteCall> ShellExecuteLog() {
  std::lock_guard guard(gLock);
  return gLog;
}

void ClearShellExecuteLog() {
  std::lock_guard guard(gLock);
  gLog.clear();
}

void SetShellExecuteLaunches(bool launch) {
  std::lock_guard guard(gLock);
  gLaunch = launch;
}

}  // namespace vcl
