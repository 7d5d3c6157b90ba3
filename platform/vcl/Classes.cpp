// The component object model and the published-property tables.
#include "vcl/Classes.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vcl {

namespace {

// Only the ASCII letters are folded, whatever the locale; other bytes, including those of UTF-8
// sequences, must match exactly.
bool SameTextAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string Demangled(const std::type_info& type) {
  static std::mutex lock;
  // Keyed by a copy of the mangled name: a type_info of a package or plug-in that was unloaded since must not
  // be touched again.
  static std::unordered_map<std::string, std::string> cache;
  // One lock covers lookup and insertion, since ClassName may be called from several threads.
  std::lock_guard guard(lock);
  const std::string mangled = type.name();
  auto it = cache.find(mangled);
  if (it != cache.end()) return it->second;
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. If it fails, the
  // mangled name is used as it is.
  std::unique_ptr<char, void (*)(void*)> full(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && full ? full.get() : type.name();
  // Strip namespaces but keep template arguments intact.
  size_t angle = name.find('<');
  // The search for the last scope mark stops at the first '<'. For "vcl::TList<std::string>" it
  // finds the mark at 3 and gives "TList<std::string>"; an unlimited search would leave "string>".
  size_t scope = name.rfind("::", angle == std::string::npos ? std::string::npos : angle);
  if (scope != std::string::npos) name = name.substr(scope + 2);
  cache.emplace(mangled, name);
  return name;
}

}  // namespace

TObject::~TObject() = default;

// typeid looks at the dynamic type, so a descendant gets its own name. While a constructor or
// destructor runs, it is the class whose constructor or destructor is running.
std::string TObject::ClassName() const { return Demangled(typeid(*this)); }

void TObject::Free() {
  // This runs while the object is still whole, so virtual calls made from it reach the
  // descendant's overrides; in the destructor of a base class they no longer would.
  BeforeDestruction();
  delete this;
}

// ---- TPersistent ---------------------------------------------------------------------------------------

TPersistent::~TPersistent() = default;

// A class that cannot copy from the source ends up here, and the source is then asked to copy
// itself into this object through AssignTo. If it cannot either, the base AssignTo raises the
// error. A null source raises it directly, with "nil" as the source name.
void TPersistent::Assign(const TPersistent* source) {
  if (source) {
    source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

// The error is raised on dest, so that the message names dest as the target and this object as the
// source.
void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  std::string from = source ? source->ClassName() : "nil";
  throw rtl::EConvertError("Cannot assign a " + from + " to a " + ClassName());
}

// ---- TComponent ----------------------------------------------------------------------------------------

bool IsValidIdent(const std::string& ident) {
  if (ident.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  // The first character may not be a digit: "Button1" passes, while "1Button" and "My Button"
  // fail.
  if (!alpha(ident[0])) return false;
  return std::all_of(ident.begin() + 1, ident.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

TComponent::TComponent(TComponent* owner) {
  // The owner's Notification with opInsert runs from here, before the constructors of descendants.
  // An override may keep the pointer but must not use the component as its final class yet.
  if (owner) owner->InsertComponent(this);
}

void TComponent::BeforeDestruction() {
  // Free comes through here, so the whole tree is marked csDestroying before the first destructor
  // runs. The destructor repeats the test for components deleted without Free.
  if (!FComponentState.Contains(csDestroying)) Destroying();
}

TComponent::~TComponent() {
  if (!FComponentState.Contains(csDestroying)) Destroying();
  // Watchers first, so that they drop their references before anything else goes.
  while (!FFreeNotifies.empty()) {
    // FreeNotification links both components to each other, so the link is cut on both sides
    // before the watcher is told. The list is read afresh on each pass because a handler may
    // change it.
    TComponent* watcher = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    auto& back = watcher->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    // The descendant parts of this object are already gone, so a watcher can compare the pointer
    // and drop it but not call into the derived class.
    watcher->Notification(this, opRemove);
  }
  DestroyComponents();
  // Owned components are gone by now. When the owner itself is freeing this component,
  // DestroyComponents has already cleared FOwner and this step is skipped.
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::Destroying() {
  if (FComponentState.Contains(csDestroying)) return;
  // The flag is set before descending, so a repeated call on the same component stops at the test
  // above.
  FComponentState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FComponents[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Components may be unnamed, so an empty name would otherwise match the first of them.
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameTextAscii(c->FName, name)) return c;
  return nullptr;
}

void TComponent::SetName(const std::string& name) {
  // This comparison respects case, while ValidateRename ignores it. Renaming "button1" to
  // "Button1" thus gets past here and needs no duplicate check. Since both checks throw before
  // ChangeName, a rejected name leaves the old one in place.
  if (name == FName) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("'" + name + "' is not a valid component name");
  if (FOwner)
    FOwner->ValidateRename(this, FName, name);
  else
    ValidateRename(nullptr, FName, name);
  ChangeName(name);
}

void TComponent::ValidateRename(TComponent* component, const std::string& curName, const std::string& newName) {
  // Without an owner SetName passes a null component, and the duplicate check is skipped because
  // there are no siblings to clash with.
  if (component && !SameTextAscii(curName, newName)) {
    if (TComponent* other = FindComponent(newName); other && other != component)
      throw EComponentError("A component named " + newName + " already exists");
  }
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component) return;
  // The name is checked against the new owner's components before the old owner lets go, so a
  // clash throws with the ownership unchanged.
  if (!component->FName.empty()) ValidateRename(component, "", component->FName);
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  Insert(component);
  // The component is already in FComponents, so the broadcast reaches it too.
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->FOwner != this) return;
  // The notice goes out before the component leaves the list, while its owner link still holds.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  FComponents.push_back(component);
  component->FOwner = this;
}

// Only the link is cut and no one is notified; RemoveComponent is the variant that tells the tree.
void TComponent::Remove(TComponent* component) {
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
  component->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Last first, as Delphi does; each one removes itself from the list while it is destroyed.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // Detaching first guarantees that the loop ends, and the child's destructor finds no owner to
    // call back. The child's removal is therefore not broadcast through this component; watchers
    // set up with FreeNotification are still told.
    Remove(c);
    c->Free();
  }
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // A component that leaves the tree is also dropped from the watchers of each component the
  // broadcast reaches. Overrides must call the inherited method, or neither this nor the
  // forwarding to owned components happens.
  if (operation == opRemove && component) RemoveNotification(component);
  // A copy: handlers may free siblings.
  std::vector<TComponent*> owned = FComponents;
  for (TComponent* c : owned) {
    // The pointer is compared with the live list before it is used, since a handler may have freed
    // the component after the copy was made.
    if (std::find(FComponents.begin(), FComponents.end(), c) == FComponents.end()) continue;
    c->Notification(component, operation);
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
    FFreeNotifies.push_back(component);
  auto& back = component->FFreeNotifies;
  // The link is kept on both sides so that whichever component dies first can remove itself from
  // the other's list. The searches prevent double entries, which would cause repeated notices.
  if (std::find(back.begin(), back.end(), this) == back.end()) back.push_back(this);
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  SetComponentStateFlag(csDesigning, value);
  if (setChildren)
    for (TComponent* c : FComponents) c->SetDesigning(value, true);
}

void TComponent::BeginLoading() {
  FComponentState.Include(csLoading);
  for (TComponent* c : FComponents) c->BeginLoading();
}

void TComponent::EndLoading() {
  // A component that is not loading stops the descent, so a second EndLoading does not call Loaded
  // again.
  if (!FComponentState.Contains(csLoading)) return;
  // The flag is cleared before Loaded, so overrides of Loaded see a component that has finished
  // loading. An owner's Loaded runs before those of its components.
  FComponentState.Exclude(csLoading);
  Loaded();
  // The copy is taken after Loaded and protects the loop when a child's Loaded adds components to
  // this owner.
  std::vector<TComponent*> owned = FComponents;
  for (TComponent* c : owned) c->EndLoading();
}

void TComponent::Loaded() {}

void TComponent::SetComponentStateFlag(TComponentStateFlag flag, bool on) {
  if (on)
    FComponentState.Include(flag);
  else
    FComponentState.Exclude(flag);
}

// ---- property tables -----------------------------------------------------------------------------------

namespace {

struct TTableRegistry {
  std::mutex Lock;
  std::vector<const TPropertyTable*> Tables;
  // Keyed by a copy of the mangled class name: type_info of an unloaded module must not be touched again.
  std::unordered_map<std::string, const TPropertyTable*> Cache;
};

TTableRegistry& Registry() {
  static TTableRegistry* registry = new TTableRegistry;  // outlives every static table
  return *registry;
}

}  // namespace

TPropertyTable::TPropertyTable(std::string className, ParentFn parent, IsInstanceFn isInstance,
                               std::vector<TPropInfo> props)
    : FClassName(std::move(className)), FParent(parent), FIsInstance(isInstance), FProps(std::move(props)) {
  auto& reg = Registry();
  std::lock_guard guard(reg.Lock);
  reg.Tables.push_back(this);
  // A new table may be a closer match for classes looked up earlier, so the cached answers are
  // discarded.
  reg.Cache.clear();
}

TPropertyTable::~TPropertyTable() {
  // Tables of a package or plug-in go when it is unloaded.
  auto& reg = Registry();
  std::lock_guard guard(reg.Lock);
  reg.Tables.erase(std::remove(reg.Tables.begin(), reg.Tables.end(), this), reg.Tables.end());
  // Cached entries may point to this table and would dangle once it is gone.
  reg.Cache.clear();
}

// The depth is the number of ancestor tables: 0 for TComponent's table and 1 for TCustomAction's,
// whose parent it is.
int TPropertyTable::Depth() const {
  int depth = 0;
  for (const TPropertyTable* p = Parent(); p; p = p->Parent()) ++depth;
  return depth;
}

const TPropertyTable* PropertyTableOf(const TObject* obj) {
  if (!obj) return nullptr;
  auto& reg = Registry();
  std::lock_guard guard(reg.Lock);
  const std::string key = typeid(*obj).name();
  if (auto it = reg.Cache.find(key); it != reg.Cache.end()) return it->second;
  const TPropertyTable* best = nullptr;
  int bestDepth = -1;
  // Several tables can accept one object: a TBitBtn is also a TComponent. The one with the most
  // ancestors is the most derived and wins; at equal depth the table registered first stays.
  for (const TPropertyTable* t : reg.Tables) {
    if (!t->IsInstance(obj)) continue;
    int d = t->Depth();
    if (d > bestDepth) {
      best = t;
      bestDepth = d;
    }
  }
  // A null result is cached as well, so a class without a table is searched for once until the
  // registry changes.
  reg.Cache.emplace(key, best);
  return best;
}

std::vector<const TPropInfo*> GetPropList(const TObject* obj) {
  std::vector<const TPropertyTable*> chain;
  for (const TPropertyTable* t = PropertyTableOf(obj); t; t = t->Parent()) chain.push_back(t);
  std::vector<const TPropInfo*> result;
  // The chain was collected from the class up to its root, so walking it backwards lists inherited
  // properties first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const TPropInfo& p : (*it)->Own()) {
      auto same = std::find_if(result.begin(), result.end(),
                               [&](const TPropInfo* q) { return SameTextAscii(q->Name, p.Name); });
      // A redeclared property replaces the inherited entry but keeps its position. If the ancestor
      // lists Name and Tag and a descendant redeclares Tag, the result is Name, then the
      // descendant's Tag.
      if (same != result.end())
        *same = &p;
      else
        result.push_back(&p);
    }
  }
  return result;
}

const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name) {
  // The search starts at the most derived table, so a redeclaration hides the inherited property,
  // just as in GetPropList. A null object has no table and yields nullptr.
  for (const TPropertyTable* t = PropertyTableOf(obj); t; t = t->Parent())
    for (const TPropInfo& p : t->Own())
      if (SameTextAscii(p.Name, name)) return &p;
  return nullptr;
}

bool IsPublishedProp(const TObject* obj, const std::string& name) { return GetPropInfo(obj, name) != nullptr; }

namespace {

// The returned reference points into the table itself and is valid as long as that table exists.
const TPropInfo& NeedProp(const TObject* obj, const std::string& name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p) throw EPropertyError("Property " + name + " does not exist");
  return *p;
}

bool ValueFits(const TPropInfo& p, const TPropValue& v) {
  switch (p.Kind) {
    case tkInteger: case tkInt64: case tkEnumeration: case tkSet: return std::holds_alternative<int64_t>(v);
    // Integers are accepted for floating-point properties; SetPropValue converts them before
    // calling the setter.
    case tkFloat: return std::holds_alternative<double>(v) || std::holds_alternative<int64_t>(v);
    case tkString: return std::holds_alternative<std::string>(v);
    case tkClass:
      return p.TypeName == "TStrings" ? std::holds_alternative<rtl::TStrings*>(v) : std::holds_alternative<TObject*>(v);
    case tkMethod: return false;
  }
  return false;
}

}  // namespace

