// The package model, the package scan over the module list, and the packages' components in the SBOM.
#include "Packages.h"

#include <algorithm>
#include <filesystem>
#include <array>

#include "ModuleInfo.h"
#include "Project.h"
#include "Tools.FolderListing.h"
#include "Tools.LOG.h"
#include "Tools.NewFile.h"
#include "SBOM.Properties.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

namespace zant::sbom {

namespace {

// Base paths are kept in this form, because Match and UnderRoot append their own "/". "/a/b//"
// becomes "/a/b", while "/" stays whole.
std::string WithoutTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string LastName(const std::string& path) { return rtl::ExtractFileName(WithoutTrailingDelimiter(path)); }

// Inside the IDE root or the root itself; a sibling such as ".../37.0-old" is not inside ".../37.0".
bool UnderRoot(const std::string& folder, const std::string& root) {
  return rtl::SameText(folder, root) || rtl::StartsText(root + "/", folder);
}

// True for a folder exactly two levels below CatalogRepository, the version folder that
// TryClassifyGetIt expects as the base path.
bool IsGetItFolder(const std::string& folder) {
  return rtl::SameText(LastName(rtl::ExtractFileDir(rtl::ExtractFileDir(folder))), "CatalogRepository");
}

// A name the user's file system accepts and that stays in its folder: path delimiters, the characters Windows
// refuses and control characters become "_", and a name of dots alone cannot climb out.
std::string SafeFileName(const std::string& name) {
  std::string safe;
  for (char c : name) {
    // A plain char may be signed. Without the cast, the bytes of a non-ASCII UTF-8 letter would be
    // negative, count as below 0x20 and turn into "_".
    unsigned char u = static_cast<unsigned char>(c);
    bool bad = u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    safe += bad ? '_' : c;
  }
  // An empty name also ends up here and becomes "_", so the file name never starts out as the
  // extension alone; ".." becomes "_..".
  if (safe.find_first_not_of(". ") == std::string::npos) safe = "_" + safe;
  return safe;
}

// As the order of a set it also decides equality: two paths that differ only in case are one
// entry.
struct TLessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const { return rtl::CompareText(a, b) < 0; }
};

// The 30 rows that map a C++Builder import library to the IDE source folder of its package, searched in order.
constexpr std::array<TDelphiPackageSubsystem, 30> kDelphiPackageSubsystems = {{
    {"rtl", "rtl", true},
    {"vclrestcomponents", "data", true},
    {"restcomponents", "data", true},
    {"xmlrtl", "xml", true},
    {"designide", "toolsapi", true},
    {"dunitrtl", "dunit", true},
    {"tethering", "tethering", true},
    {"vcl", "vcl", false},
    {"fmx", "fmx", false},
    {"dbrtl", "data", false},
    {"dsnap", "data", false},
    {"dbx", "data", false},
    {"dbexpress", "data", false},
    {"adortl", "data", false},
    {"bdertl", "data", false},
    {"cloudservice", "data", false},
    {"ems", "data", false},
    {"datasnap", "data", false},
    {"customiptransport", "data", false},
    {"firedac", "data", false},
    {"indy", "indy", false},
    {"soap", "soap", false},
    {"bind", "databinding", false},
    {"inet", "internet", false},
    {"dunitx", "dunitx", false},
    {"ibx", "ibx", false},
    {"ibmonitor", "ibx", false},
    {"skia", "skia", false},
    {"dataexplorer", "dataexplorer", false},
    {"xml", "xml", false},
}};

}  // namespace

// ---- Folder rules ----

size_t SourceFolderHit(const std::string& lowerPath, std::string_view name) {
  std::string needle = "/source/" + std::string(name);
  for (size_t at = lowerPath.find(needle); at != std::string::npos; at = lowerPath.find(needle, at + 1)) {
    size_t end = at + needle.size();
    // The hit must end at a delimiter or at the end of the path, so "rtl" does not match
    // "/source/rtlx". The search then goes on, as a later "source" folder may still fit.
    if (end == lowerPath.size() || lowerPath[end] == '/') return end;
  }
  return std::string::npos;
}

