// The generation pipeline of one project and its CycloneDX 1.7 document.
#include "Project.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>

#include "SBOM.DLLExports.h"
#include "SBOM.Formats.h"
#include "SBOM.Validation.h"
#include "Tools.ExternalModules.h"
#include "Tools.FolderListing.h"
#include "Tools.LOG.h"
#include "Tools.PEScanner.h"
#include "Tools.SBOMMerge.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Guid.h"
#include "rtl/Hash.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "rtl/Xml.h"
#include "win/FileSystem.h"
#include "win/Paths.h"
#include "win/VersionInfo.h"

namespace zant::sbom {

namespace {

// Turns one compiled project into a data file and a CycloneDX document. AfterCompile is the
// driver: it copies the settings into the project's fields, works out the output folder and file
// name, reads the version resource, has the analysis steps load the map file, packages and
// imports, and then calls SaveDataFile and WriteSBOM as the flags ask. Both writers draw on those
// fields, so the earlier work must be done first. An unreadable project, or a missing output
// folder when a data file is wanted, ends the run with an exception, while trouble with the SBOM,
// its report or an external module is logged.
RTL_EXCEPTION(EProjectFileError, rtl::Exception);
RTL_EXCEPTION(EOutputFolderMissing, rtl::Exception);

std::string ExceptionText(const std::exception& e) { return e.what(); }

// Every step would fall back to its defaults on a project file it cannot read, and the data file and SBOM would
// then describe a project that does not exist: such a file stops the generation before anything is written.
void RequireReadableProject(const std::string& fileName) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(fileName));
  // Only the two XML project kinds are parsed here. A ".dpk", or a path where no file exists,
  // passes unchecked.
  if ((ext != ".dproj" && ext != ".cbproj") || !rtl::FileExists(fileName)) return;
  try {
    // The parsed tree is dropped; the call matters only for the exception it raises on a broken
    // file.
    rtl::XmlLoadFile(fileName);
  } catch (const std::exception& e) {
    throw EProjectFileError("The project file cannot be read, nothing was written: " + ExceptionText(e));
  }
}

// The settings are typed by hand: a value CycloneDX cannot hold would make the whole document invalid, so it is
// left out with a line naming the setting.
void AppendUrls(std::vector<std::string>& urls, const std::string& text, const std::string& key) {
  if (text.empty()) return;
  for (const auto& piece : rtl::SplitString(text, ";")) {
    std::string url = rtl::Trim(piece);
    // A doubled or trailing ";" gives blank pieces, which are dropped without a log line; only
    // real text is tested and reported.
    if (url.empty()) continue;
    if (IsIriReference(url))
      urls.push_back(url);
    else
      LogLine("[SBOM] " + key + ": \"" + url + "\" is not a valid URL - left out of the SBOM");
  }
}

void FillOrganisation(TSBOMSupplier& org, const std::string& name, const std::string& urls,
                      const std::string& contacts, const std::string& keyPrefix) {
  // An empty setting leaves the present name alone instead of blanking it.
  if (!name.empty()) org.Name = name;
  AppendUrls(org.URLs, urls, keyPrefix + "URLs");
  for (auto& contact : ParseContacts(contacts)) {
    // A contact without an address is accepted as it is. With a bad address only the address is
    // lost if there is a name to keep; a contact that had nothing else is dropped whole.
    if (!contact.Email.empty() && !IsEmailAddress(contact.Email)) {
      LogLine("[SBOM] " + keyPrefix + "Contacts: \"" + contact.Email +
              "\" is not an e-mail address - left out of the SBOM");
      contact.Email.clear();
      if (contact.Name.empty()) continue;
    }
    org.Contacts.push_back(std::move(contact));
  }
}

// Everything but the unreserved characters of RFC 3986 is percent-encoded, which every purl parser reads back.
std::string PercentEncode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned because the value indexes kHex: a negative char would shift to
  // a negative index. A "+" is 0x2B, so the high half gives "2", the low half 11 gives "B", and
  // the result is "%2B". Text beyond ASCII is encoded byte by byte.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Underscored(const std::string& text) { return rtl::StringReplace(text, " ", "_", rtl::rfReplaceAll); }