TPropValue GetPropValue(TObject* obj, const std::string& name) {
  const TPropInfo& p = NeedProp(obj, name);
  if (!p.Get) throw EPropertyError("Property " + p.Name + " cannot be read");
  return p.Get(obj);
}

void SetPropValue(TObject* obj, const std::string& name, const TPropValue& value) {
  const TPropInfo& p = NeedProp(obj, name);
  if (!p.Set) throw EPropertyError("Property " + p.Name + " is read-only");
  if (!ValueFits(p, value)) throw rtl::EConvertError("Invalid property value for " + p.Name);
  if (p.Kind == tkFloat && std::holds_alternative<int64_t>(value)) {
    // The setter of a tkFloat property always receives a double, so 3 arrives as 3.0.
    p.Set(obj, static_cast<double>(std::get<int64_t>(value)));
    return;
  }
  if (p.Kind == tkEnumeration) {
    int64_t ord = std::get<int64_t>(value);
    // The range check protects setters that use the ordinal as an index. Kind of TBitBtn has 11
    // names, so 0 to 10 pass and 11 throws before SetKind could read past kKinds.
    if (ord < 0 || ord >= static_cast<int64_t>(p.EnumNames.size()))
      throw rtl::EConvertError("Invalid property value for " + p.Name);
  }
  p.Set(obj, value);
}