// Tells folder names that describe a layout or a version from those that could name a package.
// Scan climbs over them when no anchor was found, so "/work/foo/lib/win32/release" leads to
// "/work/foo".
bool IsNoiseFolderName(std::string_view name) {
  static const char* const kWords[] = {"source", "sources", "src",     "lib",    "libs",    "library",
                                       "common", "core",    "extra",   "packages", "package", "bin",
                                       "obj",    "output",  "out",     "win32",  "win64",   "win32c",
                                       "win64x", "debug",   "release", "include", "inc",     "trial"};
  for (const char* word : kWords)
    if (rtl::SameText(name, word)) return true;
  // What follows accepts version numbers: digits with single dots between them. "37.0" and "12"
  // pass; "1..2", ".5", "1." and "v1" do not, since a dot needs a digit before it and the name
  // must end in a digit.
  if (name.empty()) return false;
  bool digitBefore = false;
  for (char c : name) {
    if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else if (c == '.' && digitBefore) {
      digitBefore = false;
    } else {
      return false;
    }
  }
  return digitBefore;
}

// Maps a folder in the IDE to the base path of its library, so that all subfolders share one
// package: ".../source/vcl/sub" gives ".../source/vcl". A folder that fits no rule is returned
// unchanged and becomes a package of its own.
std::string IdeLibraryBasePath(const std::string& folder, const std::string& root) {
  static const char* const kSourceFolders[] = {
      "rtl",      "vcl",       "fmx",     "soap",  "xml",  "data",     "firedac",      "databinding",
      "internet", "tethering", "dunitx",  "dunit", "ibx",  "skia",     "toolsapi",     "dataexplorer",
      "experts",  "flatbox2d", "property editors", "visualizers"};
  std::string lower = rtl::LowerCase(folder);
  for (const char* name : kSourceFolders) {
    size_t end = SourceFolderHit(lower, name);
    // The offset was found in the lower-case copy but cuts the original, which keeps the user's
    // spelling. This needs LowerCase to preserve the length.
    if (end != std::string::npos) return folder.substr(0, end);
  }
  for (const char* name : {"indy", "indyimpl", "indy10"}) {
    size_t end = SourceFolderHit(lower, name);
    // The Indy folders are merged into one base. In "/x/source/indy10/core" the hit ends at 16;
    // taking off the name and its slash leaves 9 characters, "/x/source", and "/indy" is added.
    if (end != std::string::npos) return folder.substr(0, end - std::string_view(name).size() - 1) + "/indy";
  }
  if (lower.find("/lib/") != std::string::npos) return root + "/lib";
  return folder;
}

// Maps a library or object file below the IDE's lib folder to the base path of the package it
// belongs to. The path returned is a key that the classification can recognise and need not exist
// on disk. Empty means no rule applied, and Scan goes on with its walk up the folders.
std::string CppLibraryBasePath(const std::string& file, const std::string& root) {
  if (root.empty()) return {};
  const std::string libRoot = root + "/lib/";
  std::string folder = WithoutTrailingDelimiter(rtl::ExtractFileDir(file));
  if (!rtl::StartsText(libRoot, folder)) return {};
  // The part below lib is lower-cased, the root keeps its spelling. A file in
  // ".../lib/Win32c/Release" named "c0w32.obj" gives ".../lib/win32c/release/crtl", which
  // TryClassifyCppRuntime then recognises by its last folder.
  std::string normalised = libRoot + rtl::LowerCase(folder.substr(libRoot.size()));
  std::string base = rtl::LowerCase(rtl::ChangeFileExt(rtl::ExtractFileName(file), ""));
  std::string ext = rtl::LowerCase(rtl::ExtractFileExt(file));
  auto starts = [&](std::string_view prefix) { return base.compare(0, prefix.size(), prefix) == 0; };
  if (rtl::SameText(LastName(normalised), "psdk")) return normalised;
  if (base == "import32" || base == "import64") return normalised + "/psdk";
  // The start-up prefix "c0" counts only for object files, so a library whose name happens to
  // start with "c0" is not taken for run time code. The other prefixes count with any extension.
  if (((ext == ".obj" || ext == ".o") && starts("c0")) || starts("cw32") || starts("cw64") || starts("cp32") ||
      starts("cp64") || base == "vcllink" || base == "vclstd")
    return normalised + "/crtl";
  if (ext == ".lib" || ext == ".a" || ext == ".bpi") {
    // The first fitting row wins, so the exact rows must stay ahead of the shorter prefixes:
    // "vclrestcomponents" belongs to "data", but the prefix "vcl" further down would claim it. An
    // exact row such as "rtl" does not match a longer name that starts the same way.
    for (const auto& row : kDelphiPackageSubsystems)
      if (row.Exact ? base == row.Name : starts(row.Name)) return root + "/source/" + row.Sub;
  }
  return {};
}

