// Streamable-HTTP transport on Boost.Beast: one strand per connection, handlers on a worker pool, bounded
// requests, loopback listeners, Origin and Host checks, sessions and server-sent event streams.
#include "mcpkit/StreamableHttp.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "mcpkit/JsonRpc.h"
#include "mcpkit/Server.h"
#include "rtl/Clock.h"
#include "rtl/MainLoop.h"

namespace mcpkit {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::string Str(beast::string_view v) { return std::string(v.data(), v.size()); }

bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsLocalName(std::string_view name) {
  return SameAscii(name, "localhost") || name == "127.0.0.1" || name == "[::1]";
}

// "name[:port]" with a bracketed IPv6 name; false when malformed. port 0 when absent.
bool SplitHostPort(std::string_view text, std::string_view& name, int& port) {
  port = 0;
  size_t colon;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    name = text.substr(0, close + 1);
    if (close + 1 == text.size()) return true;
    if (text[close + 1] != ':') return false;
    colon = close + 1;
  } else {
    colon = text.find(':');
    name = text.substr(0, colon);
    if (colon == std::string_view::npos) return !name.empty();
  }
  std::string_view digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port > 0 && port <= 65535 && !name.empty();
}

std::string JsonRpcErrorText(int32_t code, const std::string& message) {
  return rtl::JsonToString(JsonRpcError(nullptr, code, message));
}

// A JSON-RPC batch: the message is an array.
bool IsBatch(const std::string& ABody) {
  const size_t first = ABody.find_first_not_of(" \t\r\n");
  return first != std::string::npos && ABody[first] == '[';
}

// Batches were dropped from the protocol with 2025-06-18; the versions are dates, so they compare as texts.
bool ProtocolHasBatches(const std::string& AProtocol) { return AProtocol < "2025-06-18"; }

// Runs jobs on its own threads. Each thread keeps the pool alive, so a pool whose threads were let go at a stop
// deadline is freed by the last of them.
class TWorkerPool : public std::enable_shared_from_this<TWorkerPool> {
 public:
  using TClock = std::chrono::steady_clock;

  void Start(unsigned count) {
    for (unsigned i = 0; i < std::max(1u, count); ++i)
      FThreads.emplace_back([self = shared_from_this()] { self->Run(); });
  }
  void Post(std::function<void()> job) {
    {
      std::lock_guard guard(FLock);
      if (FStopping) return;
      FQueue.push_back({TClock::now(), std::move(job)});
      if (FQueue.size() == 1) FFrontSince.store(FQueue.front().first.time_since_epoch().count());
    }
    FWake.notify_one();
  }
  // Whether the oldest job not yet started has waited longer than that.
  bool Waited(TClock::duration limit) const {
    auto since = FFrontSince.load();
    return since != 0 && TClock::now().time_since_epoch().count() - since > limit.count();
  }
  // Drops jobs that have not started. join: wait for the threads; else let them finish on their own.
  void Shutdown(bool join) {
    std::deque<std::pair<TClock::time_point, std::function<void()>>> dropped;
    {
      std::lock_guard guard(FLock);
      FStopping = true;
      FFrontSince.store(0);
      dropped.swap(FQueue);
    }
    FWake.notify_all();
    dropped.clear();
    for (auto& t : FThreads) {
      if (join)
        t.join();
      else
        t.detach();
    }
    FThreads.clear();
  }

 private:
  void Run() {
    // The jobs serve clients outside the process: a closing program does not keep them waiting for its main
    // thread.
    rtl::MainLoop::TOutsideCallerScope outside;
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock guard(FLock);
        FWake.wait(guard, [&] { return FStopping || !FQueue.empty(); });
        if (FQueue.empty()) return;
        job = std::move(FQueue.front().second);
        FQueue.pop_front();
        FFrontSince.store(FQueue.empty() ? 0 : FQueue.front().first.time_since_epoch().count());
      }
      try {
        job();
      } catch (...) {
      }
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::pair<TClock::time_point, std::function<void()>>> FQueue;
  std::vector<std::thread> FThreads;
  bool FStopping = false;
  std::atomic<TClock::rep> FFrontSince{0};  // when the oldest waiting job was posted; 0 when none waits
};

// What the worker decided; written by the connection on its strand.
struct THttpAnswer {
  unsigned Status = 200;
  std::string ContentType = "application/json";
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
  bool StartStream = false;
  std::string StreamSession;
};

THttpAnswer JsonAnswer(unsigned status, std::string body) {
  THttpAnswer a;
  a.Status = status;
  a.Body = std::move(body);
  return a;
}

// An answer this large leaves free blocks of about its size, several times over, in the allocator's arena of the
// worker that built it; the allocator keeps such memory for the thread that freed it, so without being told it
// holds gigabytes after a few dozen large answers on different workers.
constexpr size_t kLargeAnswer = 1024 * 1024;

// The allocator's handling of large answers, in one place. glibc maps a block above its threshold on its own and
// unmaps it when freed, but raises that threshold to the size of each mapped block freed (to 32 MB), after which
// such blocks come from the arenas and stay there. Held at the large answer's size, the threshold keeps every block
// of an answer in a mapping of its own that goes back when freed; what is left in the arenas is given back after
// each large answer.
void KeepLargeBlocksMapped() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeAnswer));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kLargeAnswer));
  });
#endif
}

void GiveBackFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

THttpAnswer Forbidden(const std::string& text) {
  return JsonAnswer(403, rtl::JsonToString(TJson{{"error", text}}));
}

class THttpConnection;

}  // namespace

struct TMcpStreamableHttpTransport::TCore : std::enable_shared_from_this<TMcpStreamableHttpTransport::TCore> {
  struct TSettings {
    std::string Endpoint;
    size_t MaxBodySize, MaxHeaderSize, MaxConnections, MaxStreamBacklog;
    std::chrono::milliseconds IdleTimeout, HeaderTimeout, SlowRequestTime, RequestTimeout, WriteTimeout, StopTimeout;
  } Settings;

