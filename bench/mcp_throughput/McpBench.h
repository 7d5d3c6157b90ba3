// What the MCP throughput benchmarks share: starting a server program, keep-alive MCP clients over raw HTTP on
// loopback, and a timed run of tools/call requests with its requests per second and latencies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sched.h>
#include <dirent.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace mcpbench {

using Clock = std::chrono::steady_clock;

struct TServer {
  pid_t Pid = -1;
  int StdinFd = -1;
  int Port = 0;
};

// Starts argv with a pipe on standard input (closing it ends the server) and reads "LISTENING <port>".
inline TServer Spawn(const std::vector<std::string>& args) {
  int in[2], out[2];
  // Close-on-exec, so the second server does not inherit the first one's standard input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  TServer s;
  if (posix_spawnp(&s.Pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) s.Pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  s.StdinFd = in[1];
  std::string text;
  char buf[256];
  ssize_t n;
  while (text.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, n);
  close(out[0]);
  if (text.rfind("LISTENING ", 0) == 0) s.Port = std::atoi(text.c_str() + 10);
  return s;
}

inline void Stop(TServer& s) {
  if (s.StdinFd >= 0) close(s.StdinFd);
  if (s.Pid > 0) {
    int status;
    waitpid(s.Pid, &status, 0);
  }
}

inline int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct TConn {
  int Fd = -1;
  int Port = 0;
  std::string Session;
  std::string Pending;

  bool Send(const std::string& body) {
    std::string req = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) +
                      "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n" +
                      (Session.empty() ? "" : "Mcp-Session-Id: " + Session + "\r\nMCP-Protocol-Version: 2025-06-18\r\n") +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t done = 0;
    while (done < req.size()) {
      ssize_t n = send(Fd, req.data() + done, req.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += n;
    }
    return true;
  }
  // One answer; gives its status, headers and body.
  int Receive(std::string& headers, std::string& body) {
    char chunk[16384];
    size_t end;
    while ((end = Pending.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(Fd, chunk, sizeof chunk, 0);
      if (n <= 0) return 0;
      Pending.append(chunk, n);
    }
    headers = Pending.substr(0, end);
    std::string lower = headers;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Pending.erase(0, end + 4);
    if (lower.find("transfer-encoding: chunked") != std::string::npos) return ReceiveChunked(headers, body);
    size_t at = lower.find("content-length: ");
    size_t length = at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 16, nullptr, 10);
    // The body straight into its string, as much as the socket has at each read: a large answer costs the client
    // little besides the bytes, so the time measured is the server's.
    const size_t have = std::min(length, Pending.size());
    body.resize(length);
    std::memcpy(body.data(), Pending.data(), have);
    Pending.erase(0, have);
    for (size_t got = have; got < length;) {
      ssize_t n = recv(Fd, body.data() + got, length - got, 0);
      if (n <= 0) return 0;
      got += static_cast<size_t>(n);
    }
    return std::atoi(headers.c_str() + 9);
  }
  int ReceiveChunked(std::string& headers, std::string& body) {
    body.clear();
    char chunk[16384];
    while (true) {
      size_t line;
      while ((line = Pending.find("\r\n")) == std::string::npos) {
        ssize_t n = recv(Fd, chunk, sizeof chunk, 0);
        if (n <= 0) return 0;
        Pending.append(chunk, n);
      }
      size_t size = std::strtoul(Pending.c_str(), nullptr, 16);
      while (Pending.size() < line + 2 + size + 2) {
        ssize_t n = recv(Fd, chunk, sizeof chunk, 0);
        if (n <= 0) return 0;
        Pending.append(chunk, n);
      }
      body += Pending.substr(line + 2, size);
      Pending.erase(0, line + 2 + size + 2);
      if (size == 0) return std::atoi(headers.c_str() + 9);
    }
  }

  bool Open(int port) {
    Port = port;
    Fd = Connect(port);
    if (Fd < 0) return false;
    std::string h, b;
    if (!Send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})") ||
        Receive(h, b) != 200)
      return false;
    std::string lower = h;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("mcp-session-id: ");
    if (at == std::string::npos) return false;
    Session = h.substr(at + 16, h.find("\r\n", at) == std::string::npos ? std::string::npos : h.find("\r\n", at) - at - 16);
    return Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})") && Receive(h, b) == 202;
  }
};