// ---- TPackage ----

TPackage::TPackage(const std::string& ABasePath, const TVirtualSBOMIndex* AVirtualSBOMs)
    : FBasePath(WithoutTrailingDelimiter(ABasePath)) {
  Classify();
  if (FSBOMStatus != ssNoSBOM) return;
  if (AVirtualSBOMs) {
    ResolveVirtualSBOM(*AVirtualSBOMs);
  } else {
    // A package created outside a scan has no shared index and builds one for this single lookup.
    // Scan passes its own, so the directory is not read again for every package.
    TVirtualSBOMIndex own(GetVirtualSBOMDir());
    ResolveVirtualSBOM(own);
  }
}

// Runs the sources in order and stops at the first that claims the folder. The order is part of
// the result: a folder with both a packageinfo.json and a git repository is described by the
// former.
void TPackage::Classify() {
  const TFolderEntries entries = TFolderEntries::Of(FBasePath);
  if (TryClassifySBOMFile(entries)) return;
  // Must come before the IDE library step, which accepts every folder below the IDE's lib and
  // would take the "crtl" and "psdk" folders as "delphi.lib".
  if (TryClassifyCppRuntime()) {
    ReadCppRuntimeVersion();
    return;
  }
  if (TryClassifyDelphiLibrary()) {
    ReadDelphiLibraryVersion();
    return;
  }
  // Without a folder the file tests would look into the process's current folder.
  if (!FBasePath.empty()) {
    if (TryReadPackageInfo(entries)) return;
    if (TryClassifyGetIt()) return;
    if (TryReadTmsBuild(entries)) return;
    if (TryClassifyGit()) return;
  }
  ClassifyFallback();
}

// The name is tried before the purl. A file found by name but without metadata.component is logged
// and ignored; no second lookup by purl follows. The package keeps its classification in that
// case, as ReadSBOMMetadata changes nothing before it has found a component.
void TPackage::ResolveVirtualSBOM(const TVirtualSBOMIndex& index) {
  std::string file;
  const char* by = "name";
  if (!index.FindByName(FPackageName, file)) {
    by = "PURL";
    if (!index.FindByPurl(GetPurl(), file)) return;
  }
  try {
    if (ReadSBOMMetadata(file)) {
      FSBOMStatus = ssVirtualSBOM;
      LogLine(std::string("Virtual SBOM found by ") + by + ": " + file);
    } else {
      LogLine("Virtual SBOM ignored, no metadata.component: " + file);
    }
  } catch (const std::exception& e) {
    LogLine("Virtual SBOM not readable, ignored: " + file + " - " + e.what());
  }
}

std::string TPackage::LastFolderName() const { return LastName(FBasePath); }

// True for paths below the base folder, not for the folder itself. The "/" keeps
// "/libs/foo-old/a.pas" out of "/libs/foo", and an empty base path matches nothing.
bool TPackage::Match(const std::string& APath) const {
  return !FBasePath.empty() && rtl::StartsText(FBasePath + "/", APath);
}

void TPackage::AddExternalRef(const std::string& ARefType, const std::string& AURL) {
  FExternalRefs.push_back({ARefType, AURL});
}

void TPackage::AddSupplierURL(const std::string& AURL) { FSupplier.URLs.push_back(AURL); }

void TPackage::AddSupplierContact(const std::string& AName, const std::string& AEmail) {
  FSupplier.Contacts.push_back({AName, AEmail});
}

std::string TPackage::GetPurl() const {
  // A purl read from an SBOM is returned word for word; only a package without one has its purl
  // built from its fields. The purl therefore changes with name, version and kind until those are
  // settled.
  if (!FPurl.empty()) return FPurl;
  // IDE libraries are named after their folder, not their display name: the package "Delphi RTL"
  // at ".../source/rtl" gets the name "rtl". For "cppb.crtl" below, substr(5) gives "crtl".
  if (FKind.rfind("delphi.", 0) == 0)
    return BuildPurl("radstudio", "delphi", rtl::LowerCase(LastFolderName()), FVersion);
  if (FKind.rfind("cppb.", 0) == 0) return BuildPurl("radstudio", "cppb", FKind.substr(5), FVersion);
  static const char* const kOwnTypes[] = {"getit", "smartsetup", "github", "gitlab", "bitbucket", "git"};
  // Kinds outside the list, such as "misc" or "project", become "generic".
  std::string type = "generic";
  for (const char* own : kOwnTypes)
    if (FKind == own) type = own;
  return BuildPurl(type, FNamespace, FPackageName, FVersion);
}

