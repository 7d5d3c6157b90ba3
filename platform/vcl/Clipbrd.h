// The clipboard (text only), shared by every thread of the process.
#pragma once

#include <string>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

inline constexpr unsigned CF_TEXT = 1, CF_UNICODETEXT = 13;

class TClipboard {
 public:
  std::string AsText() const;
  void SetAsText(const std::string& text);
  // Text formats only; false after Clear.
  bool HasFormat(unsigned format) const;
  void Clear();
};

// The process's clipboard object.
TClipboard* Clipboard();

}  // namespace vcl
ZANT_PLATFORM_END
