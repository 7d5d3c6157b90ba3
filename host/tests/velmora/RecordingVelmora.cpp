// Stands in for the About library: records the record it was given as JSON in the file ZANT_TEST_ABOUT_RECORD.
// It reads the record by byte offsets, not through the declaration, so the layout itself is checked.
#include <cstdlib>
#include <cstring>
#include <string>

#include "../satellites/TestService.h"
#include "Zant.Main.About.Contract.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Platform.h"
#include "rtl/Strings.h"

namespace {

// Reads the record through raw offsets and writes what it found as one JSON object. The exported
// function copies each field out with At, Text and Image turn strings and bitmap handles into JSON
// values, and the file is written once at the end. Nothing is kept between calls.
struct TLifetime {
  TLifetime() { hosttest::Journal("Velmora load"); }
  ~TLifetime() { hosttest::Journal("Velmora unload"); }
} GLifetime;

// Copies the bytes because offsets such as 4 and 12 leave eight-byte pointers unaligned, where a
// direct dereference would be undefined. T must be trivially copyable.
template <class T>
T At(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof value);
  return value;
}

// A null pointer becomes JSON null, so it stays distinct from an empty string.
rtl::TJson Text(const char16_t* text) { return text ? rtl::TJson(rtl::Utf16ToUtf8(text)) : rtl::TJson(); }

// Gives 0 for no handle, a string for a handle that yields no bitmap, and an object otherwise. For
// a 16 by 16 bitmap the centre is pixel (8, 8).
rtl::TJson Image(vcl::HBITMAP handle) {
  if (!handle) return 0;
  const vcl::TBitmap* bitmap = vcl::BitmapFromHandle(handle);
  if (!bitmap) return "not a live handle";
  const int w = bitmap->Width(), h = bitmap->Height();
  return {{"width", w},
          {"height", h},
          {"pf32bit", bitmap->PixelFormat() == vcl::pf32bit},
          {"corner", bitmap->PixelColor(0, 0)},
          {"centre", bitmap->PixelColor(w / 2, h / 2)}};
}

}  // namespace

extern "C" ZANT_EXPORT int32_t ShowZantAboutDialog(rtl::HWND AParent, const zant::host::TZantAboutInfo* AInfo) {
  hosttest::Journal("Velmora show");
  rtl::TJson record = rtl::TJson::object();
  record["parent"] = reinterpret_cast<uintptr_t>(AParent);
  if (AInfo) {
    // The fields are packed without padding: a four-byte size, then eight-byte pointers from
    // offset 4.
    record["structSize"] = At<int32_t>(AInfo, 0);
    record["productName"] = Text(At<const char16_t*>(AInfo, 4));
    record["version"] = Text(At<const char16_t*>(AInfo, 12));
    record["company"] = Text(At<const char16_t*>(AInfo, 20));
    record["copyright"] = Text(At<const char16_t*>(AInfo, 28));
    record["website"] = Text(At<const char16_t*>(AInfo, 36));
    const int32_t count = At<int32_t>(AInfo, 44);
    const char* plugins = At<const char*>(AInfo, 48);
    record["pluginCount"] = count;
    record["pluginsNil"] = plugins == nullptr;
    record["languageTag"] = Text(At<const char16_t*>(AInfo, 56));
    rtl::TJson rows = rtl::TJson::array();
    // A null list or a count of zero or less gives an empty array.
    for (int32_t i = 0; plugins && i < count; ++i) {
      // Each row is four eight-byte fields, so row 2 starts at byte 64.
      const char* row = plugins + 32 * i;
      rows.push_back({{"name", Text(At<const char16_t*>(row, 0))},
                      {"version", Text(At<const char16_t*>(row, 8))},
                      {"webUrl", Text(At<const char16_t*>(row, 16))},
                      {"image", Image(At<vcl::HBITMAP>(row, 24))}});
    }
    record["plugins"] = rows;
  }
  if (const char* path = std::getenv("ZANT_TEST_ABOUT_RECORD")) rtl::WriteFileAtomic(path, record.dump(2));
  return -1;
}
