// Times SBOM generations of a generated project (5 000 units in 300 packages, a build output importing 200 DLLs)
// against reading every file of the project's input tree once.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PeImage.h"
#include "SBOM.DLLExports.h"
#include "Tools.Config.h"
#include "Tools.LOG.h"
#include "Tools.SBOMReport.h"
#include "Tools.global.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/VersionInfo.h"

namespace {

// Spread over the six kinds in Generate, so there are 50 packages of each kind.
constexpr int kPackages = 300;
constexpr int kUnits = 5000;
constexpr int kDlls = 200;
constexpr int kIdeUnits = 500;      // of the 5 000, in the IDE's RTL and VCL source folders
constexpr int kProjectUnits = 100;  // in the project's own folder
constexpr size_t kDllSize = 64 * 1024;
// Odd, so that the sorted runs have one true middle value, the fifth of nine.
constexpr int kRuns = 9;

// Creates the parent folders first, so callers can write the tree in whatever order suits them.
std::string Put(const std::string& path, const std::string& bytes) {
  rtl::ForceDirectories(rtl::ExtractFileDir(path));
  rtl::WriteFileAtomic(path, bytes);
  return path;
}

// The Translation entry repeats the language and code page pair of the string table; a reader that
// goes through the translations to find the strings needs the two to agree.
std::string VersionBlock(const std::string& company, const std::string& product, const std::string& version) {
  win::TVersionInfoData data;
  // Fixed has to hold a value before the next line writes the two version halves through it.
  data.Fixed = win::VS_FIXEDFILEINFO{};
  win::ParseVersionNumber(version, data.Fixed->dwFileVersionMS, data.Fixed->dwFileVersionLS);
  data.Tables.push_back({0x0409, 0x04B0,
                         {{"CompanyName", company},
                          {"ProductName", product},
                          {"FileVersion", version},
                          {"LegalCopyright", "(c) " + company}}});
  data.Translations.push_back({0x0409, 0x04B0});
  return win::BuildVersionInfoBlock(data);
}

// A PE32+ image: code-like filler of the given size, the import tables, a version resource.
std::string PeFile(const std::vector<std::string>& imports, const std::vector<std::string>& delayed,
                   const std::string& versionBlock, size_t size) {
  sbomtest::TPeImage image;
  image.Plus = true;
  std::string filler(size, '\0');
  // The filler is computed from the index alone, so each run of the benchmark gets the same bytes.
  for (size_t i = 0; i < filler.size(); ++i) filler[i] = char((i * 2654435761u) >> 13);
  image.Sections.push_back({0x1000, filler});
  // The first address after the filler, rounded up to a 0x1000 boundary because sections must not
  // overlap in memory. The 64 KB of a DLL end at 0x11000, the 1 MB of App.exe at 0x101000.
  uint32_t next = 0x1000 + uint32_t((size + 0xFFF) / 0x1000 * 0x1000);
  if (!imports.empty() || !delayed.empty()) {
    // The tables hold addresses relative to the image, not to their section, so they are built for
    // the very address the section is then placed at. Changing next between the two would break
    // the links inside them.
    sbomtest::TImportTables tables = sbomtest::BuildImportTables(next, imports, delayed);
    // The slots are fixed by the PE format: 1 is the import directory, 13 the delay-load imports
    // and 2 the resources. Slot 13 stays empty when nothing is delay-loaded.
    image.Directories[1] = tables.Imports;
    if (!delayed.empty()) image.Directories[13] = tables.DelayImports;
    image.Sections.push_back({next, tables.Data});
    next += uint32_t((tables.Data.size() + 0xFFF) / 0x1000 * 0x1000);
  }
  // As with the imports, the resource data is located by image address, so this must use the final
  // value of next, after the import section has moved it on.
  std::string resource = sbomtest::BuildVersionResource(next, versionBlock);
  image.Directories[2] = {next, uint32_t(resource.size())};
  image.Sections.push_back({next, resource});
  return image.Build();
}

// The paths main needs after generation: the folder to remove, the project to generate from, and
// the module and virtual SBOM folders for SBOM_SetPaths.
struct TTree {
  std::string Root, Project, Modules, Virtual;
};

// Writes the whole tree below root. The units vector collects each unit name along the way and
// becomes the map file, so a unit added on disk but not to the vector would not be seen as linked.
// The folder names must match the environment variables that main sets.
TTree Generate(const std::string& root) {
  TTree tree{root, root + "/project/App.dproj", root + "/modules", root + "/virtual"};
  const std::string ide = root + "/Studio/37.0";
  std::vector<std::string> units;
  std::string searchPath;

  // The IDE: RTL and VCL sources, its package files, its library path.
  for (int i = 0; i < kIdeUnits; ++i) {
    // Even numbers become RTL units and odd ones VCL units: System.Unit000, Vcl.Unit001 and so on,
    // 250 of each.
    std::string unit = rtl::Format(i % 2 ? "Vcl.Unit%.3d" : "System.Unit%.3d", i);
    Put(ide + (i % 2 ? "/source/vcl/" : "/source/rtl/sys/") + unit + ".pas", "unit " + unit + ";\n");
    units.push_back(unit);
  }
  for (const char* bpl : {"rtl370.bpl", "vcl370.bpl"})
    Put(ide + "/bin/" + bpl, PeFile({"KERNEL32.dll"}, {}, VersionBlock("Embarcadero Technologies", bpl, "37.0.1.2"),
                                    kDllSize));
  // Lies below the folder main sets as APPDATA. Its paths are written against $(BDS), which main
  // also sets, and its condition matches the Win64 platform that main asks for.
  Put(root + "/AppData/Embarcadero/BDS/37.0/EnvOptions.proj",
      "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
      "  <PropertyGroup Condition=\"'$(Platform)'=='Win64'\">\r\n"
      "    <DelphiLibraryPath>$(BDS)\\source\\rtl\\sys;$(BDS)\\source\\vcl;$(BDSLIB)\\$(Platform)\\release"
      "</DelphiLibraryPath>\r\n  </PropertyGroup>\r\n</Project>\r\n");

  // 300 packages of every kind, their units spread evenly.
  const int packageUnits = kUnits - kIdeUnits - kProjectUnits;
  // Each kind gives its version in a different place: a JSON file, a version file, a folder name,
  // a git tag, an SBOM, or nowhere in the package itself. Base is the package folder, source the
  // folder its units go to.
  for (int p = 0; p < kPackages; ++p) {
    std::string base, source;
    switch (p % 6) {
      case 0:  // packageinfo.json
        base = rtl::Format("%s/libs/Info%.3d", root, p);
        Put(base + "/packageinfo.json", rtl::Format(R"({"id": "info-%d", "version": "1.%d", "license": "MIT"})", p, p));
        source = base + "/Source";
        break;
      case 1:  // Smart Setup with a version file
        base = rtl::Format("%s/libs/Tms%.3d", root, p);
        Put(base + "/tmsbuild.yaml", rtl::Format("application:\n  id: tms.p%d\n  version file: Version.txt\n", p));
        Put(base + "/Version.txt", rtl::Format("version: 2.%d\n", p));
        source = base + "/Source/Win64";
        break;
      case 2:  // GetIt
        // No metadata file here: name and version stand in the path alone, as in GetIt002/1.2 for
        // p = 2.
        base = rtl::Format("%s/CatalogRepository/GetIt%.3d/1.%d", root, p, p);
        source = base + "/Source";
        break;
      case 3: {  // a git working tree, read passively
        base = rtl::Format("%s/git/Repo%.3d", root, p);
        // Eight hex digits and 32 times 'a' give the 40 digits of a git object id; p = 3 starts
        // with 00001003.
        std::string id = rtl::Format("%.8x", 0x1000 + p) + std::string(32, 'a');
        Put(base + "/.git/HEAD", "ref: refs/heads/main\n");
        // The branch and the packed tag carry the same id, so the checked-out commit is the tagged
        // one: Repo003 stands at v3.3.
        Put(base + "/.git/refs/heads/main", id + "\n");
        Put(base + "/.git/packed-refs", "# pack-refs with: peeled fully-peeled sorted\n" + id + " refs/tags/v3." +
                                            std::to_string(p) + "\n");
        Put(base + "/.git/config", rtl::Format("[remote \"origin\"]\n\turl = https://github.com/acme/repo%d.git\n", p));
        source = base + "/src";
        break;
      }
      case 4:  // an SBOM of its own
        base = rtl::Format("%s/libs/Described%.3d", root, p);
        Put(base + "/Described.cdx.json",
            rtl::Format(R"({"metadata": {"component": {"name": "described-%d", "version": "4.%d",)"
                        R"( "purl": "pkg:nuget/described-%d@4.%d"}}})",
                        p, p, p, p));
        source = base;
        break;
      default:  // a plain folder below noise-named folders
        base = rtl::Format("%s/libs/Plain %.3d", root, p);
        source = base + "/Source/Win64/Release";
        break;
    }
    // The trailing semicolon lets $(DCC_UnitSearchPath) follow directly in the project file.
    searchPath += source + ";";
    // Spreads the remainder over the first packages: 4400 / 300 is 14 with 200 left, so packages 0
    // to 199 get 15 units and the other 100 get 14.
    int count = packageUnits / kPackages + (p < packageUnits % kPackages ? 1 : 0);
    for (int u = 0; u < count; ++u) {
      std::string unit = rtl::Format("Pkg%.3d.Unit%.2d", p, u);
      // The plain folders hold .dcu files instead of sources, so their units can't be found by
      // looking for .pas alone.
      Put(source + "/" + unit + (p % 6 == 5 ? ".dcu" : ".pas"), "unit " + unit + ";\n");
      units.push_back(unit);
    }
  }
  // The step must stay a multiple of 6 so that p % 6 remains 5, the plain kind. It gives the seven
  // packages 5, 53, ... 293, and each file is named like its package folder, "Plain 005" for the
  // first.
  for (int p = 5; p < kPackages; p += 48)  // some of the plain folders
    Put(tree.Virtual + rtl::Format("/Plain %.3d.cdx.json", p),
        rtl::Format(R"({"metadata": {"component": {"name": "Plain %d", "version": "9.%d"}}})", p, p));

  // The project, its units, its map and its build output.
  for (int i = 0; i < kProjectUnits; ++i) {
    std::string unit = rtl::Format("App.Unit%.3d", i);
    Put(root + "/project/" + unit + ".pas", "unit " + unit + ";\n");
    units.push_back(unit);
  }
  Put(root + "/project/App.dpr", "program App;\n");
  // The program is a module of the map too, the 5001st.
  units.push_back("App");
  // The output folder is relative to the project's and leads to root/out, where App.map and
  // App.exe are written below. The manufacturer name is the company that some of the DLLs carry.
  Put(tree.Project,
      "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
      "  <PropertyGroup>\r\n    <AppType>Application</AppType>\r\n  </PropertyGroup>\r\n"
      "  <PropertyGroup Condition=\"'$(Base)'!=''\">\r\n"
      "    <DCC_ExeOutput>..\\out</DCC_ExeOutput>\r\n"
      "    <DCC_UnitSearchPath>" + searchPath + "$(DCC_UnitSearchPath)</DCC_UnitSearchPath>\r\n"
      "    <SBOM_Enabled>True</SBOM_Enabled>\r\n    <SBOM_IncludeEvidence>True</SBOM_IncludeEvidence>\r\n"
      "    <SBOM_ManufacturerName>Acme Tools GmbH</SBOM_ManufacturerName>\r\n"
      "  </PropertyGroup>\r\n</Project>\r\n");
  std::string map = "\r\n Start         Length     Name                   Class\r\n"
                    " 0001:00401000 01A2B3C4H .text                   CODE\r\n\r\n\r\nDetailed map of segments\r\n\r\n";
  // Names each unit once per segment, as code and twice as data, so 15 003 lines have to come down
  // to 5001 distinct modules. Unit i starts at i * 64 and is 64 long, so the ranges adjoin without
  // overlap.
  for (int segment = 0; segment < 3; ++segment)
    for (size_t i = 0; i < units.size(); ++i)
      map += rtl::Format(" %.4d:%.8X %.8X C=%s    S=.text    G=(none)   M=%s ACBP=A9\r\n", segment + 1, i * 64, 64,
                         segment == 0 ? "CODE " : "DATA ", units[i]);
  map += "\r\n\r\n  Address             Publics by Name\r\n\r\n";
  // Twenty publics for each unit, 100 020 lines, give the map a bulk that has to be read past or
  // parsed.
  for (size_t i = 0; i < units.size() * 20; ++i)
    map += rtl::Format(" 0001:%.8X       %s.TSomeClass.Method%d\r\n", i * 16, units[i % units.size()], i);
  Put(root + "/out/App.map", map);

  // 200 libraries: Windows, the IDE's, the project's own, ones a virtual SBOM or a module claims, others on PATH.
  std::vector<std::string> imports, delayed;
  std::vector<std::string> virtualNames;
  // One list of DLL names for each of the four external modules.
  std::vector<std::vector<std::string>> moduleFiles(4);
  for (int d = 0; d < kDlls; ++d) {
    std::string name = rtl::Format("lib%.3d.dll", d);
    std::string folder, company;
    switch (d % 5) {
      // d % 5 deals the DLLs out evenly, 40 to each case. The folders tie in with main: WINDIR for
      // the first, BDS for the second, PATH for thirdparty.
      case 0: folder = root + "/Windows/System32"; company = "Microsoft Corporation"; break;
      case 1: folder = ide + "/bin64"; company = "Embarcadero Technologies"; break;
      case 2: folder = root + "/out"; company = d % 10 == 2 ? "Acme Tools GmbH" : "Vendor Ltd";
        // Ten names go to the virtual SBOM (7, 27, ... 187) and ten to the modules (12, 32, ...
        // 192). The modules' ones carry the manufacturer's own company name, since d % 20 == 12
        // implies d % 10 == 2. Modules 0 and 1 get three files each, 2 and 3 get two.
        if (d % 20 == 7) virtualNames.push_back(name);
        else if (d % 20 == 12) moduleFiles[size_t(d / 20 % 4)].push_back(name);
        break;
      case 3: folder = root + "/thirdparty"; company = "Third Party Inc"; break;
      default: folder = d % 10 == 4 ? root + "/out" : root + "/thirdparty"; company = "Other Vendor"; break;
    }
    // The file name is lower case, but where d is divisible by 3 App.exe imports it in upper case,
    // so finding it takes a lookup that ignores case. Where d % 7 == 3 the import is delay-loaded:
    // lib003.dll is both, imported late as LIB003.DLL.
    Put(folder + "/" + name, PeFile({"KERNEL32.dll"}, {}, VersionBlock(company, name, "1.0." + std::to_string(d) + ".0"),
                                    kDllSize));
    (d % 7 == 3 ? delayed : imports).push_back(d % 3 ? name : rtl::UpperCase(name));
  }
  // Written after the loop because it needs the complete import lists. It imports just the 200
  // generated names, the number main checks in the result.
  Put(root + "/out/App.exe",
      PeFile(imports, delayed, VersionBlock("Acme Tools GmbH", "Bench App", "5.4.3.2"), 1024 * 1024));
  // Plus the usual DLLs named like a component of a virtual SBOM and of four external modules.
  std::string components;
  for (const auto& name : virtualNames) components += (components.empty() ? "" : ", ") + ("{\"name\": \"" + name + "\"}");
  Put(tree.Virtual + "/vendor-suite.cdx.json",
      R"({"metadata": {"component": {"name": "Vendor Suite"}}, "components": [)" + components + "]}");
  // A module is a pair of files with the same base name: its SBOM, and a .meta.json listing the
  // DLLs it claims.
  for (size_t m = 0; m < moduleFiles.size(); ++m) {
    std::string name = rtl::Format("Module%d", int(m));
    Put(tree.Modules + "/" + name + ".cdx.json",
        rtl::Format(R"({"bomFormat": "CycloneDX", "specVersion": "1.7", "version": 1, "metadata": {"component":)"
                    R"( {"type": "library", "bom-ref": "mod%d", "name": "%s", "version": "1.0", "purl":)"
                    R"( "pkg:generic/module%d@1.0"}}, "components": [{"type": "library", "name": "part%d",)"
                    R"( "purl": "pkg:generic/part%d@1.0"}]})",
                    int(m), name, int(m), int(m), int(m)));
    std::string files;
    // Joins the names with commas, giving "lib012.dll", "lib092.dll", "lib172.dll" for module 0.
    // Nothing is escaped, which holds as long as the names stay this plain.
    for (const auto& file : moduleFiles[m]) files += (files.empty() ? "\"" : ", \"") + file + "\"";
    Put(tree.Modules + "/" + name + ".meta.json", "{\"module\": \"" + name + "\", \"files\": [" + files + "]}");
  }
  return tree;
}

// Reads every file below the folder once, as a program that only loads its inputs would.
size_t ReadAll(const std::string& root, size_t& files) {
  size_t bytes = 0;
  // Reset here because the timed runs pass the same variable again and again; otherwise the count
  // would add up over them.
  files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    bytes += rtl::ReadFileBytes(entry.path().string()).size();
    ++files;
  }
  return bytes;
}

