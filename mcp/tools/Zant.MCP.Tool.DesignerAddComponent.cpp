// designer_add_component.
#include "Zant.MCP.Tool.DesignerAddComponent.h"

#include <vector>

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Creates a component through the form designer, puts it into the requested container and reports
// what the form then holds. AddComponent gathers the parameters in TAddArgs and runs AddBody on
// the main thread, which answers through TAddOutcome. AddBody settles what kind of parent it has
// before creating anything, then applies name, parent and position in turn. A failed rename or
// move after creation becomes a warning, and the parent is read back at the end to decide between
// success and misplacement.
struct TAddArgs {
  std::string File, TypeName, ParentName, WantName;
  // Tell an omitted coordinate from an explicit 0, since X and Y hold 0 in both cases. Width and
  // height need no such flag, because their 0 is simply passed on to the designer.
  bool HasX = false, HasY = false;
  int32_t X = 0, Y = 0, W = 0, H = 0;
};

// The answer object of the body, or the error text (without "Error: "); IsErrorResult marks a misplacement.
struct TAddOutcome {
  // Counts only when HasJson is set; otherwise Error is the answer.
  rtl::TJson Json;
  bool HasJson = false;
  bool IsErrorResult = false;
  std::string Error;
};

// Two warnings "a" and "b" become "a; b"; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& AWarnings) {
  std::string s;
  for (const std::string& w : AWarnings) s += (s.empty() ? "" : "; ") + w;
  return s;
}

// Checks a class by building a throwaway instance without an owner, running AIs on it and freeing
// it. The class's constructor therefore runs once more than the form needs. AddBody calls this
// before creation, so a wrong class for a menu or page control is refused with the form untouched.
bool RegisteredAs(const std::string& ATypeName, bool (*AIs)(const vcl::TComponent*)) {
  vcl::TComponentFactory factory = vcl::GetClass(ATypeName);
  if (!factory) return true;  // nothing to check against; creation decides
  vcl::TComponent* probe = factory(nullptr);
  const bool is = AIs(probe);
  probe->Free();
  return is;
}

// What a registered class is when its instances are modules of their own: "a form", "a data module".
const char* ModuleKind(const std::string& ATypeName) {
  // Null is returned both for an unregistered class and for an ordinary component, so the caller
  // falls back to its general message in either case. The probe is freed before returning, which
  // is fine because the result points to a string literal.
  vcl::TComponentFactory factory = vcl::GetClass(ATypeName);
  if (!factory) return nullptr;
  vcl::TComponent* probe = factory(nullptr);
  const char* kind = dynamic_cast<vcl::TCustomForm*>(probe) ? "a form"
                     : dynamic_cast<vcl::TDataModule*>(probe) ? "a data module"
                                                              : nullptr;
  probe->Free();
  return kind;
}

// These two are plain functions so that they can be passed to RegisteredAs as its AIs pointer.
bool IsMenuItem(const vcl::TComponent* c) { return dynamic_cast<const vcl::TMenuItem*>(c) != nullptr; }
bool IsTabSheet(const vcl::TComponent* c) { return dynamic_cast<const vcl::TTabSheet*>(c) != nullptr; }

