// The engine library's six exports and the hooks the report and validation units install.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Tools.LOG.h"
#include "rtl/Json.h"
#include "rtl/Platform.h"

namespace zant::sbom {

// Writes the PDF report beside an SBOM file; set by the report unit.
using TSBOMReportHook = void (*)(const std::string& sbomFile);
// Writes the report of sbomFile to pdfFile, logging its own failure line.
using TSBOMReportToHook = void (*)(const std::string& sbomFile, const std::string& pdfFile);
extern TSBOMReportHook SBOMReportHook;
extern TSBOMReportToHook WriteSBOMReportLoggedHook;

// Runs the checks of one document (nullptr: the file was no JSON object) and answers the number of error
// findings, the result object and its summary line; set by the validation unit.
using TSBOMValidateHook = int32_t (*)(const rtl::TJson* document, bool bsiProfile, rtl::TJson& resultJson,
                                      std::string& summary);
extern TSBOMValidateHook SBOMValidateHook;

// The buffer rule of every export: nothing for a null buffer or a length of 0 or less, else at most len - 1
// UTF-16 units and always a terminating null.
void CopyToOutBuffer(std::string_view text, char16_t* buffer, int32_t len);

}  // namespace zant::sbom

extern "C" {
ZANT_EXPORT int32_t SBOM_GenerateFromProject(const char16_t* ProjectFile, const char16_t* Platform,
                                             const char16_t* Config, char16_t* OutSbomPath, int32_t OutLen);
ZANT_EXPORT int32_t SBOM_GenerateReport(const char16_t* SbomFile, const char16_t* OutPdf);
ZANT_EXPORT int32_t SBOM_ValidateFile(const char16_t* SbomFile, const char16_t* Profile, char16_t* OutJson,
                                      int32_t OutLen);
ZANT_EXPORT int32_t SBOM_GetVersion(char16_t* Buf, int32_t Len);
ZANT_EXPORT void SBOM_SetLogCallback(zant::sbom::TSBOMLogCallback Proc);
ZANT_EXPORT void SBOM_SetPaths(const char16_t* ExtModulesDir, const char16_t* VirtualSBOMDir);
}
