// Invenca: the console program; everything but reading the command line lives in SBOM.Invenca.
#include "SBOM.Invenca.h"

int main(int argc, char** argv) { return zant::sbom::cli::RunInvenca(zant::sbom::cli::ParamsFromArgv(argc, argv)); }
