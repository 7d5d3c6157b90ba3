// What the designer tools share.
#include "Zant.MCP.Designer.Helper.h"

#include "dfm/Dfm.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {

// Turns the names a tool call brings (form file, component, property path, event) into live
// designer objects, and runs tool bodies on the main thread with their exceptions turned into
// results. FindCollection and FindEventTarget take the same path: get the form editor, resolve the
// component here, fetch its object, then look up the property on it. They fill their target step
// by step, so it is complete just when the returned text is empty. The raw component and property
// pointers in a target are not owned by it. A body that changes the form calls FormChanged
// afterwards.
rtl::IntfPtr<ota::IOTAComponent> ResolveComponent(const rtl::IntfPtr<ota::IOTAFormEditor>& AFormEditor,
                                                  const std::string& AName) {
  if (!AFormEditor) return nullptr;
  const std::string name = rtl::Trim(AName);
  if (name.empty()) return AFormEditor->GetRootComponent();
  if (rtl::IntfPtr<ota::IOTAComponent> found = AFormEditor->FindComponent(name)) return found;
  rtl::IntfPtr<ota::IOTAComponent> root = AFormEditor->GetRootComponent();
  vcl::TComponent* handle = root ? root->GetComponentHandle() : nullptr;
  if (handle && rtl::SameText(handle->Name(), name)) return root;
  return nullptr;
}

rtl::TJson PropertyValueToJson(vcl::TObject* AObject, const vcl::TPropInfo& AProp) {
  // Comes before the getter test, so an event is shown by its type, such as "(TNotifyEvent)",
  // whether or not it has a getter.
  if (AProp.Kind == vcl::tkMethod) return "(" + AProp.TypeName + ")";
  if (!AProp.Get) return "(writeonly)";
  // A getter runs component code and may raise, and std::get raises when the value holds another
  // type. Either becomes the text of this one value, so a caller listing many properties can go
  // on.
  try {
    vcl::TPropValue value = AProp.Get(AObject);
    switch (AProp.Kind) {
      case vcl::tkInteger:
      case vcl::tkInt64: return std::get<int64_t>(value);
      case vcl::tkFloat: return std::get<double>(value);
      case vcl::tkEnumeration: {
        const int64_t n = std::get<int64_t>(value);
        if (AProp.TypeName == "Boolean") return n != 0;
        // With the names alNone and alTop, 1 gives "alTop", while 5 lies outside the list and is
        // shown as "5".
        if (n >= 0 && n < static_cast<int64_t>(AProp.EnumNames.size())) return AProp.EnumNames[static_cast<size_t>(n)];
        return std::to_string(n);
      }
      case vcl::tkSet: {
        const auto bits = static_cast<uint64_t>(std::get<int64_t>(value));
        std::string text = "[";
        // Bit i stands for EnumNames[i]: the value 5 (binary 101) with the names a, b, c gives
        // "[a,c]". The bound of 64 keeps the shift within the width of the integer.
        for (size_t i = 0; i < AProp.EnumNames.size() && i < 64; ++i)
          if (bits & (uint64_t{1} << i)) text += (text.size() > 1 ? "," : "") + AProp.EnumNames[i];
        return text + "]";
      }
      case vcl::tkString: return std::get<std::string>(value);
      case vcl::tkClass: {
        // A string list is an alternative of its own in the value, so it has to be tried before
        // the std::get for a plain object, which would throw on it.
        if (auto* lines = std::get_if<rtl::TStrings*>(&value)) return *lines ? "(TStrings)" : rtl::TJson();
        vcl::TObject* o = std::get<vcl::TObject*>(value);
        if (!o) return nullptr;
        return "(" + o->ClassName() + ")";
      }
      default: return nullptr;
    }
  } catch (const std::exception& e) {
    return std::string("(error: ") + e.what() + ")";
  }
}

std::string ReadFormResourceText(const rtl::IntfPtr<ota::IOTAFormEditor>& AFormEditor, std::string& AError) {
  rtl::IntfPtr<ota::INTAFormEditor> native = AFormEditor.As<ota::INTAFormEditor>();
  if (!native) {
    AError = "INTAFormEditor not available";
    return {};
  }
  std::string stream;
  native->GetFormResource(stream);
  if (stream.empty()) {
    AError = "Empty form resource";
    return {};
  }
  // The size test comes first so that the signature check has four bytes to look at. A resource
  // already stored as text is returned unchanged.
  if (stream.size() >= 4 && dfm::IsBinaryDfm(stream)) return dfm::WriteDfmText(dfm::ReadDfmBinary(stream));
  return stream;
}

