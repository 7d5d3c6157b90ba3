// Reads the SBOM_ keys from a project file on disk.
#include "Tool.ProjectSettings.h"

#include <exception>
#include <string_view>
#include <vector>

#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "rtl/Xml.h"
#include "win/Paths.h"

namespace zant::sbom {

namespace {

// The groups of the base configuration's own values, "'$(Base)'!=''" however it is spaced: the groups the IDE's
// project options read and write, so that the engine generates from what the settings dialog shows.
bool IsBaseValueGroup(const pugi::xml_node& node) {
  // Only the base groups pass. A group with no Condition yields an empty text and fails the
  // comparison, and so does one bound to a single configuration, such as "'$(Cfg_1)'!=''", so
  // overrides made there are not seen.
  if (node.type() != pugi::node_element || !rtl::SameText(node.name(), "PropertyGroup")) return false;
  std::string condition;
  // Blanks are dropped everywhere, also inside the quotes: " '$(Base)' != '' " becomes
  // "'$(Base)'!=''".
  for (char c : std::string_view(node.attribute("Condition").value()))
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') condition += c;
  return rtl::SameText(condition, "'$(Base)'!=''");
}

// Looks at direct children of the root only and keeps document order, on which the last-element
// rule of ReadKeyText rests. The nodes are handles into doc, so doc must outlive the returned
// vector.
std::vector<pugi::xml_node> BaseValueGroups(const rtl::TXmlDocument& doc) {
  std::vector<pugi::xml_node> groups;
  for (pugi::xml_node node : doc.DocumentElement().children())
    if (IsBaseValueGroup(node)) groups.push_back(node);
  return groups;
}

// True for an empty element too; SbomOffReason needs that to tell a key without a value from a key
// that is absent.
bool HasKey(const std::vector<pugi::xml_node>& groups, const char* name) {
  for (const pugi::xml_node& group : groups)
    for (pugi::xml_node child : group.children())
      if (child.type() == pugi::node_element && rtl::SameText(child.name(), name)) return true;
  return false;
}

// As MSBuild and the IDE evaluate a property: its last element wins; an empty one gives the default.
std::string ReadKeyText(const std::vector<pugi::xml_node>& groups, const char* name, const std::string& def) {
  // Overwritten at each match across all groups, so a later empty element also cancels an earlier
  // value: "MIT" followed by an empty SBOM_License gives def.
  std::string text;
  for (const pugi::xml_node& group : groups)
    for (pugi::xml_node child : group.children())
      if (child.type() == pugi::node_element && rtl::SameText(child.name(), name))
        text = rtl::Trim(child.text().get());
  return text.empty() ? def : text;
}

// The default travels through as text, so a missing or empty key gives def. Other text than
// "True", such as "1" or "yes", gives false even when def is true.
bool ReadKeyBool(const std::vector<pugi::xml_node>& groups, const char* name, bool def) {
  return rtl::SameText(ReadKeyText(groups, name, def ? "True" : "False"), "True");
}

}  // namespace

void DefaultSbomSettings(TSBOMGenerationSettings& settings) { settings = TSBOMGenerationSettings{}; }

// For project "/p/App.dproj", folder "sbom" gives "/p/sbom/App.cdx.json"; a blank folder with
// outputPath "/out" gives "/out/App.cdx.json". outputPath is used as passed in and is not resolved
// against the project's folder.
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
  // Only the last extension is removed, so "My.App.dproj" becomes "My.App.cdx.json".
  return rtl::CombinePath(dir, rtl::ChangeFileExt(rtl::ExtractFileName(projectFile), "") + ".cdx.json");
}