struct TResult {
  double Rps = 0;
  double P50Ms = 0;
  double P99Ms = 0;
  long Errors = 0;
};

// A tools/call request for tool with the arguments (JSON object text) and the text its answer must hold.
struct TToolCall {
  std::string Tool = "noop";
  std::string Arguments = "{}";
  std::string Expect = "\"ok\"";
};

inline TResult Run(int port, int clients, double seconds, const TToolCall& tool = {}) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<long> errors{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point start, stop;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      TConn c;
      bool ok = c.Open(port);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      if (!ok) {
        ++errors;
        return;
      }
      std::string h, b;
      for (long id = 1; Clock::now() < stop; ++id) {
        std::string call = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                           R"(,"method":"tools/call","params":{"name":")" + tool.Tool + R"(","arguments":)" +
                           tool.Arguments + "}}";
        auto t0 = Clock::now();
        if (!c.Send(call) || c.Receive(h, b) != 200 || b.find(tool.Expect) == std::string::npos) {
          ++errors;
          break;
        }
        latencies[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      close(c.Fd);
    });
  while (ready.load() < clients) std::this_thread::yield();
  start = Clock::now();
  stop = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  go = true;
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  TResult r;
  r.Errors = errors;
  if (!all.empty()) {
    r.Rps = all.size() / elapsed;
    r.P50Ms = all[all.size() / 2];
    r.P99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return r;
}

// The processors this process may run on, in order.
inline std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

inline cpu_set_t CpuSet(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return set;
}

// Pins the calling thread (and the threads it starts from now on) to the processors given.
inline void PinThisThread(const std::vector<int>& cpus) {
  const cpu_set_t set = CpuSet(cpus);
  sched_setaffinity(0, sizeof set, &set);
}

// Pins every thread a process has to the processors given; the threads they start inherit it.
inline void PinProcess(pid_t pid, const std::vector<int>& cpus) {
  const cpu_set_t set = CpuSet(cpus);
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') sched_setaffinity(std::atoi(e->d_name), sizeof set, &set);
  closedir(dir);
}

// Where the one-client rounds run: the client on one processor, the server under test on two others (one for the
// thread that reads the request and answers, one for the rest), so that the figure is the server's path and not
// the scheduler's moves. Empty sets on a machine with fewer than three processors.
struct TPinning {
  std::vector<int> Client, Server;
  TPinning() {
    const std::vector<int> cpus = AllowedCpus();
    if (cpus.size() < 3) return;
    Client = {cpus[cpus.size() - 1]};
    Server = {cpus[cpus.size() - 2], cpus[cpus.size() - 3]};
  }
};

// One client's sequential calls, count of them on a fresh connection from a thread pinned to cpus: requests per
// second and the 99th percentile of the latencies; zeros when a call failed.
struct TRound {
  double Rps = 0;
  double P99Ms = 0;
};
inline TRound OneClientRound(int port, long count, const std::vector<int>& cpus, const TToolCall& tool = {}) {
  TRound round;
  std::thread runner([&] {
    if (!cpus.empty()) PinThisThread(cpus);
    TConn c;
    if (!c.Open(port)) return;
    std::string h, b;
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(count));
    const auto start = Clock::now();
    for (long id = 1; id <= count; ++id) {
      const std::string call = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                               R"(,"method":"tools/call","params":{"name":")" + tool.Tool + R"(","arguments":)" +
                               tool.Arguments + "}}";
      const auto t0 = Clock::now();
      if (!c.Send(call) || c.Receive(h, b) != 200 || b.find(tool.Expect) == std::string::npos) {
        close(c.Fd);
        return;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    round.Rps = count / std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(ms.begin(), ms.end());
    round.P99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    close(c.Fd);
  });
  runner.join();
  return round;
}

// Figures of rounds: the median and how far the rounds spread around it ((max - min) / median).
struct TRounds {
  std::vector<double> Values;
  double Median() const {
    if (Values.empty()) return 0;
    std::vector<double> v = Values;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double Spread() const {
    if (Values.empty() || Median() <= 0) return 0;
    const auto [lo, hi] = std::minmax_element(Values.begin(), Values.end());
    return (*hi - *lo) / Median();
  }
};

// Calls that take about ASeconds at the rate a short warm-up round shows.
inline long CallsFor(int port, double seconds, const std::vector<int>& cpus, const TToolCall& tool = {}) {
  const double rps = OneClientRound(port, 200, cpus, tool).Rps;
  return std::max(200L, static_cast<long>(rps * seconds));
}

// Starts headless-ide (at headlessIde) on the copy of the example below root with its own settings folder; the
// port is known once its output says the server started.
inline TServer StartIde(const std::string& headlessIde, const std::filesystem::path& root, int port) {
  const std::filesystem::path settings = root / "AppData/Valdrik Systems/ZANT Delphi Tools";
  std::filesystem::create_directories(settings);
  std::ofstream(settings / "mcp-config.json") << "{\"port\": " << port << ", \"endpoint\": \"/mcp\", \"autoStart\": true}\r\n";
  const std::string log = (root / "ide.log").string();
  setenv("APPDATA", (root / "AppData").c_str(), 1);
  setenv("PROGRAMDATA", (root / "ProgramData").c_str(), 1);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string group = (root / "examples/ZantDemoGroup.groupproj").string();
  std::vector<std::string> args = {headlessIde, "--open", group};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  TServer s;
  if (posix_spawn(&s.Pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) s.Pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // A benchmark may watch the clock: the IDE's log is polled until the server says it listens.
  for (int i = 0; i < 600 && s.Pid > 0; ++i) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("Server started on http://localhost:") != std::string::npos) {
      s.Port = port;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return s;
}

inline void StopIde(TServer& s) {
  if (s.Pid <= 0) return;
  kill(s.Pid, SIGTERM);
  int status;
  waitpid(s.Pid, &status, 0);
}

inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

inline std::vector<int> ParseList(const std::string& s) {
  std::vector<int> v;
  size_t start = 0;
  while (start < s.size()) {
    size_t comma = s.find(',', start);
    v.push_back(std::atoi(s.substr(start, comma - start).c_str()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return v;
}


// The options both benchmarks take: --clients 1,8,64 and --seconds 5.
inline void ParseOptions(int argc, char** argv, std::vector<int>& AClientCounts, double& ASeconds) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--clients") AClientCounts = ParseList(argv[i + 1]);
    else if (k == "--seconds") ASeconds = std::atof(argv[i + 1]);
  }
}

// Installs the pinned SDK from the lock file copied into ASdkDir (the build tree; the source tree stays as it is)
// when it is missing or older than the lock, and tells the SDK server where it is; false (with a line on stderr)
// when npm fails.
inline bool PrepareSdk(const std::string& ASdkDir, const char* AProgram) {
  const std::string marker = ASdkDir + "/node_modules/.package-lock.json";
  struct stat lock{}, installed{};
  const bool fresh = stat((ASdkDir + "/package-lock.json").c_str(), &lock) == 0 &&
                     stat(marker.c_str(), &installed) == 0 && installed.st_mtime >= lock.st_mtime &&
                     access((ASdkDir + "/node_modules/@modelcontextprotocol/sdk/package.json").c_str(), R_OK) == 0;
  if (!fresh) {
    std::string cmd = "cd '" + ASdkDir + "' && npm ci --no-audit --no-fund --loglevel=error";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "%s: could not install the MCP SDK in %s\n", AProgram, ASdkDir.c_str());
      return false;
    }
  }
  setenv("ZANT_MCP_SDK_DIR", ASdkDir.c_str(), 1);
  return true;
}

}  // namespace mcpbench
