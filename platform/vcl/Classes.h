// The component object model: TObject, TPersistent, TComponent (ownership, names, free notifications) and
// published-property tables that let units read and set properties by name.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Method.h"
#include "rtl/Platform.h"
#include "rtl/StringList.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

RTL_EXCEPTION(EComponentError, rtl::Exception);
RTL_EXCEPTION(EPropertyError, rtl::Exception);
RTL_EXCEPTION(EInvalidGraphic, rtl::Exception);
RTL_EXCEPTION(EInvalidGraphicOperation, rtl::Exception);
RTL_EXCEPTION(EOutOfResources, rtl::Exception);

// A small set over an enumeration with at most 64 elements, as Delphi's "set of".
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) FBits |= Bit(e);
  }
  static constexpr TSet FromBits(uint64_t bits) {
    TSet s;
    s.FBits = bits;
    return s;
  }
  constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
  constexpr TSet& Include(E e) {
    FBits |= Bit(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    FBits &= ~Bit(e);
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint64_t Bits() const { return FBits; }
  constexpr TSet operator+(TSet o) const { return FromBits(FBits | o.FBits); }
  constexpr TSet operator-(TSet o) const { return FromBits(FBits & ~o.FBits); }
  constexpr TSet operator*(TSet o) const { return FromBits(FBits & o.FBits); }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr uint64_t Bit(E e) { return uint64_t{1} << static_cast<unsigned>(e); }
  uint64_t FBits = 0;
};

// The root class. ClassName() is the C++ class name without its namespace ("TForm", "TMessageForm").
class TObject {
 public:
  TObject() = default;
  virtual ~TObject();
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  // A design-time instance may answer the class name its form declares ("TfrmMain") instead.
  virtual std::string ClassName() const;
  // Runs BeforeDestruction while the whole object is still alive, then deletes it. Prefer it over delete:
  // handlers that run while an object is destroyed (OnDestroy, notifications) then see a whole object.
  void Free();
  virtual void BeforeDestruction() {}
};

// Frees obj (nullptr is fine) and sets the pointer to nullptr before the object is gone, as Delphi does.
template <class T>
void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  if (tmp) tmp->Free();
}

using TNotifyEvent = rtl::TMethodPtr<void(TObject* sender)>;

class TPersistent : public TObject {
 public:
  ~TPersistent() override;
  // Copies Source into this object. Raises EConvertError "Cannot assign a <Source> to a <this>" when neither
  // side knows the other, "Cannot assign a nil to a <this>" for nullptr.
  virtual void Assign(const TPersistent* source);
  virtual std::string GetNamePath() const { return ClassName(); }

