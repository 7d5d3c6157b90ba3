// The installed IDE, the per-user folders, SBOM metadata records and the small helpers of the engine.
#include "Tools.global.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Environment.h"
#include "win/Modules.h"
#include "win/Paths.h"
#include "win/Process.h"
#include "win/Registry.h"
#include "win/Resources.h"
#include "win/VersionInfo.h"

namespace zant::sbom {

namespace {

// Separate from GRoot because an empty GRoot is a valid result: a failed search is remembered too,
// and is neither repeated nor logged again until ResetGlobalState.
bool GRootLooked = false;
std::string GRoot;
// An empty override means that the default folder below SbomDataDir applies.
std::string GExternalModulesOverride;
std::string GVirtualSBOMOverride;

// Values from the environment or the registry may be written the Windows way.
std::string NativeFolder(std::string_view text) {
  // Trailing separators are removed because GetIDEVersionName takes the last path element of the
  // root: "/x/23.0/" has to become "/x/23.0" to give "23.0". A lone "/" is kept, since cutting it
  // would turn the root folder into an empty text, which means "not set" here.
  std::string path = win::ToNativePath(text);
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

std::string EnvFolder(const char* name) { return NativeFolder(win::GetEnvironmentVariable(name)); }

// Only builds the path; nothing here checks or creates the folder.
std::string SbomDataDir() {
  return rtl::CombinePath(rtl::CombinePath(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData),
                                           "Valdrik Systems"),
                          "ZANT SBOM");
}

// Length of the valid UTF-8 sequence starting at s[i], 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* s, size_t i, size_t n) {
  unsigned char c = s[i];
  if (c < 0x80) return 1;
  size_t len;
  uint32_t cp;
  // Lead bytes 0xC0 and 0xC1 are refused because they could only begin overlong two-byte forms;
  // that is why the range check at the end needs no case for length 2. Bytes from 0x80 to 0xBF are
  // continuation bytes and cannot start a sequence.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the data counts as invalid, and this test keeps the loop from
  // reading past n.
  if (i + len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // Refuses values written longer than necessary, the surrogate range and anything above 0x10FFFF.
  // For example, E0 80 80 has well-formed continuation bytes but decodes to 0, below 0x800.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

// Writes at most three bytes, so it must not be given code points above 0xFFFF; the values from
// DecodeAnsiBytes stay well below. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 in 0x80..0x9F; the five unassigned bytes map to the C1 controls, as Windows' converter does.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// The name is written even when it is empty; only the e-mail is optional.
rtl::TJson TSBOMContact::ToJson() const {
  rtl::TJson obj = {{"name", Name}};
  // CycloneDX requires an e-mail address in "email", so an empty one would make the document invalid.
  if (!Email.empty()) obj["email"] = Email;
  return obj;
}

bool TSBOMSupplier::IsEmpty() const { return Name.empty() && URLs.empty() && Contacts.empty(); }

// Writes only the members that have content, so an empty supplier becomes {}. IsEmpty tests the
// same three fields. User information is removed from the URLs on writing, while URLs itself keeps
// what was entered.
rtl::TJson TSBOMSupplier::ToJson() const {
  rtl::TJson obj = rtl::TJson::object();
  if (!Name.empty()) obj["name"] = Name;
  if (!URLs.empty()) {
    rtl::TJson urls = rtl::TJson::array();
    for (const auto& url : URLs) urls.push_back(WithoutUserInfo(url));
    obj["url"] = std::move(urls);
  }
  if (!Contacts.empty()) {
    rtl::TJson contacts = rtl::TJson::array();
    for (const auto& contact : Contacts) contacts.push_back(contact.ToJson());
    obj["contact"] = std::move(contacts);
  }
  return obj;
}

// The record is reset before the input is looked at, so null or a non-object leaves it empty
// instead of keeping old values. Contacts take over name and e-mail only; other members, such as a
// phone number, do not survive reading and writing again.
void TSBOMSupplier::FromJson(const rtl::TJson* obj) {
  *this = {};
  if (!obj || !obj->is_object()) return;
  if (obj->contains("name")) Name = JsonValueText(*obj, "name");
  auto url = obj->find("url");
  if (url != obj->end() && url->is_array())
    for (const auto& item : *url) URLs.push_back(item.is_string() ? item.get<std::string>() : item.dump());
  auto contact = obj->find("contact");
  if (contact != obj->end() && contact->is_array())
    for (const auto& item : *contact)
      if (item.is_object()) Contacts.push_back({JsonValueText(item, "name"), JsonValueText(item, "email")});
}

rtl::TJson TSBOMExternalRef::ToJson() const { return rtl::TJson{{"type", RefType}, {"url", WithoutUserInfo(URL)}}; }

// Picks the highest numbered version key below the BDS key and returns its RootDir. A missing key,
// a missing value and an exception all give an empty text, so the caller can go on to the next
// hive.
std::string ReadBDSRootFromRegistry(uint32_t hive) {
  try {
    win::TRegistry reg(win::KEY_READ);
    reg.SetRootKey(hive);
    if (!reg.OpenKeyReadOnly("\\Software\\Embarcadero\\BDS")) return {};
    std::string chosen;
    long long best = 0;
    for (const auto& name : reg.GetKeyNames()) {
      double value = 0;
      // The whole key name has to be a number: for "23.0x" the conversion stops before the x and
      // the key is skipped. from_chars always reads "." as the decimal point, whatever the locale.
      auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value, std::chars_format::fixed);
      if (name.empty() || ec != std::errc() || end != name.data() + name.size()) continue;
      // Versions are compared as numbers, since as text "9.0" would come after "23.0"; scaled they
      // are 90000 and 230000. Because best starts at 0 and the comparison is strict, a key of
      // value 0 is never chosen.
      long long scaled = std::llround(value * 10000.0);
      if (scaled > best) {
        best = scaled;
        chosen = name;
      }
    }
    if (chosen.empty()) return {};
    if (!reg.OpenKeyReadOnly("\\Software\\Embarcadero\\BDS\\" + chosen)) return {};
    if (!reg.ValueExists("RootDir")) return {};
    return NativeFolder(reg.ReadString("RootDir"));
  } catch (const std::exception&) {
    // A damaged registry file counts as no entry.
    return {};
  }
}

// The environment variable comes first, then the current user's registry, then the machine's. Only
// the first non-empty answer is checked for existence; if that folder is missing, the result is
// empty and the later sources are not asked.
std::string GetBDSRoot() {
  if (GRootLooked) return GRoot;
  GRootLooked = true;
  std::string root = EnvFolder("BDS");
  if (root.empty()) root = ReadBDSRootFromRegistry(win::HKEY_CURRENT_USER);
  if (root.empty()) root = ReadBDSRootFromRegistry(win::HKEY_LOCAL_MACHINE);
  if (!root.empty() && !rtl::DirectoryExists(root)) {
    LogLine("BDS root from registry does not exist: " + root);
    root.clear();
  }
  if (root.empty()) LogLine("BDS root not found (no BDS environment variable, no registry entry)");
  GRoot = root;
  return GRoot;
}

// The variable overrides the derived path and is read on each call, unlike the root, which is
// remembered. A folder from the variable is returned without looking for the root at all.
// GetBDSInclude follows the same pattern.
std::string GetBDSLib() {
  std::string lib = EnvFolder("BDSLIB");
  if (!lib.empty()) return lib;
  std::string root = GetBDSRoot();
  return root.empty() ? std::string() : rtl::CombinePath(root, "lib");
}

std::string GetBDSInclude() {
  std::string include = EnvFolder("BDSINCLUDE");
  if (!include.empty()) return include;
  std::string root = GetBDSRoot();
  return root.empty() ? std::string() : rtl::CombinePath(root, "include");
}

// Without the variable the path is built from PUBLIC and the version, but only when a root is
// known, because the last folder is the root's name: a root ending in "23.0" gives a path ending
// in "Studio/23.0".
std::string GetBDSCommonDir() {
  std::string common = EnvFolder("BDSCOMMONDIR");
  if (!common.empty()) return common;
  if (GetBDSRoot().empty()) return {};
  std::string publicDir = EnvFolder("PUBLIC");
  // NativeFolder keeps a lone "/", which would produce a double slash in front of "Documents".
  if (publicDir == "/") publicDir.clear();
  return publicDir + "/Documents/Embarcadero/Studio/" + GetIDEVersionName();
}

// The version is the last element of the root folder's path, not a value read from the registry,
// so an installation in a renamed folder reports that name.
std::string GetIDEVersionName() {
  std::string root = GetBDSRoot();
  return root.empty() ? std::string() : rtl::ExtractFileName(root);
}

std::string GetDelphiVersionName() {
  std::string version = GetIDEVersionName();
  return GetBDSRoot().empty() ? "Delphi" : "Delphi " + version;
}

// Looks only at the extension, ignoring case; the file does not have to exist.
bool IsCppProject(std::string_view fileName) { return rtl::SameText(rtl::ExtractFileExt(fileName), ".cbproj"); }

std::string ProjectKindName(TProjectKind kind) { return kind == pkCpp ? "C++Builder" : "Delphi"; }

// Reads the version resource of the module itself. Without a usable resource the result is empty,
// which AddOwnToolComponent takes as a reason to leave "version" out.
std::string GetOwnFileVersion() {
  win::HMODULE module = win::HInstance();
  win::HRSRC resource = win::FindResource(module, win::MAKEINTRESOURCE(win::VS_VERSION_INFO), win::RT_VERSION);
  if (!resource) return {};
  const void* block = win::LockResource(win::LoadResource(module, resource));
  const void* buffer = nullptr;
  win::UINT len = 0;
  // The length is checked before the copy, so a block shorter than the fixed structure is never
  // read beyond its end.
  if (!win::VerQueryValue(block, "\\", &buffer, &len, win::SizeofResource(module, resource)) ||
      len < sizeof(win::VS_FIXEDFILEINFO))
    return {};
  win::VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, buffer, sizeof fixed);
  // Each 32-bit half holds two parts, the first in the upper 16 bits: 0x00020003 in the MS half
  // gives "2.3".
  return rtl::Format("%d.%d.%d.%d", fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xFFFF,
                     fixed.dwFileVersionLS >> 16, fixed.dwFileVersionLS & 0xFFFF);
}

void AddOwnToolComponent(rtl::TJson& components) {
  rtl::TJson tool = {{"type", "application"}, {"name", "ZANT SBOM Plugin"}, {"publisher", "Valdrik Systems"}};
  std::string version = GetOwnFileVersion();
  if (!version.empty()) tool["version"] = version;
  components.push_back(std::move(tool));
}

// Expects an array. Without an installed IDE the entry is still added, under the plain name
// "Delphi".
void AddIdeToolComponent(rtl::TJson& components) {
  components.push_back(
      {{"type", "application"}, {"name", GetDelphiVersionName()}, {"publisher", "Embarcadero Technologies"}});
}

std::string GetVirtualSBOMDir() {
  if (!GVirtualSBOMOverride.empty()) return GVirtualSBOMOverride;
  return rtl::CombinePath(SbomDataDir(), "VirtualSBOM");
}

std::string GetExternalModulesDir() {
  if (!GExternalModulesOverride.empty()) return GExternalModulesOverride;
  return rtl::CombinePath(SbomDataDir(), "ExternalModules");
}

// Replaces both overrides at once: an empty argument brings back the default for that folder, so a
// caller changing only one has to pass the other again.
void SetPathOverrides(const std::string& externalModulesDir, const std::string& virtualSBOMDir) {
  GExternalModulesOverride = externalModulesDir;
  GVirtualSBOMOverride = virtualSBOMDir;
}

// Also clears GRootLooked, so the next GetBDSRoot reads the environment and the registry again.
void ResetGlobalState() {
  GRootLooked = false;
  GRoot.clear();
  GExternalModulesOverride.clear();
  GVirtualSBOMOverride.clear();
}

// The text is written as it is, without conversion, so the caller has to supply UTF-8.
void WriteUtf8File(const std::string& fileName, std::string_view text) { rtl::WriteFileAtomic(fileName, text); }

// The bytes are either taken as UTF-8 completely or not at all: a single invalid sequence sends
// the whole text through DecodeAnsiBytes, so the two readings are never mixed within one output.
std::string DecodeOutputBytes(const char* bytes, int count) {
  if (!bytes || count <= 0) return {};
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  size_t n = size_t(count);
  bool valid = true;
  for (size_t i = 0; i < n && valid;) {
    size_t len = Utf8SequenceLength(s, i, n);
    // The length 0 also means that i stays where it is, so clearing valid is what ends the loop.
    if (len == 0) valid = false;
    i += len;
  }
  if (valid) return std::string(bytes, n);
  return DecodeAnsiBytes(std::string_view(bytes, n));
}

std::string DecodeAnsiBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // Only 0x80 to 0x9F need the table; all other bytes equal their code point, so 0xE9 becomes
  // U+00E9, written as C3 A9. As any byte from 0x80 up grows to two or three bytes, the result of
  // non-ASCII input always differs from the input.
  for (unsigned char c : bytes) AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
  return out;
}

