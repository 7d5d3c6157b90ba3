// TVirtualSBOMIndex: the user's virtual SBOMs (CycloneDX files standing in for packages without an SBOM), found by
// file name or by the purl of their main component.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zant::sbom {

struct TVirtualSBOMEntry {
  std::string FilePath;
  std::string ComponentName;                // metadata.component.name, empty when missing
  std::string Purl;                         // metadata.component.purl, empty when missing
  std::vector<std::string> ComponentNames;  // the non-empty names of "components", in document order
};

// A snapshot of one folder taken at creation. Never raises: a missing folder gives an empty index silently, one
// that cannot be listed an empty index and a log line; a file that cannot be read or parsed is still an entry
// (with what was read) and is still found by its file name.
class TVirtualSBOMIndex {
 public:
  explicit TVirtualSBOMIndex(const std::string& ADirectory);

  // The file named APackageName + ".cdx.json", letters A to Z compared ignoring case.
  bool FindByName(const std::string& APackageName, std::string& AFilePath) const;
  // The first listed file whose main component's purl equals APurl up to the first "@" (A to Z ignoring case).
  bool FindByPurl(const std::string& APurl, std::string& AFilePath) const;
  const std::vector<TVirtualSBOMEntry>& Entries() const { return FEntries; }

 private:
  std::vector<TVirtualSBOMEntry> FEntries;
  std::unordered_map<std::string, size_t> FByName;
  std::unordered_map<std::string, size_t> FByPurlBase;
};

// The files of the folder (not its sub-folders) whose names end in ".cdx.json" ignoring case, as full paths,
// sorted by name ignoring case: the file system's own order differs between systems, and "the first one listed"
// must be the same in every run. Raises EInOutError when the folder cannot be listed.
std::vector<std::string> ListCdxJsonFiles(const std::string& folder);

}  // namespace zant::sbom