 protected:
  virtual void AssignTo(TPersistent* dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

// A list of persistent items reached by index, as Delphi's TCollection: what a published property such as a
// list view's "Columns" holds, so code that walks properties can reach the items' own properties.
class TCollection : public TPersistent {
 public:
  virtual int Count() const = 0;
  // Raises EListError for an index outside 0 .. Count - 1.
  virtual TPersistent* GetItem(int index) const = 0;
  // What the designer does with any collection: append a new item, delete one (raising EListError for a bad
  // index), move one to another position (the item's Index), find one. A collection that cannot do one
  // raises ENotSupportedException.
  virtual TPersistent* AddItem();
  virtual void DeleteItem(int index);
  virtual void MoveItem(int curIndex, int newIndex);
  int IndexOfItem(const TPersistent* item) const;
};

enum class TComponentStateFlag {
  csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating, csFixups,
  csFreeNotification, csInline, csDesignInstance
};
using enum TComponentStateFlag;
using TComponentState = TSet<TComponentStateFlag>;

enum class TOperation { opInsert, opRemove };
using enum TOperation;

// Delphi's identifier rule: a letter or "_" first, then letters, digits and "_" (ASCII).
bool IsValidIdent(const std::string& ident);

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  void BeforeDestruction() override;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  // Raises EComponentError "'<name>' is not a valid component name" or "A component named <name> already
  // exists" (names are unique within an owner, ignoring case); an empty name is allowed.
  virtual void SetName(const std::string& name);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t tag) { FTag = tag; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const;
  int ComponentIndex() const;
  // The owned component with this name (ignoring case), nullptr when none.
  TComponent* FindComponent(const std::string& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DestroyComponents();

  TComponentState ComponentState() const { return FComponentState; }
  // Design state for this component and everything it owns (the form designer sets it).
  void SetDesigning(bool value, bool setChildren = true);
  // Loading state as the form reader sets it: EndLoading clears csLoading on this component and its owned
  // components and calls Loaded on each, owner first.
  void BeginLoading();
  void EndLoading();

  // After this, component's Notification(this, opRemove) runs when this component is freed, and the other
  // way round. Idempotent; nullptr is ignored.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // opInsert/opRemove when component joins or leaves this owner (passed on to every owned component),
  // opRemove when a free-notified component goes away. Overrides call the inherited method.
  virtual void Notification(TComponent* component, TOperation operation);

  // Where the form designer shows a non-visual component: Left in the low word, Top in the high word.
  int32_t DesignInfo() const { return FDesignInfo; }
  void SetDesignInfo(int32_t value) { FDesignInfo = value; }
  // The component the form file writes this one inside (a control's parent, a menu item's parent item or
  // menu, an action's list); HasParent is true when there is such a component.
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  // Puts the component inside parent as the form reader does; a component that cannot live there ignores it.
  virtual void SetParentComponent(TComponent* parent) { (void)parent; }

 protected:
  virtual void Loaded();
  virtual void Destroying();
  virtual void ValidateRename(TComponent* component, const std::string& curName, const std::string& newName);
  virtual void ChangeName(const std::string& newName) { FName = newName; }
  void SetComponentStateFlag(TComponentStateFlag flag, bool on);

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);

  TComponent* FOwner = nullptr;
  std::string FName;
  intptr_t FTag = 0;
  int32_t FDesignInfo = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
};

// ---- published properties -------------------------------------------------------------------------------

enum class TTypeKind { tkInteger, tkInt64, tkEnumeration, tkFloat, tkString, tkClass, tkSet, tkMethod };
using enum TTypeKind;

// Ordinals (integers, enumerations, Booleans, sets as bit masks) travel as int64_t; string lists (a list
// box's Items, a combo box's Items) as the rtl's TStrings.
using TPropValue = std::variant<int64_t, double, std::string, TObject*, rtl::TStrings*>;

struct TPropInfo {
  using TGetter = std::function<TPropValue(TObject*)>;
  using TSetter = std::function<void(TObject*, const TPropValue&)>;
  TPropInfo() = default;
  TPropInfo(std::string name, TTypeKind kind, std::string typeName, std::vector<std::string> enumNames, TGetter get,
            TSetter set)
      : Name(std::move(name)), Kind(kind), TypeName(std::move(typeName)), EnumNames(std::move(enumNames)),
        Get(std::move(get)), Set(std::move(set)) {}
  std::string Name;
  TTypeKind Kind = tkInteger;
  std::string TypeName;                // "Integer", "string", "Boolean", "TAlign", "TFont" ...
  std::vector<std::string> EnumNames;  // enumerations and sets: element names by ordinal
  std::function<TPropValue(TObject*)> Get;
  std::function<void(TObject*, const TPropValue&)> Set;  // empty: read-only
  // False for properties the form file does not hold (a font's Size, which its Height already says).
  bool Stored = true;
  // Object properties: whether an object fits the property's class (a reference's candidates).
  std::function<bool(const TObject*)> Accepts;
};

// The published properties one class adds to its parent's, in declared order. A property declared again
// replaces the parent's at the parent's position. Tables register themselves when constructed; build them
// as function-local statics reached once at load time (see the unit .cpp files).
class TPropertyTable {
 public:
  using ParentFn = const TPropertyTable& (*)();
  using IsInstanceFn = bool (*)(const TObject*);
  TPropertyTable(std::string className, ParentFn parent, IsInstanceFn isInstance, std::vector<TPropInfo> props);
  ~TPropertyTable();
  TPropertyTable(const TPropertyTable&) = delete;
  TPropertyTable& operator=(const TPropertyTable&) = delete;
  const std::string& ClassName() const { return FClassName; }
  const TPropertyTable* Parent() const { return FParent ? &FParent() : nullptr; }
  const std::vector<TPropInfo>& Own() const { return FProps; }
  bool IsInstance(const TObject* obj) const { return FIsInstance(obj); }
  int Depth() const;

