// The wait chain table and its traversal.
#include "win/WaitChain.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "rtl/Strings.h"
#include "win/Errors.h"

namespace win {

// Keeps a process-wide table of threads and what each one waits for, and follows it from thread to
// owner to find chains and cycles. A thread must be entered with NoteThread before SetThreadWait
// has any effect on it. One mutex guards the table, and a traversal holds it throughout, so it
// sees a consistent state. Sessions carry no data and serve only as handles to be opened and
// closed.
struct WCT_SESSION__ {};

namespace {

struct TThreadEntry {
  DWORD ProcessId = 0;
  std::optional<TThreadWait> Wait;
};

std::mutex gLock;
// Created on first use, so it does not depend on the initialization order of other globals.
// Callers must hold gLock.
std::map<DWORD, TThreadEntry>& Threads() {
  static std::map<DWORD, TThreadEntry> threads;
  return threads;
}

// A name's index is its enum value minus 1, so the order here must follow the enum.
const char* const kTypeNames[] = {"CriticalSection", "SendMessage", "Mutex",   "Alpc",     "Com",
                                  "ThreadWait",      "ProcessWait", "Thread",  "ComActivation",
                                  "Unknown",         "SocketIo",    "SmbIo"};
constexpr int kTypeCount = sizeof kTypeNames / sizeof *kTypeNames;

WAITCHAIN_NODE_INFO ThreadNode(DWORD threadId, const TThreadEntry* entry) {
  WAITCHAIN_NODE_INFO node;
  node.ObjectType = WctThreadType;
  node.ObjectStatus = !entry ? WctStatusUnknown : entry->Wait ? WctStatusBlocked : WctStatusRunning;
  node.ThreadObject.ThreadId = threadId;
  node.ThreadObject.ProcessId = entry ? entry->ProcessId : 0;
  return node;
}

}  // namespace

HWCT OpenThreadWaitChainSession(DWORD) { return new WCT_SESSION__; }

void CloseThreadWaitChainSession(HWCT session) { delete session; }

BOOL GetThreadWaitChain(HWCT session, uintptr_t, DWORD, DWORD threadId, DWORD* nodeCount,
                        WAITCHAIN_NODE_INFO* nodes, BOOL* isCycle) {
  // *nodeCount is the array's capacity on entry and the number of nodes filled on return.
  if (!session || !nodeCount || !nodes || !isCycle || *nodeCount == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD capacity = *nodeCount;
  *nodeCount = 0;
  *isCycle = FALSE;
  std::lock_guard guard(gLock);
  auto it = Threads().find(threadId);
  if (it == Threads().end()) {
    SetLastError(ERROR_OBJECT_NOT_FOUND);
    return FALSE;
  }
  DWORD n = 0;
  std::set<DWORD> passed;
  DWORD current = threadId;
  const TThreadEntry* entry = &it->second;
  nodes[n++] = ThreadNode(current, entry);
  passed.insert(current);
  // Nodes alternate between thread and object. If thread 1 waits for 2 and 2 for 1, the result is
  // 1, object, 2, object, 1: five nodes and a cycle. The walk also ends at a running or unknown
  // thread, an object without an owner, or a full array.
  while (entry && entry->Wait && n < capacity) {
    const TThreadWait& wait = *entry->Wait;
    WAITCHAIN_NODE_INFO lock;
    lock.ObjectType = wait.ObjectType;
    lock.ObjectStatus = wait.OwnerThreadId ? WctStatusOwned : WctStatusNotOwned;
    lock.LockObject.ObjectName = wait.ObjectName;
    nodes[n++] = lock;
    if (!wait.OwnerThreadId || n >= capacity) break;
    current = wait.OwnerThreadId;
    auto owner = Threads().find(current);
    entry = owner == Threads().end() ? nullptr : &owner->second;
    nodes[n++] = ThreadNode(current, entry);
    // The repeated thread is already stored, so it closes the chain visibly. Checking every thread
    // passed, not just the first, also ends loops that the starting thread merely leads into.
    if (!passed.insert(current).second) {
      *isCycle = TRUE;
      break;
    }
  }
  *nodeCount = n;
  return TRUE;
}

void NoteThread(DWORD processId, DWORD threadId) {
  std::lock_guard guard(gLock);
  // Replaces any earlier entry, so a reused thread id starts without a wait.
  Threads()[threadId] = TThreadEntry{processId, std::nullopt};
}

void SetThreadWait(DWORD threadId, const TThreadWait& wait) {
  std::lock_guard guard(gLock);
  auto it = Threads().find(threadId);
  if (it != Threads().end()) it->second.Wait = wait;
}

void ClearThreadWait(DWORD threadId) {
  std::lock_guard guard(gLock);
  auto it = Threads().find(threadId);
  if (it != Threads().end()) it->second.Wait.reset();
}

// Waits of other threads that name a removed owner remain; their chains then end in a node of
// unknown status.
void ForgetProcessThreads(DWORD processId) {
  std::lock_guard guard(gLock);
  for (auto it = Threads().begin(); it != Threads().end();)
    it = it->second.ProcessId == processId ? Threads().erase(it) : std::next(it);
}

std::string WaitObjectTypeName(WCT_OBJECT_TYPE type) {
  const int i = static_cast<int>(type) - 1;
  return i >= 0 && i < kTypeCount ? kTypeNames[i] : "Unknown";
}

// type is unchanged when no name matches.
bool WaitObjectTypeOf(const std::string& name, WCT_OBJECT_TYPE& type) {
  for (int i = 0; i < kTypeCount; ++i)
    if (rtl::SameText(name, kTypeNames[i])) {
      type = static_cast<WCT_OBJECT_TYPE>(i + 1);
      return true;
    }
  return false;
}

}  // namespace win
