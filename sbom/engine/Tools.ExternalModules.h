// The catalogue of external modules: a module SBOM and its ".meta.json" file list per module, in the per-user
// ExternalModules folder.
#pragma once

#include <string>
#include <vector>

namespace zant::sbom {

struct TExternalModule {
  std::string CdxFile;
  std::string MetaFile;  // derived, whether or not it exists
  std::string Name;
  std::string Version;
  std::string Purl;
  std::vector<std::string> Files;
};

// Why the name cannot name a module's files in the ExternalModules folder ("" when it can): a folder separator,
// "." or "..", a drive or stream colon, or a device name that Windows would open instead of a file.
std::string ExternalModuleNameError(const std::string& name);
// X.cdx.json (any case) gives X.meta.json; any other path gets ".meta.json" appended.
std::string MetaFileNameFor(const std::string& cdxFile);
// The companion's "files" strings; empty for a missing file or text that is not JSON. A read error is logged and
// keeps what was read.
std::vector<std::string> ReadModuleMeta(const std::string& metaFile);
// One module per "*.cdx.json" file at the folder's top level, sorted by file name; an unreadable module SBOM is
// logged and still listed under its file name.
std::vector<TExternalModule> ListExternalModules();
// {"module", "files"} through a temporary file, creating the folder first.
void WriteModuleMeta(const std::string& metaFile, const std::string& moduleName, const std::vector<std::string>& files);

}  // namespace zant::sbom
