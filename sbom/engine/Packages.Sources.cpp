// The metadata sources of a package folder, in the order the classification tries them: an SBOM in the folder,
// the IDE's C++Builder run time and libraries, packageinfo.json, the GetIt layout, tmsbuild.yaml, git (in
// Packages.Git.cpp), and the plain folder.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Packages.h"
#include "Tools.FolderListing.h"
#include "Tools.LOG.h"
#include "Tools.PEScanner.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "uQxYaml.h"
#include "win/Paths.h"

namespace zant::sbom {

namespace {

// Steps 2 and 3 recognise a folder by its path alone and read no license from it, so publisher and
// license come from these two constants.
constexpr const char* kEmbarcadero = "Embarcadero Technologies";
constexpr const char* kProprietary = "Proprietary";

// A member's scalar as text: a string's content, a number's or Boolean's JSON text; empty for anything else.
std::string ScalarText(const rtl::TJson& obj, std::string_view key) {
  // Checked first so that callers may pass whatever node they found; an array or a null simply has
  // no members.
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  // A string is returned by its content because dump() would keep the JSON quotes. A number goes
  // through dump(), so "version": 7 gives the text 7.
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number() || it->is_boolean()) return it->dump();
  return {};
}

// Turns the last folder of the IDE root into the number that the IDE's file names carry:
// ".../37.0" gives "370", as in "rtl370.bpl".
std::string ReleaseNumber(const std::string& root) {
  return rtl::StringReplace(rtl::ExtractFileName(root), ".", "", rtl::rfReplaceAll);
}

// The file in folder named name, found ignoring case as Windows would; empty when there is none.
std::string FileInFolder(const std::string& folder, const std::string& name) {
  std::string found = win::FindFileIgnoringCase(rtl::CombinePath(folder, name));
  // The existence test lets callers treat a non-empty result as a file that is there.
  return rtl::FileExists(found) ? found : std::string();
}

// For a source that is present but cannot be used. The caller then returns false or an empty text,
// so a bad file costs its own data and does not end the scan.
void LogIgnoredSource(const std::string& file, const std::string& reason) {
  LogLine("Packages: " + file + " ignored (" + reason + ") - the package is classified without it");
}

// Both lexically and after following links, path lies inside folder.
bool LiesInside(const std::string& path, const std::string& folder) {
  // The trailing delimiter keeps a sibling out: "/pkg-old/v.txt" does not start with "/pkg/". The
  // folder itself does not count as inside either.
  std::string base = rtl::IncludeTrailingPathDelimiter(rtl::ExpandFileName(folder));
  if (!rtl::StartsStr(base, rtl::ExpandFileName(path))) return false;
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and accepts a missing
  // tail, so a file that is not there yet can still be judged. The folder is resolved too, because
  // it may itself be reached through a link. If either path cannot be resolved, the answer is no.
  auto realBase = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  auto realPath = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  return rtl::StartsStr(rtl::IncludeTrailingPathDelimiter(realBase.string()), realPath.string());
}

// Reads one string child of a YAML map. A missing map, a missing key and a value of another type
// all give an empty text, so the caller needs no checks of its own.
std::string YamlString(const zant::yaml::TqxYamlRec& map, std::string_view key) {
  if (!map.Exists() || map.YamlType() != zant::yaml::ytMap) return {};
  zant::yaml::TqxYamlRec value = map.AsMap()->GetChild(key);
  if (!value.Exists() || value.YamlType() != zant::yaml::ytString) return {};
  return value.AsString();
}

}  // namespace

// Empty when the file has no readable version block, which ReadCppRuntimeVersion takes as the
// signal to try its next candidate.
std::string FileVersionText(const std::string& path) {
  std::string block;
  return GetFileVersionBlock(path, block) ? FixedFileVersionText(block) : std::string();
}

// ---- Step 1: an SBOM in the folder ----

