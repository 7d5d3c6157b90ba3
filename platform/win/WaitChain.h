// Windows' Wait Chain Traversal: what a thread waits on and which thread owns that, as a chain of nodes.
// Windows tracks the waits on critical sections, mutexes, SendMessage, ALPC and COM calls and on threads and
// processes, never those on events or semaphores. Linux keeps no such record for the programs the stand-in runs,
// so the kernel's part is a table that the model of a process fills (the headless IDE's debugger for the threads
// of its debuggee); the traversal walks that table as Windows walks its own.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Platform.h"
#include "win/Types.h"

ZANT_PLATFORM_BEGIN
namespace win {

enum WCT_OBJECT_TYPE {
  WctCriticalSectionType = 1, WctSendMessageType, WctMutexType, WctAlpcType, WctComType, WctThreadWaitType,
  WctProcessWaitType, WctThreadType, WctComActivationType, WctUnknownType, WctSocketIoType, WctSmbIoType
};
enum WCT_OBJECT_STATUS {
  WctStatusNoAccess = 1, WctStatusRunning, WctStatusBlocked, WctStatusPidOnly, WctStatusPidOnlyRpcss,
  WctStatusOwned, WctStatusNotOwned, WctStatusAbandoned, WctStatusUnknown, WctStatusError
};
inline constexpr DWORD WCT_MAX_NODE_COUNT = 16;

// One node: a thread (ThreadObject) or the object a thread waits on (LockObject).
struct WAITCHAIN_NODE_INFO {
  WCT_OBJECT_TYPE ObjectType = WctUnknownType;
  WCT_OBJECT_STATUS ObjectStatus = WctStatusUnknown;
  struct {
    std::string ObjectName;  // "" for an unnamed object
  } LockObject;
  struct {
    DWORD ProcessId = 0;
    DWORD ThreadId = 0;
    DWORD WaitTime = 0;
    DWORD ContextSwitches = 0;
  } ThreadObject;
};

struct WCT_SESSION__;
using HWCT = WCT_SESSION__*;

// Only synchronous sessions (no callback) exist here; flags are ignored. Never nullptr.
HWCT OpenThreadWaitChainSession(DWORD flags);
void CloseThreadWaitChainSession(HWCT session);
// The chain of the thread: its own node first, then for each wait the object and the thread that owns it, and
// so on; isCycle is TRUE when the chain comes back to a thread it passed (a deadlock), which then closes it.
// *nodeCount holds the capacity of nodes on entry and the nodes written on return; a longer chain is cut there.
// FALSE with ERROR_INVALID_PARAMETER for a null argument, ERROR_OBJECT_NOT_FOUND for a thread nobody knows.
BOOL GetThreadWaitChain(HWCT session, uintptr_t context, DWORD flags, DWORD threadId, DWORD* nodeCount,
                        WAITCHAIN_NODE_INFO* nodes, BOOL* isCycle);
inline constexpr DWORD ERROR_OBJECT_NOT_FOUND = 4312;

// ---- the process model's side ----
// What a thread waits on: the object and the thread that owns it (0: nobody owns it).
struct TThreadWait {
  WCT_OBJECT_TYPE ObjectType = WctCriticalSectionType;
  std::string ObjectName;
  DWORD OwnerThreadId = 0;
};
// A thread of a process, running (no wait) or waiting.
void NoteThread(DWORD processId, DWORD threadId);
void SetThreadWait(DWORD threadId, const TThreadWait& wait);
void ClearThreadWait(DWORD threadId);
// The process has ended: its threads are gone.
void ForgetProcessThreads(DWORD processId);
// "CriticalSection", "SendMessage", "Mutex", "Alpc", "Com", "ThreadWait", "ProcessWait", "Thread",
// "ComActivation", "Unknown", "SocketIo", "SmbIo"; "Unknown" out of range.
std::string WaitObjectTypeName(WCT_OBJECT_TYPE type);
// The type of that name (letter case ignored); false for a name that is none of them.
bool WaitObjectTypeOf(const std::string& name, WCT_OBJECT_TYPE& type);

}  // namespace win
ZANT_PLATFORM_END
