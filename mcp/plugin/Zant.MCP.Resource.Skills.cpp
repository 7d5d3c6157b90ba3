// Skill registration, file facts, manifests, live changes and the server instructions.
#include "Zant.MCP.Resource.Skills.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "Zant.MCP.Resources.Reg.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Hash.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace fs = std::filesystem;

namespace {

// Turns the folders below ref/skills into resources, each file with a URI, a MIME type, a digest
// and a size, and keeps a manifest for each skill. RegisterSkillResources scans all folders at
// once; ApplySkillFileChange later takes a single path, works out from the disk what happened and
// reports the definitions that came or went. Registry and manifests repeat the same URIs, digests
// and sizes, so a change has to reach both. BuildInstructions reads the skill entries back from
// the registry to describe them to clients.
constexpr const char* kSkillScheme = "harbel://skill/";

// Warnings pile up here during registration and stay until FlushSkillWarnings logs them.
struct TSkillState {
  std::vector<TSkillManifest> Manifests;
  std::vector<std::string> Warnings;
};

TSkillState& State() {
  static TSkillState state;
  return state;
}

struct TMimeEntry {
  const char* Ext;
  const char* Mime;
};
// Extensions must be entered in lower case and with their dot, because SkillMimeType lowers the
// file's extension and then compares exactly.
constexpr TMimeEntry kMimeMap[] = {
    {".md", "text/markdown"},     {".txt", "text/plain"},         {".json", "application/json"},
    {".yaml", "application/yaml"}, {".yml", "application/yaml"},   {".xml", "application/xml"},
    {".csv", "text/csv"},          {".html", "text/html"},         {".htm", "text/html"},
    {".css", "text/css"},          {".js", "text/javascript"},     {".py", "text/x-python"},
    {".sh", "text/x-shellscript"}, {".sql", "application/sql"},    {".pas", "text/x-pascal"},
    {".dpr", "text/x-pascal"},     {".dpk", "text/x-pascal"},      {".inc", "text/x-pascal"},
    {".dfm", "text/plain"},        {".ps1", "text/plain"},         {".png", "image/png"},
    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
    {".webp", "image/webp"},       {".bmp", "image/bmp"},          {".pdf", "application/pdf"},
};

std::string ToSlashes(const std::string& APath) { return rtl::StringReplace(APath, "\\", "/", rtl::rfReplaceAll); }
std::string ToBackslashes(const std::string& APath) { return rtl::StringReplace(APath, "/", "\\", rtl::rfReplaceAll); }

std::string CompanionDescription(const std::string& AFolder) {
  return plugin::LocFmt("Resource.SkillCompanion", "Companion file of the \"%s\" skill.", AFolder);
}

// APrefix has to end with a slash; otherwise the folder "docs" would also take in "docs2".
bool IsUriOrBelow(const std::string& AUri, const std::string& AExact, const std::string& APrefix) {
  return rtl::SameText(AUri, AExact) || rtl::StartsText(APrefix, AUri);
}

// The pointer leads into the vector of manifests and is no longer valid once a manifest is added
// or erased.
TSkillManifest* FindManifest(const std::string& AFolder) {
  for (TSkillManifest& m : State().Manifests)
    if (rtl::SameText(m.Name, AFolder)) return &m;
  return nullptr;
}

// Definitions with a template are passed over, since they stand for many URIs and not for one
// file.
TMCPResourceDef* FindDirect(const std::string& AUri) {
  TResourceRegistry& registry = ResourceRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i)
    if (TMCPResourceDef* d = registry.Items(i); d->URITemplate.empty() && rtl::SameText(d->URI, AUri)) return d;
  return nullptr;
}

// Every file below the folder in any depth, in the file system's order; none when it cannot be listed.
std::vector<std::string> FilesBelow(const std::string& AFolder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    if (it->is_regular_file(kindError)) files.push_back(it->path().string());
  }
  return files;
}

