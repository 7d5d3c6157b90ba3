// Tests of the host's event bus: routing by GUID, duplicates, removal, raising handlers and threads.
#include "Zant.Main.EventBus.Impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/MainLoop.h"

namespace zant::host {
namespace {

using plugin::IZantEvent;
using plugin::MakeEventHandler;
using rtl::IInterface;
using rtl::IntfPtr;

// Drives TZantEventBus through two sibling event interfaces, both derived from IZantEvent, so a
// subscription to the exact GUID can be told from one to the base. Listeners and the bus's error
// callback append text to a TBusFixture, and the tests compare those lists. The threaded tests
// wait on a promise set inside the handler, so Unsubscribe is known to meet a running handler.
// Distinct GUIDs are essential, because routing goes by them.
struct ITodoEvent : IZantEvent {
  RTL_INTERFACE(IZantEvent, "{3A0D6E7F-1C2B-4E5A-8F90-1B2C3D4E5F61}");
};
struct IOtherEvent : IZantEvent {
  RTL_INTERFACE(IZantEvent, "{3A0D6E7F-1C2B-4E5A-8F90-1B2C3D4E5F62}");
};

// The event classes need no members: the interfaces they answer are all that routing looks at.
class TTodoEvent : public rtl::TInterfacedObject<ITodoEvent> {};
class TOtherEvent : public rtl::TInterfacedObject<IOtherEvent> {};

IntfPtr<IInterface> NewTodoEvent() { return IntfPtr<IInterface>(new TTodoEvent); }

// Calls and Errors are declared before Bus, so they exist before the callback that writes to them
// and are destroyed after the bus. An error is stored as "source|message".
struct TBusFixture {
  std::vector<std::string> Calls;
  std::vector<std::string> Errors;
  IntfPtr<TZantEventBus> Bus{new TZantEventBus(
      [this](const std::string& source, const std::string& message) { Errors.push_back(source + "|" + message); })};
};

// Records calls as "name.suffix" in the fixture's list, which it holds by reference; the tests
// therefore declare the fixture first.
class TListener : public vcl::TObject {
 public:
  TListener(std::vector<std::string>& calls, std::string name) : FCalls(calls), FName(std::move(name)) {}
  void OnEvent(const IntfPtr<IInterface>& e) {
    // The handler gets the event as the interface it subscribed to: it must still answer it.
    FCalls.push_back(FName + (rtl::Supports<ITodoEvent>(e) ? ".todo" : ".other"));
  }
  // Does not look at the event, so the record is the same for whichever event arrives.
  void OnAny(const IntfPtr<IInterface>&) { FCalls.push_back(FName + ".any"); }
  void OnRaise(const IntfPtr<IInterface>&) {
    // Recorded before raising, so the test can see that the handler was reached.
    FCalls.push_back(FName + ".raise");
    Raise();
  }
  std::function<void()> Raise = [] { throw rtl::EInvalidOperation("boom"); };

