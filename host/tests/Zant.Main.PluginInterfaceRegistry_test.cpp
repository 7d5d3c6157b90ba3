// Tests of the host's interface registry: look-up order, removal, failing and re-entrant QueryInterface.
#include "Zant.Main.PluginInterfaceRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace zant::host {
namespace {

using rtl::IInterface;
using rtl::IntfPtr;

// The only one of the three interfaces with a method: its name lets the tests tell which object
// answered.
struct IAlpha : IInterface {
  RTL_INTERFACE(IInterface, "{6C1F0E51-2B7A-4D0F-9E43-0A1B2C3D4E51}");
  virtual std::string Name() = 0;
};
struct IBeta : IInterface {
  RTL_INTERFACE(IInterface, "{6C1F0E51-2B7A-4D0F-9E43-0A1B2C3D4E52}");
};
struct IGamma : IInterface {
  RTL_INTERFACE(IInterface, "{6C1F0E51-2B7A-4D0F-9E43-0A1B2C3D4E53}");
};

class TAlpha : public rtl::TInterfacedObject<IAlpha> {
 public:
  // The flag behind destroyed is written in the destructor, so it must outlive the object.
  explicit TAlpha(std::string name, bool* destroyed = nullptr) : FName(std::move(name)), FDestroyed(destroyed) {}
  ~TAlpha() override {
    if (FDestroyed) *FDestroyed = true;
  }
  std::string Name() override { return FName; }

