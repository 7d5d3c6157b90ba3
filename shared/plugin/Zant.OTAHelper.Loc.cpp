// Texts by key from the module's own resources.
#include "Zant.OTAHelper.Loc.h"

#include <atomic>

#include "rtl/Strings.h"
#include "win/Modules.h"
#include "win/Resources.h"

namespace zant::plugin {

namespace {

std::atomic<bool> GGermanUI{false};

std::string WithLineBreaks(std::string_view text) { return rtl::StringReplace(text, "\\n", "\r\n", rtl::rfReplaceAll); }

}  // namespace

void SetGermanUI(bool Value) { GGermanUI = Value; }

std::string Loc(const std::string& Key, const std::string& Default) {
  if (GGermanUI) {
    win::HMODULE module = win::HInstance();
    const std::string name = "DE." + Key;
    if (win::HRSRC res = win::FindResource(module, name, win::RT_RCDATA)) {
      const auto* bytes = static_cast<const unsigned char*>(win::LockResource(win::LoadResource(module, res)));
      const size_t size = win::SizeofResource(module, res);
      if (bytes && size / 2 > 0) {
        std::u16string text(size / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
          text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return WithLineBreaks(rtl::Utf16ToUtf8(text));
      }
    }
  }
  return WithLineBreaks(Default);
}

}  // namespace zant::plugin
