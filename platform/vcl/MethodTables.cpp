// The method tables of the headless VCL's classes, as the run-time type information of the real VCL lists them
// (the methods the suite's tools meet; parameter counts as declared).
#include "vcl/MethodTables.h"

#include <algorithm>
#include <mutex>

#include "vcl/ActnList.h"
#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace vcl {
namespace {

// Answers which methods an object's class and its ancestors have, from hand-written tables rather
// than from the compiler's type information. Each table pairs a class name and a method list with
// a test that tells whether an object is an instance. RegisterMethodTable appends table pointers
// to one process-wide list; TablesOf adds the built-in tables on its first call, picks those whose
// test accepts the object and reverses them. MethodTableClasses and GetMethodList then turn that
// selection into names or into one joined method list. The order of registration therefore decides
// the order of every answer.
struct TRegistry {
  // Guards Tables in both RegisterMethodTable and TablesOf. A std::mutex is not recursive, so code
  // that holds it must not call either of them.
  std::mutex Lock;
  std::vector<const TMethodTable*> Tables;  // in registration order: ancestors before descendants
};

// The registry is a local static, built on the first call, so a table registered from a static
// initializer in another source file still finds it constructed.
TRegistry& Registry() {
  static TRegistry r;
  return r;
}

using M = TMethodInfo;

// Entries are positional: name, kind, visibility, parameter count. The test also accepts objects
// of descendant classes, which is how one object collects the tables of its whole ancestry.
const TMethodTable kObject{"TObject", &IsInstanceOf<TObject>,
                           {M{"Create", mkConstructor, mvPublic, 0}, M{"Free", mkProcedure, mvPublic, 0},
                            M{"DisposeOf", mkProcedure, mvPublic, 0}, M{"ClassName", mkClassFunction, mvPublic, 0},
                            M{"ClassType", mkFunction, mvPublic, 0}, M{"InheritsFrom", mkClassFunction, mvPublic, 1},
                            M{"AfterConstruction", mkProcedure, mvPublic, 0},
                            M{"BeforeDestruction", mkProcedure, mvPublic, 0}, M{"Equals", mkFunction, mvPublic, 1},
                            M{"GetHashCode", mkFunction, mvPublic, 0}, M{"ToString", mkFunction, mvPublic, 0},
                            M{"Destroy", mkDestructor, mvPublic, 0}}};
const TMethodTable kPersistent{"TPersistent", &IsInstanceOf<TPersistent>,
                               {M{"AssignTo", mkProcedure, mvProtected, 1}, M{"Assign", mkProcedure, mvPublic, 1},
                                M{"GetNamePath", mkFunction, mvPublic, 0}, M{"Destroy", mkDestructor, mvPublic, 0}}};
// A method that a class declares again is listed again: Create has one parameter here and none in
// the TObject table, and a component's list contains both entries.
const TMethodTable kComponent{
    "TComponent", &IsInstanceOf<TComponent>,
    {M{"Loaded", mkProcedure, mvProtected, 0}, M{"Notification", mkProcedure, mvProtected, 2},
     M{"SetName", mkProcedure, mvProtected, 1}, M{"ValidateRename", mkProcedure, mvProtected, 3},
     M{"Create", mkConstructor, mvPublic, 1}, M{"Destroy", mkDestructor, mvPublic, 0},
     M{"DestroyComponents", mkProcedure, mvPublic, 0}, M{"Destroying", mkProcedure, mvPublic, 0},
     M{"FindComponent", mkFunction, mvPublic, 1}, M{"FreeNotification", mkProcedure, mvPublic, 1},
     M{"RemoveFreeNotification", mkProcedure, mvPublic, 1}, M{"InsertComponent", mkProcedure, mvPublic, 1},
     M{"RemoveComponent", mkProcedure, mvPublic, 1}, M{"GetNamePath", mkFunction, mvPublic, 0}}};
// Click is protected here but public in the TButton table. A button's list holds both, with the
// public entry first because TButton is registered later.
const TMethodTable kControl{
    "TControl", &IsInstanceOf<TControl>,
    {M{"Click", mkProcedure, mvProtected, 0}, M{"DblClick", mkProcedure, mvProtected, 0},
     M{"Paint", mkProcedure, mvProtected, 0}, M{"WndProc", mkProcedure, mvProtected, 1},
     M{"Create", mkConstructor, mvPublic, 1}, M{"Destroy", mkDestructor, mvPublic, 0},
     M{"BringToFront", mkProcedure, mvPublic, 0}, M{"SendToBack", mkProcedure, mvPublic, 0},
     M{"ClientToScreen", mkFunction, mvPublic, 1}, M{"ScreenToClient", mkFunction, mvPublic, 1},
     M{"Hide", mkProcedure, mvPublic, 0}, M{"Show", mkProcedure, mvPublic, 0},
     M{"Invalidate", mkProcedure, mvPublic, 0}, M{"Refresh", mkProcedure, mvPublic, 0},
     M{"Repaint", mkProcedure, mvPublic, 0}, M{"Update", mkProcedure, mvPublic, 0},
     M{"Perform", mkFunction, mvPublic, 3}, M{"SetBounds", mkProcedure, mvPublic, 4},
     M{"GetTextBuf", mkFunction, mvPublic, 2}, M{"SetTextBuf", mkProcedure, mvPublic, 1}}};
const TMethodTable kWinControl{
    "TWinControl", &IsInstanceOf<TWinControl>,
    {M{"CreateParams", mkProcedure, mvProtected, 1}, M{"CreateWnd", mkProcedure, mvProtected, 0},
     M{"DestroyWnd", mkProcedure, mvProtected, 0}, M{"KeyDown", mkProcedure, mvProtected, 2},
     M{"Create", mkConstructor, mvPublic, 1}, M{"Destroy", mkDestructor, mvPublic, 0},
     M{"CanFocus", mkFunction, mvPublic, 0}, M{"ContainsControl", mkFunction, mvPublic, 1},
     M{"ControlAtPos", mkFunction, mvPublic, 3}, M{"Focused", mkFunction, mvPublic, 0},
     M{"HandleAllocated", mkFunction, mvPublic, 0}, M{"HandleNeeded", mkProcedure, mvPublic, 0},
     M{"InsertControl", mkProcedure, mvPublic, 1}, M{"RemoveControl", mkProcedure, mvPublic, 1},
     M{"SetFocus", mkProcedure, mvPublic, 0}, M{"FindChildControl", mkFunction, mvPublic, 1}}};
const TMethodTable kCustomForm{
    "TCustomForm", &IsInstanceOf<TCustomForm>,
    {M{"DoCreate", mkProcedure, mvProtected, 0}, M{"DoClose", mkProcedure, mvProtected, 1},
     M{"Create", mkConstructor, mvPublic, 1}, M{"CreateNew", mkConstructor, mvPublic, 2},
     M{"Destroy", mkDestructor, mvPublic, 0}, M{"Close", mkProcedure, mvPublic, 0},
     M{"CloseQuery", mkFunction, mvPublic, 0}, M{"Release", mkProcedure, mvPublic, 0},
     M{"SetFocusedControl", mkFunction, mvPublic, 1}, M{"Show", mkProcedure, mvPublic, 0},
     M{"ShowModal", mkFunction, mvPublic, 0}}};
const TMethodTable kButton{"TButton", &IsInstanceOf<TButton>,
                           {M{"CreateParams", mkProcedure, mvProtected, 1}, M{"Create", mkConstructor, mvPublic, 1},
                            M{"Click", mkProcedure, mvPublic, 0}}};
const TMethodTable kCheckBox{"TCustomCheckBox", &IsInstanceOf<TCustomCheckBox>,
                             {M{"Toggle", mkProcedure, mvProtected, 0}, M{"Create", mkConstructor, mvPublic, 1},
                              M{"GetChecked", mkFunction, mvProtected, 0},
                              M{"SetChecked", mkProcedure, mvProtected, 1}}};
// The reported name differs from the C++ class tested: a TTreeView is listed under the name
// TCustomTreeView.
const TMethodTable kTreeView{"TCustomTreeView", &IsInstanceOf<TTreeView>,
                             {M{"Create", mkConstructor, mvPublic, 1}, M{"Destroy", mkDestructor, mvPublic, 0},
                              M{"AlphaSort", mkFunction, mvPublic, 1}, M{"FullCollapse", mkProcedure, mvPublic, 0},
                              M{"FullExpand", mkProcedure, mvPublic, 0}, M{"GetNodeAt", mkFunction, mvPublic, 2},
                              M{"IsEditing", mkFunction, mvPublic, 0}, M{"Select", mkProcedure, mvPublic, 2}}};
const TMethodTable kMenuItem{"TMenuItem", &IsInstanceOf<TMenuItem>,
                             {M{"Create", mkConstructor, mvPublic, 1}, M{"Destroy", mkDestructor, mvPublic, 0},
                              M{"Add", mkProcedure, mvPublic, 1}, M{"Clear", mkProcedure, mvPublic, 0},
                              M{"Click", mkProcedure, mvPublic, 0}, M{"Delete", mkProcedure, mvPublic, 1},
                              M{"Find", mkFunction, mvPublic, 1}, M{"IndexOf", mkFunction, mvPublic, 1},
                              M{"Insert", mkProcedure, mvPublic, 2}, M{"Remove", mkProcedure, mvPublic, 1}}};
// The entries are descriptive data and nothing is called through them, so a name here need not
// match a C++ member: FindItem is listed, while TMenu declares FindItemByHotkey.
const TMethodTable kMenu{"TMenu", &IsInstanceOf<TMenu>,
                         {M{"Create", mkConstructor, mvPublic, 1}, M{"Destroy", mkDestructor, mvPublic, 0},
                          M{"FindItem", mkFunction, mvPublic, 2}, M{"IsShortCut", mkFunction, mvPublic, 1}}};
const TMethodTable kPopupMenu{"TPopupMenu", &IsInstanceOf<TPopupMenu>,
                              {M{"Create", mkConstructor, mvPublic, 1}, M{"Popup", mkProcedure, mvPublic, 2}}};
const TMethodTable kContainedAction{"TContainedAction", &IsInstanceOf<TContainedAction>,
                                    {M{"Execute", mkFunction, mvPublic, 0}, M{"Update", mkFunction, mvPublic, 0},
                                     M{"GetParentComponent", mkFunction, mvPublic, 0}}};
const TMethodTable kCustomAction{"TCustomAction", &IsInstanceOf<TCustomAction>,
                                 {M{"Create", mkConstructor, mvPublic, 1}, M{"Destroy", mkDestructor, mvPublic, 0},
                                  M{"DoHint", mkFunction, mvPublic, 1}, M{"Execute", mkFunction, mvPublic, 0}}};

// The headless VCL's own tables, registered before any caller can ask.
struct TBuiltIn {
  // The sequence matters, because TablesOf reverses it instead of working out the inheritance. A
  // new table must come after those of its ancestors, as kPopupMenu comes after kMenu and
  // kCustomAction after kContainedAction.
  TBuiltIn() {
    for (const TMethodTable* t : {&kObject, &kPersistent, &kComponent, &kControl, &kWinControl, &kCustomForm, &kButton,
                                  &kCheckBox, &kTreeView, &kMenuItem, &kMenu, &kPopupMenu, &kContainedAction,
                                  &kCustomAction})
      RegisterMethodTable(t);
  }
};

std::vector<const TMethodTable*> TablesOf(const TObject* obj) {
  // Built once, on the first call, and before the lock below is taken: its constructor calls
  // RegisterMethodTable, which locks the same mutex and would deadlock if this function already
  // held it.
  static TBuiltIn builtIn;
  std::vector<const TMethodTable*> found;
  if (!obj) return found;
  TRegistry& r = Registry();
  std::lock_guard guard(r.Lock);
  // Every table is tested, with no stop at the first match, since each ancestor's table matches
  // too. With the built-in tables a TPopupMenu matches TObject, TPersistent, TComponent, TMenu and
  // TPopupMenu in that order, and the reversal puts TPopupMenu first. A TMainMenu has no built-in
  // table of its own, so its answer starts at TMenu.
  for (const TMethodTable* t : r.Tables)
    if (t->IsInstance(obj)) found.push_back(t);
  std::reverse(found.begin(), found.end());
  // The result holds pointers that callers read after the lock is released, so a registered table
  // must stay alive and unchanged.
  return found;
}

}  // namespace

