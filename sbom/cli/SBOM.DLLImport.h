// The engine exports the console programs import from Zant_SBOM_Engine.dll when they load.
#pragma once

#include <cstdint>

#include "rtl/Platform.h"

extern "C" {
// Receives one log line as a null-terminated UTF-16 text, valid only during the call.
using TSBOMLogProc = void (*)(const char16_t* text);

// Each copies its answer text into the caller's buffer with at most len - 1 characters and a terminating null.
ZANT_EXPORT int32_t SBOM_GenerateFromProject(const char16_t* ProjectFile, const char16_t* Platform,
                                             const char16_t* Config, char16_t* OutSbomPath, int32_t OutLen);
ZANT_EXPORT int32_t SBOM_GenerateReport(const char16_t* SbomFile, const char16_t* OutPdf);
ZANT_EXPORT int32_t SBOM_ValidateFile(const char16_t* SbomFile, const char16_t* Profile, char16_t* OutJson,
                                      int32_t OutLen);
ZANT_EXPORT int32_t SBOM_GetVersion(char16_t* Buf, int32_t Len);
ZANT_EXPORT void SBOM_SetLogCallback(TSBOMLogProc Proc);
ZANT_EXPORT void SBOM_SetPaths(const char16_t* ExtModulesDir, const char16_t* VirtualSBOMDir);
}