 private:
  std::string FClassName;
  ParentFn FParent;
  IsInstanceFn FIsInstance;
  std::vector<TPropInfo> FProps;
};

template <class T>
bool IsInstanceOf(const TObject* obj) {
  return dynamic_cast<const T*>(obj) != nullptr;
}

// The most derived registered table that obj is an instance of; nullptr when none.
const TPropertyTable* PropertyTableOf(const TObject* obj);
// TComponent's own table (Name, Tag): the parent of the control tables.
const TPropertyTable& ComponentPropertyTable();
// Every published property of obj's class, ancestors' first, in declared order.
std::vector<const TPropInfo*> GetPropList(const TObject* obj);
// Ignoring case; nullptr when obj is nullptr or has no such property.
const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name);
bool IsPublishedProp(const TObject* obj, const std::string& name);
// Raise EPropertyError "Property <name> does not exist" / "Property <name> is read-only", and
// EConvertError when the value's kind does not fit the property.
TPropValue GetPropValue(TObject* obj, const std::string& name);
void SetPropValue(TObject* obj, const std::string& name, const TPropValue& value);
std::string GetStrProp(TObject* obj, const std::string& name);
void SetStrProp(TObject* obj, const std::string& name, const std::string& value);
int64_t GetOrdProp(TObject* obj, const std::string& name);
void SetOrdProp(TObject* obj, const std::string& name, int64_t value);
double GetFloatProp(TObject* obj, const std::string& name);
void SetFloatProp(TObject* obj, const std::string& name, double value);
TObject* GetObjectProp(TObject* obj, const std::string& name);
// String-list properties (TypeName "TStrings"); setting one copies the lines (Assign semantics).
rtl::TStrings* GetStringsProp(TObject* obj, const std::string& name);
// Enumerations by element name ("alClient", "True").
std::string GetEnumProp(TObject* obj, const std::string& name);
void SetEnumProp(TObject* obj, const std::string& name, const std::string& value);

// Builders for table entries over a getter and setter of T (the setter may be nullptr for read-only).
namespace props {

template <class T, class G, class S>
TPropInfo String(std::string name, G get, S set) {
  TPropInfo p{std::move(name), tkString, "string", {}, {}, {}};
  p.Get = [get](TObject* o) -> TPropValue { return std::string(std::invoke(get, dynamic_cast<T*>(o))); };
  if constexpr (!std::is_same_v<S, std::nullptr_t>)
    p.Set = [set](TObject* o, const TPropValue& v) { std::invoke(set, dynamic_cast<T*>(o), std::get<std::string>(v)); };
  return p;
}

template <class T, class G, class S>
TPropInfo Integer(std::string name, G get, S set, std::string typeName = "Integer") {
  TPropInfo p{std::move(name), tkInteger, std::move(typeName), {}, {}, {}};
  p.Get = [get](TObject* o) -> TPropValue { return static_cast<int64_t>(std::invoke(get, dynamic_cast<T*>(o))); };
  if constexpr (!std::is_same_v<S, std::nullptr_t>)
    p.Set = [set](TObject* o, const TPropValue& v) {
      using Arg = std::remove_cvref_t<decltype(std::invoke(get, dynamic_cast<T*>(o)))>;
      std::invoke(set, dynamic_cast<T*>(o), static_cast<Arg>(std::get<int64_t>(v)));
    };
  return p;
}

template <class T, class G, class S>
TPropInfo Boolean(std::string name, G get, S set) {
  TPropInfo p{std::move(name), tkEnumeration, "Boolean", {"False", "True"}, {}, {}};
  p.Get = [get](TObject* o) -> TPropValue { return int64_t{std::invoke(get, dynamic_cast<T*>(o)) ? 1 : 0}; };
  if constexpr (!std::is_same_v<S, std::nullptr_t>)
    p.Set = [set](TObject* o, const TPropValue& v) { std::invoke(set, dynamic_cast<T*>(o), std::get<int64_t>(v) != 0); };
  return p;
}

template <class T, class G, class S>
TPropInfo Enum(std::string name, std::string typeName, std::vector<std::string> names, G get, S set) {
  TPropInfo p{std::move(name), tkEnumeration, std::move(typeName), std::move(names), {}, {}};
  p.Get = [get](TObject* o) -> TPropValue { return static_cast<int64_t>(std::invoke(get, dynamic_cast<T*>(o))); };
  if constexpr (!std::is_same_v<S, std::nullptr_t>)
    p.Set = [set, get](TObject* o, const TPropValue& v) {
      using Arg = std::remove_cvref_t<decltype(std::invoke(get, dynamic_cast<T*>(o)))>;
      std::invoke(set, dynamic_cast<T*>(o), static_cast<Arg>(std::get<int64_t>(v)));
    };
  return p;
}

template <class T, class G, class S>
TPropInfo Float(std::string name, G get, S set) {
  TPropInfo p{std::move(name), tkFloat, "Double", {}, {}, {}};
  p.Get = [get](TObject* o) -> TPropValue { return static_cast<double>(std::invoke(get, dynamic_cast<T*>(o))); };
  if constexpr (!std::is_same_v<S, std::nullptr_t>)
    p.Set = [set](TObject* o, const TPropValue& v) { std::invoke(set, dynamic_cast<T*>(o), std::get<double>(v)); };
  return p;
}

// An object property; setting it calls set with the object (often Assign-semantics, as TFont).
template <class T, class C, class G, class S>
TPropInfo Object(std::string name, std::string typeName, G get, S set) {
  TPropInfo p{std::move(name), tkClass, std::move(typeName), {}, {}, {}};
  p.Accepts = [](const TObject* value) { return dynamic_cast<const C*>(value) != nullptr; };
  p.Get = [get](TObject* o) -> TPropValue { return static_cast<TObject*>(std::invoke(get, dynamic_cast<T*>(o))); };
  if constexpr (!std::is_same_v<S, std::nullptr_t>)
    p.Set = [set](TObject* o, const TPropValue& v) {
      TObject* value = std::get<TObject*>(v);
      C* typed = dynamic_cast<C*>(value);
      if (value && !typed) throw rtl::EConvertError("Invalid property value");
      std::invoke(set, dynamic_cast<T*>(o), typed);
    };
  return p;
}

// A string-list property: get returns the object's list; set (may be nullptr) receives the list to copy.
template <class T, class G, class S>
TPropInfo Strings(std::string name, G get, S set) {
  TPropInfo p{std::move(name), tkClass, "TStrings", {}, {}, {}};
  p.Get = [get](TObject* o) -> TPropValue { return static_cast<rtl::TStrings*>(std::invoke(get, dynamic_cast<T*>(o))); };
  if constexpr (!std::is_same_v<S, std::nullptr_t>)
    p.Set = [set](TObject* o, const TPropValue& v) { std::invoke(set, dynamic_cast<T*>(o), std::get<rtl::TStrings*>(v)); };
  return p;
}

// An event property (tkMethod): listed with its type ("TNotifyEvent"); the design-time handler names live in
// the form designer, so it has no getter or setter.
inline TPropInfo Event(std::string name, std::string typeName = "TNotifyEvent") {
  return TPropInfo{std::move(name), tkMethod, std::move(typeName), {}, {}, {}};
}

}  // namespace props

