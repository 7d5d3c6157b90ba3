// The PE import scanner: the libraries a build output imports, read by the configured reader and then located,
// described and classified; and the version information of PE files.
#pragma once

#include <string>

#include "Packages.h"

namespace zant::sbom {

class TDLLList;

// Clears the list, reads the file's imports with the reader "peScanMethod" of config.json names ("memmap", the
// default, ignoring case; anything else runs tdump), then locates, describes and classifies the libraries. A
// missing file is logged and leaves the list empty, without the later steps.
void ScanImports(const std::string& AFileName, const std::string& AOutputDir, const std::string& APlatform,
                 TDLLList& AList);

// The VS_VERSIONINFO block of a file: a PE file's RT_VERSION resource, or the version resource of a module this
// suite built; false when there is none, it cannot be read, or it is not a well-formed block.
bool GetFileVersionBlock(const std::string& fileName, std::string& block);
// "\StringFileInfo\<language><code page>\" of the block's first translation; empty without a translation table.
std::string VersionStringTable(const std::string& block);
// The file version of the block's fixed information as "%d.%d.%d.%d"; empty without one.
std::string FixedFileVersionText(const std::string& block);

// The analysis steps with the import scan of the output file.
class TPEScannerSteps : public TPackageSteps {
 public:
  void ScanImports(TProject& project, const std::string& platform) override;
};

}  // namespace zant::sbom
