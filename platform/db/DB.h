// Field types, values, fields and parameters of the data-access layer (the Data.DB part of FireDAC's world).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace db {

RTL_EXCEPTION(EDatabaseError, rtl::Exception);

// The field-type enumeration, in its declared order; FieldTypeName gives the identifier ("ftInteger").
enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
  ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
  ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar,
  ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection, ftParams,
  ftStream, ftTimeStampOffset, ftObject, ftSingle
};
// "ftUnknown" ... "ftSingle"; "" for a value outside the enumeration.
std::string FieldTypeName(TFieldType type);

// A date and time as the server stores it, without zone; Fractions are milliseconds.
struct TSQLTimeStamp {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Fractions = 0;
  bool operator==(const TSQLTimeStamp&) const = default;
};

// One value of a row or a parameter: NULL, Boolean, integer, float, text, bytes or a time stamp.
class TDbValue {
 public:
  enum TKind { vkNull, vkBoolean, vkInteger, vkFloat, vkText, vkBytes, vkTimeStamp };

  TDbValue() = default;
  static TDbValue Null() { return {}; }
  static TDbValue Boolean(bool b);
  static TDbValue Integer(int64_t i);
  static TDbValue Float(double d);
  static TDbValue Text(std::string s);
  static TDbValue Bytes(std::string bytes);
  static TDbValue TimeStamp(const TSQLTimeStamp& ts);

  TKind Kind() const { return FKind; }
  bool IsNull() const { return FKind == vkNull; }
  // Conversions raise EDatabaseError naming the value when it has no such reading ("abc" as an integer).
  bool AsBoolean() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  // Text of any kind: integers in decimal, floats with "." and 15 digits, Booleans "True"/"False", time stamps
  // "yyyy-mm-dd hh:nn:ss[.zzz]", bytes as they are; NULL gives "".
  std::string AsString() const;
  // Bytes of any kind: bytes and text as they are, others as their text.
  std::string AsBytes() const;
  TSQLTimeStamp AsSQLTimeStamp() const;

 private:
  TKind FKind = vkNull;
  bool FBool = false;
  int64_t FInt = 0;
  double FFloat = 0;
  std::string FText;
  TSQLTimeStamp FTimeStamp;
};

// Reads "yyyy-mm-dd", "hh:nn:ss[.f...]" and "yyyy-mm-dd[ T]hh:nn:ss[.f...]" with an optional zone suffix that is
// kept out of the value; false for anything else.
bool TryParseSQLTimeStamp(std::string_view text, TSQLTimeStamp& result);
rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts);
TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime dt);

// A column of an open data set: its name, type and the value of the current row.
class TField {
 public:
  TField(std::string name, TFieldType type, int size = 0) : FFieldName(std::move(name)), FDataType(type), FSize(size) {}
  const std::string& FieldName() const { return FFieldName; }
  // The caption of the column; its name unless set otherwise.
  const std::string& DisplayName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  int Size() const { return FSize; }

  bool IsNull() const { return FValue.IsNull(); }
  const TDbValue& Value() const { return FValue; }
  // Typed reads; a NULL reads as 0, false, "" or an empty time stamp. AsInteger raises EDatabaseError for a value
  // outside 32 bits instead of cutting it.
  int32_t AsInteger() const;
  int64_t AsLargeInt() const { return FValue.IsNull() ? 0 : FValue.AsLargeInt(); }
  bool AsBoolean() const { return FValue.IsNull() ? false : FValue.AsBoolean(); }
  double AsFloat() const { return FValue.IsNull() ? 0 : FValue.AsFloat(); }
  std::string AsString() const { return FValue.AsString(); }
  std::string AsBytes() const { return FValue.IsNull() ? std::string() : FValue.AsBytes(); }
  TSQLTimeStamp AsSQLTimeStamp() const;
  rtl::TDateTime AsDateTime() const;

  void SetValue(TDbValue v) { FValue = std::move(v); }

 private:
  std::string FFieldName;
  TFieldType FDataType;
  int FSize;
  TDbValue FValue;
};

// A named parameter of a command. It is unassigned until a value (NULL included, through Clear) is given.
class TParam {
 public:
  explicit TParam(std::string name) : FName(std::move(name)) {}
  const std::string& Name() const { return FName; }
  TFieldType DataType() const { return FDataType; }
  bool Assigned() const { return FAssigned; }
  bool IsNull() const { return FValue.IsNull(); }
  const TDbValue& Value() const { return FValue; }

  // Binds NULL, keeping the data type.
  void Clear();
  void SetAsBoolean(bool b) { Set(ftBoolean, TDbValue::Boolean(b)); }
  void SetAsInteger(int32_t i) { Set(ftInteger, TDbValue::Integer(i)); }
  void SetAsLargeInt(int64_t i) { Set(ftLargeint, TDbValue::Integer(i)); }
  void SetAsFloat(double d) { Set(ftFloat, TDbValue::Float(d)); }
  void SetAsString(std::string s) { Set(ftString, TDbValue::Text(std::move(s))); }
  void SetAsWideString(std::string s) { Set(ftWideString, TDbValue::Text(std::move(s))); }
  void SetAsBytes(std::string bytes) { Set(ftBlob, TDbValue::Bytes(std::move(bytes))); }
  void SetAsSQLTimeStamp(const TSQLTimeStamp& ts) { Set(ftDateTime, TDbValue::TimeStamp(ts)); }
  void SetAsDateTime(rtl::TDateTime dt) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(dt)); }

 private:
  void Set(TFieldType type, TDbValue v);
  std::string FName;
  TFieldType FDataType = ftUnknown;
  bool FAssigned = false;
  TDbValue FValue;
};

// The parameters of a command in the order their names first occur in its SQL text; names ignore case.
class TParams {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TParam& Items(int index);
  const TParam& Items(int index) const;
  TParam* FindParam(std::string_view name);
  // Raises EDatabaseError "Parameter 'x' not found" when there is none of that name.
  TParam& ParamByName(std::string_view name);
  TParam& Add(std::string name);
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TParam>> FItems;
};

}  // namespace db
ZANT_PLATFORM_END
