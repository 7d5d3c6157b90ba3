// Bounded notification queues per polling client.
#include "Zant.MCP.NotifyQueue.h"

#include <algorithm>

namespace zant::mcp {

// Starting at the current time keeps a new queue from counting as idle in the next DropIdle.
TMCPNotifyList::TMCPNotifyList() : LastAccess(rtl::Now()) {}

void TMCPNotifyList::Add(const std::string& AMethod, const std::string& AParams) {
  rtl::TScopedLock guard(FLock);
  if (!Enabled) return;
  FItems.push_back({rtl::Now(), AMethod, AParams});
  // Erases from the front until MaxItems are left: with a limit of 500, the 501st item pushes out
  // the first. A limit of 0 or below keeps nothing, since the end of the range is then the end of
  // the list.
  if (static_cast<int32_t>(FItems.size()) > MaxItems)
    FItems.erase(FItems.begin(), FItems.end() - std::max<int32_t>(MaxItems, 0));
}

std::vector<TMCPNotifyItem> TMCPNotifyList::Fetch() {
  rtl::TScopedLock guard(FLock);
  // Taking and emptying happen under one lock, so an item added meanwhile is neither lost nor
  // delivered twice.
  return std::exchange(FItems, {});
}

void TMCPNotifyList::Clear() {
  rtl::TScopedLock guard(FLock);
  FItems.clear();
}

int32_t TMCPNotifyList::Count() {
  rtl::TScopedLock guard(FLock);
  return static_cast<int32_t>(FItems.size());
}

// Expects the caller to hold FLock. TDateTime counts in days, so 1.0 is 24 hours.
void TMCPNotifyManager::DropIdle() {
  const rtl::TDateTime cutOff = rtl::Now() - 1.0;
  std::erase_if(FClients, [&](const auto& entry) { return entry.second->LastAccess < cutOff; });
}

void TMCPNotifyManager::Subscribe(const std::string& AClientId, std::string& AEvictedId) {
  rtl::TScopedLock guard(FLock);
  AEvictedId.clear();
  // Expired clients go first, so a live one is evicted only if the table is still full.
  DropIdle();
  auto it = FClients.find(AClientId);
  if (it == FClients.end()) {
    if (static_cast<int>(FClients.size()) >= kMaxClients) {
      auto oldest = FClients.begin();
      // The smallest LastAccess is the client unseen for longest; on a tie the first in id order
      // goes.
      for (auto c = FClients.begin(); c != FClients.end(); ++c)
        if (c->second->LastAccess < oldest->second->LastAccess) oldest = c;
      AEvictedId = oldest->first;
      FClients.erase(oldest);
    }
    it = FClients.emplace(AClientId, std::make_unique<TMCPNotifyList>()).first;
  }
  it->second->Enabled = true;
  it->second->LastAccess = rtl::Now();
}

void TMCPNotifyManager::Unsubscribe(const std::string& AClientId) {
  rtl::TScopedLock guard(FLock);
  FClients.erase(AClientId);
}

bool TMCPNotifyManager::FetchClient(const std::string& AClientId, std::vector<TMCPNotifyItem>& AItems) {
  rtl::TScopedLock guard(FLock);
  AItems.clear();
  // A client that polls again after more than a day is removed here, gets false and has to
  // subscribe anew.
  DropIdle();
  auto it = FClients.find(AClientId);
  if (it == FClients.end()) return false;
  AItems = it->second->Fetch();
  it->second->LastAccess = rtl::Now();
  return true;
}

void TMCPNotifyManager::Broadcast(const std::string& AMethod, const std::string& AParams) {
  rtl::TScopedLock guard(FLock);
  DropIdle();
  // LastAccess stays as it is: delivery is no sign of life, so a client that stopped polling still
  // expires.
  for (auto& [id, list] : FClients) list->Add(AMethod, AParams);
}

int TMCPNotifyManager::ClientCount() {
  rtl::TScopedLock guard(FLock);
  return static_cast<int>(FClients.size());
}

std::vector<std::string> TMCPNotifyManager::GetClientIds() {
  rtl::TScopedLock guard(FLock);
  std::vector<std::string> ids;
  for (auto& [id, list] : FClients) ids.push_back(id);
  return ids;
}

std::vector<TMCPNotifyClientInfo> TMCPNotifyManager::GetClientInfos() {
  rtl::TScopedLock guard(FLock);
  std::vector<TMCPNotifyClientInfo> infos;
  for (auto& [id, list] : FClients) infos.push_back({id, list->Count(), list->LastAccess});
  return infos;
}

}  // namespace zant::mcp
