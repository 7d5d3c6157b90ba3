// Imported libraries: added from the import tables, located, described and classified.
#include "DLLInfo.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "Tools.ExternalModules.h"
#include "Tools.LOG.h"
#include "Tools.PEScanner.h"
#include "Tools.VirtualSBOM.h"
#include "Tools.global.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Environment.h"
#include "win/Paths.h"
#include "win/VersionInfo.h"

namespace zant::sbom {

namespace {

// Keeps the list of imported libraries and works out where each lies, what its version resource
// says and which category it falls into. AddImport fills the list, ResolvePaths sets the paths,
// ReadVersionInfos reads through those paths, and Classify judges by path and company name, so the
// steps depend on that order. Classify then lets virtual SBOMs, and after them external modules,
// claim entries. Names are keyed in lower case, so lookups ignore letter case.
std::string Key(std::string_view name) { return rtl::LowerCase(name); }

// The last character is never removed, so "/" stays "/" while "/win//" becomes "/win".
std::string WithoutTrailingDelimiters(std::string text) {
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// Characters no Windows path may hold; a double quote also marks a quoted PATH entry.
bool HasInvalidPathCharacter(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
  // negative and count as control characters.
  return std::any_of(text.begin(), text.end(), [](char c) {
    return c == '"' || c == '<' || c == '>' || c == '|' || static_cast<unsigned char>(c) < 0x20;
  });
}

// A name from an import table joined to a folder must name a file in that folder: one component, no way up or
// out, nothing a path cannot hold.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
         !HasInvalidPathCharacter(name);
}

// The files of the search folders by lower-case name, listed once per folder for one lookup pass. Windows finds a
// file whatever its letter case; an exact match wins, among others the first in name order.
class TFolderIndex {
 public:
  // The exact spelling is tried first, which spares listing the folder when it hits.
  std::string Find(const std::string& folder, const std::string& fileName) {
    std::string exact = rtl::CombinePath(folder, fileName);
    if (rtl::FileExists(exact)) return exact;
    const auto& files = Files(folder);
    auto it = files.find(Key(fileName));
    return it == files.end() ? std::string() : it->second;
  }

 private:
  const std::map<std::string, std::string>& Files(const std::string& folder) {
    // The empty entry goes in before the folder is examined, so a missing folder is remembered as
    // empty and not tried again. References into the map stay valid as more folders are added.
    auto [it, added] = FFolders.try_emplace(folder);
    if (!added) return it->second;
    std::string onDisk = win::FindFileIgnoringCase(folder);
    if (onDisk.empty() || !rtl::DirectoryExists(onDisk)) return it->second;
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads make a failed listing end the loop with the names found so far
    // instead of throwing.
    for (std::filesystem::directory_iterator entry(onDisk, error), end; !error && entry != end;
         entry.increment(error)) {
      // A separate code keeps one entry that cannot be examined from ending the whole listing.
      std::error_code typeError;
      if (entry->is_regular_file(typeError)) names.push_back(entry->path().filename().string());
    }
    // Directory order is unspecified; sorting makes the choice repeatable, because try_emplace
    // keeps the first of several spellings. With FOO.dll and Foo.dll, FOO.dll wins.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) it->second.try_emplace(Key(name), rtl::CombinePath(onDisk, name));
    return it->second;
  }

