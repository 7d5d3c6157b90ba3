// The IDE's source and library search paths, read from its EnvOptions.proj with the macros expanded, and the
// source folder near a package file.
#pragma once

#include <string>
#include <vector>

namespace zant::mcp {

// Any thread. Missing settings give empty lists; nothing raises.
class TIDEPaths {
 public:
  // DelphiBrowsingPath of the platform.
  static std::vector<std::string> GetBrowsingPaths(const std::string& APlatform);
  // DelphiLibraryPath of the platform.
  static std::vector<std::string> GetLibraryPaths(const std::string& APlatform);
  // The browsing paths, then the library paths, each folder once (the first kept, compared ignoring case).
  static std::vector<std::string> GetSourceSearchPaths(const std::string& APlatform);
};

// From the file's folder upwards, at most seven levels: the first folder holding *.pas files itself or in a
// "source" or "Sources" subfolder; empty when none (or for an empty path).
std::string FindSourceDirUpwards(const std::string& AFileName);

}  // namespace zant::mcp
