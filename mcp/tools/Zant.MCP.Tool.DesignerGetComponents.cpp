// designer_get_components.
#include "Zant.MCP.Tool.DesignerGetComponents.h"

#include <algorithm>

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"
#include "vcl/Menus.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

bool IsControl(const vcl::TComponent* C) { return dynamic_cast<const vcl::TControl*>(C) != nullptr; }
bool IsInline(const vcl::TComponent* C) { return C->ComponentState().Contains(vcl::csInline); }

// Reading the name must not abort the whole tree, so any exception gives the placeholder. A
// component whose name is merely empty keeps the empty string.
std::string SafeComponentName(vcl::TComponent* C) {
  if (!C) return "(unnamed)";
  try {
    return C->Name();
  } catch (...) {
    return "(unnamed)";
  }
}

// Controls a component made for itself fail this: their owner is neither the form nor an inline frame on it.
bool IsOwnedWithinForm(vcl::TComponent* X, vcl::TComponent* AForm) {
  // Walks up the owners and allows only inline frames on the way. A button owned by Frame1, itself
  // owned by the form, passes; a button owned by a navigator control stops at the navigator and
  // fails.
  if (X == AForm) return true;
  for (vcl::TComponent* owner = X->Owner(); owner; owner = owner->Owner()) {
    if (owner == AForm) return true;
    if (!IsInline(owner)) return false;
  }
  return false;
}

// Keeps the order of first insertion, which becomes the order of the children in the answer. The
// search is linear.
void AddUnique(std::vector<vcl::TComponent*>& L, vcl::TComponent* C) {
  if (std::find(L.begin(), L.end(), C) == L.end()) L.push_back(C);
}

// The non-visual children the form file writes inside C: menu entries, actions, fields.
void AddParentedChildren(vcl::TComponent* C, std::vector<vcl::TComponent*>& L) {
  // Children are looked for among the components with the same owner as C, because a non-visual
  // parent does not own its entries. A component without an owner has no such list to search.
  vcl::TComponent* owner = C->Owner();
  if (!owner) return;
  std::vector<vcl::TComponent*> found;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    vcl::TComponent* X = owner->Components(i);
    if (!IsControl(X) && X->HasParent() && X->GetParentComponent() == C) found.push_back(X);
  }
  // Menu entries are put in the order they appear in the menu, since the owner's list may hold
  // them differently. Other children keep the owner's order.
  if (dynamic_cast<vcl::TMenu*>(C) || dynamic_cast<vcl::TMenuItem*>(C))
    std::stable_sort(found.begin(), found.end(), [](vcl::TComponent* a, vcl::TComponent* b) {
      // The unchecked casts rely on non-visual children of a menu or menu entry being menu items
      // themselves.
      return static_cast<vcl::TMenuItem*>(a)->MenuIndex() < static_cast<vcl::TMenuItem*>(b)->MenuIndex();
    });
  for (vcl::TComponent* X : found) AddUnique(L, X);
}

