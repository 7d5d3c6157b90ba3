// The light and dark palettes and the switch between them.
#include "vcl/Styles.h"

#include <map>
#include <memory>
#include <mutex>

#include "rtl/Exception.h"

namespace vcl {

// Forms.cpp: sends CM_STYLECHANGED to every form.
void NotifyFormsOfStyleChange();

namespace {

constexpr TColor H(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// By COLOR_xxx index; values given as #RRGGBB.
constexpr std::array<TColor, COLOR_ENDCOLORS> kLight = {
    H(0xC8C8C8), H(0x000000), H(0x99B4D1), H(0xBFCDDB), H(0xF0F0F0), H(0xFFFFFF), H(0x646464), H(0x000000),
    H(0x000000), H(0x000000), H(0xB4B4B4), H(0xF4F7FC), H(0xABABAB), H(0x0078D7), H(0xFFFFFF), H(0xF0F0F0),
    H(0xA0A0A0), H(0x6D6D6D), H(0x000000), H(0x000000), H(0xFFFFFF), H(0x696969), H(0xE3E3E3), H(0x000000),
    H(0xFFFFE1), H(0x000000), H(0x0066CC), H(0xB9D1EA), H(0xD7E4F2), H(0x3399FF), H(0xF0F0F0)};

constexpr std::array<TColor, COLOR_ENDCOLORS> kDark = {
    H(0x3C3C3C), H(0x000000), H(0x2D2D30), H(0x3F3F46), H(0x2D2D30), H(0x1E1E1E), H(0x3F3F46), H(0xF1F1F1),
    H(0xF1F1F1), H(0xF1F1F1), H(0x3F3F46), H(0x2D2D30), H(0x252526), H(0x007ACC), H(0xFFFFFF), H(0x2D2D30),
    H(0x1B1B1C), H(0x8A8A8A), H(0xF1F1F1), H(0x9D9D9D), H(0x3F3F46), H(0x000000), H(0x434346), H(0xF1F1F1),
    H(0x424245), H(0x000000), H(0x3399FF), H(0x2D2D30), H(0x3F3F46), H(0x007ACC), H(0x2D2D30)};

struct TStyleState {
  std::mutex Lock;
  std::unique_ptr<TCustomStyleServices> Light = std::make_unique<TCustomStyleServices>("Windows", true, kLight);
  std::unique_ptr<TCustomStyleServices> Dark = std::make_unique<TCustomStyleServices>("Dark", false, kDark);
  TCustomStyleServices* Active = Light.get();
  std::map<int, std::function<void()>> Listeners;
  int NextId = 1;
};

TStyleState& State() {
  static auto* state = new TStyleState;
  return *state;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

TCustomStyleServices::TCustomStyleServices(std::string name, bool isSystemStyle,
                                           std::array<TColor, COLOR_ENDCOLORS> palette)
    : FName(std::move(name)), FIsSystemStyle(isSystemStyle), FPalette(palette) {}

TCustomStyleServices::~TCustomStyleServices() = default;

TColor TCustomStyleServices::GetSystemColor(TColor color) const {
  if (color < 0 && color != clNone && color != clDefault) return SystemColor(color & 0xFF);
  return color;
}

TColor TCustomStyleServices::SystemColor(int index) const {
  if (index < 0 || index >= COLOR_ENDCOLORS) return clBlack;
  return FPalette[static_cast<size_t>(index)];
}

TCustomStyleServices* StyleServices() {
  std::lock_guard guard(State().Lock);
  return State().Active;
}

std::vector<std::string> TStyleManager::StyleNames() { return {"Windows", "Dark"}; }

bool TStyleManager::TrySetStyle(const std::string& name) {
  TStyleState& s = State();
  std::map<int, std::function<void()>> listeners;
  {
    std::lock_guard guard(s.Lock);
    TCustomStyleServices* next = SameName(name, "Windows") ? s.Light.get() : SameName(name, "Dark") ? s.Dark.get() : nullptr;
    if (!next) return false;
    if (next == s.Active) return true;
    s.Active = next;
    listeners = s.Listeners;
  }
  NotifyFormsOfStyleChange();
  for (auto& [id, fn] : listeners) fn();
  return true;
}

void TStyleManager::SetStyle(const std::string& name) {
  if (!TrySetStyle(name)) throw rtl::EInvalidOperation("Style '" + name + "' not found");
}

int TStyleManager::AddStyleChangeListener(std::function<void()> listener) {
  std::lock_guard guard(State().Lock);
  int id = State().NextId++;
  State().Listeners.emplace(id, std::move(listener));
  return id;
}

void TStyleManager::RemoveStyleChangeListener(int id) {
  std::lock_guard guard(State().Lock);
  State().Listeners.erase(id);
}

}  // namespace vcl