TPackage::TFolderEntries TPackage::TFolderEntries::Of(const std::string& AFolder) {
  TFolderEntries entries;
  if (AFolder.empty()) return entries;
  const auto listing = ListFolder(AFolder);
  if (const std::error_code& error = listing->Error) {
    // A missing folder is an ordinary case: CppLibraryBasePath builds bases such as
    // ".../lib/win32c/release/crtl" by appending a name, without looking at the disk. Such a
    // package still has to be classified by its path, so no error is recorded.
    if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
      entries.Error = "Cannot list " + AFolder + ": " + error.message();
    return entries;
  }
  entries.Listed = true;
  // Names and Types run in parallel: entry i of one belongs to entry i of the other, so neither
  // may be sorted or filtered alone.
  entries.Names = listing->Names;
  entries.Types = listing->Types;
  return entries;
}

// Returns full paths in name order ignoring case, so the caller's choice of the first file does
// not depend on the order of the listing. For "b.cdx.json" and "A.cdx.json" the first is
// "A.cdx.json".
std::vector<std::string> TPackage::TFolderEntries::CdxJsonFiles(const std::string& AFolder) const {
  std::vector<std::string> names;
  for (size_t i = 0; i < Names.size(); ++i)
    if (Types[i] != std::filesystem::file_type::directory && Names[i].size() >= 9 &&
        rtl::EndsText(".cdx.json", Names[i]))
      names.push_back(Names[i]);
  // Only the copied names are sorted, after the type test, so the pairing of Names and Types stays
  // intact. The stable sort keeps names that differ only in case in their listing order.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  for (auto& name : names) name = rtl::CombinePath(AFolder, name);
  return names;
}

std::string TPackage::TFolderEntries::File(const std::string& AFolder, const std::string& AName) const {
  // Without a listing the file is looked up directly, since a folder that cannot be listed may
  // still let a known name be opened.
  if (!Listed) return FileInFolder(AFolder, AName);
  // The name as written wins; else the first entry in name order that matches it ignoring case.
  auto exact = std::lower_bound(Names.begin(), Names.end(), AName);
  size_t match = exact != Names.end() && *exact == AName ? size_t(exact - Names.begin()) : Names.size();
  for (size_t i = 0; match == Names.size() && i < Names.size(); ++i)
    if (rtl::SameText(Names[i], AName)) match = i;
  // The match is settled before its type is tested. A directory called "packageinfo.json"
  // therefore gives an empty result, even when a file with the same name in another case exists.
  const bool isFile = match < Names.size() && Types[match] != std::filesystem::file_type::not_found &&
                      Types[match] != std::filesystem::file_type::directory;
  return isFile ? rtl::CombinePath(AFolder, Names[match]) : std::string();
}

// Returns true as soon as a .cdx.json file is there and could be read, even when it holds no
// metadata.component. Classify then tries no other source, and the constructor looks for no
// virtual SBOM, because the status is no longer ssNoSBOM.
bool TPackage::TryClassifySBOMFile(const TFolderEntries& AEntries) {
  if (!AEntries.Error.empty()) {
    LogLine("TryClassifySBOMFile error: " + AEntries.Error);
    return false;
  }
  if (!AEntries.Listed) return false;
  try {
    std::vector<std::string> files = AEntries.CdxJsonFiles(FBasePath);
    if (files.empty()) return false;
    const std::string& file = files.front();
    if (ReadSBOMMetadata(file))
      LogLine("SBOM file found: " + file);
    else
      LogLine("SBOM file found, but no metadata.component: " + file);
    FSBOMStatus = ssHasSBOM;
    return true;
  } catch (const std::exception& e) {
    LogLine(std::string("TryClassifySBOMFile error: ") + e.what());
    return false;
  }
}

