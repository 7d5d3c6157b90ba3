// The methods that run-time type information lists for a class: name, kind, visibility and parameter count,
// one table per class, for code that explores objects by their type (as Delphi's TRttiType.GetMethods).
#pragma once

#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Classes.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

enum class TMethodKind {
  mkProcedure, mkFunction, mkConstructor, mkDestructor, mkClassProcedure, mkClassFunction, mkClassConstructor,
  mkClassDestructor, mkOperatorOverload, mkSafeProcedure, mkSafeFunction
};
using enum TMethodKind;
enum class TMemberVisibility { mvPrivate, mvProtected, mvPublic, mvPublished };
using enum TMemberVisibility;

struct TMethodInfo {
  std::string Name;
  TMethodKind Kind = mkProcedure;
  TMemberVisibility Visibility = mvPublic;
  int ParamCount = 0;
};

// The enumeration names ("mkFunction", "mvPublic").
std::string MethodKindName(TMethodKind kind);
std::string MemberVisibilityName(TMemberVisibility visibility);

// The methods one class declares, registered once at load time (RegisterMethodTable keeps the pointer).
struct TMethodTable {
  std::string ClassName;
  bool (*IsInstance)(const TObject*) = nullptr;
  std::vector<TMethodInfo> Methods;
};
void RegisterMethodTable(const TMethodTable* table);

// The class names of obj's registered tables, most derived first; empty for nullptr or an unknown class.
std::vector<std::string> MethodTableClasses(const TObject* obj);
// Every method of obj's class: its own class's first, then each ancestor's, as the run-time library lists them.
// Empty when obj is nullptr or no table knows its class.
std::vector<TMethodInfo> GetMethodList(const TObject* obj);

}  // namespace vcl
ZANT_PLATFORM_END
