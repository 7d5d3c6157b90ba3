// COM-style interfaces: IInterface, the reference-counted base TInterfacedObject, IntfPtr<T> and Supports.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "rtl/Guid.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// Declares an interface's identity inside its body: its GUID and the interface it extends.
//   struct IZantEvent : rtl::IInterface { RTL_INTERFACE(rtl::IInterface, "{40002E98-...}"); };
// The member function marks the interface that declared the GUID (see DeclaresIID).
#define RTL_INTERFACE(BaseIntf, GuidText) \
  using Base = BaseIntf;                  \
  void RtlInterfaceOwner() const {}       \
  static constexpr ::rtl::TGUID IID = ::rtl::GuidOf(GuidText)

struct IInterface {
  static constexpr TGUID IID = GuidOf("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

 protected:
  // Objects die through Release, never through an interface pointer.
  ~IInterface() = default;
};

namespace detail {
// True when interface I is iid or extends the interface whose id is iid.
template <class I>
constexpr bool ImplementsIID(const TGUID& iid) {
  if (I::IID == iid) return true;
  if constexpr (std::is_same_v<I, IInterface>) {
    return false;
  } else {
    return ImplementsIID<typename I::Base>(iid);
  }
}

template <class C>
constexpr C* OwnerOf(void (C::*)() const) {
  return nullptr;
}

template <class Self, class First, class... Rest>
bool FindInterface(Self* self, const TGUID& iid, void** obj) {
  if (ImplementsIID<First>(iid)) {
    *obj = static_cast<First*>(self);
    return true;
  }
  if constexpr (sizeof...(Rest) > 0) {
    return FindInterface<Self, Rest...>(self, iid, obj);
  } else {
    return false;
  }
}
}  // namespace detail

// True when interface I declares a GUID of its own; an interface that skips RTL_INTERFACE only inherits its
// parent's.
template <class I>
constexpr bool DeclaresIID() {
  if constexpr (std::is_same_v<I, IInterface>) {
    return true;
  } else {
    return std::is_same_v<std::remove_pointer_t<decltype(detail::OwnerOf(&I::RtlInterfaceOwner))>, I>;
  }
}

// Reference-counted object implementing the listed interfaces (and, through them, their ancestors).
// Starts with a count of 0: the first IntfPtr takes it to 1, the last release frees it.
template <class... Intfs>
class TInterfacedObject : public Intfs... {
  static_assert(sizeof...(Intfs) > 0, "list at least one interface");

 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;
  virtual ~TInterfacedObject() = default;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (!detail::FindInterface<TInterfacedObject, Intfs...>(this, iid, obj)) {
      if (!QueryOtherInterface(iid, obj)) return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  int32_t AddRef() override { return ++FRefCount; }
  int32_t Release() override {
    int32_t n = --FRefCount;
    if (n == 0) delete this;
    return n;
  }
  int32_t RefCount() const { return FRefCount.load(); }

 protected:
  // Lets a class answer interfaces it reaches by delegation; the default answers none.
  virtual bool QueryOtherInterface(const TGUID&, void**) { return false; }

 private:
  std::atomic<int32_t> FRefCount{0};
};

// An object answering the listed interfaces without counting references, as a component does: its life is
// its owner's business, and every AddRef and Release answers -1.
template <class... Intfs>
class TNoRefCountObject : public Intfs... {
  static_assert(sizeof...(Intfs) > 0, "list at least one interface");

 public:
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (!detail::FindInterface<TNoRefCountObject, Intfs...>(this, iid, obj)) return E_NOINTERFACE;
    return S_OK;
  }
  int32_t AddRef() override { return -1; }
  int32_t Release() override { return -1; }

 protected:
  TNoRefCountObject() = default;
  ~TNoRefCountObject() = default;
};

// An interface reference: copying adds a reference, destruction releases it.
template <class T>
class IntfPtr {
 public:
  IntfPtr() noexcept = default;
  IntfPtr(std::nullptr_t) noexcept {}
  IntfPtr(T* p) noexcept : FPtr(p) {
    if (FPtr) FPtr->AddRef();
  }
  IntfPtr(const IntfPtr& o) noexcept : IntfPtr(o.FPtr) {}
  IntfPtr(IntfPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  IntfPtr(const IntfPtr<U>& o) noexcept : IntfPtr(static_cast<T*>(o.get())) {}
  ~IntfPtr() { reset(); }

  IntfPtr& operator=(const IntfPtr& o) noexcept {
    IntfPtr(o).swap(*this);
    return *this;
  }
  IntfPtr& operator=(IntfPtr&& o) noexcept {
    IntfPtr(std::move(o)).swap(*this);
    return *this;
  }
  IntfPtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Takes over a reference the caller already holds (as QueryInterface returns one).
  static IntfPtr Attach(T* p) noexcept {
    IntfPtr r;
    r.FPtr = p;
    return r;
  }
  T* Detach() noexcept { return std::exchange(FPtr, nullptr); }

  void reset() noexcept {
    if (T* p = std::exchange(FPtr, nullptr)) p->Release();
  }
  void swap(IntfPtr& o) noexcept { std::swap(FPtr, o.FPtr); }
  T* get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }

  // QueryInterface for U; an empty reference when the object does not support it.
  template <class U>
  IntfPtr<U> As() const {
    void* out = nullptr;
    if (FPtr && FPtr->QueryInterface(U::IID, &out) == S_OK && out)
      return IntfPtr<U>::Attach(static_cast<U*>(out));
    return {};
  }

  friend bool operator==(const IntfPtr& a, const IntfPtr& b) noexcept { return a.FPtr == b.FPtr; }
  friend bool operator==(const IntfPtr& a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

 private:
  T* FPtr = nullptr;
};

// Delphi's Supports: true and out set when obj supports U.
template <class U, class T>
bool Supports(T* obj, IntfPtr<U>& out) {
  out = nullptr;
  void* p = nullptr;
  if (obj && obj->QueryInterface(U::IID, &p) == S_OK && p) {
    out = IntfPtr<U>::Attach(static_cast<U*>(p));
    return true;
  }
  return false;
}
template <class U, class T>
bool Supports(const IntfPtr<T>& obj, IntfPtr<U>& out) {
  return Supports<U>(obj.get(), out);
}
template <class U, class T>
bool Supports(T* obj) {
  IntfPtr<U> tmp;
  return Supports<U>(obj, tmp);
}
template <class U, class T>
bool Supports(const IntfPtr<T>& obj) {
  IntfPtr<U> tmp;
  return Supports<U>(obj.get(), tmp);
}
// Supports by GUID only, for registries that hold plain IInterface references.
inline bool Supports(IInterface* obj, const TGUID& iid, IntfPtr<IInterface>& out) {
  out = nullptr;
  void* p = nullptr;
  if (obj && obj->QueryInterface(iid, &p) == S_OK && p) {
    out = IntfPtr<IInterface>::Attach(static_cast<IInterface*>(p));
    return true;
  }
  return false;
}

}  // namespace rtl
ZANT_PLATFORM_END