// A purl type allows letters, digits, ".", "+" and "-" and starts with a letter; it cannot be escaped.
std::string PurlType(const std::string& ecosystem) {
  // Characters outside the allowed set are dropped, so "C++ Builder" becomes "c++builder". An
  // empty setting means "delphi"; a result that is empty or starts with a digit or sign, such as
  // "7zip", becomes "generic".
  std::string type;
  for (char c : rtl::LowerCase(ecosystem.empty() ? "delphi" : ecosystem))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-') type += c;
  if (type.empty() || !(type[0] >= 'a' && type[0] <= 'z')) type = "generic";
  return type;
}

void AddHashes(rtl::TJson& component, const TFileHashes& hashes) {
  // Without this test a file that could not be hashed would get an empty "hashes" array; now the
  // member is absent.
  if (!hashes.HasAny()) return;
  rtl::TJson list = rtl::TJson::array();
  if (!hashes.SHA256.empty()) list.push_back({{"alg", "SHA-256"}, {"content", hashes.SHA256}});
  if (!hashes.SHA512.empty()) list.push_back({{"alg", "SHA-512"}, {"content", hashes.SHA512}});
  component["hashes"] = std::move(list);
}

constexpr std::string_view kDataFileExt = ".sbomdata";
constexpr std::string_view kDataTempExt = ".sbomdata.tmp";
// A data file is written and moved in well under this; a temporary older than it was left by a crash, not by a
// generation of another output into the same folder that is still running.
constexpr auto kStaleTempAge = std::chrono::minutes(10);

// Removes the data-file temporaries a crash left in the folder: this output's own one always, any other one once
// it is stale. Trouble is logged and never stops the generation.
void RemoveStaleDataTemps(const std::string& folder, const std::string& ownTemp) {
  // The error_code forms keep the scan from raising on a missing or unreadable folder. An error on
  // opening or on advancing ends the loop, and the remaining files stay as they are.
  std::error_code error;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The length test also passes over a file named exactly ".sbomdata.tmp", which has no output
    // name in front.
    if (name.size() <= kDataTempExt.size() || !name.ends_with(kDataTempExt)) continue;
    const std::string path = rtl::CombinePath(folder, name);
    std::error_code timeError;
    const auto written = it->last_write_time(timeError);
    // The own temporary goes whatever its age, because this run is about to write it again. For
    // the others an unreadable time counts as fresh: a file 3 minutes old or of unknown age stays,
    // one of 15 minutes goes. The comparison with ownTemp is exact, so both paths must be built by
    // CombinePath from the same folder.
    if (path != ownTemp && (timeError || now - written < kStaleTempAge)) continue;
    if (rtl::DeleteFile(path))
      LogLine("Data file: removed the temporary file a crash left: " + path);
    else if (rtl::FileExists(path))
      LogLine("Data file: cannot remove the temporary file a crash left: " + path);
  }
}

// The value as JsonToString indents it, standing at the given depth of an enclosing document.
void AppendJson(std::string& out, const rtl::TJson& value, size_t depth) {
  const std::string text = rtl::JsonToString(value, true);
  // Two blanks per level are added after each line break, on top of the value's own indentation.
  // The first line gets none, since the caller has already placed it behind a key or an item
  // break.
  const std::string indent = "\n" + std::string(depth * 2, ' ');
  // Line breaks inside strings are escaped, so every one in the text starts a line of the layout.
  for (char c : text) {
    if (c == '\n')
      out += indent;
    else
      out += c;
  }
}

// One member of the data file's top-level object; arrays are written item by item, so no tree of the whole file
// is ever built.
void AppendMember(std::string& out, std::string_view key, const rtl::TJson& value) {
  // The caller starts the text with "{\n", which is 2 characters, so a size above 2 means that a
  // member is already there and a comma is due. The key is written without escaping and must be
  // plain text.
  out += out.size() > 2 ? ",\n  \"" : "  \"";
  out += key;
  out += "\": ";
  AppendJson(out, value, 1);
}

