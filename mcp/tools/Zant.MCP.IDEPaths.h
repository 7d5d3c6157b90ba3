// The IDE's global library and browsing paths of a platform, read from the IDE's per-user settings file with its
// macros expanded (never written), and the source folder that belongs to a file. Any thread; nothing is cached.
#pragma once

#include <string>
#include <vector>

namespace zant::mcp {

class TIDEPaths {
 public:
  static std::vector<std::string> GetLibraryPaths(const std::string& APlatform);
  static std::vector<std::string> GetBrowsingPaths(const std::string& APlatform);
  // The browsing paths, then the library paths not already listed (letter case ignored).
  static std::vector<std::string> GetSourceSearchPaths(const std::string& APlatform);
  // "<APPDATA>/Embarcadero/BDS/<last part of BDS>"; empty when BDS is not set.
  static std::string SettingsFolder();
};

// The nearest folder at or up to seven levels above the file's folder that holds ".pas" files itself or in its
// "source" or "Sources" sub-folder; empty when none.
std::string FindSourceFolder(const std::string& AFileName);

}  // namespace zant::mcp
