// GUIDs, interface references, QueryInterface over ancestors and method pointers.
#include <gtest/gtest.h>

#include <string>

#include "rtl/Exception.h"
#include "rtl/Interface.h"
#include "rtl/Method.h"

namespace {

// Exercises GUID text, reference-counted interface pointers, queries across interface ancestors,
// method pointers and the exception classes. A small interface family feeds the tests: one chain
// of two, one interface beside it and one that no class here implements. Objects die through their
// references, except for the class that ignores counting, and a global counter makes the
// destruction visible.
struct IAnimal : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{11111111-2222-3333-4444-555555555555}");
  virtual std::string Name() = 0;
};
struct IDog : IAnimal {
  RTL_INTERFACE(IAnimal, "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
  virtual std::string Bark() = 0;
};
// Not related to IAnimal, so reaching it from an IDog reference needs a query and not an upcast.
struct IOwner : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{0A5B3C7D-8E1F-4926-A4B0-6D3E9C2F7A15}");
  virtual int Count() = 0;
};
// Listed by no class, so that a query for it has to fail.
struct IUnrelated : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{485E34F0-B260-49A3-AADB-4D901D876019}");
};

// Shared by the tests that watch destruction; each of them sets it to 0 first, because TDog
// objects from earlier tests have raised it.
int gDestroyed = 0;

// Lists IDog and IOwner but not IAnimal, which must be found as IDog's ancestor.
class TDog : public rtl::TInterfacedObject<IDog, IOwner> {
 public:
  ~TDog() override { ++gDestroyed; }
  std::string Name() override { return "Rex"; }
  std::string Bark() override { return "Woof"; }
  int Count() override { return 2; }
};

TEST(TGUID, ParsesAndFormatsUpperCaseBraced) {
  // constexpr makes the compiler parse the text, so GuidOf has to stay usable in constant
  // expressions. Lower-case input is accepted although the output is upper case.
  constexpr rtl::TGUID g = rtl::GuidOf("{0a5b3c7d-8e1f-4926-a4b0-6d3e9c2f7a15}");
  EXPECT_EQ(g.ToString(), "{0A5B3C7D-8E1F-4926-A4B0-6D3E9C2F7A15}");
  EXPECT_EQ(g.D1, 0x0A5B3C7Du);
  EXPECT_EQ(g.D4[7], 0x15);
  // The braces are optional here.
  EXPECT_EQ(rtl::StringToGUID("0A5B3C7D-8E1F-4926-A4B0-6D3E9C2F7A15"), g);
  EXPECT_NE(std::hash<rtl::TGUID>{}(g), std::hash<rtl::TGUID>{}(rtl::TGUID{}));
}

TEST(TGUID, RejectsMalformedText) {
  // After the two empty forms: one digit short, a digit that is not hexadecimal, a wrong separator
  // and wrong brackets. The Try form answers with an empty optional, where StringToGUID throws.
  for (const char* bad : {"", "{}", "{0A5B3C7D-8E1F-4926-A4B0-6D3E9C2F7A1}", "{0A5B3C7D-8E1F-4926-A4B0-6D3E9C2F7A1G}",
                          "{0A5B3C7D_8E1F-4926-A4B0-6D3E9C2F7A15}", "(0A5B3C7D-8E1F-4926-A4B0-6D3E9C2F7A15)"}) {
    EXPECT_FALSE(rtl::TryStringToGUID(bad).has_value()) << bad;
  }
  EXPECT_THROW(rtl::StringToGUID("nope"), rtl::EConvertError);
}

TEST(TGUID, CreatesDistinctVersion4Guids) {
  rtl::TGUID a = rtl::CreateGUID(), b = rtl::CreateGUID();
  EXPECT_NE(a, b);
  // A version 4 GUID has 4 in the top four bits of D3 and binary 10 in the top two bits of D4[0].
  // For example, 0x4926 >> 12 is 4 and 0xA4 & 0xC0 is 0x80.
  EXPECT_EQ(a.D3 >> 12, 4);
  EXPECT_EQ(a.D4[0] & 0xC0, 0x80);
}

TEST(TInterfacedObject, AnswersListedInterfacesAndTheirAncestors) {
  gDestroyed = 0;
  {
    rtl::IntfPtr<IDog> dog(new TDog);
    EXPECT_EQ(dog->Bark(), "Woof");
    rtl::IntfPtr<IAnimal> animal = dog.As<IAnimal>();
    ASSERT_TRUE(animal);
    EXPECT_EQ(animal->Name(), "Rex");
    rtl::IntfPtr<IOwner> owner;
    EXPECT_TRUE(rtl::Supports(dog, owner));
    EXPECT_EQ(owner->Count(), 2);
    EXPECT_TRUE(dog.As<rtl::IInterface>());
    EXPECT_FALSE(dog.As<IUnrelated>());
    EXPECT_FALSE((rtl::Supports<IUnrelated>(dog)));
  }
  // Three references pointed at one object; it is destroyed once, when the last of them leaves the
  // block.
  EXPECT_EQ(gDestroyed, 1);
}

