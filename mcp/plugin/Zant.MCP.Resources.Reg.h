// The registry of every MCP resource the plug-in offers, the machine-wide MCP folder, and the loading of
// file-backed content with its error codes and size limit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"

namespace zant::mcp {

// Content files above this size are refused (text and blobs alike).
inline constexpr int64_t kResourceSizeLimit = 8388608;

class TMCPResourceDef {
 public:
  std::string Name;
  std::string URI;          // a direct resource; empty for a template
  std::string URITemplate;  // a template resource ("tlane://current/todos/{id}"); empty for a direct one
  std::string Description;
  std::string MimeType;
  // Relative to the base folder, with backslashes ("ref\skills\<folder>\SKILL.md"); empty when a loader serves it.
  std::string FilePath;
  TMcpResourceFunc Loader;
  bool IsSkillEntry = false;
  std::string Digest;  // "sha256:<hex>" for skill files
  int64_t Size = 0;    // bytes, when Digest is set
  std::string Title;
};

// Main thread only (unit initialisation, the push at server start, the skill watcher).
class TResourceRegistry {
 public:
  // The machine-wide MCP folder: PROGRAMDATA + "Valdrik Systems/Harbel"; computed at each call, never created.
  static std::string ResourceBasePath();

  // Appends a new, empty definition (owned by the registry) for the caller to fill at once.
  TMCPResourceDef* Add();
  // Removes the last direct definition whose URI equals AUri ignoring case; templates are never removed.
  bool Remove(const std::string& AUri);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TMCPResourceDef* Items(int32_t AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }
  // The content of a file-backed definition below ABasePath; errors are error results, never exceptions.
  static TMcpResourceResult LoadContent(const TMCPResourceDef& ADef, const std::string& ABasePath);

 private:
  std::vector<std::unique_ptr<TMCPResourceDef>> FItems;
};

TResourceRegistry& ResourceRegistry();

// Whether content of that MIME type is served as text (trimmed, ignoring case; parameters make it binary).
bool IsTextMime(const std::string& AMimeType);
// ABasePath joined with a registry file path (backslashes become the native delimiter).
std::string ResourceFileName(const std::string& ABasePath, const std::string& AFilePath);
// What the transport gets for a definition: its own loader, else one over a copy of URI, path and MIME type.
TMcpResourceDef TransportResourceDef(const TMCPResourceDef& ADef);

}  // namespace zant::mcp
