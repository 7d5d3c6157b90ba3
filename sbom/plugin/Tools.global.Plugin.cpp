// JSON edits and shell commands of the plug-in's build of the engine's common unit.
#include "Tools.global.Plugin.h"

#include <optional>
#include <utility>

#include "Tools.LOG.h"
#include "Tools.VirtualSBOM.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Guid.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/ShellApi.h"

namespace zant::sbom {
namespace {

// "major.minor" with both parts whole numbers, nothing else.
std::optional<std::pair<int, int>> ParseMajorMinor(const std::string& AText) {
  const std::vector<std::string> parts = rtl::SplitString(AText, ".");
  if (parts.size() != 2) return std::nullopt;
  int major = 0, minor = 0;
  // "1.7" passes; "1.7.1" has already failed on its part count, and "1.x" fails here because its
  // second part is no number.
  if (!rtl::TryStrToInt(parts[0], major) || !rtl::TryStrToInt(parts[1], minor)) return std::nullopt;
  return std::make_pair(major, minor);
}

constexpr const char* kSpecVersion = "1.7";

// The shell's answer of 32 or less is a failure, as on Windows.
bool ShellOpen(const std::string& AFile, const std::string& AParameters = "") {
  return vcl::ShellExecute(nullptr, "open", AFile, AParameters, "", 1) > 32;
}

constexpr const char* kSbomExtension = ".cdx.json";

}  // namespace

std::vector<std::string> ListSbomFiles(const std::string& AFolder) {
  try {
    return ListCdxJsonFiles(AFolder);
  } catch (const std::exception&) {
    return {};
  }
}

TListedSbom ReadListedSbom(const std::string& AFile, const std::string& AContext) {
  TListedSbom sbom;
  try {
    rtl::TJson doc;
    if (ParseJsonObject(rtl::ReadFileText(AFile), doc)) {
      const rtl::TJson& component = rtl::JsonGetObject(rtl::JsonGetObject(doc, "metadata"), "component");
      sbom.Name = JsonValueText(component, "name");
      sbom.Version = JsonValueText(component, "version");
      sbom.Purl = JsonValueText(component, "purl");
    }
  } catch (const std::exception& e) {
    LogLine(AContext + e.what());
  }
  // Also reached after a read or parse failure, so a broken file still gets a name to show in a
  // list.
  if (sbom.Name.empty()) {
    const std::string name = rtl::ExtractFileName(AFile);
    // The suffix has nine characters, so "demo.cdx.json" with thirteen keeps four, "demo". A
    // shorter name makes the unsigned count wrap to a huge value, and substr then keeps the whole
    // name.
    sbom.Name = name.substr(0, name.size() - std::string(kSbomExtension).size());
  }
  return sbom;
}

bool EnsureSpecVersion(rtl::TJson& ADoc, std::string& AOld) {
  if (!ADoc.is_object()) return false;
  auto it = ADoc.find("specVersion");
  // A value that is no string is taken as its JSON text, so the number 1.6 is compared, and
  // reported in AOld, as "1.6".
  const std::string current = it == ADoc.end() ? std::string() : (it->is_string() ? it->get<std::string>() : it->dump());
  if (it != ADoc.end()) {
    const auto have = ParseMajorMinor(current);
    const auto want = ParseMajorMinor(kSpecVersion);
    // Pairs compare by major and then by minor as numbers, so 1.10 counts as newer than 1.7 and
    // 2.0 as newer than both; a text comparison would put "1.10" first.
    if (have && want && *have >= *want) return false;
  }
  // Written only on the way to true; after false the caller's AOld still holds what it held
  // before.
  AOld = current;
  ADoc["specVersion"] = kSpecVersion;  // in place when present, else appended as the last member
  return true;
}

void SetDeclaredLicense(rtl::TJson& AComponent, const std::string& ALicense) {
  if (!AComponent.is_object()) return;
  const std::string name = rtl::Trim(ALicense);
  // An unchanged text leaves the existing array alone, with its further entries and members this
  // function does not write. Past this line the whole array is replaced by one entry.
  if (name == rtl::Trim(FirstLicenseText(&AComponent))) return;
  AComponent.erase("licenses");
  if (name.empty()) return;
  rtl::TJson license = rtl::TJson::object();
  license["name"] = name;
  license["acknowledgement"] = "declared";
  rtl::TJson entry = rtl::TJson::object();
  entry["license"] = std::move(license);
  AComponent["licenses"] = rtl::TJson::array({std::move(entry)});
}

std::string NewSerialNumber() {
  const std::string guid = rtl::LowerCase(rtl::CreateGUID().ToString());
  // The GUID text comes in braces, 38 characters long; dropping the first and the last leaves the
  // 36 that the URN takes.
  return "urn:uuid:" + guid.substr(1, guid.size() - 2);
}

void ShowInExplorer(const std::string& APath) {
  bool opened = false;
  if (rtl::FileExists(APath))
    opened = ShellOpen("explorer.exe", "/select,\"" + APath + "\"");
  else if (rtl::DirectoryExists(APath))
    opened = ShellOpen(APath);
  else if (const std::string parent = rtl::ExtractFileDir(APath); !parent.empty() && rtl::DirectoryExists(parent))
    opened = ShellOpen(parent);
  // Also reached when neither the path nor its parent exists, since no branch has then set the
  // flag.
  if (!opened) LogLine("[ShowInExplorer] Failed to open: " + APath);
}

void OpenWithDefaultApp(const std::string& AFileName) {
  if (!rtl::FileExists(AFileName)) {
    LogLine("[OpenWithDefaultApp] File not found: " + AFileName);
    return;
  }
  if (!ShellOpen(AFileName)) LogLine("[OpenWithDefaultApp] Failed to open: " + AFileName);
}

}  // namespace zant::sbom