  TMcpStreamableHttpTransport* Owner = nullptr;  // valid while the I/O threads run
  std::shared_ptr<TMcpSessionTable> Sessions;
  TMcpLogEvent Log;
  TMcpRequestCheckEvent Check;
  TMcpMessageHandler Handler;
  std::shared_ptr<TWorkerPool> Pool;
  std::atomic<bool> Stopping{false};
  std::atomic<uint16_t> Port{0};
  std::atomic<size_t> Connections{0};
  // Workers that keep serving the connection they answered, and how many may do so at once.
  std::atomic<unsigned> Staying{0};
  unsigned MaxStaying = 0;

  std::mutex ConnLock;
  std::map<const THttpConnection*, std::weak_ptr<THttpConnection>> Live;

  std::mutex JobLock;
  std::condition_variable JobsDone;
  size_t Jobs = 0;

  std::vector<std::thread> IoThreads;
  std::mutex IoLock;
  std::condition_variable IoDone;
  size_t IoRunning = 0;

  // Declared last so it goes first: destroying it destroys pending handlers and with them connections, which
  // still reach the members above.
  asio::io_context Ioc;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> Work;
  std::vector<std::unique_ptr<tcp::acceptor>> Acceptors;

  void LogText(const std::string& text) {
    if (Log) {
      try {
        Log(text);
      } catch (...) {
      }
    }
  }

  void ConnectionException(const std::exception& e) {
    if (Owner == nullptr) return;
    try {
      Owner->HandleConnectionException(e);
    } catch (...) {
    }
  }

  THttpAnswer Serve(const TMcpHttpRequest& request);
  THttpAnswer ServePost(const TMcpHttpRequest& request, const std::string& sessionId);
  // Serve with its failures turned into a 500 answer.
  THttpAnswer ServeSafely(const TMcpHttpRequest& request);
  void DoAccept(tcp::acceptor& acceptor);
  // Closes one connection to make room for a new client: a request (head or body) that is slow to come, else the
  // connection idle longest, else the request begun longest ago; false when every one holds a request.
  bool MakeRoom();
  // The connections in the middle of a request head (THttpConnection::kHead) or of its body (kBody).
  size_t InState(int AState);
};

namespace {

class THttpConnection : public TMcpEventStream, public std::enable_shared_from_this<THttpConnection> {
 public:
  using TCore = TMcpStreamableHttpTransport::TCore;

  THttpConnection(TCore* core, tcp::socket socket)
      : FCore(core), FStream(std::move(socket)), FRequestTimer(FStream.get_executor()) {
    beast::error_code ec;
    // Answers are single small writes; waiting to coalesce them only adds latency.
    FStream.socket().set_option(tcp::no_delay(true), ec);
    auto remote = FStream.socket().remote_endpoint(ec);
    if (!ec) FRemote = remote.address().to_string();
    if (!ec) FProtocol = remote.protocol();
    ++FCore->Connections;
  }

  ~THttpConnection() override {
    if (FWorkerFd >= 0) ::close(FWorkerFd);
    {
      std::lock_guard guard(FCore->ConnLock);
      FCore->Live.erase(this);
    }
    --FCore->Connections;
  }

  void Begin() {
    {
      std::lock_guard guard(FCore->ConnLock);
      FCore->Live[this] = weak_from_this();
    }
    asio::dispatch(FStream.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
  }

  bool Push(const std::string& frame) override {
    if (FClosing.load()) return false;
    asio::post(FStream.get_executor(), [self = shared_from_this(), frame] {
      if (self->FClosed) return;
      if (self->FOutboxBytes + frame.size() > self->FCore->Settings.MaxStreamBacklog) {
        // A client that does not read its stream must not make us hold everything we send it.
        self->DoClose();
        return;
      }
      self->FOutbox.push_back(frame);
      self->FOutboxBytes += frame.size();
      if (!self->FWriting) self->WriteNextEvent();
    });
    return true;
  }

  void Close() override {
    FClosing.store(true);
    asio::post(FStream.get_executor(), [self = shared_from_this()] { self->DoClose(); });
  }

  // Called on a worker when its answer is ready.
  void Answer(THttpAnswer answer) {
    HandBack();
    asio::post(FStream.get_executor(), [self = shared_from_this(), a = std::move(answer)]() mutable {
      self->Guard([&] { self->OnAnswer(std::move(a)); });
    });
  }

  // Where a connection that holds no request whole stands: waiting for the first byte of its next request
  // (kIdle), in the middle of its head (kHead) or of its body (kBody), since (rtl::Clock) then, a request from
  // its first byte on; nullopt while it holds a request that is being served.
  struct TStanding {
    int State;
    rtl::Clock::SteadyTime Since;
  };
  std::optional<TStanding> Standing() const {
    switch (const int state = FIdle.load()) {
      case kIdle: return TStanding{state, FIdleSince.load()};
      case kHead:
      case kBody: return TStanding{state, FHeadSince.load()};
      default: return std::nullopt;
    }
  }

  // Closes the connection if it still stands where the caller saw it; false when that changed meanwhile.
  bool Evict(int AState) {
    if (!FIdle.compare_exchange_strong(AState, kEvicted)) return false;
    Close();
    return true;
  }

  static constexpr int kBusy = 0, kIdle = 1, kEvicted = 2, kHead = 3, kBody = 4;

  // The pool job of a request: serves it, then keeps serving what the client sends next on this worker for as
  // long as it comes at once, which spares each call the hops to and from the I/O thread.
  void Work(std::shared_ptr<TCore> core, TMcpHttpRequest request) {
    while (true) {
      THttpAnswer answer = core->ServeSafely(request);
      if (answer.StartStream) return Answer(std::move(answer));
      if (!AnswerFromWorker(answer)) return HandBackAndClose();
      if (!NextOnWorker(*core, request)) return;
    }
  }

 private:
  template <class F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      FCore->ConnectionException(e);
      DoClose();
    }
  }

