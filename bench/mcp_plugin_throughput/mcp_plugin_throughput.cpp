// Throughput of the whole MCP plug-in path: headless-ide with the suite on a copy of the example, N keep-alive
// clients calling editor_get_unit_source on the open unit MainForm (transport, call path, the main thread, the
// editor buffer), against the official TypeScript SDK server answering the same unit's text read from disk; and
// the latency of ide_get_messages on a fresh IDE and after 40,000 calls have each added a line to the log.
//   mcp_plugin_throughput [--clients 1,8,32] [--seconds 5]
#include <filesystem>
#include <fstream>
#include <sstream>

#include "McpBench.h"

using namespace mcpbench;
namespace fs = std::filesystem;

namespace {

// One call that opens the unit in the IDE's editor, so that every measured call reads the buffer.
bool OpenUnit(int port, const std::string& file) {
  TConn c;
  if (!c.Open(port)) return false;
  std::string h, b;
  const bool ok = c.Send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"editor_open_file","arguments":{"fileName":")" +
                         file + R"("}}})") &&
                  c.Receive(h, b) == 200 && b.find("Opened: ") != std::string::npos;
  close(c.Fd);
  return ok;
}

// Sequential calls on one connection: the median and the slowest latency, and the largest "totalLines" of a tab.
struct TSample {
  double MedianMs = 0;
  double MaxMs = 0;
  long Lines = 0;
  bool Ok = false;
};

TSample Sample(int port, const TToolCall& call, int count) {
  TSample s;
  TConn c;
  if (!c.Open(port)) return s;
  std::vector<double> ms;
  std::string h, b;
  for (int id = 1; id <= count; ++id) {
    const auto t0 = Clock::now();
    if (!c.Send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
                call.Tool + R"(","arguments":)" + call.Arguments + "}}") ||
        c.Receive(h, b) != 200 || b.find(call.Expect) == std::string::npos)
      break;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    for (size_t at = b.find("totalLines"); at != std::string::npos; at = b.find("totalLines", at + 1)) {
      const size_t digit = b.find_first_of("0123456789", at);
      if (digit != std::string::npos) s.Lines = std::max(s.Lines, std::atol(b.c_str() + digit));
    }
  }
  close(c.Fd);
  if (ms.size() != static_cast<size_t>(count)) return s;
  std::sort(ms.begin(), ms.end());
  s.MedianMs = ms[ms.size() / 2];
  s.MaxMs = ms.back();
  s.Ok = true;
  return s;
}

