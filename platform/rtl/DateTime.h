// TDateTime (days since 1899-12-30 as a double), its conversions, ISO 8601 text and FormatDateTime.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

// Whole days since 1899-12-30; the fraction is the time of day. Before that day the fraction still counts forward
// from midnight (-1.25 is 1899-12-29 06:00), as Delphi has it. Values are kept to the millisecond.
using TDateTime = double;

constexpr double UnixDateDelta = 25569.0;  // 1970-01-01
constexpr int64_t MSecsPerDay = 86400000;
constexpr int64_t SecsPerDay = 86400;

// Years 1..9999. The Encode functions raise EConvertError for values out of range; the Try forms return false.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
// The Decode functions raise EConvertError for a value outside years 1..9999 (or not a number).
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& millisecond);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime dt);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Time points and Unix times; a TDateTime here holds UTC unless the name or a flag says otherwise. Time points are
// cut down to whole milliseconds.
TDateTime TimePointToDateTime(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point DateTimeToTimePoint(TDateTime dt);
int64_t DateTimeToUnix(TDateTime dt, bool inputIsUtc = true);
TDateTime UnixToDateTime(int64_t seconds, bool returnUtc = true);
int64_t DateTimeToUnixMs(TDateTime dt, bool inputIsUtc = true);
TDateTime UnixMsToDateTime(int64_t milliseconds, bool returnUtc = true);

// Local wall time <-> UTC through the TZ database. A local time that does not exist or exists twice (around a
// daylight saving change) is resolved as mktime resolves it.
TDateTime UniversalToLocal(TDateTime utc);
TDateTime LocalToUniversal(TDateTime local);
// Minutes east of UTC of local time at the given UTC instant.
int LocalUtcOffsetMinutes(TDateTime utc);

// Current time from rtl::Clock (so the manual test clock governs it): local wall time and UTC.
TDateTime Now();
TDateTime UtcNow();

// "2025-03-01T14:05:09Z" (seconds cut, not rounded), with ".123" before the zone when withMilliseconds. For local
// input the local offset is written instead of Z: "2025-03-01T15:05:09+01:00".
std::string DateToISO8601(TDateTime dt, bool inputIsUtc = true, bool withMilliseconds = false);
// Accepts "YYYY-MM-DD" or "YYYYMMDD", optionally followed by "T" (or a space) and "hh:mm", "hh:mm:ss" or
// "hh:mm:ss.fff..." (any number of fraction digits, rounded to milliseconds; basic forms without ':' too; 24:00 is
// the end of the day), then "Z", "+hh:mm", "-hh:mm", "+hhmm" or "+hh". Text without a zone is taken as UTC.
// Returns UTC, or local time when returnUtc is false. Raises EConvertError "'<text>' is not a valid ISO 8601 date
// and time" for anything else, including trailing characters.
TDateTime ISO8601ToDate(std::string_view text, bool returnUtc = true);
bool TryISO8601ToDate(std::string_view text, TDateTime& result, bool returnUtc = true);

// Delphi's FormatDateTime with invariant names: yyyy yy, m mm (minutes right after an hour or before seconds),
// mmm mmmm (English month names), d dd, ddd dddd (English day names), h hh, n nn, s ss, z zzz, and am/pm, a/p, ampm
// (which switch hours to 12-hour form). Specifiers ignore case; text in '...' or "..." and every other character are
// copied as they are. Raises EConvertError when dt is outside years 1..9999.
std::string FormatDateTime(std::string_view pattern, TDateTime dt);

}  // namespace rtl
ZANT_PLATFORM_END
