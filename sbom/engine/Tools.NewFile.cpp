// Writing a new, minimal CycloneDX 1.7 file for one component.
#include "Tools.NewFile.h"

#include <exception>

#include "Tools.LOG.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Guid.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::sbom {

namespace {

// Collects the fields of one component and turns them into a small CycloneDX document with empty
// component and dependency lists. The folder and the base name are kept apart, and FilePath joins
// them with this extension. Save creates the folder, builds the JSON text, writes it and then
// calls the hook, so the setters must run before it.
constexpr std::string_view kCdxExt = ".cdx.json";

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Stops at one character, so the root "/" stays a path and does not become empty.
std::string WithoutTrailingDelimiters(std::string path) {
  while (path.size() > 1 && IsDelimiter(path.back())) path.pop_back();
  return path;
}

}  // namespace

TSBOMNewFile::TSBOMNewFile(const std::string& path) {
  if (path.empty()) return;
  // The size test comes first because the subtraction would wrap for a path shorter than the
  // extension.
  if (path.size() >= kCdxExt.size() && rtl::SameText(std::string_view(path).substr(path.size() - kCdxExt.size()), kCdxExt)) {
    FDirectory = rtl::ExtractFileDir(path);
    std::string name = rtl::ExtractFileName(path);
    // The extension holds no folder separator, so the name still ends in all of it and the
    // subtraction cannot go below zero. "/out/lib.cdx.json" gives the folder "/out" and the name
    // "lib".
    FFileName = name.substr(0, name.size() - kCdxExt.size());
  } else {
    FDirectory = path;
    FFileName = FolderName(path);
  }
}

// "/src/app/" gives "app"; a path without a separator is returned whole.
std::string TSBOMNewFile::FolderName(const std::string& path) {
  std::string folder = WithoutTrailingDelimiters(path);
  size_t cut = folder.find_last_of("/\\");
  return cut == std::string::npos ? folder : folder.substr(cut + 1);
}

void TSBOMNewFile::SetDirectory(const std::string& folder) {
  FDirectory = folder;
  // A name that is already set stays: after "/a/x" and then "/a/y" the file is "/a/y/x.cdx.json".
  if (FFileName.empty()) FFileName = FolderName(folder);
}

std::string TSBOMNewFile::FilePath() const { return rtl::CombinePath(FDirectory, FFileName + std::string(kCdxExt)); }

void TSBOMNewFile::AddExternalRef(const std::string& refType, const std::string& url) {
  FExternalRefs.push_back({refType, url});
}

void TSBOMNewFile::AddSupplierURL(const std::string& url) { FSupplier.URLs.push_back(url); }

void TSBOMNewFile::AddSupplierContact(const std::string& name, const std::string& email) {
  FSupplier.Contacts.push_back({name, email});
}

rtl::TJson TSBOMNewFile::BuildRoot() const {
  rtl::TJson root = rtl::TJson::object();
  root["bomFormat"] = "CycloneDX";
  root["specVersion"] = "1.7";
  root["version"] = 1;
  std::string guid = rtl::LowerCase(rtl::CreateGUID().ToString());
  // Cuts the first and last character, the braces round the GUID text, which have no place in a
  // urn:uuid.
  root["serialNumber"] = "urn:uuid:" + guid.substr(1, guid.size() - 2);

  rtl::TJson metadata = rtl::TJson::object();
  metadata["timestamp"] = rtl::DateToISO8601(rtl::UtcNow());
  metadata["lifecycles"] = rtl::TJson::array({{{"phase", "post-build"}}});
  rtl::TJson tools = rtl::TJson::array();
  AddOwnToolComponent(tools);
  AddIdeToolComponent(tools);
  metadata["tools"] = {{"components", std::move(tools)}};
  if (!FManufacturer.IsEmpty()) metadata["manufacturer"] = FManufacturer.ToJson();
  if (!FSupplier.IsEmpty()) metadata["supplier"] = FSupplier.ToJson();

  rtl::TJson component = rtl::TJson::object();
  component["type"] = FComponentType;
  // The file's base name stands in for a component name that was not set.
  component["name"] = FComponentName.empty() ? FFileName : FComponentName;
  if (!FVersion.empty()) component["version"] = FVersion;
  if (!FDescription.empty()) component["description"] = FDescription;
  if (!FNamespace.empty()) component["group"] = FNamespace;
  if (!FPurl.empty()) component["purl"] = FPurl;
  if (!FLicense.empty())
    component["licenses"] =
        rtl::TJson::array({{{"license", {{"name", FLicense}, {"acknowledgement", "declared"}}}}});
  if (!FPublisher.empty()) component["publisher"] = FPublisher;
  // The supplier fills both fields of the component; FManufacturer appears only in the metadata
  // above.
  if (!FSupplier.IsEmpty()) {
    component["manufacturer"] = FSupplier.ToJson();
    component["supplier"] = FSupplier.ToJson();
  }
  if (!FCopyright.empty()) component["copyright"] = FCopyright;
  if (!FExternalRefs.empty()) {
    rtl::TJson refs = rtl::TJson::array();
    for (const auto& ref : FExternalRefs) refs.push_back(ref.ToJson());
    component["externalReferences"] = std::move(refs);
  }
  metadata["component"] = std::move(component);
  root["metadata"] = std::move(metadata);
  root["components"] = rtl::TJson::array();
  root["dependencies"] = rtl::TJson::array();
  return root;
}

std::string TSBOMNewFile::ToJsonText() const { return rtl::JsonToString(BuildRoot(), true); }

TNewFileSavedHook NewFileSavedHook = nullptr;

void TSBOMNewFile::Save() {
  if (FDirectory.empty()) {
    LogLine("NewFile: No directory specified");
    return;
  }
  std::string folder = WithoutTrailingDelimiters(FDirectory);
  if (!rtl::DirectoryExists(folder) && !rtl::ForceDirectories(folder))
    throw rtl::EInOutError("Cannot create folder " + folder);
  std::string file = FilePath();
  // Building the text is inside the try as well, so a failure there is logged like a write error
  // and the hook does not run.
  try {
    WriteUtf8File(file, ToJsonText());
    LogLine("NewFile: SBOM created: " + file);
  } catch (const std::exception& e) {
    LogLine(std::string("NewFile: Error writing file: ") + e.what());
    return;
  }
  // Outside the try, so an exception from the hook would reach the caller of Save.
  if (NewFileSavedHook) NewFileSavedHook(file);
}

}  // namespace zant::sbom