template <class TList, class F>
void AppendArrayMember(std::string& out, std::string_view key, const TList& list, F toJson) {
  out += out.size() > 2 ? ",\n  \"" : "  \"";
  out += key;
  out += "\": [";
  bool first = true;
  for (const auto& item : list) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    AppendJson(out, toJson(item), 2);
  }
  // An empty list closes on the same line as "[]"; otherwise the bracket goes on its own line at
  // the depth of the key.
  out += first ? "]" : "\n  ]";
}

std::string NewSerialNumber() {
  std::string guid = rtl::LowerCase(rtl::CreateGUID().ToString());
  // Cuts off the first and last character, the braces around the GUID: 38 characters leave the 36
  // that a urn:uuid takes.
  return "urn:uuid:" + guid.substr(1, guid.size() - 2);
}

}  // namespace

TFileHashes ComputeFileHashes(const std::string& fileName) {
  TFileHashes hashes;
  // A missing file returns empty digests without a log line here; a read that fails is logged
  // below and leaves both empty too, so callers test HasAny and not for an exception.
  if (!rtl::FileExists(fileName)) return hashes;
  try {
    // One read feeds both digests; they are set together at the end.
    std::vector<std::string> digests =
        rtl::HashFile({rtl::THashAlgorithm::SHA256, rtl::THashAlgorithm::SHA512}, fileName);
    // The digests come back in the order in which the algorithms were listed, so that list and
    // these two indexes must change together.
    hashes.SHA256 = std::move(digests[0]);
    hashes.SHA512 = std::move(digests[1]);
  } catch (const std::exception& e) {
    LogLine("[SBOM] ComputeFileHashes failed: " + ExceptionText(e));
  }
  return hashes;
}

std::string BuildPurl(const std::string& ecosystem, const std::string& nameSpace, const std::string& name,
                      const std::string& version) {
  std::string purl = "pkg:" + PurlType(ecosystem) + "/";
  for (const auto& segment : rtl::SplitString(Underscored(nameSpace), "/"))
    if (!segment.empty()) purl += PercentEncode(segment) + "/";
  purl += PercentEncode(Underscored(name));
  if (!version.empty()) purl += "@" + PercentEncode(version);
  return purl;
}

bool SkipDll(const TDLLInfo& dll) {
  switch (dll.Category()) {
    case dcUnknown:
    case dcThirdParty:
      return false;
    case dcDelphi:
      // Of the Delphi libraries only the ".bpl" files stay out; a Delphi ".dll" is still listed as
      // a component.
      return rtl::SameText(rtl::ExtractFileExt(dll.DLLName()), ".bpl");
    case dcWindows:
    case dcProject:
    case dcExternalModule:
      return true;
  }
  return false;
}

std::string PlatformOutputFileName(const std::string& baseName, const std::string& windowsExt,
                                   const std::string& platform) {
  const std::string p = rtl::LowerCase(platform);
  // Everything that is neither ".dll" nor ".bpl" counts as a program, so an unusual extension is
  // treated like ".exe".
  const bool program = !rtl::SameText(windowsExt, ".dll") && !rtl::SameText(windowsExt, ".bpl");
  const bool package = rtl::SameText(windowsExt, ".bpl");
  // The platform is matched by its start, so one test covers the variants of a family. "App" with
  // ".exe" stays "App" on Linux but becomes "libApp.so" on Android; with ".bpl" it is "libApp.so"
  // on both. A platform that matches no prefix falls through to the Windows form.
  if (p.starts_with("linux") || p.starts_with("android"))
    return program && !p.starts_with("android") ? baseName : "lib" + baseName + ".so";
  if (p.starts_with("osx") || p.starts_with("macos"))
    return program ? baseName : (package ? "bpl" : "lib") + baseName + ".dylib";
  if (p.starts_with("ios")) return program ? baseName : "lib" + baseName + ".a";
  return baseName + windowsExt;
}

