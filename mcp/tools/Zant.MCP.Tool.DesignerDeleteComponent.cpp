// designer_delete_component.
#include "Zant.MCP.Tool.DesignerDeleteComponent.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

// A null component gives an empty list. Components without a name are included as empty strings,
// so the list has one entry for each owned component.
std::vector<std::string> ListOwnedComponentNames(vcl::TComponent* AComponent) {
  std::vector<std::string> names;
  if (!AComponent) return names;
  for (int i = 0; i < AComponent->ComponentCount(); ++i) names.push_back(AComponent->Components(i)->Name());
  return names;
}

// Compares two snapshots of names to find what disappeared along with the deleted component. With
// Panel1, Button1, Edit1 before, Edit1 after and Panel1 deleted, the result is Button1.
std::vector<std::string> RemovedWithNames(const std::vector<std::string>& ABefore, const std::vector<std::string>& AAfter,
                                          const std::string& ADeleted) {
  std::vector<std::string> gone;
  for (const std::string& name : ABefore) {
    // Unnamed components can't be told apart by name, and the deleted component is reported in its
    // own field, so neither belongs in this list.
    if (name.empty() || rtl::SameText(name, ADeleted)) continue;
    bool still = false;
    for (const std::string& after : AAfter) still = still || rtl::SameText(after, name);
    if (!still) gone.push_back(name);
  }
  return gone;
}

namespace {

// An rtl exception knows its own class name; other standard exceptions are reported under the
// general name.
std::string ClassNameOf(const std::exception& e) {
  if (auto* re = dynamic_cast<const rtl::Exception*>(&e)) return re->ClassName();
  return "Exception";
}

// Runs inside the main-thread callback of DeleteComponent. All refusals come before the designer's
// selection is changed, and the outcome is checked against the form afterwards.
TMcpToolResult DeleteBody(const std::string& AFile, std::string ACompName) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTAFormEditor> form;
  std::string error = GetFormEditorOrError(AFile, module, form, true);
  // The lookup message may or may not already start with the prefix, so it is added only where it
  // is absent.
  if (!error.empty()) return ToolErrorResult(rtl::StartsStr("Error: ", error) ? error : "Error: " + error);
  IntfPtr<ota::IOTAComponent> component = ResolveComponent(form, ACompName);
  if (!component) return ToolErrorResult("Error: Component not found: " + ACompName);
  IntfPtr<ota::IOTAComponent> root = form->GetRootComponent();
  vcl::TComponent* obj = component->GetComponentHandle();
  // The underlying objects are compared rather than the interfaces or names, so the root is
  // recognised however it was addressed.
  if (root && obj && obj == root->GetComponentHandle())
    return ToolErrorResult("Error: Refusing to delete the root component (the form itself): " + ACompName);
  if (!obj) return ToolErrorResult("Error: Cannot access component object: " + ACompName);
  // From here on the component's real name is used, so messages, the later lookup and the
  // comparison of snapshots agree on the spelling.
  ACompName = obj->Name();
  const std::string typeName = component->GetComponentType();
  // The first test catches components inherited from an ancestor form, the second those owned by
  // an embedded frame. The frame itself is owned by the form, so the second test does not stop it
  // from being deleted.
  if (obj->ComponentState().Contains(vcl::csAncestor) ||
      (obj->Owner() && obj->Owner()->ComponentState().Contains(vcl::csInline)))
    return ToolErrorResult(rtl::Format(
        "Error: \"%s\" (%s) is introduced in an ancestor form or an embedded frame - delete it there", ACompName,
        typeName));
  IntfPtr<ota::INTAFormEditor> native = form.As<ota::INTAFormEditor>();
  if (!native) return ToolErrorResult("Error: INTAFormEditor not available");
  IntfPtr<ota::IDesigner> designer = native->GetFormDesigner();
  if (!designer) return ToolErrorResult("Error: Form designer (IDesigner) not available");

  // Names are copied instead of pointers, because owned and child components are destroyed along
  // with the target and their pointers would then dangle.
  const std::vector<std::string> before = ListOwnedComponentNames(designer->GetRoot());
  // Tracks the current step so that the catch block can say whether selecting or deleting failed.
  const char* stage = "selecting";
  try {
    designer->SelectComponent(obj);
    IntfPtr<ota::IDesignerSelections> selection = ota::CreateSelectionList();
    designer->GetSelections(selection);
    // DeleteSelection works on whatever is selected, so the selection must be exactly this one
    // object. Otherwise a different component, or several, would be removed.
    if (selection->Count() != 1 || selection->Get(0) != obj)
      return ToolErrorResult(rtl::Format(
          "Error: The form designer did not take \"%s\" (%s) into its selection (%d item(s) selected instead) - "
          "nothing was deleted",
          ACompName, typeName, selection->Count()));
    stage = "deleting";
    designer->DeleteSelection(true);
  } catch (const std::exception& e) {
    // A failure in the deleting stage does not prove that the form is unchanged, which is why the
    // stage is part of the message.
    return ToolErrorResult(rtl::Format("Error: The form designer failed while %s \"%s\" (%s): %s: %s", stage,
                                       ACompName, typeName, ClassNameOf(e), e.what()));
  }
  // The lookup goes by name, since obj may already be destroyed and must not be used after
  // DeleteSelection.
  if (form->FindComponent(ACompName))
    return ToolErrorResult(rtl::Format(
        "Error: The form designer returned without deleting \"%s\" (%s) - it is still on the form", ACompName,
        typeName));
  form->MarkModified();
  rtl::TJson json = rtl::TJson::object();
  json["success"] = true;
  json["deleted"] = ACompName;
  json["type"] = typeName;
  // The second snapshot is taken from the designer's root again, so both lists cover the same
  // owner. The field is left out when nothing else disappeared.
  const std::vector<std::string> with =
      RemovedWithNames(before, ListOwnedComponentNames(designer->GetRoot()), ACompName);
  if (!with.empty()) json["removedWith"] = with;
  return TMcpToolResult(rtl::JsonToString(json));
}

TMcpToolResult DeleteComponent(const std::string&, const std::string&) {
  TIdeLockScope lock("designer_delete_component");
  const std::string compName = rtl::Trim(GetParamStr("componentName"));
  const std::string file = rtl::Trim(GetParamStr("file"));
  if (compName.empty()) return ToolErrorResult("Error: componentName is required");
  // The callback uses the local strings by reference and therefore has to finish before this
  // function returns.
  return RunOnMainThread([&]() -> TMcpToolResult {
    // Exceptions are turned into an error result inside the callback, so a standard exception does
    // not escape from it into RunOnMainThread.
    try {
      return DeleteBody(file, compName);
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
  });
}

}  // namespace

void RegisterDesignerDeleteComponent(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_delete_component";
  def.Description =
      "Deletes the named component from the form given by the \"file\" parameter natively, without editing the DFM "
      "text. Goes through the form designer (IDesigner) the same way a delete in the Structure View does, so "
      "selection, Object Inspector and code-sync are cleaned up correctly - this includes components without a "
      "place on the design surface, such as menu entries (TMenuItem). Owned and child components (the controls on "
      "a deleted panel, the entries of a deleted menu or submenu) go with it and are listed under removedWith. The "
      "root component (the form itself) and components introduced in an ancestor form or an embedded frame cannot "
      "be deleted here. Open the form in the designer first.";
  def.Destructive = true;
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the designer). Required - the component is "
               "deleted from THIS form regardless of which editor is active.",
               mptString, true);
  def.AddParam("componentName", "Name of the component to delete (e.g. \"Button1\").", mptString, true);
  def.Func = DeleteComponent;
}

}  // namespace zant::mcp
