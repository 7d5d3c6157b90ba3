// The event types of the headless VCL with their parameters, as the Delphi class library declares them.
#include "vcl/MethodTypes.h"

#include "rtl/Strings.h"

namespace vcl {

namespace {

// Finds the parameter list of a known event type by its name and writes it out as a Pascal method
// heading. GetMethodTypeData searches a fixed table and returns a pointer to the matching entry,
// which a caller can pass to MethodSignature along with a method name. The table is built at the
// first lookup and is const from then on.
const std::vector<TMethodTypeData>& Types() {
  static const std::vector<TMethodTypeData> types = {
      {"TNotifyEvent", false, {{pfNone, "Sender", "TObject"}}, ""},
      {"TMouseEvent",
       false,
       {{pfNone, "Sender", "TObject"},
        {pfNone, "Button", "TMouseButton"},
        {pfNone, "Shift", "TShiftState"},
        {pfNone, "X", "Integer"},
        {pfNone, "Y", "Integer"}},
       ""},
      {"TMouseMoveEvent",
       false,
       {{pfNone, "Sender", "TObject"}, {pfNone, "Shift", "TShiftState"}, {pfNone, "X", "Integer"},
        {pfNone, "Y", "Integer"}},
       ""},
      {"TKeyEvent",
       false,
       {{pfNone, "Sender", "TObject"}, {pfVar, "Key", "Word"}, {pfNone, "Shift", "TShiftState"}},
       ""},
      {"TKeyPressEvent", false, {{pfNone, "Sender", "TObject"}, {pfVar, "Key", "Char"}}, ""},
      {"TCloseEvent", false, {{pfNone, "Sender", "TObject"}, {pfVar, "Action", "TCloseAction"}}, ""},
      {"TCloseQueryEvent", false, {{pfNone, "Sender", "TObject"}, {pfVar, "CanClose", "Boolean"}}, ""},
  };
  return types;
}

}  // namespace

// The entry belongs to the static table, so the pointer stays valid until the program exits and
// the caller must not free it.
const TMethodTypeData* GetMethodTypeData(const std::string& typeName) {
  for (const TMethodTypeData& t : Types())
    if (rtl::SameText(t.TypeName, typeName)) return &t;
  return nullptr;
}

std::string MethodSignature(const std::string& name, const TMethodTypeData& type) {
  std::string s = (type.IsFunction ? "function " : "procedure ") + name;
  // A type without parameters gets no parentheses at all, as Pascal allows.
  if (!type.Params.empty()) {
    s += "(";
    for (size_t i = 0; i < type.Params.size(); ++i) {
      const TMethodParam& p = type.Params[i];
      if (i) s += "; ";
      // pfNone adds no modifier. TCloseQueryEvent with the name "Query" gives "procedure
      // Query(Sender: TObject; var CanClose: Boolean)".
      if (p.Flag == pfVar) s += "var ";
      else if (p.Flag == pfConst) s += "const ";
      else if (p.Flag == pfOut) s += "out ";
      s += p.Name + ": " + p.TypeName;
    }
    s += ")";
  }
  if (type.IsFunction) s += ": " + type.ResultType;
  return s;
}

}  // namespace vcl