// Replaces the package's metadata with that of the SBOM's metadata.component. It serves both the
// SBOM in the folder and a virtual SBOM that overrides an earlier classification. All checks come
// before the first change, so a false result leaves the package as it was.
bool TPackage::ReadSBOMMetadata(const std::string& AFilePath) {
  rtl::TJson doc;
  if (!ParseJsonObject(rtl::ReadFileText(AFilePath), doc)) return false;
  auto metadata = doc.find("metadata");
  if (metadata == doc.end() || !metadata->is_object()) return false;
  auto found = metadata->find("component");
  if (found == metadata->end() || !found->is_object()) return false;
  const rtl::TJson& component = *found;
  // Cleared first so that nothing from an earlier classification mixes with the SBOM's data: an
  // SBOM without a license leaves the license empty. FPackageName is not cleared and keeps its old
  // value when the component has no name.
  FVersion.clear();
  FPurl.clear();
  FDescription.clear();
  FCopyright.clear();
  FNamespace.clear();
  FPublisher.clear();
  FLicense.clear();
  FExternalRefs.clear();
  FSupplier = {};
  auto take = [&](std::string& field, const char* key) {
    std::string text = ScalarText(component, key);
    if (!text.empty()) field = std::move(text);
  };
  take(FPackageName, "name");
  take(FVersion, "version");
  take(FDescription, "description");
  take(FCopyright, "copyright");
  take(FNamespace, "group");
  take(FPublisher, "publisher");
  // Only the first entry counts, and its "id" goes before its "name". An entry with an
  // "expression" instead of a "license" object leaves FLicense empty.
  const rtl::TJson& licenses = rtl::JsonGetArray(component, "licenses");
  if (!licenses.empty() && licenses.front().is_object()) {
    auto license = licenses.front().find("license");
    if (license != licenses.front().end() && license->is_object()) {
      std::string text = ScalarText(*license, "id");
      if (text.empty()) text = ScalarText(*license, "name");
      if (!text.empty()) FLicense = std::move(text);
    }
  }
  auto supplier = component.find("supplier");
  if (supplier != component.end() && supplier->is_object()) {
    FSupplier.Name = ScalarText(*supplier, "name");
    // A URL entry that is not a string is kept as its JSON text.
    for (const auto& url : rtl::JsonGetArray(*supplier, "url"))
      FSupplier.URLs.push_back(url.is_string() ? url.get<std::string>() : url.dump());
    for (const auto& contact : rtl::JsonGetArray(*supplier, "contact"))
      if (contact.is_object())
        FSupplier.Contacts.push_back({ScalarText(contact, "name"), ScalarText(contact, "email")});
  }
  for (const auto& ref : rtl::JsonGetArray(component, "externalReferences")) {
    if (!ref.is_object()) continue;
    std::string type = ScalarText(ref, "type");
    std::string url = ScalarText(ref, "url");
    // A reference is taken only with both a type and a URL; half an entry is dropped.
    if (!type.empty() && !url.empty()) FExternalRefs.push_back({type, url});
  }
  std::string purl = ScalarText(component, "purl");
  // The kind is the purl's type, the text between "pkg:" and the first slash. For "pkg:npm/foo"
  // the slash is at 7, so substr(4, 3) gives "npm". With "pkg:/foo" the slash is at 4, the type
  // would be empty, and FKind stays as it was. A text without "pkg:" is not taken as a purl at
  // all.
  if (purl.rfind("pkg:", 0) == 0) {
    FPurl = purl;
    size_t slash = purl.find('/');
    if (slash != std::string::npos && slash >= 5) FKind = purl.substr(4, slash - 4);
  }
  return true;
}

// ---- Step 2: the C++Builder run time ----

bool TPackage::TryClassifyCppRuntime() {
  // Tests the path only, so the folder need not exist. Both sides are lower-cased for the
  // comparison, and the last folder name decides between the run time and the import libraries.
  // Fields are set only once a name has matched, so a false result changes nothing.
  std::string root = rtl::LowerCase(GetBDSRoot());
  if (root.empty() || !rtl::StartsStr(root + "/lib/", rtl::LowerCase(FBasePath))) return false;
  std::string last = rtl::LowerCase(LastFolderName());
  if (last == "crtl") {
    FPackageType = ptCppRuntime;
    FKind = "cppb.crtl";
    FPackageName = "C++Builder Runtime Library";
  } else if (last == "psdk") {
    FPackageType = ptWindowsImportLib;
    FKind = "cppb.psdk";
    FPackageName = "Windows SDK Import Libraries";
  } else {
    return false;
  }
  FPublisher = kEmbarcadero;
  FLicense = kProprietary;
  return true;
}

