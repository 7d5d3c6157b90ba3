// Queues of MCP notifications for clients that poll instead of listening on a session stream.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/Threads.h"

namespace zant::mcp {

struct TMCPNotifyItem {
  rtl::TDateTime Timestamp = 0;  // local time when queued
  std::string Method;
  std::string Params;  // JSON text; empty without params
};

struct TMCPNotifyClientInfo {
  std::string ClientId;
  int32_t Queued = 0;
  rtl::TDateTime LastAccess = 0;
};

// One polling client's queue; each operation under its own lock.
class TMCPNotifyList {
 public:
  static constexpr int32_t kMaxItems = 500;
  TMCPNotifyList();

  // Only while enabled; beyond MaxItems the oldest items go.
  void Add(const std::string& AMethod, const std::string& AParams);
  // All items, oldest first; the queue is empty afterwards.
  std::vector<TMCPNotifyItem> Fetch();
  void Clear();
  int32_t Count();

  bool Enabled = true;
  int32_t MaxItems = kMaxItems;
  rtl::TDateTime LastAccess;

 private:
  rtl::TCriticalSection FLock;
  std::vector<TMCPNotifyItem> FItems;
};

// At most 32 clients (the least recently seen makes room), dropped after 24 hours unseen. Every operation
// under the manager's lock, taken before a queue's lock. Any thread.
class TMCPNotifyManager {
 public:
  static constexpr int kMaxClients = 32;

  // Registers or refreshes AClientId; AEvictedId is the client that had to make room, else empty. A known
  // client keeps what waits in its queue.
  void Subscribe(const std::string& AClientId, std::string& AEvictedId);
  void Unsubscribe(const std::string& AClientId);
  // False (and no items) for a client that is not registered.
  bool FetchClient(const std::string& AClientId, std::vector<TMCPNotifyItem>& AItems);
  void Broadcast(const std::string& AMethod, const std::string& AParams);
  int ClientCount();
  std::vector<std::string> GetClientIds();
  std::vector<TMCPNotifyClientInfo> GetClientInfos();

 private:
  void DropIdle();
  rtl::TCriticalSection FLock;
  std::map<std::string, std::unique_ptr<TMCPNotifyList>> FClients;
};

}  // namespace zant::mcp