TProject::TProject(const std::string& fileName, bool genSbomData) {
  FProjectKind = IsCppProject(fileName) ? pkCpp : pkDelphi;
  LogLine("Create TProject (" + ProjectKindName(FProjectKind) + "): " + fileName);
  FFileName = fileName;
  FGenSbomData = genSbomData;
  // FOutputExt and FOutputBaseName keep the Windows form from here on. The full file name is
  // provisional, because AfterCompile replaces it with the one for its platform, and FOutPath
  // stays empty until then.
  TProjectOutputInfo info = AnalysisSteps().GetProjectOutputInfo(fileName);
  FOutputExt = info.OutputExt;
  FOutputBaseName = info.OutputBaseName;
  FOutputFileName = info.OutputFileName();
  // ProjName reads FFileName, which must therefore be set before this. The name is the fallback
  // for when neither version resource nor settings supply one.
  FMetadata.ProjectName = ProjName();
}

std::string TProject::ProjDir() const { return rtl::ExtractFileDir(rtl::ExpandFileName(FFileName)); }

std::string TProject::ProjName() const { return rtl::ChangeFileExt(rtl::ExtractFileName(FFileName), ""); }

std::string TProject::OutputFile() const { return rtl::CombinePath(FOutPath, FOutputFileName); }

std::string TProject::MapFile() const {
  std::string candidate = rtl::CombinePath(FOutPath, FOutputBaseName + ".map");
  // The map file is looked for under the output's base name first. Where that differs from the
  // project's name and no such file exists, the project's name is tried. If both are missing, the
  // first path is returned, so the result may name a file that does not exist.
  if (FOutputBaseName != ProjName() && !rtl::FileExists(candidate)) {
    std::string byProject = rtl::CombinePath(FOutPath, ProjName() + ".map");
    if (rtl::FileExists(byProject)) return byProject;
  }
  return candidate;
}

std::string TProject::SBOMFile() const { return SbomFilePath(FFileName, FCustomOutputDir, FOutPath); }

void TProject::AfterCompile(const std::string& platform, const std::string& configName) {
  AfterCompile(platform, configName, ReadProjectSettings(FFileName));
}

void TProject::AfterCompile(const std::string& platform, const std::string& configName,
                            const TSBOMGenerationSettings& settings) {
  TAnalysisSteps& steps = AnalysisSteps();
  // The search paths, the package scan and the packages' own steps ask about the same folders.
  TFolderListingScope listings;
  // Stands before the stamp and the fields change, so a refused project file leaves this object in
  // the state of its previous run.
  RequireReadableProject(FFileName);
  ++FCompileStamp;
  FSBOMWritten = false;
  FReportFailed = false;
  FSBOMEnabled = settings.Enabled;
  FIncludeEvidence = settings.IncludeEvidence;
  FBsiProfile = settings.BsiProfile;
  FReferenceModuleSboms = settings.ReferenceModuleSboms;
  FCustomOutputDir = settings.OutputDir;
  // OutputFile, MapFile and SBOMFile all build on the output folder, the file name and the custom
  // folder, so these are set before any of them is called. The file name is derived anew from the
  // Windows extension, which lets one object serve several platforms in turn.
  FOutPath = steps.GetOutputPath(FFileName, platform, configName);
  FOutputFileName = PlatformOutputFileName(FOutputBaseName, FOutputExt, platform);
  FMetadata.Timestamp = rtl::DateToISO8601(rtl::UtcNow());
  FDelphiVersion = GetDelphiVersionName();
  // Cleared first because the steps append; the folders of an earlier platform or configuration
  // would otherwise stay in front.
  ModuleList.SearchPaths.Clear();
  steps.GetAllSearchPaths(ModuleList.SearchPaths, FFileName, platform, configName);
  FDescription = settings.Description;
  FNamespace = settings.Namespace;
  FPublisher = settings.Publisher;
  FLicense = settings.License;
  FEcosystem = settings.Ecosystem;
  FExternalPackages = settings.ExternalPackages;
  FillOrganisation(FSupplier, settings.SupplierName, settings.SupplierURLs, settings.SupplierContacts,
                   "SBOM_Supplier");
  FillOrganisation(FManufacturer, settings.ManufacturerName, settings.ManufacturerURLs,
                   settings.ManufacturerContacts, "SBOM_Manufacturer");
  // Must come before the settings below, which overwrite what the version resource gave wherever
  // its use is switched off.
  ReadVersionInfo();
  // An empty project name in the settings is ignored, so the document keeps a name. The three
  // values after it are taken even when empty, which clears what the resource supplied.
  if (!settings.NameFromFileInfo && !settings.ProjectName.empty()) FMetadata.ProjectName = settings.ProjectName;
  if (!settings.VersionFromFileInfo) FMetadata.ProjectVersion = settings.ProjectVersion;
  if (!settings.CopyrightFromFileInfo) FMetadata.Copyright = settings.Copyright;
  if (!settings.CompanyFromFileInfo) FMetadata.CompanyName = settings.CompanyName;
  // Only logged: the generation goes on without the file, and what depends on its contents is left
  // out.
  if (!rtl::FileExists(OutputFile()))
    LogLine("Output file not found: " + OutputFile() + " - the SBOM has no hashes or version resource of it (build "
            "the project for " + platform + " " + configName + " first)");
  LogLine("MapFile: " + MapFile());
  steps.LoadFromMap(*this, MapFile());
  RebuildPackageList();
  steps.ScanImports(*this, platform);
  if (FGenSbomData) {
    // Said plainly here: the write would otherwise fail with only the file system's words.
    if (!rtl::DirectoryExists(FOutPath))
      throw EOutputFolderMissing("The output folder for " + platform + " " + configName + " does not exist: " + FOutPath +
                              " - build the project for that platform and configuration first; nothing was written");
    // The data file comes before the SBOM: an exception while writing it ends the run without a
    // new SBOM, whereas a failed final move is only logged there and the SBOM still follows.
    SaveDataFile();
  }
  if (FSBOMEnabled) WriteSBOM();
}

