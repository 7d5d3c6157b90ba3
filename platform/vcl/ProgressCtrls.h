// Progress bars, track bars and up-down buttons.
#pragma once

#include <memory>

#include "rtl/Platform.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

class TTimer;

enum class TProgressBarStyle { pbstNormal, pbstMarquee };
using enum TProgressBarStyle;
enum class TProgressBarState { pbsNormal, pbsError, pbsPaused };
using enum TProgressBarState;
enum class TProgressBarOrientation { pbHorizontal, pbVertical };
using enum TProgressBarOrientation;

// Position stays within Min..Max. A marquee bar moves its block every MarqueeInterval ms of rtl::Clock time
// (0 stops it) and ignores Position.
class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* owner);
  ~TProgressBar() override;
  int Min() const { return FMin; }
  void SetMin(int v);
  int Max() const { return FMax; }
  void SetMax(int v);
  int Position() const { return FPosition; }
  void SetPosition(int v);
  int Step() const { return FStep; }
  void SetStep(int v) { FStep = v; }
  void StepIt() { SetPosition(FPosition + FStep); }
  void StepBy(int delta) { SetPosition(FPosition + delta); }
  TProgressBarStyle Style() const { return FStyle; }
  void SetStyle(TProgressBarStyle v);
  int MarqueeInterval() const { return FMarqueeInterval; }
  void SetMarqueeInterval(int v);
  TProgressBarState State() const { return FState; }
  void SetState(TProgressBarState v);
  TProgressBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TProgressBarOrientation v) { FOrientation = v; }
  bool Smooth() const { return FSmooth; }
  void SetSmooth(bool v) { FSmooth = v; }
  // How far the marquee block has moved (steps since it started), for tests and pictures.
  int MarqueeStep() const { return FMarqueeStep; }

 protected:
  void PaintControl(TCanvas& canvas) override;

 private:
  void UpdateMarquee();
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  int FStep = 10;
  TProgressBarStyle FStyle = pbstNormal;
  int FMarqueeInterval = 10;
  TProgressBarState FState = pbsNormal;
  TProgressBarOrientation FOrientation = pbHorizontal;
  bool FSmooth = false;
  int FMarqueeStep = 0;
  std::unique_ptr<TTimer> FTimer;
};

enum class TTrackBarOrientation { trHorizontal, trVertical };
using enum TTrackBarOrientation;
enum class TTickStyle { tsNone, tsAuto, tsManual };
using enum TTickStyle;

// OnChange fires whenever Position changes, from code or from the user (keys, clicks).
class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TComponent* owner);
  int Min() const { return FMin; }
  void SetMin(int v);
  int Max() const { return FMax; }
  void SetMax(int v);
  int Position() const { return FPosition; }
  void SetPosition(int v);
  int Frequency() const { return FFrequency; }
  void SetFrequency(int v) { FFrequency = v < 1 ? 1 : v; }
  int LineSize() const { return FLineSize; }
  void SetLineSize(int v) { FLineSize = v; }
  int PageSize() const { return FPageSize; }
  void SetPageSize(int v) { FPageSize = v; }
  TTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation v) { FOrientation = v; }
  TTickStyle TickStyle() const { return FTickStyle; }
  void SetTickStyle(TTickStyle v) { FTickStyle = v; }
  // The position a click at (x, y) moves to.
  int PositionAt(int x, int y) const;
  TNotifyEvent OnChange;

 protected:
  void WndProc(TMessage& message) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void PaintControl(TCanvas& canvas) override;

 private:
  int FMin = 0;
  int FMax = 10;
  int FPosition = 0;
  int FFrequency = 1;
  int FLineSize = 1;
  int FPageSize = 2;
  TTrackBarOrientation FOrientation = trHorizontal;
  TTickStyle FTickStyle = tsAuto;
};

enum class TUDBtnType { btNext, btPrev };
using enum TUDBtnType;
enum class TUDOrientation { udHorizontal, udVertical };
using enum TUDOrientation;
using TUDClickEvent = rtl::TMethodPtr<void(TObject* sender, TUDBtnType button)>;
using TUDChangingEvent = rtl::TMethodPtr<void(TObject* sender, bool& allowChange)>;

// Up-down buttons. A click on the upper (or right) half is btNext and adds Increment; OnChanging may refuse
// it, OnClick follows. The associated control shows the position as its text. Setting Position in code
// fires neither event.
class TUpDown : public TWinControl {
 public:
  explicit TUpDown(TComponent* owner);
  int Min() const { return FMin; }
  void SetMin(int v) { FMin = v; }
  int Max() const { return FMax; }
  void SetMax(int v) { FMax = v; }
  int Position() const { return FPosition; }
  void SetPosition(int v);
  int Increment() const { return FIncrement; }
  void SetIncrement(int v) { FIncrement = v; }
  // Past the end the position wraps to the other end.
  bool Wrap() const { return FWrap; }
  void SetWrap(bool v) { FWrap = v; }
  bool Thousands() const { return FThousands; }
  void SetThousands(bool v) { FThousands = v; }
  TUDOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TUDOrientation v) { FOrientation = v; }
  TWinControl* Associate() const { return FAssociate; }
  void SetAssociate(TWinControl* control);
  // What a user's press of a button does.
  void ClickButton(TUDBtnType button);
  void Notification(TComponent* component, TOperation operation) override;
  TUDClickEvent OnClick;
  TUDChangingEvent OnChanging;

 protected:
  void WndProc(TMessage& message) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void PaintControl(TCanvas& canvas) override;

 private:
  void UpdateAssociate();
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  int FIncrement = 1;
  bool FWrap = false;
  bool FThousands = true;
  TUDOrientation FOrientation = udVertical;
  TWinControl* FAssociate = nullptr;
};

}  // namespace vcl
ZANT_PLATFORM_END
