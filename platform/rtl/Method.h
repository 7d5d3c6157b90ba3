// Method pointers: a {code, data} pair bound to an object, as Delphi's "procedure of object".
#pragma once

#include <cstdint>
#include <utility>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

// The raw pair. Equal when both parts are equal; a code address of 0xFFFF or below counts as unassigned.
struct TMethod {
  void* Code = nullptr;
  void* Data = nullptr;
  bool operator==(const TMethod&) const = default;
};
inline bool Assigned(const TMethod& m) { return reinterpret_cast<uintptr_t>(m.Code) > 0xFFFF; }

template <class Sig>
class TMethodPtr;

// TMethodPtr<void(TObject*)>: callable through a plain function that receives the bound object.
//   auto ev = TMethodPtr<void(int)>::Bind<&TForm1::OnValue>(form);
template <class R, class... Args>
class TMethodPtr<R(Args...)> {
 public:
  using Thunk = R (*)(void* data, Args... args);

  TMethodPtr() = default;
  TMethodPtr(std::nullptr_t) {}
  TMethodPtr(Thunk code, void* data) : FMethod{reinterpret_cast<void*>(code), data} {}
  explicit TMethodPtr(const TMethod& raw) : FMethod(raw) {}

  template <auto Member, class Obj>
  static TMethodPtr Bind(Obj* obj) {
    return TMethodPtr(&CallMember<Member, Obj>, static_cast<void*>(obj));
  }

  bool Assigned() const { return rtl::Assigned(FMethod); }
  explicit operator bool() const { return Assigned(); }
  const TMethod& Raw() const { return FMethod; }
  void* Data() const { return FMethod.Data; }
  void Clear() { FMethod = {}; }

  R operator()(Args... args) const {
    return reinterpret_cast<Thunk>(FMethod.Code)(FMethod.Data, std::forward<Args>(args)...);
  }

  bool operator==(const TMethodPtr& o) const { return FMethod == o.FMethod; }
  bool operator==(std::nullptr_t) const { return !Assigned(); }

 private:
  template <auto Member, class Obj>
  static R CallMember(void* data, Args... args) {
    return (static_cast<Obj*>(data)->*Member)(std::forward<Args>(args)...);
  }

  TMethod FMethod;
};

}  // namespace rtl
ZANT_PLATFORM_END
