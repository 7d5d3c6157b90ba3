// Git packages: the version and remote of a working tree, read from the repository files (passive, the default)
// or through git itself (active).
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Packages.h"
#include "Tools.Config.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

// Decides whether a package folder is a git working tree and, if so, fills in its type, name,
// version, host kind and "vcs" reference. The configured scan mode picks one of two paths: the
// passive one parses the repository files itself, the active one runs git and falls back to the
// passive one when no git is on the PATH. TGitPassiveReader loads the packed refs when it is
// constructed; its later calls go from HEAD to a commit id, then to the tags that peel to that
// commit. Ids are turned to lower case where they are read, because they are then compared as
// plain strings. Both paths end alike, with the remote URL passed through WithoutUserInfo before
// it is stored or used to choose the kind.
extern char** environ;

namespace zant::sbom {

namespace {

// Applies to each git call on its own, 15 seconds apiece, so the active path with its up to three
// calls can take 45 seconds for one package.
constexpr uint32_t kGitTimeoutMs = 15000;
// A tag object names its target right after its short header, so even a 64-digit id ends well
// within these bytes and the tag message need not be unpacked.
constexpr size_t kTagHeadBytes = 512;

std::string TrimmedFileText(const std::string& path) { return rtl::Trim(rtl::ReadFileText(path)); }

// Splits at LF only and keeps a CR, so callers trim each line. The loop runs with start equal to
// the size too: "a\n" gives "a" and "", and an empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Git's own rule keeps ref names inside the repository: no empty, "." or ".." component, no "\" and no
// absolute name.
bool IsSafeRefName(const std::string& name) {
  // ResolveRef joins the name to a repository folder, so this check has to come before any path is
  // built from it.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  for (const auto& part : rtl::SplitString(name, "/"))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// The cast matters: tolower is undefined for negative values, which a plain char can hold.
std::string LowerId(std::string id) {
  for (char& c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

// The first bytes of a zlib stream; a stream that ends early gives what it holds, damaged data raises.
std::string InflateHead(const std::string& file, size_t limit) {
  rtl::TFileReader in(file);
  z_stream zs{};
  // The guard below is declared only after a successful start, so inflateEnd runs for an
  // initialised stream on each way out, exceptions included.
  if (inflateInit(&zs) != Z_OK) throw rtl::EInOutError("zlib cannot start");
  struct TEnd {
    z_stream& Z;
    ~TEnd() { inflateEnd(&Z); }
  } end{zs};
  std::string out(limit, '\0');
  unsigned char buffer[4096];
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  // The output space is the limit itself: zlib stops writing when it is used up, which also ends
  // the loop.
  zs.avail_out = uInt(limit);
  while (zs.avail_out > 0) {
    if (zs.avail_in == 0) {
      const size_t n = in.Read(reinterpret_cast<char*>(buffer), sizeof buffer);
      // End of file before the end of the stream is no error here; the bytes unpacked so far are
      // returned.
      if (n == 0) break;
      zs.next_in = buffer;
      zs.avail_in = uInt(n);
    }
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    // No progress although input is left and there is room for output: another turn would change
    // nothing, so the loop must end here. With no input left, the same code only means that the
    // next block has to be read.
    if (rc == Z_BUF_ERROR && zs.avail_in > 0) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      throw rtl::EInOutError(std::string("invalid compressed data (") + (zs.msg ? zs.msg : "zlib error") + ")");
  }
  // Cuts off the unused zero bytes: with a limit of 512 and 350 bytes still free, 162 remain.
  out.resize(limit - zs.avail_out);
  return out;
}

// git must not run code of the repository it reads: no fsmonitor hook, no hooks, no index refresh (which could
// run the repository's filters), and nothing from the caller's environment that redirects or configures git.
const char* const kSafeGitOptions = "--no-optional-locks -c core.fsmonitor= -c core.hooksPath=/dev/null ";

// The working tree's parent is the ceiling, so a damaged repository is never taken for an enclosing one.
TProcessEnvironment CleanGitEnvironment(const std::string& workTree) {
  // An allow list: a variable not named here is removed from git's environment, so "GIT_DIR=/x"
  // yields the name GIT_DIR and is dropped. PATH and HOME stay, as git needs them to find its
  // helpers and the user's configuration.
  static const char* const kKept[] = {"PATH", "HOME", "TMPDIR", "TEMP", "TMP", "SYSTEMROOT"};
  TProcessEnvironment env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    bool kept = false;
    for (const char* k : kKept) kept = kept || rtl::SameText(name, k);
    if (!kept && !name.empty()) env.Removed.push_back(name);
  }
  // The prompt is switched off because a question for credentials would block until the timeout.
  // For a working tree /src/lib the ceiling is /src, which keeps git from searching there or
  // above.
  env.Set = {{"GIT_TERMINAL_PROMPT", "0"},
             {"GIT_OPTIONAL_LOCKS", "0"},
             {"GIT_CEILING_DIRECTORIES", rtl::ExtractFileDir(workTree)}};
  return env;
}

// Cuts at the first CR or LF; output without a line end is taken whole.
std::string FirstLine(const std::string& text) { return rtl::Trim(text.substr(0, text.find_first_of("\r\n"))); }

}  // namespace

// ---- Helpers ----

bool IsHexObjectId(std::string_view id) {
  // 40 digits are a SHA-1 id, 64 a SHA-256 id; abbreviated ids are refused.
  if (id.size() != 40 && id.size() != 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Compares digit runs as numbers and other characters ignoring case. "v1.10" ranks above "v1.9",
// because 10 has more digits than 9. Only the sign of the result has a meaning.
int CompareVersionNatural(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  for (;;) {
    // One text is used up, so the longer one ranks higher: "1.2" against "1.2.1" gives 0 - 2 = -2.
    if (i >= a.size() || j >= b.size()) return int(a.size() - i) - int(b.size() - j);
    if (digit(a[i]) && digit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      std::string_view ra = a.substr(i, ie - i), rb = b.substr(j, je - j);
      while (!ra.empty() && ra.front() == '0') ra.remove_prefix(1);
      while (!rb.empty() && rb.front() == '0') rb.remove_prefix(1);
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare correctly as text. Nothing is converted to an integer, so long runs such as dates
      // cannot overflow. "1.02" and "1.2" come out equal.
      if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
      if (int c = ra.compare(rb)) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    // Folded to upper case, as the text comparisons of the platform do.
    unsigned char x = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(a[i])));
    unsigned char y = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(b[j])));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
}

// Searches the whole URL, so a self-hosted server with "gitlab" in its name counts as gitlab. An
// empty or unknown URL gives "git".
std::string GitHostKind(const std::string& url) {
  std::string lower = rtl::LowerCase(url);
  if (lower.find("github.com") != std::string::npos) return "github";
  if (lower.find("gitlab.com") != std::string::npos || lower.find("gitlab") != std::string::npos) return "gitlab";
  if (lower.find("bitbucket.org") != std::string::npos || lower.find("bitbucket") != std::string::npos)
    return "bitbucket";
  return "git";
}

std::string ReadOriginUrl(const std::string& commonDir) {
  std::string file = rtl::CombinePath(commonDir, "config");
  if (!rtl::FileExists(file)) return {};
  bool inOrigin = false;
  for (const auto& raw : Lines(rtl::ReadFileText(file))) {
    std::string line = rtl::Trim(raw);
    if (line.rfind('[', 0) == 0) {
      // Each section heading sets the flag anew, so the URL of another remote is not taken for
      // origin's.
      inOrigin = rtl::SameText(line, "[remote \"origin\"]");
      continue;
    }
    if (!inOrigin || line.rfind("url", 0) != 0) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string url = rtl::Trim(std::string_view(line).substr(eq + 1));
    size_t hash = url.find('#');
    if (hash != std::string::npos) url = rtl::Trim(std::string_view(url).substr(0, hash));
    // The first url entry with a "=" wins, even when its value is empty.
    return url;
  }
  return {};
}

// ---- TGitPassiveReader ----

TGitPassiveReader::TGitPassiveReader(const std::string& AGitDir) : FGitDir(AGitDir), FCommonDir(AGitDir) {
  // A linked working tree has its own git folder with its own HEAD, while refs, objects and config
  // lie in the folder named by "commondir". The path is relative to the git folder: "../.." in
  // /r/.git/worktrees/w leads to /r/.git. Without that file both folders are the same.
  std::string commondir = rtl::CombinePath(FGitDir, "commondir");
  if (rtl::FileExists(commondir)) {
    std::string text = TrimmedFileText(commondir);
    if (!text.empty()) {
      FCommonDir = rtl::ExpandFileName(rtl::CombinePath(FGitDir, win::ToNativePath(text)));
      while (FCommonDir.size() > 1 && FCommonDir.back() == '/') FCommonDir.pop_back();
    }
  }
  LoadPackedRefs();
}

void TGitPassiveReader::LoadPackedRefs() {
  std::string file = rtl::CombinePath(FCommonDir, "packed-refs");
  if (!rtl::FileExists(file)) return;
  std::string last;
  for (const auto& raw : Lines(rtl::ReadFileText(file))) {
    std::string line = rtl::Trim(raw);
    if (line.empty()) continue;
    if (line.front() == '#') {
      // This header mark says that annotated tags in the file carry a "^" line with their target.
      // PeelTag relies on it to treat a tag without such a line as lightweight.
      if (line.find(" peeled") != std::string::npos) FPackedPeeled = true;
      continue;
    }
    if (line.front() == '^') {
      std::string id = line.substr(1);
      // A "^" line belongs to the ref on the line before it, which is what "last" remembers.
      if (!last.empty() && IsHexObjectId(id)) FPeeledRefs[last] = LowerId(id);
      continue;
    }
    // Reset before the line is checked, so a "^" line after a malformed entry is not attached to
    // an earlier ref.
    last.clear();
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::string id = line.substr(0, blank);
    std::string name = rtl::Trim(std::string_view(line).substr(blank + 1));
    if (!IsHexObjectId(id) || name.empty()) continue;
    FPackedRefs[name] = LowerId(id);
    last = name;
  }
}

std::string TGitPassiveReader::ResolveRef(const std::string& name, int depth) const {
  // The depth limit ends chains of symbolic refs that point at each other; the call at depth 6
  // gives an empty id.
  if (depth > 5 || !IsSafeRefName(name)) return {};
  // The working tree's own folder comes before the shared one, and loose files come before the
  // packed refs, which may hold an older id for the same name.
  for (const std::string* dir : {&FGitDir, &FCommonDir}) {
    std::string file = rtl::CombinePath(*dir, name);
    if (!rtl::FileExists(file)) continue;
    std::string text = TrimmedFileText(file);
    if (text.rfind("ref: ", 0) == 0) return ResolveRef(rtl::Trim(std::string_view(text).substr(5)), depth + 1);
    if (IsHexObjectId(text)) return LowerId(text);
  }
  auto packed = FPackedRefs.find(name);
  return packed == FPackedRefs.end() ? std::string() : packed->second;
}

std::string TGitPassiveReader::HeadCommit() const {
  std::string file = rtl::CombinePath(FGitDir, "HEAD");
  if (!rtl::FileExists(file)) return {};
  std::string text = TrimmedFileText(file);
  // HEAD normally names a branch; when detached it holds the commit id itself. A branch without a
  // commit resolves to an empty id, which leaves the version empty.
  if (text.rfind("ref: ", 0) == 0) return ResolveRef(rtl::Trim(std::string_view(text).substr(5)), 0);
  if (IsHexObjectId(text)) return LowerId(text);
  return {};
}

void TGitPassiveReader::CollectLooseRefs(const std::string& folder, const std::string& prefix,
                                         std::map<std::string, std::string>& refs) const {
  if (!rtl::DirectoryExists(folder)) return;
  std::vector<std::string> files, folders;
  std::error_code ec;
  // The error_code forms keep an unreadable folder from raising: the walk stops and the names
  // gathered so far are used.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    std::string name = it->path().filename().string();
    // Linked folders are not followed, so a link cannot make the walk endless.
    if (it->is_symlink(typeError)) {
      if (it->is_regular_file(typeError)) files.push_back(name);
    } else if (it->is_directory(typeError)) {
      folders.push_back(name);
    } else if (it->is_regular_file(typeError)) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const auto& name : files) {
    // Git writes a new ref value to a ".lock" file first, so such a file is no ref of its own.
    if (rtl::SameText(rtl::ExtractFileExt(name), ".lock")) continue;
    std::string text = TrimmedFileText(rtl::CombinePath(folder, name));
    if (IsHexObjectId(text)) refs[prefix + name] = LowerId(text);
  }
  // The prefix rebuilds the tag name from the folders: file "1.0" in folder "release" becomes
  // "release/1.0".
  for (const auto& name : folders) CollectLooseRefs(rtl::CombinePath(folder, name), prefix + name + "/", refs);
}

// True only for a loose object that is a tag. False covers commits, unreadable objects and ids
// without a loose file, and PeelTag then keeps the id it has. The id must already have passed
// IsHexObjectId, as it is cut into folder and file name: "ab12..." is looked up as
// objects/ab/12...
bool TGitPassiveReader::ReadTagTarget(const std::string& id, std::string& target) const {
  target.clear();
  std::string file = rtl::CombinePath(FCommonDir, "objects/" + id.substr(0, 2) + "/" + id.substr(2));
  if (!rtl::FileExists(file)) return false;
  std::string text;
  try {
    text = InflateHead(file, kTagHeadBytes);
  } catch (const std::exception& e) {
    LogLine("Git (passive): cannot read object " + id + ": " + e.what());
    return false;
  }
  if (text.rfind("tag ", 0) != 0) return false;
  // The length is given because the text starts with a NUL; without it the string would be empty
  // and match at position 0. The NUL ends the object header, so the match is the first line of the
  // tag's content.
  static const std::string kObject("\0object ", 8);
  size_t at = text.find(kObject);
  if (at == std::string::npos) return false;
  size_t start = at + kObject.size();
  std::string candidate = text.substr(start, text.find('\n', start) - start);
  if (!IsHexObjectId(candidate)) return false;
  target = LowerId(candidate);
  return true;
}

std::string TGitPassiveReader::PeelTag(const std::string& name, const std::string& id, bool& annotated) const {
  std::string target = id;
  annotated = false;
  const std::string ref = "refs/tags/" + name;
  auto packed = FPackedRefs.find(ref);
  // The packed peeled id counts only while the tag still has its packed value; a loose ref may
  // have moved the tag since.
  if (packed != FPackedRefs.end() && packed->second == id) {
    auto peeled = FPeeledRefs.find(ref);
    if (peeled != FPeeledRefs.end()) {
      annotated = true;
      return peeled->second;
    }
    if (FPackedPeeled) return target;
  }
  // A tag can point at another tag, so the chain is followed for at most five steps. The first
  // object that is not read as a tag ends it.
  for (int i = 0; i < 5; ++i) {
    std::string next;
    if (!IsHexObjectId(target) || !ReadTagTarget(target, next)) break;
    annotated = true;
    target = next;
  }
  return target;
}

std::vector<std::string> TGitPassiveReader::TagsAt(const std::string& ACommit) const {
  if (ACommit.empty()) return {};
  std::map<std::string, std::string> tags;
  const std::string prefix = "refs/tags/";
  for (const auto& [name, id] : FPackedRefs)
    if (name.rfind(prefix, 0) == 0) tags[name.substr(prefix.size())] = id;
  // Runs after the packed refs are copied, so a loose tag replaces the packed one of the same
  // name.
  CollectLooseRefs(rtl::CombinePath(FCommonDir, "refs/tags"), "", tags);
  std::vector<TGitTagHit> hits;
  for (const auto& [name, id] : tags) {
    bool annotated = false;
    if (PeelTag(name, id, annotated) == ACommit) hits.push_back({name, annotated});
  }
  // Annotated tags come first, then the higher version: annotated "v1.9" is placed before
  // lightweight "v1.10". Names that compare equal keep the byte order of the map, so the result is
  // the same in every run.
  std::stable_sort(hits.begin(), hits.end(), [](const TGitTagHit& a, const TGitTagHit& b) {
    if (a.Annotated != b.Annotated) return a.Annotated;
    return CompareVersionNatural(a.Name, b.Name) > 0;
  });
  std::vector<std::string> names;
  for (const auto& hit : hits) names.push_back(hit.Name);
  return names;
}

std::string TGitPassiveReader::Version() const {
  std::string commit = HeadCommit();
  if (commit.empty()) return {};
  std::vector<std::string> tags = TagsAt(commit);
  // Without a tag on the commit, the first seven digits of its id serve as the version.
  return tags.empty() ? commit.substr(0, 7) : tags.front();
}

// ---- Step 7 of the classification ----

bool TPackage::TryClassifyGit() {
  return SbomConfig().GetGitScanMode() == gmActive ? TryReadGitActive() : TryReadGitPassive();
}

bool TPackage::TryReadGitPassive() {
  const std::string gitPath = rtl::CombinePath(FBasePath, ".git");
  const std::string name = LastFolderName();
  std::string gitDir;
  if (rtl::DirectoryExists(gitPath)) {
    gitDir = gitPath;
  } else if (rtl::FileExists(gitPath)) {
    // In linked working trees and submodules ".git" is a file holding "gitdir: " and a path, which
    // may be relative to the package folder.
    std::string text;
    try {
      text = TrimmedFileText(gitPath);
    } catch (const std::exception& e) {
      LogLine("Git (passive): cannot read " + gitPath + ": " + e.what());
      return false;
    }
    if (text.rfind("gitdir:", 0) == 0)
      gitDir = rtl::ExpandFileName(rtl::CombinePath(FBasePath, win::ToNativePath(rtl::Trim(text.substr(7)))));
  }
  // Nothing of the package has been changed up to here; from here on it is a git package, even if
  // reading the repository fails.
  if (gitDir.empty()) return false;
  FPackageType = ptGIT;
  FKind = "git";
  FPackageName = name;
  std::string url;
  try {
    TGitPassiveReader reader(gitDir);
    // A try of its own, so the remote URL is still read when the version cannot be.
    try {
      FVersion = reader.Version();
    } catch (const std::exception& e) {
      FVersion.clear();
      LogLine("Git (passive): cannot read the version of " + name + ": " + e.what());
    }
    url = ReadOriginUrl(reader.CommonDir());
  } catch (const std::exception& e) {
    // A damaged repository leaves a git package without version or remote, never a failed generation.
    LogLine("Git (passive): cannot read the repository of " + name + ": " + e.what());
  }
  url = WithoutUserInfo(url);
  if (!url.empty()) {
    AddExternalRef("vcs", url);
    FKind = GitHostKind(url);
  }
  LogLine("Git (passive): " + name + " [" + FKind + "] v" + FVersion);
  return true;
}

bool TPackage::TryReadGitActive() {
  const std::string gitPath = rtl::CombinePath(FBasePath, ".git");
  if (!rtl::DirectoryExists(gitPath) && !rtl::FileExists(gitPath)) return false;
  const std::string name = LastFolderName();
  const std::string git = FindOnPath("git");
  if (git.empty()) {
    LogLine("Git (active): git.exe not found on PATH - reading " + name + " passively");
    return TryReadGitPassive();
  }
  FPackageType = ptGIT;
  FKind = "git";
  FPackageName = name;
  const TProcessEnvironment env = CleanGitEnvironment(FBasePath);
  auto run = [&](const std::string& arguments) {
    return FirstLine(RunProcessCapture(git, kSafeGitOptions + arguments, FBasePath, kGitTimeoutMs, env));
  };
  // Gives the tag on the commit, otherwise the nearest earlier tag with distance and short id,
  // such as "v1.2-3-gabc1234", or just the short id when no tag is reachable. The passive path
  // uses only tags on the commit itself, so the two modes can report different versions.
  FVersion = run("describe --tags --always");
  if (FVersion.empty()) FVersion = run("rev-parse --short HEAD");
  std::string url = run("config --get remote.origin.url");
  url = WithoutUserInfo(url);
  if (!url.empty()) {
    AddExternalRef("vcs", url);
    FKind = GitHostKind(url);
  }
  LogLine("Git (active): " + name + " [" + FKind + "] v" + FVersion);
  return true;
}

}  // namespace zant::sbom
