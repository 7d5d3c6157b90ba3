// The editor read guard: an agent edits only buffer text its session has actually read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Zant.MCP.SessionContext.h"

namespace zant::mcp {

// The prints of one session, keyed by the ASCII-lower-cased file name.
class TEditorReadPrints : public TSessionObject {
 public:
  const char* ClassName() const override { return "TEditorReadPrints"; }
  void Put(const std::string& AFileName, uint64_t APrint);
  bool TryGet(const std::string& AFileName, uint64_t& APrint);

 private:
  std::mutex FLock;
  std::map<std::string, uint64_t> FPrints;
};

// The session's prints (kept in its data, created on first use); calls without a session id share one set.
// The caller's reference keeps them alive should the session end meanwhile.
std::shared_ptr<TEditorReadPrints> ReadPrintsForSession(const std::string& ASessionId);
// The 64-bit FNV-1a hash of the bytes.
uint64_t Fnv1a64(const std::string& AText);
// Records what the session read from the buffer of AFileName (the name the source editor reports).
void MarkRead(const std::string& ASessionId, const std::string& AFileName, const std::string& AText);
// True when AText is what the session last read or wrote; else false with the message (without "Error: ").
bool CheckUnchanged(const std::string& ASessionId, const std::string& AFileName, const std::string& AText,
                    std::string& AError);

// The names later tools use.
namespace ReadGuard {
inline std::shared_ptr<TEditorReadPrints> GetPrints(const std::string& ASessionId) {
  return ReadPrintsForSession(ASessionId);
}
using zant::mcp::CheckUnchanged;
using zant::mcp::Fnv1a64;
using zant::mcp::MarkRead;
}  // namespace ReadGuard

}  // namespace zant::mcp
