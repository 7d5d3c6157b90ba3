// The units named by the linker's detailed map file, each with the file found for it on the search paths.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Project.Analysis.h"
#include "Tools.global.h"
#include "rtl/Json.h"

namespace zant::sbom {

class TPackage;

class TModuleInfo {
 public:
  TModuleInfo(const std::string& aModule, const std::string& aFilePath);

  const std::string& ModuleName() const { return FModuleName; }
  const std::string& FilePath() const { return FFilePath; }
  // Archive members, sorted ignoring case, each once.
  const std::vector<std::string>& Members() const { return FMembers; }
  bool IsArchive() const { return !FMembers.empty(); }
  bool Found() const { return !FFilePath.empty(); }
  // Not owned; set by the package scan.
  TPackage* Package() const { return FPackage; }
  void SetPackage(TPackage* package) { FPackage = package; }
  // An empty name is ignored, as is one already there in another letter case.
  void AddMember(const std::string& aMember);
  // The module's data-file object; "packageName" and "packageType" once the package scan assigned it.
  rtl::TJson ToJson() const;

 private:
  std::string FModuleName;
  std::string FFilePath;
  TPackage* FPackage = nullptr;
  std::vector<std::string> FMembers;
};

// The modules in the order the map names them, so every run lists them alike; keys compared ignoring case.
class TModuleList {
 public:
  TModuleList() = default;
  TModuleList(const TModuleList&) = delete;
  TModuleList& operator=(const TModuleList&) = delete;

  // Folders to look for unit files in, in priority order; the caller fills it.
  TPathList SearchPaths;

  // Replaces the list with the units of the map's segment table. A missing or unreadable map leaves it empty with a
  // log line; a damaged or truncated one gives the units of the segment lines it holds (none without the table's
  // heading). Never raises.
  void LoadFromMap(const std::string& MapFile, TProjectKind aKind);

  void Clear();
  size_t Count() const { return FItems.size(); }
  const std::vector<std::unique_ptr<TModuleInfo>>& Items() const { return FItems; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }
  // The module under the key (unit name, or the C++ file name), ignoring case; nullptr when there is none.
  TModuleInfo* Find(std::string_view key) const;

 private:
  TModuleInfo& Add(const std::string& key, std::unique_ptr<TModuleInfo> module);
  void BuildFileIndex();
  std::string FindFile(const std::string& name) const;
  // The unit names of the table, each once, in the order of first appearance.
  void LoadDelphiModules(const std::vector<std::string>& names);
  void LoadIlinkModules(const std::vector<std::string_view>& lines);

  std::vector<std::unique_ptr<TModuleInfo>> FItems;
  std::unordered_map<std::string, size_t> FKeys;  // lower-cased key -> index in FItems
  std::unordered_map<std::string, std::string> FFileIndex;
};

// The unit name of a Delphi segment line: after the first "M=" up to the next blank; empty without "M=".
std::string_view ExtractModuleName(std::string_view line);
// A C++ linker segment line: its file and, for "library|object", the archive member; false when it names none.
bool ParseSegmentLine(std::string_view line, std::string& file, std::string& member);

}  // namespace zant::sbom
