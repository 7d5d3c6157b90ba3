// The libraries an output file imports, with what the SBOM says about each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zant::sbom {

enum TDLLCategory : uint8_t { dcUnknown, dcWindows, dcDelphi, dcProject, dcThirdParty, dcExternalModule };

struct TDLLInfo {
  std::string DLLName;      // file name as imported
  std::string ReadPath;     // where the file was found, empty when it was not
  std::string FileVersion;
  std::string CompanyName;
  std::string Copyright;
  std::string PackageName;  // the virtual SBOM or external module that claims it
  TDLLCategory Category = dcUnknown;
};

// Kept in import order; the writer lists components and dependencies in this order.
using TDLLList = std::vector<TDLLInfo>;

}  // namespace zant::sbom
