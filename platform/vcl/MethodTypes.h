// The type data of event (method) types, as run-time type information gives it for a method type: kind,
// parameters with their modifiers, names and types, and the result type of a function type.
#pragma once

#include <string>
#include <vector>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

enum class TParamFlag { pfNone, pfVar, pfConst, pfOut };
using enum TParamFlag;

struct TMethodParam {
  TParamFlag Flag = pfNone;
  std::string Name;
  std::string TypeName;
};

struct TMethodTypeData {
  std::string TypeName;  // "TNotifyEvent"
  bool IsFunction = false;
  std::vector<TMethodParam> Params;
  std::string ResultType;  // function types only
};

// The type data of an event type the class library declares ("TNotifyEvent", "TKeyPressEvent" ...), names
// compared ignoring case; nullptr for a type it does not know.
const TMethodTypeData* GetMethodTypeData(const std::string& typeName);
// The heading of a method of the type, without the final ";": "procedure Name(Sender: TObject; var Key: Char)",
// a function type with ": <result type>" after the parameters.
std::string MethodSignature(const std::string& name, const TMethodTypeData& type);

}  // namespace vcl
ZANT_PLATFORM_END