std::string GetStrProp(TObject* obj, const std::string& name) {
  TPropValue v = GetPropValue(obj, name);
  // The typed getters do not convert: a value held as another type raises EConvertError.
  if (auto s = std::get_if<std::string>(&v)) return *s;
  throw rtl::EConvertError("Property " + name + " is not a string");
}

void SetStrProp(TObject* obj, const std::string& name, const std::string& value) { SetPropValue(obj, name, value); }

int64_t GetOrdProp(TObject* obj, const std::string& name) {
  TPropValue v = GetPropValue(obj, name);
  if (auto i = std::get_if<int64_t>(&v)) return *i;
  throw rtl::EConvertError("Property " + name + " is not an ordinal");
}

void SetOrdProp(TObject* obj, const std::string& name, int64_t value) { SetPropValue(obj, name, value); }

double GetFloatProp(TObject* obj, const std::string& name) {
  TPropValue v = GetPropValue(obj, name);
  // Unlike writing, reading does not widen integers, so an integer property raises the error
  // below.
  if (auto d = std::get_if<double>(&v)) return *d;
  throw rtl::EConvertError("Property " + name + " is not a floating-point number");
}

void SetFloatProp(TObject* obj, const std::string& name, double value) { SetPropValue(obj, name, value); }

TObject* GetObjectProp(TObject* obj, const std::string& name) {
  TPropValue v = GetPropValue(obj, name);
  if (auto o = std::get_if<TObject*>(&v)) return *o;
  throw rtl::EConvertError("Property " + name + " is not an object");
}

