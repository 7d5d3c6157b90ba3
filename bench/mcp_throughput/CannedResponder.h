// The floor under any server's call on this machine: a responder that answers each MCP request on a keep-alive
// loopback connection with fixed bytes (no JSON, no session table), one blocking thread per connection.
#pragma once

#include "McpBench.h"

#include <mutex>

namespace mcpbench {

// Answers HTTP requests with prepared bytes, to measure what the sockets and the client cost
// alone. Start opens the listener and runs Accept on its own thread, which gives each connection a
// thread in Serve; that loops over requests until the socket closes or fails. FLock guards the
// thread list and the processor list, which the acceptor and the caller both touch. Stop joins
// every thread, so clients must close their connections or it waits on.
class TCannedResponder {
 public:
  ~TCannedResponder() { Stop(); }

  // Listens on a free loopback port; false when it cannot.
  bool Start() {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure an opened socket stays in FListen for Stop to close.
    if (bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(FListen, 256) != 0) return false;
    // Port 0 let the kernel choose, so the real number is read back here.
    socklen_t len = sizeof a;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FAcceptor = std::thread([this] { Accept(); });
    return true;
  }
  int Port() const { return FPort; }
  // The processors the connections' threads run on from the next connection on; empty: any.
  void Pin(const std::vector<int>& cpus) {
    std::lock_guard guard(FLock);
    FCpus = cpus;
  }

  // Ends the acceptor; the connections end when their clients close them.
  void Stop() {
    // Makes a second call harmless, as when the destructor follows an explicit Stop.
    if (FListen < 0) return;
    // Shutting down wakes the blocked accept4 with an error. The descriptor is closed and reset
    // only after the join, because the acceptor still reads FListen until then.
    shutdown(FListen, SHUT_RDWR);
    if (FAcceptor.joinable()) FAcceptor.join();
    close(FListen);
    FListen = -1;
    std::lock_guard guard(FLock);
    for (auto& t : FConnections) t.join();
    FConnections.clear();
  }

 private:
  void Accept() {
    for (;;) {
      int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard guard(FLock);
      // The processor list is copied under the lock, so a later Pin leaves running connections as
      // they are.
      FConnections.emplace_back([fd, cpus = FCpus] {
        if (!cpus.empty()) PinThisThread(cpus);
        Serve(fd);
      });
    }
  }

  static std::string Answer(const std::string& AStatus, const std::string& AExtra, const std::string& ABody) {
    return "HTTP/1.1 " + AStatus + "\r\nContent-Type: application/json\r\n" + AExtra +
           "Content-Length: " + std::to_string(ABody.size()) + "\r\n\r\n" + ABody;
  }

  static void Serve(int fd) {
    static const std::string initialized =
        Answer("200 OK", "Mcp-Session-Id: canned\r\n",
               R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"canned","version":"1"}}})");
    static const std::string accepted = "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n";
    static const std::string called =
        Answer("200 OK", "", R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"ok"}]}})");
    // Keeps bytes read past the current request for the next one.
    std::string pending;
    char chunk[16384];
    for (;;) {
      size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return close(fd), void();
        pending.append(chunk, static_cast<size_t>(n));
      }
      size_t length = 0;
      for (size_t at = 0; at < end;) {
        size_t eol = pending.find("\r\n", at);
        if (eol == std::string::npos || eol > end) eol = end;
        if (eol - at > 15 && strncasecmp(pending.c_str() + at, "content-length:", 15) == 0)
          length = std::strtoul(pending.c_str() + at + 15, nullptr, 10);
        at = eol + 2;
      }
      // Headers ending at 100 with a length of 42 need 146 bytes, the blank line's 4 included.
      while (pending.size() < end + 4 + length) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return close(fd), void();
        pending.append(chunk, static_cast<size_t>(n));
      }
      const std::string_view body(pending.data() + end + 4, length);
      // The closing quote matters: "notifications/initialized" does not match the first search and
      // gets the 202. The chosen string is static, so it outlives the erase below, which the body
      // view does not.
      const std::string& answer = body.find("\"initialize\"") != std::string_view::npos ? initialized
                                  : body.find("notifications/") != std::string_view::npos ? accepted
                                                                                          : called;
      pending.erase(0, end + 4 + length);
      for (size_t done = 0; done < answer.size();) {
        ssize_t n = send(fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return close(fd), void();
        done += static_cast<size_t>(n);
      }
    }
  }

  int FListen = -1;
  int FPort = 0;
  std::thread FAcceptor;
  std::mutex FLock;
  std::vector<std::thread> FConnections;
  std::vector<int> FCpus;
};

}  // namespace mcpbench
