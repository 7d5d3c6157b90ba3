// The menu command "New SBOM File...": asks for a file name and writes a new, empty CycloneDX SBOM there, which
// opens in the IDE's SBOM editor.
#pragma once

namespace zant::sbom {

void CreateNewSBOMFile();

}  // namespace zant::sbom