// ---- identifiers of integer types ------------------------------------------------------------------------

// The identifiers an integer type's values have in form files and the Object Inspector ("clRed" for TColor,
// "crHandPoint" for TCursor, "DEFAULT_CHARSET" for TFontCharset), as Delphi's RegisterIntegerConsts.
void RegisterIntegerConsts(const std::string& typeName, std::vector<std::pair<std::string, int64_t>> idents);
bool HasIntegerConsts(const std::string& typeName);
// Ignoring case; false when the type has no identifiers or none of that name.
bool IdentToInt(const std::string& typeName, const std::string& ident, int64_t& value);
bool IntToIdent(const std::string& typeName, int64_t value, std::string& ident);

// ---- the class registry ----------------------------------------------------------------------------------

using TComponentFactory = TComponent* (*)(TComponent* owner);
template <class T>
TComponentFactory ComponentFactoryOf() {
  return [](TComponent* owner) -> TComponent* { return new T(owner); };
}
// The classes form files can name, as Delphi's RegisterClass / GetClass: a name registered again replaces the
// earlier factory; UnRegisterClass drops it (a package unloading). GetClass answers nullptr for an unknown name.
void RegisterClass(const std::string& className, TComponentFactory factory);
void UnRegisterClass(const std::string& className);
TComponentFactory GetClass(const std::string& className);
std::vector<std::string> RegisteredClassNames();

// A collection of items of one class, for collections that need nothing of their own.
class TCollectionItem : public TPersistent {
 public:
  explicit TCollectionItem(TCollection* collection) : FCollection(collection) {}
  TCollection* Collection() const { return FCollection; }
  // The item's position; setting it moves the item.
  int Index() const { return FCollection ? FCollection->IndexOfItem(this) : -1; }
  void SetIndex(int index);

 private:
  TCollection* FCollection;
};

class TOwnedCollection : public TCollection {
 public:
  using TItemFactory = std::function<TCollectionItem*(TCollection*)>;
  TOwnedCollection(TPersistent* owner, TItemFactory factory) : FOwner(owner), FFactory(std::move(factory)) {}
  ~TOwnedCollection() override;
  TPersistent* Owner() const { return FOwner; }
  int Count() const override { return static_cast<int>(FItems.size()); }
  TPersistent* GetItem(int index) const override { return Items(index); }
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  void Delete(int index);
  void Clear();
  TPersistent* AddItem() override { return Add(); }
  void DeleteItem(int index) override { Delete(index); }
  void MoveItem(int curIndex, int newIndex) override;

 private:
  TPersistent* FOwner;
  TItemFactory FFactory;
  std::vector<TCollectionItem*> FItems;
};

}  // namespace vcl
ZANT_PLATFORM_END