 private:
  std::string FName;
  bool* FDestroyed;
};

// One object with two interface pointers at different addresses. Callers cast to IAlpha or IBeta
// first, because a direct conversion to IInterface would be ambiguous.
class TAlphaBeta : public rtl::TInterfacedObject<IAlpha, IBeta> {
 public:
  std::string Name() override { return "alpha-beta"; }
};

// Writes a pointer and still reports failure: the registry must not take that answer.
class TLyingObject : public rtl::TInterfacedObject<IGamma> {
 public:
  // Only IAlpha gets the false answer, and the decoy's pointer is written without adding a
  // reference; other interfaces are answered as usual.
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    if (iid == IAlpha::IID) {
      *obj = &FDecoy;
      return rtl::E_NOINTERFACE;
    }
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  // A member rather than a heap object, so nobody may hold a counted reference to it. Its count
  // starts at 0 and the test expects it to stay there.
  TAlpha FDecoy{"decoy"};
};

std::string NameOf(const IntfPtr<IInterface>& intf) {
  IntfPtr<IAlpha> alpha;
  return rtl::Supports<IAlpha>(intf, alpha) ? alpha->Name() : "<none>";
}

TEST(TPluginInterfaceRegistry, EmptyRegistryAnswersNilForEveryGuid) {
  TPluginInterfaceRegistry registry;
  // Any object would answer to IInterface::IID, so nil for it shows that there is no entry at all.
  for (const rtl::TGUID& guid : {IInterface::IID, IAlpha::IID, IBeta::IID, rtl::TGUID{}})
    EXPECT_FALSE(registry.GetMyInterface(guid)) << guid.ToString();
}

TEST(TPluginInterfaceRegistry, EarliestRegistrationAnswersWhateverIsRegisteredLater) {
  TPluginInterfaceRegistry registry;
  IntfPtr<IInterface> first(new TAlpha("first"));
  // Offers IAlpha as well as IBeta, so it is passed over for IAlpha while "first" is registered
  // and takes over once that is removed.
  IntfPtr<IInterface> both(static_cast<IAlpha*>(new TAlphaBeta));
  IntfPtr<IInterface> last(new TAlpha("last"));
  registry.Add(first);
  registry.Add(both);
  registry.Add(last);

  EXPECT_EQ(NameOf(registry.GetMyInterface(IAlpha::IID)), "first");
  EXPECT_EQ(NameOf(registry.GetMyInterface(IBeta::IID)), "alpha-beta");
  EXPECT_FALSE(registry.GetMyInterface(IGamma::IID));

  registry.Remove(first);
  EXPECT_EQ(NameOf(registry.GetMyInterface(IAlpha::IID)), "alpha-beta");
  registry.Remove(both);
  EXPECT_EQ(NameOf(registry.GetMyInterface(IAlpha::IID)), "last");
}

TEST(TPluginInterfaceRegistry, RemoveDeletesEveryEntryOfTheReferenceAndReleasesThem) {
  TPluginInterfaceRegistry registry;
  auto* raw = new TAlpha("twice");
  IntfPtr<IInterface> twice(raw);
  registry.Add(twice);
  registry.Add(twice);
  // One reference is held by twice and one by each of the two entries; raw is a plain pointer and
  // does not count.
  EXPECT_EQ(raw->RefCount(), 3);

  registry.Remove(twice);
  EXPECT_FALSE(registry.GetMyInterface(IAlpha::IID));
  // Only the test's own reference is left, so both entries were released, not just hidden.
  EXPECT_EQ(raw->RefCount(), 1);
}

TEST(TPluginInterfaceRegistry, RemovingNilOrAnUnregisteredReferenceChangesNothing) {
  TPluginInterfaceRegistry registry;
  IntfPtr<IInterface> kept(new TAlpha("kept"));
  registry.Add(kept);
  // A nil must not disturb later look-ups: the one for IBeta at the end finds an object registered
  // after it.
  registry.Add(nullptr);

  registry.Remove(nullptr);
  registry.Remove(IntfPtr<IInterface>(new TAlpha("stranger")));
  // Removal goes by pointer identity: another interface pointer of the same object removes nothing.
  auto* both = new TAlphaBeta;
  IntfPtr<IInterface> asAlpha(static_cast<IAlpha*>(both));
  registry.Add(asAlpha);
  // The entry holds the IAlpha pointer, so this IBeta pointer does not match and the object still
  // answers for IBeta below.
  registry.Remove(IntfPtr<IInterface>(static_cast<IBeta*>(both)));

  EXPECT_EQ(NameOf(registry.GetMyInterface(IAlpha::IID)), "kept");
  EXPECT_TRUE(registry.GetMyInterface(IBeta::IID));
}

TEST(TPluginInterfaceRegistry, FailingQueryInterfaceIsSkippedWithoutLeavingItsAnswer) {
  TPluginInterfaceRegistry registry;
  auto* liar = new TLyingObject;
  IntfPtr<IInterface> liarRef(static_cast<IGamma*>(liar));
  registry.Add(liarRef);
  EXPECT_FALSE(registry.GetMyInterface(IAlpha::IID));

  IntfPtr<IInterface> real(new TAlpha("real"));
  registry.Add(real);
  // The liar is asked first and writes its decoy again; that pointer must be gone before the next
  // object is asked, or "decoy" could come back.
  IntfPtr<IInterface> answer = registry.GetMyInterface(IAlpha::IID);
  EXPECT_EQ(NameOf(answer), "real");
  EXPECT_EQ(liar->FDecoy.RefCount(), 0);
}

// Registers from another thread while it answers: that only finishes when no lock is held during the call.
class TRegisteringObject : public rtl::TInterfacedObject<IGamma> {
 public:
  explicit TRegisteringObject(TPluginInterfaceRegistry& registry) : FRegistry(registry) {}
  // With a lock held during the look-up, the Add on the other thread would wait for the look-up,
  // which in turn waits here. FDone limits this to one successful add, so the second look-up adds
  // nothing.
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    if (iid == IAlpha::IID && !FDone) {
      auto added = std::async(std::launch::async, [this] {
        FRegistry.Add(IntfPtr<IInterface>(new TAlpha("added-during-lookup")));
      });
      // A hang guard only: the add either completes at once or deadlocks.
      FDone = added.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  // Written and read on the thread that does the look-up, not on the adding one, so it needs no
  // lock.
  bool FDone = false;

 private:
  TPluginInterfaceRegistry& FRegistry;
};

TEST(TPluginInterfaceRegistry, RegisteredObjectsAreCalledOutsideTheLock) {
  TPluginInterfaceRegistry registry;
  // The raw pointer stays valid because the registry's entry keeps the object alive until the end
  // of the test.
  auto* obj = new TRegisteringObject(registry);
  registry.Add(IntfPtr<IInterface>(static_cast<IGamma*>(obj)));

  // The walk works on a copy: the object added meanwhile answers only later look-ups.
  EXPECT_FALSE(registry.GetMyInterface(IAlpha::IID));
  ASSERT_TRUE(obj->FDone);
  EXPECT_EQ(NameOf(registry.GetMyInterface(IAlpha::IID)), "added-during-lookup");
}

TEST(TPluginInterfaceRegistry, BoundLookUpFunctionAnswersThroughTheRegistry) {
  TPluginInterfaceRegistry registry;
  registry.Add(IntfPtr<IInterface>(new TAlpha("bound")));
  // Bound to this registry, so it must not be called after the registry is gone; being declared
  // later, it is destroyed first.
  plugin::TGetInterface getInterface = registry.GetInterfaceFunc();
  ASSERT_TRUE(getInterface.Assigned());
  EXPECT_EQ(NameOf(getInterface(IAlpha::IID)), "bound");
  EXPECT_FALSE(getInterface(IBeta::IID));
}

TEST(TPluginInterfaceRegistry, FinalizationReleasesEveryReferenceAfterClearingTheGlobal) {
  InitializePluginInterfaceRegistry();
  ASSERT_NE(PluginInterfaceRegistry, nullptr);
  bool destroyed = false;
  // The temporary reference ends with this statement, which leaves the registry as the sole
  // holder. The flag can therefore turn true only when the registry lets go.
  PluginInterfaceRegistry->Add(IntfPtr<IInterface>(new TAlpha("held", &destroyed)));
  EXPECT_FALSE(destroyed);

  FinalizePluginInterfaceRegistry();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(PluginInterfaceRegistry, nullptr);
}

}  // namespace
}  // namespace zant::host