// Finds the version in the compiler DLL that belongs to the platform of the base path. The import
// libraries are left without a version. It may be called only after TryClassifyCppRuntime has
// succeeded, because the substr below relies on FBasePath starting with the root and "/lib/".
void TPackage::ReadCppRuntimeVersion() {
  if (FKind != "cppb.crtl") return;
  const std::string root = GetBDSRoot();
  const std::string release = ReleaseNumber(root);
  std::string rest = FBasePath.substr(root.size() + std::strlen("/lib/"));
  // The platform is the first folder below lib: ".../37.0/lib/win32c/release/crtl" leaves
  // "win32c/release/crtl" and gives "win32c". With release "370" the first candidate is then
  // "bin/cc32c370mt.dll".
  std::string platform = rtl::LowerCase(rest.substr(0, rest.find('/')));
  std::vector<std::string> candidates;
  if (platform == "win32c") {
    candidates = {"bin/cc32c" + release + "mt.dll", "bin/cc32c" + release + ".dll"};
  } else if (platform == "win32") {
    candidates = {"bin/cc32" + release + "mt.dll", "bin/cc32" + release + ".dll"};
  } else {
    candidates = {"bin64/cc64" + release + "mt.dll", "bin64/cc64" + release + ".dll"};
  }
  // Added last, so the IDE's rtl package gives the version only when no compiler DLL did.
  candidates.push_back("bin/rtl" + release + ".bpl");
  for (const auto& candidate : candidates) {
    std::string file = win::FindFileIgnoringCase(rtl::CombinePath(root, candidate));
    if (!rtl::FileExists(file)) continue;
    std::string version = FileVersionText(file);
    // A file without a version does not end the search. When no candidate has one, FVersion stays
    // as it was.
    if (!version.empty()) {
      FVersion = version;
      return;
    }
  }
}

// ---- Step 3: a library of the IDE ----

namespace {

struct TDelphiLibraryRule {
  std::vector<const char*> Folders;
  const char* Kind;
  const char* Name;
};

// A rule hits when one of its folders appears as a whole name directly below a "source" folder.
// The first rule that hits wins. A new folder also belongs in IdeLibraryBasePath, which cuts the
// path at the same names, and in DelphiVersionFile if its version is not that of "rtl".
const std::vector<TDelphiLibraryRule>& DelphiLibraryRules() {
  static const std::vector<TDelphiLibraryRule> rules = {
      {{"rtl"}, "delphi.rtl", "Delphi RTL"},
      {{"vcl"}, "delphi.vcl", "Delphi VCL"},
      {{"fmx"}, "delphi.fmx", "Delphi FMX"},
      {{"soap"}, "delphi.soap", "Delphi SOAP"},
      {{"xml"}, "delphi.xml", "Delphi XML"},
      {{"data"}, "delphi.data", "Delphi Data"},
      {{"firedac"}, "delphi.firedac", "Delphi FireDAC"},
      {{"indy", "indyimpl", "indy10"}, "delphi.indy", "Delphi Indy"},
      {{"databinding"}, "delphi.databinding", "Delphi LiveBindings"},
      {{"internet"}, "delphi.internet", "Delphi Internet"},
      {{"tethering"}, "delphi.tethering", "Delphi App Tethering"},
      {{"dunitx"}, "delphi.dunitx", "Delphi DUnitX"},
      {{"dunit"}, "delphi.dunit", "Delphi DUnit"},
      {{"ibx"}, "delphi.ibx", "Delphi IBExpress"},
      {{"skia"}, "delphi.skia", "Delphi Skia"},
      {{"toolsapi"}, "delphi.toolsapi", "Delphi ToolsAPI"},
      {{"dataexplorer"}, "delphi.dataexplorer", "Delphi DataExplorer"},
      {{"experts"}, "delphi.experts", "Delphi Experts"},
      {{"flatbox2d"}, "delphi.flatbox2d", "Delphi FlatBox2D"},
      {{"property editors"}, "delphi.propertyeditors", "Delphi Property Editors"},
      {{"visualizers"}, "delphi.visualizers", "Delphi Visualizers"},
  };
  return rules;
}

// The package file (without release and ".bpl") whose version an IDE library takes; "rtl" for kinds not listed.
const char* DelphiVersionFile(const std::string& kind) {
  static const std::pair<const char*, const char*> kFiles[] = {
      {"delphi.rtl", "rtl"},
      {"delphi.vcl", "vcl"},
      {"delphi.fmx", "fmx"},
      {"delphi.soap", "soaprtl"},
      {"delphi.xml", "xmlrtl"},
      {"delphi.data", "dbrtl"},
      {"delphi.firedac", "FireDAC"},
      {"delphi.indy", "IndySystem"},
      {"delphi.databinding", "bindengine"},
      {"delphi.internet", "inet"},
      {"delphi.tethering", "tethering"},
      {"delphi.dunitx", "DUnitXRuntime"},
      {"delphi.dunit", "dunitrtl"},
      {"delphi.ibx", "ibxpress"},
      {"delphi.skia", "Skia.Package.RTL"},
      {"delphi.toolsapi", "designide"},
      {"delphi.dataexplorer", "DataExplorerService"},
  };
  // Kinds without a row, such as "delphi.lib" or "delphi.experts", fall through to "rtl".
  for (const auto& [k, file] : kFiles)
    if (rtl::SameText(kind, k)) return file;
  return "rtl";
}

}  // namespace