// Parses into a local value first, so result keeps its old content when the text is no JSON or not
// an object.
bool ParseJsonObject(std::string_view text, rtl::TJson& result) {
  rtl::TJson value;
  if (!rtl::JsonTryParse(text, value) || !value.is_object()) return false;
  result = std::move(value);
  return true;
}

// Values other than strings come back as their JSON text: 5 gives "5", and a member that is
// present but null gives "null", not an empty text.
std::string JsonValueText(const rtl::TJson& obj, std::string_view key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Looks at the first entry of "licenses" only. Within a "license" object the name goes before the
// id, and "expression" is read only when there is no such object. Null is accepted, so callers can
// pass a component they did not find.
std::string FirstLicenseText(const rtl::TJson* component) {
  if (!component || !component->is_object()) return {};
  auto licenses = component->find("licenses");
  if (licenses == component->end() || !licenses->is_array() || licenses->empty()) return {};
  const rtl::TJson& first = licenses->front();
  if (!first.is_object()) return {};
  auto license = first.find("license");
  if (license != first.end() && license->is_object()) {
    std::string name = JsonValueText(*license, "name");
    if (!name.empty()) return name;
    return JsonValueText(*license, "id");
  }
  return JsonValueText(first, "expression");
}

// CycloneDX has two forms of "tools": an object with a "components" array, where the maker is in
// "publisher", and a plain array, where it is in "vendor". The form found decides both the list
// and the third field; any other shape gives an empty result.
std::vector<std::string> ReadToolsFromJson(const rtl::TJson& metadata) {
  std::vector<std::string> result;
  if (!metadata.is_object()) return result;
  auto tools = metadata.find("tools");
  if (tools == metadata.end()) return result;
  const rtl::TJson* list = nullptr;
  const char* third = "vendor";
  if (tools->is_object()) {
    auto components = tools->find("components");
    if (components != tools->end() && components->is_array()) list = &*components;
    third = "publisher";
  } else if (tools->is_array()) {
    list = &*tools;
  }
  if (!list) return result;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    // Trimming removes the joining space when name or version is missing. "Foo", "1.2" and "Bar"
    // give "Foo 1.2 (Bar)"; with the maker alone the text is "(Bar)".
    std::string text = rtl::Trim(JsonValueText(item, "name") + " " + JsonValueText(item, "version"));
    std::string field = JsonValueText(item, third);
    if (!field.empty()) text = rtl::Trim(text + " (" + field + ")");
    if (!text.empty()) result.push_back(text);
  }
  return result;
}

