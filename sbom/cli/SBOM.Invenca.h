// Invenca: generates the CycloneDX SBOM of a Delphi project, or validates an SBOM file, through the engine.
#pragma once

#include <cstdint>

#include "SBOM.CLIUtils.h"

namespace zant::sbom::cli {

// Room for any path the engine can answer with: a path the system can open is shorter than PATH_MAX (4096
// bytes), and this also holds the longest path Windows allows.
inline constexpr int32_t kSbomPathBufferLen = 32768;
// The first buffer for the validation result; a result that fills it is fetched again with a larger one.
inline constexpr int32_t kValidationBufferLen = 65536;
inline constexpr int32_t kMaxValidationBufferLen = 1 << 30;

// Runs the program on its parameters, printing to standard output, and answers the process exit status:
// 0 on success or after the usage text, 1 for the program's own errors, the engine's code for a failed
// generation, the number of errors after a validation (all through ExitStatus).
int RunInvenca(const TParams& params);

void WriteInvencaUsage();

}  // namespace zant::sbom::cli