// Leaves either HasJson set with an answer in Json, or a reason in Error. Every return before
// CreateComponent leaves the form without a new component; after it, nothing here deletes the
// component again, even when the placement fails.
void AddBody(const TAddArgs& A, TAddOutcome& AOut) {
  IntfPtr<ota::IOTAModule> module;
  IntfPtr<ota::IOTAFormEditor> form;
  std::string error = GetFormEditorOrError(A.File, module, form, true);
  if (!error.empty()) {
    // Drops the 7 characters of "Error: ", because AddComponent puts that prefix in front of every
    // error text itself.
    AOut.Error = rtl::StartsStr("Error: ", error) ? error.substr(7) : error;
    return;
  }
  IntfPtr<ota::IOTAComponent> root = form->GetRootComponent();

  IntfPtr<ota::IOTAComponent> parent;
  vcl::TComponent* menuParent = nullptr;
  vcl::TPageControl* pageControl = nullptr;
  // At most one of these becomes true. They select the special attachment after creation, and both
  // stay false for an ordinary container or the root.
  bool menuParentFlag = false, pageParentFlag = false;
  if (!A.ParentName.empty()) {
    parent = form->FindComponent(A.ParentName);
    // The root is named like every other component in designer_get_components, but is no child of itself.
    if (!parent && root && root->GetComponentHandle() && rtl::SameText(root->GetComponentHandle()->Name(), A.ParentName))
      parent = root;
    if (!parent) {
      AOut.Error = "Parent not found: " + A.ParentName;
      return;
    }
    vcl::TComponent* obj = parent->GetComponentHandle();
    // Menus are handled before the window control test, because a TMenu or TMenuItem is no
    // TWinControl and would be turned away there.
    if (dynamic_cast<vcl::TMenu*>(obj) || dynamic_cast<vcl::TMenuItem*>(obj)) {
      if (!RegisteredAs(A.TypeName, IsMenuItem)) {
        AOut.Error = rtl::Format("\"%s\" is a menu - it hosts TMenuItem entries only, and \"%s\" is not one",
                                 A.ParentName, A.TypeName);
        return;
      }
      menuParent = obj;
      menuParentFlag = true;
    } else {
      auto* win = dynamic_cast<vcl::TWinControl*>(obj);
      if (!win) {
        AOut.Error = "Parent is not a visual container (cannot host child controls): " + A.ParentName;
        return;
      }
      // A page control gets its special route only when its style lacks csAcceptsControls. Any
      // other control without that style is refused, and one that has it is treated as an ordinary
      // container.
      if (!win->ControlStyle().Contains(vcl::csAcceptsControls)) {
        pageControl = dynamic_cast<vcl::TPageControl*>(win);
        if (!pageControl) {
          AOut.Error = "Parent does not accept child controls: " + A.ParentName;
          return;
        }
        if (!RegisteredAs(A.TypeName, IsTabSheet)) {
          AOut.Error = rtl::Format(
              "A TPageControl hosts TTabSheet pages only - \"%s\" is not one. To place it ON a page, pass that page "
              "as parentName.",
              A.TypeName);
          return;
        }
        pageParentFlag = true;
      }
    }
  } else {
    // Without a parentName the form itself is the container, and no type check is made on it.
    parent = root;
  }
  vcl::TComponent* parentObj = parent ? parent->GetComponentHandle() : nullptr;
  // Null when the parent is a menu or when the root is no window control; the reparenting and the
  // placement check below both depend on this.
  auto* windowParent = dynamic_cast<vcl::TWinControl*>(parentObj);

  // Menu entries and pages are created on the root first and attached to their menu or page
  // control further down; every other component is created directly in its parent.
  IntfPtr<ota::IOTAComponent> container = menuParentFlag || pageParentFlag ? root : parent;
  IntfPtr<ota::IOTAComponent> created = form->CreateComponent(container, A.TypeName, A.X, A.Y, A.W, A.H);
  if (!created) {
    // The designer places no form or data module on another module; say so rather than guess.
    if (const char* kind = ModuleKind(A.TypeName))
      AOut.Error = rtl::Format(
          "\"%s\" is %s - a module of its own, which cannot be placed on a form, frame or data module. Add it to "
          "the project as a unit of its own instead.",
          A.TypeName, kind);
    else
      AOut.Error = rtl::Format(
          "CreateComponent failed for type \"%s\" (unknown or not a registered design-time class?)", A.TypeName);
    return;
  }
  // The steps from here on work on the live object, so without it neither name, parent nor
  // position could be applied or verified.
  vcl::TComponent* comp = created->GetComponentHandle();
  if (!comp) {
    AOut.Error = rtl::Format(
        "Component of type \"%s\" was created but its object is not accessible - cannot verify name, parent or "
        "position",
        A.TypeName);
    return;
  }
  // Null for a non-visual component, which has an owner and design coordinates instead of a parent
  // and bounds. The branches below use it to tell the two kinds apart.
  auto* control = dynamic_cast<vcl::TControl*>(comp);
  std::vector<std::string> warnings;

  // The comparison ignores case, so a request that differs from the generated name only in case
  // changes nothing. SetName can throw, for example on a name that is already taken; the component
  // then keeps its generated name and the answer says so.
  if (!A.WantName.empty() && !rtl::SameText(A.WantName, comp->Name())) {
    try {
      comp->SetName(A.WantName);
    } catch (const std::exception& e) {
      warnings.push_back(
          rtl::Format("Requested name \"%s\" rejected (%s); kept auto-generated name", A.WantName, e.what()));
    }
  }
  // Read after the rename attempt, so later messages and the answer use the name the component
  // really has.
  const std::string name = comp->Name();

  // The first is set only when a move made here succeeded, the second only when a named parent
  // means nothing for a non-visual component.
  bool reparented = false, parentIgnored = false;
  if (menuParentFlag) {
    if (auto* item = dynamic_cast<vcl::TMenuItem*>(comp)) {
      try {
        // A TMenu keeps its top-level entries under its root item, so the entry goes to Items(); a
        // TMenuItem takes it directly as a submenu entry. The static_cast relies on the earlier
        // check that let only these two types become menuParent.
        if (auto* menu = dynamic_cast<vcl::TMenu*>(menuParent))
          menu->Items()->Add(item);
        else
          static_cast<vcl::TMenuItem*>(menuParent)->Add(item);
        reparented = true;
      } catch (const std::exception& e) {
        warnings.push_back(rtl::Format("Adding the entry to \"%s\" failed: %s", A.ParentName, e.what()));
      }
    } else {
      warnings.push_back(rtl::Format("\"%s\" is not a TMenuItem", A.TypeName));
    }
  } else if (pageParentFlag) {
    if (auto* sheet = dynamic_cast<vcl::TTabSheet*>(comp)) {
      try {
        // Assigning the page control is what makes the sheet one of its pages, with a page index.
        sheet->SetPageControl(pageControl);
        reparented = true;
      } catch (const std::exception& e) {
        warnings.push_back(rtl::Format("Inserting the page into \"%s\" failed: %s", pageControl->Name(), e.what()));
      }
    } else {
      warnings.push_back(
          rtl::Format("\"%s\" is not a TTabSheet - a TPageControl hosts TTabSheet pages only", A.TypeName));
    }
  } else if (control && windowParent && control->Parent() != windowParent) {
    try {
      // Reached only when the designer put the control somewhere other than the requested
      // container, so a correct placement is not reported as reparented.
      control->SetParent(windowParent);
      reparented = true;
    } catch (const std::exception& e) {
      warnings.push_back(rtl::Format("Reparenting to \"%s\" failed: %s", windowParent->Name(), e.what()));
    }
  } else if (!control && !A.ParentName.empty()) {
    parentIgnored = true;
  }

  // Runs after the parenting, because Left and Top are relative to the parent.
  if (A.HasX || A.HasY) {
    if (pageParentFlag) {
      warnings.push_back(
          rtl::Format("x/y do not apply to a page - its geometry belongs to \"%s\"", pageControl->Name()));
    } else if (control) {
      // Each axis is set on its own, so giving only x keeps the y that the designer chose.
      if (A.HasX) control->SetLeft(A.X);
      if (A.HasY) control->SetTop(A.Y);
    } else {
      // DesignInfo packs the icon position into one 32-bit value, x in the low 16 bits and y in
      // the high 16. With x 100 and y 50 the result is 0x00320064. Each mask keeps the half that
      // is not being set, and the unsigned type keeps the shift and the masks free of sign
      // effects.
      auto info = static_cast<uint32_t>(comp->DesignInfo());
      if (A.HasX) info = (info & 0xFFFF0000u) | (static_cast<uint32_t>(A.X) & 0xFFFFu);
      if (A.HasY) info = (info & 0xFFFFu) | (static_cast<uint32_t>(A.Y) << 16);
      comp->SetDesignInfo(static_cast<int32_t>(info));
    }
  }

  // The move was made directly on the object and not through the designer, so the designer is told
  // separately; either interface may be absent, in which case this step is skipped.
  if (reparented)
    if (IntfPtr<ota::INTAFormEditor> native = form.As<ota::INTAFormEditor>())
      if (IntfPtr<ota::IDesigner> designer = native->GetFormDesigner()) designer->Modified();
  // Done for every created component, since creation alone already changed the form.
  form->MarkModified();

  std::string actualParent;
  auto* item = dynamic_cast<vcl::TMenuItem*>(comp);
  if (menuParentFlag && item) {
    if (vcl::TMenuItem* up = item->Parent()) {
      auto* menu = dynamic_cast<vcl::TMenu*>(menuParent);
      // A top-level entry has the menu's root item as its parent, so the menu's own name is
      // reported; in a submenu it is the name of the parent entry. If the entry was never
      // attached, actualParent stays empty and the placement counts as failed.
      actualParent = menu && up == menu->Items() ? menu->Name() : up->Name();
    }
  } else if (control) {
    actualParent = control->Parent() ? control->Parent()->Name() : std::string();
  } else {
    // A non-visual component has no parent, so its owner stands in for one.
    actualParent = comp->Owner() ? comp->Owner()->Name() : std::string();
  }
  const std::string requestedParent =
      menuParentFlag ? menuParent->Name() : (windowParent ? windowParent->Name() : std::string());
  // A non-visual component outside a menu counts as placed wherever it is, and so does anything
  // without a named container to compare with. Menu entries and controls must be found in the
  // requested parent; a control meant for Panel1 that reports Form1 is a misplacement.
  const bool placed =
      (!control && !menuParentFlag) || requestedParent.empty() || rtl::SameText(actualParent, requestedParent);

  if (parentIgnored)
    warnings.push_back(rtl::Format("parentName \"%s\" does not apply to the non-visual component \"%s\" - it belongs to %s",
                                   A.ParentName, name, comp->Owner() ? comp->Owner()->Name() : std::string()));
  if (control && control->Parent()) {
    const vcl::TWinControl* p = control->Parent();
    // Warns only when nothing of the control can show. In a client area 300 wide, Left 300 is
    // outside and so is Left -75 with width 75, while Left 299 still shows one pixel and passes.
    if (control->Left() >= p->ClientWidth() || control->Top() >= p->ClientHeight() ||
        control->Left() + control->Width() <= 0 || control->Top() + control->Height() <= 0)
      warnings.push_back(rtl::Format(
          "Component lies outside the client area of \"%s\" (%dx%d) and is clipped - set x/y (and width/height) to "
          "place it",
          p->Name(), p->ClientWidth(), p->ClientHeight()));
  }

  rtl::TJson json = rtl::TJson::object();
  if (!placed) {
    json["error"] = rtl::Format("Component \"%s\" was created but could not be placed in \"%s\" - %s.", name,
                                requestedParent,
                                actualParent.empty() ? std::string("it has no parent at all")
                                                     : "it is in \"" + actualParent + "\"");
    json["name"] = name;
    json["type"] = created->GetComponentType();
    // Both names are sent so the caller can see where the component went; it still exists at this
    // point.
    json["requestedParent"] = requestedParent;
    json["actualParent"] = actualParent;
    json["hint"] = rtl::Format(
        "The component still exists. Remove it with designer_delete_component(file, \"%s\") before retrying.", name);
    if (!warnings.empty()) json["warning"] = Joined(warnings);
    // Makes the JSON answer an error result while keeping its details, unlike Error, which would
    // send plain text only.
    AOut.IsErrorResult = true;
  } else {
    json["success"] = true;
    json["name"] = name;
    json["type"] = created->GetComponentType();
    json["parent"] = actualParent;
    // Depends on the created object and not on the parent route, as does menuIndex below.
    if (auto* sheet = dynamic_cast<vcl::TTabSheet*>(comp)) json["pageIndex"] = sheet->PageIndex();
    if (item) json["menuIndex"] = item->MenuIndex();
    if (reparented) json["reparented"] = true;
    if (parentIgnored) {
      json["parentRequested"] = A.ParentName;
      json["parentIgnored"] = true;
    }
    if (control) {
      // Read from the control and not from the arguments, so the answer shows any adjustment that
      // the control or designer made.
      json["left"] = control->Left();
      json["top"] = control->Top();
      json["width"] = control->Width();
      json["height"] = control->Height();
    } else {
      // Unpacks the same two halves as above: 0x00320064 gives left 100 and top 50.
      const auto info = static_cast<uint32_t>(comp->DesignInfo());
      json["left"] = info & 0xFFFFu;
      json["top"] = info >> 16;
    }
    if (!warnings.empty()) json["warning"] = Joined(warnings);
  }
  AOut.Json = std::move(json);
  // Set last, so an exception on the way here leaves no half-built answer marked as valid.
  AOut.HasJson = true;
}