// Wall time, and process CPU time, which a machine busy with other work disturbs less.
struct TStats {
  // All in milliseconds. Measure fills the members by position, so their order must match its
  // return statement.
  double Best = 0, Median = 0, CpuBest = 0, CpuMedian = 0;
};

// Counts the CPU time of all threads of the process, in milliseconds to match the wall times. With
// several threads at work it can exceed the wall time.
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) * 1e-6;
}

// Wall and CPU times are sorted separately, so the best of each may come from different runs.
TStats Measure(const std::function<void()>& run) {
  std::vector<double> times, cpu;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    double cpuStart = CpuNow();
    run();
    // CPU time is read inside the wall-clock interval, before the push_backs, so that this
    // bookkeeping stays out of the CPU figure.
    cpu.push_back(CpuNow() - cpuStart);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  return {times.front(), times[times.size() / 2], cpu.front(), cpu[cpu.size() / 2]};
}

// With a base, also prints how many times as long as the base it took: 150 ms against 100 ms shows
// as 1.50x. Without one, as for the base itself, the ratios are left out.
void Report(const char* what, const TStats& t, const TStats* base) {
  std::printf("  %-44s best %7.1f ms  median %7.1f ms  cpu best %7.1f ms  median %7.1f ms", what, t.Best, t.Median,
              t.CpuBest, t.CpuMedian);
  if (base)
    std::printf("  (%.2fx / %.2fx, cpu %.2fx / %.2fx)", t.Best / base->Best, t.Median / base->Median,
                t.CpuBest / base->CpuBest, t.CpuMedian / base->CpuMedian);
  std::printf("\n");
}

void SetEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace

int main(int argc, char** argv) {
  // --profile: only generations, for a profiler to look at (no figures).
  const bool profile = argc > 1 && std::string(argv[1]) == "--profile";
  std::string root = rtl::CreateTempDir("sbom_generate");
  TTree tree = Generate(root);
  // These must be set before the first generation, so that it finds the generated folders instead
  // of a real installation. PATH is replaced, not extended, which keeps the machine's own DLLs out
  // of the search.
  SetEnv("APPDATA", root + "/AppData");
  SetEnv("BDS", root + "/Studio/37.0");
  SetEnv("WINDIR", root + "/Windows");
  SetEnv("PATH", root + "/thirdparty");
  ::unsetenv("BDSCOMMONDIR");

  // Drops the log messages, so that printing them neither clutters the figures nor adds to the
  // times.
  zant::sbom::SetLogCallback([](const char16_t*) {});
  // The three strings must outlive the lambda below, which hands out their c_str() on each run.
  const std::u16string project = rtl::Utf8ToUtf16(tree.Project);
  const std::u16string modules = rtl::Utf8ToUtf16(tree.Modules);
  const std::u16string virtuals = rtl::Utf8ToUtf16(tree.Virtual);
  // Setting the paths is part of what is timed. A failed run is reported but does not stop the
  // loop.
  auto generate = [&] {
    SBOM_SetPaths(modules.c_str(), virtuals.c_str());
    char16_t out[1024];
    int code = SBOM_GenerateFromProject(project.c_str(), u"Win64", u"Release", out, 1024);
    if (code != 0) std::printf("generation failed: %d\n", code);
  };
  // A first run outside the timing: config.json is created, the page cache holds the tree.
  zant::sbom::SBOMReportHook = nullptr;
  generate();
  // Leaves before the clean-up at the end of main, so it has to remove the tree itself.
  if (profile) {
    for (int i = 0; i < 30; ++i) generate();
    rtl::RemoveDirTree(root);
    return 0;
  }
  size_t files = 0;
  // One untimed pass gives the size to print and brings the files into the page cache before the
  // timed reads.
  size_t bytes = ReadAll(root, files);

  TStats read = Measure([&] { ReadAll(root, files); });
  zant::sbom::SBOMReportHook = nullptr;
  TStats analysis = Measure(generate);
  // Turns the report on for this last series only, so that its cost shows as the difference from
  // the series before.
  zant::sbom::SBOMReportHook = zant::sbom::DefaultReportHook;
  TStats withReport = Measure(generate);

  // Reads the results of the last generation, so it has to come before the tree is removed.
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(root + "/out/App.cdx.json"));
  rtl::TJson data = rtl::JsonParse(rtl::ReadFileText(root + "/out/App.exe.sbomdata"));
  std::printf("input tree: %zu files, %.1f MB; %zu modules, %zu packages, %zu DLLs; SBOM with %zu components "
              "(%d runs each; ratios best / median)\n",
              files, double(bytes) / (1024.0 * 1024.0), data["modules"].size(), data["packages"].size(),
              data["dlls"].size(), doc["components"].size(), kRuns);
  Report("read every input file once", read, nullptr);
  Report("generation: analysis, data file and SBOM", analysis, &read);
  Report("generation with the PDF report", withReport, &read);
  std::printf("goal: the generation within 2x of the read\n");
  rtl::RemoveDirTree(root);
  // The exit code tells whether the result is complete: 5001 modules and 200 DLLs. Timing does not
  // affect it, so missing the 2x goal still returns 0.
  return data["modules"].size() == size_t(kUnits + 1) && data["dlls"].size() == size_t(kDlls) ? 0 : 1;
}
