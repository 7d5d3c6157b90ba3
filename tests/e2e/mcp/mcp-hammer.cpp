// Load generator for the robustness test: many concurrent loopback connections mixing valid MCP calls with
// garbage, for a bounded time; then checks that the server still answers.
//   mcp-hammer --port N [--connections 200] [--seconds 20]
// Exits 0 when every valid request was answered correctly and the server answers a final call.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

int gPort = 0;
std::atomic<long> gValidOk{0}, gValidBad{0}, gGarbage{0}, gConnectFailures{0};

int Connect() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // A hang guard, not a timing: above the server's own time-outs, since on a loaded machine an answer queued
  // behind 200 connections can take well over ten seconds.
  timeval tv{120, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(gPort));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads one answer with a Content-Length body; status 0 when the connection ended first.
int ReadAnswer(int fd, std::string& body, std::string& headers) {
  std::string buf;
  char chunk[8192];
  size_t headEnd;
  while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 0;
    buf.append(chunk, static_cast<size_t>(n));
  }
  headers = buf.substr(0, headEnd);
  int status = std::atoi(headers.c_str() + 9);
  size_t length = 0;
  for (const char* key : {"Content-Length: ", "content-length: "}) {
    size_t at = headers.find(key);
    if (at != std::string::npos) length = std::strtoul(headers.c_str() + at + std::strlen(key), nullptr, 10);
  }
  body = buf.substr(headEnd + 4);
  while (body.size() < length) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 0;
    body.append(chunk, static_cast<size_t>(n));
  }
  return status;
}

std::string Post(const std::string& body, const std::string& extra = {}) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(gPort) +
         "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kCall =
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hammer"}}})";
const std::string kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"hammer","version":"1"}}})";

// Initializes on fd; the session id the server gave, or "" when it gave none.
std::string OpenSession(int fd, std::string& body, std::string& headers) {
  if (!SendAll(fd, Post(kInit)) || ReadAnswer(fd, body, headers) != 200) return {};
  size_t at = headers.find("Mcp-Session-Id: ");
  std::string sid = at == std::string::npos ? "" : headers.substr(at + 16, 32);
  return sid.size() == 32 ? sid : std::string();
}

// One valid keep-alive exchange: initialize, a few calls in the session, end the session.
void ValidSession() {
  int fd = Connect();
  if (fd < 0) {
    ++gConnectFailures;
    return;
  }
  std::string body, headers;
  std::string sid = OpenSession(fd, body, headers);
  bool ok = !sid.empty();
  for (int i = 0; ok && i < 5; ++i)
    ok = SendAll(fd, Post(kCall, "Mcp-Session-Id: " + sid + "\r\n")) && ReadAnswer(fd, body, headers) == 200 &&
         body.find("\"text\":\"hammer\"") != std::string::npos;
  ok = ok && SendAll(fd, "DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(gPort) +
                             "\r\nMcp-Session-Id: " + sid + "\r\nContent-Length: 0\r\n\r\n") &&
       ReadAnswer(fd, body, headers) == 200;
  ++(ok ? gValidOk : gValidBad);
  if (!ok) std::fprintf(stderr, "valid session failed (%s): %s\n%s\n", std::strerror(errno), headers.c_str(), body.c_str());
  close(fd);
}

void Garbage(std::mt19937& rng) {
  int fd = Connect();
  if (fd < 0) {
    ++gConnectFailures;
    return;
  }
  std::string junk;
  switch (rng() % 9) {
    case 0:
      junk.resize(1 + rng() % 4096);
      for (auto& c : junk) c = static_cast<char>(rng());
      break;
    case 1: junk = Post("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":"); break;
    case 2: junk = Post(std::string(5000, '[')); break;
    case 3: junk = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999999\r\n\r\n"; break;
    case 4: junk = "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(gPort) + "\r\nX: " + std::string(70000, 'x') + "\r\n\r\n"; break;
    case 5: junk = Post(kCall).substr(0, 40 + rng() % 60); break;  // cut short, then closed
    case 6: junk = Post(kCall, "Mcp-Session-Id: deadbeef\r\n"); break;
    case 7: junk = Post("[1,2,{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"},[]]"); break;
    default: junk = Post(kCall, "Origin: http://evil.example\r\n"); break;
  }
  SendAll(fd, junk);
  // No more is coming: the server must settle what it got instead of waiting out its time-out.
  shutdown(fd, SHUT_WR);
  if (rng() % 2 == 0) {
    std::string body, headers;
    ReadAnswer(fd, body, headers);
  }
  ++gGarbage;
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int connections = 200;
  int seconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--port") gPort = std::atoi(argv[i + 1]);
    else if (k == "--connections") connections = std::atoi(argv[i + 1]);
    else if (k == "--seconds") seconds = std::atoi(argv[i + 1]);
  }
  if (gPort == 0) {
    std::fprintf(stderr, "mcp-hammer: --port is required\n");
    return 2;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t)
    threads.emplace_back([t, deadline] {
      std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 17u);
      // Bounded in time and in count.
      for (int round = 0; round < 100000 && std::chrono::steady_clock::now() < deadline; ++round) {
        if (rng() % 2 == 0)
          ValidSession();
        else
          Garbage(rng);
      }
    });
  for (auto& t : threads) t.join();

  int fd = Connect();
  std::string body, headers;
  std::string sid = fd >= 0 ? OpenSession(fd, body, headers) : std::string();
  bool finalOk = !sid.empty() && SendAll(fd, Post(kCall, "Mcp-Session-Id: " + sid + "\r\n")) &&
                 ReadAnswer(fd, body, headers) == 200 && body.find("hammer") != std::string::npos;
  if (fd >= 0) close(fd);
  std::printf("mcp-hammer: %ld valid sessions ok, %ld failed, %ld garbage connections, %ld connect failures, "
              "final call %s\n",
              gValidOk.load(), gValidBad.load(), gGarbage.load(), gConnectFailures.load(), finalOk ? "ok" : "FAILED");
  return finalOk && gValidBad.load() == 0 && gValidOk.load() > 0 ? 0 : 1;
}