// A known source folder is recognised wherever it lies, with no check against the IDE root. Only
// the second test, for the IDE's lib folder, needs the root to be known.
bool TPackage::TryClassifyDelphiLibrary() {
  std::string lower = rtl::LowerCase(FBasePath);
  const TDelphiLibraryRule* hit = nullptr;
  for (const auto& rule : DelphiLibraryRules()) {
    for (const char* folder : rule.Folders)
      if (SourceFolderHit(lower, folder) != std::string::npos) hit = &rule;
    if (hit) break;
  }
  if (hit) {
    FKind = hit->Kind;
    FPackageName = hit->Name;
  } else {
    std::string root = GetBDSRoot();
    if (root.empty()) return false;
    std::string lib = root + "/lib";
    // Accepts the lib folder itself or anything below it; the added "/" keeps a sibling such as
    // "library" out.
    if (!rtl::SameText(FBasePath, lib) && !rtl::StartsText(lib + "/", FBasePath)) return false;
    FKind = "delphi.lib";
    FPackageName = "Delphi Library";
  }
  FPackageType = ptDelphi;
  FPublisher = kEmbarcadero;
  FLicense = kProprietary;
  return true;
}

void TPackage::ReadDelphiLibraryVersion() {
  const std::string root = GetBDSRoot();
  if (FKind.empty() || root.empty()) return;
  const std::string release = ReleaseNumber(root);
  const std::string bin = rtl::CombinePath(root, "bin");
  // For "delphi.soap" and release "370" this looks for "bin/soaprtl370.bpl". If that file is
  // missing, "rtl370.bpl" stands in. The fallback depends on the file being absent, not on its
  // version being empty.
  std::string file = FileInFolder(bin, DelphiVersionFile(FKind) + release + ".bpl");
  if (file.empty()) file = FileInFolder(bin, "rtl" + release + ".bpl");
  if (!file.empty()) FVersion = FileVersionText(file);
}

// ---- Step 4: packageinfo.json ----

bool TPackage::TryReadPackageInfo(const TFolderEntries& AEntries) {
  std::string file = AEntries.File(FBasePath, "packageinfo.json");
  if (file.empty()) return false;
  // Parsed into a local value, so a file that cannot be read or is not an object leaves the
  // package's fields untouched for the steps that follow.
  rtl::TJson info;
  try {
    if (!ParseJsonObject(rtl::ReadFileText(file), info)) {
      LogIgnoredSource(file, "not a JSON object");
      return false;
    }
  } catch (const std::exception& e) {
    LogIgnoredSource(file, e.what());
    return false;
  }
  // "id" goes before "name", and the folder name is the last resort, so an incomplete file still
  // gives a named package.
  FPackageName = ScalarText(info, "id");
  if (FPackageName.empty()) FPackageName = ScalarText(info, "name");
  FVersion = ScalarText(info, "version");
  FLicense = ScalarText(info, "license");
  FPublisher = ScalarText(info, "publisher");
  FNamespace = ScalarText(info, "namespace");
  if (FPackageName.empty()) FPackageName = LastFolderName();
  FPackageType = ptUnknown;
  FKind = "generic";
  return true;
}

