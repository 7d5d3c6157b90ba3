// The packages a project's modules come from: the package model, its classification from the metadata sources of
// each package folder, the package scan over the module list, the packages' components in the SBOM, and the git
// reader of git packages.
#pragma once

#include <cstdint>
#include <map>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Project.Analysis.h"
#include "Tools.PathResolver.h"
#include "Tools.VirtualSBOM.h"
#include "Tools.global.h"
#include "rtl/Json.h"

namespace zant::sbom {

class TModuleList;
class TProject;

// Stored as its ordinal in the data file.
enum TSBOMPackageType : uint8_t {
  ptUnknown,
  ptProject,
  ptDelphi,
  ptGetIt,
  ptGIT,
  ptSmartSetup,
  ptCppRuntime,
  ptWindowsImportLib
};

enum TSBOMStatus : uint8_t { ssNoSBOM, ssHasSBOM, ssVirtualSBOM };

// A C++Builder import library's base name (exactly, or as a prefix) and the IDE source folder of its package.
struct TDelphiPackageSubsystem {
  const char* Name;
  const char* Sub;
  bool Exact;
};

class TPackage {
 public:
  // Classifies the package from its folder at once. A package without an SBOM of its own then looks for a virtual
  // SBOM in AVirtualSBOMs, or, when that is null, in an index of the virtual-SBOM folder made for this one look-up.
  // A metadata file that cannot be read or parsed is logged and the package is classified without it.
  TPackage(const std::string& ABasePath, const TVirtualSBOMIndex* AVirtualSBOMs);
  TPackage(const TPackage&) = delete;
  TPackage& operator=(const TPackage&) = delete;

  // APath lies inside the base folder (the base path and one delimiter begin it, ignoring case).
  bool Match(const std::string& APath) const;
  bool HasSBOM() const { return FSBOMStatus == ssHasSBOM || FSBOMStatus == ssVirtualSBOM; }

  const std::string& BasePath() const { return FBasePath; }
  const std::string& PackageName() const { return FPackageName; }
  TSBOMPackageType PackageType() const { return FPackageType; }
  const std::string& Version() const { return FVersion; }
  const std::string& Kind() const { return FKind; }
  TSBOMStatus SBOMStatus() const { return FSBOMStatus; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& value) { FDescription = value; }
  const std::string& Copyright() const { return FCopyright; }
  void SetCopyright(const std::string& value) { FCopyright = value; }
  const std::string& Namespace() const { return FNamespace; }
  void SetNamespace(const std::string& value) { FNamespace = value; }
  const std::string& License() const { return FLicense; }
  void SetLicense(const std::string& value) { FLicense = value; }
  const std::string& Publisher() const { return FPublisher; }
  void SetPublisher(const std::string& value) { FPublisher = value; }
  const TSBOMSupplier& Supplier() const { return FSupplier; }
  void SetSupplier(const TSBOMSupplier& value) { FSupplier = value; }
  const std::vector<TSBOMExternalRef>& ExternalRefs() const { return FExternalRefs; }
  void SetExternalRefs(const std::vector<TSBOMExternalRef>& value) { FExternalRefs = value; }
  // The purl read from an SBOM, else the one built from kind, namespace, name and version.
  std::string Purl() const { return GetPurl(); }

  void AddExternalRef(const std::string& ARefType, const std::string& AURL);
  void AddSupplierURL(const std::string& AURL);
  void AddSupplierContact(const std::string& AName, const std::string& AEmail);

  // The package item of the data file.
  rtl::TJson ToJson() const;
  // Appends this package's component, with bom-ref = its purl, to the array "components" of aSBOM (nothing when
  // there is no such array). AEvidence, when given, adds where this package's modules were found.
  void SBOMJsonAddPackage(rtl::TJson& aSBOM, bool ABsiProfile, const TModuleList* AEvidence) const;
  // The same with the bom-ref given (unique within the document).
  void SBOMJsonAddPackage(rtl::TJson& aSBOM, bool ABsiProfile, const TModuleList* AEvidence,
                          const std::string& ABomRef) const;
  // Writes an SBOM that describes this package alone: into the virtual-SBOM folder, named after the package (a
  // name that is not a plain file name is made one, so it never points elsewhere), or into the base folder, named
  // after the folder (nothing happens without a base folder).
  void CreatePackageSBOM(bool aVirtual) const;

