// Field types, values, fields and parameters.
#include "db/DB.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace db {

namespace {

// Holds one database value as a tagged union-like record and converts it on demand. The static
// makers set the kind and its one matching member, and the As readers pick their source by that
// kind. Text goes through the strict parsers below, and a value without the requested reading ends
// in CannotRead, which raises EDatabaseError. Fields add the column name or a 32-bit range check
// on top, while parameters store a value together with its type and an assigned flag. The names in
// this table are indexed by the enumeration's number, so both must keep the same order.
const char* const kFieldTypeNames[] = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency", "ftBCD",
    "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
    "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString",
    "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
    "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar", "ftWideMemo",
    "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte", "ftExtended", "ftConnection",
    "ftParams", "ftStream", "ftTimeStampOffset", "ftObject", "ftSingle"};

// Being noreturn lets the conversion switches break out to this call and end without a return
// value. It quotes the value through AsString, which has a result for every kind and so cannot
// come back here.
[[noreturn]] void CannotRead(const TDbValue& v, const char* as) {
  throw EDatabaseError(rtl::Format("Value '%s' cannot be read as %s", v.AsString(), as));
}

bool ParseInt64(std::string_view s, int64_t& out) {
  std::string t = rtl::Trim(s);
  if (t.empty()) return false;
  const char* b = t.data();
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over
  // first.
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, t.data() + t.size(), out);
  // The whole trimmed text must be consumed: "12" passes, while "12x" and "12.7" stop early and
  // fail. A number beyond 64 bits fails through ec.
  return ec == std::errc() && p == t.data() + t.size();
}

bool ParseDouble(std::string_view s, double& out) {
  std::string t = rtl::Trim(s);
  if (t.empty()) return false;
  // std::from_chars ignores the locale, so the decimal separator is always a point. It also
  // accepts "inf" and "nan", which is why integer callers test isfinite afterwards.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && p == t.data() + t.size();
}

