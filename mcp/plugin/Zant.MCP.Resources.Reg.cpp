// The resource registry and file-backed content.
#include "Zant.MCP.Resources.Reg.h"

#include <cstdlib>

#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Hash.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

// Holds the resource definitions and turns them into what the transport needs. Callers append an
// empty definition and fill it in; at server start each one is converted by TransportResourceDef,
// which keeps a custom loader or wraps LoadContent for a file. File content is therefore read from
// the machine-wide folder at request time, not at registration. Failures to find or read a file
// come back as results with an error code.
std::string TResourceRegistry::ResourceBasePath() {
  const char* programData = std::getenv("PROGRAMDATA");
  return rtl::CombinePath(programData ? programData : "", "Valdrik Systems/Harbel");
}

TMCPResourceDef* TResourceRegistry::Add() {
  FItems.push_back(std::make_unique<TMCPResourceDef>());
  return FItems.back().get();
}

bool TResourceRegistry::Remove(const std::string& AUri) {
  // Runs from the end, so among definitions with equal URIs the newest goes first. With three
  // items the index takes the values 2, 1 and 0.
  for (size_t i = FItems.size(); i-- > 0;) {
    const TMCPResourceDef& d = *FItems[i];
    if (d.URITemplate.empty() && rtl::SameText(d.URI, AUri)) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool IsTextMime(const std::string& AMimeType) {
  const std::string m = rtl::LowerCase(rtl::Trim(AMimeType));
  // A missing type counts as text. "text/" types may carry parameters, but the list below needs an
  // exact match, so "application/json; charset=utf-8" is served as a blob.
  if (m.empty() || m.starts_with("text/")) return true;
  for (const char* t : {"application/json", "application/xml", "application/yaml", "application/sql",
                        "application/javascript", "application/x-yaml"})
    if (m == t) return true;
  return false;
}

std::string ResourceFileName(const std::string& ABasePath, const std::string& AFilePath) {
  return rtl::CombinePath(ABasePath, rtl::StringReplace(AFilePath, "\\", "/", rtl::rfReplaceAll));
}

TMcpResourceResult TResourceRegistry::LoadContent(const TMCPResourceDef& ADef, const std::string& ABasePath) {
  if (ADef.FilePath.empty()) return TMcpResourceResult::FromError(-32002, "Resource has no content source: " + ADef.URI);
  const std::string path = ResourceFileName(ABasePath, ADef.FilePath);
  if (!rtl::FileExists(path)) return TMcpResourceResult::FromError(-32002, "Resource not found: " + ADef.FilePath);
  try {
    // Checked before reading, so a huge file is never read whole into memory; text and blobs alike.
    const int64_t size = rtl::FileSize(path);
    // A file of exactly 8388608 bytes is still served; one byte more is refused.
    if (size > kResourceSizeLimit)
      return TMcpResourceResult::FromError(
          -32004, rtl::Format("Resource too large: %s (%d bytes, limit %d)", ADef.FilePath, size, kResourceSizeLimit));
    std::string bytes = rtl::ReadFileBytes(path);
    if (IsTextMime(ADef.MimeType)) {
      // Drops the three-byte UTF-8 byte order mark, so that clients do not get it as the first
      // character of the text.
      if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
      return TMcpResourceResult(std::move(bytes));
    }
    TMcpResourceResult result(rtl::Base64Encode(bytes));
    result.Kind = mrkBlob;
    return result;
  } catch (const std::exception& e) {
    return TMcpResourceResult::FromError(-32603, "Resource could not be read: " + ADef.FilePath + " (" + e.what() + ")");
  }
}

TMcpResourceDef TransportResourceDef(const TMCPResourceDef& ADef) {
  TMcpResourceDef def;
  def.Name = ADef.Name;
  def.URI = ADef.URI;
  def.URITemplate = ADef.URITemplate;
  def.Description = ADef.Description;
  def.MimeType = ADef.MimeType;
  def.Title = ADef.Title;
  // The size is given only for file-backed definitions with a digest, since Size means nothing
  // without one; -1 stands for unknown.
  def.Size = !ADef.Loader && !ADef.Digest.empty() ? ADef.Size : -1;
  if (ADef.Loader) {
    def.Loader = ADef.Loader;
  } else {
    // A copy of what the loader needs: the watcher may free the definition while the transport keeps this.
    TMCPResourceDef copy;
    copy.URI = ADef.URI;
    copy.FilePath = ADef.FilePath;
    copy.MimeType = ADef.MimeType;
    // The base folder is worked out again at each request, and the request URI is ignored because
    // the copied path already names the file.
    def.Loader = [copy](const std::string&) {
      return TResourceRegistry::LoadContent(copy, TResourceRegistry::ResourceBasePath());
    };
  }
  return def;
}

TResourceRegistry& ResourceRegistry() {
  // Constructed at the first call, so units that register during their own static initialisation
  // find it ready whatever their order.
  static TResourceRegistry registry;
  return registry;
}

}  // namespace zant::mcp
