// The SBOM keys through the IDE's project options.
#include "Tool.ProjectSettings.Plugin.h"

#include "rtl/Strings.h"

namespace zant::sbom {
namespace {

// Maps the SBOM settings record to named project options and back, through two tables that pair a
// key name with a member pointer. Loading and saving walk the same tables, so a row added to one
// takes part in both directions. Reads go through ReadProjectOption, which turns failures into a
// default, while saving lets exceptions through.
struct TFlagKey {
  const char* Name;
  const char* Default;
  bool TSBOMGenerationSettings::* Field;
};
// Has no default of its own: an unset text key is read as an empty string.
struct TTextKey {
  const char* Name;
  std::string TSBOMGenerationSettings::* Field;
};

// The keys in the order they are read and written.
constexpr TFlagKey kFlags[] = {
    {"SBOM_Enabled", "False", &TSBOMGenerationSettings::Enabled},
    {"SBOM_IncludeEvidence", "False", &TSBOMGenerationSettings::IncludeEvidence},
    {"SBOM_BsiProfile", "False", &TSBOMGenerationSettings::BsiProfile},
    {"SBOM_ReferenceModuleSboms", "False", &TSBOMGenerationSettings::ReferenceModuleSboms},
    {"SBOM_AutoOpen", "False", &TSBOMGenerationSettings::AutoOpen},
    {"SBOM_NameFromFileInfo", "True", &TSBOMGenerationSettings::NameFromFileInfo},
    {"SBOM_VersionFromFileInfo", "True", &TSBOMGenerationSettings::VersionFromFileInfo},
    {"SBOM_CopyrightFromFileInfo", "True", &TSBOMGenerationSettings::CopyrightFromFileInfo},
    {"SBOM_CompanyFromFileInfo", "True", &TSBOMGenerationSettings::CompanyFromFileInfo},
};
const TTextKey kTexts[] = {
    {"SBOM_OutputDir", &TSBOMGenerationSettings::OutputDir},
    {"SBOM_ProjectName", &TSBOMGenerationSettings::ProjectName},
    {"SBOM_ProjectVersion", &TSBOMGenerationSettings::ProjectVersion},
    {"SBOM_Copyright", &TSBOMGenerationSettings::Copyright},
    {"SBOM_CompanyName", &TSBOMGenerationSettings::CompanyName},
    {"SBOM_Description", &TSBOMGenerationSettings::Description},
    {"SBOM_Namespace", &TSBOMGenerationSettings::Namespace},
    {"SBOM_Publisher", &TSBOMGenerationSettings::Publisher},
    {"SBOM_License", &TSBOMGenerationSettings::License},
    {"SBOM_Ecosystem", &TSBOMGenerationSettings::Ecosystem},
    {"SBOM_SupplierName", &TSBOMGenerationSettings::SupplierName},
    {"SBOM_SupplierURLs", &TSBOMGenerationSettings::SupplierURLs},
    {"SBOM_SupplierContacts", &TSBOMGenerationSettings::SupplierContacts},
    {"SBOM_ManufacturerName", &TSBOMGenerationSettings::ManufacturerName},
    {"SBOM_ManufacturerURLs", &TSBOMGenerationSettings::ManufacturerURLs},
    {"SBOM_ManufacturerContacts", &TSBOMGenerationSettings::ManufacturerContacts},
    {"SBOM_ExternalPackages", &TSBOMGenerationSettings::ExternalPackages},
};

// Turns both a nil project and an exception into nil, so the reading functions need a single
// check.
rtl::IntfPtr<ota::IOTAProjectOptions> OptionsOf(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  try {
    return AProject ? AProject->GetProjectOptions() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

std::string ReadProjectOption(const rtl::IntfPtr<ota::IOTAProjectOptions>& AOptions, const std::string& AName,
                              const std::string& ADefault) {
  try {
    if (!AOptions) return ADefault;
    // The base configuration's own value, not the active configuration's view: the keys are written there and the
    // engine reads them there, so a value a configuration or platform overrides by hand counts nowhere.
    rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configs;
    rtl::IntfPtr<ota::IOTABuildConfiguration> base;
    // When the options offer no configurations interface, or there is no base configuration, base
    // stays nil and the value comes from GetOptionValue instead.
    if (rtl::Supports(AOptions, configs)) base = configs->GetBaseConfiguration();
    const std::string text =
        base ? base->GetValue(AName, false) : ota::OptionValueToString(AOptions->GetOptionValue(AName));
    // Trimming only decides whether the value counts as empty: "  " gives ADefault, but " a " is
    // returned with its blanks.
    return rtl::Trim(text).empty() ? ADefault : text;
  } catch (...) {
    return ADefault;
  }
}

void LoadSbomSettings(TSBOMGenerationSettings& ASettings, const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  // Comes first so that the record is completely filled even when the next check returns early.
  DefaultSbomSettings(ASettings);
  const rtl::IntfPtr<ota::IOTAProjectOptions> options = OptionsOf(AProject);
  if (!options) return;
  // Only "True" in any letter case sets a flag; "1" or "yes" gives false. An unset
  // SBOM_NameFromFileInfo takes its table default "True" and so ends as true.
  for (const TFlagKey& key : kFlags)
    ASettings.*key.Field = rtl::SameText(ReadProjectOption(options, key.Name, key.Default), "True");
  for (const TTextKey& key : kTexts) ASettings.*key.Field = ReadProjectOption(options, key.Name, "");
}

void SaveSbomSettings(const rtl::IntfPtr<ota::IOTAProject>& AProject, const TSBOMGenerationSettings& ASettings) {
  // OptionsOf is not used here because it would swallow an exception, and the caller would take an
  // unsaved project for a saved one.
  const rtl::IntfPtr<ota::IOTAProjectOptions> options = AProject ? AProject->GetProjectOptions() : nullptr;
  if (!options) return;
  for (const TFlagKey& key : kFlags)
    options->SetOptionValue(key.Name, std::string(ASettings.*key.Field ? "True" : "False"));
  for (const TTextKey& key : kTexts) options->SetOptionValue(key.Name, ASettings.*key.Field);
}

bool IsSbomEnabled(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  const rtl::IntfPtr<ota::IOTAProjectOptions> options = OptionsOf(AProject);
  // The default matches the one in kFlags, so this agrees with the Enabled flag that
  // LoadSbomSettings delivers.
  return options && rtl::SameText(ReadProjectOption(options, "SBOM_Enabled", "False"), "True");
}

}  // namespace zant::sbom
