// TDateTimePicker: a date or time field edited field by field with the keyboard.
#pragma once

#include <string>

#include "rtl/DateTime.h"
#include "rtl/Platform.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

enum class TDateTimeKind { dtkDate, dtkTime };
using enum TDateTimeKind;
enum class TDTDateFormat { dfShort, dfLong };
using enum TDTDateFormat;

// Setting the date or time in code fires nothing; a user's change (keys) fires OnChange. Dates stay within
// MinDate..MaxDate when those are set (non-zero).
class TDateTimePicker : public TWinControl {
 public:
  explicit TDateTimePicker(TComponent* owner);
  rtl::TDateTime DateTime() const { return FDateTime; }
  void SetDateTime(rtl::TDateTime v);
  // The whole-day part and the time-of-day part; setting one keeps the other.
  rtl::TDateTime Date() const;
  void SetDate(rtl::TDateTime v);
  rtl::TDateTime Time() const;
  void SetTime(rtl::TDateTime v);
  TDateTimeKind Kind() const { return FKind; }
  void SetKind(TDateTimeKind v);
  TDTDateFormat DateFormat() const { return FDateFormat; }
  void SetDateFormat(TDTDateFormat v);
  // A FormatDateTime pattern; empty means "yyyy-mm-dd" (dfShort), "dddd, d mmmm yyyy" (dfLong) or "hh:nn:ss".
  const std::string& Format() const { return FFormat; }
  void SetFormat(const std::string& v);
  rtl::TDateTime MinDate() const { return FMinDate; }
  void SetMinDate(rtl::TDateTime v);
  rtl::TDateTime MaxDate() const { return FMaxDate; }
  void SetMaxDate(rtl::TDateTime v);
  bool ShowCheckbox() const { return FShowCheckbox; }
  void SetShowCheckbox(bool v) { FShowCheckbox = v; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);
  // The field the arrow keys change: 0 year, 1 month, 2 day (dates); 0 hour, 1 minute, 2 second (times).
  int Field() const { return FField; }
  void SetField(int v) { FField = v < 0 ? 0 : v > 2 ? 2 : v; }
  // The shown text.
  std::string DisplayText() const;
  TNotifyEvent OnChange;

 protected:
  void WndProc(TMessage& message) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void PaintControl(TCanvas& canvas) override;

 private:
  rtl::TDateTime Clamp(rtl::TDateTime v) const;
  void UserChange(rtl::TDateTime v);
  void StepField(int delta);
  rtl::TDateTime FDateTime = 0;
  TDateTimeKind FKind = dtkDate;
  TDTDateFormat FDateFormat = dfShort;
  std::string FFormat;
  rtl::TDateTime FMinDate = 0;
  rtl::TDateTime FMaxDate = 0;
  bool FShowCheckbox = false;
  bool FChecked = true;
  int FField = 2;
};

}  // namespace vcl
ZANT_PLATFORM_END
