// Throughput benchmark: N keep-alive MCP clients calling a trivial tool, against our test host (Portavel.dll),
// against a minimal server on the official TypeScript SDK and against a canned-reply responder (what a loopback
// round trip costs here), side by side; prints requests per second, p50/p99 latency and our ratios.
//   mcp_throughput [--clients 1,8,64] [--seconds 5]
#include "CannedResponder.h"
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
  TCannedResponder canned;
  if (ours.Port == 0 || sdk.Port == 0 || !canned.Start()) {
    std::fprintf(stderr, "mcp_throughput: a server did not start (ours port %d, SDK port %d, canned port %d)\n",
                 ours.Port, sdk.Port, canned.Port());
    Stop(ours);
    Stop(sdk);
    return 1;
  }
  // Warm all up (JIT, caches) before measuring.
  Run(ours.Port, 4, 1);
  Run(sdk.Port, 4, 1);
  Run(canned.Port(), 4, 1);
  std::printf("MCP tools/call throughput, %.0f s per run, keep-alive clients on loopback\n", seconds);
  std::printf("%-8s | %-32s | %-32s | %-21s | %-20s\n", "", "Portavel (mcpkit)", "TypeScript SDK server",
              "canned responder", "ours vs SDK");
  std::printf("%-8s | %10s %10s %10s | %10s %10s %10s | %10s %10s | %9s %10s %10s\n", "clients", "req/s", "p50 ms",
              "p99 ms", "req/s", "p50 ms", "p99 ms", "req/s", "p50 ms", "req/s x", "p99 ratio", "of canned");
  bool goals = true;
  for (int n : clientCounts) {
    TResult a = Run(ours.Port, n, seconds);
    TResult b = Run(sdk.Port, n, seconds);
    TResult c = Run(canned.Port(), n, seconds);
    double speed = b.Rps > 0 ? a.Rps / b.Rps : 0;
    double p99 = b.P99Ms > 0 ? a.P99Ms / b.P99Ms : 0;
    std::printf("%-8d | %10.0f %10.3f %10.3f | %10.0f %10.3f %10.3f | %10.0f %10.3f | %8.1fx %10.3f %9.0f%%%s\n", n,
                a.Rps, a.P50Ms, a.P99Ms, b.Rps, b.P50Ms, b.P99Ms, c.Rps, c.P50Ms, speed, p99,
                c.Rps > 0 ? 100 * a.Rps / c.Rps : 0, a.Errors + b.Errors + c.Errors ? "  (errors!)" : "");
    std::fflush(stdout);
    goals = goals && speed >= 10 && p99 <= 0.2;
  }
  std::printf("goal: >= 10x the SDK's throughput and <= 0.2 of its p99 at 1, 8 and 64 clients (at one client the "
              "canned responder is the ceiling; ours as a share of it is shown): %s\n",
              goals ? "met" : "NOT met");
  Stop(ours);
  Stop(sdk);
  canned.Stop();
  return 0;
}
