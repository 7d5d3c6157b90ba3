// The libraries an output file imports: found on disk, described by their version resources and sorted into the
// categories that decide which of them the SBOM lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rtl/Json.h"

namespace zant::sbom {

class TPackage;

enum TDLLCategory : uint8_t { dcUnknown, dcWindows, dcDelphi, dcProject, dcThirdParty, dcExternalModule };

class TDLLInfo {
 public:
  TDLLInfo(const std::string& ADLLName, bool ADelayed);

  const std::string& DLLName() const { return FDLLName; }
  const std::string& FilePath() const { return FFilePath; }
  // Where the version information and the hashes are read from: the file that was found.
  const std::string& ReadPath() const { return FReadPath; }
  bool Delayed() const { return FDelayed; }
  const std::string& CompanyName() const { return FCompanyName; }
  const std::string& ProductName() const { return FProductName; }
  const std::string& FileVersion() const { return FFileVersion; }
  const std::string& Copyright() const { return FCopyright; }
  TDLLCategory Category() const { return FCategory; }
  // The virtual SBOM component or external module that claimed the library.
  const std::string& PackageName() const { return FPackageName; }
  TPackage* Package() const { return FPackage; }

  // Sets the read path too.
  void SetFilePath(const std::string& value);
  void SetCompanyName(const std::string& value) { FCompanyName = value; }
  void SetProductName(const std::string& value) { FProductName = value; }
  void SetFileVersion(const std::string& value) { FFileVersion = value; }
  void SetCopyright(const std::string& value) { FCopyright = value; }
  void SetCategory(TDLLCategory value) { FCategory = value; }
  void SetPackageName(const std::string& value) { FPackageName = value; }
  void SetPackage(TPackage* value) { FPackage = value; }

  // The library's item of the ".sbomdata" file.
  rtl::TJson ToJson() const;

 private:
  std::string FDLLName;
  std::string FFilePath;
  std::string FReadPath;
  bool FDelayed = false;
  std::string FCompanyName;
  std::string FProductName;
  std::string FFileVersion;
  std::string FCopyright;
  TDLLCategory FCategory = dcUnknown;
  std::string FPackageName;
  TPackage* FPackage = nullptr;  // not owned; nothing in the engine sets it
};

// Each library once, whatever the letter case of its imports, kept in the order of the first import so that the
// SBOM lists its libraries alike in every run.
class TDLLList {
 public:
  void Clear();
  size_t Count() const { return FItems.size(); }
  auto begin() { return FItems.begin(); }
  auto end() { return FItems.end(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }
  // The library whose lower-case name is the lower-case key; nullptr when there is none.
  TDLLInfo* Find(std::string_view name);
  const TDLLInfo* Find(std::string_view name) const;
  // Appends the library unless one of the same name (ignoring case) is there; returns the one in the list.
  TDLLInfo& Add(TDLLInfo info);

  // A name without an extension gets ".dll"; the first import of a name keeps its letter case and delayed flag.
  void AddImport(const std::string& ADLLName, bool ADelayed);
  // Looks for every library in the output folder, the system folder, the IDE's folders and the PATH, in this
  // order. A name that is not a plain file name is looked up nowhere, and a PATH entry that is quoted or holds
  // characters no path may hold is skipped; both are logged.
  void ResolvePaths(const std::string& AOutputDir, const std::string& APlatform);
  // CompanyName, ProductName, FileVersion and LegalCopyright of every library that was found.
  void ReadVersionInfos();
  // Sorts the libraries into their categories, lets virtual SBOMs and then external modules claim them, and logs
  // the libraries that count as part of the project.
  void Classify(const std::string& AOutputDir);
  void TryMatchVirtualSBOMs();
  void TryMatchExternalModules();
  void LogProjectDlls();

  // The folders ResolvePaths looks in, in order (for the platform and the environment of now).
  static std::vector<std::string> SearchFolders(const std::string& AOutputDir, const std::string& APlatform);

 private:
  std::vector<TDLLInfo> FItems;
  std::unordered_map<std::string, size_t> FKeys;  // lower-case name -> index in FItems
};

}  // namespace zant::sbom