 private:
  std::vector<std::string>& FCalls;
  std::string FName;
};

TEST(TZantEventBus, EventNobodySubscribedToCallsNothing) {
  TBusFixture f;
  TListener other(f.Calls, "other");
  f.Bus->SubscribeHandler(IOtherEvent::IID, MakeEventHandler<&TListener::OnEvent>(&other), "OnEvent");
  f.Bus->Publish(NewTodoEvent());
  // A null event is ignored without an error line.
  f.Bus->Publish(nullptr);
  EXPECT_TRUE(f.Calls.empty());
  EXPECT_TRUE(f.Errors.empty());
}

TEST(TZantEventBus, DerivedEventReachesItsOwnAndBaseSubscribersOncePerGuid) {
  TBusFixture f;
  TListener a(f.Calls, "a"), b(f.Calls, "b"), both(f.Calls, "both");
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnEvent>(&a), "OnEvent");
  f.Bus->SubscribeHandler(IZantEvent::IID, MakeEventHandler<&TListener::OnAny>(&both), "OnAny");
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnEvent>(&b), "OnEvent");
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnAny>(&both), "OnAny");

  f.Bus->Publish(NewTodoEvent());
  // Within one GUID subscription order holds; the order between GUID groups is not defined.
  std::vector<std::string> todoGroup, anyGroup;
  // Splits the calls by listener, so the check does not depend on which GUID group the bus serves
  // first.
  for (const auto& c : f.Calls) (c == "both.any" ? anyGroup : todoGroup).push_back(c);
  EXPECT_EQ(todoGroup, (std::vector<std::string>{"a.todo", "b.todo"}));
  EXPECT_EQ(anyGroup.size(), 2u);

  f.Calls.clear();
  // This event does not answer ITodoEvent, so just the base subscription is left to receive it.
  f.Bus->Publish(IntfPtr<IInterface>(new TOtherEvent));
  EXPECT_EQ(f.Calls, (std::vector<std::string>{"both.any"}));
}

// The handler raises on purpose: the error line is where the stored name becomes visible, so it
// proves that the first name survived the second subscription.
TEST(TZantEventBus, SameHandlerSubscribedTwiceKeepsOneSubscriptionAndItsFirstName) {
  TBusFixture f;
  TListener l(f.Calls, "l");
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnRaise>(&l), "FirstName");
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnRaise>(&l), "SecondName");
  f.Bus->Publish(NewTodoEvent());
  EXPECT_EQ(f.Calls, (std::vector<std::string>{"l.raise"}));
  EXPECT_EQ(f.Errors, (std::vector<std::string>{"EventBus|TListener.FirstName: EInvalidOperation: boom"}));
}

// Removal goes by object, not by handler or GUID: one call drops both subscriptions of "gone", and
// the null call after it changes nothing.
TEST(TZantEventBus, UnsubscribeRemovesEveryHandlerOfTheObjectOnly) {
  TBusFixture f;
  TListener gone(f.Calls, "gone"), kept(f.Calls, "kept");
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnEvent>(&gone), "OnEvent");
  f.Bus->SubscribeHandler(IZantEvent::IID, MakeEventHandler<&TListener::OnAny>(&gone), "OnAny");
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnEvent>(&kept), "OnEvent");
  f.Bus->Unsubscribe(&gone);
  f.Bus->Unsubscribe(nullptr);
  f.Bus->Publish(NewTodoEvent());
  EXPECT_EQ(f.Calls, (std::vector<std::string>{"kept.todo"}));
}

TEST(TZantEventBus, RaisingHandlerIsLoggedAndDeliveryGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::string line;
  };
  // The expected lines give the exception's type name and its message; a thrown value that is no
  // exception object is reported with fixed text.
  const std::vector<Case> cases = {
      {"rtl exception", [] { throw rtl::EConvertError("bad value"); },
       "EventBus|TListener.OnRaise: EConvertError: bad value"},
      {"standard exception", [] { throw std::runtime_error("io failed"); },
       "EventBus|TListener.OnRaise: std::runtime_error: io failed"},
      {"anything else", [] { throw 42; }, "EventBus|TListener.OnRaise: Exception: unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture per case keeps calls and errors of the previous case out of the comparison.
    TBusFixture f;
    TListener before(f.Calls, "before"), raiser(f.Calls, "raiser"), after(f.Calls, "after");
    raiser.Raise = c.raise;
    f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnEvent>(&before), "OnEvent");
    f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnRaise>(&raiser), "OnRaise");
    // Subscribed after the raising handler, so its call proves that delivery carried on past the
    // exception.
    f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnEvent>(&after), "OnEvent");
    EXPECT_NO_THROW(f.Bus->Publish(NewTodoEvent()));
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"before.todo", "raiser.raise", "after.todo"}));
    EXPECT_EQ(f.Errors, (std::vector<std::string>{c.line}));
  }
}