rtl::TJson TPackage::ToJson() const {
  rtl::TJson obj = rtl::TJson::object();
  obj["basePath"] = FBasePath;
  // Type and status are written as their enum numbers, so renumbering either enum changes what
  // readers of this JSON see.
  obj["packageType"] = int(FPackageType);
  obj["sbomStatus"] = int(FSBOMStatus);
  obj["packageName"] = FPackageName;
  obj["version"] = FVersion;
  obj["kind"] = FKind;
  obj["description"] = FDescription;
  obj["copyright"] = FCopyright;
  obj["namespace"] = FNamespace;
  obj["license"] = FLicense;
  obj["publisher"] = FPublisher;
  obj["purl"] = GetPurl();
  if (!FSupplier.IsEmpty()) obj["supplier"] = FSupplier.ToJson();
  if (!FExternalRefs.empty()) {
    rtl::TJson refs = rtl::TJson::array();
    for (const auto& ref : FExternalRefs) refs.push_back(ref.ToJson());
    obj["externalRefs"] = std::move(refs);
  }
  return obj;
}

// Uses the purl as the bom-ref. Two packages with the same purl would then share a reference, so
// the lists go through ComponentBomRefs and pass the reference to the overload below.
void TPackage::SBOMJsonAddPackage(rtl::TJson& aSBOM, bool ABsiProfile, const TModuleList* AEvidence) const {
  SBOMJsonAddPackage(aSBOM, ABsiProfile, AEvidence, GetPurl());
}

void TPackage::SBOMJsonAddPackage(rtl::TJson& aSBOM, bool ABsiProfile, const TModuleList* AEvidence,
                                  const std::string& ABomRef) const {
  // A document without a "components" array is left untouched and nothing is reported; the caller
  // has to create the array first.
  if (!aSBOM.is_object()) return;
  auto components = aSBOM.find("components");
  if (components == aSBOM.end() || !components->is_array()) return;
  const std::string purl = GetPurl();
  rtl::TJson component = rtl::TJson::object();
  component["type"] = "library";
  // The bom-ref may differ from the purl by a suffix such as "#2". It has to be unique in the
  // document, while the purl keeps naming the package as it is.
  component["bom-ref"] = ABomRef;
  component["name"] = FPackageName;
  if (!FVersion.empty()) component["version"] = FVersion;
  if (!FDescription.empty()) component["description"] = FDescription;
  component["purl"] = purl;
  if (!FCopyright.empty()) component["copyright"] = FCopyright;
  if (!FLicense.empty())
    component["licenses"] =
        rtl::TJson::array({{{"license", {{"name", FLicense}, {"acknowledgement", "declared"}}}}});
  if (!FPublisher.empty()) component["publisher"] = FPublisher;
  if (!FSupplier.IsEmpty()) component["supplier"] = FSupplier.ToJson();
  if (!FExternalRefs.empty()) {
    rtl::TJson refs = rtl::TJson::array();
    for (const auto& ref : FExternalRefs) refs.push_back(ref.ToJson());
    component["externalReferences"] = std::move(refs);
  }
  // The license is repeated as the effective license only for the BSI profile, and only when there
  // is one.
  if (ABsiProfile && !FLicense.empty()) {
    TSBOMComponentFacts facts;
    facts.EffectiveLicense = FLicense;
    AddComponentFacts(component, facts);
  }
  if (AEvidence) {
    std::set<std::string, TLessIgnoringCase> locations;
    for (const auto& module : *AEvidence) {
      // Compares addresses, so evidence appears only for the very object that Scan attached to the
      // modules; a copy of the package would find none. Modules without a file path have no
      // location to give.
      if (module->Package() != this || module->FilePath().empty()) continue;
      if (module->IsArchive()) {
        // An archive yields one location per member, as "<archive>|<member>", and none when it
        // lists no members.
        for (const auto& member : module->Members()) locations.insert(module->FilePath() + "|" + member);
      } else {
        locations.insert(module->FilePath());
      }
    }
    // "evidence" is left out when no location was found, rather than written with an empty list.
    // The set has already sorted the locations and removed duplicates that differ only in case.
    if (!locations.empty()) {
      rtl::TJson occurrences = rtl::TJson::array();
      for (const auto& location : locations) occurrences.push_back({{"location", location}});
      component["evidence"] = {{"occurrences", std::move(occurrences)}};
    }
  }
  components->push_back(std::move(component));
}

