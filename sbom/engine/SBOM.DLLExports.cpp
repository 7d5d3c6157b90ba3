// The exports: thin frames that turn every failure into a result code and a log line.
#include "SBOM.DLLExports.h"

#include <algorithm>
#include <exception>

#include "Project.h"
#include "Tools.global.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::sbom {

// Lets C callers run the engine through plain functions that take UTF-16 text and answer with
// numbers instead of exceptions. Arguments become UTF-8 strings first, and texts go back through
// buffers the caller owns, under one shared length rule. Reports and validation are reached
// through the hook pointers, which start as null and must be set before those calls can do their
// work. Where one try block lies inside another, the inner handler logs the exception's own text,
// and the outer one takes whatever is left, including a throw from the inner handler.
TSBOMReportHook SBOMReportHook = nullptr;
TSBOMReportToHook WriteSBOMReportLoggedHook = nullptr;
TSBOMValidateHook SBOMValidateHook = nullptr;

void CopyToOutBuffer(std::string_view text, char16_t* buffer, int32_t len) {
  if (!buffer || len <= 0) return;
  // The text is converted before it is cut because len counts UTF-16 units, not the bytes of the
  // UTF-8 source.
  std::u16string wide = rtl::Utf8ToUtf16(text);
  // One place is kept for the null: with len 4, "sbom" gives count 3, so the buffer ends up as
  // "sbo" and the null. A len of 1 leaves room for the null alone.
  size_t count = std::min(wide.size(), size_t(len) - 1);
  std::copy_n(wide.data(), count, buffer);
  buffer[count] = u'\0';
}

namespace {

// Null and empty text both come out as an empty string, so the exports need a single empty() test
// for a missing argument.
std::string Arg(const char16_t* text) {
  return text ? rtl::Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

// The dynamic_cast finds an rtl::Exception behind the base reference and takes its own class name;
// the other standard exceptions share one word in the log.
std::string ClassNameOf(const std::exception& e) {
  if (const auto* rtlError = dynamic_cast<const rtl::Exception*>(&e)) return rtlError->ClassName();
  return "Exception";
}

// Failures are negative to keep them apart from the error count that SBOM_ValidateFile returns,
// where 0 or more means the check ran. Callers compare these numbers, so an existing value must
// keep its meaning.
enum : int32_t {
  kSuccess = 0,
  kFileNotFound = -1,
  kFailed = -3,
  kNoInput = -4,
  kNoReportWriter = -5,
  kCppRefused = -6,
};

}  // namespace

}  // namespace zant::sbom

using namespace zant::sbom;

int32_t SBOM_GenerateFromProject(const char16_t* ProjectFile, const char16_t* Platform, const char16_t* Config,
                                 char16_t* OutSbomPath, int32_t OutLen) {
  try {
    // This conversion lies outside the inner try, so a throw here ends in the outer handler and
    // its "unknown error" line.
    std::string file = Arg(ProjectFile);
    if (file.empty()) return kNoInput;
    try {
      if (!rtl::FileExists(file)) {
        LogLine("SBOM_GenerateFromProject: Project file not found: " + file);
        return kFileNotFound;
      }
      // Refused before a TProject exists, so a C++ project gets its own code and none of the
      // project work below is started.
      if (IsCppProject(file)) {
        LogLine("SBOM_GenerateFromProject: C++Builder projects (.cbproj) are not supported yet - classification "
                "and packages for C++ pending (A0084/A0085): " +
                file);
        return kCppRefused;
      }
      std::string platform = Arg(Platform);
      // Null or empty arguments select Win32 and Release; other texts are passed on as they came.
      if (platform.empty()) platform = "Win32";
      std::string config = Arg(Config);
      if (config.empty()) config = "Release";
      TProject project(file, true);
      project.AfterCompile(platform, config);
      std::string sbomFile = project.SBOMFile();
      // The path goes out before the outcome is known, so a caller that gets kFailed from one of
      // the checks below still learns which file was meant.
      CopyToOutBuffer(sbomFile, OutSbomPath, OutLen);
      // An SBOM file left by an earlier run proves nothing: only one written by this call counts, and only
      // together with its report. The last line says why a call failed, so a console caller can end with it.
      if (!project.SBOMEnabled()) {
        // Tested ahead of SBOMWritten, so that an SBOM that is switched off is logged with its
        // reason and not as a file that could not be written.
        LogLine("SBOM_GenerateFromProject: no SBOM written - " + SbomOffReason(file));
        return kFailed;
      }
      if (!project.SBOMWritten() || !rtl::FileExists(sbomFile)) {
        LogLine("SBOM_GenerateFromProject: the SBOM file could not be written: " + sbomFile);
        return kFailed;
      }
      if (project.ReportFailed()) {
        LogLine("SBOM_GenerateFromProject: the SBOM was written, but its report failed: " + sbomFile);
        return kFailed;
      }
      return kSuccess;
    } catch (const std::exception& e) {
      LogLine("SBOM_GenerateFromProject: " + ClassNameOf(e) + " - " + e.what());
      return kFailed;
    }
  } catch (...) {
    LogLine("SBOM_GenerateFromProject: Exception - unknown error");
    return kFailed;
  }
}

