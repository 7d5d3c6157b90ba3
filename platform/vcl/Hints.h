// Custom hints: TCustomHint and TBalloonHint with their hint window, the size and paint hooks descendants
// override, and Title/Description from the platform's "|" rule.
#pragma once

#include <string>

#include "rtl/Platform.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

enum class TBalloonHintStyle { bhsStandard, bhsBalloon };
using enum TBalloonHintStyle;

class TCustomHint;

// The plain hint window Application shows for controls without a custom hint (class "THintWindow"):
// the hint's text on the hint colour, sized to the text.
class THintWindow : public TCustomControl {
 public:
  explicit THintWindow(TComponent* owner);
  // Sizes the window for text at screen rectangle's top-left corner and shows it.
  void ActivateHint(const TRect& rect, const std::string& text);
  // The rectangle ActivateHint would use for text, at (0, 0).
  TRect CalcHintRect(int maxWidth, const std::string& text);

 protected:
  void Paint() override;
};

// The top-level window a custom hint shows itself in (class "TCustomHintWindow").
class TCustomHintWindow : public TCustomControl {
 public:
  explicit TCustomHintWindow(TCustomHint* hint);
  TCustomHint* HintParent() const { return FHint; }
  const std::string& Title() const { return FTitle; }
  const std::string& Description() const { return FDescription; }
  void SetTitle(const std::string& v) { FTitle = v; }
  void SetDescription(const std::string& v) { FDescription = v; }
  // The tail points up at the control (the window lies below it) unless PopAbove.
  bool PopAbove() const { return FPopAbove; }
  void SetPopAbove(bool v) { FPopAbove = v; }

 protected:
  void Paint() override;

 private:
  TCustomHint* FHint;
  std::string FTitle;
  std::string FDescription;
  bool FPopAbove = false;
};

class TCustomHint : public TComponent {
 public:
  explicit TCustomHint(TComponent* owner);
  ~TCustomHint() override;

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& v) { FDescription = v; }
  TBalloonHintStyle Style() const { return FStyle; }
  void SetStyle(TBalloonHintStyle v) { FStyle = v; }
  // Milliseconds before the hint shows when the mouse rests on a control.
  int Delay() const { return FDelay; }
  void SetDelay(int v) { FDelay = v; }
  // Milliseconds until the shown hint hides itself; -1 never.
  int HideAfter() const { return FHideAfter; }
  void SetHideAfter(int v) { FHideAfter = v; }
  bool ShowingHint() const { return FWindow != nullptr; }
  // The window while the hint shows, else nullptr.
  TCustomHintWindow* HintWindow() const { return FWindow; }
  int CurrentPPI() const { return FCurrentPPI; }
  void SetCurrentPPI(int ppi) { FCurrentPPI = ppi; }

  // Shows Title and Description below the screen rectangle (above it when there is no room below).
  virtual void ShowHint(const TRect& screenRect);
  void ShowHint(TPoint screenPoint) { ShowHint(TRect{screenPoint.X, screenPoint.Y, screenPoint.X, screenPoint.Y}); }
  // Title and Description from the control's hint ("|" rule), below the control.
  virtual void ShowHint(TControl* control);
  virtual void HideHint();
  void HideHint(TControl* hidingControl);

  // Sets the window's size for its Title and Description; descendants override both.
  virtual void SetHintSize(TCustomHintWindow* window);
  virtual void PaintHint(TCustomHintWindow* window);

 private:
  std::string FTitle;
  std::string FDescription;
  TBalloonHintStyle FStyle = bhsBalloon;
  int FDelay = 500;
  int FHideAfter = -1;
  int FCurrentPPI = 96;
  TCustomHintWindow* FWindow = nullptr;
  TControl* FShownFor = nullptr;
  rtl::UINT_PTR FHideTimer = 0;
};

class TBalloonHint : public TCustomHint {
 public:
  explicit TBalloonHint(TComponent* owner) : TCustomHint(owner) {}
};

}  // namespace vcl
ZANT_PLATFORM_END
