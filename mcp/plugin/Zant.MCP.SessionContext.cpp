// Sessions of the MCP server and their purge.
#include "Zant.MCP.SessionContext.h"

#include <algorithm>

namespace zant::mcp {

// Keeps the sessions in a map keyed by id and ages them out. GetOrCreate is the way in: under the
// list's lock it purges idle sessions, finds or makes the one asked for and stamps it with the
// current time. No timer is involved, so an idle session stays until some later GetOrCreate.
// TryGet neither creates nor touches, so looking a session up does not prolong its life.
TSessionObject::~TSessionObject() = default;

TMCPSession::TMCPSession(std::string ASessionId)
    : FSessionId(std::move(ASessionId)), FCreated(rtl::Now()), FLastActivity(FCreated) {}

void TMCPSession::Touch() { FLastActivity = rtl::Now(); }

void TMCPSession::SetValue(const std::string& AKey, const std::string& AValue) { Values[AKey] = AValue; }

std::string TMCPSession::GetValue(const std::string& AKey, const std::string& ADefault) const {
  auto it = Values.find(AKey);
  return it == Values.end() ? ADefault : it->second;
}

void TMCPSessionList::PurgeIdle() {
  const rtl::TDateTime cutOff = rtl::Now() - 1.0;
  // FOldestActivity is only a lower bound: touching or removing a session does not raise it, a
  // full walk does. With a bound of Monday 10:00, calls up to Tuesday 10:00 return here and the
  // first one after that walks the map. The caller must hold FLock.
  if (FOldestActivity >= cutOff) return;
  rtl::TDateTime oldest = rtl::Now();
  for (auto it = FSessions.begin(); it != FSessions.end();) {
    if (it->second->LastActivity() < cutOff) {
      it = FSessions.erase(it);
    } else {
      oldest = std::min(oldest, it->second->LastActivity());
      ++it;
    }
  }
  FOldestActivity = oldest;
}

TMCPSession* TMCPSessionList::GetOrCreate(const std::string& AId) {
  rtl::TScopedLock guard(FLock);
  PurgeIdle();
  auto& slot = FSessions[AId];
  if (!slot) slot = std::make_unique<TMCPSession>(AId);
  slot->Touch();
  // A clock set back may make this the oldest activity.
  FOldestActivity = std::min(FOldestActivity, slot->LastActivity());
  return slot.get();
}

bool TMCPSessionList::TryGet(const std::string& AId, TMCPSession*& ASession) {
  rtl::TScopedLock guard(FLock);
  auto it = FSessions.find(AId);
  ASession = it == FSessions.end() ? nullptr : it->second.get();
  return ASession != nullptr;
}

std::vector<std::string> TMCPSessionList::GetSessionIds() {
  rtl::TScopedLock guard(FLock);
  std::vector<std::string> ids;
  for (const auto& [id, session] : FSessions) ids.push_back(id);
  return ids;
}

int32_t TMCPSessionList::Count() {
  rtl::TScopedLock guard(FLock);
  return static_cast<int32_t>(FSessions.size());
}

void TMCPSessionList::Remove(const std::string& AId) {
  rtl::TScopedLock guard(FLock);
  FSessions.erase(AId);
}

int32_t TMCPSessionList::RemoveClosed(const std::function<bool(const std::string& AId)>& AIsOpen) {
  std::vector<std::string> closed;
  // GetSessionIds gives a copy and has released the lock before AIsOpen runs. An id that is
  // removed meanwhile erases nothing below and is not counted.
  for (const std::string& id : GetSessionIds())
    if (!AIsOpen(id)) closed.push_back(id);
  rtl::TScopedLock guard(FLock);
  int32_t removed = 0;
  for (const std::string& id : closed) removed += static_cast<int32_t>(FSessions.erase(id));
  return removed;
}

TMCPSessionList& SessionList() {
  static TMCPSessionList list;
  return list;
}

}  // namespace zant::mcp