void TProject::RebuildPackageList() {
  TAnalysisSteps& steps = AnalysisSteps();
  steps.ScanPackages(*this);
  LogLine(rtl::Format("PackageList rebuilt: %d packages", steps.PackageCount(*this)));
}

void TProject::ReadVersionInfo() {
  std::string file = OutputFile();
  if (!rtl::FileExists(file)) {
    LogLine("VersionInfo: file not found: " + file);
    return;
  }
  std::string block;
  if (!GetFileVersionBlock(file, block)) {
    LogLine("VersionInfo: no version resource in " + file);
    return;
  }
  std::string version = FixedFileVersionText(block);
  // The fixed version is taken before the string table is looked up, so a resource without a
  // translation table still supplies the version.
  if (!version.empty()) FMetadata.ProjectVersion = version;
  std::string table = VersionStringTable(block);
  if (table.empty()) {
    LogLine("VersionInfo: no translation table");
    return;
  }
  std::string value;
  std::string name;
  // ProductName wins; FileDescription is asked only when it is missing or empty. If both fail, the
  // present project name stays.
  if (win::VerQueryString(block.data(), table + "ProductName", value, block.size())) name = value;
  if (name.empty() && win::VerQueryString(block.data(), table + "FileDescription", value, block.size())) name = value;
  if (!name.empty()) FMetadata.ProjectName = name;
  if (win::VerQueryString(block.data(), table + "CompanyName", value, block.size())) FMetadata.CompanyName = value;
  if (win::VerQueryString(block.data(), table + "LegalCopyright", value, block.size())) FMetadata.Copyright = value;
  LogLine("VersionInfo: " + FMetadata.ProjectName + " v" + FMetadata.ProjectVersion);
}

