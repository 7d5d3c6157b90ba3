// The file system monitor over inotify: one change queue and one worker thread per monitor object,
// deliveries batched to the main thread through a hidden window.
#include "ZantLib.FileSystemMonitor.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/Exception.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Threads.h"

namespace zant::lib {
namespace {

constexpr rtl::UINT WM_APP = 0x8000;
constexpr rtl::UINT CM_DELIVER = WM_APP + 1;

constexpr uint32_t FILE_NOTIFY_CHANGE_FILE_NAME = 0x1;
constexpr uint32_t FILE_NOTIFY_CHANGE_DIR_NAME = 0x2;
constexpr uint32_t FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x4;
constexpr uint32_t FILE_NOTIFY_CHANGE_SIZE = 0x8;
constexpr uint32_t FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10;
constexpr uint32_t FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x20;
constexpr uint32_t FILE_NOTIFY_CHANGE_CREATION = 0x40;
constexpr uint32_t FILE_NOTIFY_CHANGE_SECURITY = 0x100;

// What an inotify event means for each kind of the filter.
constexpr uint32_t kModifyKinds = FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr uint32_t kCloseWriteKinds = FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr uint32_t kAttribKinds = FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                  FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
constexpr uint32_t kAccessKinds = FILE_NOTIFY_CHANGE_LAST_ACCESS;
constexpr uint32_t kAnyContentKinds = kModifyKinds | kAttribKinds | kAccessKinds;

// Names are always followed, whatever the filter: they keep the list of each folder's entries, which a
// rescan after a queue overflow compares against, and they track sub-folders of subtree watches.
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;

// The idle re-check of watched folders that vanished without an event (a parent renamed, a link removed).
constexpr auto kVanishCheckInterval = std::chrono::seconds(5);
// How long a rename's first half waits for its second half when it ends a read.
constexpr int kRenamePairWaitMs = 5;

constexpr size_t kMinReadBuffer = sizeof(inotify_event) + NAME_MAX + 1;
constexpr size_t kMaxReadBuffer = size_t(4) << 20;

std::atomic<TMonitorReadHook> gReadHook{nullptr};
std::atomic<TMonitorWatchHook> gWatchHook{nullptr};
std::atomic<TMonitorLogProc> gLog{nullptr};

std::string WatchErrorText(int error) {
  if (error == ENOSPC) return "the limit of watches per user is reached (fs.inotify.max_user_watches)";
  return std::error_code(error, std::generic_category()).message();
}

uint32_t KernelMask(uint32_t flags) {
  uint32_t mask = kNameEvents | kSelfEvents | IN_EXCL_UNLINK | IN_ONLYDIR;
  if (flags & kModifyKinds) mask |= IN_MODIFY;
  if (flags & kCloseWriteKinds) mask |= IN_CLOSE_WRITE;
  if (flags & kAttribKinds) mask |= IN_ATTRIB;
  if (flags & kAccessKinds) mask |= IN_ACCESS;
  return mask;
}

// The filter kinds that a content event stands for; 0 for name and self events.
uint32_t ContentKinds(uint32_t mask) {
  uint32_t kinds = 0;
  if (mask & IN_MODIFY) kinds |= kModifyKinds;
  if (mask & IN_CLOSE_WRITE) kinds |= kCloseWriteKinds;
  if (mask & IN_ATTRIB) kinds |= kAttribKinds;
  if (mask & IN_ACCESS) kinds |= kAccessKinds;
  return kinds;
}

uint32_t NameKind(bool isDir) { return isDir ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME; }

// Absolute, without "." and ".." segments, doubled or trailing delimiters ("/" stays "/").
std::string NormalizePath(const std::string& path) {
  std::string expanded = rtl::ExpandFileName(path);
  if (expanded == "/") return expanded;
  return rtl::ExcludeTrailingPathDelimiter(expanded);
}

std::string DirPart(const std::string& path) { return rtl::ExtractFileDir(path); }

std::string JoinPath(const std::string& dir, const std::string& name) {
  return rtl::IncludeTrailingPathDelimiter(dir) + name;
}

bool IsUnder(const std::string& path, const std::string& dir) {
  if (dir == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > dir.size() && path[dir.size()] == '/' && path.compare(0, dir.size(), dir) == 0;
}

bool StatDirectory(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct TDirEntry {
  std::string Name;
  bool IsDir;
};

// The folder's entries; empty when it cannot be listed. Links count as non-folders.
std::vector<TDirEntry> ListDirectory(const std::string& path) {
  std::vector<TDirEntry> entries;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return entries;
  while (dirent* ent = ::readdir(dir)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    bool isDir = ent->d_type == DT_DIR;
    if (ent->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = ::lstat(JoinPath(path, ent->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({ent->d_name, isDir});
  }
  ::closedir(dir);
  return entries;
}

struct TMonitorInfo;

// One watched folder of a monitor: the root, or a sub-folder of a subtree watch. Several nodes (of
// different monitors) may share one kernel watch when they name the same folder.
struct TWatchNode {
  TMonitorInfo* Owner = nullptr;
  std::string Path;
  int Wd = -1;
  bool Detached = false;
  // The folder's entries as last seen (name -> is a folder).
  std::unordered_map<std::string, bool> Names;
  // Entries a rescan reported as removed whose own removal event may still be on its way.
  std::unordered_set<std::string> RescanRemoved;
};

struct TDirectoryHandlerInfo {
  TMonitorChangeHandler Handler;
  bool WatchSubtree = false;
};

struct TMonitorInfo {
  std::string Directory;
  dev_t Device = 0;
  ino_t Inode = 0;
  uint32_t NotifyFilter = 0;
  std::vector<TDirectoryHandlerInfo> DirectoryHandlers;
  std::map<std::string, std::vector<TMonitorChangeHandler>> FileHandlers;
  // Watched folders by path; the root under Directory, sub-folders while WatchSubtree.
  std::map<std::string, std::unique_ptr<TWatchNode>> Nodes;

  bool WatchSubtree() const {
    return std::any_of(DirectoryHandlers.begin(), DirectoryHandlers.end(),
                       [](const TDirectoryHandlerInfo& info) { return info.WatchSubtree; });
  }
  bool Empty() const { return DirectoryHandlers.empty() && FileHandlers.empty(); }
  TWatchNode* Root() const {
    auto it = Nodes.find(Directory);
    return it == Nodes.end() ? nullptr : it->second.get();
  }
  TWatchNode* NodeAt(const std::string& path) const {
    auto it = Nodes.find(path);
    return it == Nodes.end() ? nullptr : it->second.get();
  }
};

using PMonitorInfo = std::shared_ptr<TMonitorInfo>;

struct TWdEntry {
  std::vector<TWatchNode*> Nodes;
  // Removals we asked for whose IN_IGNORED has not been read yet; events until then belong to the old watch.
  int IgnoresPending = 0;
};

struct TPendingChange {
  // Shared with the monitor list, so a record given up meanwhile stays valid until delivery drops it.
  PMonitorInfo MonitorInfo;
  std::string FullPath;
  TFileChangeType ChangeType;
};

struct TPendingRemoval {
  std::string Directory;
  std::vector<TMonitorChangeHandler> DirHandlers;
  std::vector<std::pair<std::string, std::vector<TMonitorChangeHandler>>> FileEntries;
};

struct TResolvedDispatch {
  std::string FullPath;
  TFileChangeType ChangeType;
  std::vector<TMonitorChangeHandler> Handlers;
};

struct TRawEvent {
  int Wd;
  uint32_t Mask;
  uint32_t Cookie;
  std::string Name;
};

class TFileSystemMonitor;

class TMonitorThread : public rtl::TThread {
 public:
  explicit TMonitorThread(TFileSystemMonitor& owner) : FOwner(owner) {}
  // Waits here, not in the base destructor: by then Execute and TerminatedSet would be gone.
  ~TMonitorThread() override {
    Terminate();
    if (Started()) WaitFor();
  }

 protected:
  void Execute() override;
  void TerminatedSet() override;
  // Nothing to report to the main thread when the worker ends.
  void DoTerminate() override {}

 private:
  TFileSystemMonitor& FOwner;
};

class TFileSystemMonitor : public rtl::TInterfacedObject<IFileSystemMonitor> {
 public:
  TFileSystemMonitor();
  ~TFileSystemMonitor() override;

  int32_t GetBufferSize() override;
  void SetBufferSize(int32_t AValue) override;
  bool WatchDirectory(const std::string& ADirectory, bool AWatchSubtree, TMonitorChangeHandler AHandler,
                      TFileNotifyFilter AFilter) override;
  bool WatchFile(const std::string& AFileName, TMonitorChangeHandler AHandler, TFileNotifyFilter AFilter) override;
  bool UnwatchDirectory(const std::string& ADirectory, TMonitorChangeHandler AHandler) override;
  bool UnwatchFile(const std::string& AFileName, TMonitorChangeHandler AHandler) override;
  bool IsRunning() override;

  void WorkerLoop(rtl::TThread& thread);
  void WakeWorker();

 private:
  bool AddWatch(const std::string& ADirectory, bool AWatchSubtree, TMonitorChangeHandler AHandler,
                TFileNotifyFilter AFilter, const std::string* AFileName);
  void Start();
  void Stop();

  // --- watches (under FSync) ---
  TMonitorInfo* FindMonitor(const std::string& directory) const;
  TWatchNode* AttachNode(TMonitorInfo& monitor, const std::string& path, bool root);
  void DetachNode(TWatchNode* node);
  void DetachTree(TMonitorInfo& monitor, const std::string& path);
  void RenameTree(TMonitorInfo& monitor, const std::string& oldPath, const std::string& newPath);
  void ScanNode(TWatchNode& node, bool report);
  void AttachAndScan(TMonitorInfo& monitor, const std::string& path, bool report);
  void UpdateSubtree(TMonitorInfo& monitor, bool wasSubtree);
  void WidenMasks(TMonitorInfo& monitor);
  void GiveUp(TMonitorInfo& monitor, bool report);
  PMonitorInfo Shared(TMonitorInfo& monitor) const;

  // --- the worker (under FSync unless said) ---
  void ReadChanges(std::vector<char>& buffer);  // takes FSync itself
  static void ParseEvents(const char* data, ssize_t length, std::vector<TRawEvent>& events);
  void HandleEvents(const std::vector<TRawEvent>& events);
  void HandleIgnored(int wd);
  void HandleNameEvent(const std::vector<TRawEvent>& events, size_t index,
                       const std::unordered_map<uint32_t, size_t>& movedTo,
                       std::vector<std::pair<size_t, TMonitorInfo*>>& consumed);
  void HandleOverflow();
  void RescanNode(TWatchNode& node);
  void CheckVanished();  // takes FSync itself
  bool Vanished(const TMonitorInfo& monitor) const;

  // --- delivery ---
  void QueueChange(TMonitorInfo& monitor, const std::string& path, TFileChangeType type, uint32_t kinds);
  void ReportRemoval(TMonitorInfo& monitor);
  void PostDelivery();
  void WndProc(rtl::TMessage& message);
  void Deliver();
  bool IsRegistered(const TMonitorChangeHandler& handler);

  int FInotify = -1;  // the change queue, in place of the completion port
  int FWakeFd = -1;   // wakes the worker: stop, clock advances
  uint64_t FClockWakeup = 0;
  std::vector<PMonitorInfo> FMonitorList;
  std::unordered_map<int, TWdEntry> FWds;
  TMonitorThread* FWorkerThread = nullptr;
  rtl::TCriticalSection FSync;
  int32_t FBufferSize = 65536;
  rtl::HWND FNotifyWnd = nullptr;
  std::vector<TPendingChange> FPending;
  std::vector<TPendingRemoval> FPendingRemovals;
  bool FDrainPosted = false;
  rtl::Clock::SteadyTime FNextVanishCheck;
  // Nodes and records let go of during one batch stay alive until the batch is done, since the batch
  // may still hold pointers to them.
  std::vector<std::unique_ptr<TWatchNode>> FNodeGraveyard;
  std::vector<PMonitorInfo> FMonitorGraveyard;
  // Lines about sub-folders that could not be watched, told once the lock is released.
  std::vector<std::string> FUnwatchable;
  void TellUnwatchable();  // takes FSync itself; call without it
};

void TMonitorThread::Execute() { FOwner.WorkerLoop(*this); }

void TMonitorThread::TerminatedSet() { FOwner.WakeWorker(); }

// --- construction and lifecycle --------------------------------------------------------------------------

TFileSystemMonitor::TFileSystemMonitor() {
  FInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FInotify < 0) throw rtl::EOSError("Failed to create I/O completion port.", errno);
  FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FWakeFd < 0) {
    int error = errno;
    ::close(FInotify);
    throw rtl::EOSError("Failed to create I/O completion port.", error);
  }
  FNotifyWnd = rtl::AllocateHWnd([this](rtl::TMessage& message) { WndProc(message); });
  // A manual clock's Advance must reach the worker's idle re-check.
  FClockWakeup = rtl::Clock::AddWakeup([this] { WakeWorker(); });
}

TFileSystemMonitor::~TFileSystemMonitor() {
  // The window goes first: nothing can be delivered into a half-destroyed monitor.
  rtl::DeallocateHWnd(FNotifyWnd);
  Stop();
  rtl::Clock::RemoveWakeup(FClockWakeup);
  // Closing the queue ends every kernel watch; no read can be in flight once the worker is gone.
  ::close(FInotify);
  ::close(FWakeFd);
}

void TFileSystemMonitor::Start() {
  rtl::TScopedLock lock(FSync);
  if (FWorkerThread) return;
  FNextVanishCheck = rtl::Clock::Steady() + kVanishCheckInterval;
  auto thread = std::make_unique<TMonitorThread>(*this);
  thread->Start();
  // Named from here, so that the name is there once the watch that started it returns.
  rtl::TThread::NameThreadForDebugging("File System Monitor", thread->ThreadID());
  FWorkerThread = thread.release();
}

void TFileSystemMonitor::Stop() {
  TMonitorThread* thread;
  {
    rtl::TScopedLock lock(FSync);
    thread = std::exchange(FWorkerThread, nullptr);
  }
  delete thread;
}

void TFileSystemMonitor::WakeWorker() {
  uint64_t one = 1;
  ssize_t written = ::write(FWakeFd, &one, sizeof one);
  (void)written;  // a full counter already wakes the worker
}

int32_t TFileSystemMonitor::GetBufferSize() {
  rtl::TScopedLock lock(FSync);
  return FBufferSize;
}

void TFileSystemMonitor::SetBufferSize(int32_t AValue) {
  rtl::TScopedLock lock(FSync);
  FBufferSize = AValue;
}

bool TFileSystemMonitor::IsRunning() {
  rtl::TScopedLock lock(FSync);
  return FWorkerThread && !FWorkerThread->Finished();
}

// --- watching --------------------------------------------------------------------------------------------

bool TFileSystemMonitor::WatchDirectory(const std::string& ADirectory, bool AWatchSubtree,
                                        TMonitorChangeHandler AHandler, TFileNotifyFilter AFilter) {
  const bool watched = AddWatch(ADirectory, AWatchSubtree, AHandler, AFilter, nullptr);
  TellUnwatchable();
  return watched;
}

bool TFileSystemMonitor::WatchFile(const std::string& AFileName, TMonitorChangeHandler AHandler,
                                   TFileNotifyFilter AFilter) {
  // Normalised first, so that a bare or relative file name means the file in the current folder.
  std::string fileName = NormalizePath(AFileName);
  return AddWatch(DirPart(fileName), false, AHandler, AFilter, &fileName);
}

bool TFileSystemMonitor::AddWatch(const std::string& ADirectory, bool AWatchSubtree, TMonitorChangeHandler AHandler,
                                  TFileNotifyFilter AFilter, const std::string* AFileName) {
  assert(rtl::MainLoop::IsMainThread());
  rtl::TScopedLock lock(FSync);
  struct stat st;
  if (!AHandler.Assigned() || ADirectory.empty() || !StatDirectory(ADirectory, st)) return false;
  std::string directory = NormalizePath(ADirectory);
  uint32_t flags = NotifyFilterToFlags(AFilter);

  auto registerHandler = [&](TMonitorInfo& monitor) {
    if (AFileName) {
      monitor.FileHandlers[*AFileName].push_back(AHandler);
    } else {
      bool wasSubtree = monitor.WatchSubtree();
      monitor.DirectoryHandlers.push_back({AHandler, AWatchSubtree});
      UpdateSubtree(monitor, wasSubtree);
    }
  };

  if (TMonitorInfo* monitor = FindMonitor(directory)) {
    // No duplicate check: the same handler may stand several times.
    registerHandler(*monitor);
    uint32_t widened = monitor->NotifyFilter | flags;
    if (widened != monitor->NotifyFilter) {
      monitor->NotifyFilter = widened;
      WidenMasks(*monitor);
    }
    return true;
  }

  auto record = std::make_shared<TMonitorInfo>();
  record->Directory = directory;
  record->NotifyFilter = flags;
  TWatchNode* root = AttachNode(*record, directory, true);
  if (!root) return false;
  if (!StatDirectory(directory, st)) {
    DetachNode(root);
    FNodeGraveyard.clear();
    return false;
  }
  record->Device = st.st_dev;
  record->Inode = st.st_ino;
  ScanNode(*root, false);
  registerHandler(*record);
  FMonitorList.push_back(record);
  if (!IsRunning()) {
    try {
      Start();
    } catch (...) {
      GiveUp(*record, false);
      FNodeGraveyard.clear();
      FMonitorGraveyard.clear();
      return false;
    }
  }
  return true;
}

bool TFileSystemMonitor::UnwatchDirectory(const std::string& ADirectory, TMonitorChangeHandler AHandler) {
  assert(rtl::MainLoop::IsMainThread());
  rtl::TScopedLock lock(FSync);
  TMonitorInfo* monitor = FindMonitor(NormalizePath(ADirectory));
  if (!monitor) return false;
  auto& handlers = monitor->DirectoryHandlers;
  auto found = std::find_if(handlers.rbegin(), handlers.rend(),
                            [&](const TDirectoryHandlerInfo& info) { return info.Handler == AHandler; });
  if (found == handlers.rend()) return false;
  bool wasSubtree = monitor->WatchSubtree();
  handlers.erase(std::next(found).base());
  if (monitor->Empty()) {
    GiveUp(*monitor, false);
  } else {
    UpdateSubtree(*monitor, wasSubtree);
  }
  FNodeGraveyard.clear();
  FMonitorGraveyard.clear();
  return true;
}

bool TFileSystemMonitor::UnwatchFile(const std::string& AFileName, TMonitorChangeHandler AHandler) {
  assert(rtl::MainLoop::IsMainThread());
  rtl::TScopedLock lock(FSync);
  std::string fileName = NormalizePath(AFileName);
  TMonitorInfo* monitor = FindMonitor(DirPart(fileName));
  if (!monitor) return false;
  auto entry = monitor->FileHandlers.find(fileName);
  if (entry == monitor->FileHandlers.end()) return false;
  auto& handlers = entry->second;
  auto found = std::find(handlers.begin(), handlers.end(), AHandler);
  if (found == handlers.end()) return false;
  handlers.erase(found);
  if (handlers.empty()) monitor->FileHandlers.erase(entry);
  if (monitor->Empty()) GiveUp(*monitor, false);
  FNodeGraveyard.clear();
  FMonitorGraveyard.clear();
  return true;
}

TMonitorInfo* TFileSystemMonitor::FindMonitor(const std::string& directory) const {
  for (const PMonitorInfo& monitor : FMonitorList)
    if (monitor->Directory == directory) return monitor.get();
  return nullptr;
}

PMonitorInfo TFileSystemMonitor::Shared(TMonitorInfo& monitor) const {
  for (const PMonitorInfo& p : FMonitorList)
    if (p.get() == &monitor) return p;
  for (const PMonitorInfo& p : FMonitorGraveyard)
    if (p.get() == &monitor) return p;
  return nullptr;
}

TWatchNode* TFileSystemMonitor::AttachNode(TMonitorInfo& monitor, const std::string& path, bool root) {
  if (monitor.NodeAt(path)) return nullptr;
  // The root follows links as the caller named it; sub-folders are entered only as real folders, as the
  // system's own subtree watching does.
  uint32_t mask = KernelMask(monitor.NotifyFilter) | IN_MASK_ADD | (root ? 0 : IN_DONT_FOLLOW);
  TMonitorWatchHook hook = root ? nullptr : gWatchHook.load();
  int refused = hook ? hook(path) : 0;
  int wd = refused ? -1 : ::inotify_add_watch(FInotify, path.c_str(), mask);
  if (wd < 0) {
    // A root's failure is the caller's false; a sub-folder that went meanwhile is reported by its parent.
    int error = refused ? refused : errno;
    if (!root && error != ENOENT && error != ENOTDIR)
      FUnwatchable.push_back("File system monitor: the sub-folder " + path + " cannot be watched (" +
                             WatchErrorText(error) + "); changes in it are not reported.");
    return nullptr;
  }
  TWdEntry& entry = FWds[wd];
  // The same folder reached twice within one monitor (a bind mount of an ancestor) would loop forever.
  for (TWatchNode* other : entry.Nodes)
    if (other->Owner == &monitor) return nullptr;
  auto node = std::make_unique<TWatchNode>();
  node->Owner = &monitor;
  node->Path = path;
  node->Wd = wd;
  entry.Nodes.push_back(node.get());
  TWatchNode* result = node.get();
  monitor.Nodes.emplace(path, std::move(node));
  return result;
}

void TFileSystemMonitor::DetachNode(TWatchNode* node) {
  if (!node || node->Detached) return;
  node->Detached = true;
  auto entry = FWds.find(node->Wd);
  if (entry != FWds.end()) {
    auto& nodes = entry->second.Nodes;
    nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
    if (nodes.empty()) {
      // Whether we remove it or the kernel already did, one IN_IGNORED is still to be read.
      ::inotify_rm_watch(FInotify, node->Wd);
      ++entry->second.IgnoresPending;
    }
  }
  auto& owned = node->Owner->Nodes;
  auto it = owned.find(node->Path);
  if (it != owned.end() && it->second.get() == node) {
    FNodeGraveyard.push_back(std::move(it->second));
    owned.erase(it);
  }
}

void TFileSystemMonitor::DetachTree(TMonitorInfo& monitor, const std::string& path) {
  std::vector<TWatchNode*> doomed;
  for (auto it = monitor.Nodes.lower_bound(path); it != monitor.Nodes.end(); ++it) {
    if (it->first != path && !IsUnder(it->first, path)) {
      if (it->first.compare(0, path.size(), path) != 0) break;
      continue;  // a sibling such as "path-old" sorts between the folder and its children
    }
    doomed.push_back(it->second.get());
  }
  for (TWatchNode* node : doomed) DetachNode(node);
}

void TFileSystemMonitor::RenameTree(TMonitorInfo& monitor, const std::string& oldPath, const std::string& newPath) {
  DetachTree(monitor, newPath);  // whatever the rename replaced
  std::vector<std::unique_ptr<TWatchNode>> moved;
  for (auto it = monitor.Nodes.lower_bound(oldPath); it != monitor.Nodes.end();) {
    if (it->first != oldPath && !IsUnder(it->first, oldPath)) {
      if (it->first.compare(0, oldPath.size(), oldPath) != 0) break;
      ++it;
      continue;
    }
    moved.push_back(std::move(it->second));
    it = monitor.Nodes.erase(it);
  }
  for (auto& node : moved) {
    node->Path = newPath + node->Path.substr(oldPath.size());
    std::string key = node->Path;
    monitor.Nodes.emplace(std::move(key), std::move(node));
  }
}

// Records the folder's entries; with report, each is reported as added (a folder that just appeared).
// Sub-folders of a subtree watch are watched and scanned in turn.
void TFileSystemMonitor::ScanNode(TWatchNode& node, bool report) {
  TMonitorInfo& monitor = *node.Owner;
  bool subtree = monitor.WatchSubtree();
  std::string base = node.Path;  // the node may be detached while its children are scanned
  for (const TDirEntry& entry : ListDirectory(base)) {
    if (node.Detached) return;
    if (!node.Names.emplace(entry.Name, entry.IsDir).second) continue;
    std::string path = JoinPath(base, entry.Name);
    if (report) QueueChange(monitor, path, fcAdded, NameKind(entry.IsDir));
    if (entry.IsDir && subtree) AttachAndScan(monitor, path, report);
  }
}

void TFileSystemMonitor::AttachAndScan(TMonitorInfo& monitor, const std::string& path, bool report) {
  if (TWatchNode* child = AttachNode(monitor, path, false)) ScanNode(*child, report);
}

// Watches or lets go of the sub-folders when the first subtree handler came or the last one went.
void TFileSystemMonitor::UpdateSubtree(TMonitorInfo& monitor, bool wasSubtree) {
  bool subtree = monitor.WatchSubtree();
  if (subtree == wasSubtree) return;
  TWatchNode* root = monitor.Root();
  if (!root) return;
  if (subtree) {
    for (const auto& [name, isDir] : std::vector<std::pair<std::string, bool>>(root->Names.begin(), root->Names.end()))
      if (isDir) AttachAndScan(monitor, JoinPath(monitor.Directory, name), false);
  } else {
    std::vector<TWatchNode*> subs;
    for (auto& [path, node] : monitor.Nodes)
      if (node.get() != root) subs.push_back(node.get());
    for (TWatchNode* node : subs) DetachNode(node);
  }
}

void TFileSystemMonitor::WidenMasks(TMonitorInfo& monitor) {
  uint32_t mask = KernelMask(monitor.NotifyFilter) | IN_MASK_ADD;
  for (auto& [path, node] : monitor.Nodes) {
    int wd = ::inotify_add_watch(FInotify, path.c_str(), mask | (node.get() == monitor.Root() ? 0 : IN_DONT_FOLLOW));
    // The path now names another folder: leave that one unwatched unless somebody watches it.
    if (wd >= 0 && wd != node->Wd && !FWds.count(wd)) ::inotify_rm_watch(FInotify, wd);
  }
}

// Ends a monitor: reported as a removal when its folder vanished or could not be watched any longer.
void TFileSystemMonitor::GiveUp(TMonitorInfo& monitor, bool report) {
  PMonitorInfo keep = Shared(monitor);
  if (report) ReportRemoval(monitor);
  std::vector<TWatchNode*> nodes;
  for (auto& [path, node] : monitor.Nodes) nodes.push_back(node.get());
  for (TWatchNode* node : nodes) DetachNode(node);
  auto it = std::find(FMonitorList.begin(), FMonitorList.end(), keep);
  if (it != FMonitorList.end()) FMonitorList.erase(it);
  if (keep) FMonitorGraveyard.push_back(std::move(keep));
}

// --- the worker ------------------------------------------------------------------------------------------

void TFileSystemMonitor::WorkerLoop(rtl::TThread& thread) {
  std::vector<char> buffer;
  while (!thread.Terminated()) {
    int timeout;
    {
      rtl::TScopedLock lock(FSync);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FNextVanishCheck - rtl::Clock::Steady());
      timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 5000));
    }
    pollfd fds[2] = {{FInotify, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0) continue;  // EINTR; nothing else can fail here
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      ssize_t got = ::read(FWakeFd, &count, sizeof count);
      (void)got;
    }
    if (thread.Terminated()) break;
    if (fds[0].revents & POLLIN) ReadChanges(buffer);
    CheckVanished();
  }
}

void TFileSystemMonitor::ReadChanges(std::vector<char>& buffer) {
  if (TMonitorReadHook hook = gReadHook.load()) hook();
  size_t size;
  {
    rtl::TScopedLock lock(FSync);
    size = FBufferSize <= 0 ? kMinReadBuffer : std::clamp<size_t>(size_t(FBufferSize), kMinReadBuffer, kMaxReadBuffer);
  }
  buffer.resize(size);
  std::vector<TRawEvent> events;
  ssize_t length = ::read(FInotify, buffer.data(), buffer.size());
  if (length <= 0) return;
  ParseEvents(buffer.data(), length, events);
  // A rename's two halves are queued one after the other; when a read ends between them, wait briefly
  // for the second so that the pair is not taken for a removal and an addition.
  while (!events.empty() && (events.back().Mask & IN_MOVED_FROM)) {
    pollfd fd{FInotify, POLLIN, 0};
    if (::poll(&fd, 1, kRenamePairWaitMs) <= 0) break;
    length = ::read(FInotify, buffer.data(), buffer.size());
    if (length <= 0) break;
    ParseEvents(buffer.data(), length, events);
  }
  {
    rtl::TScopedLock lock(FSync);
    HandleEvents(events);
    FNodeGraveyard.clear();
    FMonitorGraveyard.clear();
  }
  TellUnwatchable();
}

void TFileSystemMonitor::TellUnwatchable() {
  std::vector<std::string> lines;
  {
    rtl::TScopedLock lock(FSync);
    lines.swap(FUnwatchable);
  }
  TMonitorLogProc log = gLog.load();
  for (const std::string& line : lines) {
    if (log) {
      log(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
}

void TFileSystemMonitor::ParseEvents(const char* data, ssize_t length, std::vector<TRawEvent>& events) {
  ssize_t offset = 0;
  while (offset + ssize_t(sizeof(inotify_event)) <= length) {
    inotify_event header;
    std::memcpy(&header, data + offset, sizeof header);
    ssize_t next = offset + ssize_t(sizeof header) + ssize_t(header.len);
    if (next > length) break;
    const char* name = data + offset + sizeof header;
    events.push_back({header.wd, header.mask, header.cookie, std::string(name, ::strnlen(name, header.len))});
    offset = next;
  }
}

void TFileSystemMonitor::HandleEvents(const std::vector<TRawEvent>& events) {
  std::unordered_map<uint32_t, size_t> movedTo;
  for (size_t i = 0; i < events.size(); ++i)
    if ((events[i].Mask & IN_MOVED_TO) && events[i].Cookie != 0) movedTo.emplace(events[i].Cookie, i);
  // (moved-to event, monitor) pairs already handled together with their moved-from half
  std::vector<std::pair<size_t, TMonitorInfo*>> consumed;

  for (size_t i = 0; i < events.size(); ++i) {
    const TRawEvent& event = events[i];
    if (event.Mask & IN_Q_OVERFLOW) {
      HandleOverflow();
      continue;
    }
    if (event.Mask & IN_IGNORED) {
      HandleIgnored(event.Wd);
      continue;
    }
    auto entry = FWds.find(event.Wd);
    if (entry == FWds.end() || entry->second.Nodes.empty()) continue;
    if (event.Mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      // A root that is deleted, moved away or unmounted is reported at once. Sub-folders are handled
      // through their parent's events.
      std::vector<TWatchNode*> nodes = entry->second.Nodes;
      for (TWatchNode* node : nodes)
        if (!node->Detached && node->Path == node->Owner->Directory) GiveUp(*node->Owner, true);
      continue;
    }
    if (event.Name.empty()) continue;  // the watched folder's own attributes
    HandleNameEvent(events, i, movedTo, consumed);
  }
}

void TFileSystemMonitor::HandleIgnored(int wd) {
  auto entry = FWds.find(wd);
  if (entry == FWds.end()) return;
  if (entry->second.IgnoresPending > 0) {
    if (--entry->second.IgnoresPending == 0 && entry->second.Nodes.empty()) FWds.erase(entry);
    return;
  }
  // The kernel dropped the watch by itself: the folder is gone.
  std::vector<TWatchNode*> nodes = std::move(entry->second.Nodes);
  FWds.erase(entry);
  for (TWatchNode* node : nodes) {
    if (node->Detached) continue;
    TMonitorInfo& monitor = *node->Owner;
    if (node->Path == monitor.Directory) {
      GiveUp(monitor, true);
    } else {
      DetachTree(monitor, node->Path);
    }
  }
}

void TFileSystemMonitor::HandleNameEvent(const std::vector<TRawEvent>& events, size_t index,
                                         const std::unordered_map<uint32_t, size_t>& movedTo,
                                         std::vector<std::pair<size_t, TMonitorInfo*>>& consumed) {
  const TRawEvent& event = events[index];
  bool isDir = event.Mask & IN_ISDIR;
  std::vector<TWatchNode*> nodes = FWds[event.Wd].Nodes;
  for (TWatchNode* node : nodes) {
    if (node->Detached) continue;
    TMonitorInfo& monitor = *node->Owner;
    bool subtree = monitor.WatchSubtree();
    std::string path = JoinPath(node->Path, event.Name);

    if (event.Mask & IN_CREATE) {
      // Already listed: the scan of a folder that just appeared saw it first.
      if (!node->Names.emplace(event.Name, isDir).second) continue;
      node->RescanRemoved.erase(event.Name);
      QueueChange(monitor, path, fcAdded, NameKind(isDir));
      if (isDir && subtree) AttachAndScan(monitor, path, true);
    } else if (event.Mask & IN_DELETE) {
      bool known = node->Names.erase(event.Name) > 0;
      if (!known && node->RescanRemoved.erase(event.Name)) continue;  // a rescan reported it already
      QueueChange(monitor, path, fcRemoved, NameKind(isDir));
      if (isDir && subtree) DetachTree(monitor, path);
    } else if (event.Mask & IN_MOVED_FROM) {
      // The other half in this monitor, if the entry stayed inside it.
      TWatchNode* target = nullptr;
      size_t toIndex = 0;
      auto pair = movedTo.find(event.Cookie);
      if (event.Cookie != 0 && pair != movedTo.end() && pair->second > index) {
        toIndex = pair->second;
        auto toEntry = FWds.find(events[toIndex].Wd);
        if (toEntry != FWds.end())
          for (TWatchNode* candidate : toEntry->second.Nodes)
            if (!candidate->Detached && candidate->Owner == &monitor) target = candidate;
      }
      bool known = node->Names.erase(event.Name) > 0;
      bool reported = known || !node->RescanRemoved.erase(event.Name);
      if (!target) {
        if (reported) QueueChange(monitor, path, fcRemoved, NameKind(isDir));
        if (isDir && subtree) DetachTree(monitor, path);
        continue;
      }
      consumed.emplace_back(toIndex, &monitor);
      const std::string& newName = events[toIndex].Name;
      std::string newPath = JoinPath(target->Path, newName);
      target->Names[newName] = isDir;
      target->RescanRemoved.erase(newName);
      // Within one folder a rename; between folders the system reports a removal and an addition.
      if (target == node) {
        QueueChange(monitor, path, fcRenamedOld, NameKind(isDir));
        QueueChange(monitor, newPath, fcRenamedNew, NameKind(isDir));
      } else {
        if (reported) QueueChange(monitor, path, fcRemoved, NameKind(isDir));
        QueueChange(monitor, newPath, fcAdded, NameKind(isDir));
      }
      if (isDir && subtree) {
        if (monitor.NodeAt(path)) {
          RenameTree(monitor, path, newPath);
        } else {
          AttachAndScan(monitor, newPath, true);
        }
      }
    } else if (event.Mask & IN_MOVED_TO) {
      if (std::find(consumed.begin(), consumed.end(), std::make_pair(index, &monitor)) != consumed.end()) continue;
      node->Names[event.Name] = isDir;
      node->RescanRemoved.erase(event.Name);
      QueueChange(monitor, path, fcAdded, NameKind(isDir));
      if (isDir && subtree) {
        DetachTree(monitor, path);  // a folder it replaced
        AttachAndScan(monitor, path, true);
      }
    } else if (uint32_t kinds = ContentKinds(event.Mask)) {
      QueueChange(monitor, path, fcModified, kinds);
    }
  }
}

// The kernel dropped changes: every folder is listed again and compared with what was known, so that
// entries that came or went are reported as such, and every remaining entry is reported as modified.
void TFileSystemMonitor::HandleOverflow() {
  std::vector<PMonitorInfo> monitors = FMonitorList;
  for (const PMonitorInfo& monitor : monitors) {
    if (Vanished(*monitor)) {
      GiveUp(*monitor, true);
      continue;
    }
    if (TWatchNode* root = monitor->Root()) RescanNode(*root);
  }
}

void TFileSystemMonitor::RescanNode(TWatchNode& node) {
  TMonitorInfo& monitor = *node.Owner;
  bool subtree = monitor.WatchSubtree();
  bool root = node.Path == monitor.Directory;
  std::string base = node.Path;

  // The watch may have been lost with the dropped changes (a folder replaced by another of the same name).
  uint32_t mask = KernelMask(monitor.NotifyFilter) | IN_MASK_ADD | (root ? 0 : IN_DONT_FOLLOW);
  int wd = ::inotify_add_watch(FInotify, base.c_str(), mask);
  if (wd < 0) return;  // gone; the parent's listing reports it
  if (wd != node.Wd) {
    // The folder now found there is reached elsewhere in this tree already.
    auto known = FWds.find(wd);
    if (known != FWds.end())
      for (TWatchNode* other : known->second.Nodes)
        if (other->Owner == &monitor) {
          DetachNode(&node);
          return;
        }
    auto old = FWds.find(node.Wd);
    if (old != FWds.end()) {
      auto& nodes = old->second.Nodes;
      nodes.erase(std::remove(nodes.begin(), nodes.end(), &node), nodes.end());
      if (nodes.empty()) {
        ::inotify_rm_watch(FInotify, node.Wd);
        ++old->second.IgnoresPending;
      }
    }
    node.Wd = wd;
    FWds[wd].Nodes.push_back(&node);
  }

  std::unordered_map<std::string, bool> current;
  std::vector<TDirEntry> listing = ListDirectory(base);
  for (const TDirEntry& entry : listing) current.emplace(entry.Name, entry.IsDir);

  std::vector<std::pair<std::string, bool>> removed;
  for (const auto& [name, isDir] : node.Names) {
    auto now = current.find(name);
    if (now == current.end() || now->second != isDir) removed.emplace_back(name, isDir);
  }
  std::sort(removed.begin(), removed.end());
  for (const auto& [name, isDir] : removed) {
    std::string path = JoinPath(base, name);
    node.Names.erase(name);
    node.RescanRemoved.insert(name);
    QueueChange(monitor, path, fcRemoved, NameKind(isDir));
    if (isDir && subtree) DetachTree(monitor, path);
  }

  for (const TDirEntry& entry : listing) {
    if (node.Detached) return;
    std::string path = JoinPath(base, entry.Name);
    if (node.Names.emplace(entry.Name, entry.IsDir).second) {
      node.RescanRemoved.erase(entry.Name);
      QueueChange(monitor, path, fcAdded, NameKind(entry.IsDir));
      if (entry.IsDir && subtree) AttachAndScan(monitor, path, true);
      continue;
    }
    QueueChange(monitor, path, fcModified, kAnyContentKinds);
    if (entry.IsDir && subtree) {
      if (TWatchNode* child = monitor.NodeAt(path)) {
        RescanNode(*child);
      } else {
        AttachAndScan(monitor, path, true);
      }
    }
  }
}

bool TFileSystemMonitor::Vanished(const TMonitorInfo& monitor) const {
  struct stat st;
  // Another folder at the same path is not the watched one.
  return !StatDirectory(monitor.Directory, st) || st.st_dev != monitor.Device || st.st_ino != monitor.Inode;
}

// Folders whose path no longer leads to them send no event (a parent renamed, a link removed); they are
// looked at every few seconds whatever else is going on.
void TFileSystemMonitor::CheckVanished() {
  rtl::TScopedLock lock(FSync);
  if (rtl::Clock::Steady() < FNextVanishCheck) return;
  FNextVanishCheck = rtl::Clock::Steady() + kVanishCheckInterval;
  std::vector<PMonitorInfo> monitors = FMonitorList;
  for (const PMonitorInfo& monitor : monitors)
    if (Vanished(*monitor)) GiveUp(*monitor, true);
  FNodeGraveyard.clear();
  FMonitorGraveyard.clear();
}

// --- delivery --------------------------------------------------------------------------------------------

void TFileSystemMonitor::QueueChange(TMonitorInfo& monitor, const std::string& path, TFileChangeType type,
                                     uint32_t kinds) {
  if (!(monitor.NotifyFilter & kinds)) return;
  if (!FPending.empty()) {
    const TPendingChange& last = FPending.back();
    if (last.MonitorInfo.get() == &monitor && last.ChangeType == type && last.FullPath == path) return;
  }
  FPending.push_back({Shared(monitor), path, type});
  PostDelivery();
}

void TFileSystemMonitor::ReportRemoval(TMonitorInfo& monitor) {
  TPendingRemoval removal;
  removal.Directory = monitor.Directory;
  for (const TDirectoryHandlerInfo& info : monitor.DirectoryHandlers) removal.DirHandlers.push_back(info.Handler);
  removal.FileEntries.assign(monitor.FileHandlers.begin(), monitor.FileHandlers.end());
  FPendingRemovals.push_back(std::move(removal));
  PostDelivery();
}

void TFileSystemMonitor::PostDelivery() {
  if (FDrainPosted) return;
  FDrainPosted = true;
  rtl::PostMessage(FNotifyWnd, CM_DELIVER, 0, 0);
}

void TFileSystemMonitor::WndProc(rtl::TMessage& message) {
  if (message.Msg != CM_DELIVER) return;
  try {
    Deliver();
  } catch (...) {
  }
}

void TFileSystemMonitor::Deliver() {
  // A handler may drop the last outside reference; the monitor must outlive this call.
  rtl::IntfPtr<IFileSystemMonitor> self(this);
  std::vector<TPendingChange> changes;
  std::vector<TPendingRemoval> removals;
  std::vector<TResolvedDispatch> dispatches;
  {
    rtl::TScopedLock lock(FSync);
    FDrainPosted = false;
    changes.swap(FPending);
    removals.swap(FPendingRemovals);
    for (const TPendingChange& change : changes) {
      // Changes of monitors given up meanwhile are dropped.
      if (std::find(FMonitorList.begin(), FMonitorList.end(), change.MonitorInfo) == FMonitorList.end()) continue;
      const TMonitorInfo& monitor = *change.MonitorInfo;
      bool directChild = DirPart(change.FullPath) == monitor.Directory;
      TResolvedDispatch dispatch{change.FullPath, change.ChangeType, {}};
      for (const TDirectoryHandlerInfo& info : monitor.DirectoryHandlers)
        if (info.WatchSubtree || directChild) dispatch.Handlers.push_back(info.Handler);
      auto files = monitor.FileHandlers.find(change.FullPath);
      if (files != monitor.FileHandlers.end())
        dispatch.Handlers.insert(dispatch.Handlers.end(), files->second.begin(), files->second.end());
      if (!dispatch.Handlers.empty()) dispatches.push_back(std::move(dispatch));
    }
  }
  // The records go before any handler runs, outside the lock.
  changes.clear();

  for (const TResolvedDispatch& dispatch : dispatches) {
    for (const TMonitorChangeHandler& handler : dispatch.Handlers) {
      if (!IsRegistered(handler)) continue;
      try {
        handler(this, dispatch.FullPath, dispatch.ChangeType);
      } catch (...) {
      }
    }
  }
  for (const TPendingRemoval& removal : removals) {
    for (const TMonitorChangeHandler& handler : removal.DirHandlers) {
      try {
        handler(this, removal.Directory, fcRemoved);
      } catch (...) {
      }
    }
    for (const auto& [fileName, handlers] : removal.FileEntries) {
      for (const TMonitorChangeHandler& handler : handlers) {
        try {
          handler(this, fileName, fcRemoved);
        } catch (...) {
        }
      }
    }
  }
}

bool TFileSystemMonitor::IsRegistered(const TMonitorChangeHandler& handler) {
  rtl::TScopedLock lock(FSync);
  for (const PMonitorInfo& monitor : FMonitorList) {
    for (const TDirectoryHandlerInfo& info : monitor->DirectoryHandlers)
      if (info.Handler == handler) return true;
    for (const auto& [fileName, handlers] : monitor->FileHandlers)
      if (std::find(handlers.begin(), handlers.end(), handler) != handlers.end()) return true;
  }
  return false;
}

}  // namespace

rtl::IntfPtr<IFileSystemMonitor> CreateFileSystemMonitor() {
  return rtl::IntfPtr<IFileSystemMonitor>(new TFileSystemMonitor());
}

void SetMonitorReadHookForTests(TMonitorReadHook hook) { gReadHook.store(hook); }

void SetMonitorWatchHookForTests(TMonitorWatchHook hook) { gWatchHook.store(hook); }

void SetFileSystemMonitorLog(TMonitorLogProc log) { gLog.store(log); }

}  // namespace zant::lib