// Reads contacts separated by ";" with an optional "=" between name and e-mail. "Sales = E; ;
// Help" gives Sales with E and Help without an e-mail; the blank piece in the middle is dropped.
// Later "=" signs stay part of the e-mail.
std::vector<TSBOMContact> ParseContacts(std::string_view text) {
  std::vector<TSBOMContact> contacts;
  for (const auto& piece : rtl::SplitString(text, ";")) {
    TSBOMContact contact;
    size_t eq = piece.find('=');
    if (eq == std::string::npos) {
      contact.Name = rtl::Trim(piece);
    } else {
      contact.Name = rtl::Trim(std::string_view(piece).substr(0, eq));
      contact.Email = rtl::Trim(std::string_view(piece).substr(eq + 1));
    }
    if (!contact.Name.empty() || !contact.Email.empty()) contacts.push_back(std::move(contact));
  }
  return contacts;
}

std::string WithoutUserInfo(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  size_t host = scheme + 3;
  size_t authorityEnd = url.find_first_of("/?#", host);
  std::string_view authority = url.substr(host, authorityEnd == std::string_view::npos ? url.npos : authorityEnd - host);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, host)) + std::string(url.substr(host + at + 1));
}

// Cuts at the first "@", so qualifiers behind the version go too; a purl without "@" is returned
// whole.
std::string PurlBase(std::string_view purl) {
  size_t at = purl.find('@');
  return std::string(at == std::string_view::npos ? purl : purl.substr(0, at));
}