// Builds the text by hand in file order and puts it in place through a temporary, so a reader sees
// the old file or the complete new one. AfterCompile must have set the output folder and filled
// the lists.
void TProject::SaveDataFile() {
  std::string text = "{\n";
  AppendMember(text, "version", 1);
  AppendMember(text, "timestamp", FMetadata.Timestamp);
  AppendMember(text, "sbomEnabled", FSBOMEnabled);
  AppendMember(text, "outputFile", OutputFile());
  AppendMember(text, "sbomFile", SBOMFile());
  AppendMember(text, "metadata",
               {{"projectName", FMetadata.ProjectName},
                {"projectVersion", FMetadata.ProjectVersion},
                {"companyName", FMetadata.CompanyName},
                {"copyright", FMetadata.Copyright}});
  AppendArrayMember(text, "packages", FPackageList, [](const auto& package) { return package->ToJson(); });
  AppendArrayMember(text, "modules", ModuleList, [](const auto& module) { return module->ToJson(); });
  AppendArrayMember(text, "dlls", FDLLList, [](const auto& dll) { return dll.ToJson(); });
  text += "\n}";

  // The extension is appended to the full file name, giving "App.exe.sbomdata", so "App.exe" and
  // "App.dll" in one folder do not share a data file. The temporary lies in the same folder, so
  // the move is a rename within one volume.
  const std::string finalName = OutputFile() + std::string(kDataFileExt);
  const std::string tempName = OutputFile() + std::string(kDataTempExt);
  RemoveStaleDataTemps(FOutPath, tempName);
  // A failure to write is the generation's failure (no output folder); a failed move keeps the old file whole.
  WriteUtf8File(tempName, text);
  if (win::MoveFileEx(tempName, finalName, win::MOVEFILE_REPLACE_EXISTING)) {
    LogLine("Data file written: " + finalName);
    return;
  }
  // The error code is fetched before the temporary is deleted, since that call can overwrite the
  // thread's last error.
  win::DWORD code = win::GetLastError();
  rtl::DeleteFile(tempName);
  LogLine(rtl::Format("Data file NOT written (Win32 error %d): %s", code, finalName));
}

void TProject::WriteSBOM() {
  std::string file = SBOMFile();
  // Both flags are reset first, so after a failure they describe this call and not the one before.
  FSBOMWritten = false;
  FReportFailed = false;
  try {
    // The document is complete in memory before the file is touched: an exception while building
    // it leaves an existing SBOM as it was.
    WriteUtf8File(file, BuildSBOMJson(FIncludeEvidence));
    FSBOMWritten = true;
    LogLine("SBOM written: " + file);
  } catch (const std::exception& e) {
    LogLine("SBOM write failed: " + ExceptionText(e));
  }
  // The report hook runs whether or not the write succeeded, with the path it was meant for. Its
  // failure sets only FReportFailed; FSBOMWritten keeps telling about the file itself.
  if (TSBOMReportHook hook = SBOMReportHook) {
    try {
      hook(file);
    } catch (const std::exception& e) {
      FReportFailed = true;
      LogLine("SBOM report failed: " + ExceptionText(e));
    }
  }
}

std::string TProject::MainPurl() const {
  return BuildPurl(FEcosystem, FNamespace, FMetadata.ProjectName, FMetadata.ProjectVersion);
}