int32_t SBOM_GenerateReport(const char16_t* SbomFile, const char16_t* OutPdf) {
  try {
    std::string file = Arg(SbomFile);
    if (file.empty()) return kNoInput;
    try {
      // The order of the tests decides the code: a missing file answers kFileNotFound even when no
      // report writer is installed.
      if (!rtl::FileExists(file)) return kFileNotFound;
      if (!SBOMReportHook) return kNoReportWriter;
      std::string pdf = Arg(OutPdf);
      // Without a target the first hook picks the place of the PDF itself; a named target needs
      // the second hook, and both must be set for that path.
      if (pdf.empty()) {
        SBOMReportHook(file);
      } else if (WriteSBOMReportLoggedHook) {
        WriteSBOMReportLoggedHook(file, pdf);
      } else {
        return kNoReportWriter;
      }
      return kSuccess;
    } catch (const std::exception& e) {
      LogLine("SBOM_GenerateReport: " + ClassNameOf(e) + " - " + e.what());
      return kFailed;
    }
  } catch (...) {
    LogLine("SBOM_GenerateReport: Exception - unknown error");
    return kFailed;
  }
}

// Answers the validator's error count, so 0 means no error findings, while negative values are the
// result codes above.
int32_t SBOM_ValidateFile(const char16_t* SbomFile, const char16_t* Profile, char16_t* OutJson, int32_t OutLen) {
  try {
    std::string file = rtl::Trim(Arg(SbomFile));
    if (file.empty()) return kNoInput;
    try {
      if (!rtl::FileExists(file)) {
        LogLine("SBOM_ValidateFile: file not found: " + file);
        return kFileNotFound;
      }
      std::string profile = rtl::LowerCase(rtl::Trim(Arg(Profile)));
      // Two spellings select the BSI profile after trimming and lower-casing, so " BSI " works
      // too; another text, or none, leaves it off.
      bool bsi = profile == "bsi" || profile == "tr-03183-2";
      rtl::TJson document;
      // Text that does not parse, or parses to something like an array, is not a failure of the
      // call: the hook gets nullptr and reports it as a finding.
      bool isObject = rtl::JsonTryParse(rtl::ReadFileText(file), document) && document.is_object();
      // Thrown rather than returned, so that the handlers below log it and answer kFailed.
      if (!SBOMValidateHook) throw rtl::EInvalidOperation("no validator is bound");
      rtl::TJson result;
      std::string summary;
      int32_t errors = SBOMValidateHook(isObject ? &document : nullptr, bsi, result, summary);
      if (OutJson) CopyToOutBuffer(rtl::JsonToString(result, true), OutJson, OutLen);
      if (isObject)
        LogLine(rtl::Format("SBOM_ValidateFile: %s -> %s", rtl::ExtractFileName(file), summary));
      else
        LogLine("SBOM_ValidateFile: not a JSON object: " + file);
      return errors;
    } catch (const std::exception& e) {
      LogLine(std::string("SBOM_ValidateFile failed: ") + e.what());
      return kFailed;
    }
  } catch (...) {
    LogLine("SBOM_ValidateFile failed: unknown error");
    return kFailed;
  }
}

int32_t SBOM_GetVersion(char16_t* Buf, int32_t Len) {
  try {
    std::string version = GetOwnFileVersion();
    if (version.empty()) version = "0.0.0.0";
    if (Buf) CopyToOutBuffer(version, Buf, Len);
    return int32_t(rtl::Utf16Length(version));
  } catch (...) {
    return kFailed;
  }
}

void SBOM_SetLogCallback(TSBOMLogCallback Proc) { SetLogCallback(Proc); }

// There is no result code to carry a failure, so exceptions are swallowed here to keep them from
// crossing the C boundary. Null arguments arrive at SetPathOverrides as empty strings.
void SBOM_SetPaths(const char16_t* ExtModulesDir, const char16_t* VirtualSBOMDir) {
  try {
    SetPathOverrides(Arg(ExtModulesDir), Arg(VirtualSBOMDir));
  } catch (...) {
  }
}
