// The text clipboard of the headless desktop.
#include "vcl/Clipbrd.h"

#include <mutex>
#include <optional>

namespace vcl {

namespace {
// Keeps one text in process memory: the TClipboard methods take gLock and read or replace gText,
// so calls from several threads do not interleave. An unset gText means cleared; a stored empty
// string still counts as text.
std::mutex gLock;
std::optional<std::string> gText;
}  // namespace

std::string TClipboard::AsText() const {
  std::lock_guard guard(gLock);
  return gText.value_or(std::string());
}

void TClipboard::SetAsText(const std::string& text) {
  std::lock_guard guard(gLock);
  gText = text;
}

bool TClipboard::HasFormat(unsigned format) const {
  std::lock_guard guard(gLock);
  return (format == CF_TEXT || format == CF_UNICODETEXT) && gText.has_value();
}

void TClipboard::Clear() {
  std::lock_guard guard(gLock);
  gText.reset();
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}

}  // namespace vcl
