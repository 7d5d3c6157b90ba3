// designer_set_property.
#include "Zant.MCP.Tool.DesignerSetProperty.h"

#include <set>

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/Classes.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Writes one published property of a designer component from text and answers with the value the
// property holds afterwards. SetProperty reads the parameters and passes them to SetPropertyBody,
// which resolves form and component and then walks the dotted path, moving its current object one
// step per segment until the last segment names the target. Class-typed targets go through
// SetComponentReference, which looks the value up as a component name; other kinds go through
// ConvertValue, a write, a read-back and ShownValue. Helpers report failure as text, where empty
// means success, and the form is marked modified only after the read-back matched.
struct TPathSegment {
  std::string Name;
  // -1 means the segment had no brackets. The parser accepts digits only, so a parsed index is
  // never negative and the sign alone tells the two forms apart.
  int Index = -1;
};

// "Caption" gives Name "Caption" and Index -1; "Columns[0]" gives Name "Columns" and Index 0.
// Everything between the first "[" and the closing "]" must be the number, so "A[0][1]" fails on
// its inner brackets.
bool ParsePathSegment(const std::string& ASegment, TPathSegment& AOut) {
  const std::string s = rtl::Trim(ASegment);
  AOut = {};
  const size_t open = s.find('[');
  if (open == std::string::npos) {
    AOut.Name = s;
    return !s.empty();
  }
  // A "[" was found, so s is not empty and back() is valid. Once the last character is known to be
  // "]", the length computed below cannot underflow: for "Columns[12]" the size is 11, open is 7
  // and the index text is 2 characters long.
  if (s.back() != ']') return false;
  AOut.Name = rtl::Trim(s.substr(0, open));
  const std::string index = rtl::Trim(s.substr(open + 1, s.size() - open - 2));
  // Nine digits give at most 999999999, which fits a 32-bit int, so stoi below cannot throw for
  // range.
  if (AOut.Name.empty() || index.empty() || index.size() > 9) return false;
  for (char c : index)
    if (c < '0' || c > '9') return false;
  AOut.Index = std::stoi(index);
  return true;
}

