// Common ground of the engine: the installed IDE, the per-user folders, SBOM metadata records, small JSON and
// text helpers, and outside console programs run with captured output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/Json.h"

namespace zant::sbom {

enum TProjectKind { pkDelphi, pkCpp };

struct TSBOMMetadata {
  std::string ProjectName;
  std::string ProjectVersion;
  std::string CompanyName;
  std::string Copyright;
  std::string Timestamp;
  std::string OutputFile;
};

struct TSBOMContact {
  std::string Name;
  std::string Email;
  rtl::TJson ToJson() const;
};

// A CycloneDX organisational entity: supplier, manufacturer, a package's supplier.
struct TSBOMSupplier {
  std::string Name;
  std::vector<std::string> URLs;
  std::vector<TSBOMContact> Contacts;
  bool IsEmpty() const;
  rtl::TJson ToJson() const;
  void FromJson(const rtl::TJson* obj);
};

struct TSBOMExternalRef {
  std::string RefType;
  std::string URL;
  rtl::TJson ToJson() const;
};

// The IDE installation. The root is looked up once per load of the library (an empty answer is kept too).
std::string GetBDSRoot();
std::string GetBDSLib();
std::string GetBDSInclude();
std::string GetBDSCommonDir();
// The last folder name of the root ("37.0"), empty without a root.
std::string GetIDEVersionName();
std::string GetDelphiVersionName();
// The highest numbered sub-key of Software\Embarcadero\BDS under the hive that has a RootDir, or empty.
std::string ReadBDSRootFromRegistry(uint32_t hive);

bool IsCppProject(std::string_view fileName);
std::string ProjectKindName(TProjectKind kind);

// "%d.%d.%d.%d" of the version resource of the module holding this code, empty without one.
std::string GetOwnFileVersion();
void AddOwnToolComponent(rtl::TJson& components);
void AddIdeToolComponent(rtl::TJson& components);

// The per-user folders of the SBOM tools (nothing is created); SetPathOverrides replaces them until cleared.
std::string GetVirtualSBOMDir();
std::string GetExternalModulesDir();
void SetPathOverrides(const std::string& externalModulesDir, const std::string& virtualSBOMDir);

// Clears the cached root and the overrides, as unloading the library does.
void ResetGlobalState();

// UTF-8 without byte-order mark, replacing the file through a temporary in the same folder.
void WriteUtf8File(const std::string& fileName, std::string_view text);
// UTF-8 when the bytes are valid UTF-8, else the Windows ANSI code page 1252.
std::string DecodeOutputBytes(const char* bytes, int count);
// The bytes in the Windows ANSI code page 1252, as UTF-8.
std::string DecodeAnsiBytes(std::string_view bytes);
// Never raises: false for text that does not parse or is not an object.
bool ParseJsonObject(std::string_view text, rtl::TJson& result);
std::string JsonValueText(const rtl::TJson& obj, std::string_view key);
std::string FirstLicenseText(const rtl::TJson* component);
std::vector<std::string> ReadToolsFromJson(const rtl::TJson& metadata);
// "name=address;name;..." pairs; a piece that leaves both empty is dropped.
std::vector<TSBOMContact> ParseContacts(std::string_view text);
std::string PurlBase(std::string_view purl);
// The URL without its user-info part ("https://user:token@host/x" gives "https://host/x"): a document or data file
// that is handed out must not carry credentials. Text without "://" is returned as it is.
std::string WithoutUserInfo(std::string_view url);

// Changes to the environment a program inherits: variables removed (names ignoring case), then variables set.
struct TProcessEnvironment {
  std::vector<std::string> Removed;
  std::vector<std::pair<std::string, std::string>> Set;
};

// Runs a program hidden with combined standard output and error and a time limit measured from the start.
// The trimmed output when it exits with 0; empty on a start failure, a time-out or another exit code, each with
// its log line.
std::string RunProcessCapture(const std::string& program, const std::string& arguments,
                              const std::string& workingDir, uint32_t timeoutMs,
                              const TProcessEnvironment& environment = {});
// The first absolute PATH entry holding the file; PATH entries may be quoted.
std::string FindOnPath(const std::string& fileName);

}  // namespace zant::sbom
