// Invenca's main routine: usage, generation and validation.
#include "SBOM.Invenca.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "SBOM.DLLImport.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::sbom::cli {

namespace {

// Lines the engine logs while a validation is repeated for a larger buffer. They repeat what the first call
// printed, so they are shown only when the repeat fails.
std::vector<std::string> GHeldLines;

// Takes ConsoleLog's place while Validate repeats its call. It runs inside the engine, so an
// exception from the conversion or the push ends here and that one line is lost.
void HoldLog(const char16_t* message) noexcept {
  try {
    GHeldLines.push_back(message ? rtl::Utf16ToUtf8(message) : std::string());
  } catch (...) {
  }
}

// The engine ends a failed generation with a line that says why; the program's last line repeats it.
constexpr std::string_view kGenerationPrefix = "SBOM_GenerateFromProject: ";
// Filled by GenerationLog and read by Generate after the engine returns. A later line with the
// prefix replaces an earlier one, so the last reason stands.
std::string GGenerationReason;

// Prints before it searches, so the line is already out if the conversion below throws. A null
// message prints as an empty line and cannot match the prefix.
void GenerationLog(const char16_t* message) noexcept {
  ConsoleLog(message);
  try {
    std::string line = message ? rtl::Utf16ToUtf8(message) : std::string();
    if (line.starts_with(kGenerationPrefix)) GGenerationReason = line.substr(kGenerationPrefix.size());
  } catch (...) {
  }
}

// Works on a buffer that was filled with nulls before the call. With 65536 units the engine writes
// at most 65535 characters, so a first null at index 65535 means no room was left. A text of
// exactly that length looks the same as a cut one. The buffer must not be empty.
bool FillsBuffer(const std::u16string& buffer) { return buffer.find(u'\0') == buffer.size() - 1; }

// Answers the error count, or 1 when the file is missing or the engine gives a negative result.
// The caller installs ConsoleLog first, so the first call's log lines appear between the heading
// and the result.
int64_t Validate(const TParams& params, std::string file) {
  file = FullPath(file);
  if (!rtl::FileExists(file)) {
    WriteLn("Error: SBOM file not found: " + file);
    return 1;
  }
  std::string profile = GetOption(params, "profile");
  WriteLn("Engine   : v" + GetEngineVersion());
  WriteLn("SBOM     : " + file);
  if (!profile.empty()) WriteLn("Profile  : " + profile);

  // Held in named variables because the loop below passes the same pointers again.
  std::u16string wideFile = Wide(file);
  std::u16string wideProfile = Wide(profile);
  std::u16string json(kValidationBufferLen, u'\0');
  int32_t result = SBOM_ValidateFile(wideFile.c_str(), wideProfile.c_str(), json.data(), int32_t(json.size()));
  // The export answers the error count, not the length of its text, so a text that fills the buffer may have
  // been cut: it is fetched again with a larger buffer until it fits.
  while (result >= 0 && FillsBuffer(json) && json.size() < size_t(kMaxValidationBufferLen)) {
    // Grows from 65536 to 262144, 1048576 and so on up to the maximum, where the loop ends and the
    // text is printed as it came. assign also refills the buffer with nulls, which FillsBuffer
    // depends on.
    json.assign(std::min<size_t>(json.size() * 4, kMaxValidationBufferLen), u'\0');
    GHeldLines.clear();
    SBOM_SetLogCallback(HoldLog);
    result = SBOM_ValidateFile(wideFile.c_str(), wideProfile.c_str(), json.data(), int32_t(json.size()));
    SBOM_SetLogCallback(ConsoleLog);
    if (result < 0)
      for (const std::string& line : GHeldLines) WriteLn(line);
  }
  if (result < 0) {
    WriteLn("Error: SBOM_ValidateFile returned " + rtl::IntToStr(result));
    return 1;
  }
  WriteLn(BufferText(json));
  WriteLn(result != 0 ? rtl::Format("Validation: %d error(s).", result) : std::string("Validation: no errors."));
  return result;
}

// Checks the options and paths first, then prints the settings, and only then hands the folders
// and the project to the engine. A non-zero engine code is passed on unchanged for ExitStatus to
// convert.
int64_t Generate(const TParams& params) {
  std::string project = GetOption(params, "project");
  if (project.empty()) {
    WriteLn("Error: missing required option -project=<file>");
    WriteLn();
    WriteInvencaUsage();
    return 1;
  }
  project = FullPath(project);
  if (!rtl::FileExists(project)) {
    WriteLn("Error: Project file not found: " + project);
    return 1;
  }
  std::string platform = GetOption(params, "platform", "Win32");
  std::string config = GetOption(params, "config", "Release");
  std::string extModules = GetOption(params, "extmodules");
  std::string virtualSboms = GetOption(params, "vsbom");
  // The first folder that fails ends the checks, so a single error line is printed.
  if (!CheckDirOption("extmodules", extModules) || !CheckDirOption("vsbom", virtualSboms)) return 1;

  WriteLn("Engine   : v" + GetEngineVersion());
  WriteLn("Project  : " + project);
  WriteLn("Platform : " + platform);
  WriteLn("Config   : " + config);
  if (!extModules.empty()) WriteLn("ExtMods  : " + extModules);
  if (!virtualSboms.empty()) WriteLn("VSBOMs   : " + virtualSboms);

  // Cleared before the callback is installed, so a reason can come only from this run.
  GGenerationReason.clear();
  SBOM_SetLogCallback(GenerationLog);
  // The temporaries from Wide last until the call returns, so the pointers hold only that long. An
  // option that was not given arrives as an empty text, not as null.
  SBOM_SetPaths(Wide(extModules).c_str(), Wide(virtualSboms).c_str());
  std::u16string sbomPath(kSbomPathBufferLen, u'\0');
  int32_t result = SBOM_GenerateFromProject(Wide(project).c_str(), Wide(platform).c_str(), Wide(config).c_str(),
                                            sbomPath.data(), kSbomPathBufferLen);
  if (result != 0) {
    WriteLn("Error: SBOM_GenerateFromProject returned " + rtl::IntToStr(result) +
            (GGenerationReason.empty() ? std::string() : " - " + GGenerationReason));
    return result;
  }
  std::string sbomFile = BufferText(sbomPath);
  WriteLn("SBOM file: " + sbomFile);
  // A result of 0 is not enough: the file must exist at the path the engine answered.
  if (!rtl::FileExists(sbomFile)) {
    WriteLn("Error: SBOM file was not created.");
    return 1;
  }
  WriteLn("Done.");
  return 0;
}

}  // namespace