  void NewParser() {
    FParser.emplace();
    FParser->eager(true);
    FParser->header_limit(static_cast<uint32_t>(FCore->Settings.MaxHeaderSize));
    FParser->body_limit(static_cast<uint64_t>(FCore->Settings.MaxBodySize));
  }

  void ReadHeader() {
    if (FClosed || FCore->Stopping) return DoClose();
    NewParser();
    if (FBuffer.size() > 0) return Claim() ? ResumeHeaderRead() : DoClose();
    FStream.expires_after(FCore->Settings.IdleTimeout);
    MarkIdle();
    FStream.async_read_some(FBuffer.prepare(kReadChunk), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->Guard([&] {
        if (ec) {
          if (ec != beast::error::timeout) self->ReportEnd(ec);
          return self->DoClose();
        }
        if (!self->Claim()) return self->DoClose();
        self->FBuffer.commit(n);
        self->ResumeHeaderRead();
      });
    });
  }

  // Until the first byte of its next request arrives the connection holds none, and a new client at the limit
  // may take its place.
  void MarkIdle() {
    if (FIdle.load() == kIdle) return;
    FIdleSince.store(rtl::Clock::Steady());
    FIdle.store(kIdle);
  }
  // The first bytes of a request head arrived: the whole head must follow within HeaderTimeout, and while it
  // has not, a new client at the limit may take the connection's place. False when it was chosen to make room
  // meanwhile.
  bool Claim() {
    int state = FIdle.load();
    while (state != kHead) {
      if (state == kEvicted) return false;
      FHeadSince.store(rtl::Clock::Steady());
      if (FIdle.compare_exchange_weak(state, kHead)) return true;
    }
    return true;
  }
  // The head is complete: the connection holds a request. False when it was chosen to make room meanwhile.
  bool HeadDone() {
    int expected = kHead;
    return FIdle.compare_exchange_strong(expected, kBusy) || expected == kBusy;
  }
  // The body has arrived as well. False when it was chosen to make room meanwhile.
  bool BodyDone() {
    int expected = kBody;
    return FIdle.compare_exchange_strong(expected, kBusy) || expected == kBusy;
  }

  // The deadline of a head or a body: when it passes, the read is cancelled and the client told 408. A handler
  // that comes too late for a cancel finds a later arming and leaves it alone.
  void ArmRequestTimer(std::chrono::milliseconds ALimit) {
    FStream.expires_never();
    FTimedOut = false;
    const uint64_t arming = ++FTimerArming;
    FRequestTimer.expires_after(ALimit);
    FRequestTimer.async_wait([self = shared_from_this(), arming](beast::error_code ec) {
      if (ec || self->FClosed || arming != self->FTimerArming) return;
      self->FTimedOut = true;
      self->FStream.cancel();
    });
  }
  void DisarmRequestTimer() {
    ++FTimerArming;
    FRequestTimer.cancel();
  }

  void ReadHeaderRest() {
    http::async_read_header(FStream, FBuffer, *FParser,
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              self->Guard([&] { self->OnHeader(ec); });
                            });
  }

  // An end of the connection that a client may cause at any time without it being worth a word.
  static bool IsQuietEnd(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
  }

  void ReportEnd(const beast::error_code& ec) {
    if (FClosed || FCore->Stopping || IsQuietEnd(ec)) return;
    FCore->ConnectionException(EMcpConnectionError(ec.message()));
  }

  // Bytes that are not HTTP: answered 400, unlike a peer that merely went away.
  static bool IsMalformed(const beast::error_code& ec) {
    return ec.category() == beast::error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
  }

  void OnHeader(beast::error_code ec) {
    const bool timedOut = std::exchange(FTimedOut, false);
    DisarmRequestTimer();
    if (ec == http::error::header_limit) return Refuse(431, "Request header too large");
    if (ec == http::error::body_limit) return Refuse(413, "Request body too large");
    if (ec) {
      if (timedOut && ec == asio::error::operation_aborted) return Refuse(408, "Request timeout");
      if (IsMalformed(ec)) return Refuse(400, "Bad request");
      ReportEnd(ec);
      return DoClose();
    }
    if (!HeadDone()) return DoClose();
    switch (CheckHead()) {
      case THead::Forbidden: return Refuse(403, "Forbidden", true);
      case THead::Preflight: return Preflight();
      case THead::TooLarge: return Refuse(413, "Request body too large");
      case THead::Ok: break;
    }
    if (FParser->is_done()) return Dispatch();
    // Until the body is whole, a new client at the limit may take the connection's place as from a head.
    FIdle.store(kBody);
    // The body has its own deadline, after which the client is told so; a stream deadline would end the
    // connection without a word.
    ArmRequestTimer(FCore->Settings.RequestTimeout);
    if (SameAscii(Str(FParser->get()[http::field::expect]), "100-continue")) {
      auto msg = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      asio::async_write(FStream, asio::buffer(*msg), [self = shared_from_this(), msg](beast::error_code ec, size_t) {
        self->Guard([&] {
          if (ec) return self->BodyFailed(ec);
          self->ReadBody();
        });
      });
      return;
    }
    ReadBody();
  }

  enum class THead { Ok, Forbidden, Preflight, TooLarge };

  // What a complete request head asks of us before its body is read; notes its Origin.
  THead CheckHead() {
    auto& req = FParser->get();
    auto origin = req.find(http::field::origin);
    if (origin != req.end() && !IsLocalOrigin(Str(origin->value()))) return THead::Forbidden;
    FOrigin = origin != req.end() ? Str(origin->value()) : std::string();
    if (!IsLocalHostHeader(Str(req[http::field::host]), FCore->Port.load())) return THead::Forbidden;
    if (req.method() == http::verb::options) return THead::Preflight;
    if (auto length = FParser->content_length(); length && *length > FCore->Settings.MaxBodySize)
      return THead::TooLarge;
    return THead::Ok;
  }

  void ReadBody() {
    http::async_read(FStream, FBuffer, *FParser, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->Guard([&] {
        if (ec) return self->BodyFailed(ec);
        self->DisarmRequestTimer();
        if (!self->BodyDone()) return self->DoClose();
        self->Dispatch();
      });
    });
  }

  void BodyFailed(const beast::error_code& ec) {
    const bool timedOut = std::exchange(FTimedOut, false);
    DisarmRequestTimer();
    if (ec == http::error::body_limit) return Refuse(413, "Request body too large");
    if (timedOut && ec == asio::error::operation_aborted) return Refuse(408, "Request timeout");
    if (IsMalformed(ec)) return Refuse(400, "Bad request");
    ReportEnd(ec);
    DoClose();
  }

  // Takes the parsed request out of the parser.
  TMcpHttpRequest TakeRequest() {
    auto& req = FParser->get();
    FKeepAlive = req.keep_alive();
    TMcpHttpRequest request;
    request.Method = Str(req.method_string());
    request.Target = Str(req.target());
    request.RemoteAddress = FRemote;
    for (auto& field : req) request.Headers.emplace_back(Str(field.name_string()), Str(field.value()));
    request.Body = std::move(req.body());
    FParser.reset();
    return request;
  }

  void Dispatch() {
    TMcpHttpRequest request = TakeRequest();
    // A handler may run for minutes (a tool waiting for the IDE); no read is pending meanwhile.
    FStream.expires_never();
    // The job keeps the core alive: it may outlive a stop that gave up waiting for it.
    std::shared_ptr<TCore> core = FCore->shared_from_this();
    {
      std::lock_guard guard(core->JobLock);
      ++core->Jobs;
    }
    {
      std::lock_guard guard(FSocketLock);
      FOnWorker = true;
    }
    core->Pool->Post([self = shared_from_this(), core, request = std::move(request)]() mutable {
      self->Work(core, std::move(request));
      // The connection goes before the core it points into.
      self.reset();
      {
        std::lock_guard guard(core->JobLock);
        --core->Jobs;
      }
      core->JobsDone.notify_all();
    });
  }

  // The worker gives the connection back to its strand; from here on it touches the socket no more. A socket
  // the worker took out of the reactor goes back into it.
  void HandBack() {
    std::lock_guard guard(FSocketLock);
    FOnWorker = false;
    if (FWorkerFd < 0) return;
    const int fd = std::exchange(FWorkerFd, -1);
    beast::error_code ec;
    FStream.socket().assign(FProtocol, fd, ec);
    if (ec) ::close(fd);
  }

  // A worker that keeps serving the connection takes its socket out of the reactor meanwhile: registered, each
  // request the worker reads itself would also wake the I/O threads for nothing.
  bool TakeSocket() {
    std::lock_guard guard(FSocketLock);
    if (FWorkerFd >= 0) return true;
    if (FClosing.load()) return false;
    beast::error_code ec;
    const int fd = FStream.socket().release(ec);
    if (ec) return false;
    FWorkerFd = fd;
    return true;
  }

  // The socket as the worker uses it.
  int WorkerSocket() { return FWorkerFd >= 0 ? FWorkerFd : FStream.socket().native_handle(); }

  void HandBackAndClose() {
    HandBack();
    asio::post(FStream.get_executor(), [self = shared_from_this()] { self->DoClose(); });
  }

  // On the worker, after an answer: waits briefly for the client's next request and reads it. True with the
  // request in hand to serve here; false when the connection went back to its strand (nothing came soon,
  // the request is incomplete or must be refused, the client left, or the worker is needed elsewhere).
  bool NextOnWorker(TCore& core, TMcpHttpRequest& request) {
    auto backTo = [&](void (THttpConnection::*step)()) {
      HandBack();
      asio::post(FStream.get_executor(), [self = shared_from_this(), step] {
        self->Guard([&] {
          if (self->FClosed) return self->DoClose();
          ((*self).*step)();
        });
      });
      return false;
    };
    const unsigned others = core.Staying.fetch_add(1);
    const bool staying = others < core.MaxStaying;
    struct TLeave {
      TCore& Core;
      ~TLeave() { --Core.Staying; }
    } leave{core};
    // A job that waits for a worker gets this one: staying must never hold up others beyond a moment.
    if (!staying || core.Stopping || FClosing.load() || core.Pool->Waited(std::chrono::milliseconds(5)) ||
        !TakeSocket())
      return backTo(&THttpConnection::ReadHeader);
    const int fd = FWorkerFd;
    if (FBuffer.size() == 0) {
      pollfd p{fd, POLLIN, 0};
      int ready = 0;
      // The only worker that stays watches for its client's next request a moment before it sleeps: it comes
      // within a round trip, and this thread then needs no wake-up.
      if (others == 0) {
        const auto until = std::chrono::steady_clock::now() + kWatchTime;
        while ((ready = ::poll(&p, 1, 0)) == 0 && std::chrono::steady_clock::now() < until) sched_yield();
      }
      if (ready == 0) ready = ::poll(&p, 1, kStayMs);
      if (ready <= 0 || FClosing.load()) return backTo(&THttpConnection::ReadHeader);
    }
    if (!Claim()) return backTo(&THttpConnection::DoClose);
    NewParser();
    beast::error_code ec;
    while (!ec && !FParser->is_done()) {
      while (FBuffer.size() > 0 && !FParser->is_done()) {
        size_t used = FParser->put(FBuffer.data(), ec);
        FBuffer.consume(used);
        if (ec == http::error::need_more) {
          ec = {};
          break;
        }
        if (ec) break;
      }
      if (ec || FParser->is_done()) break;
      auto space = FBuffer.prepare(kReadChunk);
      ssize_t n = ::recv(fd, space.data(), space.size(), MSG_DONTWAIT);
      if (n > 0) {
        FBuffer.commit(static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // The client left; a half-sent request is worth a word, as on the strand.
        if (!FParser->got_some()) return backTo(&THttpConnection::DoClose);
        FFailed = http::error::partial_message;
        return backTo(&THttpConnection::ResumeFailed);
      }
      if (errno == EINTR) continue;
      // The rest is still on its way: the strand reads it under the usual deadlines.
      return backTo(FParser->is_header_done() ? &THttpConnection::ResumeHeader : &THttpConnection::ResumeHeaderRead);
    }
    if (ec) {
      FFailed = ec;
      return backTo(&THttpConnection::ResumeFailed);
    }
    if (!HeadDone()) return backTo(&THttpConnection::DoClose);
    if (CheckHead() != THead::Ok) return backTo(&THttpConnection::ResumeHeader);
    request = TakeRequest();
    return true;
  }

  void ResumeHeader() { OnHeader({}); }
  // The head under way, from its first byte on: it has HeaderTimeout to complete, else it is answered 408.
  void ResumeHeaderRead() {
    ArmRequestTimer(FCore->Settings.HeaderTimeout);
    ReadHeaderRest();
  }
  void ResumeFailed() { OnHeader(FFailed); }

  void AddCors(http::response<http::string_body>& res) const {
    if (FOrigin.empty()) return;
    res.set(http::field::access_control_allow_origin, FOrigin);
    res.set(http::field::vary, "Origin");
    res.set(http::field::access_control_expose_headers, "Mcp-Session-Id, MCP-Protocol-Version");
  }

  void Preflight() {
    auto res = std::make_shared<http::response<http::string_body>>(http::status::no_content, 11);
    res->set(http::field::allow, "GET, POST, DELETE, OPTIONS");
    if (!FOrigin.empty()) {
      AddCors(*res);
      res->set(http::field::access_control_allow_methods, "GET, POST, DELETE, OPTIONS");
      res->set(http::field::access_control_allow_headers,
               "Content-Type, Accept, Authorization, Mcp-Session-Id, MCP-Protocol-Version, Last-Event-ID");
      res->set(http::field::access_control_max_age, "600");
    }
    FKeepAlive = FParser->is_done() && FParser->get().keep_alive();
    Write(res);
  }

  // Answers before the body was read; the connection then closes, as what follows is no longer framed.
  void Refuse(unsigned status, const std::string& text, bool jsonError = false) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    res->set(http::field::content_type, "application/json");
    res->body() = jsonError ? rtl::JsonToString(TJson{{"error", text}})
                            : JsonRpcErrorText(kJsonRpcInvalidRequest, text);
    FKeepAlive = false;
    // A client still sending its body would get a reset instead of this answer if we closed on unread data.
    FDrainAfterWrite = FParser && !FParser->is_done();
    Write(res);
  }

  // Sends our end, then reads and drops what the client still sends (bounded), so it sees the answer.
  void Drain() {
    beast::error_code ec;
    FStream.socket().shutdown(tcp::socket::shutdown_send, ec);
    FStream.expires_after(FCore->Settings.RequestTimeout);
    DrainMore();
  }

  void DrainMore() {
    FStream.async_read_some(asio::buffer(FSink), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->FDrained += n;
      if (ec || self->FDrained > self->FCore->Settings.MaxBodySize + 1024 * 1024) return self->DoClose();
      self->DrainMore();
    });
  }

  std::shared_ptr<http::response<http::string_body>> BuildResponse(THttpAnswer& a) const {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(a.Status), 11);
    if (!a.Body.empty()) res->set(http::field::content_type, a.ContentType);
    for (auto& [name, value] : a.Headers) res->set(name, value);
    res->body() = std::move(a.Body);
    return res;
  }

  void OnAnswer(THttpAnswer a) {
    if (FClosed) return;
    if (a.StartStream) return StartStream(a);
    Write(BuildResponse(a));
  }

  // Runs on the worker. While a job runs its connection has no operation pending, so the answer goes out from
  // here: the hop back to the I/O thread is then off the client's path. The lock keeps a concurrent close out.
  // False when the connection is to close.
  bool AnswerFromWorker(THttpAnswer& a) {
    bool written = false, keepAlive = false;
    size_t bodySize = 0;
    {
      auto res = BuildResponse(a);
      AddCors(*res);
      res->keep_alive(FKeepAlive && !FCore->Stopping);
      res->prepare_payload();
      keepAlive = res->keep_alive();
      bodySize = res->body().size();
      const std::string head = SerializeHead(*res);
      std::lock_guard guard(FSocketLock);
      if (!FClosing.load()) {
        // Idle from the moment the answer leaves: a client that reads it and connects anew finds room.
        if (keepAlive) MarkIdle();
        written = SendWithDeadline(head, res->body());
      }
    }
    if (bodySize >= kLargeAnswer) GiveBackFreeMemory();
    return written && keepAlive;
  }

  // The bytes Beast's serializer writes before a complete body, without its stream machinery.
  static std::string SerializeHead(const http::response<http::string_body>& res) {
    std::string bytes;
    bytes.reserve(256);
    bytes += "HTTP/1.1 ";
    bytes += std::to_string(res.result_int());
    bytes += ' ';
    const beast::string_view reason = res.reason();
    bytes.append(reason.data(), reason.size());
    bytes += "\r\n";
    for (auto& field : res) {
      const beast::string_view name = field.name_string(), value = field.value();
      bytes.append(name.data(), name.size());
      bytes += ": ";
      bytes.append(value.data(), value.size());
      bytes += "\r\n";
    }
    bytes += "\r\n";
    return bytes;
  }

  // Head and body in one gather write each time, so that the body is never copied behind the head.
  bool SendWithDeadline(std::string_view head, std::string_view body) {
    int fd = WorkerSocket();
    auto deadline = std::chrono::steady_clock::now() + FCore->Settings.WriteTimeout;
    size_t done = 0;
    const size_t total = head.size() + body.size();
    while (done < total) {
      iovec parts[2];
      int count = 0;
      if (done < head.size()) parts[count++] = {const_cast<char*>(head.data() + done), head.size() - done};
      const size_t inBody = done > head.size() ? done - head.size() : 0;
      if (inBody < body.size()) parts[count++] = {const_cast<char*>(body.data() + inBody), body.size() - inBody};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<size_t>(count);
      ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
  }

  void Write(const std::shared_ptr<http::response<http::string_body>>& res) {
    if (FClosed) return;
    AddCors(*res);
    res->keep_alive(FKeepAlive && !FCore->Stopping);
    res->prepare_payload();
    FStream.expires_after(FCore->Settings.WriteTimeout);
    http::async_write(FStream, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
      self->Guard([&] {
        if (ec) return self->ReportEnd(ec), self->DoClose();
        if (!res->keep_alive()) return self->FDrainAfterWrite ? self->Drain() : self->DoClose();
        self->ReadHeader();
      });
    });
  }

  void StartStream(const THttpAnswer& a) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n";
    head += "Connection: keep-alive\r\nMcp-Session-Id: " + a.StreamSession + "\r\n";
    if (!FOrigin.empty())
      head += "Access-Control-Allow-Origin: " + FOrigin + "\r\nVary: Origin\r\n"
              "Access-Control-Expose-Headers: Mcp-Session-Id, MCP-Protocol-Version\r\n";
    head += "\r\n";
    FStreaming = true;
    FStreamSession = a.StreamSession;
    FOutbox.push_back(std::move(head));
    WriteNextEvent();
    if (!FCore->Sessions->AttachStream(FStreamSession, shared_from_this())) return DoClose();
    WatchForClose();
  }

  // The client sends nothing on an event stream; a finished read means it went away.
  void WatchForClose() {
    FStream.socket().async_read_some(asio::buffer(FSink), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->DoClose();
      self->WatchForClose();
    });
  }

  void WriteNextEvent() {
    if (FClosed || FOutbox.empty()) return;
    FWriting = true;
    FStream.expires_after(FCore->Settings.WriteTimeout);
    asio::async_write(FStream, asio::buffer(FOutbox.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->Guard([&] {
        self->FWriting = false;
        if (ec) return self->ReportEnd(ec), self->DoClose();
        self->FOutboxBytes -= std::min(self->FOutboxBytes, self->FOutbox.front().size());
        self->FOutbox.pop_front();
        if (self->FOutbox.empty())
          self->FStream.expires_never();
        else
          self->WriteNextEvent();
      });
    });
  }

  // While a worker holds the connection the socket is only shut down, which ends its wait; the worker hands
  // the connection back and the socket is closed then.
  void DoClose() {
    std::lock_guard guard(FSocketLock);
    if (!FClosed) {
      FClosed = true;
      FClosing.store(true);
      beast::error_code ec;
      FStream.socket().shutdown(tcp::socket::shutdown_both, ec);
      if (FWorkerFd >= 0) ::shutdown(FWorkerFd, SHUT_RDWR);
      DisarmRequestTimer();
      if (FStreaming) FCore->Sessions->DetachStream(FStreamSession, this);
    }
    if (!FOnWorker && FStream.socket().is_open()) FStream.close();
  }

  static constexpr size_t kReadChunk = 16384;
  // How long a worker that answered waits for the same client's next request before it lets go.
  static constexpr int kStayMs = 2;
  static constexpr std::chrono::microseconds kWatchTime{50};

  TCore* FCore;
  beast::tcp_stream FStream;
  asio::steady_timer FRequestTimer;
  bool FTimedOut = false;
  uint64_t FTimerArming = 0;
  beast::error_code FFailed;  // a parse error met on the worker, for the strand to answer
  bool FOnWorker = false;     // guarded by FSocketLock
  int FWorkerFd = -1;         // the socket while a staying worker holds it out of the reactor; FSocketLock
  tcp FProtocol = tcp::v4();
  std::atomic<int> FIdle{kBusy};
  std::atomic<rtl::Clock::SteadyTime> FIdleSince{};
  std::atomic<rtl::Clock::SteadyTime> FHeadSince{};
  beast::flat_buffer FBuffer;
  std::optional<http::request_parser<http::string_body>> FParser;
  std::string FRemote;
  std::string FOrigin;
  bool FKeepAlive = false;
  bool FClosed = false;
  std::atomic<bool> FClosing{false};
  std::mutex FSocketLock;
  bool FDrainAfterWrite = false;
  size_t FDrained = 0;
  bool FStreaming = false;
  std::string FStreamSession;
  std::deque<std::string> FOutbox;
  size_t FOutboxBytes = 0;
  bool FWriting = false;
  char FSink[16384];
};

}  // namespace

