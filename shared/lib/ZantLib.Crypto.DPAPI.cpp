// ProtectString and UnprotectString over CryptProtectData and CryptUnprotectData.
#include "ZantLib.Crypto.DPAPI.h"

#include <string.h>

#include "rtl/Hash.h"
#include "rtl/Strings.h"
#include "win/DataProtection.h"

namespace zant::lib {
namespace {

// Turns text into a protected Base64 string and back. Protecting goes from UTF-8 to UTF-16LE
// bytes, through CryptProtectData, to Base64; unprotecting runs the same path backwards. Both
// functions report failure as an empty string and catch exceptions themselves. The helpers
// overwrite plain text with explicit_bzero, which the compiler may not drop as a dead store.
void Wipe(void* data, size_t size) {
  if (data && size) ::explicit_bzero(data, size);
}

void Wipe(std::u16string& text) {
  // Overwriting must precede clear, which sets the size to 0.
  Wipe(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

// The text's UTF-16LE bytes without a terminator.
std::string Utf16LeBytes(const std::string& AText) {
  std::u16string wide = rtl::Utf8ToUtf16(AText);
  std::string bytes;
  // Reserving the full size keeps push_back from reallocating and leaving an unwiped partial copy
  // behind.
  bytes.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  Wipe(wide);
  return bytes;
}

void WipeText(std::string& AText) {
  Wipe(AText.data(), AText.size());
  AText.clear();
}

}  // namespace

std::string ProtectString(const std::string& AText, const std::string& ADescription, TDpapiScope AScope) {
  if (AText.empty()) return {};
  // Declared outside the try block so that it can be wiped after an exception too.
  std::string plain;
  std::string result;
  try {
    plain = Utf16LeBytes(AText);
    win::DATA_BLOB in{static_cast<win::DWORD>(plain.size()), reinterpret_cast<win::BYTE*>(plain.data())};
    win::DATA_BLOB out;
    win::DWORD flags = win::CRYPTPROTECT_UI_FORBIDDEN;
    if (AScope == dsLocalMachine) flags |= win::CRYPTPROTECT_LOCAL_MACHINE;
    if (win::CryptProtectData(&in, ADescription.empty() ? nullptr : ADescription.c_str(), nullptr, nullptr, nullptr,
                              flags, &out)) {
      // The inner try makes sure that LocalFree is reached even when encoding throws.
      try {
        result = rtl::Base64Encode(std::string_view(reinterpret_cast<const char*>(out.pbData), out.cbData));
      } catch (...) {
        result.clear();
      }
      win::LocalFree(out.pbData);
    }
  } catch (...) {
    result.clear();
  }
  WipeText(plain);
  return result;
}

std::string UnprotectString(const std::string& AText) {
  const std::string text = rtl::Trim(AText);
  if (text.empty()) return {};
  std::string result;
  try {
    std::string blob = rtl::Base64Decode(text);
    if (blob.empty()) return {};
    win::DATA_BLOB in{static_cast<win::DWORD>(blob.size()), reinterpret_cast<win::BYTE*>(blob.data())};
    win::DATA_BLOB out;
    if (!win::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, win::CRYPTPROTECT_UI_FORBIDDEN, &out))
      return {};
    std::u16string wide;
    wide.reserve(out.cbData / 2);
    // Pairs are low byte first, so AC 20 becomes U+20AC; an odd last byte is ignored.
    for (win::DWORD i = 0; i + 1 < out.cbData; i += 2)
      wide.push_back(static_cast<char16_t>(out.pbData[i] | (out.pbData[i + 1] << 8)));
    // LocalFree zeroes the output block before it releases it.
    win::LocalFree(out.pbData);
    result = rtl::Utf16ToUtf8(wide);
    Wipe(wide);
  } catch (...) {
    WipeText(result);
    return {};
  }
  return result;
}

}  // namespace zant::lib