// ---- Step 5: the GetIt repository ----

bool TPackage::TryClassifyGetIt() {
  std::string parent = rtl::ExtractFileDir(FBasePath);
  std::string grandparent = rtl::ExtractFileDir(parent);
  if (!rtl::SameText(rtl::ExtractFileName(grandparent), "CatalogRepository")) return false;
  FPackageType = ptGetIt;
  FKind = "getit";
  FPackageName = rtl::ExtractFileName(parent);
  FVersion = LastFolderName();
  return true;
}

// ---- Step 6: tmsbuild.yaml ----

bool TPackage::TryReadTmsBuild(const TFolderEntries& AEntries) {
  std::string file = AEntries.File(FBasePath, "tmsbuild.yaml");
  if (file.empty()) return false;
  // Everything is read into locals before any field is set. If parsing throws halfway, the package
  // is unchanged and the git and fallback steps can still classify it.
  std::string id, description, copyright, license, url, docs, versionFile;
  try {
    zant::yaml::TqxYamlMap map;
    map.Parse(rtl::ReadFileText(file));
    zant::yaml::TqxYamlRec application = map.GetChild("application");
    id = YamlString(application, "id");
    description = YamlString(application, "description");
    copyright = YamlString(application, "copyright");
    license = YamlString(application, "license");
    url = YamlString(application, "url");
    docs = YamlString(application, "docs");
    versionFile = YamlString(application, "version file");
  } catch (const std::exception& e) {
    LogIgnoredSource(file, e.what());
    return false;
  }
  FPackageType = ptSmartSetup;
  FKind = "smartsetup";
  FPackageName = id;
  FDescription = description;
  FCopyright = copyright;
  FPublisher = copyright;
  FLicense = license;
  if (!url.empty()) AddExternalRef("website", url);
  if (!docs.empty()) AddExternalRef("documentation", docs);
  if (!versionFile.empty()) {
    std::string version = ReadTmsVersionFile(versionFile);
    // A missing or empty version file leaves FVersion as it was.
    if (!version.empty()) FVersion = version;
  }
  if (FPackageName.empty()) FPackageName = LastFolderName();
  return true;
}

// Returns the first line of the version file, less a label before a colon: "Version: 1.2.3" gives
// "1.2.3", and a bare "1.2.3" stays as it is. An empty result means no version.
std::string TPackage::ReadTmsVersionFile(const std::string& AFile) const {
  // Written on Windows, relative to the package folder; it may not lead out of it.
  std::string path = rtl::ExpandFileName(rtl::CombinePath(FBasePath, win::ToNativePath(AFile)));
  // Checked before the file is looked up or opened, so a path such as "../../other/version.txt" is
  // logged and never read.
  if (!LiesInside(path, FBasePath)) {
    LogIgnoredSource(AFile, "the version file lies outside the package folder " + FBasePath);
    return {};
  }
  std::string file = win::FindFileIgnoringCase(path);
  if (!rtl::FileExists(file)) return {};
  try {
    std::string text = rtl::ReadFileText(file);
    // Without a line break find_first_of gives npos, and substr then takes the whole text. A
    // "\r\n" ending is cut at the "\r".
    std::string line = rtl::Trim(std::string_view(text).substr(0, text.find_first_of("\r\n")));
    size_t colon = line.find(':');
    if (colon != std::string::npos) line = rtl::Trim(std::string_view(line).substr(colon + 1));
    return line;
  } catch (const std::exception& e) {
    LogIgnoredSource(file, e.what());
    return {};
  }
}

// ---- Step 8: the plain folder ----

void TPackage::ClassifyFallback() {
  FPackageType = ptUnknown;
  FPackageName = LastFolderName();
  FKind = "misc";
  FVersion.clear();
  LogLine("Fallback package: " + FPackageName + " at " + FBasePath);
}

}  // namespace zant::sbom