 private:
  friend class TPackageList;

  std::string GetPurl() const;
  std::string LastFolderName() const;
  void Classify();
  void ResolveVirtualSBOM(const TVirtualSBOMIndex& index);

  // The base folder's entries, listed once for the steps that look for files in it.
  struct TFolderEntries {
    bool Listed = false;  // false: no such folder, or it could not be listed (Error says why)
    std::string Error;
    std::vector<std::string> Names;                  // sorted
    std::vector<std::filesystem::file_type> Types;  // per name, links followed
    static TFolderEntries Of(const std::string& AFolder);
    // The "*.cdx.json" files, as ListCdxJsonFiles gives them.
    std::vector<std::string> CdxJsonFiles(const std::string& AFolder) const;
    // The file of that name, found ignoring case as Windows would; empty when there is none.
    std::string File(const std::string& AFolder, const std::string& AName) const;
  };

  // Classification steps (each true when it classified the package) and their readers.
  bool TryClassifySBOMFile(const TFolderEntries& AEntries);
  bool ReadSBOMMetadata(const std::string& AFilePath);
  bool TryClassifyCppRuntime();
  void ReadCppRuntimeVersion();
  bool TryClassifyDelphiLibrary();
  void ReadDelphiLibraryVersion();
  bool TryReadPackageInfo(const TFolderEntries& AEntries);
  bool TryClassifyGetIt();
  bool TryReadTmsBuild(const TFolderEntries& AEntries);
  std::string ReadTmsVersionFile(const std::string& AFile) const;
  bool TryClassifyGit();
  bool TryReadGitPassive();
  bool TryReadGitActive();
  void ClassifyFallback();

  std::string FBasePath;
  TSBOMPackageType FPackageType = ptUnknown;
  TSBOMStatus FSBOMStatus = ssNoSBOM;
  std::string FPackageName;
  std::string FVersion;
  std::string FKind;
  std::string FPurl;
  std::string FDescription;
  std::string FCopyright;
  std::string FNamespace;
  std::string FLicense;
  std::string FPublisher;
  TSBOMSupplier FSupplier;
  std::vector<TSBOMExternalRef> FExternalRefs;
};

// The packages of one project, in the order the scan created them; owns them.
class TPackageList {
 public:
  TPackageList() = default;
  TPackageList(const TPackageList&) = delete;
  TPackageList& operator=(const TPackageList&) = delete;

  // Rebuilds the list from the modules with a file and sets every module's package (none for a module without
  // a file, which the summary line names). Exceptions of a classification leave the scan with the list as far as
  // it got.
  void Scan(TModuleList& AModuleList, const std::string& AProjectDir, TProjectKind AProjectKind);
  // Appends the component of every package but the project's own and the Windows import libraries to the array
  // "components" of aSBOM. Bom-refs are the purls; a purl that is already a bom-ref of the document, or of an
  // earlier package, gets "#2", "#3" ... appended so that every bom-ref stays unique.
  void SBOMJsonAddComponents(rtl::TJson& aSBOM, bool ABsiProfile, const TModuleList* AEvidence) const;
  // The bom-refs those components get, in the same order, next to the bom-refs in taken.
  std::vector<std::string> ComponentBomRefs(std::set<std::string> taken) const;

  // Packages of every type but ptProject and ptWindowsImportLib are components.
  static bool IsComponent(const TPackage& package);