// The candidate suffix of a reference error: what on the form (or a linked module) would fit.
std::string DescribeReferenceCandidates(const IntfPtr<ota::IDesigner>& ADesigner, const vcl::TPropInfo& AProp) {
  // The comparer ignores case, so the list comes out in alphabetical order and names that differ
  // only in case appear once.
  std::set<std::string, bool (*)(const std::string&, const std::string&)> names(
      [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  // A property without an Accepts predicate takes every component as a candidate.
  ADesigner->GetComponentNames([&](const vcl::TObject* o) { return !AProp.Accepts || AProp.Accepts(o); },
                               [&](const std::string& n) { names.insert(n); });
  if (names.empty()) return rtl::Format(" - there is no %s on this form or in a linked module", AProp.TypeName);
  std::string list;
  int shown = 0;
  // At most 25 names are listed to keep the error readable; with 30 matches the text ends in " (+5
  // more)".
  for (const std::string& n : names) {
    if (shown == 25) break;
    list += (shown++ ? ", " : "") + n;
  }
  std::string suffix = " - candidates: " + list;
  if (names.size() > 25) suffix += rtl::Format(" (+%d more)", static_cast<int>(names.size()) - 25);
  return suffix;
}

// Sets a reference property by component name; the error text without "Error: ", empty on success.
std::string SetComponentReference(const IntfPtr<ota::IOTAFormEditor>& AFormEditor, vcl::TObject* AInstance,
                                  const vcl::TPropInfo& AProp, const std::string& AValue, std::string& AShown) {
  // The name lookup belongs to the designer, which is reached through the native form editor
  // interface; either step may yield nothing and then ends the call before the property is
  // touched.
  IntfPtr<ota::INTAFormEditor> native = AFormEditor.As<ota::INTAFormEditor>();
  if (!native) return "INTAFormEditor not available";
  IntfPtr<ota::IDesigner> designer = native->GetFormDesigner();
  if (!designer) return "Form designer (IDesigner) not available";
  const std::string name = rtl::Trim(AValue);
  // Stays null for an empty or blank value, and the write below then clears the reference.
  vcl::TComponent* found = nullptr;
  if (!name.empty()) {
    found = designer->GetComponent(name);
    if (!found)
      return rtl::Format("no component named \"%s\" - %s expects a %s%s",
                         name, AProp.Name, AProp.TypeName, DescribeReferenceCandidates(designer, AProp));
    // The class check comes before the write, so a component of the wrong class is never assigned.
    // Without a predicate no check is made here.
    if (AProp.Accepts && !AProp.Accepts(found))
      return rtl::Format("%s is a %s, but %s expects a %s%s", name, found->ClassName(), AProp.Name, AProp.TypeName,
                                                              DescribeReferenceCandidates(designer, AProp));
  }
  vcl::SetPropValue(AInstance, AProp.Name, static_cast<vcl::TObject*>(found));
  // The property is read again because a setter may ignore or replace what it is given. The test
  // below compares object identity, not names, and also catches a reference that should have been
  // cleared but is still held.
  vcl::TObject* back = vcl::GetObjectProp(AInstance, AProp.Name);
  auto* backComponent = dynamic_cast<vcl::TComponent*>(back);
  AShown = back ? designer->GetComponentName(backComponent) : "(none)";
  if (back != found) return rtl::Format("%s reads back as \"%s\" after setting it to \"%s\"", AProp.Name, AShown, name);
  return {};
}

// The text of a value as the Object Inspector shows it: identifiers for enumerations, sets in brackets,
// colours and cursors by name, numbers in the invariant format.
std::string ShownValue(const vcl::TPropInfo& AProp, const vcl::TPropValue& AValue) {
  // Kind decides which alternative std::get asks for, and a mismatch would throw. Integers,
  // enumerations and sets are all held as int64_t.
  switch (AProp.Kind) {
    case vcl::tkInteger:
    case vcl::tkInt64: {
      std::string ident;
      // A registered identifier for this type name wins over the plain number.
      if (vcl::IntToIdent(AProp.TypeName, std::get<int64_t>(AValue), ident)) return ident;
      return std::to_string(std::get<int64_t>(AValue));
    }
    case vcl::tkFloat: return rtl::FloatToStr(std::get<double>(AValue));
    case vcl::tkString: return std::get<std::string>(AValue);
    default: break;
  }
  if (AProp.Kind == vcl::tkEnumeration) {
    const int64_t n = std::get<int64_t>(AValue);
    if (AProp.TypeName == "Boolean") return n ? "True" : "False";
    // An ordinal outside the known names is shown as a number instead of indexing past the list.
    return n >= 0 && n < static_cast<int64_t>(AProp.EnumNames.size()) ? AProp.EnumNames[static_cast<size_t>(n)]
                                                                        : std::to_string(n);
  }
  if (AProp.Kind == vcl::tkSet) {
    // Bit i stands for EnumNames[i]. With the names akLeft, akTop, akRight, the value 5 (bits 0
    // and 2) becomes "[akLeft,akRight]", and 0 becomes "[]".
    const auto bits = static_cast<uint64_t>(std::get<int64_t>(AValue));
    std::string text = "[";
    // The limit of 64 keeps the shift within the width of uint64_t.
    for (size_t i = 0; i < AProp.EnumNames.size() && i < 64; ++i)
      if (bits & (uint64_t{1} << i)) text += (text.size() > 1 ? "," : "") + AProp.EnumNames[i];
    return text + "]";
  }
  // Kinds without a text form here give an empty string.
  return {};
}

// The value text converted for the property; the error text (with "Error: ") when it does not fit.
std::string ConvertValue(const vcl::TPropInfo& AProp, const std::string& AValue, vcl::TPropValue& AOut) {
  // Failures leave in two ways: as returned text, or as an exception such as the EConvertError for
  // an unknown set element. A caller must be ready for both.
  switch (AProp.Kind) {
    case vcl::tkInteger: {
      int n = 0;
      // A number is tried first and only then an identifier of the property's type, so both "255"
      // and a known name such as "clRed" can be used for a colour.
      if (rtl::TryStrToInt(AValue, n)) {
        AOut = static_cast<int64_t>(n);
        return {};
      }
      int64_t mapped = 0;
      if (vcl::IdentToInt(AProp.TypeName, rtl::Trim(AValue), mapped)) {
        AOut = mapped;
        return {};
      }
      return "Error: not a valid integer or known identifier for " + AProp.TypeName + ": " + AValue;
    }
    case vcl::tkInt64: AOut = rtl::StrToInt64(AValue); return {};
    // Invariant: a German IDE must read "1.5" as one and a half, and "1,5" is refused rather than misread.
    case vcl::tkFloat: AOut = rtl::StrToFloat(AValue); return {};
    case vcl::tkEnumeration: {
      if (AProp.TypeName == "Boolean") {
        if (rtl::SameText(AValue, "True") || AValue == "1") AOut = int64_t{1};
        else if (rtl::SameText(AValue, "False") || AValue == "0") AOut = int64_t{0};
        else return "Error: Invalid Boolean value: " + AValue + " - use True or False";
        return {};
      }
      // The position in EnumNames is the ordinal that gets stored; the match ignores case.
      for (size_t i = 0; i < AProp.EnumNames.size(); ++i)
        if (rtl::SameText(AProp.EnumNames[i], AValue)) {
          AOut = static_cast<int64_t>(i);
          return {};
        }
      return "Error: Invalid enum value: " + AValue;
    }
    case vcl::tkSet: {
      std::string list = rtl::Trim(AValue);
      // Brackets are optional, so the text ShownValue produces can be passed back in.
      if (!list.empty() && list.front() == '[' && list.back() == ']') list = list.substr(1, list.size() - 2);
      // Each element ORs in one bit, so order and duplicates do not matter. If akLeft has index 0
      // and akRight index 2, "[akLeft,akRight]" gives 1 | 4 = 5.
      uint64_t bits = 0;
      for (const std::string& part : rtl::SplitString(list, ",")) {
        const std::string element = rtl::Trim(part);
        // Blank elements are skipped, so a stray comma is harmless and an empty value gives the
        // empty set.
        if (element.empty()) continue;
        size_t i = 0;
        while (i < AProp.EnumNames.size() && !rtl::SameText(AProp.EnumNames[i], element)) ++i;
        if (i == AProp.EnumNames.size()) throw rtl::EConvertError("Invalid property element: " + element);
        bits |= uint64_t{1} << i;
      }
      AOut = static_cast<int64_t>(bits);
      return {};
    }
    case vcl::tkString: AOut = AValue; return {};
    default: return "Error: Unsupported property type: " + AProp.TypeName;
  }
}

// ACompName is taken by value because it is overwritten below with the name the component itself
// reports, which the success text then uses.
TMcpToolResult SetPropertyBody(const std::string& AFile, std::string ACompName, const std::string& APropName,
                               const std::string& AValue) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTAFormEditor> form;
  std::string error = GetFormEditorOrError(AFile, module, form, true);
  if (!error.empty()) return ErrorTextResult(error);
  IntfPtr<ota::IOTAComponent> component = ResolveComponent(form, ACompName);
  if (!component) return ErrorTextResult("Error: Component not found: " + ACompName);
  vcl::TComponent* object = component->GetComponentHandle();
  if (!object) return ErrorTextResult("Error: Cannot access component object");
  ACompName = object->Name();
  // The path walk depends on property tables, so a component without one is refused before any
  // lookup.
  if (!vcl::PropertyTableOf(object)) return ErrorTextResult("Error: RTTI not available for " + object->ClassName());
  const std::vector<std::string> segments = rtl::SplitString(APropName, ".");
  if (segments.empty()) return ErrorTextResult("Error: Property not found: " + APropName);
  // Invariant of the loop: current is the object on which the next segment is looked up. For
  // "Columns[0].Title.Caption" it goes from the component to item 0, then to its Title, and
  // Caption becomes the target.
  vcl::TObject* current = object;
  const vcl::TPropInfo* target = nullptr;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    const bool last = i + 1 == segments.size();
    TPathSegment seg;
    if (!ParsePathSegment(segment, seg))
      return ErrorTextResult("Error: malformed path segment \"" + segment + "\" - expected \"Name\" or \"Name[Index]\"");
    const vcl::TPropInfo* info = vcl::GetPropInfo(current, seg.Name);
    if (!info) return ErrorTextResult("Error: Property not found: " + seg.Name);
    // A plain segment before the end must lead to another object. TStrings is class-typed too but
    // is excluded by type name.
    if (seg.Index < 0 && !last) {
      if (info->Kind != vcl::tkClass || info->TypeName == "TStrings")
        return ErrorTextResult("Error: " + segment + " is not an object property (cannot navigate into it)");
      vcl::TObject* sub = vcl::GetObjectProp(current, info->Name);
      if (!sub) return ErrorTextResult("Error: sub-object is nil: " + segment);
      current = sub;
      continue;
    }
    if (seg.Index >= 0) {
      // The declared kind is checked first, then the actual object by dynamic_cast below, since a
      // class-typed property need not hold a collection.
      if (info->Kind != vcl::tkClass || info->TypeName == "TStrings")
        return ErrorTextResult("Error: " + seg.Name +
                               " is not a collection (indexing applies to TCollection properties such as Columns or "
                               "Panels)");
      vcl::TObject* value = vcl::GetObjectProp(current, info->Name);
      if (!value) return ErrorTextResult("Error: collection is nil: " + seg.Name);
      auto* collection = dynamic_cast<vcl::TCollection*>(value);
      if (!collection)
        return ErrorTextResult("Error: " + seg.Name + " is a " + value->ClassName() +
                               ", not a TCollection - cannot index into it");
      // Valid indexes run from 0 to Count() - 1; with 2 items, index 2 is refused.
      if (seg.Index >= collection->Count())
        return ErrorTextResult(rtl::Format("Error: %s[%d] is out of range - the collection holds %d item(s)",
                                           seg.Name, seg.Index, collection->Count()));
      // This follows the range check, so a path ending in a bad index reports the range error
      // rather than this one.
      if (last)
        return ErrorTextResult("Error: " + segment + " names a collection item, not a value - append the property to "
                               "set (e.g. " + segment + ".Caption)");
      current = collection->GetItem(seg.Index);
      continue;
    }
    // Only the last segment, without an index, gets here; the other cases continue or return. As
    // segments is not empty, target is set once the loop ends.
    target = info;
  }
  // Events are writable in the designer; they are refused below as a kind this tool does not set.
  if (!target->Set && target->Kind != vcl::tkMethod)
    return ErrorTextResult("Error: Property is read-only: " + APropName);
  std::string shown;
  if (target->Kind == vcl::tkClass) {
    if (target->TypeName == "TStrings")
      return ErrorTextResult("Error: Unsupported property type: " + target->TypeName);
    // The current content decides how a class property is treated: a component, or nil, counts as
    // a reference and takes a name, while an owned object such as a Font is refused with a hint to
    // address one of its leaves.
    vcl::TObject* held = vcl::GetObjectProp(current, target->Name);
    const bool reference = !held || dynamic_cast<vcl::TComponent*>(held);
    if (!reference)
      return ErrorTextResult("Error: " + APropName +
                             " is an object property; set a leaf via a dotted path (e.g. Font.Color, Font.Style)");
    // This helper leaves out the "Error: " prefix, so it is added below; ConvertValue already
    // includes it.
    error = SetComponentReference(form, current, *target, AValue, shown);
    if (!error.empty()) return ErrorTextResult("Error: " + error);
  } else {
    vcl::TPropValue value;
    // The whole text is converted before anything is written, so a value that does not parse
    // leaves the property as it was.
    error = ConvertValue(*target, AValue, value);
    if (!error.empty()) return ErrorTextResult(error);
    vcl::SetPropValue(current, target->Name, value);
    // What the form holds now is the answer; a setter that changed the value is an error, not a success.
    const vcl::TPropValue back = target->Get(current);
    shown = ShownValue(*target, back);
    if (back != value)
      return ErrorTextResult(rtl::Format("Error: %s reads back as \"%s\" after setting it to \"%s\"",
                                         APropName, shown, AValue));
  }
  // Both branches reach this point only after the value read back equals the value written.
  form->MarkModified();
  return TMcpToolResult("OK: " + ACompName + "." + APropName + " = " + shown);
}