// Appends one node for C and recurses into its children, depth first. A form has depth 0, a panel
// on it 1 and a button on that panel 2. AVisited collects each component that got a node, so the
// caller can find those left over.
void AddComponentNode(vcl::TComponent* C, rtl::TJson& ATarget, int ADepth, vcl::TComponent* AForm,
                      std::vector<vcl::TComponent*>& AVisited) {
  if (!C) return;
  AVisited.push_back(C);
  ATarget.push_back(rtl::TJson::object());
  // The reference stays valid during the recursion because deeper calls append to this node's own
  // children array and not to ATarget.
  rtl::TJson& node = ATarget.back();
  node["name"] = SafeComponentName(C);
  node["type"] = C->ClassName();
  node["depth"] = ADepth;
  if (!IsControl(C)) node["visual"] = false;
  if (C != AForm && C->Owner() && C->Owner() != AForm) node["owner"] = SafeComponentName(C->Owner());
  // Children are gathered from up to three sources in a fixed order: contained controls,
  // non-visual children with a parent, and parentless non-visual components. AddUnique keeps a
  // component found twice from being listed twice.
  std::vector<vcl::TComponent*> L;
  if (auto* container = dynamic_cast<vcl::TWinControl*>(C))
    for (int i = 0; i < container->ControlCount(); ++i)
      if (IsOwnedWithinForm(container->Controls(i), AForm)) AddUnique(L, container->Controls(i));
  // Skipped for the root, because the search would go through the list of the form's own owner,
  // which lies outside the form.
  if (C != AForm) AddParentedChildren(C, L);
  // Only the form and inline frames list what they own. For other components the owned objects are
  // internal helpers, such as a timer inside a control, and are left out.
  if (C == AForm || IsInline(C))
    for (int i = 0; i < C->ComponentCount(); ++i) {
      vcl::TComponent* X = C->Components(i);
      if (!IsControl(X) && !X->HasParent()) AddUnique(L, X);
    }
  // Counts direct children only, not deeper descendants. A leaf gets 0 and no children key.
  node["childCount"] = L.size();
  if (L.empty()) return;
  node["children"] = rtl::TJson::array();
  for (vcl::TComponent* child : L) AddComponentNode(child, node["children"], ADepth + 1, AForm, AVisited);
}

TMcpToolResult GetComponents(const std::string&, const std::string&) {
  const std::string file = GetParamStr("file");
  return RunJsonBody([file](std::string& AError) -> rtl::TJson {
    IntfPtr<ota::IOTAModule> module;
    IntfPtr<ota::IOTAFormEditor> form;
    AError = GetFormEditorOrError(file, module, form, false);
    if (!AError.empty()) return {};
    IntfPtr<ota::IOTAComponent> root = form->GetRootComponent();
    if (!root) return AError = "Error: No root component", rtl::TJson();
    vcl::TComponent* theForm = root->GetComponentHandle();
    if (!theForm) return AError = "Error: Root component object is not accessible", rtl::TJson();
    std::vector<vcl::TComponent*> visited;
    rtl::TJson answer{{"components", rtl::TJson::array()}};
    AddComponentNode(theForm, answer["components"], 0, theForm, visited);
    // Covers what the form owns directly and compares by pointer, so duplicate or empty names do
    // no harm. It catches, for example, a control whose parent chain does not lead to the form.
    for (int i = 0; i < theForm->ComponentCount(); ++i) {
      vcl::TComponent* C = theForm->Components(i);
      if (std::find(visited.begin(), visited.end(), C) != visited.end()) continue;
      // Created on first use, so the presence of the key alone tells that something could not be
      // placed in the tree.
      if (!answer.contains("unattached")) answer["unattached"] = rtl::TJson::array();
      answer["unattached"].push_back({{"name", SafeComponentName(C)}, {"type", C->ClassName()}});
    }
    return answer;
  }, "Error: ");
}

const char* const kFileParam = "Full path or unit name of the form's .pas (must be open in the designer). Required.";

}  // namespace

void RegisterDesignerGetComponents(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_get_components";
  def.Description =
      "Returns the component tree of the form given by the \"file\" parameter. The nesting is the PARENT hierarchy - "
      "the same structure the DFM shows, so this answers \"which container does this component sit in?\". "
      "childCount counts the children listed here. Non-visual components are listed where the DFM puts them: under "
      "their parent if they have one (menu entries under their menu or parent entry, actions under their action "
      "list, fields under their dataset, bindings under their bindings list), otherwise under their owner (TTimer, "
      "TPopupMenu, ...). They are marked visual:false - otherwise they would be indistinguishable from a control "
      "placed directly on the form. owner is only reported when it differs from the form itself, which in practice "
      "means the component belongs to an embedded frame and is declared there. Helper objects a component creates "
      "for itself (a timer inside a control, the buttons of a navigator) are not listed - the DFM does not contain "
      "them either. Anything reachable through neither axis is listed under \"unattached\" rather than dropped.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("file", kFileParam, mptString, true);
  def.Func = GetComponents;
}


}  // namespace zant::mcp
