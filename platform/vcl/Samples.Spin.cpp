// TSpinEdit.
#include "vcl/Samples.Spin.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace vcl {

TSpinEdit::TSpinEdit(TComponent* owner) : TCustomEdit(owner) {
  SetBounds(0, 0, 121, 24);
  SetText("0");
}

void TSpinEdit::SetMinValue(int v) {
  FMinValue = v;
  if (FMaxValue != FMinValue && Value() != CheckValue(Value())) SetValue(Value());
}

void TSpinEdit::SetMaxValue(int v) {
  FMaxValue = v;
  if (FMaxValue != FMinValue && Value() != CheckValue(Value())) SetValue(Value());
}

int TSpinEdit::CheckValue(int v) const {
  if (FMaxValue == FMinValue) return v;
  return std::clamp(v, std::min(FMinValue, FMaxValue), std::max(FMinValue, FMaxValue));
}

int TSpinEdit::Value() const {
  const std::string& t = Text();
  size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
  if (b == std::string::npos) return FMinValue;
  int v = 0;
  const char* first = t.data() + b;
  const char* last = t.data() + e + 1;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last) return FMinValue;
  return CheckValue(v);
}

void TSpinEdit::SetValue(int v) { SetText(std::to_string(CheckValue(v))); }

void TSpinEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_UP || key == VK_DOWN) {
    TWinControl::KeyDown(key, shift);
    if (key == 0) return;
    if (!ReadOnly()) SetValue(Value() + (key == VK_UP ? FIncrement : -FIncrement));
    key = 0;
    return;
  }
  TCustomEdit::KeyDown(key, shift);
}

void TSpinEdit::KeyPress(char16_t& key) {
  // Digits and a sign only; Backspace edits.
  if (!FEditorEnabled || (key >= 0x20 && !(key >= u'0' && key <= u'9') && key != u'-')) {
    key = 0;
    return;
  }
  TCustomEdit::KeyPress(key);
}

void TSpinEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomEdit::MouseDown(button, shift, x, y);
  if (button != mbLeft || ReadOnly() || !Enabled()) return;
  if (UpButtonRect().Contains({x, y})) SetValue(Value() + FIncrement);
  else if (DownButtonRect().Contains({x, y})) SetValue(Value() - FIncrement);
}

void TSpinEdit::PaintControl(TCanvas& canvas) {
  PaintFrame(canvas);
  canvas.Font()->Assign(Font());
  if (!Enabled()) canvas.Font()->SetColor(clGrayText);
  canvas.Brush()->SetStyle(bsClear);
  TRect t{4, 0, Width() - 20, Height()};
  canvas.DrawText(Text(), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  for (const TRect& r : {UpButtonRect(), DownButtonRect()}) {
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(clBtnFace);
    canvas.Pen()->SetColor(clBtnShadow);
    canvas.Rectangle(r);
  }
  canvas.Brush()->SetColor(clBtnText);
  canvas.Pen()->SetColor(clBtnText);
  TRect u = UpButtonRect(), d = DownButtonRect();
  int ux = u.Left + u.Width() / 2, uy = u.Top + u.Height() / 2, dx = d.Left + d.Width() / 2, dy = d.Top + d.Height() / 2;
  canvas.Polygon({{ux - 3, uy + 1}, {ux + 3, uy + 1}, {ux, uy - 2}});
  canvas.Polygon({{dx - 3, dy - 1}, {dx + 3, dy - 1}, {dx, dy + 2}});
}

namespace {
const TPropertyTable& SpinEditTable() {
  static TPropertyTable t("TSpinEdit", &WinControlPropertyTable, &IsInstanceOf<TSpinEdit>,
                          {props::Integer<TSpinEdit>("MinValue", &TSpinEdit::MinValue, &TSpinEdit::SetMinValue),
                           props::Integer<TSpinEdit>("MaxValue", &TSpinEdit::MaxValue, &TSpinEdit::SetMaxValue),
                           props::Integer<TSpinEdit>("Increment", &TSpinEdit::Increment, &TSpinEdit::SetIncrement),
                           props::Integer<TSpinEdit>("Value", &TSpinEdit::Value, &TSpinEdit::SetValue),
                           props::Boolean<TSpinEdit>("EditorEnabled", &TSpinEdit::EditorEnabled,
                                                     &TSpinEdit::SetEditorEnabled)});
  return t;
}
const bool kTables = (SpinEditTable(), true);
}  // namespace

}  // namespace vcl
