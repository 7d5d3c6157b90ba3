// Drive mapping, path conversion and case-insensitive file look-up.
#include "win/Paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

#include "rtl/Strings.h"
#include "win/Environment.h"

namespace win {
namespace {

// Turns Windows-written paths into native ones and finds files whose names differ only in letter
// case. Drive letters go through one process-wide map, filled from the setting on first use and
// guarded by its own lock; a look-up copies the folder out rather than hand out a reference.
// Conversion only rewrites text and does not look at the disk, while the case-insensitive search
// reads folders and expects a path already in native form.
struct TDriveMap {
  std::mutex Lock;
  bool Loaded = false;
  std::map<char, std::string> Folders;
};

TDriveMap& DriveMap() {
  static TDriveMap map;
  return map;
}

// The caller holds map.Lock. "C=/;d:=/mnt/data" maps C to "/" and D to "/mnt/data"; "C=" removes
// the built-in C. Entries without "=" or with more than one letter are ignored, and a later entry
// for the same drive wins.
void LoadSetting(TDriveMap& map) {
  map.Folders.clear();
  map.Folders['C'] = "/";
  std::string setting = GetEnvironmentVariable("ZANT_DRIVE_MAP");
  size_t start = 0;
  while (start <= setting.size()) {
    size_t end = setting.find(';', start);
    if (end == std::string::npos) end = setting.size();
    std::string entry = setting.substr(start, end - start);
    size_t eq = entry.find('=');
    std::string letter = eq == std::string::npos ? "" : entry.substr(0, eq);
    if (!letter.empty() && letter.back() == ':') letter.pop_back();
    if (letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0]))) {
      std::string folder = entry.substr(eq + 1);
      char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
      if (folder.empty()) map.Folders.erase(drive);
      else map.Folders[drive] = folder;
    }
    start = end + 1;
  }
  map.Loaded = true;
}

bool DriveFolder(char drive, std::string& folder) {
  auto& map = DriveMap();
  std::lock_guard<std::mutex> guard(map.Lock);
  if (!map.Loaded) LoadSetting(map);
  auto it = map.Folders.find(static_cast<char>(std::toupper(static_cast<unsigned char>(drive))));
  if (it == map.Folders.end()) return false;
  folder = it->second;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name ignoring case; empty when none does.
std::string MatchInFolder(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::vector<std::string> matches;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (rtl::SameText(candidate, name)) matches.emplace_back(candidate);
  }
  ::closedir(dir);
  if (matches.empty()) return {};
  // readdir gives names in no fixed order; sorting makes the choice repeatable, "README" before
  // "Readme".
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

}  // namespace

std::string ToNativePath(std::string_view path) {
  std::string rest;
  std::string prefix;
  // "C:notes" is no drive path here: after the colon must come a separator or the end.
  bool hasDrive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                  (path.size() == 2 || path[2] == '\\' || path[2] == '/');
  if (hasDrive) {
    std::string folder;
    if (DriveFolder(path[0], folder)) {
      std::string_view tail = path.substr(2);
      while (!tail.empty() && (tail.front() == '\\' || tail.front() == '/')) tail.remove_prefix(1);
      prefix = folder;
      // With C at "/" and D at "/mnt/data", "C:\a\b" gives "/a/b", "D:\x" gives "/mnt/data/x" and
      // a bare "D:" gives "/mnt/data" with no slash added.
      if (!tail.empty() && (prefix.empty() || prefix.back() != '/')) prefix.push_back('/');
      rest = std::string(tail);
    } else {
      prefix = std::string(path.substr(0, 2));
      rest = std::string(path.substr(2));
    }
  } else {
    rest = std::string(path);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return prefix + rest;
}

void SetDriveMapping(char drive, const std::string& folder) {
  auto& map = DriveMap();
  std::lock_guard<std::mutex> guard(map.Lock);
  // Loaded first, since a later first look-up would otherwise run LoadSetting and clear this
  // mapping.
  if (!map.Loaded) LoadSetting(map);
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
  if (folder.empty()) map.Folders.erase(letter);
  else map.Folders[letter] = folder;
}

void ResetDriveMappings() {
  auto& map = DriveMap();
  std::lock_guard<std::mutex> guard(map.Lock);
  LoadSetting(map);
}

std::string FindFileIgnoringCase(const std::string& path) {
  if (path.empty()) return {};
  if (Exists(path)) return path;
  // Mostly only the last name differs or is missing: when the folder exists as written, only it is listed.
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && slash + 1 < path.size()) {
    std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
    // This shortcut gives the same answer as the walk below, which would also keep a folder that
    // exists as written.
    if (name != "." && name != ".." && folder.back() != '/' && Exists(folder)) {
      std::string match = MatchInFolder(folder, name);
      return match.empty() ? std::string() : folder + "/" + match;
    }
  }
  std::string resolved = path.front() == '/' ? "/" : "";
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    // Doubled and trailing slashes yield empty parts, which are dropped from the result.
    if (part.empty()) continue;
    std::string folder = resolved;
    std::string candidate = folder.empty() || folder.back() == '/' ? folder + part : folder + "/" + part;
    // A part that exists as written is kept and not reconsidered: if a later part has no match
    // there, sibling folders with other casing are not tried.
    if (part != "." && part != ".." && !Exists(candidate)) {
      std::string match = MatchInFolder(folder, part);
      if (match.empty()) return {};
      candidate = folder.empty() || folder.back() == '/' ? folder + match : folder + "/" + match;
    }
    resolved = candidate;
  }
  return resolved;
}

}  // namespace win
