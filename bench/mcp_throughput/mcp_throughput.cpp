// Throughput benchmark: N keep-alive MCP clients calling a trivial tool, against our test host (Portavel.dll)
// and against a minimal server on the official TypeScript SDK, side by side; prints requests per second,
// p50/p99 latency and our ratios.
//   mcp_throughput [--clients 1,8,64] [--seconds 5]
#include "McpBench.h"

using namespace mcpbench;

int main(int argc, char** argv) {
  std::vector<int> clientCounts = {1, 8, 64};
  double seconds = 5;
  ParseOptions(argc, argv, clientCounts, seconds);
  signal(SIGPIPE, SIG_IGN);
  std::string sdkDir = MCP_SDK_DIR;
  if (!PrepareSdk(sdkDir, "mcp_throughput")) return 1;
  TServer ours = Spawn({MCP_TEST_HOST, "--tools", "20"});
  TServer sdk = Spawn({"node", SDK_SERVER_JS});
  if (ours.Port == 0 || sdk.Port == 0) {
    std::fprintf(stderr, "mcp_throughput: a server did not start (ours port %d, SDK port %d)\n", ours.Port, sdk.Port);
    Stop(ours);
    Stop(sdk);
    return 1;
  }
  // Warm both up (JIT, caches) before measuring.
  Run(ours.Port, 4, 1);
  Run(sdk.Port, 4, 1);
  std::printf("MCP tools/call throughput, %.0f s per run, keep-alive clients on loopback\n", seconds);
  std::printf("%-8s | %-32s | %-32s | %-20s\n", "", "Portavel (mcpkit)", "TypeScript SDK server", "ours vs SDK");
  std::printf("%-8s | %10s %10s %10s | %10s %10s %10s | %9s %10s\n", "clients", "req/s", "p50 ms", "p99 ms", "req/s",
              "p50 ms", "p99 ms", "req/s x", "p99 ratio");
  bool goals = true;
  for (int n : clientCounts) {
    TResult a = Run(ours.Port, n, seconds);
    TResult b = Run(sdk.Port, n, seconds);
    double speed = b.Rps > 0 ? a.Rps / b.Rps : 0;
    double p99 = b.P99Ms > 0 ? a.P99Ms / b.P99Ms : 0;
    std::printf("%-8d | %10.0f %10.3f %10.3f | %10.0f %10.3f %10.3f | %8.1fx %10.3f%s\n", n, a.Rps, a.P50Ms, a.P99Ms,
                b.Rps, b.P50Ms, b.P99Ms, speed, p99, a.Errors + b.Errors ? "  (errors!)" : "");
    std::fflush(stdout);
    goals = goals && speed >= 10 && p99 <= 0.2;
  }
  std::fflush(stdout);
  std::printf("goal (>= 10x throughput, <= 0.2 of the p99) %s\n", goals ? "met" : "NOT met");
  Stop(ours);
  Stop(sdk);
  return 0;
}