rtl::TStrings* GetStringsProp(TObject* obj, const std::string& name) {
  TPropValue v = GetPropValue(obj, name);
  if (auto o = std::get_if<rtl::TStrings*>(&v)) return *o;
  throw rtl::EConvertError("Property " + name + " is not a string list");
}

std::string GetEnumProp(TObject* obj, const std::string& name) {
  const TPropInfo& p = NeedProp(obj, name);
  if (p.Kind != tkEnumeration) throw rtl::EConvertError("Property " + name + " is not an enumeration");
  int64_t ord = std::get<int64_t>(p.Get(obj));
  // An ordinal without a name is returned as digits, for instance "12"; SetEnumProp matches names
  // only and would not take that text back.
  if (ord < 0 || ord >= static_cast<int64_t>(p.EnumNames.size())) return std::to_string(ord);
  return p.EnumNames[static_cast<size_t>(ord)];
}

void SetEnumProp(TObject* obj, const std::string& name, const std::string& value) {
  const TPropInfo& p = NeedProp(obj, name);
  if (p.Kind != tkEnumeration) throw rtl::EConvertError("Property " + name + " is not an enumeration");
  for (size_t i = 0; i < p.EnumNames.size(); ++i)
    if (SameTextAscii(p.EnumNames[i], value)) {
      // Going through SetPropValue keeps the read-only check in force for assignments by name.
      SetPropValue(obj, name, static_cast<int64_t>(i));
      return;
    }
  throw rtl::EConvertError("'" + value + "' is not a valid " + p.TypeName + " value");
}

