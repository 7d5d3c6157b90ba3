// Per-agent state of the MCP server: one session per "Mcp-Session-Id", dropped after a day without calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/Threads.h"

namespace zant::mcp {

// What tools keep in a session's Data: any object that says its class, as the server window shows it.
class TSessionObject {
 public:
  virtual ~TSessionObject();
  virtual const char* ClassName() const = 0;
};

class TMCPSession {
 public:
  explicit TMCPSession(std::string ASessionId);
  TMCPSession(const TMCPSession&) = delete;
  TMCPSession& operator=(const TMCPSession&) = delete;

  const std::string& SessionId() const { return FSessionId; }
  rtl::TDateTime Created() const { return FCreated; }
  rtl::TDateTime LastActivity() const { return FLastActivity; }
  void Touch();
  void SetValue(const std::string& AKey, const std::string& AValue);
  std::string GetValue(const std::string& AKey, const std::string& ADefault = {}) const;

  // Objects of tools, owned by the session and freed with it. Hold the list's lock while using them; a tool
  // that uses one after releasing the lock keeps its own reference, since the session may go meanwhile.
  std::map<std::string, std::shared_ptr<TSessionObject>> Data;
  std::map<std::string, std::string> Values;
  std::string ProtocolVersion;

 private:
  std::string FSessionId;
  rtl::TDateTime FCreated;
  rtl::TDateTime FLastActivity;
};

class TMCPSessionList {
 public:
  TMCPSessionList() = default;
  TMCPSessionList(const TMCPSessionList&) = delete;
  TMCPSessionList& operator=(const TMCPSessionList&) = delete;

  // Purges idle sessions, then gives the session of that id (exact case), created when missing, touched.
  // The list keeps it: the pointer stays valid until the session is removed or purged.
  TMCPSession* GetOrCreate(const std::string& AId);
  bool TryGet(const std::string& AId, TMCPSession*& ASession);
  std::vector<std::string> GetSessionIds();
  int32_t Count();
  void Remove(const std::string& AId);
  // Removes every session for whose id AIsOpen says false; AIsOpen is asked outside the list's lock, so it may
  // call into the transport. Gives the number removed.
  int32_t RemoveClosed(const std::function<bool(const std::string& AId)>& AIsOpen);
  // For callers that read or change a session's fields; re-entrant, so the operations above may be called inside.
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

 private:
  void PurgeIdle();

  rtl::TCriticalSection FLock;
  std::map<std::string, std::unique_ptr<TMCPSession>> FSessions;
  // No session was last active before this, so a purge with an earlier cut-off has nothing to look for.
  rtl::TDateTime FOldestActivity = 0;
};

// The module's one session list.
TMCPSessionList& SessionList();

}  // namespace zant::mcp
