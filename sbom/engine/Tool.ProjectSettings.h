// The per-project SBOM settings: the SBOM_ keys of a project file and their defaults.
#pragma once

#include <string>

namespace zant::sbom {

struct TSBOMGenerationSettings {
  bool Enabled = false;
  bool IncludeEvidence = false;
  bool BsiProfile = false;
  bool ReferenceModuleSboms = false;
  std::string OutputDir;
  bool AutoOpen = false;
  bool NameFromFileInfo = true;
  bool VersionFromFileInfo = true;
  bool CopyrightFromFileInfo = true;
  bool CompanyFromFileInfo = true;
  std::string ProjectName;
  std::string ProjectVersion;
  std::string Copyright;
  std::string CompanyName;
  std::string Description;
  std::string Namespace;
  std::string Publisher;
  std::string License;
  std::string Ecosystem;
  std::string SupplierName;
  std::string SupplierURLs;
  std::string SupplierContacts;
  std::string ManufacturerName;
  std::string ManufacturerURLs;
  std::string ManufacturerContacts;
  std::string ExternalPackages;
};

void DefaultSbomSettings(TSBOMGenerationSettings& settings);

// The project's SBOM file, "<project name>.cdx.json": in the settings' SBOM folder (blanks around it dropped,
// written either way, a relative one taken from the project's folder), or in outputPath when that folder is empty.
// The engine writes there and the IDE plug-in closes and reopens that file, so both use this one function.
std::string SbomFilePath(const std::string& projectFile, const std::string& sbomOutputDir,
                         const std::string& outputPath);

// The settings of the base configuration's own groups ("'$(Base)'!=''"), each key's last element winning, as the
// IDE's project options see them; the defaults (SBOM off) for a missing or unreadable file. Never raises.
TSBOMGenerationSettings ReadProjectSettings(const std::string& projectFile);
// Why ReadProjectSettings gives SBOM generation off for the file: the setting itself, no settings in the file, or a
// file that cannot hold them. Never raises.
std::string SbomOffReason(const std::string& projectFile);

}  // namespace zant::sbom
