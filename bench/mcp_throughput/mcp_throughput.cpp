// Throughput benchmark: N keep-alive MCP clients calling a trivial tool, against our test host (Portavel.dll),
// against a minimal server on the official TypeScript SDK and against a canned-reply responder (what a loopback
// round trip costs here), side by side; prints requests per second, p50/p99 latency and our ratios.
//   mcp_throughput [--clients 1,8,64] [--seconds 5]
#include "CannedResponder.h"
#include "McpBench.h"

using namespace mcpbench;

namespace {

// How far the one-client rounds' ratio to the SDK spread, for the verdict; negative when no such row ran.
double gOneClientSpread = -1;

// One client, pinned apart from the servers, in rounds that take turns between the three servers, so that a change
// of the machine's load falls on all of them alike; the medians and the spread of the rounds are printed.
bool OneClient(const TServer& ours, const TServer& sdk, TCannedResponder& canned, double seconds) {
  constexpr int kRounds = 9;
  const TPinning pin;
  PinProcess(ours.Pid, pin.Server);
  PinProcess(sdk.Pid, pin.Server);
  canned.Pin(pin.Server);
  const double perRound = std::max(0.3, seconds / 3);
  const long oursCalls = CallsFor(ours.Port, perRound, pin.Client);
  const long sdkCalls = CallsFor(sdk.Port, perRound, pin.Client);
  const long cannedCalls = CallsFor(canned.Port(), perRound, pin.Client);
  TRounds a, b, c, speed, tail, share;
  for (int r = 0; r < kRounds; ++r) {
    const TRound x = OneClientRound(ours.Port, oursCalls, pin.Client);
    const TRound y = OneClientRound(sdk.Port, sdkCalls, pin.Client);
    const TRound z = OneClientRound(canned.Port(), cannedCalls, pin.Client);
    a.Values.push_back(x.Rps);
    b.Values.push_back(y.Rps);
    c.Values.push_back(z.Rps);
    speed.Values.push_back(y.Rps > 0 ? x.Rps / y.Rps : 0);
    tail.Values.push_back(y.P99Ms > 0 ? x.P99Ms / y.P99Ms : 0);
    share.Values.push_back(z.Rps > 0 ? 100 * x.Rps / z.Rps : 0);
  }
  std::printf("%-8s | %10.0f %21s | %10.0f %21s | %10.0f %10s | %8.1fx %10.3f %9.0f%%\n", "1", a.Median(),
              "(median of rounds)", b.Median(), "(median of rounds)", c.Median(), "", speed.Median(), tail.Median(),
              share.Median());
  std::printf("         | one client pinned to cpu %s, servers to %s; %d rounds of %ld / %ld / %ld calls; spread "
              "(max-min)/median: ours %.0f%%, SDK %.0f%%, canned %.0f%%, req/s ratio %.0f%%, share of canned %.0f%%\n",
              pin.Client.empty() ? "-" : std::to_string(pin.Client[0]).c_str(),
              pin.Server.empty() ? "-" : (std::to_string(pin.Server[0]) + "," + std::to_string(pin.Server[1])).c_str(),
              kRounds, oursCalls, sdkCalls, cannedCalls, 100 * a.Spread(), 100 * b.Spread(), 100 * c.Spread(),
              100 * speed.Spread(), 100 * share.Spread());
  std::fflush(stdout);
  // Pinning is for this row only: the many-client rows use the whole machine.
  const std::vector<int> all = AllowedCpus();
  PinProcess(ours.Pid, all);
  PinProcess(sdk.Pid, all);
  canned.Pin(all);
  gOneClientSpread = speed.Spread();
  return speed.Median() >= 10 && tail.Median() <= 0.2;
}

}  // namespace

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
    if (n == 1) {
      goals = OneClient(ours, sdk, canned, seconds) && goals;
      continue;
    }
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
              "medians of the rounds, whose spread is shown, and the canned responder is the ceiling; ours as a share "
              "of it is shown): %s%s\n",
              goals ? "met" : "NOT met",
              gOneClientSpread < 0 ? ""
                                   : (" (one-client req/s ratio spread over the rounds: " +
                                      std::to_string(static_cast<int>(100 * gOneClientSpread + 0.5)) + "%)").c_str());
  Stop(ours);
  Stop(sdk);
  canned.Stop();
  return 0;
}