// Reads exactly count decimal digits, or gives -1 when the text is too short or holds another
// character. Callers may therefore pass positions past the end without checking the length first.
int Digits(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// "hh:nn:ss[.f...]" at pos; returns the position after it or npos.
size_t ParseTimePart(std::string_view s, size_t pos, TSQLTimeStamp& ts) {
  int h = Digits(s, pos, 2), n = Digits(s, pos + 3, 2), sec = Digits(s, pos + 6, 2);
  // The order matters: a non-negative sec proves that at least eight characters exist from pos, so
  // the separator reads that follow stay in bounds.
  if (h < 0 || n < 0 || sec < 0 || s[pos + 2] != ':' || s[pos + 5] != ':') return std::string_view::npos;
  if (h > 24 || n > 59 || sec > 60) return std::string_view::npos;
  ts.Hour = h;
  ts.Minute = n;
  ts.Second = sec;
  ts.Fractions = 0;
  pos += 8;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int ms = 0, count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the third are consumed but dropped, so ".123456" gives 123 milliseconds
      // without rounding.
      if (count < 3) ms = ms * 10 + (s[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return std::string_view::npos;
    // Short fractions are scaled up to milliseconds: ".5" reads as 5 with count 1, then is
    // multiplied by ten twice to give 500.
    for (int i = count; i < 3; ++i) ms *= 10;
    ts.Fractions = ms;
  }
  return pos;
}

// A zone suffix ("Z", "+02", "+02:00", "-0530") or nothing may follow a time.
bool OnlyZoneLeft(std::string_view s, size_t pos) {
  if (pos == s.size()) return true;
  if (s[pos] == 'Z' && pos + 1 == s.size()) return true;
  if (s[pos] != '+' && s[pos] != '-') return false;
  for (size_t i = pos + 1; i < s.size(); ++i)
    if (!(s[i] >= '0' && s[i] <= '9') && s[i] != ':') return false;
  // A sign needs at least two more characters, so "+02" passes and "+2" does not.
  return s.size() - pos >= 3;
}

}  // namespace

std::string FieldTypeName(TFieldType type) {
  int i = static_cast<int>(type);
  if (i < 0 || i >= static_cast<int>(std::size(kFieldTypeNames))) return {};
  return kFieldTypeNames[i];
}

TDbValue TDbValue::Boolean(bool b) {
  TDbValue v;
  v.FKind = vkBoolean;
  v.FBool = b;
  return v;
}
TDbValue TDbValue::Integer(int64_t i) {
  TDbValue v;
  v.FKind = vkInteger;
  v.FInt = i;
  return v;
}
TDbValue TDbValue::Float(double d) {
  TDbValue v;
  v.FKind = vkFloat;
  v.FFloat = d;
  return v;
}
TDbValue TDbValue::Text(std::string s) {
  TDbValue v;
  v.FKind = vkText;
  v.FText = std::move(s);
  return v;
}
TDbValue TDbValue::Bytes(std::string bytes) {
  TDbValue v;
  v.FKind = vkBytes;
  v.FText = std::move(bytes);
  return v;
}
TDbValue TDbValue::TimeStamp(const TSQLTimeStamp& ts) {
  TDbValue v;
  v.FKind = vkTimeStamp;
  v.FTimeStamp = ts;
  return v;
}

bool TDbValue::AsBoolean() const {
  switch (FKind) {
    case vkNull: return false;
    case vkBoolean: return FBool;
    case vkInteger: return FInt != 0;
    case vkFloat: return FFloat != 0;
    case vkText:
    case vkBytes: {
      std::string t = rtl::Trim(FText);
      if (rtl::SameText(t, "true") || rtl::SameText(t, "t") || rtl::SameText(t, "yes") || t == "1") return true;
      if (rtl::SameText(t, "false") || rtl::SameText(t, "f") || rtl::SameText(t, "no") || t == "0") return false;
      break;
    }
    case vkTimeStamp: break;
  }
  CannotRead(*this, "a Boolean");
}

int64_t TDbValue::AsLargeInt() const {
  switch (FKind) {
    case vkNull: return 0;
    case vkBoolean: return FBool ? 1 : 0;
    case vkInteger: return FInt;
    case vkFloat:
      // The bounds are -2^63 and 2^63 as doubles. The upper one is exclusive because 2^63 itself
      // does not fit into int64_t, and casting it would be undefined.
      if (std::isfinite(FFloat) && FFloat >= -9.2233720368547758e18 && FFloat < 9.2233720368547758e18)
        return static_cast<int64_t>(std::trunc(FFloat));
      break;
    case vkText:
    case vkBytes: {
      int64_t i;
      if (ParseInt64(FText, i)) return i;
      double d;
      // Text that is no plain integer gets a second chance as a float cut toward zero: "12.7"
      // gives 12 and "1e3" gives 1000.
      if (ParseDouble(FText, d) && std::isfinite(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
        return static_cast<int64_t>(std::trunc(d));
      break;
    }
    case vkTimeStamp: break;
  }
  CannotRead(*this, "an integer");
}

double TDbValue::AsFloat() const {
  switch (FKind) {
    case vkNull: return 0;
    case vkBoolean: return FBool ? 1 : 0;
    case vkInteger: return static_cast<double>(FInt);
    case vkFloat: return FFloat;
    case vkText:
    case vkBytes: {
      double d;
      if (ParseDouble(FText, d)) return d;
      break;
    }
    case vkTimeStamp: return SQLTimeStampToDateTime(FTimeStamp);
  }
  CannotRead(*this, "a number");
}

std::string TDbValue::AsString() const {
  switch (FKind) {
    case vkNull: return {};
    case vkBoolean: return FBool ? "True" : "False";
    case vkInteger: return std::to_string(FInt);
    case vkFloat: return rtl::FloatToStr(FFloat);
    case vkText:
    case vkBytes: return FText;
    case vkTimeStamp: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", FTimeStamp.Year, FTimeStamp.Month,
                    FTimeStamp.Day, FTimeStamp.Hour, FTimeStamp.Minute, FTimeStamp.Second);
      std::string s = buf;
      if (FTimeStamp.Fractions != 0) {
        // Padding to three digits keeps the milliseconds' place value: 5 becomes ".005", which
        // ParseTimePart reads back as 5.
        std::snprintf(buf, sizeof buf, ".%03d", FTimeStamp.Fractions);
        s += buf;
      }
      return s;
    }
  }
  return {};
}

std::string TDbValue::AsBytes() const {
  if (FKind == vkText || FKind == vkBytes) return FText;
  return AsString();
}

TSQLTimeStamp TDbValue::AsSQLTimeStamp() const {
  switch (FKind) {
    case vkNull: return {};
    case vkTimeStamp: return FTimeStamp;
    case vkText: {
      TSQLTimeStamp ts;
      if (TryParseSQLTimeStamp(FText, ts)) return ts;
      break;
    }
    case vkFloat:
    case vkInteger: {
      // Days since 1899-12-30, within the years 1..9999.
      double d = AsFloat();
      // The upper bound is exclusive, so any time of day on 9999-12-31 is still accepted. Integers
      // arrive here as whole days, meaning midnight.
      if (std::isfinite(d) && d >= -693593.0 && d < 2958466.0) return DateTimeToSQLTimeStamp(d);
      break;
    }
    default: break;
  }
  CannotRead(*this, "a date or time");
}

// Parses into a local time stamp and copies it out only on success, so result is untouched when
// this returns false. The position of the separators decides between the date form and the
// time-only form.
bool TryParseSQLTimeStamp(std::string_view text, TSQLTimeStamp& result) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  TSQLTimeStamp ts;
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
    int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    ts.Year = y;
    ts.Month = m;
    ts.Day = d;
    if (s.size() == 10) {
      result = ts;
      return true;
    }
    if (s[10] != ' ' && s[10] != 'T') return false;
    size_t end = ParseTimePart(s, 11, ts);
    if (end == std::string_view::npos || !OnlyZoneLeft(s, end)) return false;
    result = ts;
    return true;
  }
  if (s.size() >= 8 && s[2] == ':') {
    // Time-only text leaves year, month and day at zero, which SQLTimeStampToDateTime takes to
    // mean that there is no date.
    size_t end = ParseTimePart(s, 0, ts);
    if (end == std::string_view::npos || !OnlyZoneLeft(s, end)) return false;
    result = ts;
    return true;
  }
  return false;
}

rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
  rtl::TDateTime d = 0, t = 0;
  // An all-zero date is not a calendar date, so it skips EncodeDate and counts as day 0, leaving
  // just the time fraction.
  if (ts.Year != 0 || ts.Month != 0 || ts.Day != 0) d = rtl::EncodeDate(ts.Year, ts.Month, ts.Day);
  rtl::TryEncodeTime(ts.Hour % 24, ts.Minute, ts.Second % 60, ts.Fractions, t);
  // In a TDateTime the fraction counts forward within the day even when the day number is
  // negative, so it is subtracted there: 1899-12-29 06:00 is day -1 with 0.25, giving -1.25.
  // Adding would give -0.75, which is another day.
  return d >= 0 ? d + t : d - t;
}

TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime dt) {
  TSQLTimeStamp ts;
  rtl::DecodeDateTime(dt, ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions);
  return ts;
}

// Reads the full 64-bit value first and narrows only after the range check, so 3000000000 raises
// instead of wrapping to a negative number.
int32_t TField::AsInteger() const {
  int64_t v = AsLargeInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EDatabaseError(rtl::Format("Field '%s': value %s does not fit into 32 bits", FFieldName, FValue.AsString()));
  return static_cast<int32_t>(v);
}

TSQLTimeStamp TField::AsSQLTimeStamp() const {
  try {
    return FValue.AsSQLTimeStamp();
  } catch (const EDatabaseError& e) {
    // The value's own message knows nothing of the column, so the error is raised again with the
    // field name in front.
    throw EDatabaseError("Field '" + FFieldName + "': " + e.Message());
  }
}

rtl::TDateTime TField::AsDateTime() const {
  return FValue.IsNull() ? 0 : SQLTimeStampToDateTime(AsSQLTimeStamp());
}

void TParam::Clear() {
  FValue = TDbValue::Null();
  // An explicit NULL counts as assigned, which tells it apart from a parameter that was never
  // given a value.
  FAssigned = true;
}

void TParam::Set(TFieldType type, TDbValue v) {
  FDataType = type;
  FValue = std::move(v);
  FAssigned = true;
}

TParam& TParams::Items(int index) {
  if (index < 0 || index >= Count()) throw EDatabaseError(rtl::Format("Parameter index %d out of bounds", index));
  return *FItems[index];
}

const TParam& TParams::Items(int index) const { return const_cast<TParams*>(this)->Items(index); }

// Scans in list order and returns the first name that matches ignoring case, or nullptr. The list
// keeps ownership of the parameter.
TParam* TParams::FindParam(std::string_view name) {
  for (auto& p : FItems)
    if (rtl::SameText(p->Name(), name)) return p.get();
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
  if (TParam* p = FindParam(name)) return *p;
  throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
}

// Does not look for an existing parameter of the same name; a later duplicate would be hidden from
// FindParam. Each parameter has its own heap allocation, so the returned reference survives
// further Add calls and ends with Clear.
TParam& TParams::Add(std::string name) {
  FItems.push_back(std::make_unique<TParam>(std::move(name)));
  return *FItems.back();
}

}  // namespace db
