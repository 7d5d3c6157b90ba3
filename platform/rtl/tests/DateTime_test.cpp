// Tests for TDateTime encoding, Unix and local conversions, ISO 8601 both ways and FormatDateTime.
#include "rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "rtl/Clock.h"

using namespace rtl;

namespace {

// Central European time without relying on the zone files: +1 in winter, +2 from the last Sunday of March.
constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";

// Fixture that lets a test switch the process-wide time zone and puts TZ back afterwards. Tests of
// UTC values leave the zone alone; those of local conversions call UseZone first.
class DateTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    FHadTz = old != nullptr;
    // Copied, because a later setenv may invalidate the pointer getenv returned.
    if (FHadTz) FOldTz = old;
  }
  // Runs after a failed assertion too, so a zone cannot leak into the next test. An unset TZ is
  // removed again rather than set to empty, and tzset makes the C library read the change.
  void TearDown() override {
    if (FHadTz)
      setenv("TZ", FOldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // Missing time parts are zero, so Dt(2025, 7, 15) is midnight.
  static TDateTime Dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
  }

 private:
  bool FHadTz = false;
  std::string FOldTz;
};

}  // namespace

TEST_F(DateTime, EncodeAndDecodeDates) {
  struct Case {
    int y, m, d;
    double value;
  };
  // Values count days from 1899-12-30, which is day 0: 1900-01-01 is day 2, the Unix epoch day
  // 25569, and earlier dates are negative.
  const std::vector<Case> cases = {
      {1899, 12, 30, 0},   {1899, 12, 29, -1},       {1900, 1, 1, 2},         {1970, 1, 1, 25569},
      {2000, 2, 29, 36585}, {2025, 3, 1, 45717},     {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.value, y, m, d);
    // Packs the date into one number, such as 20250301, so that one comparison covers all three
    // parts.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.value;
  }
  // Days run from 1 for Sunday to 7 for Saturday.
  EXPECT_EQ(DayOfWeek(EncodeDate(2025, 3, 1)), 7);  // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2025, 3, 2)), 1);
}

TEST_F(DateTime, TimeFractionAndDaysBeforeTheEpochDay) {
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_EQ(Dt(1899, 12, 29, 6), -1.25);  // the fraction counts forward from midnight
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(-1.25, y, mo, d, h, mi, s, ms);
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({1899, 12, 29, 6, 0, 0, 0}));
  DecodeDateTime(Dt(2025, 3, 1, 23, 59, 59, 999), y, mo, d, h, mi, s, ms);
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({2025, 3, 1, 23, 59, 59, 999}));
  // A hair before midnight rounds to the next day rather than to 24:00.
  DecodeDateTime(45717.9999999999, y, mo, d, h, mi, s, ms);
  // The value is 1e-10 of a day, about 9 microseconds, short of midnight, far less than half a
  // millisecond.
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({2025, 3, 2, 0, 0, 0, 0}));
}

TEST_F(DateTime, InvalidValuesRaiseConvertError) {
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  // Hour 24 is refused here, although ISO 8601 text may say 24:00:00.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 0, 0, 1000), EConvertError);
  int y, m, d;
  EXPECT_THROW(DecodeDate(1e300, y, m, d), EConvertError);
  // NaN compares false with everything, so a check for "below the minimum or above the maximum"
  // alone would let it through.
  EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EConvertError);
  // Far below -693593, the value of 0001-01-01, so there is no year to print.
  EXPECT_THROW(FormatDateTime("yyyy", -1e7), EConvertError);
}

TEST_F(DateTime, UnixAndTimePointConversions) {
  const TDateTime t = Dt(2025, 3, 1, 14, 5, 9, 250);
  EXPECT_EQ(DateTimeToUnix(t), 1740837909);
  EXPECT_EQ(DateTimeToUnixMs(t), 1740837909250);
  EXPECT_EQ(UnixToDateTime(0), 25569.0);
  EXPECT_EQ(UnixMsToDateTime(1740837909250), t);
  // Half a second before the epoch is -0.5; flooring gives -1 where truncation would give 0.
  EXPECT_EQ(DateTimeToUnix(Dt(1969, 12, 31, 23, 59, 59, 500)), -1);  // floors, not truncates
  // Day -1 lies 25569 + 1 = 25570 days before 1970-01-01, and the six hours are added forwards
  // from that midnight.
  EXPECT_EQ(DateTimeToUnixMs(Dt(1899, 12, 29, 6)), (-25570LL * 86400 + 6 * 3600) * 1000);
  // The extra 999 microseconds would reach the next millisecond if the conversion rounded.
  auto tp = std::chrono::system_clock::time_point(std::chrono::milliseconds(1740837909250) +
                                                  std::chrono::microseconds(999));
  EXPECT_EQ(TimePointToDateTime(tp), t);  // cut to the millisecond
  EXPECT_EQ(DateTimeToTimePoint(t), std::chrono::system_clock::time_point(std::chrono::milliseconds(1740837909250)));
}

