// Form files: one object model for DFM text and the binary "TPF0" form, with readers and writers for both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace dfm {

// A damaged form. Line and Column are 1-based places in a text form; a binary form gives the byte offset as
// Column and 0 as Line.
class EDfmError : public rtl::Exception {
 public:
  EDfmError(const std::string& message, int line, int column);
  const char* ClassName() const noexcept override { return "EDfmError"; }
  int Line() const { return FLine; }
  int Column() const { return FColumn; }
  // The message without the place.
  const std::string& Reason() const { return FReason; }

 private:
  std::string FReason;
  int FLine, FColumn;
};

// The value kinds of the binary form, with their codes.
enum class TValueType : uint8_t {
  vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6, vaIdent = 7,
  vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13, vaCollection = 14,
  vaSingle = 15, vaCurrency = 16, vaDate = 17, vaWString = 18, vaInt64 = 19, vaUTF8String = 20, vaDouble = 21
};
using enum TValueType;

struct TDfmProperty;

// One item of a collection ("item ... end"), with the order number some collections write ("item [2]").
struct TDfmItem {
  bool HasOrder = false;
  int64_t Order = 0;
  TValueType OrderType = vaInt8;
  std::vector<TDfmProperty> Props;
};

// A property value. Type keeps the kind it was read as, so writing the same form back gives the same bytes.
struct TDfmValue {
  TValueType Type = vaNull;
  int64_t Int = 0;             // vaInt8 .. vaInt64; vaCurrency as its scaled value (1.5 is 15000)
  long double Float = 0;       // vaExtended, vaDouble, vaSingle, vaDate
  std::u16string Str;          // the string kinds, as UTF-16
  std::string Ident;           // vaIdent (may hold dots: "DataModule1.ImageList1")
  std::vector<std::string> Set;
  std::vector<TDfmValue> List;
  std::vector<TDfmItem> Items;  // vaCollection
  std::string Bytes;            // vaBinary

  static TDfmValue Integer(int64_t v);  // the smallest integer kind that holds v
  static TDfmValue String(std::u16string s);  // vaString/vaLString for ASCII, else vaWString
  static TDfmValue Utf8String(std::string_view utf8) ;
  static TDfmValue Identifier(std::string ident);  // True, False, nil and Null become their own kinds
  static TDfmValue Boolean(bool v) { TDfmValue r; r.Type = v ? vaTrue : vaFalse; return r; }
  static TDfmValue Extended(long double v) { TDfmValue r; r.Type = vaExtended; r.Float = v; return r; }
  bool IsInteger() const { return Type == vaInt8 || Type == vaInt16 || Type == vaInt32 || Type == vaInt64; }
  bool IsString() const { return Type == vaString || Type == vaLString || Type == vaWString || Type == vaUTF8String; }
  bool IsFloat() const { return Type == vaExtended || Type == vaDouble || Type == vaSingle || Type == vaDate; }
  bool operator==(const TDfmValue&) const = default;
};

struct TDfmProperty {
  std::string Name;  // dotted for sub-objects: "Font.Style"
  TDfmValue Value;
  bool operator==(const TDfmProperty&) const = default;
};

inline bool operator==(const TDfmItem& a, const TDfmItem& b) {
  return a.HasOrder == b.HasOrder && a.Order == b.Order && a.Props == b.Props;
}

enum class TObjectKind { okObject, okInherited, okInline };
using enum TObjectKind;

// One "object" / "inherited" / "inline" of a form with its properties and nested objects.
struct TDfmObject {
  TObjectKind Kind = okObject;
  std::string Name;       // may be empty
  std::string ClassName;
  bool HasPosition = false;  // "object X: TY [3]"
  int64_t Position = 0;
  std::vector<TDfmProperty> Props;
  std::vector<TDfmObject> Children;

  // The property with this name (ignoring case), nullptr when none.
  const TDfmProperty* Find(std::string_view name) const;
  TDfmProperty* Find(std::string_view name);
  // Sets the property, appending it when the object has none of that name.
  void Set(const std::string& name, TDfmValue value);
  bool Remove(std::string_view name);
  bool operator==(const TDfmObject&) const = default;
};

// Limits on what a reader accepts from outside.
struct TDfmLimits {
  size_t MaxBytes = 64u << 20;  // the whole form
  int MaxDepth = 64;            // objects, lists and collections nested in one another
};

// The binary form's signature.
inline constexpr std::string_view kBinarySignature = "TPF0";

// The 16-bit resource header that binary form files carry on disk in front of "TPF0": FF 0A 00 (an RCDATA
// resource), the resource name (the form class in upper case) ending in 00, the memory flags (30 10) and the
// size of the form that follows.
struct TResourceHeader {
  std::string Name;
  uint16_t Flags = 0x1030;
  bool operator==(const TResourceHeader&) const = default;
};
bool HasResourceHeader(std::string_view bytes);

// A binary form: "TPF0", or a resource header in front of it.
bool IsBinaryDfm(std::string_view bytes);

// Reads a text form (UTF-8; a leading byte-order mark is skipped; bytes that are not UTF-8 are read as
// Windows-1252). Raises EDfmError with line and column for text that is not a form, input larger than
// MaxBytes, nesting deeper than MaxDepth, a number its kind cannot hold, and Null inside a list (which the
// binary form could not hold: its code ends the list).
TDfmObject ReadDfmText(std::string_view text, const TDfmLimits& limits = {});
// The text form as the IDE writes it: two blanks per level, CR LF, characters outside ASCII as #nnnn and
// strings longer than 64 characters continued on further lines.
std::string WriteDfmText(const TDfmObject& root);

// Reads a binary form (with its "TPF0" signature, optionally after a resource header, which goes to header
// when given). Raises EDfmError with the byte offset for damaged input, also for a header whose size is not
// that of the form after it, and for a floating-point value that is infinite or not a number.
TDfmObject ReadDfmBinary(std::string_view bytes, const TDfmLimits& limits = {}, TResourceHeader* header = nullptr);
// With a header, the form is written behind it with its size. Raises EDfmError for what the binary form cannot
// hold (a name longer than 255 characters, Null inside a list).
std::string WriteDfmBinary(const TDfmObject& root, const TResourceHeader* header = nullptr);

// Either form, told apart by the signature.
TDfmObject ReadDfm(std::string_view bytes, const TDfmLimits& limits = {});

// One value as it appears after "Name = " in a text form at the given indentation level (the level of the
// property line), and the text of one value read back. Used to show and take single values.
std::string ValueToText(const TDfmValue& value, int level = 0);
TDfmValue ValueFromText(std::string_view text);

}  // namespace dfm
ZANT_PLATFORM_END