TEST(IntfPtr, CountsReferencesThroughCopiesMovesAndAttach) {
  gDestroyed = 0;
  // raw owns nothing and serves to read the count. It must not be used after the last reference is
  // gone.
  auto* raw = new TDog;
  rtl::IntfPtr<IDog> a(raw);
  EXPECT_EQ(raw->RefCount(), 1);
  {
    rtl::IntfPtr<IDog> b = a;
    EXPECT_EQ(raw->RefCount(), 2);
    rtl::IntfPtr<IDog> c = std::move(b);
    // The move hands over b's reference, so the count stays 2 and b is empty.
    EXPECT_EQ(raw->RefCount(), 2);
    EXPECT_FALSE(b);
  }
  EXPECT_EQ(raw->RefCount(), 1);
  void* p = nullptr;
  ASSERT_EQ(a->QueryInterface(IOwner::IID, &p), rtl::S_OK);
  // QueryInterface has already counted the reference it hands out, and Attach takes that one over
  // without adding another: a and owner make 2. The void pointer must be cast to the very
  // interface that was asked for, because an object's interfaces can lie at different addresses.
  auto owner = rtl::IntfPtr<IOwner>::Attach(static_cast<IOwner*>(p));
  EXPECT_EQ(raw->RefCount(), 2);
  a = nullptr;
  EXPECT_EQ(gDestroyed, 0);
  owner.reset();
  EXPECT_EQ(gDestroyed, 1);
}

// Derives without declaring a GUID of its own: it only inherits IAnimal's.
struct ICat : IAnimal {
  virtual std::string Purr() = 0;
};

TEST(DeclaresIID, TellsOwnGuidsFromInheritedOnes) {
  // These checks run in the compiler; a wrong answer stops the build and not the test.
  static_assert(rtl::DeclaresIID<rtl::IInterface>());
  static_assert(rtl::DeclaresIID<IAnimal>());
  static_assert(rtl::DeclaresIID<IDog>());
  static_assert(!rtl::DeclaresIID<ICat>());
  SUCCEED();
}

// Lives as long as its owner wants, whatever references come and go.
class TOwned : public rtl::TNoRefCountObject<IDog> {
 public:
  std::string Name() override { return "Owned"; }
  std::string Bark() override { return "Yip"; }
};

TEST(TNoRefCountObject, AnswersItsInterfacesAndIgnoresReferences) {
  // Lives on the stack, so a Release that deleted it would be fatal. It has to outlive the
  // references in the block below.
  TOwned owned;
  {
    rtl::IntfPtr<IDog> dog(&owned);
    rtl::IntfPtr<IAnimal> animal = dog.As<IAnimal>();
    ASSERT_TRUE(animal);
    EXPECT_EQ(animal->Name(), "Owned");
    EXPECT_FALSE(dog.As<IOwner>());
    EXPECT_EQ(owned.AddRef(), -1);
    EXPECT_EQ(owned.Release(), -1);
  }
  EXPECT_EQ(owned.Bark(), "Yip") << "the last reference going did not free it";
}

struct TReceiver {
  int Sum = 0;
  void Add(int v) { Sum += v; }
  void Sub(int v) { Sum -= v; }
};

TEST(TMethodPtr, BindsCallsAndComparesOnCodeAndData) {
  TReceiver r1, r2;
  using TIntEvent = rtl::TMethodPtr<void(int)>;
  TIntEvent add1 = TIntEvent::Bind<&TReceiver::Add>(&r1);
  TIntEvent add1b = TIntEvent::Bind<&TReceiver::Add>(&r1);
  TIntEvent add2 = TIntEvent::Bind<&TReceiver::Add>(&r2);
  TIntEvent sub1 = TIntEvent::Bind<&TReceiver::Sub>(&r1);
  add1(5);
  sub1(2);
  // Both pointers act on the same object: 5 added and 2 taken away leave 3.
  EXPECT_EQ(r1.Sum, 3);
  // Equal means the same method on the same object; either one differing is enough to make them
  // unequal.
  EXPECT_EQ(add1, add1b);
  EXPECT_NE(add1, add2);
  EXPECT_NE(add1, sub1);
  EXPECT_FALSE(TIntEvent().Assigned());
  EXPECT_TRUE(add1.Assigned());
}

TEST(TMethod, LowCodeAddressCountsAsUnassigned) {
  // The data pointer is null in both cases, so the code address alone decides: up to 0xFFFF counts
  // as unassigned, from 0x10000 on as assigned. Neither address is ever called.
  EXPECT_FALSE(rtl::Assigned(rtl::TMethod{reinterpret_cast<void*>(0xFFFF), nullptr}));
  EXPECT_TRUE(rtl::Assigned(rtl::TMethod{reinterpret_cast<void*>(0x10000), nullptr}));
}

TEST(Exception, CarriesMessageAndDelphiClassName) {
  try {
    // Caught by reference as the base class, the exception still reports the class that was
    // thrown.
    throw rtl::EStringListError("List index out of bounds (5)");
  } catch (const rtl::EListError& e) {
    EXPECT_STREQ(e.ClassName(), "EStringListError");
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
  rtl::EOSError os("denied", 5);
  EXPECT_EQ(os.ErrorCode(), 5);
  EXPECT_STREQ(os.ClassName(), "EOSError");
  EXPECT_STREQ(rtl::Exception("x").ClassName(), "Exception");
}

}  // namespace
