// Environment look-ups and known folders.
#include "win/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "rtl/Files.h"
#include "rtl/Strings.h"

// Looks variables up by scanning environ and builds the %NAME% expansion and the known folders on
// that scan. A folder look-up tries its variables in order, skips values that are not absolute
// paths, and ends at a default. Nothing is cached, so a change shows in the next call; no other
// thread may change the environment during a scan.
extern char** environ;

namespace win {
namespace {

// "/home/u//" becomes "/home/u", while "/" stays, as the last character is never removed.
std::string WithoutTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeFolder() {
  std::string home;
  if (FindEnvironmentVariable("HOME", home) && !home.empty()) return WithoutTrailingDelimiter(home);
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  // A user without an entry gives 0 with found left null, so both are tested. pw_dir points into
  // buffer and must be copied before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return WithoutTrailingDelimiter(found->pw_dir);
  return "/";
}

// A folder from the variable when it holds an absolute path.
bool FolderFromVariable(const char* name, std::string& folder) {
  std::string value;
  if (!FindEnvironmentVariable(name, value) || value.empty() || value.front() != '/') return false;
  folder = WithoutTrailingDelimiter(value);
  return true;
}

}  // namespace

bool FindEnvironmentVariable(const std::string& name, std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  const char* folded = nullptr;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* eq = std::strchr(*entry + 1, '=');
    if (!eq) continue;
    std::string_view entryName(*entry, static_cast<size_t>(eq - *entry));
    if (entryName == name) {
      value = eq + 1;
      return true;
    }
    // Remembers the first match that differs in case and scans on, since an exact one may follow:
    // for "path", the entries Path=1 and path=2 give 2.
    if (!folded && rtl::SameText(entryName, name)) folded = eq + 1;
  }
  if (!folded) return false;
  value = folded;
  return true;
}

std::string GetEnvironmentVariable(const std::string& name) {
  std::string value;
  FindEnvironmentVariable(name, value);
  return value;
}

std::string ExpandEnvironmentStrings(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    std::string value;
    // With HOME=/u, "50% of %HOME%" first tries the name " of ", keeps that %, then starts again
    // at the second one and gives "50% of /u". An empty name is not looked up, so "%%" stays.
    // Inserted values are not expanded again.
    if (close > open + 1 && FindEnvironmentVariable(text.substr(open + 1, close - open - 1), value)) {
      out += value;
      i = close + 1;
    } else {
      // Not a variable: keep the first % and look for a name starting at the second.
      out.push_back('%');
      i = open + 1;
    }
  }
  out.append(text, i, std::string::npos);
  return out;
}

std::string GetKnownFolderPath(TKnownFolder folder) {
  std::string path;
  switch (folder) {
    case TKnownFolder::RoamingAppData:
      if (FolderFromVariable("APPDATA", path) || FolderFromVariable("XDG_CONFIG_HOME", path)) return path;
      return HomeFolder() + "/.config";
    case TKnownFolder::LocalAppData:
      if (FolderFromVariable("LOCALAPPDATA", path) || FolderFromVariable("XDG_DATA_HOME", path)) return path;
      return HomeFolder() + "/.local/share";
    case TKnownFolder::ProgramData:
      if (FolderFromVariable("PROGRAMDATA", path)) return path;
      return "/var/lib";
    case TKnownFolder::Temp:
      if (FolderFromVariable("TEMP", path)) return path;
      return WithoutTrailingDelimiter(rtl::GetTempDir());
    case TKnownFolder::Profile:
      if (FolderFromVariable("USERPROFILE", path)) return path;
      return HomeFolder();
  }
  return {};
}

std::string GetTempPath() {
  std::string path = GetKnownFolderPath(TKnownFolder::Temp);
  // The folder "/" already ends in the delimiter and must not become "//".
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace win
