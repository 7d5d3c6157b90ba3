// Wait Chain Traversal over the model's table: a running thread, a wait on an owned lock, a wait nobody owns, a
// deadlock, a cut chain and the refusals.
#include "win/WaitChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/Errors.h"

namespace {

// The chain as text: "thread 11 blocked, Mutex \"m\" owned, thread 12 running".
std::string Chain(win::DWORD threadId, win::DWORD capacity = win::WCT_MAX_NODE_COUNT, bool* cycle = nullptr) {
  win::HWCT session = win::OpenThreadWaitChainSession(0);
  std::vector<win::WAITCHAIN_NODE_INFO> nodes(capacity);
  // count goes in as the room in nodes and comes back as the number of nodes filled.
  win::DWORD count = capacity;
  win::BOOL isCycle = FALSE;
  const win::BOOL ok = win::GetThreadWaitChain(session, 0, 0, threadId, &count, nodes.data(), &isCycle);
  win::CloseThreadWaitChainSession(session);
  if (!ok) return "error " + std::to_string(win::GetLastError());
  // The flag is stored only after a successful query; on an error the caller's variable keeps its
  // value.
  if (cycle) *cycle = isCycle != FALSE;
  std::string text;
  for (win::DWORD i = 0; i < count; ++i) {
    const win::WAITCHAIN_NODE_INFO& n = nodes[i];
    if (i) text += ", ";
    // The type decides which part of the node is read, ThreadObject for a thread and LockObject
    // for what it waits on.
    if (n.ObjectType == win::WctThreadType)
      text += "thread " + std::to_string(n.ThreadObject.ThreadId) + "/" + std::to_string(n.ThreadObject.ProcessId) +
              (n.ObjectStatus == win::WctStatusBlocked ? " blocked" : " running");
    else
      text += win::WaitObjectTypeName(n.ObjectType) + (n.LockObject.ObjectName.empty() ? "" : " \"" + n.LockObject.ObjectName + "\"") +
              (n.ObjectStatus == win::WctStatusOwned ? " owned" : " free");
  }
  return text;
}

TEST(WaitChain, WalksWaitsToTheirOwnersAndMarksADeadlock) {
  for (win::DWORD t : {11u, 12u, 13u, 14u, 15u}) win::NoteThread(10, t);
  // The last field is the owning thread, with 0 for nobody. Threads 14 and 15 below wait for each
  // other.
  win::SetThreadWait(12, {win::WctCriticalSectionType, "", 11});
  win::SetThreadWait(13, {win::WctMutexType, "cache", 0});
  win::SetThreadWait(14, {win::WctMutexType, "log", 15});
  win::SetThreadWait(15, {win::WctCriticalSectionType, "", 14});
  // Starting with true makes the check after the first chain prove that the flag was really
  // cleared.
  bool cycle = true;
  EXPECT_EQ(Chain(11, win::WCT_MAX_NODE_COUNT, &cycle), "thread 11/10 running");
  EXPECT_FALSE(cycle);
  EXPECT_EQ(Chain(12), "thread 12/10 blocked, CriticalSection owned, thread 11/10 running");
  EXPECT_EQ(Chain(13), "thread 13/10 blocked, Mutex \"cache\" free");
  EXPECT_EQ(Chain(14, win::WCT_MAX_NODE_COUNT, &cycle),
            "thread 14/10 blocked, Mutex \"log\" owned, thread 15/10 blocked, CriticalSection owned, thread 14/10 blocked");
  // The chain stops when thread 14 comes up again, so a deadlock still gives a finite list.
  EXPECT_TRUE(cycle);
  EXPECT_EQ(Chain(14, 2), "thread 14/10 blocked, Mutex \"log\" owned");  // cut at the capacity

  // Clearing a wait keeps the thread known and running. Forgetting the process removes its
  // threads, so the next query fails and no entries remain for other tests.
  win::ClearThreadWait(12);
  EXPECT_EQ(Chain(12), "thread 12/10 running");
  win::ForgetProcessThreads(10);
  EXPECT_EQ(Chain(11), "error " + std::to_string(win::ERROR_OBJECT_NOT_FOUND));
  win::DWORD count = 0;
  win::BOOL isCycle = FALSE;
  win::WAITCHAIN_NODE_INFO node;
  // Thread 11 is already forgotten, so ERROR_INVALID_PARAMETER rather than ERROR_OBJECT_NOT_FOUND
  // shows that the arguments are checked before the thread is looked up.
  EXPECT_FALSE(win::GetThreadWaitChain(nullptr, 0, 0, 11, &count, &node, &isCycle));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}

TEST(WaitChain, ObjectTypesByName) {
  win::WCT_OBJECT_TYPE type{};
  // The lookup ignores case; the name returned for a type has a fixed spelling, such as "SmbIo".
  EXPECT_TRUE(win::WaitObjectTypeOf("sendmessage", type));
  EXPECT_EQ(type, win::WctSendMessageType);
  EXPECT_EQ(win::WaitObjectTypeName(win::WctSmbIoType), "SmbIo");
  EXPECT_FALSE(win::WaitObjectTypeOf("Event", type));  // Windows does not track event waits
  // The value 0 is cast because it stands for none of the named types, and it must still give a
  // printable name.
  EXPECT_EQ(win::WaitObjectTypeName(static_cast<win::WCT_OBJECT_TYPE>(0)), "Unknown");
}

}  // namespace