// Registers the skill in ASkillDir (which holds "SKILL.md") with its entry, companions and manifest. Definitions
// whose URI is already registered only get their new digest. The new definitions go to AAdded.
void RegisterSkillFolder(const std::string& ASkillDir, std::vector<TMCPResourceDef*>* AAdded) {
  // The trailing delimiter has to go first, or the file name part would be empty.
  const std::string folder = rtl::ExtractFileName(rtl::ExcludeTrailingPathDelimiter(ASkillDir));
  const std::string entryPath = rtl::CombinePath(ASkillDir, "SKILL.md");
  TSkillManifest manifest;
  manifest.Name = folder;
  manifest.Uri = kSkillScheme + folder + "/SKILL.md";
  manifest.Frontmatter = ParseSkillFile(entryPath);
  if (!manifest.Frontmatter.Name.empty() && !rtl::SameText(manifest.Frontmatter.Name, folder))
    State().Warnings.push_back(rtl::Format(
        "Skill \"%s\": frontmatter name \"%s\" does not match the directory name. The URI uses the directory name.",
        folder, manifest.Frontmatter.Name));

  // Enters one file in the manifest and in the registry. The manifest is built anew and so takes
  // every file that can be read, while a definition that exists is refreshed in place and not
  // reported as added.
  auto enter = [&](const std::string& APath, const std::string& ARel, bool AIsEntry) {
    int64_t size = 0;
    std::string digest;
    try {
      digest = FileSha256(APath, size);
    } catch (...) {
      return;  // vanished or unreadable meanwhile: the next change event brings it
    }
    const std::string uri = kSkillScheme + folder + "/" + ToSlashes(ARel);
    manifest.Files.push_back({uri, digest, size});
    manifest.TotalBytes += size;
    if (TMCPResourceDef* known = FindDirect(uri)) {
      known->Digest = digest;
      known->Size = size;
      return;
    }
    TMCPResourceDef* d = ResourceRegistry().Add();
    d->URI = uri;
    if (AIsEntry) {
      d->Name = manifest.Frontmatter.Name.empty() ? folder : manifest.Frontmatter.Name;
      d->Description = manifest.Frontmatter.Description;
      d->MimeType = "text/markdown";
    } else {
      d->Name = folder + "/" + ToSlashes(ARel);
      d->Description = CompanionDescription(folder);
      d->MimeType = SkillMimeType(APath);
    }
    // The path is kept relative and with backslashes, as in ref\skills\demo\scripts\run.py,
    // whereas the URI of the same file has forward slashes.
    d->FilePath = "ref\\skills\\" + folder + "\\" + ToBackslashes(ARel);
    d->IsSkillEntry = AIsEntry;
    d->Digest = digest;
    d->Size = size;
    if (AAdded) AAdded->push_back(d);
  };

  // The entry goes first, so it leads the manifest's file list; the loop below then has to skip
  // it, or it would be listed and counted twice.
  enter(entryPath, "SKILL.md", true);
  const std::string base = rtl::IncludeTrailingPathDelimiter(ASkillDir);
  for (const std::string& file : FilesBelow(ASkillDir)) {
    if (rtl::SameText(file, entryPath)) continue;
    // The base ends with a delimiter, so the rest has no leading one: with the base "/r/demo/" of
    // 8 characters, "/r/demo/a/b.txt" gives "a/b.txt".
    enter(file, file.substr(base.size()), false);
  }

  const auto count = static_cast<int64_t>(manifest.Files.size());
  // The limits only warn: by now all files are registered. If both are exceeded, LimitWarning
  // holds both texts, joined by "; ".
  if (count > kSkillFileLimit) {
    manifest.LimitWarning = rtl::Format("%d files exceed the limit of %d", count, kSkillFileLimit);
    State().Warnings.push_back(rtl::Format("Skill \"%s\": %s. Registered anyway.", folder, manifest.LimitWarning));
  }
  if (manifest.TotalBytes > kSkillBytesLimit) {
    if (!manifest.LimitWarning.empty()) manifest.LimitWarning += "; ";
    manifest.LimitWarning += rtl::Format("%d bytes exceed the limit of %d", manifest.TotalBytes, kSkillBytesLimit);
    State().Warnings.push_back(rtl::Format("Skill \"%s\": %d bytes exceed the skills extension limit of %d. Registered anyway.",
                                           folder, manifest.TotalBytes, kSkillBytesLimit));
  }
  // There is one manifest per folder name, so registering a skill again replaces the old one.
  if (TSkillManifest* old = FindManifest(folder))
    *old = std::move(manifest);
  else
    State().Manifests.push_back(std::move(manifest));
}

}  // namespace

// A known extension decides without opening the file; the content is looked at just for the
// others.
std::string SkillMimeType(const std::string& APath) {
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(APath));
  for (const TMimeEntry& e : kMimeMap)
    if (ext == e.Ext) return e.Mime;
  return LooksTextual(APath) ? "text/plain" : "application/octet-stream";
}

