// MCP session table: creation, eviction past the limit, per-session state and event delivery.
#include "mcpkit/Sessions.h"

#include <random>

namespace mcpkit {

// Keeps the sessions, their subscriptions and their undelivered events in one map guarded by
// FLock. The table holds streams only weakly: LiveStreams turns those references into owning ones
// under the lock, and the callers push to or close the streams after releasing it. Create, Touch
// and AttachStream stamp a session from a shared counter, and eviction orders sessions by that
// stamp. A frame for a session without a live stream goes to its bounded queue, which AttachStream
// later empties into the new stream.
TMcpEventStream::~TMcpEventStream() = default;

// Splits on "\n" and drops one trailing "\r" per line, so "a\r\nb" becomes "event: message",
// "data: a", "data: b" and a blank line. Empty data still gives one empty data line, because the
// loop emits before it tests for the end.
std::string FormatSseEvent(const std::string& data) {
  std::string frame = "event: message\n";
  size_t start = 0;
  while (true) {
    size_t end = data.find('\n', start);
    std::string line = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    frame += "data: " + line + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  frame += "\n";
  return frame;
}

namespace {

std::string RandomSessionId() {
  // The engine and the device are shared by all callers, so both are used only under this lock.
  static std::mutex lock;
  static std::random_device device;
  static std::mt19937_64 engine(((uint64_t)device() << 32) ^ device());
  static const char* digits = "0123456789abcdef";
  uint64_t parts[2];
  {
    std::lock_guard guard(lock);
    // Fresh entropy in every id, so ids do not follow from one another.
    parts[0] = engine() ^ (((uint64_t)device() << 32) | device());
    parts[1] = engine() ^ (((uint64_t)device() << 32) | device());
  }
  std::string id;
  // Each 64-bit part gives 16 digits, highest four bits first (shifts 60 down to 0), with leading
  // zeros kept; two parts make 32.
  for (uint64_t p : parts)
    for (int shift = 60; shift >= 0; shift -= 4) id += digits[(p >> shift) & 0xF];
  return id;
}

}  // namespace

// A limit of 0 becomes 1: with 0, the eviction loop in Create would never end, as an empty table
// still satisfies 0 >= 0.
TMcpSessionTable::TMcpSessionTable(size_t maxSessions, size_t maxPendingEvents)
    : FMaxSessions(maxSessions == 0 ? 1 : maxSessions), FMaxPending(maxPendingEvents) {}

TMcpSessionTable::~TMcpSessionTable() { Clear(); }

std::vector<std::shared_ptr<TMcpEventStream>> TMcpSessionTable::LiveStreams(TSession& s) {
  std::vector<std::shared_ptr<TMcpEventStream>> live;
  std::vector<std::weak_ptr<TMcpEventStream>> kept;
  for (auto& w : s.Streams) {
    if (auto p = w.lock()) {
      live.push_back(p);
      kept.push_back(w);
    }
  }
  s.Streams.swap(kept);
  return live;
}

// The caller must hold FLock and close the returned streams after releasing it. An idle session
// beats one with a live stream whatever their age: idle with stamp 9 goes before streaming with
// stamp 2. Between two of the same kind the lower stamp goes.
std::vector<std::shared_ptr<TMcpEventStream>> TMcpSessionTable::EvictOneLocked() {
  auto victim = FSessions.end();
  bool victimIdle = false;
  for (auto it = FSessions.begin(); it != FSessions.end(); ++it) {
    bool idle = LiveStreams(it->second).empty();
    bool better = victim == FSessions.end() || (idle && !victimIdle) ||
                  (idle == victimIdle && it->second.LastUse < victim->second.LastUse);
    if (better) {
      victim = it;
      victimIdle = idle;
    }
  }
  std::vector<std::shared_ptr<TMcpEventStream>> streams;
  if (victim != FSessions.end()) {
    streams = LiveStreams(victim->second);
    FSessions.erase(victim);
  }
  return streams;
}

std::string TMcpSessionTable::Create() {
  std::vector<std::shared_ptr<TMcpEventStream>> toClose;
  std::string id;
  {
    std::lock_guard guard(FLock);
    // A loop, since SetMaxSessions can lower the limit below the current count without evicting.
    // With 10 sessions and a new limit of 4, the next Create evicts 7 and then adds its own.
    while (FSessions.size() >= FMaxSessions) {
      auto closed = EvictOneLocked();
      toClose.insert(toClose.end(), closed.begin(), closed.end());
    }
    do id = RandomSessionId();
    while (FSessions.count(id) != 0);
    FSessions[id].LastUse = ++FUseCounter;
  }
  // Closed outside FLock, which is not recursive: a stream that called DetachStream directly from
  // Close would otherwise deadlock.
  for (auto& s : toClose) s->Close();
  return id;
}

bool TMcpSessionTable::Touch(const std::string& id) {
  std::lock_guard guard(FLock);
  auto it = FSessions.find(id);
  if (it == FSessions.end()) return false;
  it->second.LastUse = ++FUseCounter;
  return true;
}

// Unlike Touch, this leaves the session's place in the eviction order unchanged.
bool TMcpSessionTable::Exists(const std::string& id) const {
  std::lock_guard guard(FLock);
  return FSessions.count(id) != 0;
}

bool TMcpSessionTable::Remove(const std::string& id) {
  std::vector<std::shared_ptr<TMcpEventStream>> toClose;
  {
    std::lock_guard guard(FLock);
    auto it = FSessions.find(id);
    if (it == FSessions.end()) return false;
    toClose = LiveStreams(it->second);
    FSessions.erase(it);
  }
  for (auto& s : toClose) s->Close();
  return true;
}

void TMcpSessionTable::Clear() {
  std::vector<std::shared_ptr<TMcpEventStream>> toClose;
  {
    std::lock_guard guard(FLock);
    for (auto& [id, s] : FSessions) {
      auto live = LiveStreams(s);
      toClose.insert(toClose.end(), live.begin(), live.end());
    }
    FSessions.clear();
  }
  for (auto& s : toClose) s->Close();
}

void TMcpSessionTable::SetMaxSessions(size_t value) {
  std::lock_guard guard(FLock);
  FMaxSessions = value == 0 ? 1 : value;
}

size_t TMcpSessionTable::Count() const {
  std::lock_guard guard(FLock);
  return FSessions.size();
}

std::string TMcpSessionTable::Protocol(const std::string& id) const {
  std::lock_guard guard(FLock);
  auto it = FSessions.find(id);
  return it == FSessions.end() ? std::string() : it->second.Protocol;
}

void TMcpSessionTable::SetProtocol(const std::string& id, const std::string& version) {
  std::lock_guard guard(FLock);
  auto it = FSessions.find(id);
  if (it != FSessions.end()) it->second.Protocol = version;
}

// True means the session exists; subscribing twice to one URI keeps a single entry.
bool TMcpSessionTable::Subscribe(const std::string& id, const std::string& uri) {
  std::lock_guard guard(FLock);
  auto it = FSessions.find(id);
  if (it == FSessions.end()) return false;
  it->second.Subscriptions.insert(uri);
  return true;
}

// False both for an unknown session and for a URI that was not subscribed.
bool TMcpSessionTable::Unsubscribe(const std::string& id, const std::string& uri) {
  std::lock_guard guard(FLock);
  auto it = FSessions.find(id);
  return it != FSessions.end() && it->second.Subscriptions.erase(uri) != 0;
}

bool TMcpSessionTable::IsSubscribed(const std::string& id, const std::string& uri) const {
  std::lock_guard guard(FLock);
  auto it = FSessions.find(id);
  return it != FSessions.end() && it->second.Subscriptions.count(uri) != 0;
}

void TMcpSessionTable::SetLogLevel(const std::string& id, const std::string& level) {
  std::lock_guard guard(FLock);
  auto it = FSessions.find(id);
  if (it != FSessions.end()) it->second.LogLevel = level;
}

// The caller must hold FLock. A limit of 0 turns queueing off, so the frame is dropped; with 256,
// the 257th frame pushes out the first.
void TMcpSessionTable::QueuePending(TSession& s, const std::string& frame) {
  if (FMaxPending == 0) return;
  if (s.Pending.size() >= FMaxPending) s.Pending.pop_front();
  s.Pending.push_back(frame);
}

bool TMcpSessionTable::AttachStream(const std::string& id, const std::shared_ptr<TMcpEventStream>& stream) {
  std::deque<std::string> pending;
  {
    std::lock_guard guard(FLock);
    auto it = FSessions.find(id);
    if (it == FSessions.end()) return false;
    it->second.Streams.push_back(stream);
    it->second.LastUse = ++FUseCounter;
    // The swap leaves the session's queue empty, so a second stream does not receive the same
    // frames again.
    pending.swap(it->second.Pending);
  }
  for (auto& frame : pending) stream->Push(frame);
  return true;
}

// Also drops expired entries. An unknown id is normal here: Remove erases the session before it
// closes the streams, whose own detach then finds nothing.
void TMcpSessionTable::DetachStream(const std::string& id, const TMcpEventStream* stream) {
  std::lock_guard guard(FLock);
  auto it = FSessions.find(id);
  if (it == FSessions.end()) return;
  auto& v = it->second.Streams;
  std::erase_if(v, [&](const std::weak_ptr<TMcpEventStream>& w) {
    auto p = w.lock();
    return !p || p.get() == stream;
  });
}

void TMcpSessionTable::Broadcast(const std::string& frame) {
  std::vector<std::shared_ptr<TMcpEventStream>> targets;
  {
    std::lock_guard guard(FLock);
    for (auto& [id, s] : FSessions) {
      auto live = LiveStreams(s);
      // Queue or stream is decided under the same lock that AttachStream holds while it registers
      // a stream and takes the queue, so a frame cannot fall between the two.
      if (live.empty())
        QueuePending(s, frame);
      else
        targets.insert(targets.end(), live.begin(), live.end());
    }
  }
  for (auto& t : targets) t->Push(frame);
}

// True only says that the session exists: the frame may have been queued, or dropped when queueing
// is off, and the result of Push is ignored.
bool TMcpSessionTable::Send(const std::string& id, const std::string& frame) {
  std::vector<std::shared_ptr<TMcpEventStream>> targets;
  {
    std::lock_guard guard(FLock);
    auto it = FSessions.find(id);
    if (it == FSessions.end()) return false;
    targets = LiveStreams(it->second);
    if (targets.empty()) QueuePending(it->second, frame);
  }
  for (auto& t : targets) t->Push(frame);
  return true;
}

}  // namespace mcpkit