TEST_F(DateTime, LocalConversionsFollowTheZone) {
  UseZone(kCet);
  EXPECT_EQ(UniversalToLocal(Dt(2025, 1, 15, 12)), Dt(2025, 1, 15, 13));
  EXPECT_EQ(UniversalToLocal(Dt(2025, 7, 15, 12)), Dt(2025, 7, 15, 14));
  // The one-hour winter offset carries over midnight, month and year; the reverse case is checked
  // two lines further on.
  EXPECT_EQ(UniversalToLocal(Dt(2025, 12, 31, 23, 30)), Dt(2026, 1, 1, 0, 30));
  EXPECT_EQ(LocalToUniversal(Dt(2025, 7, 15, 14)), Dt(2025, 7, 15, 12));
  EXPECT_EQ(LocalToUniversal(Dt(2025, 1, 1, 0, 30)), Dt(2024, 12, 31, 23, 30));
  EXPECT_EQ(LocalUtcOffsetMinutes(Dt(2025, 7, 15)), 120);
  // 15:05:09 in winter is 14:05:09 UTC, the same second as in UnixAndTimePointConversions.
  EXPECT_EQ(DateTimeToUnix(Dt(2025, 3, 1, 15, 5, 9), /*inputIsUtc=*/false), 1740837909);
  EXPECT_EQ(UnixToDateTime(1740837909, /*returnUtc=*/false), Dt(2025, 3, 1, 15, 5, 9));
  EXPECT_EQ(DateToISO8601(Dt(2025, 3, 1, 15, 5, 9), /*inputIsUtc=*/false), "2025-03-01T15:05:09+01:00");
  EXPECT_EQ(DateToISO8601(Dt(2025, 7, 1, 15, 5, 9), false), "2025-07-01T15:05:09+02:00");
  EXPECT_EQ(ISO8601ToDate("2025-03-01T14:05:09Z", /*returnUtc=*/false), Dt(2025, 3, 1, 15, 5, 9));
  UseZone("UTC0");
  // Local input is written with a numeric offset even when that is zero; "Z" is the form for UTC
  // input.
  EXPECT_EQ(DateToISO8601(Dt(2025, 3, 1, 15, 5, 9), false), "2025-03-01T15:05:09+00:00");
}

TEST_F(DateTime, NowAndUtcNowComeFromTheClock) {
  UseZone(kCet);
  TManualClockScope clock(Clock::SystemTime(std::chrono::seconds(1735732800)));  // 2025-01-01T12:00:00Z
  EXPECT_EQ(UtcNow(), Dt(2025, 1, 1, 12));
  // Now adds the zone's winter hour to the manual clock's UTC time.
  EXPECT_EQ(Now(), Dt(2025, 1, 1, 13));
  Clock::Advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(DateToISO8601(UtcNow(), true, true), "2025-01-01T12:00:01.500Z");
}

TEST_F(DateTime, DateToISO8601Forms) {
  EXPECT_EQ(DateToISO8601(Dt(2025, 3, 1, 14, 5, 9, 999)), "2025-03-01T14:05:09Z");  // seconds are cut
  EXPECT_EQ(DateToISO8601(Dt(2025, 3, 1, 14, 5, 9, 123), true, true), "2025-03-01T14:05:09.123Z");
  EXPECT_EQ(DateToISO8601(Dt(1, 1, 1)), "0001-01-01T00:00:00Z");
  EXPECT_EQ(DateToISO8601(Dt(9999, 12, 31, 23, 59, 59, 999), true, true), "9999-12-31T23:59:59.999Z");
}