TSBOMGenerationSettings ReadProjectSettings(const std::string& projectFile) {
  TSBOMGenerationSettings s;
  DefaultSbomSettings(s);
  // A missing file returns the defaults without a log line; only a failed read or parse is logged.
  if (!rtl::FileExists(projectFile)) return s;
  try {
    rtl::TXmlDocument doc = rtl::XmlLoadFile(projectFile);
    const std::vector<pugi::xml_node> groups = BaseValueGroups(doc);
    // The defaults passed here repeat the member initialisers of TSBOMGenerationSettings. Change
    // both together, or a missing key and a missing file would give different settings.
    s.Enabled = ReadKeyBool(groups, "SBOM_Enabled", false);
    s.IncludeEvidence = ReadKeyBool(groups, "SBOM_IncludeEvidence", false);
    s.BsiProfile = ReadKeyBool(groups, "SBOM_BsiProfile", false);
    s.ReferenceModuleSboms = ReadKeyBool(groups, "SBOM_ReferenceModuleSboms", false);
    s.AutoOpen = ReadKeyBool(groups, "SBOM_AutoOpen", false);
    s.NameFromFileInfo = ReadKeyBool(groups, "SBOM_NameFromFileInfo", true);
    s.VersionFromFileInfo = ReadKeyBool(groups, "SBOM_VersionFromFileInfo", true);
    s.CopyrightFromFileInfo = ReadKeyBool(groups, "SBOM_CopyrightFromFileInfo", true);
    s.CompanyFromFileInfo = ReadKeyBool(groups, "SBOM_CompanyFromFileInfo", true);
    s.OutputDir = ReadKeyText(groups, "SBOM_OutputDir", "");
    s.ProjectName = ReadKeyText(groups, "SBOM_ProjectName", "");
    s.ProjectVersion = ReadKeyText(groups, "SBOM_ProjectVersion", "");
    s.Copyright = ReadKeyText(groups, "SBOM_Copyright", "");
    s.CompanyName = ReadKeyText(groups, "SBOM_CompanyName", "");
    s.Description = ReadKeyText(groups, "SBOM_Description", "");
    s.Namespace = ReadKeyText(groups, "SBOM_Namespace", "");
    s.Publisher = ReadKeyText(groups, "SBOM_Publisher", "");
    s.License = ReadKeyText(groups, "SBOM_License", "");
    s.Ecosystem = ReadKeyText(groups, "SBOM_Ecosystem", "");
    s.SupplierName = ReadKeyText(groups, "SBOM_SupplierName", "");
    s.SupplierURLs = ReadKeyText(groups, "SBOM_SupplierURLs", "");
    s.SupplierContacts = ReadKeyText(groups, "SBOM_SupplierContacts", "");
    s.ManufacturerName = ReadKeyText(groups, "SBOM_ManufacturerName", "");
    s.ManufacturerURLs = ReadKeyText(groups, "SBOM_ManufacturerURLs", "");
    s.ManufacturerContacts = ReadKeyText(groups, "SBOM_ManufacturerContacts", "");
    s.ExternalPackages = ReadKeyText(groups, "SBOM_ExternalPackages", "");
  } catch (const std::exception& e) {
    // The exception may come after some fields were set, so everything is reset and the caller
    // never gets a mixture of read values and defaults.
    DefaultSbomSettings(s);
    LogLine("SBOM settings: cannot read " + projectFile + " (" + e.what() +
            ") - defaults used, SBOM generation is off");
  }
  return s;
}

// Meant for a file whose settings came back with Enabled false: a key that is present is reported
// as off without its value being tested again.
std::string SbomOffReason(const std::string& projectFile) {
  // Tested before existence, so a wrong kind of file is explained by its extension even when it is
  // not on disk.
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(projectFile));
  if (ext != ".dproj" && ext != ".cbproj")
    return "a " + (ext.empty() ? std::string("file without extension") : ext + " file") +
           " cannot hold the SBOM settings - they are kept in the .dproj project file";
  if (!rtl::FileExists(projectFile)) return "the project file does not exist: " + projectFile;
  try {
    rtl::TXmlDocument doc = rtl::XmlLoadFile(projectFile);
    const std::vector<pugi::xml_node> groups = BaseValueGroups(doc);
    if (HasKey(groups, "SBOM_Enabled"))
      return "SBOM generation is off in the project settings (SBOM_Enabled is \"" +
             ReadKeyText(groups, "SBOM_Enabled", "") + "\", not \"True\")";
    return !groups.empty() ? "the project has no SBOM settings (no SBOM_Enabled in its base configuration)"
                           : "the project file has no base configuration group (Condition \"'$(Base)'!=''\") that "
                             "could hold the SBOM settings";
  } catch (const std::exception& e) {
    return "the project file cannot be read (" + std::string(e.what()) + ")";
  }
}

}  // namespace zant::sbom
