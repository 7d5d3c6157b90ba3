// TDateTimePicker: date and time parts, limits, field stepping with wrapping, and when OnChange fires.
#include "vcl/DateTimePicker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"

using namespace vcl;
using vcltest::TEventLog;

namespace {

// Date and time are parts of one value: setting one keeps the other. Kind and Format change just
// the text shown.
TEST(TDateTimePicker, PartsLimitsAndText) {
  TDateTimePicker p(nullptr);
  p.SetDateTime(rtl::EncodeDateTime(2026, 3, 14, 15, 9, 26, 0));
  p.SetDate(rtl::EncodeDate(2027, 1, 2));
  EXPECT_EQ(rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", p.DateTime()), "2027-01-02 15:09:26");
  p.SetTime(rtl::EncodeTime(8, 0, 0, 0));
  EXPECT_EQ(p.DisplayText(), "2027-01-02");
  p.SetKind(dtkTime);
  EXPECT_EQ(p.DisplayText(), "08:00:00");
  p.SetKind(dtkDate);
  p.SetFormat("dd.mm.yyyy");
  EXPECT_EQ(p.DisplayText(), "02.01.2027");
  // Lowering the maximum pulls the current date back to it at once, from 2 January 2027 to 31
  // December 2026.
  p.SetMaxDate(rtl::EncodeDate(2026, 12, 31));
  EXPECT_EQ(p.DisplayText(), "31.12.2026");
  p.SetMinDate(rtl::EncodeDate(2026, 6, 1));
  p.SetDate(rtl::EncodeDate(2020, 1, 1));
  // A date below the minimum is replaced by the minimum and raises no error.
  EXPECT_EQ(p.DisplayText(), "01.06.2026");
}

// Stepping a field wraps within that field and does not carry: one minute up from 10:59 gives
// 10:00, not 11:00.
TEST(TDateTimePicker, ArrowsStepTheFieldAndOnlyUsersFireOnChange) {
  struct TCase {
    TDateTimeKind Kind;
    // Counts the parts from the left: 0 is the year or the hour, 1 the month or the minute, 2 the
    // day.
    int Field;
    uint16_t Key;
    std::string Start;
    std::string After;
  };
  const std::vector<TCase> cases = {
      {dtkDate, 2, VK_UP, "2024-02-28 10:00:00", "2024-02-29 10:00:00"},
      {dtkDate, 2, VK_UP, "2023-02-28 10:00:00", "2023-02-01 10:00:00"},   // the day wraps in its month
      {dtkDate, 1, VK_DOWN, "2023-01-31 10:00:00", "2023-12-31 10:00:00"}, // the month wraps, the year stays
      {dtkDate, 1, VK_UP, "2023-01-31 10:00:00", "2023-02-28 10:00:00"},   // the day shrinks to fit
      {dtkDate, 0, VK_UP, "2024-02-29 10:00:00", "2025-02-28 10:00:00"},
      {dtkTime, 0, VK_DOWN, "2024-05-05 00:30:00", "2024-05-05 23:30:00"},
      {dtkTime, 1, VK_UP, "2024-05-05 10:59:00", "2024-05-05 10:00:00"},
  };
  for (const TCase& c : cases) {
    TDateTimePicker p(nullptr);
    TEventLog ev;
    p.OnChange = ev.Notify("Change");
    p.SetKind(c.Kind);
    p.SetDateTime(rtl::ISO8601ToDate(c.Start));
    p.SetField(c.Field);
    // Setting kind, value and field from code must stay silent.
    EXPECT_TRUE(ev.Take().empty());
    input::Key(&p, c.Key);
    EXPECT_EQ(rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", p.DateTime()), c.After) << c.Start;
    // One key press fires exactly one event, also when the day had to shrink with the month.
    EXPECT_EQ(ev.Take().size(), 1u) << c.Start;
  }
}

}  // namespace