// The prefix belongs to the stored digest, so a value to be compared with one has to come from
// here as well.
std::string FileSha256(const std::string& APath, int64_t& ASize) {
  const std::string hex = rtl::HashFileSHA256(APath);
  ASize = rtl::FileSize(APath);
  return "sha256:" + hex;
}

// A zero byte in the first 8192 bytes marks a file as binary. An empty file counts as text, and so
// does one that cannot be read; Latin text in UTF-16 counts as binary because of its zero bytes.
bool LooksTextual(const std::string& APath) {
  try {
    return rtl::ReadFileHead(APath, 8192).find('\0') == std::string::npos;
  } catch (const std::exception&) {
    return true;
  }
}

std::string SkillsRoot() { return rtl::CombinePath(TResourceRegistry::ResourceBasePath(), "ref/skills"); }

void RegisterSkillResources() {
  const std::string root = SkillsRoot();
  if (!rtl::DirectoryExists(root)) return;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    if (!it->is_directory(kindError)) continue;
    const std::string dir = it->path().string();
    // A folder without "SKILL.md" is no skill yet; ApplySkillFileChange registers it whole once
    // that file appears.
    if (!rtl::FileExists(rtl::CombinePath(dir, "SKILL.md"))) continue;
    RegisterSkillFolder(dir, nullptr);
  }
}

std::vector<TSkillManifest> SkillManifests() { return State().Manifests; }

std::vector<std::string> PendingSkillWarnings() { return State().Warnings; }

void FlushSkillWarnings() {
  // The list is emptied before the logging starts, so each warning is logged once. The clear is
  // needed because a moved-from vector is not guaranteed to be empty.
  std::vector<std::string> warnings = std::move(State().Warnings);
  State().Warnings.clear();
  for (const std::string& w : warnings) plugin::PluginLogWarning(w);
}

void ResetSkillStateForTests() {
  State().Manifests.clear();
  State().Warnings.clear();
}

