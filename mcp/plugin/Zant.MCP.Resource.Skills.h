// Skills: every file below "ref/skills/<folder>/" of the machine-wide MCP folder as a resource
// "harbel://skill/<folder>/<path>", the manifests the server window shows, the live changes the watcher applies,
// and the server instructions that list the skills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Zant.MCP.SkillFrontmatter.h"

namespace zant::mcp {

class TMCPResourceDef;

struct TSkillFileInfo {
  std::string Uri;
  std::string Digest;
  int64_t Size = 0;
};

struct TSkillManifest {
  std::string Name;  // the folder name
  std::string Uri;   // the entry's URI
  TSkillFrontmatter Frontmatter;
  std::vector<TSkillFileInfo> Files;  // the entry first
  int64_t TotalBytes = 0;
  std::string LimitWarning;  // empty within the limits
};

inline constexpr int32_t kSkillFileLimit = 512;
inline constexpr int64_t kSkillBytesLimit = 16777216;

// The MIME type by extension, else by sniffing ("text/plain" or "application/octet-stream").
std::string SkillMimeType(const std::string& APath);
// "sha256:<hex>" of the file, read in 64 KiB chunks; ASize the bytes read. Raises when it cannot be read.
std::string FileSha256(const std::string& APath, int64_t& ASize);
// No zero byte in the first 8192 bytes (an empty file is text).
bool LooksTextual(const std::string& APath);

// The skills root: ResourceBasePath + "ref/skills".
std::string SkillsRoot();
// Registers every skill (the plug-in does it when its library loads). Warnings wait for FlushSkillWarnings.
void RegisterSkillResources();
std::vector<TSkillManifest> SkillManifests();
// Writes the queued warnings to the host log at Warning and empties the queue.
void FlushSkillWarnings();
std::vector<std::string> PendingSkillWarnings();

enum TSkillChange : int32_t { scNothing = 0, scChanged = 1, scAdded = 2, scRemoved = 3 };
// Applies one changed path to the registry and the manifests (main thread). A registered file counts as
// changed only when its content did (digest or size), so a file that was just added is no update.
// A "SKILL.md" that appears in a folder without a manifest (a new skill, or one saved as delete and create)
// registers the whole skill again, so AAddedDefs may hold several definitions.
TSkillChange ApplySkillFileChange(const std::string& APath, std::string& AUri, std::vector<TMCPResourceDef*>& AAddedDefs,
                                  std::vector<std::string>& ARemovedUris);

// The instructions text for the transport: "ref/instructions.md" and the list of skill entries.
std::string BuildInstructions();

// Tests: forgets the manifests and warnings (the registry's definitions stay with the registry).
void ResetSkillStateForTests();

}  // namespace zant::mcp
