// designer_clear_event.
#include "Zant.MCP.Tool.DesignerClearEvent.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// A class-typed property that holds a component (or nothing: sub-objects such as fonts always exist).
std::string ReferenceHint(vcl::TObject* AObject, const vcl::TPropInfo& AProp) {
  // Only class-typed properties that can be read qualify. An empty result means there is nothing
  // to add to the caller's message.
  if (AProp.Kind != vcl::tkClass || !AProp.Get) return {};
  vcl::TObject* held = vcl::GetObjectProp(AObject, AProp.Name);
  // A held object that is not a component yields no hint, while a null value does, because an
  // unset reference looks just like a component property without a target.
  if (held && !dynamic_cast<vcl::TComponent*>(held)) return {};
  return " - it references a component; remove the reference with designer_set_property and an empty value";
}

// Failures come back through AError with an empty JSON value, so callers must test AError and not
// the result. ReferenceHint is handed to FindEventTarget as a callback. Both names are taken by
// value because they are overwritten with the names of the objects found, so an omitted component
// name appears in the answer as the root's real name.
rtl::TJson ClearEventBody(const std::string& AFile, std::string ACompName, std::string AEventName,
                          std::string& AError) {
  TEventTarget t;
  AError = FindEventTarget(AFile, ACompName, AEventName, ReferenceHint, t);
  if (!AError.empty()) return {};
  ACompName = t.Component->Name();
  AEventName = t.Event->Name;
  // Read before anything changes, because the answer reports this name as previousHandler and the
  // binding no longer holds it afterwards. An empty name means the event was not bound.
  const std::string previous = t.Designer->GetMethodName(t.Component, AEventName);
  const bool wasBound = !previous.empty();
  // An unbound event skips the whole block, so a repeated call neither marks the form as modified
  // nor fails; it answers with cleared=false.
  if (wasBound) {
    // The event gets a method made from an empty name and blank type data, in place of a handler.
    // The read-back below decides whether that really unbound it.
    t.Designer->SetMethodName(t.Component, AEventName, t.Designer->CreateMethod("", vcl::TMethodTypeData{}));
    t.Designer->Modified();
    t.Form->MarkModified();
  }
  // The designer is asked again instead of assuming success. This also runs for an event that was
  // unbound from the start, where the name is simply still empty.
  const std::string still = t.Designer->GetMethodName(t.Component, AEventName);
  if (!still.empty()) {
    AError = rtl::Format("%s.%s is still bound to \"%s\" after clearing", ACompName, AEventName, still);
    return {};
  }
  rtl::TJson json = rtl::TJson::object();
  json["success"] = true;
  json["component"] = ACompName;
  json["event"] = AEventName;
  json["cleared"] = wasBound;
  if (wasBound) {
    json["previousHandler"] = previous;
    json["note"] = rtl::Format(
        "The handler method %s was left in the source. Remove it only if no other event uses it; an empty handler "
        "that no event uses is removed by the IDE when the form is saved.",
        previous);
  }
  return json;
}

// The lock is the first local, so it is released last, after the body has run and the result has
// been built. The component name may be empty, but a missing event name is refused before the
// designer is touched.
TMcpToolResult ClearEvent(const std::string&, const std::string&) {
  TIdeLockScope lock("designer_clear_event");
  const std::string compName = rtl::Trim(GetParamStr("componentName"));
  const std::string eventName = rtl::Trim(GetParamStr("eventName"));
  const std::string file = rtl::Trim(GetParamStr("file"));
  if (eventName.empty()) return ToolErrorResult("Error: eventName is required");
  // The lambda refers to the local strings by reference, so it must finish before RunJsonBody
  // returns.
  return RunJsonBody(
      [&](std::string& AError) {
        rtl::TJson json = ClearEventBody(file, compName, eventName, AError);
        // The messages ClearEventBody writes itself carry no prefix, so it is added here. An empty
        // AError has to stay empty, since that is the sign of success.
        if (!AError.empty()) AError = "Error: " + AError;
        return json;
      },
      "Error: ");
}

}  // namespace

void RegisterDesignerClearEvent(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_clear_event";
  def.Description =
      "Removes an event handler binding from a component of the form given by the \"file\" parameter, the way the "
      "Object Inspector does when the event field is emptied: the DFM loses its OnXxx = Handler line. Counterpart "
      "of designer_set_event. The handler METHOD is not touched - it stays in the source, because only the caller "
      "knows whether its body is still needed. When a handler goes away for good, the order matters: clear every "
      "binding first, then remove the published method. The other way round the DFM points at a method that no "
      "longer exists, and the IDE blocks saving with a dialog. An event that is not bound is reported with "
      "cleared=false, so the call is idempotent. The result is read back: the call fails if the event is still "
      "bound afterwards. Returns component, event and cleared, plus previousHandler when a binding was removed.";
  def.Destructive = true;
  // A second identical call finds no binding and still succeeds.
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the designer). Required - the binding is "
               "removed on THIS form regardless of which editor is active.",
               mptString, true);
  def.AddParam("componentName",
               "Name of the component (e.g. \"Button1\"). Empty/omitted = the form/datamodule/frame root itself.",
               mptString, false);
  def.AddParam("eventName",
               "Name of the event property to clear (e.g. \"OnClick\", \"OnInfoTip\"). Must be a method-type (event) "
               "property.",
               mptString, true);
  def.Func = ClearEvent;
}

}  // namespace zant::mcp