std::string TMcpHttpRequest::Header(std::string_view name) const {
  for (auto& [n, v] : Headers)
    if (SameAscii(n, name)) return v;
  return {};
}

bool TMcpHttpRequest::HasHeader(std::string_view name) const {
  return std::any_of(Headers.begin(), Headers.end(), [&](auto& h) { return SameAscii(h.first, name); });
}

bool IsLocalOrigin(std::string_view origin) {
  std::string_view rest;
  if (origin.size() > 7 && SameAscii(origin.substr(0, 7), "http://"))
    rest = origin.substr(7);
  else if (origin.size() > 8 && SameAscii(origin.substr(0, 8), "https://"))
    rest = origin.substr(8);
  else
    return false;
  std::string_view name;
  int port;
  return SplitHostPort(rest, name, port) && IsLocalName(name);
}

bool IsLocalHostHeader(std::string_view host, uint16_t port) {
  std::string_view name;
  int given;
  if (!SplitHostPort(host, name, given) || !IsLocalName(name)) return false;
  return (given == 0 ? 80 : given) == port;
}

THttpAnswer TMcpStreamableHttpTransport::TCore::Serve(const TMcpHttpRequest& request) {
  bool allow = true;
  std::string errorText = "Forbidden";
  if (Check) {
    try {
      Check(request, allow, errorText);
    } catch (const std::exception& e) {
      LogText(std::string("Error: request check failed: ") + e.what());
      allow = false;
    }
  }
  if (!allow) return Forbidden(errorText.empty() ? "Forbidden" : errorText);

  std::string_view path = request.Target;
  path = path.substr(0, path.find('?'));
  if (path != Settings.Endpoint) return JsonAnswer(404, rtl::JsonToString(TJson{{"error", "Not Found"}}));

  std::string sessionId = request.Header("Mcp-Session-Id");
  if (!sessionId.empty() && !Sessions->Touch(sessionId))
    return JsonAnswer(404, JsonRpcErrorText(kMcpSessionNotFound, "Session not found"));
  std::string version = request.Header("MCP-Protocol-Version");
  if (!version.empty() && !IsSupportedProtocolVersion(version))
    return JsonAnswer(400, JsonRpcErrorText(kJsonRpcInvalidRequest, "Unsupported protocol version: " + version));

  if (request.Method == "POST") return ServePost(request, sessionId);
  if (request.Method == "GET" || request.Method == "DELETE") {
    if (sessionId.empty())
      return JsonAnswer(400, JsonRpcErrorText(kJsonRpcInvalidRequest, "Mcp-Session-Id header is required"));
    if (request.Method == "DELETE") {
      Sessions->Remove(sessionId);
      return JsonAnswer(200, "");
    }
    THttpAnswer a;
    a.StartStream = true;
    a.StreamSession = sessionId;
    return a;
  }
  THttpAnswer a = JsonAnswer(405, JsonRpcErrorText(kJsonRpcInvalidRequest, "Method not allowed"));
  a.Headers.emplace_back("Allow", "GET, POST, DELETE, OPTIONS");
  return a;
}

