// Times the text_search tool and ripgrep (rg, with the same options and as many threads) on two generated trees,
// checks that both find the same lines, and prints the medians side by side with one verdict per tree:
//   - "generated": 10 000 small Delphi units of the same shape in 100 folders;
//   - "real-shaped": a tree shaped like a large component library (RealTree.h): 4,700 units of 17 KB on average,
//     a long tail of large ones, 22,000 entries, some units not UTF-8.
// Usage: bench_text_search [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RealTree.h"
#include "Zant.MCP.ToolRegistry.h"
#include "Zant.MCP.Tool.TextSearch.h"
#include "Zant.MCP.Tools.Registration.h"
#include "rtl/Files.h"
#include "rtl/Json.h"

using namespace zant::mcp;
using Clock = std::chrono::steady_clock;

namespace {

// Times the same searches in the text_search tool and in rg, on a tree of uniform small units and
// on one from TRealTree. RunTree takes turns between the two programs, then reduces the tool's
// JSON answer and rg's text output to sets of file and line, which must be equal. Files the tool
// reports as skipped are left out of rg's set. A tree meets its goal when each case has equal sets
// and a median time of at most twice rg's. Missed goals show in the printed verdicts, not in the
// exit code.
constexpr int kFiles = 10000;
// Unit i goes to folder i % 100, so each folder gets 100 units.
constexpr int kFolders = 100;

// A unit of about 120 lines; every 200th holds the rare word.
std::string Unit(int i) {
  std::string s = "unit U" + std::to_string(i) + ";\r\n\r\ninterface\r\n\r\nuses\r\n  System.SysUtils, System.Classes;\r\n\r\n";
  s += "type\r\n  TThing" + std::to_string(i) + " = class(TObject)\r\n  private\r\n    FValue: Integer;\r\n";
  for (int m = 0; m < 12; ++m) s += "    procedure Method" + std::to_string(m) + "(AValue: Integer);\r\n";
  s += "  end;\r\n\r\nimplementation\r\n\r\n";
  for (int m = 0; m < 12; ++m) {
    s += "procedure TThing" + std::to_string(i) + ".Method" + std::to_string(m) + "(AValue: Integer);\r\nbegin\r\n";
    s += "  if AValue > " + std::to_string(m) + " then\r\n    FValue := AValue * " + std::to_string(i % 97) + ";\r\n";
    // Only in the sixth method, so one line per chosen unit: 10,000 / 200 gives 50 matching lines
    // in the tree.
    if (m == 5 && i % 200 == 0) s += "  // ZantNeedle: look here\r\n";
    // Twelve of these per unit make 120,000 matching lines, the load for the "every file" case.
    s += "  Inc(FValue);\r\nend;\r\n\r\n";
  }
  return s + "end.\r\n";
}

// Takes a copy, so the caller's times keep their order. With 7 runs it returns index 3; v must not
// be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One search told twice: Args for the tool, RgOptions and Pattern for rg. Both must ask for the
// same thing, or the line sets differ. Pattern goes between single quotes in a shell command, so
// it must not contain one.
struct TCase {
  const char* Name;
  rtl::TJson Args;
  std::string RgOptions;
  std::string Pattern;
};

using TLines = std::set<std::pair<std::string, long>>;

// The (file, line) pairs of an answer, and the files it skipped.
TLines OurLines(const rtl::TJson& AAnswer, std::set<std::string>& ASkipped) {
  // A set, so a line with several matches counts once and the order of the answer does not matter.
  TLines lines;
  for (const rtl::TJson& m : AAnswer["matches"]) lines.emplace(m["file"].get<std::string>(), m["line"].get<long>());
  for (const rtl::TJson& s : AAnswer["skipped"]) {
    const std::string text = s.get<std::string>();
    // Keeps the part before the first ": " as the file name. Without that separator find gives
    // npos and substr keeps the whole text.
    ASkipped.insert(text.substr(0, text.find(": ")));
  }
  return lines;
}

// rg's "path:line:text" lines, paths relative to the root, without the files text_search skipped.
TLines RgLines(const std::string& ACommand, const std::string& ARoot, const std::set<std::string>& ASkipped) {
  TLines lines;
  // If the command cannot be started, the empty set makes the comparison fail as soon as the tool
  // found a line.
  FILE* p = popen(ACommand.c_str(), "r");
  if (p == nullptr) return lines;
  std::string line;
  char buf[65536];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    // fgets hands over at most 65,535 characters at a time, so longer lines arrive in pieces and
    // are joined until the line feed comes.
    line += buf;
    if (line.empty() || line.back() != '\n') continue;
    // Cuts at the first two colons, so the path must not contain one. With root /tmp/t,
    // "/tmp/t/d5/U5.pas:42:text" has them at 16 and 19 and gives d5/U5.pas and 42; atol stops at
    // the second colon.
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b != std::string::npos) {
      std::string file = line.substr(0, a);
      if (file.compare(0, ARoot.size() + 1, ARoot + "/") == 0) file.erase(0, ARoot.size() + 1);
      if (!ASkipped.count(file)) lines.emplace(file, std::atol(line.c_str() + a + 1));
    }
    line.clear();
  }
  pclose(p);
  return lines;
}

