// Read prints per MCP session and the check in front of every block edit.
#include "Zant.MCP.Editor.ReadGuard.h"

#include <memory>

#include "Zant.MCP.SessionContext.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

const char* const kPrintsKey = "editor.readguard.prints";

std::string KeyOf(const std::string& AFileName) { return rtl::LowerCase(AFileName); }

// The static local is created once, on first use, even when several threads arrive together, and
// lives as long as the process.
const std::shared_ptr<TEditorReadPrints>& FallbackPrints() {
  static const std::shared_ptr<TEditorReadPrints> prints = std::make_shared<TEditorReadPrints>();
  return prints;
}

}  // namespace

void TEditorReadPrints::Put(const std::string& AFileName, uint64_t APrint) {
  std::lock_guard<std::mutex> guard(FLock);
  // A later print replaces the earlier one, so just the latest text seen counts for a file.
  FPrints[KeyOf(AFileName)] = APrint;
}

// APrint is left untouched when the file has no entry.
bool TEditorReadPrints::TryGet(const std::string& AFileName, uint64_t& APrint) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FPrints.find(KeyOf(AFileName));
  if (it == FPrints.end()) return false;
  APrint = it->second;
  return true;
}

std::shared_ptr<TEditorReadPrints> ReadPrintsForSession(const std::string& ASessionId) {
  if (rtl::Trim(ASessionId).empty()) return FallbackPrints();
  TMCPSessionList& list = SessionList();
  list.Lock();
  // The slot is a reference into the session's own data, so it is used only between Lock and
  // Unlock. Indexing creates an empty slot on first use, which the next line fills.
  std::shared_ptr<TSessionObject>& slot = list.GetOrCreate(ASessionId)->Data[kPrintsKey];
  if (!slot) slot = std::make_shared<TEditorReadPrints>();
  // The cast is unchecked and relies on this key holding nothing but a TEditorReadPrints. The copy
  // is taken before Unlock so that the caller no longer depends on the slot.
  std::shared_ptr<TEditorReadPrints> prints = std::static_pointer_cast<TEditorReadPrints>(slot);
  list.Unlock();
  return prints;
}

uint64_t Fnv1a64(const std::string& AText) {
  uint64_t hash = 0xCBF29CE484222325ull;
  // Reading bytes as unsigned matters: where char is signed, a UTF-8 byte such as 0xC3 would be
  // sign-extended and change the upper bits of the hash too. The multiplication wraps modulo 2 to
  // the power of 64, which is well defined for unsigned types.
  for (unsigned char c : AText) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

void MarkRead(const std::string& ASessionId, const std::string& AFileName, const std::string& AText) {
  if (AFileName.empty()) return;
  ReadPrintsForSession(ASessionId)->Put(AFileName, Fnv1a64(AText));
}

bool CheckUnchanged(const std::string& ASessionId, const std::string& AFileName, const std::string& AText,
                    std::string& AError) {
  AError.clear();
  if (AFileName.empty()) return true;
  uint64_t print = 0;
  // Whether a print exists at all decides between the two messages below: changed since the last
  // read, or not read in this session.
  const bool known = ReadPrintsForSession(ASessionId)->TryGet(AFileName, print);
  // A successful check does not renew the print. After an edit the new text has to be recorded
  // with MarkRead, or the session's next check of this file compares against the old text and
  // refuses.
  if (known && print == Fnv1a64(AText)) return true;
  const std::string name = rtl::ExtractFileName(AFileName);
  if (known)
    AError = name +
             " changed since this session last read it (edited elsewhere, reloaded from disk, or changed by another "
             "tool). Nothing was changed. Re-read it with editor_get_lines_range and build oldText from the current "
             "content - what you have may no longer exist.";
  else
    AError = name +
             " has not been read from the IDE buffer in this session. Nothing was changed. Read it with "
             "editor_get_lines_range, then retry - an edit must be based on content you have actually seen. A DISK "
             "read does not count: file_read, text_search, or editor_get_unit_source on a file that was not open all "
             "return the saved copy, which is not what the edit would be applied to. Opening a file "
             "(editor_open_file) does not count either - it returns no content.";
  return false;
}

}  // namespace zant::mcp
