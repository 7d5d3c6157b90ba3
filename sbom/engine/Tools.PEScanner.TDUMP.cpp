// tdump's import lines: "IMPORT:", "Delayed Imports from" and "DELAY:", each with a library name and maybe "=".
#include "Tools.PEScanner.TDUMP.h"

#include "DLLInfo.h"
#include "Tools.LOG.h"
#include "Tools.global.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/CommandLine.h"
#include "win/Environment.h"

namespace zant::sbom {

namespace {

constexpr uint32_t kTdumpTimeoutMs = 120000;

// The library a line names and whether it is delay-loaded; false for every other line.
bool ImportOfLine(std::string_view rawLine, std::string& name, bool& delayed) {
  const std::string line = rtl::Trim(rawLine);
  struct TPrefix {
    const char* Text;
    size_t Skip;
    bool Delayed;
  };
  static const TPrefix kPrefixes[] = {{"IMPORT:", 7, false}, {"Delayed Imports from", 21, true}, {"DELAY:", 6, true}};
  for (const auto& prefix : kPrefixes) {
    if (!rtl::StartsText(prefix.Text, line)) continue;
    name = rtl::Trim(line.size() > prefix.Skip ? line.substr(prefix.Skip) : std::string());
    size_t equals = name.find('=');
    if (equals != std::string::npos) name = rtl::Trim(name.substr(0, equals));
    delayed = prefix.Delayed;
    return true;
  }
  return false;
}

}  // namespace

void ReadImportsTdump(const std::string& AFileName, TDLLList& AList) {
  const std::string root = GetBDSRoot();
  if (root.empty()) {
    LogLine("[PEScanner.TDUMP] RAD Studio root not found (BDS variable and registry) - tdump scanner unavailable");
    return;
  }
  const std::string tool = root + "/bin/tdump.exe";
  if (!rtl::FileExists(tool)) {
    LogLine("[PEScanner.TDUMP] tdump.exe not found: " + tool);
    return;
  }
  if (!rtl::FileExists(AFileName)) {
    LogLine("[PEScanner.TDUMP] Target file not found: " + AFileName);
    return;
  }
  // Quoted by the rules the command line is split with, so no file name can add arguments of its own.
  const std::string output = RunProcessCapture(tool, "-em " + win::QuoteArgument(AFileName, true),
                                               rtl::ExcludeTrailingPathDelimiter(win::GetTempPath()),
                                               kTdumpTimeoutMs);
  if (output.empty()) {
    LogLine("[PEScanner.TDUMP] No output from tdump");
    return;
  }
  for (const auto& line : rtl::SplitString(output, "\n")) {
    std::string name;
    bool delayed = false;
    if (ImportOfLine(line, name, delayed) && !name.empty()) AList.AddImport(name, delayed);
  }
  LogLine("[PEScanner.TDUMP] Found " + std::to_string(AList.Count()) + " DLL imports");
}

}  // namespace zant::sbom