std::string TProject::BuildSBOMJson(bool includeEvidence) {
  TAnalysisSteps& steps = AnalysisSteps();
  // Computed once and used as the main component's bom-ref, its purl and the "ref" of the
  // dependency entry, which must be identical for the dependency to resolve.
  const std::string purl = MainPurl();
  TSBOMSupplier supplier = FSupplier;
  // Works on a copy, so the company name stands in for a missing supplier in this document only
  // and FSupplier stays as the settings left it.
  if (supplier.IsEmpty() && !FMetadata.CompanyName.empty()) supplier.Name = FMetadata.CompanyName;

  rtl::TJson doc = rtl::TJson::object();
  doc["bomFormat"] = "CycloneDX";
  doc["specVersion"] = "1.7";
  doc["version"] = 1;
  doc["serialNumber"] = NewSerialNumber();

  rtl::TJson metadata = rtl::TJson::object();
  metadata["timestamp"] = FMetadata.Timestamp;
  metadata["lifecycles"] = rtl::TJson::array({{{"phase", "build"}}});
  rtl::TJson tools = rtl::TJson::array();
  AddOwnToolComponent(tools);
  AddIdeToolComponent(tools);
  metadata["tools"] = {{"components", std::move(tools)}};
  if (!FManufacturer.IsEmpty()) {
    metadata["manufacturer"] = FManufacturer.ToJson();
  } else {
    LogLine("[SBOM] Warning: metadata.manufacturer (SBOM author / NTIA \"Author of SBOM Data\") is empty - set it "
            "under \"Manufacturer\" in the project SBOM.");
  }
  if (!supplier.IsEmpty()) metadata["supplier"] = supplier.ToJson();

  rtl::TJson main = rtl::TJson::object();
  // Decided by the Windows extension and not by the platform's file name: a Linux program "App"
  // has no extension and is still an "application".
  main["type"] = rtl::SameText(FOutputExt, ".exe") ? "application" : "library";
  main["name"] = FMetadata.ProjectName;
  if (!FMetadata.ProjectVersion.empty()) main["version"] = FMetadata.ProjectVersion;
  if (!FDescription.empty()) main["description"] = FDescription;
  if (!FNamespace.empty()) main["group"] = FNamespace;
  if (!FLicense.empty())
    main["licenses"] = rtl::TJson::array({{{"license", {{"name", FLicense}, {"acknowledgement", "declared"}}}}});
  if (!FPublisher.empty()) main["publisher"] = FPublisher;
  if (!supplier.IsEmpty()) {
    // Inside the component the supplier fills both roles. FManufacturer appears only at the
    // metadata level, as the author of the SBOM.
    main["manufacturer"] = supplier.ToJson();
    main["supplier"] = supplier.ToJson();
  }
  if (!FMetadata.Copyright.empty()) main["copyright"] = FMetadata.Copyright;
  main["bom-ref"] = purl;
  main["purl"] = purl;
  const std::string outputFile = OutputFile();
  if (rtl::FileExists(outputFile)) AddHashes(main, ComputeFileHashes(outputFile));
  if (FBsiProfile) steps.AddComponentFacts(main, outputFile, FLicense);
  if (!FExternalRefs.empty()) {
    rtl::TJson refs = rtl::TJson::array();
    for (const auto& ref : FExternalRefs) refs.push_back(ref.ToJson());
    main["externalReferences"] = std::move(refs);
  }
  metadata["component"] = std::move(main);
  if (!FDelphiVersion.empty()) {
    metadata["properties"] = rtl::TJson::array();
    // AddProperty needs an array to append to, so one is created first and removed again if the
    // property table refuses the entry; no empty "properties" remains.
    if (!steps.AddProperty(metadata["properties"], "delphi.framework", FDelphiVersion)) metadata.erase("properties");
  }
  doc["metadata"] = std::move(metadata);

  rtl::TJson components = rtl::TJson::array();
  steps.AddPackageComponents(*this, components, includeEvidence);
  // The purls are the bom-refs of the package components added just above, so both calls must see
  // the same package list.
  std::vector<std::string> dependsOn = steps.PackagePurls(*this);
  for (const auto& dll : FDLLList) {
    if (SkipDll(dll)) continue;
    rtl::TJson component = rtl::TJson::object();
    component["type"] = "library";
    // The library's file name is its bom-ref, and the same text goes into dependsOn below; a
    // change to one needs the other. The displayed name may differ, as the package name is
    // preferred.
    component["bom-ref"] = dll.DLLName();
    component["name"] = dll.PackageName().empty() ? dll.DLLName() : dll.PackageName();
    if (!dll.FileVersion().empty()) component["version"] = dll.FileVersion();
    if (!dll.CompanyName().empty()) component["publisher"] = dll.CompanyName();
    if (!dll.Copyright().empty()) component["copyright"] = dll.Copyright();
    // Libraries without a known path are still listed, just without hashes.
    if (!dll.ReadPath().empty()) AddHashes(component, ComputeFileHashes(dll.ReadPath()));
    if (FBsiProfile) steps.AddComponentFacts(component, dll.DLLName(), "");
    components.push_back(std::move(component));
    dependsOn.push_back(dll.DLLName());
  }
  doc["components"] = std::move(components);
  doc["dependencies"] = rtl::TJson::array({{{"ref", purl}, {"dependsOn", dependsOn}}});

  // Runs when components and dependencies already stand in the document, since both referencing
  // and merging work on it.
  steps.IncludeExternalModules(*this, doc);
  // Components merged from module SBOMs come as their authors wrote them.
  RemoveUrlUserInfo(doc);
  return rtl::JsonToString(doc, true);
}