void WriteInvencaUsage() {
  WriteLn("Invenca v" + GetProgramVersion() + " (engine v" + GetEngineVersion() +
          ") - CycloneDX SBOM Generator for Delphi Projects");
  static const char* const kLines[] = {
      "",
      "Usage:",
      "  Invenca -project=<path\\project.dproj> [options]",
      "",
      "Options (key=value; -key:value and /key=value are also accepted):",
      "  -project=<file>       Path to the Delphi project file (.dproj), required",
      "  -platform=<name>      Target platform (default: Win32)",
      "  -config=<name>        Build configuration (default: Release)",
      "  -extmodules=<dir>     Override the ExternalModules directory",
      "                        (default: %APPDATA%\\Valdrik Systems\\ZANT SBOM\\ExternalModules)",
      "  -vsbom=<dir>          Override the VirtualSBOM directory",
      "                        (default: %APPDATA%\\Valdrik Systems\\ZANT SBOM\\VirtualSBOM)",
      "",
      "Validating an existing SBOM (instead of generating one):",
      "  -validate=<file>      Check a .cdx.json locally, no network access",
      "  -profile=<name>       cyclonedx (default) or bsi (adds BSI TR-03183-2)",
      "                        Exit code = number of errors, so a build can stop on it.",
      "",
      "All SBOM metadata (name, version, description, license, supplier, etc.)",
      "is read from the project settings stored in the .dproj file.",
      "Use the IDE plugin to configure these settings under Zant > SBOM > Project Settings.",
      "",
      "Examples:",
      "  Invenca -project=MyApp.dproj",
      "  Invenca -project=MyApp.dproj -platform=Win64",
      "  Invenca -project=MyApp.dproj -platform=Win32 -config=Debug",
      "  Invenca -validate=Win32\\Release\\MyApp.cdx.json",
      "  Invenca -validate=Win32\\Release\\MyApp.cdx.json -profile=bsi",
      "  Invenca -project=MyApp.dproj -extmodules=.\\sbom\\ExternalModules -vsbom=.\\sbom\\VirtualSBOM",
  };
  for (const char* line : kLines) WriteLn(line);
}

int RunInvenca(const TParams& params) {
  try {
    if (WantsUsage(params)) {
      WriteInvencaUsage();
      return 0;
    }
    std::string validate = GetOption(params, "validate");
    // "-validate" without a value gives an empty text and falls through to Generate. With a value,
    // validation wins and -project is ignored.
    if (!validate.empty()) {
      SBOM_SetLogCallback(ConsoleLog);
      return ExitStatus(Validate(params, validate));
    }
    return ExitStatus(Generate(params));
  } catch (const std::exception& e) {
    WriteLn(std::string("Error: ") + e.what());
  } catch (...) {
    WriteLn("Error: unknown error");
  }
  return 1;
}

}  // namespace zant::sbom::cli
