// TProject: one compiled project and the driver of its generation, with the CycloneDX document writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DLLInfo.h"
#include "ModuleInfo.h"
#include "Packages.h"
#include "Project.Analysis.h"
#include "Tool.ProjectSettings.h"
#include "Tools.global.h"

namespace zant::sbom {

struct TFileHashes {
  std::string SHA256;
  std::string SHA512;
  bool HasAny() const { return !SHA256.empty() || !SHA512.empty(); }
};

// Both digests in lower-case hex; empty for a missing or unreadable file (logged).
TFileHashes ComputeFileHashes(const std::string& fileName);
// pkg:<type>/<namespace>/<name>@<version>, blanks made "_" and the parts percent-encoded, so the purl is valid.
std::string BuildPurl(const std::string& ecosystem, const std::string& nameSpace, const std::string& name,
                      const std::string& version);
// Whether an imported library stays out of the components.
bool SkipDll(const TDLLInfo& dll);
// The name the platform's linker gives the output whose Windows form is baseName + windowsExt: Windows keeps it;
// Linux64 and Android write lib<name>.so, macOS lib<name>.dylib (packages bpl<name>.dylib); programs outside
// Windows have no extension (Android programs are libraries, lib<name>.so).
std::string PlatformOutputFileName(const std::string& baseName, const std::string& windowsExt,
                                   const std::string& platform);

class TProject;
// References or embeds the SBOMs of the external modules the project names or its imports were attributed to;
// each module's trouble is logged and never stops the document.
void IncludeExternalModules(TProject& project, rtl::TJson& document);

class TProject {
 public:
  TProject(const std::string& fileName, bool genSbomData);
  TProject(const TProject&) = delete;
  TProject& operator=(const TProject&) = delete;

  std::string ProjDir() const;
  std::string ProjName() const;
  const std::string& FileName() const { return FFileName; }
  const std::string& OutPath() const { return FOutPath; }
  std::string OutputFile() const;
  std::string MapFile() const;
  // In the custom SBOM folder when the settings name one (a relative one lies in the project's folder), else in
  // the output folder.
  std::string SBOMFile() const;
  const std::string& DelphiVersion() const { return FDelphiVersion; }
  uint32_t CompileStamp() const { return FCompileStamp; }
  TProjectKind ProjectKind() const { return FProjectKind; }
  TPackageList& PackageList() { return FPackageList; }
  const TPackageList& PackageList() const { return FPackageList; }
  TDLLList& DLLList() { return FDLLList; }
  const TDLLList& DLLList() const { return FDLLList; }
  TSBOMMetadata& Metadata() { return FMetadata; }
  const TSBOMMetadata& Metadata() const { return FMetadata; }
  // True when the last WriteSBOM of this object wrote the SBOM file.
  bool SBOMWritten() const { return FSBOMWritten; }
  // True when the report of the last WriteSBOM raised.
  bool ReportFailed() const { return FReportFailed; }

  bool SBOMEnabled() const { return FSBOMEnabled; }
  void SetSBOMEnabled(bool value) { FSBOMEnabled = value; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& value) { FDescription = value; }
  const std::string& Namespace() const { return FNamespace; }
  void SetNamespace(const std::string& value) { FNamespace = value; }
  const std::string& License() const { return FLicense; }
  void SetLicense(const std::string& value) { FLicense = value; }
  const std::string& Publisher() const { return FPublisher; }
  void SetPublisher(const std::string& value) { FPublisher = value; }
  TSBOMSupplier& Supplier() { return FSupplier; }
  TSBOMSupplier& Manufacturer() { return FManufacturer; }
  bool IncludeEvidence() const { return FIncludeEvidence; }
  bool BsiProfile() const { return FBsiProfile; }
  bool ReferenceModuleSboms() const { return FReferenceModuleSboms; }
  const std::string& ExternalPackages() const { return FExternalPackages; }
  const std::string& Ecosystem() const { return FEcosystem; }
  const std::string& OutputExt() const { return FOutputExt; }

  void AfterCompile(const std::string& platform, const std::string& configName);
  void AfterCompile(const std::string& platform, const std::string& configName,
                    const TSBOMGenerationSettings& settings);
  void SaveDataFile();
  // Never raises: failures of the document and of the report are logged.
  void WriteSBOM();
  std::string BuildSBOMJson(bool includeEvidence);
  std::string MainPurl() const;

  void AddExternalRef(const std::string& refType, const std::string& url);
  void AddSupplierURL(const std::string& url);
  void AddSupplierContact(const std::string& name, const std::string& email);

  TModuleList ModuleList;

 private:
  void ReadVersionInfo();
  void RebuildPackageList();

  std::string FFileName;
  TProjectKind FProjectKind = pkDelphi;
  std::string FOutPath;
  std::string FOutputExt;
  std::string FOutputBaseName;
  std::string FOutputFileName;  // as the platform of the last AfterCompile names it
  std::string FDelphiVersion;
  bool FIncludeEvidence = false;
  bool FBsiProfile = false;
  bool FReferenceModuleSboms = false;
  std::string FCustomOutputDir;
  uint32_t FCompileStamp = 0;
  bool FSBOMEnabled = false;
  TPackageList FPackageList;
  TDLLList FDLLList;
  TSBOMMetadata FMetadata;
  bool FGenSbomData = false;
  std::string FDescription;
  std::string FNamespace;
  std::string FLicense;
  std::string FEcosystem;
  std::string FPublisher;
  TSBOMSupplier FSupplier;
  TSBOMSupplier FManufacturer;
  std::vector<TSBOMExternalRef> FExternalRefs;
  std::string FExternalPackages;
  bool FSBOMWritten = false;
  bool FReportFailed = false;
};

}  // namespace zant::sbom