// Writes the package's current metadata as an SBOM of its own. For a virtual one the target is a
// file in the virtual SBOM directory, named after the package; otherwise the package folder itself
// is handed over. A package without a folder writes nothing in that second case.
void TPackage::CreatePackageSBOM(bool aVirtual) const {
  std::string target;
  if (aVirtual) {
    target = rtl::CombinePath(GetVirtualSBOMDir(), SafeFileName(FPackageName) + ".cdx.json");
  } else {
    if (FBasePath.empty()) return;
    target = FBasePath;
  }
  TSBOMNewFile file(target);
  file.SetComponentName(FPackageName);
  file.SetVersion(FVersion);
  file.SetComponentType("library");
  file.SetPurl(GetPurl());
  file.SetDescription(FDescription);
  file.SetCopyright(FCopyright);
  file.SetNamespace(FNamespace);
  file.SetLicense(FLicense);
  file.SetPublisher(FPublisher);
  file.SetSupplier(FSupplier);
  for (const auto& ref : FExternalRefs) file.AddExternalRef(ref.RefType, ref.URL);
  file.Save();
}

// ---- TPackageList ----

bool TPackageList::IsComponent(const TPackage& package) {
  return package.PackageType() != ptProject && package.PackageType() != ptWindowsImportLib;
}

// Returns one reference per component, in list order. taken holds the references already in use
// and is passed by value, so the caller's set does not change.
std::vector<std::string> TPackageList::ComponentBomRefs(std::set<std::string> taken) const {
  std::vector<std::string> refs;
  for (const auto& package : FItems) {
    if (!IsComponent(*package)) continue;
    const std::string purl = package->Purl();
    std::string ref = purl;
    // The first package keeps its plain purl and later ones get a number: three packages with purl
    // P give P, P#2 and P#3. The loop also skips a numbered form that is already taken.
    for (int n = 2; taken.count(ref); ++n) ref = purl + "#" + std::to_string(n);
    taken.insert(ref);
    refs.push_back(std::move(ref));
  }
  return refs;
}

void TPackageList::SBOMJsonAddComponents(rtl::TJson& aSBOM, bool ABsiProfile, const TModuleList* AEvidence) const {
  if (!aSBOM.is_object()) return;
  auto components = aSBOM.find("components");
  if (components == aSBOM.end() || !components->is_array()) return;
  // References already in the document, including that of the main component, are collected first
  // so that no added package repeats one of them.
  std::set<std::string> taken;
  auto takeRef = [&](const rtl::TJson& item) {
    if (!item.is_object()) return;
    auto ref = item.find("bom-ref");
    if (ref != item.end() && ref->is_string()) taken.insert(ref->get<std::string>());
  };
  takeRef(rtl::JsonGetObject(rtl::JsonGetObject(aSBOM, "metadata"), "component"));
  for (const auto& item : *components) takeRef(item);
  std::vector<std::string> refs = ComponentBomRefs(std::move(taken));
  size_t next = 0;
  // next moves on only for packages that pass the filter, which keeps refs in step with the list.
  for (const auto& package : FItems)
    if (IsComponent(*package)) package->SBOMJsonAddPackage(aSBOM, ABsiProfile, AEvidence, refs[next++]);
}

// Needs the index that Scan creates at its start and drops when it ends, so Find and FindOrCreate
// may be called only while a scan runs. The key is the lower-case path without a trailing
// delimiter, the same form FindOrCreate stores.
TPackage* TPackageList::Find(const std::string& ABasePath) const {
  auto found = FBasePathIndex->find(rtl::LowerCase(WithoutTrailingDelimiter(ABasePath)));
  return found == FBasePathIndex->end() ? nullptr : found->second;
}

