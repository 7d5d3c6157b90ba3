// config.json of the SBOM tools: drop-down lists and scanner choices, with defaults and a backup of an unreadable file.
#pragma once

#include <string>

#include "rtl/Json.h"

namespace zant::sbom {

enum TGitScanMode { gmPassive, gmActive };

class TConfig {
 public:
  // The file in the shared settings folder.
  TConfig();
  // Loads the file, adds missing defaults and saves when it added any, when the file was missing or unreadable.
  explicit TConfig(const std::string& filePath);
  // Frees without saving.
  ~TConfig() = default;
  TConfig(const TConfig&) = delete;
  TConfig& operator=(const TConfig&) = delete;

  // Keeps an unreadable file as a time-stamped backup first; when that fails the file is not overwritten.
  // Write errors raise.
  void SaveConfig();

  rtl::TJson& CfgJson() { return FCfgJson; }
  const std::string& FilePath() const { return FFilePath; }

  TGitScanMode GetGitScanMode() const;
  void SetGitScanMode(TGitScanMode mode);
  std::string GetPEScanMethod() const;
  void SetPEScanMethod(const std::string& method);

  static std::string DefaultFilePath();

 private:
  void EnsureConfigDir();
  void SetStringValue(const std::string& key, const std::string& text);
  bool EnsureConfigDefaults();
  bool EnsureStringArray(const std::string& key, const char* const* defaults, size_t count);
  bool EnsureArrayContains(const std::string& key, const std::string& value);
  bool RemoveFromArray(const std::string& key, const std::string& value);
  bool BackupUnreadableConfig();

  std::string FFilePath;
  rtl::TJson FCfgJson = rtl::TJson::object();
  bool FBackupPending = false;
};

// The process-wide instance, created for the default location on first use and freed (unsaved) at unload.
TConfig& SbomConfig();
// Forgets the instance, so the next SbomConfig() loads the file again.
void FreeSbomConfig();

}  // namespace zant::sbom
