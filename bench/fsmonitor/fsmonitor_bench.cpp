// Creates, modifies, renames and deletes 10 000 files in a watched tree as fast as it can and prints how
// many changes reached the handler, how many were lost, and how late the last one arrived (from the start of
// the last change to its delivery on the main thread).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ZantLib.FileSystemMonitor.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"

using namespace zant::lib;
using Clock = std::chrono::steady_clock;

namespace {

// Measures a file system monitor under load in four phases that work on the same files: create,
// modify, rename, delete. In each phase a writer thread changes the files while the main thread
// pumps its loop, where the handler counts the events. The phases must run in this order, since
// each needs the files as the one before left them. The exit code is 1 for a failed setup or file
// operation, 2 if changes were lost outside the modify phase, and otherwise 0.
constexpr int kFolders = 10;
constexpr int kFiles = 10000;

// Events counts every delivery, while Paths keeps each path once per type, so repeated events
// raise the first but not the second. A default WaitedAt means the awaited change has not arrived
// yet.
struct TPhaseCounts {
  std::map<TFileChangeType, size_t> Events;
  std::map<TFileChangeType, std::set<std::string>> Paths;
  std::string WaitedPath;
  std::set<TFileChangeType> WaitedTypes;
  Clock::time_point WaitedAt{};
};

class TCounter {
 public:
  // The handler is bound to this object, so the counter has to outlive the monitor that calls it.
  TMonitorChangeHandler Handler() { return TMonitorChangeHandler::Bind<&TCounter::OnChange>(this); }
  void OnChange(IFileSystemMonitor*, const std::string& Path, TFileChangeType ChangeType) {
    ++Phase.Events[ChangeType];
    Phase.Paths[ChangeType].insert(Path);
    // Only the first matching event sets the time; a repeated one would make the latency look
    // longer.
    if (Path == Phase.WaitedPath && Phase.WaitedTypes.count(ChangeType) && Phase.WaitedAt == Clock::time_point{})
      Phase.WaitedAt = Clock::now();
  }
  TPhaseCounts Phase;
};

// The folder is the remainder of the file number: file 9999 is root/d9/f9999.
std::string FileName(const std::string& root, int i, const char* suffix = "") {
  return root + "/d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + suffix;
}

// Ends the program at the first failed operation, because the later phases depend on its result.
void Check(bool ok, const char* what, const std::string& path) {
  if (!ok) {
    std::perror((std::string(what) + " " + path).c_str());
    std::exit(1);
  }
}

struct TPhase {
  const char* Name;
  std::function<void(int)> Change;           // the change of file i
  std::vector<TFileChangeType> Expected;     // a file counts as reached when one of these came for it
  std::function<std::string(int)> PathOf;    // the path the expected change names
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  std::string root = rtl::CreateTempDir("fsmonitor_bench_");
  // The folders are made before the watch starts, so their own creation does not show up in the
  // counts.
  for (int d = 0; d < kFolders; ++d) Check(::mkdir((root + "/d" + std::to_string(d)).c_str(), 0755) == 0, "mkdir", root);
  int queueLimit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;

  TCounter counter;
  auto monitor = CreateFileSystemMonitor();
  if (!monitor->WatchDirectory(root, true, counter.Handler(), {fnFileName, fnDirName, fnLastWrite})) {
    std::fprintf(stderr, "cannot watch %s\n", root.c_str());
    return 1;
  }

