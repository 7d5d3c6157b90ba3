// TDateTimePicker.
#include "vcl/DateTimePicker.h"

#include <algorithm>
#include <cmath>


namespace vcl {

namespace {
// Keeps a date and a time in one floating-point day count, whole days before the point and time of
// day after it, and lets the user change it one field at a time. Keys travel from KeyDown through
// StepField to UserChange, which limits the value, stores it, repaints and fires OnChange. Setters
// called from code end in SetDateTime instead, which limits and repaints silently. Painting draws
// the text from DisplayText, and the property table at the end exposes the getters and setters by
// name.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}
// The remainder is taken twice because % keeps the sign of a negative operand. Wrap(0, 1, 12) has
// n = 12 and -1 % 12 = -1; adding 12 gives 11, so the result is 12, and month 1 steps back to
// month 12.
int Wrap(int v, int lo, int hi) {
  int n = hi - lo + 1;
  return lo + (((v - lo) % n) + n) % n;
}
}  // namespace

TDateTimePicker::TDateTimePicker(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 186, 23);
  SetTabStop(true);
  SetColor(clWindow);
  FDateTime = rtl::Now();
}

// A bound of 0 means no limit. The maximum is applied last, so it wins if the two bounds cross.
rtl::TDateTime TDateTimePicker::Clamp(rtl::TDateTime v) const {
  if (FMinDate != 0 && v < FMinDate) v = FMinDate;
  if (FMaxDate != 0 && v > FMaxDate) v = FMaxDate;
  return v;
}

void TDateTimePicker::SetDateTime(rtl::TDateTime v) {
  FDateTime = Clamp(v);
  Invalidate();
}

rtl::TDateTime TDateTimePicker::Date() const { return std::floor(FDateTime); }

void TDateTimePicker::SetDate(rtl::TDateTime v) { SetDateTime(std::floor(v) + Time()); }

rtl::TDateTime TDateTimePicker::Time() const { return FDateTime - std::floor(FDateTime); }

void TDateTimePicker::SetTime(rtl::TDateTime v) { SetDateTime(Date() + (v - std::floor(v))); }

void TDateTimePicker::SetKind(TDateTimeKind v) {
  FKind = v;
  Invalidate();
}

void TDateTimePicker::SetDateFormat(TDTDateFormat v) {
  FDateFormat = v;
  Invalidate();
}

void TDateTimePicker::SetFormat(const std::string& v) {
  FFormat = v;
  Invalidate();
}

void TDateTimePicker::SetMinDate(rtl::TDateTime v) {
  FMinDate = v;
  // Storing the present value again pulls it inside the new bound and repaints, without firing
  // OnChange.
  SetDateTime(FDateTime);
}

void TDateTimePicker::SetMaxDate(rtl::TDateTime v) {
  FMaxDate = v;
  SetDateTime(FDateTime);
}

void TDateTimePicker::SetChecked(bool v) {
  FChecked = v;
  Invalidate();
}

std::string TDateTimePicker::DisplayText() const {
  std::string pattern = FFormat;
  // A pattern of the caller's own wins over both the kind and FDateFormat; FDateFormat counts only
  // for a date without a pattern.
  if (pattern.empty())
    pattern = FKind == dtkTime ? "hh:nn:ss" : FDateFormat == dfLong ? "dddd, d mmmm yyyy" : "yyyy-mm-dd";
  return rtl::FormatDateTime(pattern, FDateTime);
}

void TDateTimePicker::UserChange(rtl::TDateTime v) {
  v = Clamp(v);
  // The comparison comes after the limiting, so a key pressed at a bound that leads back to the
  // same value neither repaints nor fires OnChange.
  if (v == FDateTime) return;
  FDateTime = v;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TDateTimePicker::StepField(int delta) {
  int y, mo, d, h, mi, s, ms;
  rtl::DecodeDateTime(FDateTime, y, mo, d, h, mi, s, ms);
  // A field wraps within its range and leaves the others alone, as the picker does.
  if (FKind == dtkDate) {
    // The year is the exception to wrapping: it stops at 1 and 9999.
    if (FField == 0) y = std::clamp(y + delta, 1, 9999);
    if (FField == 1) mo = Wrap(mo + delta, 1, 12);
    if (FField == 2) d = Wrap(d + delta, 1, DaysInMonth(y, mo));
    // A new year or month can be too short for the old day: 31 January stepped to February becomes
    // 28 or 29. Without this, EncodeDateTime would be given a day that does not exist.
    d = std::min(d, DaysInMonth(y, mo));
  } else {
    // Nothing carries over: hour 23 plus 1 becomes 0 on the same date.
    if (FField == 0) h = Wrap(h + delta, 0, 23);
    if (FField == 1) mi = Wrap(mi + delta, 0, 59);
    if (FField == 2) s = Wrap(s + delta, 0, 59);
  }
  UserChange(rtl::EncodeDateTime(y, mo, d, h, mi, s, ms));
}

void TDateTimePicker::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    // A dialog would otherwise use the arrow keys to move the focus, and they would not reach
    // KeyDown. Returning here keeps the base class from replacing the answer.
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  TWinControl::WndProc(m);
}

