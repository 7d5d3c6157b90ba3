// TDateTime (days since 1899-12-30 as a double), its conversions, ISO 8601 text and FormatDateTime.
#include "rtl/DateTime.h"

#include <cmath>
#include <ctime>

#include "rtl/Clock.h"

namespace rtl {
namespace {

// Days of 0001-01-01 and of 9999-12-31 relative to 1899-12-30.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;
// Day number of 1970-01-01, the bridge between TDateTime days and Unix time: 2025-01-01 is Unix
// day 20089, so its TDateTime is 45658.
constexpr int64_t kEpochDay = 25569;

// Rounds toward minus infinity where plain division rounds toward zero, so moments before 1970
// fall in the right second or day: FloorDiv(-1, 1000) is -1 and FloorMod(-1, 1000) is 999. For a
// positive b the remainder is never negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the year before, so a leap day is the last day of its
  // year and shifts no later month.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // The month counts from March as 0, and (153 * month + 2) / 5 gives the days before it: 31 for
  // April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the era is 4 and doe is 135080; 4 * 146097 + 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same years that start in March.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days, so that the last day of a cycle stays in its year: doe
  // 146096 gives 145999 / 365 = 399, not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the civil year they belong to, undoing the shift in
  // DaysFromCivil.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The day number (signed, since 1899-12-30) and the milliseconds of the day of a TDateTime.
struct TStamp {
  int64_t Day;
  // Counts forward from midnight even when Day is negative: -1.25 is Day -1 with 21600000 ms,
  // which is 06:00 on 1899-12-29.
  int64_t Ms;
};

// Every decoding of a TDateTime passes through here, so this is where NaN, infinities and dates
// outside the years 1 to 9999 raise EConvertError. The first check is a day wider than the range
// at both ends; it only keeps the cast to int64_t defined.
TStamp ToStamp(TDateTime dt) {
  if (!std::isfinite(dt) || dt < static_cast<double>(kMinDay - 1) || dt > static_cast<double>(kMaxDay + 1))
    throw EConvertError("Invalid date and time value " + std::to_string(dt));
  // Rounding the whole value first, as Delphi does, so 0.99999999 becomes the next midnight.
  const auto total = static_cast<int64_t>(std::nearbyint(dt * static_cast<double>(MSecsPerDay)));
  // Division toward zero is needed here, not FloorDiv: the whole part carries the sign and the
  // fraction is a plain time of day. For -1.25 the total is -108000000, which gives day -1 and
  // 21600000 ms.
  const int64_t day = total / MSecsPerDay;
  const int64_t ms = (total < 0 ? -total : total) % MSecsPerDay;
  // The exact check comes after rounding, which can carry a value just below midnight of the last
  // day over the limit.
  if (day < kMinDay || day > kMaxDay) throw EConvertError("Invalid date and time value " + std::to_string(dt));
  return {day, ms};
}

// The inverse of ToStamp. Before day 0 the time is subtracted, so day -1 at 06:00 becomes -1.25;
// adding it would give -0.75, which reads as day 0 at 18:00.
TDateTime FromStamp(int64_t day, int64_t ms) {
  const double frac = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
  return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

// On this scale time runs evenly, also across day 0, so offsets can be added and differences taken
// here. On a negative TDateTime itself they can't.
int64_t StampToEpochMs(const TStamp& s) { return (s.Day - kEpochDay) * MSecsPerDay + s.Ms; }

// Needs the floor versions: -1 ms must become day 25568 with 86399999 ms, the last millisecond of
// 1969.
TDateTime EpochMsToDateTime(int64_t ms) {
  return FromStamp(FloorDiv(ms, MSecsPerDay) + kEpochDay, FloorMod(ms, MSecsPerDay));
}

// Seconds to add to UTC for local time at that moment, daylight saving included; 0 if the system
// can't convert the moment.
int GmtOffsetSeconds(int64_t epochSeconds) {
  time_t t = static_cast<time_t>(epochSeconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

// Reads the value as a local wall clock. gmtime_r only splits it into fields without shifting
// them, and mktime then takes those fields as local time and finds the UTC moment.
int64_t UtcMsOfLocal(TDateTime local) {
  TStamp s = ToStamp(local);
  const int64_t wallMs = StampToEpochMs(s);
  // struct tm holds no milliseconds, so they are split off here and added back at the end.
  const int64_t wallSec = FloorDiv(wallMs, 1000);
  time_t t = static_cast<time_t>(wallSec);
  struct tm tm;
  gmtime_r(&t, &tm);
  // gmtime_r leaves 0 here, which would tell mktime that the time is standard time; -1 makes it
  // work out daylight saving for the date.
  tm.tm_isdst = -1;
  time_t utc = mktime(&tm);
  return static_cast<int64_t>(utc) * 1000 + FloorMod(wallMs, 1000);
}

// The width is a minimum: a longer number is never cut. Meant for values that aren't negative, as
// the zeros go in front of a minus sign too.
std::string Pad(int64_t value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// A cursor over ISO 8601 text.
class TIsoReader {
 public:
  explicit TIsoReader(std::string_view text) : FText(text) {}
  bool AtEnd() const { return FPos >= FText.size(); }
  char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
  bool Accept(char c) {
    if (Peek() != c) return false;
    ++FPos;
    return true;
  }
  // Takes exactly count digits or doesn't move. On failure value may already be overwritten, so
  // callers must not use it.
  bool Digits(int count, int& value) {
    if (FPos + static_cast<size_t>(count) > FText.size()) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
      char c = FText[FPos + static_cast<size_t>(i)];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    FPos += static_cast<size_t>(count);
    return true;
  }
  bool IsDigit() const { return Peek() >= '0' && Peek() <= '9'; }
  // Fraction digits after the separator, as milliseconds rounded half up (may give 1000).
  bool Fraction(int64_t& ms) {
    if (!IsDigit()) return false;
    int64_t scaled = 0;
    int digits = 0;
    bool roundUp = false;
    while (IsDigit()) {
      int d = FText[FPos++] - '0';
      if (digits < 3) {
        scaled = scaled * 10 + d;
      } else if (digits == 3) {
        // Only the fourth digit decides the rounding; later ones are read and dropped. ".1996"
        // gives 200 and ".9996" gives 1000.
        roundUp = d >= 5;
      }
      ++digits;
    }
    while (digits < 3) {
      scaled *= 10;
      ++digits;
    }
    ms = scaled + (roundUp ? 1 : 0);
    return true;
  }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

// Accepts the extended form (2025-01-31T10:20:30) and the basic one (20250131T102030), with time,
// seconds, fraction and zone optional. Text without a zone counts as UTC. utcMs is written only on
// success.
bool ParseIso(std::string_view text, int64_t& utcMs) {
  TIsoReader r(text);
  int year = 0, month = 0, day = 0;
  if (!r.Digits(4, year)) return false;
  // The first dash decides the form: with it the second dash is required, without it a dash is
  // refused.
  bool extended = r.Accept('-');
  if (!r.Digits(2, month)) return false;
  if (extended && !r.Accept('-')) return false;
  if (!r.Digits(2, day)) return false;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;

  int hour = 0, minute = 0, second = 0;
  int64_t fraction = 0;
  int offsetMinutes = 0;
  if (r.Accept('T') || r.Accept('t') || r.Accept(' ')) {
    if (!r.Digits(2, hour)) return false;
    bool colon = r.Accept(':');
    if (!r.Digits(2, minute)) return false;
    // Seconds must follow the style of the minutes: a colon if there was one before them, bare
    // digits otherwise.
    if ((colon && r.Accept(':')) || (!colon && r.IsDigit())) {
      if (!r.Digits(2, second)) return false;
      if ((r.Accept('.') || r.Accept(',')) && !r.Fraction(fraction)) return false;
    }
    if (hour > 24 || minute > 59 || second > 59) return false;
    // 24:00 is allowed only as the exact end of the day; the sum below turns it into midnight of
    // the next day.
    if (hour == 24 && (minute != 0 || second != 0 || fraction != 0)) return false;

    if (r.Accept('Z') || r.Accept('z')) {
      // UTC
    } else if (r.Peek() == '+' || r.Peek() == '-') {
      int sign = r.Peek() == '-' ? -1 : 1;
      r.Accept(r.Peek());
      int oh = 0, om = 0;
      if (!r.Digits(2, oh)) return false;
      // The minutes of the offset may be missing: "+02", "+0230" and "+02:30" all pass.
      if (r.Accept(':')) {
        if (!r.Digits(2, om)) return false;
      } else if (r.IsDigit() && !r.Digits(2, om)) {
        return false;
      }
      if (oh > 23 || om > 59) return false;
      offsetMinutes = sign * (oh * 60 + om);
    }
  }
  if (!r.AtEnd()) return false;

  const int64_t days = DaysFromCivil(year, month, day);
  const int64_t ms = ((hour * 60 + minute) * 60 + second) * 1000LL + fraction;
  // The offset is subtracted to reach UTC: 2025-01-01T01:30+02:00 becomes 2024-12-31T23:30.
  // Working in plain milliseconds also carries a fraction that was rounded up to 1000.
  utcMs = days * MSecsPerDay + ms - offsetMinutes * 60000LL;
  return true;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month out of range gives 0 rather than reading past the table.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// On failure result keeps its value.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  result = static_cast<double>(DaysFromCivil(year, month, day) + kEpochDay);
  return true;
}

// Gives a fraction of a day from 0 to below 1: 18:00 is 0.75. Unlike the ISO reader it refuses
// hour 24.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return false;
  result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) /
           static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime r;
  if (!TryEncodeTime(hour, minute, second, millisecond, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  TDateTime date = EncodeDate(year, month, day);
  TDateTime time = EncodeTime(hour, minute, second, millisecond);
  // Same sign rule as in FromStamp: 1899-12-29 at 06:00 is -1 - 0.25.
  return date >= 0 ? date + time : date - time;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond) {
  TStamp s = ToStamp(dt);
  CivilFromDays(s.Day - kEpochDay, year, month, day);
  hour = static_cast<int>(s.Ms / 3600000);
  minute = static_cast<int>(s.Ms / 60000 % 60);
  second = static_cast<int>(s.Ms / 1000 % 60);
  millisecond = static_cast<int>(s.Ms % 1000);
}

// Uses the full decoding so that date and time agree: 0.999999999 rounds up to midnight and yields
// 1899-12-31, not the day before.
void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int h, n, s, z;
  DecodeDateTime(dt, year, month, day, h, n, s, z);
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& millisecond) {
  int y, m, d;
  DecodeDateTime(dt, y, m, d, hour, minute, second, millisecond);
}

// 1 is Sunday and 7 is Saturday. Day 0 gives 6 + 1 = 7; FloorMod keeps days before it in range, so
// day -1 gives 6, a Friday.
int DayOfWeek(TDateTime dt) {
  // 1899-12-30 was a Saturday.
  return static_cast<int>(FloorMod(ToStamp(dt).Day + 6, 7)) + 1;
}

TDateTime TimePointToDateTime(std::chrono::system_clock::time_point tp) {
  // Floors, so that a moment before 1970 with a part of a millisecond goes to the earlier one, as
  // it does after 1970.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  return EpochMsToDateTime(static_cast<int64_t>(ms));
}

std::chrono::system_clock::time_point DateTimeToTimePoint(TDateTime dt) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(StampToEpochMs(ToStamp(dt))));
}

int64_t DateTimeToUnixMs(TDateTime dt, bool inputIsUtc) {
  return inputIsUtc ? StampToEpochMs(ToStamp(dt)) : UtcMsOfLocal(dt);
}

int64_t DateTimeToUnix(TDateTime dt, bool inputIsUtc) { return FloorDiv(DateTimeToUnixMs(dt, inputIsUtc), 1000); }

TDateTime UnixMsToDateTime(int64_t milliseconds, bool returnUtc) {
  TDateTime utc = EpochMsToDateTime(milliseconds);
  return returnUtc ? utc : UniversalToLocal(utc);
}

TDateTime UnixToDateTime(int64_t seconds, bool returnUtc) { return UnixMsToDateTime(seconds * 1000, returnUtc); }

int LocalUtcOffsetMinutes(TDateTime utc) {
  return GmtOffsetSeconds(FloorDiv(StampToEpochMs(ToStamp(utc)), 1000)) / 60;
}

// The offset is looked up at the UTC moment, so each input has one result. The way back is not
// unique: in the hour repeated when clocks go back, two UTC moments share one local time.
TDateTime UniversalToLocal(TDateTime utc) {
  const int64_t ms = StampToEpochMs(ToStamp(utc));
  return EpochMsToDateTime(ms + GmtOffsetSeconds(FloorDiv(ms, 1000)) * 1000LL);
}

TDateTime LocalToUniversal(TDateTime local) { return EpochMsToDateTime(UtcMsOfLocal(local)); }

// Goes through Clock, so a manual clock also sets Now and UtcNow.
TDateTime UtcNow() { return TimePointToDateTime(Clock::System()); }

TDateTime Now() { return UniversalToLocal(UtcNow()); }

// The fields are written as they stand in dt, never shifted; inputIsUtc only selects between "Z"
// and the local offset at that time.
std::string DateToISO8601(TDateTime dt, bool inputIsUtc, bool withMilliseconds) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  std::string out = Pad(y, 4) + "-" + Pad(mo, 2) + "-" + Pad(d, 2) + "T" + Pad(h, 2) + ":" + Pad(mi, 2) + ":" + Pad(s, 2);
  if (withMilliseconds) out += "." + Pad(ms, 3);
  if (inputIsUtc) return out + "Z";
  const int64_t utcMs = UtcMsOfLocal(dt);
  // Wall time minus UTC is the offset: 12:00 local that is 10:00 UTC gives 120 minutes, written
  // "+02:00".
  const int64_t offset = (StampToEpochMs(ToStamp(dt)) - utcMs) / 60000;
  // The sign is written apart, as -330 / 60 and -330 % 60 would both be negative; this way it
  // reads "-05:30".
  const int64_t a = offset < 0 ? -offset : offset;
  return out + (offset < 0 ? "-" : "+") + Pad(a / 60, 2) + ":" + Pad(a % 60, 2);
}

bool TryISO8601ToDate(std::string_view text, TDateTime& result, bool returnUtc) {
  int64_t utcMs = 0;
  if (!ParseIso(text, utcMs)) return false;
  // A valid text can still leave the range once its offset is applied, such as
  // 0001-01-01T00:00+01:00; that returns false instead of a value that ToStamp would refuse.
  const int64_t day = FloorDiv(utcMs, MSecsPerDay) + kEpochDay;
  if (day < kMinDay || day > kMaxDay) return false;
  TDateTime utc = EpochMsToDateTime(utcMs);
  result = returnUtc ? utc : UniversalToLocal(utc);
  return true;
}

TDateTime ISO8601ToDate(std::string_view text, bool returnUtc) {
  TDateTime result;
  if (!TryISO8601ToDate(text, result, returnUtc))
    throw EConvertError("'" + std::string(text) + "' is not a valid ISO 8601 date and time");
  return result;
}

std::string FormatDateTime(std::string_view pattern, TDateTime dt) {
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(dt, year, month, day, hour, minute, second, ms);
  const int dow = DayOfWeek(dt) - 1;

  // Changes ASCII letters only, so the result doesn't depend on the locale.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  auto startsWithText = [&](size_t at, std::string_view word) {
    if (at + word.size() > pattern.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (lower(pattern[at + k]) != word[k]) return false;
    return true;
  };
  // Any am/pm marker switches every hour of the pattern to the 12-hour clock.
  bool twelveHour = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (startsWithText(i, "am/pm") || startsWithText(i, "a/p") || startsWithText(i, "ampm")) twelveHour = true;
  }
  // Next specifier letter after position i, skipping separators and quoted text.
  auto nextLetter = [&](size_t i) -> char {
    while (i < pattern.size()) {
      char c = pattern[i];
      if (c == '\'' || c == '"') {
        size_t close = pattern.find(c, i + 1);
        if (close == std::string_view::npos) return '\0';
        i = close + 1;
        continue;
      }
      char l = lower(c);
      if (l >= 'a' && l <= 'z') return l;
      ++i;
    }
    return '\0';
  };

  std::string out;
  // Makes the next "m" mean minutes. Separators, quoted text and am/pm markers leave it set, so it
  // holds across the colon of "hh:mm".
  bool afterHour = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    const char l = lower(c);
    if (c == '\'' || c == '"') {
      size_t close = pattern.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      if (close == std::string_view::npos) close = pattern.size();
      out.append(pattern.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    // Letters repeat regardless of case, so "Yyyy" is one run of four.
    size_t run = 1;
    while (i + run < pattern.size() && lower(pattern[i + run]) == l) ++run;
    switch (l) {
      case 'y':
        out += run <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
        afterHour = false;
        break;
      case 'm':
        // One or two letters are minutes right after an hour or right before seconds, and the
        // month otherwise. In "yyyy-mm-dd hh:mm" the first "mm" is the month and the second the
        // minutes; in "mm:ss" the look ahead finds the "s".
        if (run >= 3) {
          out += run == 3 ? kShortMonths[month - 1] : kLongMonths[month - 1];
        } else if (afterHour || nextLetter(i + run) == 's') {
          out += run == 2 ? Pad(minute, 2) : std::to_string(minute);
        } else {
          out += run == 2 ? Pad(month, 2) : std::to_string(month);
        }
        afterHour = false;
        break;
      case 'd':
        if (run == 1)
          out += std::to_string(day);
        else if (run == 2)
          out += Pad(day, 2);
        else
          out += run == 3 ? kShortDays[dow] : kLongDays[dow];
        afterHour = false;
        break;
      case 'h': {
        int h = hour;
        if (twelveHour) {
          // On the 12-hour clock 0 and 12 both show as 12, and 13 as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        run = std::min<size_t>(run, 2);
        out += run == 2 ? Pad(h, 2) : std::to_string(h);
        afterHour = true;
        break;
      }
      case 'n':
        run = std::min<size_t>(run, 2);
        out += run == 2 ? Pad(minute, 2) : std::to_string(minute);
        afterHour = false;
        break;
      case 's':
        run = std::min<size_t>(run, 2);
        out += run == 2 ? Pad(second, 2) : std::to_string(second);
        afterHour = false;
        break;
      case 'z':
        if (run >= 3) {
          run = 3;
          out += Pad(ms, 3);
        } else {
          run = 1;
          out += std::to_string(ms);
        }
        afterHour = false;
        break;
      case 'a': {
        const bool pm = hour >= 12;
        if (startsWithText(i, "am/pm")) {
          bool upper = c == 'A';
          out += pm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
          // The run counted only the letter "a", so it is set to the marker's length to skip all
          // of it.
          run = 5;
        } else if (startsWithText(i, "a/p")) {
          bool upper = c == 'A';
          out += pm ? (upper ? "P" : "p") : (upper ? "A" : "a");
          run = 3;
        } else if (startsWithText(i, "ampm")) {
          out += pm ? "PM" : "AM";
          run = 4;
        } else {
          out.append(pattern.substr(i, run));
        }
        break;
      }
      default:
        out.append(pattern.substr(i, run));
        break;
    }
    // Cases may have changed run to the number of characters they used; it is at least 1, so the
    // loop always moves on.
    i += run;
  }
  return out;
}

}  // namespace rtl