// TComponent publishes Name and Tag.
namespace {
const TPropertyTable& ComponentTable() {
  // The null parent marks the root and ends the walks along Parent().
  static TPropertyTable table("TComponent", nullptr, &IsInstanceOf<TComponent>,
                              {props::String<TComponent>("Name", &TComponent::Name, &TComponent::SetName),
                               props::Integer<TComponent>("Tag", &TComponent::Tag, &TComponent::SetTag, "NativeInt")});
  return table;
}
const bool kComponentTable = (ComponentTable(), true);
}  // namespace

// The table itself is local to this file; this function lets tables elsewhere name it as their
// parent, as the one for TCustomAction does.
const TPropertyTable& ComponentPropertyTable() { return ComponentTable(); }

}  // namespace vcl

// ---- collections, integer identifiers and the class registry --------------------------------------------

namespace vcl {

// Collections that do not support an operation inherit these three methods, and the message
// carries the name of the actual class.
TPersistent* TCollection::AddItem() { throw rtl::ENotSupportedException(ClassName() + " cannot add items"); }

void TCollection::DeleteItem(int) { throw rtl::ENotSupportedException(ClassName() + " cannot delete items"); }

void TCollection::MoveItem(int, int) { throw rtl::ENotSupportedException(ClassName() + " cannot move items"); }

int TCollection::IndexOfItem(const TPersistent* item) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i) == item) return i;
  return -1;
}

void TCollectionItem::SetIndex(int index) {
  int current = Index();
  // A negative current index means the item has no place to move from, so the call is ignored and
  // FCollection is not touched.
  if (current >= 0 && index != current) FCollection->MoveItem(current, index);
}

TOwnedCollection::~TOwnedCollection() { Clear(); }

TCollectionItem* TOwnedCollection::Items(int index) const {
  if (index < 0 || index >= Count())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<size_t>(index)];
}

TCollectionItem* TOwnedCollection::Add() {
  // The item joins FItems only after its constructor or the factory has finished. The collection
  // frees it later, so a factory must return a new heap object on each call.
  TCollectionItem* item = FFactory ? FFactory(this) : new TCollectionItem(this);
  FItems.push_back(item);
  return item;
}

void TOwnedCollection::Delete(int index) {
  TCollectionItem* item = Items(index);
  // Items has already thrown for a bad index, so nothing has changed in that case. The pointer
  // leaves the list before Free, so the item's destructor does not find itself there.
  FItems.erase(FItems.begin() + index);
  item->Free();
}