THttpAnswer TMcpStreamableHttpTransport::TCore::ServeSafely(const TMcpHttpRequest& request) {
  try {
    return Serve(request);
  } catch (const std::exception& e) {
    LogText(std::string("Error: request failed: ") + e.what());
    return JsonAnswer(500, JsonRpcErrorText(kJsonRpcInternalError, "Internal error"));
  }
}

THttpAnswer TMcpStreamableHttpTransport::TCore::ServePost(const TMcpHttpRequest& request, const std::string& sid) {
  std::string sessionId = sid;
  bool created = false;
  if (sessionId.empty()) {
    // This server hands out sessions: a request without one is an initialize, which opens a session, or it is
    // refused, so that callers never share one anonymous identity.
    TJson message;
    std::string error;
    if (!rtl::JsonTryParse(request.Body, message, &error))
      return JsonAnswer(400, JsonRpcErrorText(kJsonRpcParseError, "Parse error: " + error));
    if (!message.is_object() || !message.contains("id") || rtl::JsonGetStr(message, "method") != "initialize")
      return JsonAnswer(400, JsonRpcErrorText(kJsonRpcInvalidRequest, "Mcp-Session-Id header is required"));
    sessionId = Sessions->Create();
    created = true;
  } else if (IsBatch(request.Body)) {
    const std::string protocol = Sessions->Protocol(sessionId);
    if (!ProtocolHasBatches(protocol))
      return JsonAnswer(400, JsonRpcErrorText(kJsonRpcInvalidRequest,
                                              "Invalid Request: protocol version " + protocol + " has no batches"));
  }
  std::string response;
  if (Handler) {
    try {
      response = Handler(sessionId, request.Body);
    } catch (const std::exception& e) {
      LogText(std::string("Error: message handler failed: ") + e.what());
      response = JsonRpcErrorText(kJsonRpcInternalError, "Internal error");
    }
  } else {
    TJson message;
    std::string error;
    if (!rtl::JsonTryParse(request.Body, message, &error))
      response = JsonRpcErrorText(kJsonRpcParseError, "Parse error: " + error);
  }
  if (created) {
    TJson parsed;
    if (!rtl::JsonTryParse(response, parsed) || !parsed.is_object() || !parsed.contains("result")) {
      Sessions->Remove(sessionId);
      created = false;
    }
  }
  if (response.empty()) return JsonAnswer(202, "");
  static const std::string kParseErrorHead = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700)";
  unsigned status = response.compare(0, kParseErrorHead.size(), kParseErrorHead) == 0 ? 400 : 200;
  THttpAnswer a = JsonAnswer(status, std::move(response));
  if (created) a.Headers.emplace_back("Mcp-Session-Id", sessionId);
  return a;
}

