// TSpinEdit: an edit for whole numbers with up and down buttons.
#pragma once

#include "rtl/Platform.h"
#include "vcl/StdCtrls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

// Value is the text as a number, kept within MinValue..MaxValue unless both are equal (then unlimited);
// text that is no number reads as MinValue. Setting Value sets Text, so OnChange fires.
class TSpinEdit : public TCustomEdit {
 public:
  explicit TSpinEdit(TComponent* owner);
  int MinValue() const { return FMinValue; }
  void SetMinValue(int v);
  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int v);
  int Increment() const { return FIncrement; }
  void SetIncrement(int v) { FIncrement = v; }
  int Value() const;
  void SetValue(int v);
  // Without it the user cannot type, only step.
  bool EditorEnabled() const { return FEditorEnabled; }
  void SetEditorEnabled(bool v) { FEditorEnabled = v; }
  int CheckValue(int v) const;
  TRect UpButtonRect() const { return {Width() - 17, 1, Width() - 1, Height() / 2}; }
  TRect DownButtonRect() const { return {Width() - 17, Height() / 2, Width() - 1, Height() - 1}; }

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void PaintControl(TCanvas& canvas) override;

 private:
  int FMinValue = 0;
  int FMaxValue = 0;
  int FIncrement = 1;
  bool FEditorEnabled = true;
};

}  // namespace vcl
ZANT_PLATFORM_END
