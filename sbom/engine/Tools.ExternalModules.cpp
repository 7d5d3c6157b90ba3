// Reading and writing the external-module catalogue.
#include "Tools.ExternalModules.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "Tools.LOG.h"
#include "Tools.global.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::sbom {

namespace {

// Builds the list of external modules from a folder in which each "*.cdx.json" name stands for one
// module. Name, version and purl come from the document's metadata.component, the file list from a
// ".meta.json" beside it. A damaged document does not remove its module: the name then falls back
// to the file name. WriteModuleMeta produces the form that ReadModuleMeta reads back.
constexpr std::string_view kCdxExt = ".cdx.json";

bool EndsWithCdxJson(std::string_view name) {
  // The length test must come first, as the subtraction would wrap for a shorter name.
  return name.size() >= kCdxExt.size() && rtl::SameText(name.substr(name.size() - kCdxExt.size()), kCdxExt);
}

// Scalars other than strings come back as JSON text, so a version written as the number 2 gives
// "2".
std::string Text(const rtl::TJson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_object() || it->is_array()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

bool IsDeviceName(std::string_view name) {
  // Windows takes the part before the first dot, without trailing blanks, as the device.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (rtl::SameText(base, device)) return true;
  // Covers COM0 to COM9 and LPT0 to LPT9: "com1.txt" is a device, while "COM10" has five
  // characters and is not.
  return base.size() == 4 && (rtl::SameText(base.substr(0, 3), "COM") || rtl::SameText(base.substr(0, 3), "LPT")) &&
         base[3] >= '0' && base[3] <= '9';
}

}  // namespace

// Gives an empty text when no rule objects. The first matching rule decides, so "../x" is reported
// for its separator.
std::string ExternalModuleNameError(const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos) return "it holds a folder separator";
  if (name == "." || name == "..") return "it names a folder";
  if (name.find(':') != std::string::npos) return "it holds a drive or stream colon";
  if (IsDeviceName(name)) return "it is a device name";
  return "";
}

// "Foo.cdx.json" gives "Foo.meta.json"; another name keeps its extension, so "Foo.json" gives
// "Foo.json.meta.json".
std::string MetaFileNameFor(const std::string& cdxFile) {
  if (EndsWithCdxJson(cdxFile)) return cdxFile.substr(0, cdxFile.size() - kCdxExt.size()) + ".meta.json";
  return cdxFile + ".meta.json";
}

std::vector<std::string> ReadModuleMeta(const std::string& metaFile) {
  std::vector<std::string> files;
  // A module without a meta file is normal and is not logged. A folder of that name goes on to the
  // read instead of passing for a missing file.
  if (!rtl::FileExists(metaFile) && !rtl::DirectoryExists(metaFile)) return files;
  try {
    rtl::TJson value;
    if (!rtl::JsonTryParse(rtl::ReadFileText(metaFile), value) || !value.is_object()) return files;
    auto list = value.find("files");
    if (list == value.end() || !list->is_array()) return files;
    for (const auto& item : *list)
      if (item.is_string()) files.push_back(item.get<std::string>());
  } catch (const std::exception& e) {
    LogLine("ExternalModules meta parse error (" + metaFile + "): " + e.what());
  }
  return files;
}

std::vector<TExternalModule> ListExternalModules() {
  std::vector<TExternalModule> modules;
  const std::string dir = GetExternalModulesDir();
  if (!rtl::DirectoryExists(dir)) return modules;
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (EndsWithCdxJson(name)) names.push_back(name);
  }
  // The file system's own order differs between systems; a sorted one makes "the first module wins" repeatable.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Names equal but for case are ordered by their bytes, so "Foo.cdx.json" stands before
    // "foo.cdx.json" on each run.
    int byText = rtl::CompareText(a, b);
    return byText != 0 ? byText < 0 : a < b;
  });
  for (const auto& name : names) {
    TExternalModule module;
    module.CdxFile = rtl::CombinePath(dir, name);
    module.MetaFile = MetaFileNameFor(module.CdxFile);
    // Caught per file, so one unreadable document does not end the listing.
    try {
      rtl::TJson doc;
      if (rtl::JsonTryParse(rtl::ReadFileText(module.CdxFile), doc) && doc.is_object()) {
        auto metadata = doc.find("metadata");
        if (metadata != doc.end() && metadata->is_object()) {
          auto component = metadata->find("component");
          if (component != metadata->end() && component->is_object()) {
            module.Name = Text(*component, "name");
            module.Version = Text(*component, "version");
            module.Purl = Text(*component, "purl");
          }
        }
      }
    } catch (const std::exception& e) {
      LogLine("ExternalModules cdx parse error (" + module.CdxFile + "): " + e.what());
    }
    // Two extensions have to go: "My.Lib.cdx.json" becomes "My.Lib.cdx", then "My.Lib". A file
    // named just ".cdx.json" ends up empty and takes its full name below.
    if (module.Name.empty()) module.Name = rtl::ChangeFileExt(rtl::ChangeFileExt(name, ""), "");
    if (module.Name.empty()) module.Name = name;
    module.Files = ReadModuleMeta(module.MetaFile);
    modules.push_back(std::move(module));
  }
  return modules;
}

// Has no catch, unlike the readers, so an error raised while writing reaches the caller.
void WriteModuleMeta(const std::string& metaFile, const std::string& moduleName,
                     const std::vector<std::string>& files) {
  std::string dir = rtl::ExtractFileDir(metaFile);
  if (!dir.empty()) rtl::ForceDirectories(dir);
  rtl::TJson obj = rtl::TJson::object();
  // For information only; ReadModuleMeta uses "files" alone.
  obj["module"] = moduleName;
  obj["files"] = files;
  WriteUtf8File(metaFile, rtl::JsonToString(obj, true));
}

}  // namespace zant::sbom
