// Large answers through the whole MCP plug-in path: headless-ide with the suite, text_search over the generated
// real-shaped tree (bench/text_search/RealTree.h) with answers of about 1, 5 and 18 MB. Prints, per size, the time a
// client waits for the answer against the tool's own time (from the IDE's log line "text_search (N ms)") and the
// peak resident memory of the IDE during a call against the answer's size; then the IDE's resident memory fresh,
// after 50 calls of the 18 MB answer, and after it has been idle for a few seconds.
//   mcp_large_answers [--ide PATH] [--calls 50]
#include <filesystem>
#include <fstream>
#include <sstream>

#include "McpBench.h"
#include "RealTree.h"

using namespace mcpbench;
namespace fs = std::filesystem;

namespace {

// A figure of /proc/<pid>/status in KB ("VmRSS", "VmHWM").
long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

// Starts the peak (VmHWM) anew at the current resident size.
void ResetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// The tool times of the IDE's log lines "text_search (N ms)" in order; waits until there are at least count.
std::vector<double> ToolTimes(const fs::path& log, size_t count) {
  std::vector<double> times;
  for (int i = 0; i < 400; ++i) {
    times.clear();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (size_t at = s.find("text_search ("); at != std::string::npos; at = s.find("text_search (", at + 1))
      times.push_back(std::atof(s.c_str() + at + 13));
    if (times.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return times;
}

struct TCall {
  double Ms = 0;
  size_t Bytes = 0;
  long PeakKb = 0;  // peak resident size during the call above the size before it
  bool Ok = false;
};

TCall Call(TConn& c, pid_t pid, const std::string& tree, long maxResults, int id) {
  TCall r;
  const long before = StatusKb(pid, "VmRSS");
  ResetPeak(pid);
  std::string h, b;
  const auto t0 = Clock::now();
  // "isError" ends the answer: the check looks at its end only, so the client spends no time on the body.
  r.Ok = c.Send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                R"(,"method":"tools/call","params":{"name":"text_search","arguments":{"pattern":"begin","path":")" +
                tree + R"(","maxResults":")" + std::to_string(maxResults) + R"("}}})") &&
         c.Receive(h, b) == 200 && b.size() > 64 && b.find("\"isError\":false", b.size() - 64) != std::string::npos;
  r.Ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  r.Bytes = b.size();
  r.PeakKb = StatusKb(pid, "VmHWM") - before;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string ide = HEADLESS_IDE;
  int repeats = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--ide") ide = argv[i + 1];
    else if (k == "--calls") repeats = std::atoi(argv[i + 1]);
  }
  signal(SIGPIPE, SIG_IGN);
  char rootTemplate[] = "/tmp/mcp-large-bench-XXXXXX";
  const fs::path root = mkdtemp(rootTemplate);
  fs::copy(EXAMPLES_DIR, root / "examples", fs::copy_options::recursive);
  const fs::path tree = root / "tree";
  fs::create_directories(tree);
  benchtree::TTreeStats stats;
  if (!benchtree::TRealTree().Write(tree.string(), stats)) return 1;
  std::printf("tree: %zu units of %.1f MB, %zu entries; IDE: %s\n", stats.Units, stats.UnitBytes / 1e6,
              stats.Entries(), ide.c_str());

  TServer server = StartIde(ide, root, FreePort());
  TConn c;
  if (server.Port == 0 || !c.Open(server.Port)) {
    std::fprintf(stderr, "mcp_large_answers: the IDE did not start (see %s/ide.log)\n", root.c_str());
    StopIde(server);
    return 1;
  }
  const pid_t pid = server.Pid;
  const fs::path log = root / "ide.log";
  // The matches of "begin" are about 80 bytes each: about 1, 5 and 18 MB of answer.
  const std::vector<long> sizes = {12000, 60000, 214633};
  constexpr int kPerSize = 5;
  int id = 1;
  size_t logged = ToolTimes(log, 0).size();
  // A first call reads the tree into the page cache and starts what the IDE starts once.
  Call(c, pid, tree.string(), 1000, id++);
  ++logged;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long fresh = StatusKb(pid, "VmRSS");
  // The search's own peak, whatever its answer: the listing of the tree and the files being read.
  std::vector<double> small;
  for (int k = 0; k < 3; ++k) small.push_back(Call(c, pid, tree.string(), 1, id++).PeakKb / 1024.0);
  logged += 3;
  std::printf("\na search answering one match peaks %.1f MB above the IDE's resident size\n", Median(small));
  std::printf("\n%-10s %10s %10s %10s %8s %12s %10s\n", "answer", "MCP ms", "tool ms", "MCP/tool", "", "peak MB",
              "peak/answer");
  bool timeGoal = true, peakGoal = true;
  double largestPeakRatio = 0;
  for (long maxResults : sizes) {
    std::vector<double> mcp, peak;
    size_t bytes = 0;
    bool ok = true;
    for (int k = 0; k < kPerSize; ++k) {
      const TCall r = Call(c, pid, tree.string(), maxResults, id++);
      ok = ok && r.Ok;
      mcp.push_back(r.Ms);
      peak.push_back(r.PeakKb / 1024.0);
      bytes = r.Bytes;
    }
    logged += kPerSize;
    std::vector<double> times = ToolTimes(log, logged);
    std::vector<double> tool(times.end() - std::min<size_t>(kPerSize, times.size()), times.end());
    const double ratio = Median(tool) > 0 ? Median(mcp) / Median(tool) : 0;
    const double peakRatio = Median(peak) * 1024 * 1024 / bytes;
    // The goal is of large answers; below a few MB the search's own peak above is most of a call's.
    if (bytes >= 4 * 1024 * 1024) largestPeakRatio = std::max(largestPeakRatio, peakRatio);
    std::printf("%7.1f MB %10.1f %10.1f %9.2fx %8s %12.1f %9.2fx%s\n", bytes / 1e6, Median(mcp), Median(tool), ratio,
                "", Median(peak), peakRatio, ok ? "" : "  (errors!)");
    std::fflush(stdout);
    timeGoal = timeGoal && ok && ratio <= 1.5;
    peakGoal = peakGoal && (bytes < 4 * 1024 * 1024 || peakRatio <= 3);
  }
  for (int k = 0; k < repeats; ++k) Call(c, pid, tree.string(), sizes.back(), id++);
  const long loaded = StatusKb(pid, "VmRSS");
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const long idle = StatusKb(pid, "VmRSS");
  std::printf("\nIDE resident: fresh %.0f MB, after %d calls of the largest answer %.0f MB, idle 5 s later %.0f MB\n",
              fresh / 1024.0, repeats, loaded / 1024.0, idle / 1024.0);
  const bool memoryGoal = loaded <= 300 * 1024 && idle <= fresh + 50 * 1024;
  std::printf("goal: through MCP within 1.5x the tool's own time for answers of 1-20 MB: %s\n",
              timeGoal ? "met" : "NOT met");
  std::printf("goal: the peak during one call within 3x the answer, for answers of 5 MB and more (largest %.2fx): %s\n", largestPeakRatio,
              peakGoal ? "met" : "NOT met");
  std::printf("goal: within 300 MB resident after %d calls of 18 MB, and idle within 50 MB of fresh: %s\n", repeats,
              memoryGoal ? "met" : "NOT met");
  close(c.Fd);
  StopIde(server);
  fs::remove_all(root);
  return 0;
}