// Deleting from the end avoids shifting the remaining items on each step.
void TOwnedCollection::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

void TOwnedCollection::MoveItem(int curIndex, int newIndex) {
  TCollectionItem* item = Items(curIndex);
  // The source index must be valid, but the target is clamped. The upper bound is the size of the
  // list after the erase below, so inserting at the end works. For A, B, C, D, moving 0 to 2 first
  // leaves B, C, D and then gives B, C, A, D.
  newIndex = std::clamp(newIndex, 0, Count() - 1);
  FItems.erase(FItems.begin() + curIndex);
  FItems.insert(FItems.begin() + newIndex, item);
}

namespace {

struct TIdentRegistry {
  std::mutex Lock;
  std::map<std::string, std::vector<std::pair<std::string, int64_t>>> Types;
  std::map<std::string, std::pair<std::string, TComponentFactory>> Classes;  // keyed by the upper-case name
};

TIdentRegistry& Idents() {
  static TIdentRegistry* registry = new TIdentRegistry;  // outlives every static initialiser that registers
  return *registry;
}

// Folding to upper case makes the map lookups ignore case, for ASCII letters only.
std::string Key(const std::string& name) {
  std::string k = name;
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return k;
}

}  // namespace

void RegisterIntegerConsts(const std::string& typeName, std::vector<std::pair<std::string, int64_t>> idents) {
  auto& reg = Idents();
  std::lock_guard guard(reg.Lock);
  // A second registration under the same type name replaces the earlier list; the two are not
  // merged.
  reg.Types[Key(typeName)] = std::move(idents);
}

bool HasIntegerConsts(const std::string& typeName) {
  auto& reg = Idents();
  std::lock_guard guard(reg.Lock);
  return reg.Types.count(Key(typeName)) != 0;
}

bool IdentToInt(const std::string& typeName, const std::string& ident, int64_t& value) {
  auto& reg = Idents();
  std::lock_guard guard(reg.Lock);
  auto it = reg.Types.find(Key(typeName));
  if (it == reg.Types.end()) return false;
  // On failure value is left untouched, so callers must check the result before using it.
  for (const auto& [name, v] : it->second)
    if (SameTextAscii(name, ident)) {
      value = v;
      return true;
    }
  return false;
}

bool IntToIdent(const std::string& typeName, int64_t value, std::string& ident) {
  auto& reg = Idents();
  std::lock_guard guard(reg.Lock);
  auto it = reg.Types.find(Key(typeName));
  if (it == reg.Types.end()) return false;
  // If several identifiers share a value, the one registered first is returned.
  for (const auto& [name, v] : it->second)
    if (v == value) {
      ident = name;
      return true;
    }
  return false;
}

void RegisterClass(const std::string& className, TComponentFactory factory) {
  auto& reg = Idents();
  std::lock_guard guard(reg.Lock);
  // The last registration of a name wins. The original spelling is stored beside the factory
  // because the key is folded to upper case.
  reg.Classes[Key(className)] = {className, factory};
}

void UnRegisterClass(const std::string& className) {
  auto& reg = Idents();
  std::lock_guard guard(reg.Lock);
  reg.Classes.erase(Key(className));
}

TComponentFactory GetClass(const std::string& className) {
  auto& reg = Idents();
  std::lock_guard guard(reg.Lock);
  auto it = reg.Classes.find(Key(className));
  // An unknown class gives a null factory, which the caller must test before calling it.
  return it == reg.Classes.end() ? nullptr : it->second.second;
}

std::vector<std::string> RegisteredClassNames() {
  auto& reg = Idents();
  std::lock_guard guard(reg.Lock);
  std::vector<std::string> names;
  // The names come out in the spelling they were registered with, sorted by their upper-case keys.
  for (const auto& [key, entry] : reg.Classes) names.push_back(entry.first);
  return names;
}

}  // namespace vcl