// If the path and the skill's "SKILL.md" both exist as files, this is an addition or an update;
// otherwise, unless the path is an existing folder, it is treated as a removal. A file lying
// directly in the root ends as scNothing, because no URI is registered for it.
TSkillChange ApplySkillFileChange(const std::string& APath, std::string& AUri, std::vector<TMCPResourceDef*>& AAddedDefs,
                                  std::vector<std::string>& ARemovedUris) {
  AUri.clear();
  AAddedDefs.clear();
  ARemovedUris.clear();
  // The trailing delimiter keeps a sibling folder such as "skills2" from passing as part of the
  // root.
  const std::string root = rtl::IncludeTrailingPathDelimiter(SkillsRoot());
  if (!rtl::StartsText(root, APath)) return scNothing;
  const std::string rel = APath.substr(root.size());
  // Takes the part before the first slash: "demo/docs/a.md" gives "demo", and so does "demo"
  // alone, where find returns npos and the whole text is kept.
  const std::string folder = rel.substr(0, rel.find('/'));
  if (folder.empty()) return scNothing;
  AUri = kSkillScheme + ToSlashes(rel);
  const std::string skillDir = root + folder;
  const std::string entryPath = rtl::CombinePath(skillDir, "SKILL.md");
  const bool entryExists = rtl::FileExists(entryPath);

  if (entryExists && rtl::FileExists(APath)) {
    if (!FindManifest(folder)) {
      // A new skill, or "SKILL.md" written back after a delete: the whole folder with its manifest.
      RegisterSkillFolder(skillDir, &AAddedDefs);
      return AAddedDefs.empty() ? scChanged : scAdded;
    }
    int64_t size = 0;
    std::string digest;
    try {
      digest = FileSha256(APath, size);
    } catch (...) {
      return scNothing;
    }
    TSkillChange result = scChanged;
    if (TMCPResourceDef* known = FindDirect(AUri)) {
      // The monitor reports a file once for each thing done to it (created, written, closed); only new content
      // is news, and a file just added was read whole already.
      if (known->Digest == digest && known->Size == size) return scNothing;
      known->Digest = digest;
      known->Size = size;
    } else {
      // Cuts the folder and its slash off: for "demo/a/b.txt" the 4 characters of "demo" plus 1
      // leave "a/b.txt".
      const std::string inner = rel.size() > folder.size() + 1 ? rel.substr(folder.size() + 1) : std::string();
      TMCPResourceDef* d = ResourceRegistry().Add();
      d->Name = folder + "/" + ToSlashes(inner);
      d->URI = AUri;
      d->Description = CompanionDescription(folder);
      d->MimeType = SkillMimeType(APath);
      d->FilePath = "ref\\skills\\" + ToBackslashes(rel);
      d->IsSkillEntry = rtl::SameText(rtl::ExtractFileName(APath), "SKILL.md");
      d->Digest = digest;
      d->Size = size;
      AAddedDefs.push_back(d);
      result = scAdded;
    }
    // Cannot be null: a folder without a manifest has returned above, and nothing since has
    // altered the list.
    TSkillManifest* m = FindManifest(folder);
    auto file = std::find_if(m->Files.begin(), m->Files.end(), [&](const TSkillFileInfo& f) { return rtl::SameText(f.Uri, AUri); });
    if (file != m->Files.end()) {
      // Adds the difference alone: with a total of 1000, a file that shrinks from 300 to 250 bytes
      // leaves 950.
      m->TotalBytes += size - file->Size;
      file->Digest = digest;
      file->Size = size;
    } else {
      m->Files.push_back({AUri, digest, size});
      m->TotalBytes += size;
    }
    if (rtl::SameText(APath, entryPath)) m->Frontmatter = ParseSkillFile(entryPath);
    return result;
  }

  if (rtl::DirectoryExists(APath)) return scNothing;
  // Without "SKILL.md" the whole skill goes, whichever path was reported. With it, just the path
  // goes and, if that was a folder, what lay below: removing "demo/docs" takes "demo/docs/a.md"
  // but not "demo/docs2/b.md".
  const std::string prefix = entryExists ? AUri + "/" : std::string(kSkillScheme) + folder + "/";
  TResourceRegistry& registry = ResourceRegistry();
  // The URIs are copied first and removed afterwards, so that no definition is dropped while the
  // loop still walks the registry.
  for (int32_t i = registry.Count(); i-- > 0;) {
    const TMCPResourceDef* d = registry.Items(i);
    if (d->URITemplate.empty() && IsUriOrBelow(d->URI, AUri, prefix)) ARemovedUris.push_back(d->URI);
  }
  for (const std::string& uri : ARemovedUris) registry.Remove(uri);
  if (ARemovedUris.empty()) return scNothing;
  // Dropping the manifest is what makes a "SKILL.md" written back later count as a new skill.
  if (!entryExists) {
    std::erase_if(State().Manifests, [&](const TSkillManifest& m) { return rtl::SameText(m.Name, folder); });
  } else if (TSkillManifest* m = FindManifest(folder)) {
    // The predicate also takes each erased file's size off the total; that works because erase_if
    // asks it exactly once per element.
    std::erase_if(m->Files, [&](const TSkillFileInfo& f) {
      if (!IsUriOrBelow(f.Uri, AUri, prefix)) return false;
      m->TotalBytes -= f.Size;
      return true;
    });
  }
  return scRemoved;
}

std::string BuildInstructions() {
  std::string text;
  const std::string file = rtl::CombinePath(TResourceRegistry::ResourceBasePath(), "ref/instructions.md");
  // A file of instructions that cannot be read is treated like a missing one, so the list of
  // skills still goes out.
  try {
    if (rtl::FileExists(file))
      if (const std::string own = rtl::Trim(rtl::ReadFileText(file)); !own.empty()) text += own + "\r\n";
  } catch (...) {
  }
  // The heading is written with the first skill found; without skills the text holds the file's
  // own instructions or nothing.
  bool first = true;
  TResourceRegistry& registry = ResourceRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    const TMCPResourceDef* d = registry.Items(i);
    if (!d->IsSkillEntry) continue;
    if (first) {
      if (!text.empty()) text += "\r\n";
      text += "Available skills. Fetch a skill with resources/read on its SKILL.md URI (in Claude Code: "
              "ReadMcpResourceTool with server \"delphi-ide\" and that URI), then follow its references: a skill's "
              "companion files (scripts, templates, assets) are resources under the same prefix, "
              "harbel://skill/<name>/<path>, listed by resources/list.\r\n";
      first = false;
    }
    text += "- " + d->Name + (d->Description.empty() ? std::string() : ": " + d->Description) + " (" + d->URI + ")\r\n";
  }
  return text;
}

}  // namespace zant::mcp
