// The style service: a light ("Windows") and a dark ("Dark") palette for the system colours, switchable at
// run time; every form hears of a switch through CM_STYLECHANGED.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Graphics.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

class TCustomStyleServices {
 public:
  TCustomStyleServices(std::string name, bool isSystemStyle, std::array<TColor, COLOR_ENDCOLORS> palette);
  virtual ~TCustomStyleServices();

  const std::string& Name() const { return FName; }
  // The "Windows" style stands for the plain system look.
  bool IsSystemStyle() const { return FIsSystemStyle; }
  bool Enabled() const { return true; }
  // The RGB value this style gives a system colour (clWindow ...); RGB colours come back unchanged.
  virtual TColor GetSystemColor(TColor color) const;
  // By COLOR_xxx index; black for an unknown index.
  TColor SystemColor(int index) const;

 private:
  std::string FName;
  bool FIsSystemStyle;
  std::array<TColor, COLOR_ENDCOLORS> FPalette;
};

// The active style; never nullptr.
TCustomStyleServices* StyleServices();

class TWinControl;

// What a style does to the parts of a window the system draws (the non-client edge and scroll bars), which a
// style's colours do not reach by themselves. The engine makes one for a control whose class has one
// registered, while an application style (not the system style) is active.
class TStyleHook {
 public:
  explicit TStyleHook(TWinControl* control) : FControl(control) {}
  virtual ~TStyleHook();
  TWinControl* Control() const { return FControl; }
  // Paints the control's non-client area on canvas, in window coordinates. The base paints nothing.
  virtual void PaintNC(TCanvas& canvas);

 private:
  TWinControl* FControl;
};

// Paints the window's edge and scroll bars in the active style's colours.
class TScrollingStyleHook : public TStyleHook {
 public:
  using TStyleHook::TStyleHook;
  void PaintNC(TCanvas& canvas) override;
  static std::unique_ptr<TStyleHook> Create(TWinControl* control);
};

using TStyleHookClass = std::unique_ptr<TStyleHook> (*)(TWinControl* control);

// The style engine's register of hooks by control class name. Modules that carry their own copy of a control
// class register the same pair each: a pair stays registered until each registration was undone.
class TStyleEngine {
 public:
  static void RegisterStyleHook(const std::string& controlClass, TStyleHookClass hook);
  // Undoes one registration of the pair; nothing when it is not registered.
  static void UnRegisterStyleHook(const std::string& controlClass, TStyleHookClass hook);
  // The hook of the class's newest registration; nullptr when none.
  static TStyleHookClass FindStyleHook(const std::string& controlClass);
};

// The non-client parts of a window's styles (WS_EX_CLIENTEDGE, WS_VSCROLL, WS_HSCROLL) in a style's colours.
void PaintWindowNonClient(TWinControl& control, TCanvas& canvas, const TCustomStyleServices& style);

class TStyleManager {
 public:
  // "Windows" and "Dark".
  static std::vector<std::string> StyleNames();
  static TCustomStyleServices* ActiveStyle() { return StyleServices(); }
  // The system style ("Windows"), whatever style is active: the colours the system draws its own parts in.
  static TCustomStyleServices* SystemStyle();
  // Switches the style (ignoring case) and sends CM_STYLECHANGED to every form, then calls the listeners.
  // Returns false, changing nothing, for an unknown name.
  static bool TrySetStyle(const std::string& name);
  // As TrySetStyle; raises EInvalidOperation "Style '<name>' not found" for an unknown name.
  static void SetStyle(const std::string& name);
  // Called after every switch; returns an id for RemoveStyleChangeListener.
  static int AddStyleChangeListener(std::function<void()> listener);
  static void RemoveStyleChangeListener(int id);
};

}  // namespace vcl
ZANT_PLATFORM_END