  std::map<std::string, std::map<std::string, std::string>> FFolders;
};

}  // namespace

TDLLInfo::TDLLInfo(const std::string& ADLLName, bool ADelayed) : FDLLName(ADLLName), FDelayed(ADelayed) {}

void TDLLInfo::SetFilePath(const std::string& value) {
  FFilePath = value;
  FReadPath = value;
}

rtl::TJson TDLLInfo::ToJson() const {
  rtl::TJson obj = rtl::TJson::object();
  obj["dllName"] = FDLLName;
  obj["filePath"] = FFilePath;
  obj["delayed"] = FDelayed;
  obj["companyName"] = FCompanyName;
  obj["productName"] = FProductName;
  obj["fileVersion"] = FFileVersion;
  obj["copyright"] = FCopyright;
  // Written as the enum's number, so reordering TDLLCategory changes the meaning of the JSON.
  obj["category"] = int(FCategory);
  obj["packageName"] = FPackageName;
  return obj;
}

// Both go together, because FKeys holds positions in FItems and a leftover key would point at an
// entry that is gone.
void TDLLList::Clear() {
  FItems.clear();
  FKeys.clear();
}

TDLLInfo* TDLLList::Find(std::string_view name) {
  auto it = FKeys.find(Key(name));
  return it == FKeys.end() ? nullptr : &FItems[it->second];
}

const TDLLInfo* TDLLList::Find(std::string_view name) const {
  auto it = FKeys.find(Key(name));
  return it == FKeys.end() ? nullptr : &FItems[it->second];
}

// The first entry for a name wins. The key takes FItems.size(), the position the new item is about
// to get; a duplicate is dropped and the existing entry returned, so a library imported both
// directly and delayed keeps the flag it was first added with.
TDLLInfo& TDLLList::Add(TDLLInfo info) {
  auto [it, added] = FKeys.try_emplace(Key(info.DLLName()), FItems.size());
  if (added) FItems.push_back(std::move(info));
  return FItems[it->second];
}

void TDLLList::AddImport(const std::string& ADLLName, bool ADelayed) {
  std::string name = ADLLName;
  size_t delimiter = name.find_last_of("\\/:");
  size_t nameStart = delimiter == std::string::npos ? 0 : delimiter + 1;
  // The dot is sought only behind the last delimiter: "a.b\foo" becomes "a.b\foo.dll", while
  // "winspool.drv" stays as it is.
  if (name.find('.', nameStart) == std::string::npos) name += ".dll";
  Add(TDLLInfo(name, ADelayed));
}

// The order is the priority, since ResolvePaths stops at the first hit: output folder, system
// folder, the folders under the BDS root and common directory, then PATH.
std::vector<std::string> TDLLList::SearchFolders(const std::string& AOutputDir, const std::string& APlatform) {
  const bool target64 = rtl::SameText(APlatform, "Win64") || rtl::SameText(APlatform, "Win64x");
  std::vector<std::string> folders = {AOutputDir};

  const std::string windir = WithoutTrailingDelimiters(win::ToNativePath(win::GetEnvironmentVariable("WINDIR")));
  std::string system = windir + "/System32";
  // On 64-bit Windows the 32-bit system libraries lie in SysWOW64; where that folder does not
  // exist, System32 remains.
  if (!target64) {
    std::string wow = win::FindFileIgnoringCase(windir + "/SysWOW64");
    if (!wow.empty() && rtl::DirectoryExists(wow)) system = windir + "/SysWOW64";
  }
  folders.push_back(system);

  std::string bin;
  const std::string root = GetBDSRoot();
  if (!root.empty()) {
    bin = root + "/bin";
    const std::string common = GetBDSCommonDir();
    if (target64) {
      folders.push_back(root + "/bin64");
      if (!common.empty()) folders.push_back(common + "/Bpl/Win64");
    } else {
      folders.push_back(bin);
      if (!common.empty()) folders.push_back(common + "/Bpl");
    }
  }

  // The native PATH, separated by ":" as FindOnPath reads it.
  for (const auto& entry : rtl::SplitString(win::GetEnvironmentVariable("PATH"), ":")) {
    if (entry.empty()) continue;
    if (HasInvalidPathCharacter(entry)) {
      LogLine("[DLL] PATH entry skipped (quoted or not a valid folder): " + entry);
      continue;
    }
    // For Win64 and Win64x, bin was left out above in favour of bin64, and PATH must not bring it
    // back. Trailing delimiters are removed first, so "bin/" is caught too.
    if (target64 && !bin.empty() && rtl::SameText(WithoutTrailingDelimiters(entry), bin)) continue;
    folders.push_back(entry);
  }
  return folders;
}

void TDLLList::ResolvePaths(const std::string& AOutputDir, const std::string& APlatform) {
  const std::vector<std::string> folders = SearchFolders(AOutputDir, APlatform);
  // Lives for this call only: a folder is listed at most once for all libraries, and the next call
  // reads the disk afresh.
  TFolderIndex index;
  for (auto& dll : FItems) {
    if (!IsPlainFileName(dll.DLLName())) {
      LogLine("[DLL] " + dll.DLLName() + " is not a plain file name - not looked up");
      continue;
    }
    for (const auto& folder : folders) {
      if (folder.empty()) continue;
      std::string file = index.Find(folder, dll.DLLName());
      if (!file.empty()) {
        dll.SetFilePath(file);
        break;
      }
    }
  }
}

void TDLLList::ReadVersionInfos() {
  for (auto& dll : FItems) {
    if (dll.ReadPath().empty()) continue;
    std::string block;
    if (!GetFileVersionBlock(dll.ReadPath(), block)) continue;
    std::string table = VersionStringTable(block);
    if (table.empty()) continue;
    // Each key is appended to the same table prefix, so the four strings come from one string
    // table of the block.
    auto query = [&](const char* key) {
      std::string value;
      win::VerQueryString(block.data(), table + key, value, block.size());
      return rtl::Trim(value);
    };
    dll.SetCompanyName(query("CompanyName"));
    dll.SetProductName(query("ProductName"));
    dll.SetFileVersion(query("FileVersion"));
    dll.SetCopyright(query("LegalCopyright"));
  }
}

void TDLLList::Classify(const std::string& AOutputDir) {
  // The trailing delimiter keeps a sibling folder from matching: with "/a/bin/", the file
  // "/a/bin2/x.dll" is not in the output folder. An empty output folder switches the project test
  // off.
  const std::string out = AOutputDir.empty() ? "" : Key(rtl::IncludeTrailingPathDelimiter(AOutputDir));
  for (auto& dll : FItems) {
    std::string path = Key(dll.FilePath());
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string company = Key(dll.CompanyName());
    TDLLCategory category = dcUnknown;
    // Both the system folder and the company must fit, so another vendor's library in System32 is
    // not dcWindows. The company test for dcDelphi comes before the folder test, so such a library
    // copied to the output folder is not taken for the project's own.
    if ((path.find("/system32/") != std::string::npos || path.find("/syswow64/") != std::string::npos) &&
        company.find("microsoft") != std::string::npos)
      category = dcWindows;
    else if (company.find("embarcadero") != std::string::npos)
      category = dcDelphi;
    else if (!out.empty() && !path.empty() && rtl::StartsStr(out, path))
      category = dcProject;
    dll.SetCategory(category);
  }
  // The order decides ties: a library claimed by a virtual SBOM is dcThirdParty by the time
  // external modules are matched, and they leave it alone. Logging comes last, so it names only
  // those still dcProject.
  TryMatchVirtualSBOMs();
  TryMatchExternalModules();
  LogProjectDlls();
}

void TDLLList::TryMatchVirtualSBOMs() {
  TVirtualSBOMIndex index(GetVirtualSBOMDir());
  for (const auto& entry : index.Entries()) {
    if (entry.ComponentName.empty()) continue;
    for (const auto& name : entry.ComponentNames) {
      TDLLInfo* dll = Find(name);
      // Windows and Delphi libraries keep their category even when an entry names them. A library
      // already claimed is dcThirdParty, so the first matching entry supplies the package name.
      if (!dll || (dll->Category() != dcUnknown && dll->Category() != dcProject)) continue;
      dll->SetCategory(dcThirdParty);
      dll->SetPackageName(entry.ComponentName);
    }
  }
}

void TDLLList::TryMatchExternalModules() {
  for (const auto& module : ListExternalModules()) {
    if (module.Name.empty()) continue;
    for (const auto& entry : module.Files) {
      size_t delimiter = entry.find_last_of("/\\");
      // Module files may carry folders, while the list is searched by bare name: "bin/foo.dll" is
      // looked up as "foo.dll".
      TDLLInfo* dll = Find(delimiter == std::string::npos ? entry : entry.substr(delimiter + 1));
      if (!dll || (dll->Category() != dcUnknown && dll->Category() != dcProject)) continue;
      dll->SetCategory(dcExternalModule);
      dll->SetPackageName(module.Name);
      LogLine("[ExternalModules] matched " + entry + " -> " + module.Name);
    }
  }
}

void TDLLList::LogProjectDlls() {
  for (const auto& dll : FItems) {
    if (dll.Category() != dcProject) continue;
    LogLine(rtl::Format("[DLL] %s is in the output folder and counts as part of the project - not listed in the "
                        "SBOM (CompanyName: %s). A third-party DLL belongs in an External Module or a virtual SBOM; "
                        "then it is listed.",
                        dll.DLLName(), dll.CompanyName().empty() ? std::string("none") : dll.CompanyName()));
  }
}

}  // namespace zant::sbom
