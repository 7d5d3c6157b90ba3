// MCP sessions of the streamable-HTTP transport: ids, negotiated protocol, subscriptions and event streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace mcpkit {

// An open server-to-client event stream (a GET of the session). Push and Close may be called from any thread
// and never block; a stream that cannot keep up closes itself.
class TMcpEventStream {
 public:
  virtual ~TMcpEventStream();
  // Queues one framed event; false when the stream is closed.
  virtual bool Push(const std::string& frame) = 0;
  virtual void Close() = 0;
};

// Frames one server-sent event: "event: message", one "data:" line per line of data, an empty line.
std::string FormatSseEvent(const std::string& data);

// Thread-safe table of sessions. Past MaxSessions the least recently used session goes, preferring those
// without an open stream. Events for a session without an open stream wait (at most MaxPendingEvents, the
// oldest dropped first) and are sent when a stream opens.
class TMcpSessionTable {
 public:
  explicit TMcpSessionTable(size_t maxSessions = 4096, size_t maxPendingEvents = 256);
  ~TMcpSessionTable();

  // A new session with a random id (32 hex digits).
  std::string Create();
  // Marks the session as used now; false when unknown.
  bool Touch(const std::string& id);
  bool Exists(const std::string& id) const;
  // Ends the session and closes its streams; false when unknown.
  bool Remove(const std::string& id);
  void Clear();
  size_t Count() const;
  void SetMaxSessions(size_t value);

  // Empty when the session is unknown or negotiated nothing.
  std::string Protocol(const std::string& id) const;
  void SetProtocol(const std::string& id, const std::string& version);
  bool Subscribe(const std::string& id, const std::string& uri);
  bool Unsubscribe(const std::string& id, const std::string& uri);
  bool IsSubscribed(const std::string& id, const std::string& uri) const;
  void SetLogLevel(const std::string& id, const std::string& level);

  // Attaches an open stream and hands it the events that were waiting; false when the session is unknown.
  bool AttachStream(const std::string& id, const std::shared_ptr<TMcpEventStream>& stream);
  void DetachStream(const std::string& id, const TMcpEventStream* stream);
  // Sends one framed event to every session (queued for sessions without a stream).
  void Broadcast(const std::string& frame);
  // Sends one framed event to one session; false when unknown.
  bool Send(const std::string& id, const std::string& frame);

 private:
  struct TSession {
    std::string Protocol;
    std::string LogLevel;
    std::set<std::string> Subscriptions;
    std::vector<std::weak_ptr<TMcpEventStream>> Streams;
    std::deque<std::string> Pending;
    uint64_t LastUse = 0;
  };
  // Live streams of s, dropping the expired ones.
  static std::vector<std::shared_ptr<TMcpEventStream>> LiveStreams(TSession& s);
  void QueuePending(TSession& s, const std::string& frame);
  std::vector<std::shared_ptr<TMcpEventStream>> EvictOneLocked();

  mutable std::mutex FLock;
  std::map<std::string, TSession> FSessions;
  uint64_t FUseCounter = 0;
  size_t FMaxSessions;
  size_t FMaxPending;
};

}  // namespace mcpkit
ZANT_PLATFORM_END
