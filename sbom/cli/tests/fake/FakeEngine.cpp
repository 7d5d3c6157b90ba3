// A stand-in for Zant_SBOM_Engine.dll in the console programs' tests: the same exports, each recording its call
// and answering as the test's script says.
//
// ZANT_FAKE_ENGINE_SCRIPT names a JSON object with one optional member per export:
//   "SBOM_GetVersion":          {"text": "9.8.7.6", "result": <default: the text's length>}
//   "SBOM_GenerateFromProject": {"result": 0, "path": "<copied into the buffer>", "create": <write that file>}
//   "SBOM_ValidateFile":        {"result": 3, "json": "<copied into the buffer>"}
//   "SBOM_GenerateReport":      {"result": 0, "create": <write OutPdf, or the SBOM path with ".pdf">}
// and in each "log": lines sent to the log callback during the call. A missing member answers 0 and empty texts.
// ZANT_FAKE_ENGINE_CALLS names a file that gets one JSON object per call, appended as the call happens.
// Without FAKE_ENGINE_WITHOUT_VALIDATE / FAKE_ENGINE_WITHOUT_REPORT the build has all six exports.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SBOM.DLLImport.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace {

TSBOMLogProc GLogProc = nullptr;

rtl::TJson Text(const char16_t* text) {
  if (!text) return nullptr;
  return rtl::Utf16ToUtf8(text);
}

bool ZeroFilled(const char16_t* buffer, int32_t len) {
  return buffer && len > 0 && std::all_of(buffer, buffer + len, [](char16_t c) { return c == u'\0'; });
}

rtl::TJson Answer(const char* name) {
  const char* script = std::getenv("ZANT_FAKE_ENGINE_SCRIPT");
  if (!script || !rtl::FileExists(script)) return rtl::TJson::object();
  rtl::TJson all = rtl::JsonLoadFile(script);
  return rtl::JsonGetObject(all, name);
}

void Record(rtl::TJson call) {
  const char* calls = std::getenv("ZANT_FAKE_ENGINE_CALLS");
  if (!calls) return;
  std::string line = rtl::JsonToString(call) + "\n";
  if (FILE* f = std::fopen(calls, "a")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

void Log(const rtl::TJson& answer) {
  for (const auto& line : rtl::JsonGetArray(answer, "log")) {
    std::string text = line.get<std::string>();
    if (GLogProc) {
      std::u16string wide = rtl::Utf8ToUtf16(text);
      GLogProc(wide.c_str());
    } else {
      // Shows in the output when a program forgets to install its callback.
      std::printf("[no log callback] %s\n", text.c_str());
      std::fflush(stdout);
    }
  }
}

void CopyOut(const std::string& text, char16_t* buffer, int32_t len) {
  if (!buffer || len <= 0) return;
  std::u16string wide = rtl::Utf8ToUtf16(text);
  size_t count = std::min(wide.size(), size_t(len) - 1);
  std::copy_n(wide.data(), count, buffer);
  buffer[count] = u'\0';
}

int32_t Result(const rtl::TJson& answer) { return int32_t(rtl::JsonGetInt(answer, "result", 0)); }

}  // namespace

extern "C" {

int32_t SBOM_GetVersion(char16_t* Buf, int32_t Len) {
  Record({{"call", "SBOM_GetVersion"}, {"len", Len}, {"zeroed", ZeroFilled(Buf, Len)}});
  rtl::TJson answer = Answer("SBOM_GetVersion");
  std::string text = rtl::JsonGetStr(answer, "text");
  CopyOut(text, Buf, Len);
  return int32_t(rtl::JsonGetInt(answer, "result", int64_t(rtl::Utf16Length(text))));
}

void SBOM_SetLogCallback(TSBOMLogProc Proc) {
  Record({{"call", "SBOM_SetLogCallback"}, {"proc", Proc != nullptr}});
  GLogProc = Proc;
}

void SBOM_SetPaths(const char16_t* ExtModulesDir, const char16_t* VirtualSBOMDir) {
  Record({{"call", "SBOM_SetPaths"}, {"extModulesDir", Text(ExtModulesDir)}, {"virtualSBOMDir", Text(VirtualSBOMDir)}});
}

int32_t SBOM_GenerateFromProject(const char16_t* ProjectFile, const char16_t* Platform, const char16_t* Config,
                                 char16_t* OutSbomPath, int32_t OutLen) {
  Record({{"call", "SBOM_GenerateFromProject"},
          {"projectFile", Text(ProjectFile)},
          {"platform", Text(Platform)},
          {"config", Text(Config)},
          {"outLen", OutLen},
          {"zeroed", ZeroFilled(OutSbomPath, OutLen)}});
  rtl::TJson answer = Answer("SBOM_GenerateFromProject");
  Log(answer);
  std::string path = rtl::JsonGetStr(answer, "path");
  if (rtl::JsonGetBool(answer, "create")) rtl::WriteFileAtomic(path, "{}");
  CopyOut(path, OutSbomPath, OutLen);
  return Result(answer);
}

#ifndef FAKE_ENGINE_WITHOUT_VALIDATE
int32_t SBOM_ValidateFile(const char16_t* SbomFile, const char16_t* Profile, char16_t* OutJson, int32_t OutLen) {
  Record({{"call", "SBOM_ValidateFile"},
          {"sbomFile", Text(SbomFile)},
          {"profile", Text(Profile)},
          {"outLen", OutLen},
          {"zeroed", ZeroFilled(OutJson, OutLen)}});
  rtl::TJson answer = Answer("SBOM_ValidateFile");
  Log(answer);
  CopyOut(rtl::JsonGetStr(answer, "json"), OutJson, OutLen);
  return Result(answer);
}
#endif

#ifndef FAKE_ENGINE_WITHOUT_REPORT
int32_t SBOM_GenerateReport(const char16_t* SbomFile, const char16_t* OutPdf) {
  Record({{"call", "SBOM_GenerateReport"}, {"sbomFile", Text(SbomFile)}, {"outPdf", Text(OutPdf)}});
  rtl::TJson answer = Answer("SBOM_GenerateReport");
  Log(answer);
  if (rtl::JsonGetBool(answer, "create")) {
    std::string pdf =
        OutPdf && *OutPdf ? rtl::Utf16ToUtf8(OutPdf) : rtl::ChangeFileExt(rtl::Utf16ToUtf8(SbomFile), ".pdf");
    rtl::WriteFileAtomic(pdf, "%PDF-1.4\n");
  }
  return Result(answer);
}
#endif

}  // extern "C"
