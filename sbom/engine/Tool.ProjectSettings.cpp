// Reads the SBOM_ keys from a project file on disk.
#include "Tool.ProjectSettings.h"

#include <exception>

#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "rtl/Xml.h"
#include "win/Paths.h"

namespace zant::sbom {

namespace {

bool HasChildElement(const pugi::xml_node& element, const char* name) {
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_element && rtl::SameText(child.name(), name)) return true;
  return false;
}

std::string ReadChildText(const pugi::xml_node& element, const char* name, const std::string& def) {
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element || !rtl::SameText(child.name(), name)) continue;
    std::string text = rtl::Trim(child.text().get());
    return text.empty() ? def : text;
  }
  return def;
}

// The group the settings are read from and written to: the base configuration's, not a platform's.
bool IsSettingsGroupCandidate(const pugi::xml_node& node) {
  if (node.type() != pugi::node_element || !rtl::SameText(node.name(), "PropertyGroup")) return false;
  std::string condition = node.attribute("Condition").value();
  return condition.find("$(Base)") != std::string::npos && condition.find("$(Base_") == std::string::npos;
}

bool ReadChildBool(const pugi::xml_node& element, const char* name, bool def) {
  return rtl::SameText(ReadChildText(element, name, def ? "True" : "False"), "True");
}

}  // namespace

void DefaultSbomSettings(TSBOMGenerationSettings& settings) { settings = TSBOMGenerationSettings{}; }

std::string SbomFilePath(const std::string& projectFile, const std::string& sbomOutputDir,
                         const std::string& outputPath) {
  std::string dir = rtl::Trim(sbomOutputDir);
  if (dir.empty()) {
    dir = outputPath;
  } else {
    // Taken from the project file, so it may be written the Windows way; relative to the project, not to
    // whatever folder the calling process happens to be in.
    dir = win::ToNativePath(dir);
    if (!dir.empty() && dir.front() != '/')
      dir = rtl::CombinePath(rtl::ExtractFileDir(rtl::ExpandFileName(projectFile)), dir);
  }
  return rtl::CombinePath(dir, rtl::ChangeFileExt(rtl::ExtractFileName(projectFile), "") + ".cdx.json");
}

TSBOMGenerationSettings ReadProjectSettings(const std::string& projectFile) {
  TSBOMGenerationSettings s;
  DefaultSbomSettings(s);
  if (!rtl::FileExists(projectFile)) return s;
  try {
    rtl::TXmlDocument doc = rtl::XmlLoadFile(projectFile);
    pugi::xml_node group;
    for (pugi::xml_node node : doc.DocumentElement().children()) {
      if (!IsSettingsGroupCandidate(node) || !HasChildElement(node, "SBOM_Enabled")) continue;
      group = node;
      break;
    }
    if (!group) return s;
    s.Enabled = ReadChildBool(group, "SBOM_Enabled", false);
    s.IncludeEvidence = ReadChildBool(group, "SBOM_IncludeEvidence", false);
    s.BsiProfile = ReadChildBool(group, "SBOM_BsiProfile", false);
    s.ReferenceModuleSboms = ReadChildBool(group, "SBOM_ReferenceModuleSboms", false);
    s.AutoOpen = ReadChildBool(group, "SBOM_AutoOpen", false);
    s.NameFromFileInfo = ReadChildBool(group, "SBOM_NameFromFileInfo", true);
    s.VersionFromFileInfo = ReadChildBool(group, "SBOM_VersionFromFileInfo", true);
    s.CopyrightFromFileInfo = ReadChildBool(group, "SBOM_CopyrightFromFileInfo", true);
    s.CompanyFromFileInfo = ReadChildBool(group, "SBOM_CompanyFromFileInfo", true);
    s.OutputDir = ReadChildText(group, "SBOM_OutputDir", "");
    s.ProjectName = ReadChildText(group, "SBOM_ProjectName", "");
    s.ProjectVersion = ReadChildText(group, "SBOM_ProjectVersion", "");
    s.Copyright = ReadChildText(group, "SBOM_Copyright", "");
    s.CompanyName = ReadChildText(group, "SBOM_CompanyName", "");
    s.Description = ReadChildText(group, "SBOM_Description", "");
    s.Namespace = ReadChildText(group, "SBOM_Namespace", "");
    s.Publisher = ReadChildText(group, "SBOM_Publisher", "");
    s.License = ReadChildText(group, "SBOM_License", "");
    s.Ecosystem = ReadChildText(group, "SBOM_Ecosystem", "");
    s.SupplierName = ReadChildText(group, "SBOM_SupplierName", "");
    s.SupplierURLs = ReadChildText(group, "SBOM_SupplierURLs", "");
    s.SupplierContacts = ReadChildText(group, "SBOM_SupplierContacts", "");
    s.ManufacturerName = ReadChildText(group, "SBOM_ManufacturerName", "");
    s.ManufacturerURLs = ReadChildText(group, "SBOM_ManufacturerURLs", "");
    s.ManufacturerContacts = ReadChildText(group, "SBOM_ManufacturerContacts", "");
    s.ExternalPackages = ReadChildText(group, "SBOM_ExternalPackages", "");
  } catch (const std::exception& e) {
    DefaultSbomSettings(s);
    LogLine("SBOM settings: cannot read " + projectFile + " (" + e.what() +
            ") - defaults used, SBOM generation is off");
  }
  return s;
}

std::string SbomOffReason(const std::string& projectFile) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(projectFile));
  if (ext != ".dproj" && ext != ".cbproj")
    return "a " + (ext.empty() ? std::string("file without extension") : ext + " file") +
           " cannot hold the SBOM settings - they are kept in the .dproj project file";
  if (!rtl::FileExists(projectFile)) return "the project file does not exist: " + projectFile;
  try {
    rtl::TXmlDocument doc = rtl::XmlLoadFile(projectFile);
    bool baseGroup = false;
    for (pugi::xml_node node : doc.DocumentElement().children()) {
      if (!IsSettingsGroupCandidate(node)) continue;
      baseGroup = true;
      if (!HasChildElement(node, "SBOM_Enabled")) continue;
      return "SBOM generation is off in the project settings (SBOM_Enabled is \"" +
             rtl::Trim(ReadChildText(node, "SBOM_Enabled", "")) + "\", not \"True\")";
    }
    return baseGroup ? "the project has no SBOM settings (no SBOM_Enabled in its base configuration)"
                     : "the project file has no base configuration group (Condition with $(Base)) that could hold "
                       "the SBOM settings";
  } catch (const std::exception& e) {
    return "the project file cannot be read (" + std::string(e.what()) + ")";
  }
}

}  // namespace zant::sbom
