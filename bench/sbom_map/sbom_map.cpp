// Reads a generated 20 MB Delphi map file of 20 000 units with the map reader and with a plain line-by-line read.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ModuleInfo.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Format.h"

namespace {

using zant::sbom::TModuleList;

constexpr int kUnits = 20000;
constexpr size_t kTargetSize = 20u * 1024 * 1024;
constexpr int kRuns = 9;

// A map as the linker writes it: segment overview, the detailed segment table (ten segments per unit, as units with
// initialisation, thread-local data and exception tables have), then publics until the file reaches its size.
std::string GenerateMap() {
  static const char* const kClasses[] = {"CODE ", "ICODE", "DATA ", "BSS  ", "TLS  ",
                                         "PDATA", "CODE ", "DATA ", "BSS  ", "CODE "};
  std::string text = "\r\n Start         Length     Name                   Class\r\n"
                     " 0001:00401000 01A2B3C4H .text                   CODE\r\n"
                     " 0002:01E00000 00123456H .data                   DATA\r\n\r\n\r\n"
                     "Detailed map of segments\r\n\r\n";
  char line[160];
  unsigned offset = 0;
  // The linker lists the table segment by segment, so a unit's lines lie far apart.
  for (int segment = 0; segment < 10; ++segment) {
    for (int unit = 0; unit < kUnits; ++unit) {
      std::string name = rtl::Format("Vendor.Library%d.Unit%.5d", unit % 37, unit);
      unsigned length = 0x40u + unsigned((unit * 131 + segment * 17) % 0x3000);
      std::snprintf(line, sizeof line, " %.4d:%.8X %.8X C=%s    S=.text    G=(none)   M=%s ACBP=A9\r\n", segment % 4 + 1,
                    offset, length, kClasses[segment], name.c_str());
      text += line;
      offset += length;
    }
  }
  text += "\r\n\r\n  Address             Publics by Name\r\n\r\n";
  for (unsigned i = 0; text.size() < kTargetSize; ++i) {
    std::snprintf(line, sizeof line, " 0001:%.8X       Vendor.Library%u.Unit%.5u.TSomeClass.Method%u\r\n", i * 16, i % 37,
                  i % kUnits, i);
    text += line;
  }
  return text;
}

double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct TStats {
  std::vector<double> Runs;
  double Best() const { return *std::min_element(Runs.begin(), Runs.end()); }
  double Median() const {
    std::vector<double> v = Runs;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

// Wall and process CPU time of one run.
struct TRun {
  double Wall = 0, Cpu = 0;
};

TRun Time(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  double cpuStart = CpuNow();
  run();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuNow() - cpuStart};
}

void Report(const char* what, const TStats& wall, const TStats& cpu, size_t bytes) {
  double mb = double(bytes) / (1024.0 * 1024.0);
  std::printf("  %-46s best %7.1f ms %7.1f MB/s, median %7.1f ms; cpu best %7.1f ms, median %7.1f ms\n", what,
              wall.Best() * 1000.0, mb / wall.Best(), wall.Median() * 1000.0, cpu.Best() * 1000.0,
              cpu.Median() * 1000.0);
}

}  // namespace

int main() {
  zant::sbom::SetLogCallback([](const char16_t*) {});
  std::string folder = rtl::CreateTempDir("sbom_map");
  std::string mapFile = folder + "/Bench.map";
  std::string text = GenerateMap();
  rtl::WriteFileAtomic(mapFile, text);
  const size_t bytes = text.size();
  text = {};

  // Plain read and reader take turns, and each round's ratio is taken within the round: a shared machine changes
  // speed between rounds.
  size_t lines = 0;
  auto plainRead = [&] {
    std::ifstream in(mapFile, std::ios::binary);
    std::string line;
    lines = 0;
    while (std::getline(in, line)) ++lines;
  };
  TModuleList list;
  auto read = [&] { list.LoadFromMap(mapFile, zant::sbom::pkDelphi); };
  plainRead();
  read();
  TStats plainWall, plainCpu, readerWall, readerCpu, ratioWall, ratioCpu;
  for (int i = 0; i < kRuns; ++i) {
    TRun p = Time(plainRead), r = Time(read);
    plainWall.Runs.push_back(p.Wall);
    plainCpu.Runs.push_back(p.Cpu);
    readerWall.Runs.push_back(r.Wall);
    readerCpu.Runs.push_back(r.Cpu);
    ratioWall.Runs.push_back(r.Wall / p.Wall);
    ratioCpu.Runs.push_back(r.Cpu / p.Cpu);
  }
  size_t modules = list.Count();

  // The same with a search folder of 20 000 unit files to index and match.
  std::string units = folder + "/units";
  rtl::ForceDirectories(units);
  for (int unit = 0; unit < kUnits; ++unit)
    rtl::WriteFileAtomic(units + rtl::Format("/Vendor.Library%d.Unit%.5d.dcu", unit % 37, unit), "");
  list.SearchPaths.Add(units);
  TStats resolvingWall, resolvingCpu;
  for (int i = 0; i < kRuns; ++i) {
    TRun r = Time(read);
    resolvingWall.Runs.push_back(r.Wall);
    resolvingCpu.Runs.push_back(r.Cpu);
  }
  size_t found = 0;
  for (const auto& module : list) found += module->Found() ? 1 : 0;

  std::printf("map file: %.1f MB, %zu lines, %d units (%d rounds)\n", double(bytes) / (1024.0 * 1024.0), lines,
              kUnits, kRuns);
  Report("plain line-by-line read (std::getline)", plainWall, plainCpu, bytes);
  Report("TModuleList::LoadFromMap, no search paths", readerWall, readerCpu, bytes);
  Report("TModuleList::LoadFromMap, 20 000 files indexed", resolvingWall, resolvingCpu, bytes);
  std::printf("modules: %zu, with file: %zu; reader / plain per round: best %.2fx, median %.2fx wall; best %.2fx, "
              "median %.2fx cpu (goal: within 3x)\n",
              modules, found, ratioWall.Best(), ratioWall.Median(), ratioCpu.Best(), ratioCpu.Median());
  rtl::RemoveDirTree(folder);
  return modules == size_t(kUnits) && found == size_t(kUnits) ? 0 : 1;
}