TPackage& TPackageList::FindOrCreate(const std::string& ABasePath) {
  if (TPackage* existing = Find(ABasePath)) return *existing;
  // Packages are held by pointer, so the addresses in the index and in the modules stay valid
  // while FItems grows. The constructor classifies the package at once.
  FItems.push_back(std::make_unique<TPackage>(ABasePath, FVirtualSBOMs.get()));
  TPackage& package = *FItems.back();
  FBasePathIndex->emplace(rtl::LowerCase(package.BasePath()), &package);
  return package;
}

// Says whether a folder marks the root of a package by one of the files the classification reads.
// Many modules share parent folders, so each answer is kept for the length of the scan.
bool TPackageList::IsAnchorFolder(const std::string& AFolder) {
  std::string key = rtl::LowerCase(AFolder);
  auto cached = FAnchorCache->find(key);
  if (cached != FAnchorCache->end()) return cached->second;
  bool anchor = false;
  // One listing answers the four questions; the metadata files are found ignoring case, ".git" as written. A
  // folder that is not there (or no folder) is no anchor and no error.
  const auto listing = ListFolder(AFolder);
  const std::error_code error = listing->Error;
  for (size_t i = 0; i < listing->Names.size() && !anchor; ++i) {
    const std::string& name = listing->Names[i];
    anchor = name == ".git" || rtl::SameText(name, "packageinfo.json") || rtl::SameText(name, "tmsbuild.yaml") ||
             (name.size() >= 9 && rtl::EndsText(".cdx.json", name) &&
              listing->Types[i] != std::filesystem::file_type::directory);
  }
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    LogLine("Packages: cannot list " + AFolder + " (Cannot list " + AFolder + ": " + error.message() + ")");
    // When listing fails, the known names are tested one by one. An SBOM has no fixed name and
    // cannot be found this way, so a folder with only a .cdx.json file is then no anchor.
    auto holds = [&](const char* name) {
      return !win::FindFileIgnoringCase(rtl::CombinePath(AFolder, name)).empty();
    };
    std::string git = rtl::CombinePath(AFolder, ".git");
    anchor = holds("packageinfo.json") || holds("tmsbuild.yaml") || rtl::FileExists(git) || rtl::DirectoryExists(git);
  }
  // A failed listing is cached too, so its message is logged once per folder and scan.
  FAnchorCache->emplace(std::move(key), anchor);
  return anchor;
}

