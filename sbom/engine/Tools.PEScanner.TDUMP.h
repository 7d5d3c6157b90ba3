// The tdump reader: the IDE's tdump.exe run on a PE file, its "IMPORT:" and delayed-import lines read back.
#pragma once

#include <string>

namespace zant::sbom {

class TDLLList;

// Runs <IDE root>/bin/tdump.exe -em on the file (120 s at most) and adds the libraries its output names. Every
// reason for finding nothing is logged. Never raises.
void ReadImportsTdump(const std::string& AFileName, TDLLList& AList);

}  // namespace zant::sbom
