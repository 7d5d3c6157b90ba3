// Tallyprint: the console program; everything but reading the command line lives in SBOM.Tallyprint.
#include "SBOM.Tallyprint.h"

int main(int argc, char** argv) { return zant::sbom::cli::RunTallyprint(zant::sbom::cli::ParamsFromArgv(argc, argv)); }