// The enumerator's value is the index, so kNames must keep the order of TMethodKind: mkFunction is
// 1 and gives the second string. A new kind needs its string at the same position; the index is
// not range-checked.
std::string MethodKindName(TMethodKind kind) {
  static const char* const kNames[] = {"mkProcedure",      "mkFunction",         "mkConstructor",
                                       "mkDestructor",     "mkClassProcedure",   "mkClassFunction",
                                       "mkClassConstructor", "mkClassDestructor", "mkOperatorOverload",
                                       "mkSafeProcedure",  "mkSafeFunction"};
  return kNames[static_cast<size_t>(kind)];
}

// Indexed like MethodKindName, so the strings follow the order of TMemberVisibility: mvPublic is 2
// and gives the third.
std::string MemberVisibilityName(TMemberVisibility visibility) {
  static const char* const kNames[] = {"mvPrivate", "mvProtected", "mvPublic", "mvPublished"};
  return kNames[static_cast<size_t>(visibility)];
}

// Ignores nullptr and a table already present, so registering twice is harmless. Duplicates are
// recognised by address and not by ClassName: two separate tables with the same name are both kept
// and both reported.
void RegisterMethodTable(const TMethodTable* table) {
  if (!table) return;
  TRegistry& r = Registry();
  std::lock_guard guard(r.Lock);
  if (std::find(r.Tables.begin(), r.Tables.end(), table) == r.Tables.end()) r.Tables.push_back(table);
}

std::vector<std::string> MethodTableClasses(const TObject* obj) {
  std::vector<std::string> names;
  for (const TMethodTable* t : TablesOf(obj)) names.push_back(t->ClassName);
  return names;
}

// Joins the lists without removing repeats, so an overridden method appears once for each table
// that names it. A caller looking for a method by name has to expect several hits, possibly with
// different visibility or parameter counts.
std::vector<TMethodInfo> GetMethodList(const TObject* obj) {
  std::vector<TMethodInfo> methods;
  for (const TMethodTable* t : TablesOf(obj)) methods.insert(methods.end(), t->Methods.begin(), t->Methods.end());
  return methods;
}

}  // namespace vcl
