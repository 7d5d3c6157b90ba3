// Actions: execute and update through the list's handlers, enabling, auto-check groups, suspended lists.
#include "vcl/ActnList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"

using namespace vcl;
using vcltest::TEventLog;

namespace {

using TStrs = std::vector<std::string>;

// The handlers are static functions that get the instance back through self, so one sink can serve
// both list events. It is built as {&ev, c.ListHandles}, which fills the fields in declaration
// order: Ev has to stay first and HandleExecute second.
struct TListSink {
  TEventLog* Ev;
  bool HandleExecute = false;
  static void Execute(void* self, TBasicAction* a, bool& handled) {
    auto* s = static_cast<TListSink*>(self);
    s->Ev->Add("List.Execute " + a->Name());
    // Written on every call. True ends the run at the list: the second row logs List.Execute Act
    // but no Act.Execute, and Execute still returns true.
    handled = s->HandleExecute;
  }
  static void Update(void* self, TBasicAction* a, bool&) { static_cast<TListSink*>(self)->Ev->Add("List.Update " + a->Name()); }
};

TEST(TAction, ExecuteAndUpdateRules) {
  struct TCase {
    const char* What;
    bool Enabled;
    TActionListState State;
    bool ListHandles;
    bool Result;
    TStrs Events;
  };
  const std::vector<TCase> cases = {
      {"an enabled action updates, asks the list, then runs", true, asNormal, false, true,
       {"List.Update Act", "Act.Update", "List.Execute Act", "Act.Execute"}},
      {"the list may handle it", true, asNormal, true, true, {"List.Update Act", "Act.Update", "List.Execute Act"}},
      {"a disabled action does not run", false, asNormal, false, false, {"List.Update Act", "Act.Update"}},
      {"a suspended list runs nothing", true, asSuspended, false, false, {}},
  };
  // The log outlives the list and the list outlives the action, since locals die in reverse order.
  // ev isn't emptied before Execute, so an event fired while setting up would appear in the
  // comparison too.
  for (const TCase& c : cases) {
    TEventLog ev;
    TActionList list(nullptr);
    TListSink sink{&ev, c.ListHandles};
    list.OnExecute = TActionEvent(&TListSink::Execute, &sink);
    list.OnUpdate = TActionEvent(&TListSink::Update, &sink);
    TAction action(nullptr);
    action.SetName("Act");
    action.SetActionList(&list);
    action.OnExecute = ev.Notify("Act.Execute");
    action.OnUpdate = ev.Notify("Act.Update");
    action.SetEnabled(c.Enabled);
    list.SetState(c.State);
    EXPECT_EQ(action.Execute(), c.Result) << c.What;
    EXPECT_EQ(ev.Take(), c.Events) << c.What;
  }
}

TEST(TAction, UpdateHandlersSetTheStateAndGroupsExcludeEachOther) {
  TActionList list(nullptr);
  TAction bold(nullptr), left(nullptr), right(nullptr);
  struct TState {
    bool CanBold = false;
    static void Update(void* self, TObject* sender) {
      static_cast<TCustomAction*>(sender)->SetEnabled(static_cast<TState*>(self)->CanBold);
    }
  } state;
  bold.SetName("Bold");
  bold.SetActionList(&list);
  bold.OnUpdate = TNotifyEvent(&TState::Update, &state);
  bold.SetAutoCheck(true);
  for (TAction* a : {&left, &right}) {
    a->SetActionList(&list);
    a->SetAutoCheck(true);
    a->SetGroupIndex(3);
  }
  list.UpdateActions();
  EXPECT_FALSE(bold.Enabled());
  EXPECT_FALSE(bold.Execute());
  state.CanBold = true;
  // Execute runs the update handler first, so the new CanBold enables bold in this same call;
  // auto-check then turns Checked from false to true.
  bold.Execute();
  EXPECT_TRUE(bold.Checked());
  left.Execute();
  right.Execute();
  right.Execute();  // a group item stays checked
  EXPECT_FALSE(left.Checked());
  EXPECT_TRUE(right.Checked());
  EXPECT_EQ(list.ActionCount(), 3);
  EXPECT_EQ(list.FindAction("bold"), &bold);
  // Indices follow the order of the SetActionList calls: bold 0, left 1, right 2.
  EXPECT_EQ(right.Index(), 2);
  left.SetActionList(nullptr);
  EXPECT_EQ(list.ActionCount(), 2);
  EXPECT_EQ(left.Index(), -1);
}

TEST(TActionList, FreeingEitherSideLeavesNothingDangling) {
  auto* list = new TActionList(nullptr);
  // kept is on the stack and outlives the list, while gone dies before it, so both orders of
  // destruction are covered.
  TAction kept(nullptr);
  kept.SetActionList(list);
  {
    TAction gone(nullptr);
    gone.SetActionList(list);
    EXPECT_EQ(list->ActionCount(), 2);
  }
  EXPECT_EQ(list->ActionCount(), 1);
  list->Free();
  EXPECT_EQ(kept.ActionList(), nullptr);
  EXPECT_THROW(TActionList(nullptr).Actions(0), rtl::EListError);
}

}  // namespace