TMcpToolResult RunJsonBody(const std::function<rtl::TJson(std::string& AError)>& ABody, const std::string& APrefix) {
  return RunOnMainThread([&ABody, &APrefix]() -> TMcpToolResult {
    std::string error;
    try {
      rtl::TJson json = ABody(error);
      // An error text wins over the JSON: when the body sets one, whatever it returned is thrown
      // away.
      if (error.empty()) return TMcpToolResult(rtl::JsonToString(json));
    } catch (const std::exception& e) {
      error = APrefix + e.what();
    }
    return ToolErrorResult(error);
  });
}

// Unlike RunJsonBody, the body builds its complete result itself, error results included; just
// exceptions are handled here.
TMcpToolResult RunTextBody(const std::function<TMcpToolResult()>& ABody) {
  return RunOnMainThread([&ABody]() -> TMcpToolResult {
    try {
      return ABody();
    } catch (const std::exception& e) {
      return ErrorTextResult(std::string("Error: ") + e.what());
    }
  });
}

std::string FindCollection(const std::string& AFile, const std::string& ACompName, const std::string& APath,
                           TCollectionTarget& ATarget) {
  rtl::IntfPtr<ota::IOTAModule> module;
  std::string error = GetFormEditorOrError(AFile, module, ATarget.Form, true);
  // Cuts the seven characters of "Error: " to keep to the contract of the returned text: "Error:
  // no form" becomes "no form".
  if (!error.empty()) return rtl::StartsStr("Error: ", error) ? error.substr(7) : error;
  rtl::IntfPtr<ota::IOTAComponent> component = ResolveComponent(ATarget.Form, ACompName);
  if (!component) return "Component not found: " + ACompName;
  ATarget.Owner = component->GetComponentHandle();
  if (!ATarget.Owner) return "Cannot access the component object of \"" + ACompName + "\"";
  return ResolvePropertyPath(ATarget.Owner, APath, ATarget.Collection);
}

// AForm must not be null. Without a native editor or a designer the first step is skipped, and the
// form is still marked as modified.
void FormChanged(const rtl::IntfPtr<ota::IOTAFormEditor>& AForm) {
  if (rtl::IntfPtr<ota::INTAFormEditor> native = AForm.As<ota::INTAFormEditor>())
    if (rtl::IntfPtr<ota::IDesigner> designer = native->GetFormDesigner()) designer->Modified();
  AForm->MarkModified();
}

std::string FindEventTarget(const std::string& AFile, const std::string& ACompName, const std::string& AEventName,
                            const std::function<std::string(vcl::TObject*, const vcl::TPropInfo&)>& ANotEventSuffix,
                            TEventTarget& ATarget) {
  std::string error = GetFormEditorOrError(AFile, ATarget.Module, ATarget.Form, true);
  if (!error.empty()) return rtl::StartsStr("Error: ", error) ? error.substr(7) : error;
  rtl::IntfPtr<ota::IOTAComponent> component = ResolveComponent(ATarget.Form, ACompName);
  if (!component) return "Component not found: " + ACompName;
  ATarget.Component = component->GetComponentHandle();
  if (!ATarget.Component) return "Cannot access component object: " + ACompName;
  ATarget.Event = vcl::GetPropInfo(ATarget.Component, AEventName);
  // An unknown name and a property of another kind get separate messages, so existence is tested
  // before the kind is read.
  if (!ATarget.Event)
    return rtl::Format("Event property not found: %s.%s (not a published property of %s)", ATarget.Component->Name(),
                       AEventName, ATarget.Component->ClassName());
  if (ATarget.Event->Kind != vcl::tkMethod)
    return "Property is not an event (method) property: " + AEventName +
           ANotEventSuffix(ATarget.Component, *ATarget.Event);
  // The designer is fetched last, so a wrong component or event name is reported as such even when
  // the form has no designer.
  rtl::IntfPtr<ota::INTAFormEditor> native = ATarget.Form.As<ota::INTAFormEditor>();
  if (!native) return "INTAFormEditor not available";
  ATarget.Designer = native->GetFormDesigner();
  if (!ATarget.Designer) return "Form designer (IDesigner) not available";
  return {};
}

}  // namespace zant::mcp
