// Tallyprint: writes the PDF report of a CycloneDX SBOM file through the engine.
#pragma once

#include "SBOM.CLIUtils.h"

namespace zant::sbom::cli {

// Runs the program on its parameters, printing to standard output, and answers the process exit status:
// 0 on success or after the usage text, 1 for the program's own errors, else the engine's code (through
// ExitStatus).
int RunTallyprint(const TParams& params);

void WriteTallyprintUsage();

}  // namespace zant::sbom::cli