// Assigns each module with a file path to a package, creating packages as they are needed. The
// project's own folder is tried first, then the IDE's C++ libraries, then the nearest marked
// folder going up, and last the module's folder itself.
void TPackageList::Scan(TModuleList& AModuleList, const std::string& AProjectDir, TProjectKind AProjectKind) {
  FItems.clear();
  FBasePathIndex = std::make_unique<std::unordered_map<std::string, TPackage*>>();
  FAnchorCache = std::make_unique<std::unordered_map<std::string, bool>>();
  FVirtualSBOMs = std::make_unique<TVirtualSBOMIndex>(GetVirtualSBOMDir());
  // Drops the lookup tables on every way out, including an exception. They serve this one scan,
  // and the next one must see the disk afresh.
  struct TScanEnd {
    TPackageList& List;
    ~TScanEnd() {
      List.FBasePathIndex.reset();
      List.FAnchorCache.reset();
      List.FVirtualSBOMs.reset();
    }
  } scanEnd{*this};

  // Clearing FItems has destroyed the packages of an earlier scan, so the modules' pointers to
  // them have to go before anything reads them.
  for (const auto& module : AModuleList) module->SetPackage(nullptr);
  const std::string projectDir = WithoutTrailingDelimiter(AProjectDir);
  const std::string root = GetBDSRoot();
  std::vector<std::string> unresolved;

  for (const auto& module : AModuleList) {
    if (module->FilePath().empty()) {
      unresolved.push_back(module->ModuleName());
      continue;
    }
    const std::string folder = WithoutTrailingDelimiter(rtl::ExtractFileDir(module->FilePath()));
    // A C++ project also owns the modules in its subfolders, while for other kinds only files
    // directly in the project folder count. With the project at "/p", "/p/sub/a.pas" goes through
    // the package search unless the project is C++.
    bool inProject = !projectDir.empty() &&
                     (rtl::SameText(folder, projectDir) ||
                      (AProjectKind == pkCpp && rtl::StartsText(projectDir + "/", folder)));
    if (inProject) {
      // The package may exist already, when the upward search for an earlier module stopped at
      // this folder. Only a package created here is turned into the project's own.
      TPackage* package = Find(projectDir);
      if (!package) {
        package = &FindOrCreate(projectDir);
        package->FPackageType = ptProject;
        package->FKind = "project";
        package->FPackageName = LastName(projectDir);
      }
      module->SetPackage(package);
      // Only the project's own package takes the program's name; an anchor package at the project folder keeps
      // what its folder says.
      if (package->FPackageType == ptProject && rtl::EndsText(".dpr", module->FilePath()))
        package->FPackageName = rtl::ChangeFileExt(rtl::ExtractFileName(module->FilePath()), "");
      continue;
    }

    TPackage* package = nullptr;
    if (AProjectKind == pkCpp) {
      std::string base = CppLibraryBasePath(module->FilePath(), root);
      if (!base.empty()) package = &FindOrCreate(base);
    }
    // Climbs from the module's folder and stops at the first hit, so the innermost package wins
    // over one around it. Known packages are tried before the disk is consulted. Below the IDE
    // root the search always ends, since IdeLibraryBasePath gives a base for any folder.
    for (std::string current = folder; !package && !current.empty();) {
      if ((package = Find(current))) break;
      if (!root.empty() && UnderRoot(current, root)) {
        package = &FindOrCreate(IdeLibraryBasePath(current, root));
      } else if (IsGetItFolder(current) || IsAnchorFolder(current)) {
        package = &FindOrCreate(current);
      } else {
        std::string parent = rtl::ExtractFileDir(current);
        // At the top of the file system a folder is its own parent; without this test the loop
        // would not end.
        if (parent == current) break;
        current = parent;
      }
    }
    // No folder up to the top was marked. Layout and version folders are skipped, so the modules
    // in "/libs/foo/source" and "/libs/foo/lib" end up in one package, "/libs/foo".
    if (!package) {
      std::string base = folder;
      while (IsNoiseFolderName(LastName(base))) {
        std::string parent = rtl::ExtractFileDir(base);
        if (parent == base) break;
        base = parent;
      }
      package = &FindOrCreate(base);
    }
    module->SetPackage(package);
  }

  LogLine("PackageList scan complete: " + std::to_string(FItems.size()) + " packages");
  if (!unresolved.empty()) {
    std::stable_sort(unresolved.begin(), unresolved.end(), TLessIgnoringCase());
    std::string joined;
    // The message names at most 25 modules, in name order; with 27 it ends in "... (2 more)".
    // These modules keep no package.
    for (size_t i = 0; i < unresolved.size() && i < 25; ++i) joined += (i ? ", " : "") + unresolved[i];
    if (unresolved.size() > 25) joined += ", ... (" + std::to_string(unresolved.size() - 25) + " more)";
    LogLine(rtl::Format("PackageList: %d module(s) without resolved file path - not in the SBOM: %s",
                        unresolved.size(), joined));
  }
}

// ---- TPackageSteps ----

void TPackageSteps::ScanPackages(TProject& project) {
  project.PackageList().Scan(project.ModuleList, project.ProjDir(), project.ProjectKind());
}

size_t TPackageSteps::PackageCount(const TProject& project) { return project.PackageList().Count(); }

// Appends a component for each package that counts as one to the given array, which must be a JSON
// array. If it is not, nothing is added.
void TPackageSteps::AddPackageComponents(const TProject& project, rtl::TJson& components, bool withEvidence) {
  // The same bom-refs as "dependsOn" gets from PackagePurls.
  std::vector<std::string> refs = PackagePurls(project);
  // SBOMJsonAddPackage expects a whole document, so the array is moved into a small one and moved
  // back at the end. In between, components holds no usable value.
  rtl::TJson document = {{"components", std::move(components)}};
  size_t next = 0;
  for (const auto& package : project.PackageList())
    if (TPackageList::IsComponent(*package))
      package->SBOMJsonAddPackage(document, project.BsiProfile(), withEvidence ? &project.ModuleList : nullptr,
                                  refs[next++]);
  components = std::move(document["components"]);
}

// Despite the name, these are bom-refs: a repeated purl carries a suffix such as "#2". The
// project's own purl counts as taken, so a package with the same purl gets a number and cannot be
// confused with the main component.
std::vector<std::string> TPackageSteps::PackagePurls(const TProject& project) {
  std::set<std::string> taken = {project.MainPurl()};
  return project.PackageList().ComponentBomRefs(std::move(taken));
}

}  // namespace zant::sbom
