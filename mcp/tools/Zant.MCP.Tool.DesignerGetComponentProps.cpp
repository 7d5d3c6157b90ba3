// designer_get_component_properties.
#include "Zant.MCP.Tool.DesignerGetComponentProps.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// The style elements the control itself stores (its field, not the property, which answers what the designer
// paints with), in the set notation of the property's values.
bool ReadStoredStyleElements(vcl::TObject* AObject, std::string& AText) {
  // Anything that is not a control, or has no such set property, returns false and leaves AText
  // untouched; the caller then reads the property the ordinary way.
  auto* control = dynamic_cast<vcl::TControl*>(AObject);
  const vcl::TPropInfo* info = control ? vcl::GetPropInfo(control, "StyleElements") : nullptr;
  if (!info || info->Kind != vcl::tkSet) return false;
  // Only the getter of this copy is replaced. The name and type information stay the same, so
  // PropertyValueToJson formats the stored bits just like the property's own value and the two
  // texts can be compared. The shared original must not be altered.
  vcl::TPropInfo field = *info;
  field.Get = [](vcl::TObject* AControl) -> vcl::TPropValue {
    // The unchecked cast holds because this getter is only used with the control that passed the
    // dynamic cast above.
    return static_cast<int64_t>(static_cast<vcl::TControl*>(AControl)->StyleElements().Bits());
  };
  const rtl::TJson stored = PropertyValueToJson(control, field);
  if (!stored.is_string()) return false;
  AText = stored.get<std::string>();
  return true;
}

// Unlike the tools that change a form, this one takes no lock scope of its own and never marks the
// form as modified. The parameters are passed on untrimmed.
TMcpToolResult GetComponentProps(const std::string&, const std::string&) {
  const std::string compName = GetParamStr("componentName");
  const std::string file = GetParamStr("file");
  // The strings are captured by value, so the body does not depend on this function's locals.
  return RunJsonBody([file, compName](std::string& AError) -> rtl::TJson {
    IntfPtr<ota::IOTAModule> module;
    IntfPtr<ota::IOTAFormEditor> form;
    AError = GetFormEditorOrError(file, module, form, false);
    if (!AError.empty()) return {};
    IntfPtr<ota::IOTAComponent> component = ResolveComponent(form, compName);
    if (!component) return AError = "Error: Component not found: " + compName, rtl::TJson();
    vcl::TComponent* object = component->GetComponentHandle();
    if (!object) return AError = "Error: Cannot access component object", rtl::TJson();
    // Name and class are read from the object itself, so a lookup with an empty name still answers
    // with the root's actual name.
    rtl::TJson answer{{"name", object->Name()}, {"type", object->ClassName()}};
    rtl::TJson properties = rtl::TJson::object(), overrides = rtl::TJson::object();
    for (const vcl::TPropInfo* p : vcl::GetPropList(object)) {
      std::string stored;
      // The order of the tests matters: only this property has its stored value read separately,
      // and if that read fails the general path below handles it.
      if (rtl::SameText(p->Name, "StyleElements") && ReadStoredStyleElements(object, stored)) {
        properties[p->Name] = stored;
        rtl::TJson painted = PropertyValueToJson(object, *p);
        // An override is recorded only when the two values differ. If the control stores [seFont,
        // seClient] and the property answers [seClient], properties holds the first and overrides
        // the second; if both answer the same, nothing is added.
        if (!painted.is_string() || painted.get<std::string>() != stored) overrides[p->Name] = painted;
        continue;
      }
      properties[p->Name] = PropertyValueToJson(object, *p);
    }
    answer["properties"] = std::move(properties);
    // The key is absent when no value differs, so clients must treat it as optional.
    if (!overrides.empty()) answer["designerOverrides"] = std::move(overrides);
    return answer;
  }, "Error: ");
}

const char* const kFileParam = "Full path or unit name of the form's .pas (must be open in the designer). Required.";

}  // namespace

void RegisterDesignerGetComponentProps(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_get_component_properties";
  def.Description =
      "Returns all published properties of a named component in the form given by the \"file\" parameter. Values "
      "are the stored ones (what the .dfm and the running application get). Where the designer paints with a "
      "different value - StyleElements minus the elements it hides while a style is active - that value is listed "
      "separately under \"designerOverrides\".";
  // The body only reads from the form, which is what justifies this flag.
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("file", kFileParam, mptString, true);
  def.AddParam("componentName",
               "Name of the component (e.g. \"Button1\"). Empty/omitted = the form/datamodule/frame root itself.",
               mptString, false);
  def.Func = GetComponentProps;
}


}  // namespace zant::mcp