// Reads and trims the parameters, refuses an empty typeName before going to the main thread, and
// turns the outcome of AddBody into the tool result.
TMcpToolResult AddComponent(const std::string&, const std::string&) {
  TIdeLockScope lock("designer_add_component");
  TAddArgs a;
  a.TypeName = rtl::Trim(GetParamStr("typeName"));
  a.ParentName = rtl::Trim(GetParamStr("parentName"));
  a.WantName = rtl::Trim(GetParamStr("name"));
  // Decided from the text, before the conversion to a number loses the difference between an
  // omitted x and 0.
  a.HasX = !rtl::Trim(GetParamStr("x")).empty();
  a.HasY = !rtl::Trim(GetParamStr("y")).empty();
  // Positions may be negative, while width and height below start at 0, which leaves the size to
  // the component.
  a.X = GetParamInt("x", 0, -vcl::kMaxCoordinate, vcl::kMaxCoordinate);
  a.Y = GetParamInt("y", 0, -vcl::kMaxCoordinate, vcl::kMaxCoordinate);
  a.W = GetParamInt("width", 0, 0, vcl::kMaxCoordinate);
  a.H = GetParamInt("height", 0, 0, vcl::kMaxCoordinate);
  a.File = rtl::Trim(GetParamStr("file"));
  if (a.TypeName.empty()) return ToolErrorResult("Error: typeName is required");
  // The arguments are captured by reference; the call hands back the lambda's result, so they live
  // until it has finished.
  return RunOnMainThread([&a]() -> TMcpToolResult {
    TAddOutcome out;
    try {
      AddBody(a, out);
    } catch (const std::exception& e) {
      // Turns an exception from AddBody into a plain error text, so it does not leave the lambda.
      out.HasJson = false;
      out.Error = e.what();
    }
    if (!out.HasJson) return ToolErrorResult("Error: " + out.Error);
    TMcpToolResult r(rtl::JsonToString(out.Json));
    // True for a misplacement, where the JSON answer is sent but the call still counts as failed.
    r.IsError = out.IsErrorResult;
    return r;
  });
}

}  // namespace