void TMcpStreamableHttpTransport::TCore::DoAccept(tcp::acceptor& acceptor) {
  acceptor.async_accept(asio::make_strand(Ioc), [this, &acceptor](beast::error_code ec, tcp::socket socket) {
    if (Stopping) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors and the like: pause instead of spinning on the failing accept.
      LogText("Error: accept failed: " + ec.message());
      auto timer = std::make_shared<asio::steady_timer>(Ioc, std::chrono::milliseconds(100));
      timer->async_wait([this, &acceptor, timer](beast::error_code) {
        if (!Stopping) DoAccept(acceptor);
      });
      return;
    }
    if (Connections.load() >= Settings.MaxConnections && !MakeRoom()) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<THttpConnection>(this, std::move(socket))->Begin();
    }
    DoAccept(acceptor);
  });
}

bool TMcpStreamableHttpTransport::TCore::MakeRoom() {
  // Idle connections cost nothing to drop (a client reconnects for its next call), so they never keep out a
  // client with a request to make; nor do requests still under way, head or body, which a client that means to
  // ask sends at once. One slower than SlowRequestTime goes first of all, a younger one only when nothing else
  // is left.
  struct TCandidate {
    int Rank;
    rtl::Clock::SteadyTime Since;
    int State;
    std::shared_ptr<THttpConnection> Connection;
  };
  const rtl::Clock::SteadyTime now = rtl::Clock::Steady();
  std::vector<TCandidate> candidates;
  {
    std::lock_guard guard(ConnLock);
    for (auto& [p, w] : Live)
      if (auto standing = p->Standing())
        if (auto c = w.lock()) {
          const bool idle = standing->State == THttpConnection::kIdle;
          const int rank = idle ? 1 : now - standing->Since >= Settings.SlowRequestTime ? 0 : 2;
          candidates.push_back({rank, standing->Since, standing->State, std::move(c)});
        }
  }
  std::sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
    return a.Rank != b.Rank ? a.Rank < b.Rank : a.Since < b.Since;
  });
  for (TCandidate& c : candidates)
    if (c.Connection->Evict(c.State)) return true;
  return false;
}