void TDateTimePicker::KeyDown(uint16_t& key, TShiftState shift) {
  // The base class goes first and gets the key by reference, so a key it sets to 0 ends in the
  // default case below.
  TWinControl::KeyDown(key, shift);
  switch (key) {
    case VK_UP: StepField(1); break;
    case VK_DOWN: StepField(-1); break;
    case VK_LEFT: SetField(FField - 1); break;
    case VK_RIGHT: SetField(FField + 1); break;
    case VK_SPACE:
      // Without a checkbox the space key is left unconsumed, as key keeps its value.
      if (!FShowCheckbox) return;
      FChecked = !FChecked;
      Invalidate();
      if (OnChange) OnChange(this);
      break;
    default: return;
  }
  // Zero marks the key as handled; reached only by the cases that break.
  key = 0;
}

void TDateTimePicker::PaintControl(TCanvas& canvas) {
  TRect r{0, 0, Width(), Height()};
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(Enabled() ? Color() : clBtnFace);
  canvas.Pen()->SetColor(Focused() ? clHighlight : clBtnShadow);
  canvas.Pen()->SetWidth(1);
  canvas.Rectangle(r);
  int x = 4;
  if (FShowCheckbox) {
    TRect box{4, (Height() - 13) / 2, 17, (Height() - 13) / 2 + 13};
    canvas.Brush()->SetColor(clWindow);
    canvas.Pen()->SetColor(clBtnShadow);
    canvas.Rectangle(box);
    if (FChecked) {
      canvas.Pen()->SetColor(clWindowText);
      canvas.Pen()->SetWidth(2);
      canvas.MoveTo(box.Left + 2, box.Top + 6);
      canvas.LineTo(box.Left + 5, box.Top + 9);
      canvas.LineTo(box.Left + 10, box.Top + 3);
      canvas.Pen()->SetWidth(1);
    }
    x = 22;
  }
  canvas.Font()->Assign(Font());
  if (!Enabled() || (FShowCheckbox && !FChecked)) canvas.Font()->SetColor(clGrayText);
  canvas.Brush()->SetStyle(bsClear);
  // The square at the right, as wide as the control is high, is kept for the button. At 186 by 23
  // the text ends at 163 and the button covers 164 to 185.
  TRect t{x, 0, Width() - Height(), Height()};
  canvas.DrawText(DisplayText(), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // The drop-down button of a date, the spin arrows of a time.
  TRect b{Width() - Height() + 1, 1, Width() - 1, Height() - 1};
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clBtnFace);
  canvas.FillRect(b);
  canvas.Brush()->SetColor(clBtnText);
  canvas.Pen()->SetColor(clBtnText);
  int cx = b.Left + b.Width() / 2, cy = b.Top + b.Height() / 2;
  if (FKind == dtkDate) {
    canvas.Polygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}});
  } else {
    canvas.Polygon({{cx - 3, cy - 2}, {cx + 3, cy - 2}, {cx, cy - 5}});
    canvas.Polygon({{cx - 3, cy + 2}, {cx + 3, cy + 2}, {cx, cy + 5}});
  }
}

namespace {
const TPropertyTable& DateTimePickerTable() {
  static TPropertyTable t(
      "TDateTimePicker", &WinControlPropertyTable, &IsInstanceOf<TDateTimePicker>,
      {props::Float<TDateTimePicker>("Date", &TDateTimePicker::Date, &TDateTimePicker::SetDate),
       props::Float<TDateTimePicker>("Time", &TDateTimePicker::Time, &TDateTimePicker::SetTime),
       props::Enum<TDateTimePicker>("Kind", "TDateTimeKind", {"dtkDate", "dtkTime"}, &TDateTimePicker::Kind,
                                    &TDateTimePicker::SetKind),
       props::Enum<TDateTimePicker>("DateFormat", "TDTDateFormat", {"dfShort", "dfLong"}, &TDateTimePicker::DateFormat,
                                    &TDateTimePicker::SetDateFormat),
       props::String<TDateTimePicker>("Format", &TDateTimePicker::Format, &TDateTimePicker::SetFormat),
       props::Boolean<TDateTimePicker>("ShowCheckbox", &TDateTimePicker::ShowCheckbox, &TDateTimePicker::SetShowCheckbox),
       props::Boolean<TDateTimePicker>("Checked", &TDateTimePicker::Checked, &TDateTimePicker::SetChecked)});
  return t;
}
// The comma expression calls DateTimePickerTable during static initialisation, so the table is
// built without anyone asking for it.
const bool kTables = (DateTimePickerTable(), true);
}  // namespace

}  // namespace vcl