TMcpToolResult SetProperty(const std::string&, const std::string&) {
  // Held until this function returns, and so across the RunTextBody call below.
  TIdeLockScope lock("designer_set_property");
  const std::string compName = GetParamStr("componentName");
  const std::string propName = GetParamStr("propertyName");
  const std::string value = GetParamStr("value");
  const std::string file = GetParamStr("file");
  // Only the property name is checked here. An empty component name or value is passed on because
  // both carry meaning: the root, and a cleared reference or empty string.
  if (propName.empty()) return ErrorTextResult("Error: propertyName is required");
  // The lambda captures copies, so the body does not depend on these locals.
  return RunTextBody([=] { return SetPropertyBody(file, compName, propName, value); });
}

}  // namespace

// Add returns a reference to the registry's own entry, so the assignments below fill in the
// registered tool directly.
void RegisterDesignerSetProperty(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_set_property";
  def.Description =
      "Sets a published property value on a named component in the form designer of the file given by the \"file\" "
      "parameter. Supports integers, floats, strings, enums, booleans (Boolean/ByteBool/WordBool/LongBool), sets "
      "(e.g. Anchors=\"akLeft,akTop\", Font.Style=\"fsBold,fsItalic\") and nested sub-properties via a dotted path "
      "(\"Font.Color\", \"Font.Size\"). A path segment may carry an INDEX to reach into a TCollection: "
      "\"Columns[0].Caption\", \"Panels[1].Text\", \"Columns[0].Title.Caption\". That is the only way to address a "
      "collection item - it has no name for componentName to point at. Create items with "
      "designer_add_collection_item first; an index beyond the end is refused with the actual item count. A "
      "property that REFERENCES another component (PopupMenu, Images, Action, DataSource, FocusControl ...) takes "
      "that component's name as value - also a component of a linked module, e.g. \"DataModule1.ImageList1\"; an "
      "empty value removes the reference. The name is resolved by the form designer and type-checked like in the "
      "Object Inspector: an unknown name or a component of the wrong class is refused, listing the components that "
      "would fit. The reference is read back - the answer names what the property holds afterwards.";
  // Repeating a call with the same arguments sets the same value again.
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the designer). Required - the property is "
               "set on THIS form regardless of which editor is active.",
               mptString, true);
  def.AddParam("componentName",
               "Name of the component (e.g. \"Button1\"). Empty/omitted = the form/datamodule/frame root itself.",
               mptString, false);
  def.AddParam("propertyName",
               "Name of the property to set (e.g. \"Caption\", \"Anchors\", a dotted sub-property like \"Font.Color\", "
               "or an indexed collection path like \"Columns[0].Caption\")",
               mptString, true);
  def.AddParam("value",
               "New value as string. Sets: a comma list with or without brackets (\"akLeft,akRight\"). Enums: the "
               "identifier (\"alClient\"). Booleans: \"True\"/\"False\". Component references: the component's name "
               "(\"pmList\"); empty removes the reference.",
               mptString, true);
  def.Func = SetProperty;
}

}  // namespace zant::mcp