void IncludeExternalModules(TProject& project, rtl::TJson& document) {
  // Lower-case names, each once, in the order they were asked for.
  std::vector<std::string> wanted;
  // Keeps each name once in lower case, so "ModA" from an import and "moda" from the settings lead
  // to one lookup.
  auto want = [&wanted](const std::string& name) {
    std::string key = rtl::LowerCase(name);
    if (std::find(wanted.begin(), wanted.end(), key) == wanted.end()) wanted.push_back(key);
  };
  for (const auto& dll : project.DLLList())
    if (dll.Category() == dcExternalModule && !dll.PackageName().empty()) want(dll.PackageName());
  for (const auto& piece : rtl::SplitString(project.ExternalPackages(), ";")) {
    std::string name = rtl::Trim(piece);
    if (!name.empty()) want(name);
  }
  if (wanted.empty()) return;

  for (const auto& module : ListExternalModules()) {
    if (module.Name.empty()) continue;
    auto it = std::find(wanted.begin(), wanted.end(), rtl::LowerCase(module.Name));
    if (it == wanted.end()) continue;
    // A name is struck off as soon as a listed module bears it. A second module of that name is
    // then passed over, and what remains at the end are the names without any match.
    wanted.erase(it);
    try {
      rtl::TJson moduleDoc;
      if (!rtl::FileExists(module.CdxFile) || !ParseJsonObject(rtl::ReadFileText(module.CdxFile), moduleDoc)) continue;
      bool referenced = false;
      if (project.ReferenceModuleSboms()) {
        bool useReference = true;
        TSBOMValidationResult result;
        ValidateBsi(result, &moduleDoc);
        // Only a definite "not compliant" counts; other results allow the reference. With the BSI
        // profile on, such a module is embedded instead, and with it off it is referenced with a
        // note.
        if (result.Status == csNotCompliant) {
          if (project.BsiProfile()) {
            useReference = false;
            LogLine("[ExternalModules] " + module.Name + " is not TR-03183-2 conformant - " +
                    "referencing it would make this SBOM non-conformant too (TR 5.1); " + "embedding instead");
          } else {
            LogLine("[ExternalModules] note: " + module.Name + " is not TR-03183-2 " +
                    "conformant; referencing it anyway (BSI profile is off)");
          }
        }
        if (useReference) {
          referenced = AddBomLinkComponent(document, moduleDoc);
          if (referenced)
            LogLine("[ExternalModules] referenced " + module.Name + " by BOM-Link");
          else
            LogLine("[ExternalModules] " + module.Name + " has no usable serialNumber - " +
                    "embedding instead of referencing");
        }
      }
      // Embedding is the fallback for each way a reference did not come about: references switched
      // off, a module refused under the BSI profile, or a document that cannot be linked to.
      if (!referenced && MergeComponents(document, moduleDoc))
        LogLine("[ExternalModules] merged components from " + module.Name);
    } catch (const std::exception& e) {
      // Caught inside the loop, so one broken module file costs only its own components and the
      // next module is still handled.
      LogLine("[ExternalModules] merge error (" + module.CdxFile + "): " + ExceptionText(e));
    }
  }
  for (const auto& name : wanted) LogLine("[ExternalModules] linked package not found in ExternalModules dir: " + name);
}

// These entries survive from one generation to the next and reach the document through
// BuildSBOMJson, so they must be added before the SBOM is written. The URL is stored as given,
// without the check that AppendUrls makes.
void TProject::AddExternalRef(const std::string& refType, const std::string& url) {
  FExternalRefs.push_back({refType, url});
}

void TProject::AddSupplierURL(const std::string& url) { FSupplier.URLs.push_back(url); }

void TProject::AddSupplierContact(const std::string& name, const std::string& email) {
  FSupplier.Contacts.push_back({name, email});
}

}  // namespace zant::sbom