TEST(TZantEventBus, HandlerWithUnassignedCodeAddressIsNeverStored) {
  TBusFixture f;
  TListener l(f.Calls, "l");
  // Covers null, the smallest non-null address and the top of the lowest 64 KB, a range where
  // Windows places no code.
  for (uintptr_t code : {uintptr_t{0}, uintptr_t{1}, uintptr_t{0xFFFF}}) {
    // Calling such a handler would crash the test.
    f.Bus->SubscribeHandler(ITodoEvent::IID,
                            plugin::TZantEventHandler(reinterpret_cast<plugin::TZantEventHandler::Thunk>(code),
                                                      static_cast<vcl::TObject*>(&l)),
                            "Unassigned");
  }
  f.Bus->Publish(NewTodoEvent());
  EXPECT_TRUE(f.Calls.empty());
}

// Publishes, subscribes and unsubscribes from inside its handler: none of it may deadlock.
class TReentrantListener : public vcl::TObject {
 public:
  TReentrantListener(TBusFixture& f, TListener& late) : F(f), FLate(late) {}
  void OnTodo(const IntfPtr<IInterface>&) {
    F.Calls.push_back("reentrant.todo");
    // Changes the subscriptions while the bus is delivering. The nested publication below must
    // already find the new one.
    F.Bus->SubscribeHandler(IOtherEvent::IID, MakeEventHandler<&TListener::OnEvent>(&FLate), "OnEvent");
    F.Bus->Publish(IntfPtr<IInterface>(new TOtherEvent));
    // Called from the very handler being removed, so the bus must not wait for that handler to
    // end.
    F.Bus->Unsubscribe(this);
  }
  TBusFixture& F;
  TListener& FLate;
};

TEST(TZantEventBus, HandlerMayPublishSubscribeAndUnsubscribeItself) {
  TBusFixture f;
  TListener late(f.Calls, "late");
  TReentrantListener r(f, late);
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TReentrantListener::OnTodo>(&r), "OnTodo");
  f.Bus->Publish(NewTodoEvent());
  f.Bus->Publish(NewTodoEvent());
  EXPECT_EQ(f.Calls, (std::vector<std::string>{"reentrant.todo", "late.other"}));
}

// A handler that removes a later subscription of the same publication: that one must not be called.
class TRemovingListener : public vcl::TObject {
 public:
  TRemovingListener(TBusFixture& f, vcl::TObject* victim) : F(f), FVictim(victim) {}
  void OnTodo(const IntfPtr<IInterface>&) { F.Bus->Unsubscribe(FVictim); }
  TBusFixture& F;
  vcl::TObject* FVictim;
};

TEST(TZantEventBus, SubscriptionRemovedDuringAPublicationIsNotCalledAfterwards) {
  TBusFixture f;
  TListener victim(f.Calls, "victim");
  TRemovingListener remover(f, &victim);
  // The order matters: the remover has to be subscribed first, since otherwise the victim would be
  // called before its removal.
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TRemovingListener::OnTodo>(&remover), "OnTodo");
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TListener::OnEvent>(&victim), "OnEvent");
  f.Bus->Publish(NewTodoEvent());
  EXPECT_TRUE(f.Calls.empty());
}

// Reports from inside the handler which thread it runs on and when it has begun and ended. A
// listener can serve one event only, because a promise accepts a single set_value and throws on
// the second.
class TThreadListener : public vcl::TObject {
 public:
  void OnTodo(const IntfPtr<IInterface>&) {
    Thread = std::this_thread::get_id();
    Entered.set_value();
    if (WaitForMain) rtl::MainLoop::Send([] {});  // needs the main thread while it runs
    // Set last, so true means that the handler has nothing left to do.
    Finished = true;
  }
  std::thread::id Thread;
  std::promise<void> Entered;
  bool WaitForMain = false;
  std::atomic<bool> Finished{false};
};