size_t TMcpStreamableHttpTransport::TCore::InState(int AState) {
  size_t count = 0;
  std::lock_guard guard(ConnLock);
  for (auto& [p, w] : Live)
    if (auto standing = p->Standing(); standing && standing->State == AState) ++count;
  return count;
}

TMcpStreamableHttpTransport::TMcpStreamableHttpTransport() = default;

TMcpStreamableHttpTransport::~TMcpStreamableHttpTransport() { Stop(); }

void TMcpStreamableHttpTransport::HandleConnectionException(const std::exception& e) {
  Log(std::string("Error: connection failed: ") + e.what());
}

bool TMcpStreamableHttpTransport::Running() const { return FCore != nullptr; }

uint16_t TMcpStreamableHttpTransport::BoundPort() const { return FCore ? FCore->Port.load() : 0; }

size_t TMcpStreamableHttpTransport::ConnectionCount() const { return FCore ? FCore->Connections.load() : 0; }

size_t TMcpStreamableHttpTransport::HeadsUnderWay() const {
  return FCore ? FCore->InState(THttpConnection::kHead) : 0;
}

size_t TMcpStreamableHttpTransport::BodiesUnderWay() const {
  return FCore ? FCore->InState(THttpConnection::kBody) : 0;
}

void TMcpStreamableHttpTransport::Start() {
  if (FCore) return;
  KeepLargeBlocksMapped();
  auto core = std::make_shared<TCore>();
  core->Settings = {EndpointPath, MaxBodySize,   MaxHeaderSize,  MaxConnections, MaxStreamBacklog, IdleTimeout,
                    HeaderTimeout, SlowRequestTime, RequestTimeout, WriteTimeout, StopTimeout};
  core->Owner = this;
  core->Sessions = FSessions;
  core->Log = OnLog;
  core->Check = OnRequestCheck;
  core->Handler = OnProcessMessage;
  FSessions->SetMaxSessions(MaxSessions);
  if (Port < 0 || Port > 65535) throw EMcpError("Invalid port " + std::to_string(Port));

  uint16_t port = static_cast<uint16_t>(Port);
  std::string failures;
  for (auto& text : BindAddresses) {
    beast::error_code ec;
    auto address = asio::ip::make_address(text, ec);
    std::string where = text + " port " + std::to_string(port);
    if (!ec) {
      auto acceptor = std::make_unique<tcp::acceptor>(asio::make_strand(core->Ioc));
      tcp::endpoint endpoint(address, port);
      acceptor->open(endpoint.protocol(), ec);
      if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
      if (!ec && address.is_v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
      if (!ec) acceptor->bind(endpoint, ec);
      if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
      if (!ec) {
        if (port == 0) port = acceptor->local_endpoint().port();
        core->Acceptors.push_back(std::move(acceptor));
        continue;
      }
    }
    if (core->Acceptors.empty()) throw EMcpError("Cannot listen on " + where + ": " + ec.message());
    // A machine without IPv6 loopback still serves on the others.
    core->LogText("Not listening on " + where + ": " + ec.message());
  }
  if (core->Acceptors.empty()) throw EMcpError("No address to listen on");
  core->Port = port;

  core->Pool = std::make_shared<TWorkerPool>();
  core->Pool->Start(WorkerThreads);
  // Half the workers may stay with their clients; the others are always there for new requests.
  core->MaxStaying = std::max(1u, WorkerThreads) / 2;
  core->Work.emplace(core->Ioc.get_executor());
  for (auto& acceptor : core->Acceptors) {
    tcp::acceptor* a = acceptor.get();
    asio::dispatch(a->get_executor(), [c = core.get(), a] { c->DoAccept(*a); });
  }
  core->IoRunning = std::max(1u, IoThreads);
  for (unsigned i = 0; i < core->IoRunning; ++i)
    core->IoThreads.emplace_back([c = core.get()] {
      try {
        c->Ioc.run();
      } catch (...) {
      }
      {
        std::lock_guard guard(c->IoLock);
        --c->IoRunning;
      }
      c->IoDone.notify_all();
    });
  FCore = core;
  Log("Listening on port " + std::to_string(port));
}

bool TMcpStreamableHttpTransport::Stop() {
  if (!FCore) return true;
  auto core = std::move(FCore);
  core->Stopping = true;

  for (auto& acceptor : core->Acceptors) {
    tcp::acceptor* a = acceptor.get();
    asio::post(a->get_executor(), [a] {
      beast::error_code ec;
      a->close(ec);
    });
  }
  std::vector<std::shared_ptr<THttpConnection>> live;
  {
    std::lock_guard guard(core->ConnLock);
    for (auto& [p, w] : core->Live)
      if (auto c = w.lock()) live.push_back(c);
  }
  for (auto& c : live) c->Close();
  live.clear();

  bool drained;
  {
    std::unique_lock guard(core->JobLock);
    drained = core->JobsDone.wait_for(guard, core->Settings.StopTimeout, [&] { return core->Jobs == 0; });
  }

  // Closed sockets leave the loop without work; stop it outright if something still lingers.
  core->Work.reset();
  {
    std::unique_lock guard(core->IoLock);
    if (!core->IoDone.wait_for(guard, std::chrono::seconds(2), [&] { return core->IoRunning == 0; }))
      core->Ioc.stop();
  }
  for (auto& t : core->IoThreads) t.join();
  core->IoThreads.clear();
  core->Owner = nullptr;
  core->Acceptors.clear();
  core->Pool->Shutdown(drained);
  if (!drained) {
    FOutlived = core;
    Log("Error: stopped with handlers still running; they finish on their own");
  }
  FSessions->Clear();
  return drained;
}

}  // namespace mcpkit
