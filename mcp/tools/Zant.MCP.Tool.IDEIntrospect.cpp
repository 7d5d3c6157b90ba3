// ide_introspect.
#include "Zant.MCP.Tool.IDEIntrospect.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/ActnList.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/MethodTables.h"

namespace zant::mcp {

namespace {

// Answers questions about the IDE's forms, components, menus, actions, methods and child controls,
// chosen by the prefix of a target string. IntrospectTool moves the work to the main thread, where
// Introspect parses the target, finds the form and calls one of the List functions. Each of these
// puts its entries into one JSON array and its extra keys into another object, and Introspect
// merges both at the end. The limit here applies to all lists through AddEntry.
constexpr size_t kMaxEntries = 50;

// Adds the entry while fewer than 50 are listed; false once the list is full (the walk stops).
bool AddEntry(rtl::TJson& AItems, rtl::TJson AEntry) {
  // The test comes before the append: with 49 entries the 50th is still taken, and the 51st is
  // refused and dropped. A full list therefore does not show by itself whether more would have
  // followed.
  if (AItems.size() >= kMaxEntries) return false;
  AItems.push_back(std::move(AEntry));
  return true;
}

// Finds a form by component name or class name, ignoring case. The first match in Screen order
// wins, so of several forms of one class only the first is reachable by class name. Returns null
// if none matches.
vcl::TCustomForm* FindIdeForm(const std::string& AName) {
  for (int i = 0; vcl::Screen && i < vcl::Screen->FormCount(); ++i) {
    vcl::TCustomForm* f = vcl::Screen->Forms(i);
    if (f && (rtl::SameText(f->Name(), AName) || rtl::SameText(f->ClassName(), AName))) return f;
  }
  return nullptr;
}

std::string Described(vcl::TComponent* AComponent) { return AComponent->Name() + " (" + AComponent->ClassName() + ")"; }

// The index is the form's position in Screen->Forms, so an empty slot leaves a gap in the
// numbering.
void ListForms(rtl::TJson& AItems, rtl::TJson& AJson) {
  for (int i = 0; vcl::Screen && i < vcl::Screen->FormCount(); ++i) {
    vcl::TCustomForm* f = vcl::Screen->Forms(i);
    if (f && !AddEntry(AItems, {{"index", i}, {"name", f->Name()}, {"class", f->ClassName()},
                                {"caption", f->Caption()}, {"visible", f->Visible()},
                                {"componentCount", f->ComponentCount()}}))
      break;
  }
  AJson["type"] = "forms";
}

// Adds a caption only for menu items and a visible flag only for controls, since other components
// have neither here. totalComponents ignores the entry limit: a form with 320 components gives 50
// entries and a total of 320.
void ListComponents(vcl::TCustomForm* AForm, rtl::TJson& AItems, rtl::TJson& AJson) {
  for (int i = 0; i < AForm->ComponentCount(); ++i) {
    vcl::TComponent* c = AForm->Components(i);
    rtl::TJson entry{{"index", i}, {"name", c->Name()}, {"class", c->ClassName()}};
    if (auto* item = dynamic_cast<vcl::TMenuItem*>(c)) entry["caption"] = item->Caption();
    if (auto* control = dynamic_cast<vcl::TControl*>(c)) entry["visible"] = control->Visible();
    if (!AddEntry(AItems, std::move(entry))) break;
  }
  AJson["type"] = "components";
  AJson["form"] = Described(AForm);
  AJson["totalComponents"] = AForm->ComponentCount();
}

// Lists the direct children of a menu or menu item that AForm finds by name. On failure it sets
// AError and returns false, so the caller can stop without adding a message.
bool ListPopup(vcl::TCustomForm* AForm, const std::string& AName, rtl::TJson& AItems, rtl::TJson& AJson,
               std::string& AError) {
  vcl::TComponent* c = AForm->FindComponent(AName);
  if (!c) {
    AError = "Error: Component not found: " + AName;
    return false;
  }
  vcl::TMenuItem* parent = nullptr;
  // A menu is entered through its root item, while a menu item is taken as the root of its own
  // submenu. A nested level can thus be listed by naming the item that holds it; subItems shows
  // where that is worthwhile.
  if (auto* menu = dynamic_cast<vcl::TMenu*>(c)) parent = menu->Items();
  else if (auto* item = dynamic_cast<vcl::TMenuItem*>(c)) parent = item;
  else {
    AError = "Error: Component is not a menu: " + c->ClassName();
    return false;
  }
  for (int i = 0; parent && i < parent->Count(); ++i) {
    vcl::TMenuItem* item = parent->Items(i);
    if (!AddEntry(AItems, {{"index", i}, {"name", item->Name()}, {"caption", item->Caption()},
                           {"enabled", item->Enabled()}, {"visible", item->Visible()}, {"subItems", item->Count()}}))
      break;
  }
  AJson["type"] = "popup";
  AJson["menu"] = AName;
  return true;
}

// Lists the IDE's actions, optionally just those whose name contains AFilter in any letter case.
// Missing services or a missing action list are not an error: the result is an empty list without
// totalActions.
void ListActions(const std::string& AFilter, bool AHasFilter, rtl::TJson& AItems, rtl::TJson& AJson) {
  auto services = plugin::IDEService<ota::INTAServices>();
  vcl::TCustomActionList* list = services ? services->GetActionList() : nullptr;
  if (list) {
    for (int i = 0; i < list->ActionCount(); ++i) {
      vcl::TContainedAction* a = list->Actions(i);
      if (!a || (AHasFilter && !rtl::ContainsText(a->Name(), AFilter))) continue;
      // The index is the position in the full action list, so a filtered answer has gaps.
      // totalActions likewise counts the actions before filtering.
      rtl::TJson entry{{"index", i}, {"name", a->Name()}};
      // Caption, enabled and visible are read through TCustomAction; another kind of action is
      // listed by name alone.
      if (auto* custom = dynamic_cast<vcl::TCustomAction*>(a)) {
        entry["caption"] = custom->Caption();
        entry["enabled"] = custom->Enabled();
        entry["visible"] = custom->Visible();
      }
      if (!AddEntry(AItems, std::move(entry))) break;
    }
    AJson["totalActions"] = list->ActionCount();
  }
  AJson["type"] = "actions";
  if (AHasFilter) AJson["filter"] = AFilter;
}

// Lists the methods of a form, or of one of its components if ARest contains a dot:
// "MainForm.Button1" looks for Button1 on MainForm, "MainForm" inspects the form itself.
bool ListMethods(const std::string& ARest, rtl::TJson& AItems, rtl::TJson& AJson, std::string& AError) {
  const size_t dot = ARest.find('.');
  vcl::TCustomForm* form = FindIdeForm(dot == std::string::npos ? ARest : ARest.substr(0, dot));
  // Starting from the form covers the case without a dot. A missing form leaves this null, so it
  // ends in the same error as a missing component.
  vcl::TComponent* object = form;
  if (form && dot != std::string::npos) object = form->FindComponent(ARest.substr(dot + 1));
  if (!object) {
    AError = "Error: Object not found: " + ARest;
    return false;
  }
  // An object without method tables still counts as success, with an empty list and no "class"
  // key.
  if (!vcl::MethodTableClasses(object).empty()) {
    AJson["class"] = object->ClassName();
    for (const vcl::TMethodInfo& m : vcl::GetMethodList(object))
      if (!AddEntry(AItems, {{"name", m.Name}, {"kind", vcl::MethodKindName(m.Kind)},
                             {"visibility", vcl::MemberVisibilityName(m.Visibility)}, {"paramCount", m.ParamCount}}))
        break;
  }
  AJson["type"] = "rtti";
  return true;
}

// Lists the form's direct child controls only. childCount, given for windowed controls, tells
// whether there is a further level. The bounds string is left, top, width, height, for example
// "8,40,120,25".
void ListChildren(vcl::TCustomForm* AForm, rtl::TJson& AItems, rtl::TJson& AJson) {
  for (int i = 0; i < AForm->ControlCount(); ++i) {
    vcl::TControl* c = AForm->Controls(i);
    rtl::TJson entry{{"index", i},
                     {"name", c->Name()},
                     {"class", c->ClassName()},
                     {"visible", c->Visible()},
                     {"bounds", rtl::Format("%d,%d,%d,%d", c->Left(), c->Top(), c->Width(), c->Height())}};
    if (auto* w = dynamic_cast<vcl::TWinControl*>(c)) entry["childCount"] = w->ControlCount();
    if (!AddEntry(AItems, std::move(entry))) break;
  }
  AJson["type"] = "children";
  AJson["parent"] = Described(AForm);
}

// The whole answer on the main thread; an error leaves AJson to be dropped.
void Introspect(const std::string& lTarget, rtl::TJson& lJson, std::string& lError) {
  // Results are gathered in two locals and reach lJson only at the end, so an early return leaves
  // it untouched.
  rtl::TJson items = rtl::TJson::array();
  rtl::TJson rest = rtl::TJson::object();
  // Sets lError itself when the form is missing, so callers only have to test for null and return.
  auto withForm = [&](const std::string& AName) {
    vcl::TCustomForm* f = FindIdeForm(AName);
    if (!f) lError = "Error: Form not found: " + AName;
    return f;
  };
  // Cuts by the prefix's length and not by searching for it, because the prefixes are matched
  // without regard to case: "POPUP:Main.Menu1" gives "Main.Menu1". The target must already have
  // matched the prefix, or the cut falls in the wrong place.
  auto after = [&](const char* APrefix) { return lTarget.substr(std::string(APrefix).size()); };
  if (rtl::SameText(lTarget, "forms")) {
    ListForms(items, rest);
  } else if (rtl::StartsText("components:", lTarget)) {
    vcl::TCustomForm* f = withForm(after("components:"));
    if (!f) return;
    ListComponents(f, items, rest);
  } else if (rtl::StartsText("popup:", lTarget)) {
    const std::string r = after("popup:");
    // The first dot separates form from component; later dots stay in the component name.
    const size_t dot = r.find('.');
    if (dot == std::string::npos) {
      lError = "Error: Format: popup:FormName.MenuComponentName";
      return;
    }
    vcl::TCustomForm* f = withForm(r.substr(0, dot));
    if (!f || !ListPopup(f, r.substr(dot + 1), items, rest, lError)) return;
  } else if (rtl::SameText(lTarget, "actions") || rtl::StartsText("actions:", lTarget)) {
    // "actions:" has 8 characters, so "actions" and "actions:" both mean no filter. The length
    // test is also needed because substr(8) on the 7 characters of "actions" would throw.
    const std::string filter = lTarget.size() > 8 ? after("actions:") : std::string();
    ListActions(filter, !filter.empty(), items, rest);
  } else if (rtl::StartsText("rtti:", lTarget)) {
    if (!ListMethods(after("rtti:"), items, rest, lError)) return;
  } else if (rtl::StartsText("children:", lTarget)) {
    vcl::TCustomForm* f = withForm(after("children:"));
    if (!f) return;
    ListChildren(f, items, rest);
  } else {
    lError = "Error: Unknown target: " + lTarget +
             ". Use: forms, components:X, popup:X.Y, actions, actions:filter, rtti:X.Y, children:X";
    return;
  }
  // items is copied rather than moved because its size is still needed for count. That count is
  // the number of entries returned, not the number that exist.
  lJson["items"] = items;
  for (auto& [key, value] : rest.items()) lJson[key] = value;
  lJson["count"] = items.size();
}

TMcpToolResult IntrospectTool(const std::string&, const std::string&) {
  const std::string lTarget = GetParamStr("target");
  // Checked before any work goes to the main thread. The target is not trimmed, so a lone space
  // passes here and ends as an unknown target.
  if (lTarget.empty()) return ToolErrorResult("Error: target is required");
  return JsonOnMainThread([&](rtl::TJson& lJson, std::string& lError) { Introspect(lTarget, lJson, lError); });
}

}  // namespace

void RegisterIDEIntrospect(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_introspect";
  def.Description =
      "Universal IDE introspection tool for debugging. Explores Screen.Forms, components, popup menus, actions, and "
      "RTTI methods. Use target parameter to select what to inspect: \"forms\" lists all Screen.Forms, "
      "\"components:FormName\" lists components of a form, \"popup:FormName.ComponentName\" lists popup menu items, "
      "\"actions\" lists all IDE actions, \"actions:filter\" filters actions by name, "
      "\"rtti:FormName.ComponentName\" lists RTTI methods, \"children:FormName\" lists child controls. Returns max "
      "50 entries.";
  // Holds as long as the List functions just read properties; a target that changed the IDE would
  // make this flag wrong.
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("target", "What to inspect (forms, components:X, popup:X.Y, actions, actions:filter, rtti:X.Y, children:X)",
               mptString, true);
  def.Func = IntrospectTool;
}

}  // namespace zant::mcp
