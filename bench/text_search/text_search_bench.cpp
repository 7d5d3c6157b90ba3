// Times the text_search tool over a generated tree of 10 000 Delphi units and ripgrep (rg) on the same tree with
// the same patterns and options, and prints the medians side by side. Usage: bench_text_search [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Zant.MCP.ToolRegistry.h"
#include "Zant.MCP.Tools.Registration.h"
#include "rtl/Files.h"
#include "rtl/Json.h"

using namespace zant::mcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 10000;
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
    if (m == 5 && i % 200 == 0) s += "  // ZantNeedle: look here\r\n";
    s += "  Inc(FValue);\r\nend;\r\n\r\n";
  }
  return s + "end.\r\n";
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct TCase {
  const char* Name;
  rtl::TJson Args;
  std::string RgOptions;
  std::string Pattern;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  if (std::system("rg --version > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "ripgrep (rg) is not installed: scripts/install-deps.sh installs it\n");
    return 1;
  }
  const std::string root = rtl::CreateTempDir("zant-bench-search");
  size_t bytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string dir = root + "/d" + std::to_string(i % kFolders);
    rtl::ForceDirectories(dir);
    const std::string text = Unit(i);
    bytes += text.size();
    rtl::WriteFileAtomic(dir + "/U" + std::to_string(i) + ".pas", text);
  }
  std::printf("tree: %d files in %d folders, %.1f MB\n", kFiles, kFolders, bytes / 1e6);

  TToolRegistry registry;
  RegisterAllTools(registry);
  TMCPToolDef* tool = registry.Find("text_search");
  const std::vector<TCase> cases = {
      {"literal, rare, ignore case", {{"pattern", "zantneedle"}}, "-i -F", "zantneedle"},
      {"literal, rare, case", {{"pattern", "ZantNeedle"}, {"caseSensitive", "true"}}, "-s -F", "ZantNeedle"},
      {"literal, every file, ignore case", {{"pattern", "inc(fvalue)"}}, "-i -F", "inc(fvalue)"},
      {"regex, rare", {{"pattern", "Zant\\w+:"}, {"regex", "true"}}, "-i", "Zant\\w+:"},
  };
  std::printf("%-36s %12s %12s %8s %9s\n", "case", "text_search", "rg", "ratio", "matches");
  bool goal = true;
  for (const TCase& c : cases) {
    rtl::TJson args = c.Args;
    args["path"] = root;
    args["maxResults"] = "10000000";
    const std::string json = rtl::JsonToString(args);
    std::vector<double> ours, theirs;
    size_t count = 0;
    for (int r = 0; r < runs; ++r) {
      SetCallArgs(json);
      const auto t0 = Clock::now();
      const TMcpToolResult result = tool->Func(json, "");
      ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      ClearCallArgs();
      count = rtl::JsonParse(result.Text)["count"].get<size_t>();
      const std::string cmd = "rg -n --no-heading -g '*.pas' " + c.RgOptions + " '" + c.Pattern + "' '" + root +
                              "' > /dev/null";
      const auto t1 = Clock::now();
      if (std::system(cmd.c_str()) < 0) return 1;
      theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
    }
    std::printf("%-36s %9.1f ms %9.1f ms %7.2fx %9zu\n", c.Name, Median(ours), Median(theirs),
                Median(ours) / Median(theirs), count);
    goal = goal && Median(ours) <= 2.0 * Median(theirs);
  }
  std::printf("goal (at least 0.5x ripgrep's speed, time ratio <= 2.00, in every case) %s\n", goal ? "met" : "NOT met");
  std::printf("(rg -j1 for one thread: see the second table)\n");
  for (const TCase& c : cases) {
    std::vector<double> theirs;
    for (int r = 0; r < runs; ++r) {
      const std::string cmd = "rg -j1 -n --no-heading -g '*.pas' " + c.RgOptions + " '" + c.Pattern + "' '" + root +
                              "' > /dev/null";
      const auto t1 = Clock::now();
      if (std::system(cmd.c_str()) < 0) return 1;
      theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
    }
    std::printf("%-36s rg -j1 %9.1f ms\n", c.Name, Median(theirs));
  }
  rtl::RemoveDirTree(root);
  return 0;
}