// Returns the trimmed output, error output included, only for exit code 0. A failed start, a
// timeout and any other exit code give an empty text, the same as a successful run that printed
// nothing, so a caller cannot tell these apart by the result.
std::string RunProcessCapture(const std::string& program, const std::string& arguments,
                              const std::string& workingDir, uint32_t timeoutMs,
                              const TProcessEnvironment& environment) {
  // The program is quoted so that a path with spaces stays one argument. The arguments are
  // appended as they are; quoting within them is up to the caller.
  std::string commandLine = "\"" + program + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  win::TCaptureOptions options;
  options.WorkingDirectory = workingDir;
  options.MergeErrorOutput = true;
  options.RemovedVariables = environment.Removed;
  options.SetVariables = environment.Set;
  win::TProcessCapture run = win::RunProcessCapture(commandLine, timeoutMs, options);
  if (!run.Started) {
    LogLine(rtl::Format("Cannot start %s (Win32 error %d)", program, int(run.ErrorCode)));
    return {};
  }
  // Output captured before the timeout is discarded, so a caller never gets a partial result.
  if (run.TimedOut) {
    LogLine(rtl::Format("%s %s did not finish within %d ms and was terminated", program, arguments, timeoutMs));
    return {};
  }
  std::string text = rtl::Trim(DecodeOutputBytes(run.Output.data(), int(run.Output.size())));
  // A failing run is logged together with its output; if it printed nothing, no line is written.
  if (run.ExitCode == 0) return text;
  if (!text.empty())
    LogLine(rtl::Format("%s %s ended with exit code %d: %s", program, arguments, int(run.ExitCode), text));
  return {};
}

// Returns the first match in PATH order, or an empty text.
std::string FindOnPath(const std::string& fileName) {
  // PATH here is the native list, separated by ":".
  for (const auto& rawEntry : rtl::SplitString(win::GetEnvironmentVariable("PATH"), ":")) {
    std::string entry = rtl::Trim(rawEntry);
    if (entry.size() >= 2 && entry.front() == '"') entry = rtl::DequotedStr(entry, '"');
    // Only absolute entries are searched: an empty or relative one would make the result depend on
    // the current directory.
    if (entry.empty() || entry.front() != '/') continue;
    std::string candidate = rtl::CombinePath(entry, fileName);
    if (rtl::FileExists(candidate)) return candidate;
  }
  return {};
}

}  // namespace zant::sbom