TEST_F(DateTime, ISO8601ToDateAcceptsZonesFractionsAndDates) {
  struct Case {
    const char* text;
    const char* utc;  // as DateToISO8601 with milliseconds
  };
  // Each row is parsed and printed again as UTC with milliseconds. An offset is subtracted:
  // 09:35:09-04:30 becomes 14:05:09. Fractions are rounded to the millisecond, so .1234567 gives
  // 123, while .9996 gives 1000 and carries into the next second.
  const std::vector<Case> cases = {
      {"2025-03-01T14:05:09Z", "2025-03-01T14:05:09.000Z"},
      {"2025-03-01T14:05:09z", "2025-03-01T14:05:09.000Z"},
      {"2025-03-01T14:05:09.123Z", "2025-03-01T14:05:09.123Z"},
      {"2025-03-01T14:05:09.1Z", "2025-03-01T14:05:09.100Z"},
      {"2025-03-01T14:05:09,25Z", "2025-03-01T14:05:09.250Z"},
      {"2025-03-01T14:05:09.1234567Z", "2025-03-01T14:05:09.123Z"},
      {"2025-03-01T14:05:09.9996Z", "2025-03-01T14:05:10.000Z"},
      {"2025-12-31T23:59:59.9999Z", "2026-01-01T00:00:00.000Z"},  // rounding carries over midnight and year
      {"2025-03-01T15:05:09+01:00", "2025-03-01T14:05:09.000Z"},
      {"2025-03-01T09:35:09-04:30", "2025-03-01T14:05:09.000Z"},
      {"2025-03-01T15:05:09+0100", "2025-03-01T14:05:09.000Z"},
      {"2025-03-01T16:05:09+02", "2025-03-01T14:05:09.000Z"},
      {"2025-03-01T23:30:00-01:00", "2025-03-02T00:30:00.000Z"},  // roll-over forwards
      {"2025-03-01T00:30:00+01:00", "2025-02-28T23:30:00.000Z"},  // and backwards
      {"2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00.000Z"},  // into a leap day
      {"2025-01-01T00:15:00+02:00", "2024-12-31T22:15:00.000Z"},
      {"2025-03-01", "2025-03-01T00:00:00.000Z"},
      {"20250301", "2025-03-01T00:00:00.000Z"},
      {"20250301T140509Z", "2025-03-01T14:05:09.000Z"},
      {"2025-03-01T14:05Z", "2025-03-01T14:05:00.000Z"},
      {"2025-03-01T14:05:09", "2025-03-01T14:05:09.000Z"},  // no zone: taken as UTC
      {"2025-03-01 14:05:09Z", "2025-03-01T14:05:09.000Z"},
      {"2025-03-01T24:00:00Z", "2025-03-02T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    TDateTime dt = 0;
    ASSERT_TRUE(TryISO8601ToDate(c.text, dt)) << c.text;
    EXPECT_EQ(DateToISO8601(dt, true, true), c.utc) << c.text;
  }
}

// Besides plain junk this covers near misses: 24 is an hour only as 24:00:00, second 60 is
// refused, and "14:0509" mixes the forms with and without colons. The last text is well formed,
// but in UTC it would fall in the year 10000.
TEST_F(DateTime, ISO8601ToDateRejectsMalformedText) {
  for (const char* bad : {"", "2025", "2025-3-1", "2025-02-29", "2025-13-01", "2025-03-01T", "2025-03-01T25:00:00Z",
                          "2025-03-01T24:00:01Z", "2025-03-01T14:60:00Z", "2025-03-01T14:05:60Z",
                          "2025-03-01T14:05:09.Z", "2025-03-01T14:05:09+1", "2025-03-01T14:05:09+24:00",
                          "2025-03-01T14:05:09Zjunk", "2025-03-01T14:0509", " 2025-03-01", "0000-01-01",
                          "9999-12-31T23:30:00-01:00"}) {
    // A marker value: a failed parse has to leave the caller's variable as it was.
    TDateTime dt = 42;
    EXPECT_FALSE(TryISO8601ToDate(bad, dt)) << bad;
    EXPECT_EQ(dt, 42) << bad;
  }
  try {
    ISO8601ToDate("yesterday");
    // Reached only when nothing was thrown; without it the test would pass silently.
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'yesterday' is not a valid ISO 8601 date and time");
  }
}

TEST_F(DateTime, FormatDateTimePatterns) {
  const TDateTime t = Dt(2025, 3, 1, 14, 5, 9, 7);
  // Five past midnight, for the 12-hour clock, where hour 0 is shown as 12.
  const TDateTime morning = Dt(2025, 3, 1, 0, 5, 9, 7);
  struct Case {
    const char* pattern;
    TDateTime value;
    const char* result;
  };
  // An am/pm marker switches the hours to the 12-hour clock even though it stands after them: 14
  // becomes 2, or 02 with hh. Doubled letters pad with zeros, so 7 ms is "007" as zzz and "7" as
  // z. Letters are taken in either case, quoted text is copied without its quotes, and characters
  // with no meaning pass through unchanged.
  const std::vector<Case> cases = {
      {"hh:nn:ss.zzz", t, "14:05:09.007"},
      {"yyyy-mm-dd", t, "2025-03-01"},
      {"yyyy-mm-dd hh:nn:ss", t, "2025-03-01 14:05:09"},
      {"dd.mm.yyyy", t, "01.03.2025"},
      {"yyyymmdd_hhnnss", t, "20250301_140509"},
      {"YYYY-MM-DD HH:NN", t, "2025-03-01 14:05"},
      {"d/m/yy", t, "1/3/25"},
      {"h:n:s.z", t, "14:5:9.7"},
      {"hh:mm", t, "14:05"},      // m after an hour is minutes
      {"mm:ss", t, "05:09"},      // and before seconds
      {"h 'h' mm", t, "14 h 05"},  // a literal between does not break the rule
      {"mm/dd", t, "03/01"},
      {"yyyy-mm-dd'T'hh:nn:ss\"Z\"", t, "2025-03-01T14:05:09Z"},
      {"'yyyy' yyyy", t, "yyyy 2025"},
      {"h:nn am/pm", t, "2:05 pm"},
      {"hh:nn AM/PM", morning, "12:05 AM"},
      {"h:nn a/p", t, "2:05 p"},
      {"hh ampm", t, "02 PM"},
      {"ddd dd mmm yyyy", t, "Sat 01 Mar 2025"},
      {"dddd, mmmm d", t, "Saturday, March 1"},
      {"[x] #1 ,", t, "[x] #1 ,"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.pattern, c.value), c.result) << c.pattern;
  }
}