// Exactly ACalls calls spread over AClients connections; false when one fails.
bool RunCalls(int port, int clients, long calls, const TToolCall& call) {
  std::atomic<long> next{0}, errors{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&] {
      TConn c;
      if (!c.Open(port)) return void(++errors);
      std::string h, b;
      for (long id = next++; id < calls; id = next++)
        if (!c.Send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id + 1) +
                    R"(,"method":"tools/call","params":{"name":")" + call.Tool + R"(","arguments":)" +
                    call.Arguments + "}}") ||
            c.Receive(h, b) != 200 || b.find(call.Expect) == std::string::npos) {
          ++errors;
          break;
        }
      close(c.Fd);
    });
  for (auto& t : threads) t.join();
  return errors == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> clientCounts = {1, 8, 32};
  double seconds = 5;
  ParseOptions(argc, argv, clientCounts, seconds);
  signal(SIGPIPE, SIG_IGN);
  const std::string sdkDir = MCP_SDK_DIR;
  if (!PrepareSdk(sdkDir, "mcp_plugin_throughput")) return 1;
  char rootTemplate[] = "/tmp/mcp-plugin-bench-XXXXXX";
  const fs::path root = mkdtemp(rootTemplate);
  fs::copy(EXAMPLES_DIR, root / "examples", fs::copy_options::recursive);
  const std::string unit = (root / "examples/App/MainForm.pas").string();
  setenv("ZANT_BENCH_UNIT", unit.c_str(), 1);

  TServer ide = StartIde(HEADLESS_IDE, root, FreePort());
  TServer sdk = Spawn({"node", SDK_SERVER_JS});
  int rc = 0;
  if (ide.Port == 0 || sdk.Port == 0 || !OpenUnit(ide.Port, unit)) {
    std::fprintf(stderr, "mcp_plugin_throughput: a server did not start (IDE port %d, SDK port %d; see %s/ide.log)\n",
                 ide.Port, sdk.Port, root.c_str());
    rc = 1;
  } else {
    const TToolCall call{"editor_get_unit_source", R"({"fileName":"MainForm"})", "unit MainForm;"};
    // The log grows a line per call: the first sample is taken before anything else has called.
    const TToolCall messages{"ide_get_messages", "{}", "totalLines"};
    constexpr int kSamples = 20;
    constexpr long kCalls = 40000;
    const TSample fresh = Sample(ide.Port, messages, kSamples);
    const bool loaded = RunCalls(ide.Port, 8, kCalls, call);
    const TSample later = Sample(ide.Port, messages, kSamples);
    std::printf("ide_get_messages (default limit 200 per tab), %d sequential calls\n", kSamples);
    std::printf("  fresh IDE:          median %7.3f ms  max %7.3f ms  (largest tab %ld lines)\n", fresh.MedianMs,
                fresh.MaxMs, fresh.Lines);
    std::printf("  after %ld calls: median %7.3f ms  max %7.3f ms  (largest tab %ld lines)%s\n", kCalls,
                later.MedianMs, later.MaxMs, later.Lines, fresh.Ok && later.Ok && loaded ? "" : "  (errors!)");
    const bool flat = fresh.Ok && later.Ok && fresh.MedianMs <= 1 && later.MedianMs <= 1 &&
                      later.MedianMs <= 1.5 * fresh.MedianMs;
    std::printf("goal: <= 1 ms at 200 lines and flat after %ld calls (<= 1 ms, within 1.5x of the fresh IDE's): %s\n\n",
                kCalls, flat ? "met" : "NOT met");
    Run(ide.Port, 4, 1, call);
    Run(sdk.Port, 4, 1, call);
    std::printf("editor_get_unit_source (MainForm.pas of the example) throughput, %.0f s per run, keep-alive clients\n",
                seconds);
    std::printf("%-8s | %-32s | %-32s | %-10s\n", "", "plug-in in headless-ide", "TypeScript SDK server", "ours vs SDK");
    std::printf("%-8s | %10s %10s %10s | %10s %10s %10s | %9s\n", "clients", "req/s", "p50 ms", "p99 ms", "req/s",
                "p50 ms", "p99 ms", "req/s x");
    bool goals = true;
    double spread = -1;
    for (int n : clientCounts) {
      if (n == 1) {
        // One client pinned apart from the two servers, in rounds that take turns between them: the medians of the
        // rounds and their spread.
        constexpr int kRounds = 9;
        const TPinning pin;
        PinProcess(ide.Pid, pin.Server);
        PinProcess(sdk.Pid, pin.Server);
        const double perRound = std::max(0.3, seconds / 3);
        const long ideCalls = CallsFor(ide.Port, perRound, pin.Client, call);
        const long sdkCalls = CallsFor(sdk.Port, perRound, pin.Client, call);
        TRounds a, b, ratio;
        for (int r = 0; r < kRounds; ++r) {
          a.Values.push_back(OneClientRound(ide.Port, ideCalls, pin.Client, call).Rps);
          b.Values.push_back(OneClientRound(sdk.Port, sdkCalls, pin.Client, call).Rps);
          ratio.Values.push_back(b.Values.back() > 0 ? a.Values.back() / b.Values.back() : 0);
        }
        std::printf("%-8d | %10.0f %21s | %10.0f %21s | %8.2fx\n", n, a.Median(), "(median of rounds)", b.Median(),
                    "(median of rounds)", ratio.Median());
        std::printf("         | client pinned to cpu %d, servers to %d,%d; %d rounds of %ld / %ld calls; spread "
                    "(max-min)/median: plug-in %.0f%%, SDK %.0f%%, ratio %.0f%%\n",
                    pin.Client.empty() ? -1 : pin.Client[0], pin.Server.empty() ? -1 : pin.Server[0],
                    pin.Server.empty() ? -1 : pin.Server[1], kRounds, ideCalls, sdkCalls, 100 * a.Spread(),
                    100 * b.Spread(), 100 * ratio.Spread());
        std::fflush(stdout);
        const std::vector<int> all = AllowedCpus();
        PinProcess(ide.Pid, all);
        PinProcess(sdk.Pid, all);
        spread = ratio.Spread();
        goals = goals && ratio.Median() >= 5;
        continue;
      }
      TResult a = Run(ide.Port, n, seconds, call);
      TResult b = Run(sdk.Port, n, seconds, call);
      const double speed = b.Rps > 0 ? a.Rps / b.Rps : 0;
      std::printf("%-8d | %10.0f %10.3f %10.3f | %10.0f %10.3f %10.3f | %8.2fx%s\n", n, a.Rps, a.P50Ms, a.P99Ms, b.Rps,
                  b.P50Ms, b.P99Ms, speed, a.Errors + b.Errors ? "  (errors!)" : "");
      std::fflush(stdout);
      goals = goals && speed >= 5;
    }
    std::printf("goal: the plug-in path >= 5x the SDK server's throughput at 1, 8 and 32 clients (at one client the "
                "median of the rounds): %s%s\n",
                goals ? "met" : "NOT met",
                spread < 0 ? ""
                           : (" (one-client ratio spread over the rounds: " +
                              std::to_string(static_cast<int>(100 * spread + 0.5)) + "%)").c_str());
  }
  StopIde(ide);
  Stop(sdk);
  if (rc == 0) fs::remove_all(root);
  return rc;
}
