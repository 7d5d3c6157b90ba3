// Colour texts, axis names, column titles and the board order.
#include "Zant.TLaneKanban.Shared.h"

#include <algorithm>
#include <cstdint>

#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::tlane::kanban {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The circle has 240 steps, so one wrap is enough for the caller's hue plus or minus 80. Adding 20
// before dividing by 40 rounds the ramps.
int HueToRgb(int n1, int n2, int hue) {
  if (hue < 0) hue += 240;
  if (hue > 240) hue -= 240;
  if (hue < 40) return n1 + ((n2 - n1) * hue + 20) / 40;
  if (hue < 120) return n2;
  if (hue < 160) return n1 + ((n2 - n1) * (160 - hue) + 20) / 40;
  return n1;
}

}  // namespace

vcl::TColor ParseHexColor(const std::string& AText) {
  if (AText.size() != 7 || AText[0] != '#') return vcl::clNone;
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = HexDigit(AText[1 + 2 * i]), lo = HexDigit(AText[2 + 2 * i]);
    if (hi < 0 || lo < 0) return vcl::clNone;
    parts[i] = hi * 16 + lo;
  }
  return vcl::RGB(parts[0], parts[1], parts[2]);
}

vcl::TColor ColorHLSToRGB(int AHue, int ALuminance, int ASaturation) {
  int r, g, b;
  if (ASaturation == 0) {
    r = g = b = ALuminance * 255 / 240;
  } else {
    // For luminance 120 and saturation 240, mag2 is 240 and mag1 is 0, so hue 0 gives pure red.
    const int mag2 = ALuminance <= 120 ? (ALuminance * (240 + ASaturation) + 120) / 240
                                       : ALuminance + ASaturation - (ALuminance * ASaturation + 120) / 240;
    const int mag1 = 2 * ALuminance - mag2;
    r = (HueToRgb(mag1, mag2, AHue + 80) * 255 + 120) / 240;
    g = (HueToRgb(mag1, mag2, AHue) * 255 + 120) / 240;
    b = (HueToRgb(mag1, mag2, AHue - 80) * 255 + 120) / 240;
  }
  return vcl::RGB(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

std::string ColorForValue(const std::string& AValue) {
  uint32_t h = 2166136261u;
  // Hashes whole UTF-16 units, not UTF-8 bytes; changing that would recolour non-ASCII values.
  for (char16_t unit : rtl::Utf8ToUtf16(AValue)) {
    h ^= unit;
    h *= 16777619u;
  }
  // Keeps luminance within 80..109 and saturation within 100..139, whatever the hash.
  const vcl::TColor c = ColorHLSToRGB(static_cast<int>(h % 240), static_cast<int>((h >> 8) % 30 + 80),
                                      static_cast<int>((h >> 16) % 40 + 100));
  return rtl::Format("#%.2x%.2x%.2x", static_cast<int>(vcl::GetRValue(c)), static_cast<int>(vcl::GetGValue(c)),
                     static_cast<int>(vcl::GetBValue(c)));
}

std::string AxisName(int AIndex) {
  switch (AIndex) {
    case 1: return "category";
    case 2: return "priority";
    default: return "status";
  }
}

std::string TitleForValue(const std::string& AValue, const TKanbanView& AView, bool AUseViewTitles) {
  if (AUseViewTitles)
    for (const TKanbanColumn& column : AView.Columns)
      if (rtl::SameText(column.Value, AValue)) return column.Title;
  return AValue;
}

void SortTodos(std::vector<TKanbanTodo>& ATodos) {
  // An empty key compares below any other.
  std::stable_sort(ATodos.begin(), ATodos.end(), [](const TKanbanTodo& a, const TKanbanTodo& b) {
    if (a.SortKey != b.SortKey) return a.SortKey < b.SortKey;
    return a.Id < b.Id;
  });
}

}  // namespace zant::tlane::kanban
