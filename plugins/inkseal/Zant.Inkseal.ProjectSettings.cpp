// Reading and writing a project's signing options.
#include "Zant.Inkseal.ProjectSettings.h"

#include "Zant.Inkseal.Common.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Strings.h"

namespace zant::inkseal {

// Turns four project option texts into a settings record and back, and decides from the record's
// list whether a configuration is covered. Loading passes each option through the two readers,
// which trim it and fall back to a given default, so one unreadable option leaves the others
// intact. Saving writes to the option object directly and marks the project afterwards. Exceptions
// stay inside in both directions: loading answers with defaults, saving writes to the log.
bool TInksealProjectSettings::AppliesToConfiguration(const std::string& AConfigName) const {
  if (rtl::Trim(Configurations).empty()) return true;
  const std::string name = rtl::Trim(AConfigName);
  for (const std::string& item : rtl::SplitString(Configurations, ";"))
    if (rtl::SameText(rtl::Trim(item), name)) return true;
  return false;
}

std::string ReadProjectOptionString(const rtl::IntfPtr<ota::IOTAProjectOptions>& AOptions, const std::string& AKey,
                                    const std::string& ADefault) {
  try {
    if (!AOptions) return ADefault;
    const ota::TOTAOptionValue value = AOptions->GetOptionValue(AKey);
    if (std::holds_alternative<std::monostate>(value)) return ADefault;
    const std::string text = rtl::Trim(ota::OptionValueToString(value));
    return text.empty() ? ADefault : text;
  } catch (...) {
    return ADefault;
  }
}

bool ReadProjectOptionBool(const rtl::IntfPtr<ota::IOTAProjectOptions>& AOptions, const std::string& AKey, bool ADefault) {
  // The default travels as text too, so stored and missing values meet the same comparison; a
  // stored "1" or "yes" reads as false even when ADefault is true.
  return rtl::SameText(ReadProjectOptionString(AOptions, AKey, ADefault ? "True" : "False"), "True");
}

TInksealProjectSettings LoadProjectSigningSettings(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  TInksealProjectSettings settings = TInksealProjectSettings::Defaults();
  try {
    if (!AProject) return settings;
    const rtl::IntfPtr<ota::IOTAProjectOptions> options = AProject->GetProjectOptions();
    if (!options) return settings;
    settings.Enabled = ReadProjectOptionBool(options, "CodeSign_Enabled", false);
    settings.Description = ReadProjectOptionString(options, "CodeSign_Description", "");
    settings.Url = ReadProjectOptionString(options, "CodeSign_Url", "");
    settings.Configurations = ReadProjectOptionString(options, "CodeSign_Configurations", "Release");
  } catch (...) {
    // Drops a partly filled record, so the caller gets either the options read or the plain
    // defaults.
    return TInksealProjectSettings::Defaults();
  }
  return settings;
}

void SaveProjectSigningSettings(const rtl::IntfPtr<ota::IOTAProject>& AProject, const TInksealProjectSettings& ASettings) {
  if (!AProject) return;
  try {
    const rtl::IntfPtr<ota::IOTAProjectOptions> options = AProject->GetProjectOptions();
    if (!options) return;
    // The conditional yields a character pointer; the explicit std::string makes the option value
    // hold text, which the reader later compares with "True".
    options->SetOptionValue("CodeSign_Enabled", std::string(ASettings.Enabled ? "True" : "False"));
    options->SetOptionValue("CodeSign_Description", rtl::Trim(ASettings.Description));
    options->SetOptionValue("CodeSign_Url", rtl::Trim(ASettings.Url));
    options->SetOptionValue("CodeSign_Configurations", rtl::Trim(ASettings.Configurations));
    AProject->MarkModified();
  } catch (...) {
    const TCaughtException e = CaughtException();
    plugin::PluginLogError("Could not save the project settings (" + e.ClassName + "): " + e.Message);
  }
}

}  // namespace zant::inkseal
