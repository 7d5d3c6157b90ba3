// The index of the virtual-SBOM folder.
#include "Tools.VirtualSBOM.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "Tools.LOG.h"
#include "Tools.global.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::sbom {

namespace {

// Its length is also used to cut the package name out of a file name, so the filter in
// ListCdxJsonFiles and the index have to share this constant.
constexpr std::string_view kCdxJson = ".cdx.json";

// Takes strings only: a number, null or object under the key reads as empty, as if the member were
// missing.
std::string StringMember(const rtl::TJson& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  return it->is_string() ? it->get<std::string>() : std::string();
}

// Catches its own errors so that one bad file cannot stop the index from being built. FilePath is
// set first, and members read before an error are kept.
TVirtualSBOMEntry ReadEntry(const std::string& file) {
  TVirtualSBOMEntry entry;
  entry.FilePath = file;
  try {
    std::string text = rtl::ReadFileText(file);
    // DecodeOutputBytes returns valid UTF-8 unchanged and re-encodes anything else, so a
    // difference means the file was not UTF-8. The size is tested first because the function takes
    // its count as an int, and a larger size would not survive the cast.
    if (text.size() > size_t(INT_MAX) || DecodeOutputBytes(text.data(), int(text.size())) != text)
      throw rtl::EEncodingError("the file is not valid UTF-8 text");
    rtl::TJson doc;
    if (!ParseJsonObject(text, doc)) {
      LogLine("[VirtualSBOM] not a JSON object: " + file);
      return entry;
    }
    const rtl::TJson& component = rtl::JsonGetObject(rtl::JsonGetObject(doc, "metadata"), "component");
    entry.ComponentName = StringMember(component, "name");
    entry.Purl = StringMember(component, "purl");
    for (const auto& item : rtl::JsonGetArray(doc, "components")) {
      if (!item.is_object()) continue;
      std::string name = StringMember(item, "name");
      if (!name.empty()) entry.ComponentNames.push_back(std::move(name));
    }
  } catch (const std::exception& e) {
    LogLine("[VirtualSBOM] cannot read " + file + ": " + e.what());
  }
  return entry;
}

}  // namespace

std::vector<std::string> ListCdxJsonFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // A separate error code keeps a failed type query from ending the listing: is_directory then
    // returns false and the name is still considered. Errors of the iteration itself go to ec,
    // which ends the loop, and the partial list is discarded by the exception below.
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    std::string name = it->path().filename().string();
    if (name.size() >= kCdxJson.size() && rtl::EndsText(kCdxJson, name)) names.push_back(std::move(name));
  }
  if (ec) throw rtl::EInOutError("Cannot list " + folder + ": " + ec.message());
  // Names equal apart from case, possible on a case-sensitive file system, are ordered by their
  // bytes. Without this second comparison their order would be left to the sort.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int byText = rtl::CompareText(a, b);
    return byText != 0 ? byText < 0 : a < b;
  });
  // The folder is added only after sorting, so the comparison sees bare file names.
  for (auto& name : names) name = rtl::CombinePath(folder, name);
  return names;
}

// Entries are stored in listing order and both maps hold positions in FEntries, which stay valid
// when the vector grows, as pointers would not.
TVirtualSBOMIndex::TVirtualSBOMIndex(const std::string& ADirectory) {
  if (ADirectory.empty() || !rtl::DirectoryExists(ADirectory)) return;
  std::vector<std::string> files;
  try {
    files = ListCdxJsonFiles(ADirectory);
  } catch (const std::exception& e) {
    LogLine("[VirtualSBOM] cannot list " + ADirectory + ": " + e.what());
    return;
  }
  for (const auto& file : files) {
    size_t i = FEntries.size();
    FEntries.push_back(ReadEntry(file));
    std::string name = rtl::ExtractFileName(file);
    // "Foo.cdx.json" has 12 characters, less 9 for the ending, so its key is "foo". The ending was
    // checked by ListCdxJsonFiles, so the subtraction cannot go below zero. Assignment lets the
    // later of two names that differ only in case win.
    FByName[rtl::LowerCase(name.substr(0, name.size() - kCdxJson.size()))] = i;
    const std::string& purl = FEntries.back().Purl;
    // emplace keeps an existing key, so the first listed file wins for a purl base, unlike the
    // assignment for names. Files without a purl are left out and can be found by name only.
    if (!purl.empty()) FByPurlBase.emplace(rtl::LowerCase(PurlBase(purl)), i);
  }
}

// The key is lowered exactly as in the constructor. The output is cleared first, so a failed
// search never leaves a caller's earlier path in place.
bool TVirtualSBOMIndex::FindByName(const std::string& APackageName, std::string& AFilePath) const {
  AFilePath.clear();
  auto found = FByName.find(rtl::LowerCase(APackageName));
  if (found == FByName.end()) return false;
  AFilePath = FEntries[found->second].FilePath;
  return true;
}

bool TVirtualSBOMIndex::FindByPurl(const std::string& APurl, std::string& AFilePath) const {
  AFilePath.clear();
  // The version takes no part in the match: a purl ending in "@1.0" finds a file whose purl is the
  // same up to an "@2.0".
  auto found = FByPurlBase.find(rtl::LowerCase(PurlBase(APurl)));
  if (found == FByPurlBase.end()) return false;
  AFilePath = FEntries[found->second].FilePath;
  return true;
}

}  // namespace zant::sbom
