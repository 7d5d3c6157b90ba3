// config.json: load, defaults, backup of an unreadable file, save.
#include "Tools.Config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>

#include "Tools.LOG.h"
#include "Tools.global.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Environment.h"

namespace zant::sbom {

namespace {

// Holds the tools' settings as one JSON object in memory, backed by a file. Construction loads the
// file, fills in missing lists and saves if anything had to be added or the file could not be
// used. The setters change memory only, so a change lasts only after SaveConfig. A file that
// exists but cannot be parsed leaves a pending mark, and saving must first copy that file aside
// before it may overwrite it. SbomConfig hands out one shared object, built on first use and
// dropped by FreeSbomConfig.
constexpr const char* kDefaultLicenses[] = {
    "MIT",          "Apache-2.0",        "GPL-2.0-only",     "GPL-2.0-or-later",       "GPL-3.0-only",
    "GPL-3.0-or-later", "LGPL-2.0-only", "LGPL-2.0-or-later", "LGPL-2.1-only",         "LGPL-2.1-or-later",
    "LGPL-3.0-only", "LGPL-3.0-or-later", "BSD-2-Clause",    "BSD-3-Clause",           "ISC",
    "MPL-2.0",      "CDDL-1.0",          "EPL-1.0",          "EPL-2.0",                "AGPL-3.0-only",
    "AGPL-3.0-or-later", "CC0-1.0",      "Unlicense",        "LicenseRef-Proprietary", "LicenseRef-Commercial"};

constexpr const char* kDefaultEcosystems[] = {"generic", "delphi",    "radstudio", "nuget",  "npm",
                                              "pypi",    "maven",     "golang",    "cargo",  "gem",
                                              "composer", "cocoapods", "swift",    "pub",    "hex",
                                              "cran",    "conan",     "github",    "bitbucket"};

// Must not contain "sbom": EnsureConfigDefaults removes that entry on each load, so it would cause
// a needless save.
constexpr const char* kDefaultExtRefTypes[] = {
    "vcs", "issue-tracker", "website", "documentation", "license", "build-system", "build-meta", "distribution",
    "distribution-intake", "source-distribution", "release-notes", "advisories", "security-contact", "rfc-9116",
    "support", "mailing-list", "social", "chat", "bom", "model-card", "log", "configuration", "evidence",
    "formulation", "attestation", "threat-model", "adversary-model", "risk-assessment", "vulnerability-assertion",
    "exploitability-statement", "pentest-report", "static-analysis-report", "dynamic-analysis-report",
    "runtime-analysis-report", "component-analysis-report", "maturity-report", "certification-report",
    "codified-infrastructure", "quality-metrics", "poam", "electronic-signature", "digital-signature", "citation",
    "patent", "patent-family", "patent-assertion", "other"};

// dump() would put quotes around a string, so strings are taken directly. Other kinds compare by
// their JSON text: the number 5 equals "5".
std::string ElementText(const rtl::TJson& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Copies source to a new file; fails when target already exists, so an earlier backup is never replaced.
void CopyFileExclusive(const std::string& source, const std::string& target) {
  // Read in full before the target is created, so a read failure leaves no empty backup behind.
  std::string bytes = rtl::ReadFileBytes(source);
  // O_EXCL makes the existence test and the creation one step; mode 0600 limits the copy to its
  // owner.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw rtl::EFCreateError("Cannot create file \"" + target + "\". " + std::strerror(errno));
  size_t done = 0;
  // write may accept fewer bytes than offered: of 10 bytes it may take 6, and the next round
  // offers the remaining 4. An interrupted call is repeated without advancing.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close and unlink can change errno before the message is built.
      int err = errno;
      ::close(fd);
      ::unlink(target.c_str());
      throw rtl::EInOutError("Cannot write \"" + target + "\". " + std::strerror(err));
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(target.c_str());
    throw rtl::EInOutError("Cannot write \"" + target + "\". " + std::strerror(errno));
  }
}

std::unique_ptr<TConfig>& Instance() {
  static std::unique_ptr<TConfig> instance;
  return instance;
}

}  // namespace

std::string TConfig::DefaultFilePath() {
  std::string dir = rtl::CombinePath(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "Valdrik Systems");
  return rtl::CombinePath(rtl::CombinePath(dir, "ZANT Delphi Tools"), "config.json");
}

TConfig::TConfig() : TConfig(DefaultFilePath()) {}

TConfig::TConfig(const std::string& filePath) : FFilePath(filePath) {
  // Remembered before any save, since saving creates the file. A missing file has nothing to back
  // up and so leaves FBackupPending false.
  bool existed = rtl::FileExists(FFilePath);
  bool loaded = false;
  if (existed) {
    try {
      // Parsed into a local value, so a failed load leaves FCfgJson as it was.
      rtl::TJson value;
      if (ParseJsonObject(rtl::ReadFileText(FFilePath), value)) {
        FCfgJson = std::move(value);
        loaded = true;
      } else {
        LogLine("[Config] config.json is not a JSON object: " + FFilePath);
      }
    } catch (const std::exception& e) {
      LogLine(std::string("[Config] Error loading config.json: ") + e.what());
    }
    FBackupPending = !loaded;
  }
  if (!loaded) FCfgJson = rtl::TJson::object();
  // EnsureConfigDefaults must stay first: behind another condition, short-circuiting would skip it
  // for a new or unreadable file and save an empty object.
  if (EnsureConfigDefaults() || !existed || FBackupPending) SaveConfig();
}

// The steps are joined with |= because || would skip the remaining ones after the first change.
// "peScanMethod" gets no entry here; its getter supplies the default.
bool TConfig::EnsureConfigDefaults() {
  bool changed = EnsureStringArray("licenses", kDefaultLicenses, std::size(kDefaultLicenses));
  changed |= EnsureStringArray("ecosystems", kDefaultEcosystems, std::size(kDefaultEcosystems));
  // Runs after the list is known to be an array. A user who deletes "radstudio" gets it back on
  // the next load.
  changed |= EnsureArrayContains("ecosystems", "radstudio");
  if (!FCfgJson.contains("gitScanMode")) {
    FCfgJson["gitScanMode"] = "passive";
    changed = true;
  }
  changed |= EnsureStringArray("extRefTypes", kDefaultExtRefTypes, std::size(kDefaultExtRefTypes));
  changed |= RemoveFromArray("extRefTypes", "sbom");
  return changed;
}

// An existing array is kept whatever it holds, even when empty, so edited lists survive.
bool TConfig::EnsureStringArray(const std::string& key, const char* const* defaults, size_t count) {
  auto it = FCfgJson.find(key);
  if (it != FCfgJson.end() && it->is_array()) return false;
  rtl::TJson array = rtl::TJson::array();
  for (size_t i = 0; i < count; ++i) array.push_back(defaults[i]);
  // A member of another kind is replaced where it stands, so the key stays once in the file.
  FCfgJson[key] = std::move(array);
  return true;
}

// The comparison is exact, so "RadStudio" does not count as "radstudio".
bool TConfig::EnsureArrayContains(const std::string& key, const std::string& value) {
  auto it = FCfgJson.find(key);
  if (it == FCfgJson.end() || !it->is_array()) return false;
  for (const auto& item : *it)
    if (ElementText(item) == value) return false;
  it->push_back(value);
  return true;
}

bool TConfig::RemoveFromArray(const std::string& key, const std::string& value) {
  auto it = FCfgJson.find(key);
  if (it == FCfgJson.end() || !it->is_array()) return false;
  bool changed = false;
  // Runs from the end because erase moves later elements down; going forward would skip the one
  // after a removed entry. With 3 elements it visits 2, 1, 0, and it removes duplicates as well.
  for (size_t i = it->size(); i-- > 0;) {
    if (ElementText((*it)[i]) == value) {
      it->erase(i);
      changed = true;
    }
  }
  return changed;
}

bool TConfig::BackupUnreadableConfig() {
  // Gives a name such as "config.json.bak.20250301-140509" ("nn" is minutes). A second backup
  // within the same second meets an existing name and fails.
  std::string backup = FFilePath + ".bak." + rtl::FormatDateTime("yyyymmdd-hhnnss", rtl::Now());
  try {
    CopyFileExclusive(FFilePath, backup);
  } catch (const std::exception& e) {
    LogLine(std::string("[Config] config.json is unreadable and cannot be backed up (") + e.what() +
            ") - it is not overwritten, defaults are used");
    return false;
  }
  LogLine("[Config] config.json was unreadable - kept as " + backup + ", defaults are used");
  return true;
}

void TConfig::EnsureConfigDir() {
  std::string dir = rtl::ExtractFileDir(FFilePath);
  if (!dir.empty() && !rtl::DirectoryExists(dir)) rtl::ForceDirectories(dir);
}

void TConfig::SaveConfig() {
  if (FBackupPending) {
    // Returns without raising, and the mark stays set: the changes remain in memory and the next
    // SaveConfig tries the backup again.
    if (!BackupUnreadableConfig()) return;
    FBackupPending = false;
  }
  EnsureConfigDir();
  WriteUtf8File(FFilePath, rtl::JsonToString(FCfgJson, true));
}

void TConfig::SetStringValue(const std::string& key, const std::string& text) {
  FCfgJson.erase(key);
  FCfgJson[key] = text;
}

// A missing member, a value that is not a string and unknown text all read as passive.
TGitScanMode TConfig::GetGitScanMode() const {
  auto it = FCfgJson.find("gitScanMode");
  return it != FCfgJson.end() && it->is_string() && rtl::SameText(it->get<std::string>(), "active") ? gmActive
                                                                                                    : gmPassive;
}

void TConfig::SetGitScanMode(TGitScanMode mode) { SetStringValue("gitScanMode", mode == gmActive ? "active" : "passive"); }

// The default "memmap" is only returned, not stored, so it does not reach the file.
std::string TConfig::GetPEScanMethod() const {
  auto it = FCfgJson.find("peScanMethod");
  return it == FCfgJson.end() ? "memmap" : ElementText(*it);
}

void TConfig::SetPEScanMethod(const std::string& method) { SetStringValue("peScanMethod", method); }

TConfig& SbomConfig() {
  auto& instance = Instance();
  // If the constructor raises, the pointer stays empty and the next call tries again.
  if (!instance) instance = std::make_unique<TConfig>();
  return *instance;
}

// References obtained from SbomConfig dangle after this call and must be fetched again.
void FreeSbomConfig() { Instance().reset(); }

}  // namespace zant::sbom
