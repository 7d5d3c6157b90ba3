// The style service: a light ("Windows") and a dark ("Dark") palette for the system colours, switchable at
// run time; every form hears of a switch through CM_STYLECHANGED.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

class TStyleManager {
 public:
  // "Windows" and "Dark".
  static std::vector<std::string> StyleNames();
  static TCustomStyleServices* ActiveStyle() { return StyleServices(); }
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