// Fills the registry entry in place and connects it to AddComponent. The parameter names here must
// match the strings that AddComponent reads.
void RegisterDesignerAddComponent(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_add_component";
  def.Description =
      "Adds a component to the form given by the \"file\" parameter natively through IOTAFormEditor.CreateComponent "
      "- the DFM text is not edited (unlike designer_set_dfm_text), and the form's unit gets the component's field "
      "in its class declaration. typeName is the component class (e.g. TButton, TPanel, TTimer) and must be a "
      "registered design-time component. parentName names the container (default: the form itself), which must "
      "accept child controls. A TPageControl hosts TTabSheet PAGES: with the page control as parentName and "
      "TTabSheet as typeName the sheet is inserted as a page through TTabSheet.PageControl, the route the designer "
      "takes for a new page; the answer carries pageIndex, x/y become a warning, and the page gets its caption "
      "afterwards through designer_set_property. Menus work the same way: a TMainMenu or TPopupMenu (or another "
      "TMenuItem, for a submenu) as parentName and TMenuItem as typeName; the answer carries menuIndex, and a menu "
      "entry keeps a name so that its Caption, ShortCut and OnClick are set normally afterwards. TCollection "
      "contents are not components - use designer_add_collection_item for them. Non-visual components (TTimer, "
      "...) are owned by the form regardless. name, x, y, width and height are optional: x/y are applied exactly "
      "(Left/Top are set after creation - the designer's own placement ignores X/Y when width/height are 0 and "
      "grid-snaps them otherwise); omitted, they leave the placement to the designer; for a non-visual component "
      "they position its design icon. The form must be open in the designer. Returns the created component "
      "(name/type) and its actual left/top/width/height. The parent is READ BACK from the form, not echoed from "
      "parentName: the container is enforced after creation and verified, and reparented:true says the correction "
      "was needed. A component that ends up elsewhere is an error (isError) naming the actual parent - the "
      "component is NOT removed, delete it with designer_delete_component before retrying. For a non-visual "
      "component parentName cannot apply: the answer carries parentIgnored:true plus a warning. A component outside "
      "its parent's client area is reported as a warning (it is clipped and invisible). The component's declaring "
      "unit is added to the form's uses clause by the IDE only when the module is saved (editor_save_current_file / "
      "editor_save_all), so save a form built through these tools before project_compile - an undeclared-"
      "identifier error before saving is expected.";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the designer). Required - the component is "
               "added to THIS form regardless of which editor is active.",
               mptString, true);
  // Required here as well as checked after trimming in AddComponent, so a value of blanks only is
  // refused too.
  def.AddParam("typeName", "Component class name, e.g. \"TButton\", \"TPanel\", \"TTimer\".", mptString, true);
  def.AddParam("parentName", "Name of the parent container component. If empty, the form (root) is used.", mptString,
               false);
  def.AddParam("name", "Desired component name. If empty, the IDE auto-generates one.", mptString, false);
  def.AddParam("x", "Left position in the designer (exact, no grid snap). Omit to let the designer choose.",
               mptInteger, false);
  def.AddParam("y", "Top position in the designer (exact, no grid snap). Omit to let the designer choose.",
               mptInteger, false);
  def.AddParam("width", "Width (default 0 = component default).", mptInteger, false);
  def.AddParam("height", "Height (default 0 = component default).", mptInteger, false);
  def.Func = AddComponent;
}

}  // namespace zant::mcp
