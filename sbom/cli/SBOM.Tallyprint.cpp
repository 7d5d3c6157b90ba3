// Tallyprint's main routine: usage and the report.
#include "SBOM.Tallyprint.h"

#include <exception>
#include <string>

#include "SBOM.DLLImport.h"
#include "rtl/Files.h"
#include "rtl/Format.h"

namespace zant::sbom::cli {

namespace {

// Has the engine write a PDF report for one SBOM file. RunTallyprint prints the usage text or
// calls Report, and turns an exception into an error line and status 1. Report checks that the
// input exists, then installs the log callback before the other engine calls so that their log
// lines reach the console. An output path is optional, and its presence decides both what the
// engine is told and whether the result is looked for on disk.
int Report(const TParams& params) {
  std::string sbom = GetOption(params, "sbom");
  if (sbom.empty()) {
    WriteLn("Error: missing required option -sbom=<file>");
    WriteLn();
    WriteTallyprintUsage();
    return 1;
  }
  sbom = FullPath(sbom);
  if (!rtl::FileExists(sbom)) {
    WriteLn("Error: File not found: " + sbom);
    return 1;
  }
  SBOM_SetLogCallback(ConsoleLog);
  WriteLn("Engine: v" + GetEngineVersion());
  WriteLn("Input: " + sbom);

  std::u16string wideSbom = Wide(sbom);
  std::string out = GetOption(params, "out");
  int32_t result;
  if (!out.empty()) {
    out = FullPath(out);
    WriteLn("Output: " + out);
    result = SBOM_GenerateReport(wideSbom.c_str(), Wide(out).c_str());
  } else {
    // No output path: the engine names the report after the SBOM file.
    result = SBOM_GenerateReport(wideSbom.c_str(), nullptr);
  }
  if (result != 0) {
    WriteLn("Error: SBOM_GenerateReport returned " + rtl::IntToStr(result));
    // A code of -5 ends as status 251.
    return ExitStatus(result);
  }
  // The engine does not hand back a name it chose itself, so only a path given with -out can be
  // checked.
  if (!out.empty() && !rtl::FileExists(out)) {
    WriteLn("Error: Report was not created.");
    return 1;
  }
  WriteLn("Done.");
  return 0;
}

}  // namespace

void WriteTallyprintUsage() {
  WriteLn("Tallyprint v" + GetProgramVersion() + " (engine v" + GetEngineVersion() +
          ") - PDF Report Generator for CycloneDX SBOMs");
  static const char* const kLines[] = {
      "",
      "Usage:",
      "  Tallyprint -sbom=<file.cdx.json> [-out=<output.pdf>]",
      "",
      "Options (key=value; -key:value and /key=value are also accepted):",
      "  -sbom=<file>          Path to the CycloneDX SBOM JSON file, required",
      "  -out=<file>           Output PDF path (default: input with .json -> .pdf)",
      "",
      "Examples:",
      "  Tallyprint -sbom=MyApp.cdx.json",
      "  Tallyprint -sbom=MyApp.cdx.json -out=report.pdf",
  };
  for (const char* line : kLines) WriteLn(line);
}

int RunTallyprint(const TParams& params) {
  try {
    // Usage wins over the other options: "-sbom=App.cdx.json /h" prints the text and makes no
    // report.
    if (WantsUsage(params)) {
      WriteTallyprintUsage();
      return 0;
    }
    return Report(params);
  } catch (const std::exception& e) {
    WriteLn(std::string("Error: ") + e.what());
  } catch (...) {
    WriteLn("Error: unknown error");
  }
  return 1;
}

}  // namespace zant::sbom::cli