// Runs the cases on one tree; true when every case is within the goal and finds rg's lines.
bool RunTree(const char* ATitle, const std::string& ARoot, const std::vector<TCase>& ACases, int ARuns,
             TMCPToolDef& ATool, unsigned AThreads) {
  std::printf("\n%s\n", ATitle);
  std::printf("%-36s %12s %12s %8s %9s %s\n", "case", "text_search", "rg", "ratio", "matches", "same lines as rg");
  bool goal = true;
  for (const TCase& c : ACases) {
    rtl::TJson args = c.Args;
    args["path"] = ARoot;
    // Set far above the expected matches, because a cut-off answer would lack lines that rg
    // reports.
    args["maxResults"] = "10000000";
    const std::string json = rtl::JsonToString(args);
    // The file name and line number options produce the form RgLines splits. --no-ignore stops
    // ignore files from hiding units, and the glob limits rg to .pas files.
    const std::string rg = "rg -j" + std::to_string(AThreads) + " -n --no-heading --with-filename --no-ignore " +
                           "--iglob '*.pas' " + c.RgOptions + " '" + c.Pattern + "' '" + ARoot + "'";
    std::vector<double> ours, theirs;
    std::string answer;
    // The two programs alternate, so a change in machine speed during the rounds affects both.
    for (int r = 0; r < ARuns; ++r) {
      // The arguments are set before the clock starts and cleared after it is read, so neither
      // step counts towards the tool's time.
      SetCallArgs(json);
      const auto t0 = Clock::now();
      TMcpToolResult result = ATool.Func(json, "");
      ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      ClearCallArgs();
      answer = std::move(result.Text);
      const auto t1 = Clock::now();
      // This time includes starting the shell and rg. Only a negative result stops the tree; rg's
      // exit code 1 for no matches passes.
      if (std::system((rg + " > /dev/null").c_str()) < 0) return false;
      theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
    }
    const rtl::TJson parsed = rtl::JsonParse(answer);
    std::set<std::string> skipped;
    const TLines mine = OurLines(parsed, skipped);
    // Runs rg once more, untimed, to collect its lines; the tool's side comes from the answer of
    // the last round.
    const TLines others = RgLines(rg, ARoot, skipped);
    const bool same = mine == others;
    std::printf("%-36s %9.1f ms %9.1f ms %7.2fx %9zu %s", c.Name, Median(ours), Median(theirs),
                Median(ours) / Median(theirs), mine.size(), same ? "yes" : "NO");
    if (!same) std::printf(" (rg %zu lines)", others.size());
    std::printf("%s\n", skipped.empty() ? "" : (" - " + std::to_string(skipped.size()) + " files not UTF-8 skipped").c_str());
    std::fflush(stdout);
    // Once false it stays false. 30 ms against 20 ms is a ratio of 1.5 and passes; 45 ms gives
    // 2.25 and fails.
    goal = goal && same && Median(ours) <= 2.0 * Median(theirs);
  }
  std::printf("goal on the %s tree (at least 0.5x ripgrep's speed, time ratio <= 2.00, same lines, in every case): %s\n",
              ATitle, goal ? "met" : "NOT met");
  return goal;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be at least 1, since Median reads an element of the measured times.
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  // Checked first, before any time goes into generating the trees.
  if (std::system("rg --version > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "ripgrep (rg) is not installed: scripts/install-deps.sh installs it\n");
    return 1;
  }
  // The tool's own thread count is passed on to rg, so both work with the same number.
  const unsigned threads = TextSearchThreads();
  std::printf("text_search searches with %u threads; rg runs with -j%u\n", threads, threads);

  const std::string generated = rtl::CreateTempDir("zant-bench-search");
  size_t bytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string dir = generated + "/d" + std::to_string(i % kFolders);
    rtl::ForceDirectories(dir);
    const std::string text = Unit(i);
    bytes += text.size();
    rtl::WriteFileAtomic(dir + "/U" + std::to_string(i) + ".pas", text);
  }
  std::printf("generated tree: %d files in %d folders, %.1f MB\n", kFiles, kFolders, bytes / 1e6);

  const std::string real = rtl::CreateTempDir("zant-bench-search-real");
  benchtree::TTreeStats stats;
  // Uses the default seed, so repeated runs search the same tree.
  if (!benchtree::TRealTree().Write(real, stats)) {
    std::fprintf(stderr, "could not write the real-shaped tree in %s\n", real.c_str());
    return 1;
  }
  std::printf("real-shaped tree: %zu units of %.1f MB (%.1f KB on average, %zu not UTF-8), %zu other files, "
              "%zu folders, %zu entries\n",
              stats.Units, stats.UnitBytes / 1e6, stats.UnitBytes / 1e3 / stats.Units, stats.AnsiUnits,
              stats.OtherFiles, stats.Folders, stats.Entries());

  TToolRegistry registry;
  RegisterAllTools(registry);
  TMCPToolDef* tool = registry.Find("text_search");
  // The tool ignores case and takes the pattern literally unless told otherwise, so "-i" and "-F"
  // go with the missing flags, and "-s" goes with caseSensitive.
  const std::vector<TCase> generatedCases = {
      {"literal, rare, ignore case", {{"pattern", "zantneedle"}}, "-i -F", "zantneedle"},
      {"literal, rare, case", {{"pattern", "ZantNeedle"}, {"caseSensitive", "true"}}, "-s -F", "ZantNeedle"},
      {"literal, every file, ignore case", {{"pattern", "inc(fvalue)"}}, "-i -F", "inc(fvalue)"},
      {"regex, rare", {{"pattern", "Zant\\w+:"}, {"regex", "true"}}, "-i", "Zant\\w+:"},
  };
  // These patterns rely on text that TRealTree writes: constructors hold "inherited Create", field
  // checks hold "Invalidate;", and the Set and Get headings fit the regex. Changing those lines
  // there changes the matches here.
  const std::vector<TCase> realCases = {
      {"literal, ignore case", {{"pattern", "inherited create"}}, "-i -F", "inherited create"},
      {"literal, case", {{"pattern", "Invalidate;"}, {"caseSensitive", "true"}}, "-s -F", "Invalidate;"},
      {"regex, ignore case", {{"pattern", "procedure\\s+T\\w+\\.(Get|Set)\\w+"}, {"regex", "true"}}, "-i",
       "procedure\\s+T\\w+\\.(Get|Set)\\w+"},
      {"literal, every file, ignore case", {{"pattern", "implementation"}}, "-i -F", "implementation"},
      {"literal, every file, many lines", {{"pattern", "begin"}}, "-i -F", "begin"},
  };
  const bool a = RunTree("generated", generated, generatedCases, runs, *tool, threads);
  // Kept in its own variable, so the second tree is measured even when the first misses its goal.
  const bool b = RunTree("real-shaped", real, realCases, runs, *tool, threads);
  std::printf("\nverdicts: generated tree %s, real-shaped tree %s\n", a ? "met" : "NOT met", b ? "met" : "NOT met");
  rtl::RemoveDirTree(generated);
  rtl::RemoveDirTree(real);
  return 0;
}