  void Clear() { FItems.clear(); }
  size_t Count() const { return FItems.size(); }
  const std::vector<std::unique_ptr<TPackage>>& Items() const { return FItems; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  TPackage& FindOrCreate(const std::string& ABasePath);
  TPackage* Find(const std::string& ABasePath) const;
  bool IsAnchorFolder(const std::string& AFolder);

  std::vector<std::unique_ptr<TPackage>> FItems;
  // Only while Scan runs.
  std::unique_ptr<std::unordered_map<std::string, TPackage*>> FBasePathIndex;
  std::unique_ptr<std::unordered_map<std::string, bool>> FAnchorCache;
  std::unique_ptr<TVirtualSBOMIndex> FVirtualSBOMs;
};

// The analysis steps with the package scan and the package components; the others are those of the path
// resolver and the map reader.
class TPackageSteps : public TPathResolverSteps {
 public:
  void ScanPackages(TProject& project) override;
  size_t PackageCount(const TProject& project) override;
  void AddPackageComponents(const TProject& project, rtl::TJson& components, bool withEvidence) override;
  std::vector<std::string> PackagePurls(const TProject& project) override;
};

// ---- Folder rules of the scan (native paths; the IDE root without trailing delimiter) ----

// Where the lower-case path holds "/source/" and name, followed by "/" or its end: the position just after the
// name; npos when it does not.
size_t SourceFolderHit(const std::string& lowerPath, std::string_view name);
// Digit groups joined by single dots ("12", "1.2.3"), or one of the usual build, source and platform folder names.
bool IsNoiseFolderName(std::string_view name);
// The package folder of a folder below the IDE root: its library source folder, the one Indy folder, or lib.
std::string IdeLibraryBasePath(const std::string& folder, const std::string& root);
// The package folder of a C++Builder library file below the IDE's lib folder; empty when no rule places it.
std::string CppLibraryBasePath(const std::string& file, const std::string& root);

// "%d.%d.%d.%d" of the file version in a module's version resource; empty without one.
std::string FileVersionText(const std::string& path);

// ---- Git ----

// Exactly 40 or 64 hexadecimal digits.
bool IsHexObjectId(std::string_view id);
// Digit runs compared as numbers, other characters ignoring case.
int CompareVersionNatural(std::string_view a, std::string_view b);
// "github", "gitlab", "bitbucket" or "git", from the host of a remote URL.
std::string GitHostKind(const std::string& url);
// The URL of [remote "origin"] in the file "config" of the git directory; empty when there is none.
std::string ReadOriginUrl(const std::string& commonDir);

struct TGitTagHit {
  std::string Name;  // below refs/tags/
  bool Annotated = false;
};

// Reads HEAD, loose refs, packed-refs and loose tag objects of a repository without running git; pack files are
// not read. Ref names with an empty, "." or ".." component are not followed, so a ref cannot lead outside the
// repository.
class TGitPassiveReader {
 public:
  // Reads commondir and packed-refs; raises when one of them exists but cannot be read.
  explicit TGitPassiveReader(const std::string& AGitDir);

  const std::string& GitDir() const { return FGitDir; }
  const std::string& CommonDir() const { return FCommonDir; }
  // The lower-case commit id HEAD stands for, or empty.
  std::string HeadCommit() const;
  // The tags whose final target is ACommit: annotated ones first, each group in descending natural order.
  std::vector<std::string> TagsAt(const std::string& ACommit) const;
  // The best tag at HEAD, else the first 7 digits of HEAD's commit; empty without HEAD.
  std::string Version() const;

 private:
  void LoadPackedRefs();
  std::string ResolveRef(const std::string& name, int depth) const;
  void CollectLooseRefs(const std::string& folder, const std::string& prefix,
                        std::map<std::string, std::string>& refs) const;
  bool ReadTagTarget(const std::string& id, std::string& target) const;
  std::string PeelTag(const std::string& name, const std::string& id, bool& annotated) const;

  std::string FGitDir;
  std::string FCommonDir;
  std::map<std::string, std::string> FPackedRefs;
  std::map<std::string, std::string> FPeeledRefs;
  bool FPackedPeeled = false;
};

}  // namespace zant::sbom
