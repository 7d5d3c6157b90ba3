// The light and dark palettes and the switch between them.
#include "vcl/Styles.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "rtl/Exception.h"
#include "vcl/Controls.h"

namespace vcl {

// Forms.cpp: sends CM_STYLECHANGED to every form.
void NotifyFormsOfStyleChange();

namespace {

// Keeps two fixed palettes with one of them active, and draws window edges and scroll bars in a
// palette's colours. The style state and the hook register are separate static objects, each
// guarded by its own mutex. A switch changes the active pointer under the lock, then, with the
// lock released, tells the forms and runs a copy of the listeners. Hooks are kept by control class
// name, and the scrolling hook paints with whatever style is active at that moment.
constexpr TColor H(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// By COLOR_xxx index; values given as #RRGGBB.
constexpr std::array<TColor, COLOR_ENDCOLORS> kLight = {
    H(0xC8C8C8), H(0x000000), H(0x99B4D1), H(0xBFCDDB), H(0xF0F0F0), H(0xFFFFFF), H(0x646464), H(0x000000),
    H(0x000000), H(0x000000), H(0xB4B4B4), H(0xF4F7FC), H(0xABABAB), H(0x0078D7), H(0xFFFFFF), H(0xF0F0F0),
    H(0xA0A0A0), H(0x6D6D6D), H(0x000000), H(0x000000), H(0xFFFFFF), H(0x696969), H(0xE3E3E3), H(0x000000),
    H(0xFFFFE1), H(0x000000), H(0x0066CC), H(0xB9D1EA), H(0xD7E4F2), H(0x3399FF), H(0xF0F0F0)};

// Same index order as kLight, since SystemColor reads both by position. An entry left out would
// shift all that follow it.
constexpr std::array<TColor, COLOR_ENDCOLORS> kDark = {
    H(0x3C3C3C), H(0x000000), H(0x2D2D30), H(0x3F3F46), H(0x2D2D30), H(0x1E1E1E), H(0x3F3F46), H(0xF1F1F1),
    H(0xF1F1F1), H(0xF1F1F1), H(0x3F3F46), H(0x2D2D30), H(0x252526), H(0x007ACC), H(0xFFFFFF), H(0x2D2D30),
    H(0x1B1B1C), H(0x8A8A8A), H(0xF1F1F1), H(0x9D9D9D), H(0x3F3F46), H(0x000000), H(0x434346), H(0xF1F1F1),
    H(0x424245), H(0x000000), H(0x3399FF), H(0x2D2D30), H(0x3F3F46), H(0x007ACC), H(0x2D2D30)};

// Lock guards Active, Listeners and NextId. The two style objects are never replaced once made, so
// pointers to them stay valid after a switch.
struct TStyleState {
  std::mutex Lock;
  std::unique_ptr<TCustomStyleServices> Light = std::make_unique<TCustomStyleServices>("Windows", true, kLight);
  std::unique_ptr<TCustomStyleServices> Dark = std::make_unique<TCustomStyleServices>("Dark", false, kDark);
  // Must stay declared after Light, because members are initialised in declaration order.
  TCustomStyleServices* Active = Light.get();
  // Keyed by rising ids, so a walk over the map calls listeners in the order they were added.
  std::map<int, std::function<void()>> Listeners;
  int NextId = 1;
};

TStyleState& State() {
  // Never deleted, so styles and listeners can still be reached while other static objects are
  // destroyed at exit.
  static auto* state = new TStyleState;
  return *state;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative char values.
// "DARK" matches "Dark".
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
  // A negative value carries a COLOR_xxx index in its low byte: with low byte 5 the light style
  // gives 0xFFFFFF and the dark one 0x1E1E1E. clNone and clDefault are not indexes and pass
  // through.
  if (color < 0 && color != clNone && color != clDefault) return SystemColor(color & 0xFF);
  return color;
}

TColor TCustomStyleServices::SystemColor(int index) const {
  // GetSystemColor can pass any index from 0 to 255, so the bounds are checked before the array is
  // read.
  if (index < 0 || index >= COLOR_ENDCOLORS) return clBlack;
  return FPalette[static_cast<size_t>(index)];
}

TCustomStyleServices* StyleServices() {
  // The lock covers only the read of the pointer. A caller that keeps the result may hold a style
  // that is no longer the active one.
  std::lock_guard guard(State().Lock);
  return State().Active;
}

std::vector<std::string> TStyleManager::StyleNames() { return {"Windows", "Dark"}; }

TCustomStyleServices* TStyleManager::SystemStyle() { return State().Light.get(); }

// ---- style hooks ---------------------------------------------------------------------------------------

namespace {

struct THookRegister {
  std::mutex Lock;
  std::map<std::string, std::vector<TStyleHookClass>> Hooks;  // by class name, newest last
};

THookRegister& Hooks() {
  // Never deleted, so hooks can still be unregistered during static destruction.
  static auto* hooks = new THookRegister;
  return *hooks;
}

}  // namespace

TStyleHook::~TStyleHook() = default;

void TStyleHook::PaintNC(TCanvas&) {}

// Looks the style up at each paint, so an existing hook follows a switch without being made again.
void TScrollingStyleHook::PaintNC(TCanvas& canvas) { PaintWindowNonClient(*Control(), canvas, *StyleServices()); }

std::unique_ptr<TStyleHook> TScrollingStyleHook::Create(TWinControl* control) {
  return std::make_unique<TScrollingStyleHook>(control);
}

void TStyleEngine::RegisterStyleHook(const std::string& controlClass, TStyleHookClass hook) {
  if (!hook) return;
  std::lock_guard guard(Hooks().Lock);
  // A repeated pair is stored again; the duplicates are what counts its registrations.
  Hooks().Hooks[controlClass].push_back(hook);
}

void TStyleEngine::UnRegisterStyleHook(const std::string& controlClass, TStyleHookClass hook) {
  std::lock_guard guard(Hooks().Lock);
  auto it = Hooks().Hooks.find(controlClass);
  if (it == Hooks().Hooks.end()) return;
  auto& list = it->second;
  // Searches from the newest end. With A, B, A registered, undoing A leaves A, B, and
  // FindStyleHook then returns B.
  auto last = std::find(list.rbegin(), list.rend(), hook);
  // A reverse iterator's base() points one element past the one it names, so it is advanced first
  // to make base() the found element.
  if (last != list.rend()) list.erase(std::next(last).base());
  if (list.empty()) Hooks().Hooks.erase(it);
}

TStyleHookClass TStyleEngine::FindStyleHook(const std::string& controlClass) {
  std::lock_guard guard(Hooks().Lock);
  auto it = Hooks().Hooks.find(controlClass);
  return it == Hooks().Hooks.end() || it->second.empty() ? nullptr : it->second.back();
}

void PaintWindowNonClient(TWinControl& control, TCanvas& canvas, const TCustomStyleServices& style) {
  const int w = control.Width(), h = control.Height();
  auto fill = [&](const TRect& r, int colorIndex) {
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(style.SystemColor(colorIndex));
    canvas.FillRect(r);
  };
  // Stays 0 without a client edge, which puts the scroll bars right at the window's border.
  int edge = 0;
  if (control.WindowExStyle() & WS_EX_CLIENTEDGE) {
    edge = kClientEdgeWidth;
    // Sunken: shadow above and left, light below and right; the inner line darker than the outer.
    fill({0, 0, w, 1}, COLOR_BTNSHADOW);
    fill({0, 0, 1, h}, COLOR_BTNSHADOW);
    // Filled after the shadow lines, so the light colour wins the corner pixels they share.
    fill({0, h - 1, w, h}, COLOR_BTNHIGHLIGHT);
    fill({w - 1, 0, w, h}, COLOR_BTNHIGHLIGHT);
    fill({1, 1, w - 1, 2}, COLOR_3DDKSHADOW);
    fill({1, 1, 2, h - 1}, COLOR_3DDKSHADOW);
    fill({1, h - 2, w - 1, h - 1}, COLOR_3DLIGHT);
    fill({w - 2, 1, w - 1, h - 1}, COLOR_3DLIGHT);
  }
  const bool vert = control.ScrollBarShown(SB_VERT), horz = control.ScrollBarShown(SB_HORZ);
  const int size = kWindowScrollBarSize;
  // FrameRect draws with the brush, while Polygon fills with the brush and outlines with the pen.
  // The colours are therefore set again between the steps.
  auto button = [&](const TRect& r, std::vector<TPoint> glyph, bool enabled) {
    fill(r, COLOR_BTNFACE);
    canvas.Brush()->SetColor(style.SystemColor(COLOR_BTNSHADOW));
    canvas.FrameRect(r);
    canvas.Brush()->SetColor(style.SystemColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    canvas.Pen()->SetColor(style.SystemColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    canvas.Polygon(glyph);
  };
  // Positions are computed along the track only; place turns start and length into a rectangle for
  // either direction. A disabled bar gets no thumb.
  auto thumb = [&](int bar, int trackStart, int trackLength, auto place) {
    if (!control.ScrollBarEnabled(bar)) return;
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    control.GetScrollInfo(bar, si);
    const int range = si.nMax - si.nMin + 1, page = static_cast<int>(si.nPage);
    const int length = std::clamp(trackLength * (page > 0 ? page : 1) / std::max(1, range), 8, trackLength);
    // With a track of 200, a range of 100 and a page of 25 the length is 50. Position 75, the last
    // one, gives 150 * 75 / 75 = 150, so the thumb ends exactly at the track's end. The max avoids
    // dividing by zero when the page covers the range.
    const int start = trackStart + (trackLength - length) * (si.nPos - si.nMin) / std::max(1, range - page);
    const TRect r = place(start, length);
    fill(r, COLOR_BTNFACE);
    canvas.Brush()->SetColor(style.SystemColor(COLOR_BTNSHADOW));
    canvas.FrameRect(r);
  };
  if (vert) {
    // Stops short by one bar size when there is a horizontal bar too, leaving the corner to the
    // last fill below.
    const TRect bar{w - edge - size, edge, w - edge, h - edge - (horz ? size : 0)};
    const bool enabled = control.ScrollBarEnabled(SB_VERT);
    fill(bar, COLOR_SCROLLBAR);
    const int cx = bar.Left + size / 2;
    button({bar.Left, bar.Top, bar.Right, bar.Top + size}, {{cx, bar.Top + 6}, {cx - 4, bar.Top + 10}, {cx + 4, bar.Top + 10}},
           enabled);
    button({bar.Left, bar.Bottom - size, bar.Right, bar.Bottom},
           {{cx, bar.Bottom - 6}, {cx - 4, bar.Bottom - 10}, {cx + 4, bar.Bottom - 10}}, enabled);
    thumb(SB_VERT, bar.Top + size, bar.Height() - 2 * size,
          [&](int start, int length) { return TRect{bar.Left + 1, start, bar.Right - 1, start + length}; });
  }
  if (horz) {
    const TRect bar{edge, h - edge - size, w - edge - (vert ? size : 0), h - edge};
    const bool enabled = control.ScrollBarEnabled(SB_HORZ);
    fill(bar, COLOR_SCROLLBAR);
    const int cy = bar.Top + size / 2;
    button({bar.Left, bar.Top, bar.Left + size, bar.Bottom},
           {{bar.Left + 6, cy}, {bar.Left + 10, cy - 4}, {bar.Left + 10, cy + 4}}, enabled);
    button({bar.Right - size, bar.Top, bar.Right, bar.Bottom},
           {{bar.Right - 6, cy}, {bar.Right - 10, cy - 4}, {bar.Right - 10, cy + 4}}, enabled);
    thumb(SB_HORZ, bar.Left + size, bar.Width() - 2 * size,
          [&](int start, int length) { return TRect{start, bar.Top + 1, start + length, bar.Bottom - 1}; });
  }
  if (vert && horz) fill({w - edge - size, h - edge - size, w - edge, h - edge}, COLOR_BTNFACE);
}

bool TStyleManager::TrySetStyle(const std::string& name) {
  TStyleState& s = State();
  std::map<int, std::function<void()>> listeners;
  {
    std::lock_guard guard(s.Lock);
    TCustomStyleServices* next = SameName(name, "Windows") ? s.Light.get() : SameName(name, "Dark") ? s.Dark.get() : nullptr;
    if (!next) return false;
    if (next == s.Active) return true;
    s.Active = next;
    // Copied so that the calls below run without the lock. A listener that calls StyleServices or
    // removes itself would otherwise lock the same mutex twice. One removed during the calls is
    // still called this time.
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
  // Ids start at 1 and are not reused after a removal.
  int id = State().NextId++;
  State().Listeners.emplace(id, std::move(listener));
  return id;
}

void TStyleManager::RemoveStyleChangeListener(int id) {
  std::lock_guard guard(State().Lock);
  State().Listeners.erase(id);
}

}  // namespace vcl
