// Path-name helpers over native "/" paths.
#include "rtl/Paths.h"

#include <vector>

#include "rtl/Files.h"

namespace rtl {

namespace {

// Delphi's LastDelimiter: the 0-based index of the last of chars in s, or npos.
size_t LastOf(std::string_view s, std::string_view chars) { return s.find_last_of(chars); }

}  // namespace

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string s(path);
  // The empty test must come first, because back() has no defined result on an empty string.
  if (s.empty() || s.back() != PathDelim) s.push_back(PathDelim);
  return s;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  if (!path.empty() && path.back() == PathDelim) path.remove_suffix(1);
  return std::string(path);
}

bool IsPathDelimiter(std::string_view s, int index) {
  // The lower bound matters even though index is also compared with the size: index 0 would pass
  // that test and read the byte before the text.
  return index >= 1 && static_cast<size_t>(index) <= s.size() && s[index - 1] == PathDelim;
}

std::string ExtractFilePath(std::string_view fileName) {
  const size_t i = LastOf(fileName, "/");
  return i == std::string_view::npos ? std::string() : std::string(fileName.substr(0, i + 1));
}

std::string ExtractFileDir(std::string_view fileName) {
  const size_t i = LastOf(fileName, "/");
  if (i == std::string_view::npos) return {};
  size_t end = i + 1;
  // The slash is dropped only when a name stands before it. "/a/b" has i = 2 and gives "/a"; "/a"
  // has i = 0 and keeps "/"; "a//b" has i = 2 after another slash and keeps "a//".
  if (i > 0 && fileName[i - 1] != PathDelim) end = i;
  return std::string(fileName.substr(0, end));
}

std::string ExtractFileName(std::string_view fileName) {
  const size_t i = LastOf(fileName, "/");
  return std::string(i == std::string_view::npos ? fileName : fileName.substr(i + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
  // Looking for "." and "/" together finds whichever comes last, so in "a.b/c" the search stops at
  // the slash and the folder's dot is not taken for an extension.
  const size_t i = LastOf(fileName, "./");
  if (i == std::string_view::npos || fileName[i] != '.') return {};
  return std::string(fileName.substr(i));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
  const size_t i = LastOf(fileName, "./");
  std::string s(i == std::string_view::npos || fileName[i] != '.' ? fileName : fileName.substr(0, i));
  s.append(extension);
  return s;
}

std::string ExpandFileName(std::string_view fileName) {
  if (fileName.empty()) return {};
  std::string full = fileName.front() == PathDelim ? std::string(fileName)
                                                  : IncludeTrailingPathDelimiter(GetCurrentDir()) + std::string(fileName);
  const bool trailing = full.back() == PathDelim;
  // The parts are views into full, so full must stay unchanged until out is built.
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    const size_t slash = rest.find(PathDelim);
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out.push_back(PathDelim);
    out.append(part);
  }
  // One push serves both cases, so "/../" gives "/" and not "//", while "/a/b/../" gives "/a/".
  if (out.empty() || trailing) out.push_back(PathDelim);
  return out;
}

std::string CombinePath(std::string_view a, std::string_view b) {
  if (a.empty() || (!b.empty() && b.front() == PathDelim)) return std::string(b);
  if (b.empty()) return std::string(a);
  return IncludeTrailingPathDelimiter(a) + std::string(b);
}

}  // namespace rtl