  const std::vector<TPhase> phases = {
      {"create",
       [&](int i) {
         // O_EXCL makes the call fail if the file already exists, so a success is always a real
         // creation.
         int fd = ::open(FileName(root, i).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
         Check(fd >= 0, "create", FileName(root, i));
         ::close(fd);
       },
       {fcAdded},
       [&](int i) { return FileName(root, i); }},
      {"modify",
       [&](int i) {
         int fd = ::open(FileName(root, i).c_str(), O_WRONLY | O_TRUNC);
         Check(fd >= 0 && ::write(fd, "0123456789abcdef", 16) == 16, "modify", FileName(root, i));
         ::close(fd);
       },
       {fcModified},
       [&](int i) { return FileName(root, i); }},
      {"rename",
       [&](int i) {
         Check(::rename(FileName(root, i).c_str(), FileName(root, i, ".renamed").c_str()) == 0, "rename",
               FileName(root, i));
       },
       // After a queue overflow a rename is seen as an addition of the new name.
       {fcRenamedNew, fcAdded},
       [&](int i) { return FileName(root, i, ".renamed"); }},
      {"delete",
       [&](int i) {
         Check(::unlink(FileName(root, i, ".renamed").c_str()) == 0, "delete", FileName(root, i, ".renamed"));
       },
       {fcRemoved},
       [&](int i) { return FileName(root, i, ".renamed"); }},
  };

  std::printf("fsmonitor: %d files in %d folders, one subtree watch, filter [fnFileName, fnDirName, fnLastWrite],"
              " kernel queue %d events\n",
              kFiles, kFolders, queueLimit);
  std::printf("%-7s %8s %8s %8s %6s %10s %10s %11s\n", "phase", "changes", "events", "reached", "lost", "change ms",
              "deliver ms", "latency ms");
  int status = 0;
  for (const TPhase& phase : phases) {
    // Reset on the main thread before the writer starts, so the handler knows the awaited path
    // before any change of this phase can arrive.
    counter.Phase = {};
    counter.Phase.WaitedPath = phase.PathOf(kFiles - 1);
    counter.Phase.WaitedTypes.insert(phase.Expected.begin(), phase.Expected.end());
    std::set<std::string> wanted;
    for (int i = 0; i < kFiles; ++i) wanted.insert(phase.PathOf(i));
    // Counts the files for which at least one expected event came. The break keeps a file reported
    // both as renamed and as added from counting twice.
    auto reached = [&] {
      size_t n = 0;
      for (const std::string& path : wanted) {
        for (TFileChangeType type : phase.Expected) {
          auto it = counter.Phase.Paths.find(type);
          if (it != counter.Phase.Paths.end() && it->second.count(path)) {
            ++n;
            break;
          }
        }
      }
      return n;
    };

    std::atomic<bool> done{false};
    Clock::time_point start = Clock::now(), lastChangeStart, lastChange;
    std::thread writer([&] {
      for (int i = 0; i < kFiles - 1; ++i) phase.Change(i);
      // Taken just before the last change, so the latency includes the change itself as well as
      // its delivery.
      lastChangeStart = Clock::now();
      phase.Change(kFiles - 1);
      lastChange = Clock::now();
      // Set last: the wait below needs both the finished writer and the arrival of the last file's
      // event.
      done = true;
    });
    // Counting every path on each wake-up would dominate; the last file's change is awaited, then the rest
    // is given a moment to drain.
    rtl::MainLoop::PumpUntil([&] { return done.load() && counter.Phase.WaitedAt != Clock::time_point{}; },
                             std::chrono::seconds(60));
    // After the join the main thread can read the writer's time stamps without a race.
    writer.join();
    size_t got = reached();
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (got < size_t(kFiles) && Clock::now() < deadline) {
      // The condition is never true, so this pumps for the full 50 ms before counting again. The
      // loop ends early once no file is missing, and after 10 seconds at the latest.
      rtl::MainLoop::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
      got = reached();
    }
    Clock::time_point finished = Clock::now();
    size_t events = 0;
    for (const auto& [type, n] : counter.Phase.Events) events += n;
    // -1 marks a last change that never arrived.
    double latency = counter.Phase.WaitedAt == Clock::time_point{} ? -1 : Ms(counter.Phase.WaitedAt - lastChangeStart);
    std::printf("%-7s %8d %8zu %8zu %6zu %10.1f %10.1f %11.2f\n", phase.Name, kFiles, events, got, kFiles - got,
                Ms(lastChange - start), Ms(finished - start), latency);
    // Missing modify events are printed but do not fail the run. With 9990 files reached in the
    // create phase, 10 are lost and the exit code is 2.
    if (got < size_t(kFiles) && phase.Expected[0] != fcModified) status = 2;
  }
  // The monitor is let go before the tree is removed, so that the cleanup is not watched.
  monitor = nullptr;
  rtl::RemoveDirTree(root);
  return status;
}