TEST(TZantEventBus, DeliveryRunsOnThePublishingThread) {
  TBusFixture f;
  TThreadListener l;
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TThreadListener::OnTodo>(&l), "OnTodo");
  std::thread publisher([&] { f.Bus->Publish(NewTodoEvent()); });
  // Read before join, after which get_id() returns the id of no thread.
  std::thread::id publisherId = publisher.get_id();
  publisher.join();
  // Thread is a plain field; the join above makes reading it here well ordered.
  EXPECT_EQ(l.Thread, publisherId);
}

TEST(TZantEventBus, UnsubscribeReturnsOnlyAfterTheHandlerRunningOnAnotherThreadEnded) {
  TBusFixture f;
  TThreadListener l;
  l.WaitForMain = true;
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TThreadListener::OnTodo>(&l), "OnTodo");
  std::future<void> entered = l.Entered.get_future();
  std::thread publisher([&] { f.Bus->Publish(NewTodoEvent()); });
  // Hang guard only. The handler now blocks until the main thread serves it, which only Unsubscribe does.
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  // Runs on the main thread, and the handler is blocked in MainLoop::Send, so waiting has to keep
  // serving main-loop calls or both sides would hang.
  f.Bus->Unsubscribe(&l);
  EXPECT_TRUE(l.Finished);

  // Lets the handler end should Unsubscribe have returned early.
  rtl::MainLoop::PumpUntil([&] { return l.Finished.load(); });
  publisher.join();
}

// Keeps publishing a second event it also listens to until that stops arriving, i.e. until another thread
// has removed its subscriptions; only then does it end.
class TPollingListener : public vcl::TObject {
 public:
  explicit TPollingListener(TZantEventBus& bus) : FBus(bus) {}
  void OnTodo(const IntfPtr<IInterface>&) {
    Entered.set_value();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // hang guard only
    int seen;
    // While subscribed, a publication raises the count, say from 0 to 1, and the loop goes on.
    // Once the subscription is gone the count stays at seen and the loop ends.
    do {
      seen = FOtherCalls;
      FBus.Publish(IntfPtr<IInterface>(new TOtherEvent));
    } while (FOtherCalls != seen && std::chrono::steady_clock::now() < guard);
    Finished = true;
  }
  void OnOther(const IntfPtr<IInterface>&) { ++FOtherCalls; }
  std::promise<void> Entered;
  std::atomic<bool> Finished{false};

 private:
  TZantEventBus& FBus;
  // Needs no atomic: delivery runs on the publishing thread, so OnOther counts on the same thread
  // that OnTodo reads from.
  int FOtherCalls = 0;
};

// Neither side is the main thread here, so the wait cannot rely on the main loop.
TEST(TZantEventBus, UnsubscribeOnAWorkerThreadWaitsForTheHandlerRunningOnAnother) {
  TBusFixture f;
  TPollingListener l(*f.Bus);
  f.Bus->SubscribeHandler(ITodoEvent::IID, MakeEventHandler<&TPollingListener::OnTodo>(&l), "OnTodo");
  f.Bus->SubscribeHandler(IOtherEvent::IID, MakeEventHandler<&TPollingListener::OnOther>(&l), "OnOther");
  std::future<void> entered = l.Entered.get_future();
  std::thread publisher([&] { f.Bus->Publish(NewTodoEvent()); });
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  bool finishedWhenUnsubscribeReturned = false;
  std::thread unsubscriber([&] {
    // Has to remove the subscriptions before it waits: the running handler ends when its own
    // events stop arriving, so waiting first would last until the 30-second guard.
    f.Bus->Unsubscribe(&l);
    // Sampled right after the return, because by the time both threads are joined Finished would
    // be true in either case. The plain bool is read only after the join.
    finishedWhenUnsubscribeReturned = l.Finished;
  });
  unsubscriber.join();
  publisher.join();
  EXPECT_TRUE(finishedWhenUnsubscribeReturned);
}

}  // namespace
}  // namespace zant::host
