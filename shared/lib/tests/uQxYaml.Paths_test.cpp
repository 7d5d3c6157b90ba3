// Tests of YAML paths and of change notification: subscriptions that follow their node, OnChange and Modified.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZantTest.h"
#include "uQxYaml.h"

namespace zant::yaml {
namespace {

using zant::test::MessageOf;

// The switch has no default label, so a compiler that warns about unhandled enumerators reports a
// new action here. The "?" is for values outside the enumeration.
const char* ActionName(TqxYamlNotification AAction) {
  switch (AAction) {
    case ynValueAdded: return "Added";
    case ynValueDeleted: return "Deleted";
    case ynValueChanged: return "Changed";
    case ynValueReplaced: return "Replaced";
    case ynSubChanged: return "SubChanged";
    case ynNotifyCreated: return "Created";
    case ynNotifyDestroy: return "Destroy";
    case ynNotifyMoved: return "Moved";
  }
  return "?";
}

// Writes each delivery as "<label> <action> <path of the node or ->".
struct TRecorder {
  // Deliveries in the order of the calls, because most tests here are about that order and not
  // just about what was told.
  std::vector<std::string> Log;

  // The callback keeps a pointer to the recorder, so the recorder has to outlive the
  // subscriptions; the tests declare it before them. The path is read during the delivery, since
  // the node may be moved or freed afterwards. A root node shows as '', a subscription without a
  // node as -.
  TqxYamlNotifyProc Proc(std::string ALabel) {
    return [this, ALabel](const TqxYamlRec& AValue, TqxYamlNotification AAction) {
      Log.push_back(ALabel + " " + ActionName(AAction) + " " +
                    (AValue.Exists() ? "'" + AValue.GetNode()->Path() + "'" : std::string("-")));
    };
  }
  // The logged path belongs to the changed item, not to the mapping that holds the handler, so a
  // handler on the root can log '.a.b.c'.
  TqxYamlMap::TOnChange OnChange(std::string ALabel) {
    return [this, ALabel](TqxYamlMap*, TqxYamlBase* AItem, TqxYamlNotification AAction) {
      Log.push_back(ALabel + " OnChange " + ActionName(AAction) + " '" + AItem->Path() + "'");
    };
  }
  // Hands out the log and empties it, so that each check sees just what happened since the last
  // call. Tests also call it to drop the Created deliveries of their setup.
  std::vector<std::string> Take() { return std::exchange(Log, {}); }
};

using TLog = std::vector<std::string>;

// A name that is not there gives a record that does not exist, even with further names below it. A
// step that does not suit the kind of node raises instead, and the message quotes the rest of the
// path from that step on.
TEST(TqxYamlBase, PathsThroughMappings) {
  TqxYamlMap map("application:\n  id: x\n  version file: v.txt");
  for (const char* path : {"application.id", ".application.id"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(map.GetByPath(path).AsString(), "x");
  }
  EXPECT_EQ(map.AsRec()["application"]["id"].AsString(), "x");
  EXPECT_EQ(map.GetByPath("application.version file").AsString(), "v.txt");
  EXPECT_FALSE(map.GetByPath("application.name").Exists());
  EXPECT_FALSE(map.GetByPath("nothing.below").Exists());
  EXPECT_EQ(map.GetByPath("").GetNode(), &map);
  EXPECT_EQ(map.GetByPath(".").GetNode(), &map);
  EXPECT_EQ(map.GetByPath("application.id.").AsString(), "x");
  EXPECT_EQ(MessageOf<EqxYamlPathException>([&] { map.GetByPath("application[0]"); }),
            "Invalid path (name expected): [0]");
  EXPECT_EQ(MessageOf<EqxYamlPathException>([&] { map.GetByPath("application.id.x"); }),
            "Invalid path (simple YAML value cannot have children): .x");
  // Stepping by the index operator follows the same rule as a path, but the message has no dot
  // because the name is passed alone.
  EXPECT_EQ(MessageOf<EqxYamlPathException>([&] { map.AsRec()["application"]["id"]["x"]; }),
            "Invalid path (simple YAML value cannot have children): x");
}

// An index out of range counts as missing, like an unknown name, whereas a name where an index
// belongs raises. The closing bracket may be left out, and a space before the number is skipped.
TEST(TqxYamlBase, PathsThroughSequences) {
  TqxYamlMap map("list: [a, b]");
  EXPECT_EQ(map.GetByPath("list[1]").AsString(), "b");
  EXPECT_EQ(map.GetByPath("list[1").AsString(), "b");
  EXPECT_EQ(map.GetByPath("list[ 1]").AsString(), "b");
  EXPECT_FALSE(map.GetByPath("list[5]").Exists());
  EXPECT_FALSE(map.GetByPath("list[-1]").Exists());
  EXPECT_EQ(MessageOf<EqxYamlPathException>([&] { map.GetByPath("list.x"); }), "Invalid path (index expected): .x");
  EXPECT_EQ(MessageOf<EqxYamlPathException>([&] { map.GetByPath("list."); }), "Invalid path (index expected): .");
  EXPECT_THROW(map.GetByPath("list[x]"), rtl::EConvertError);
  TqxYamlBase* b = map.GetByPath("list[1]").GetNode();
  EXPECT_EQ(b->Path(), ".list[1]");
  // Path and GetByPath must be inverse: the path a node reports leads back to the same node, not
  // merely to an equal one.
  EXPECT_EQ(map.GetByPath(b->Path()).GetNode(), b);
  // With a sequence at the root, paths begin with the bracket and have no leading dot, unlike the
  // '.list[1]' above.
  TqxYamlSeq seq("- {a: [x, {b: y}]}");
  EXPECT_EQ(seq.GetByPath("[0].a[1].b").AsString(), "y");
  EXPECT_EQ(seq.GetByPath("[0].a[1].b").GetNode()->Path(), "[0].a[1].b");
}

TEST(TqxYamlBase, SetByPathAssignsAnExistingNode) {
  TqxYamlMap map("a:\n  n: 1\n  s: x");
  TRecorder rec;
  auto sub = map.AddNotify("a.n", rec.Proc("n"));
  rec.Take();
  map.SetByPath("a.n", 5);
  EXPECT_EQ(map.GetByPath("a.n").AsInt64(), 5);
  EXPECT_EQ(rec.Take(), (TLog{"n Changed '.a.n'"}));
  EXPECT_EQ(MessageOf<EqxYamlPathException>([&] { map.SetByPath("a.missing", 1); }),
            "Invalid path (path not found (SetByPath requires existing child)): a.missing");
  // The value is assigned into the existing node, which keeps its class. A string node does not
  // take an integer, so the conversion raises and the old text stays.
  EXPECT_THROW(map.SetByPath("a.s", 1), rtl::EConvertError);  // the temporary is freed all the same
  EXPECT_EQ(map.GetByPath("a.s").AsString(), "x");
}

// A subscription whose node does not exist yet waits at the deepest node that does.
// List()->Owner() is that node and Path() is the part still to be walked: first the root, then a
// with ".b" left, then b with nothing left.
TEST(TqxYamlNotify, ASubscriptionFollowsItsPathThroughTheTree) {
  TqxYamlMap root;
  TRecorder rec;
  std::unique_ptr<TqxYamlNotify> sub = root.AddNotify("a.b", rec.Proc("sub"));
  EXPECT_EQ(rec.Take(), (TLog{"sub Created -"}));
  EXPECT_EQ(sub->List()->Owner(), &root);

  TqxYamlMap* a = root.AddMap("a");
  EXPECT_EQ(rec.Take(), (TLog{"sub Moved -"}));
  EXPECT_EQ(sub->Path(), ".b");

  a->Add("b", 1);
  EXPECT_EQ(rec.Take(), (TLog{"sub Moved '.a.b'"}));
  EXPECT_EQ(sub->Path(), "");

  root.SetByPath("a.b", 2);
  EXPECT_EQ(rec.Take(), (TLog{"sub Changed '.a.b'"}));

  // Three deliveries for one deletion: Deleted while the node still has its path, Moved when the
  // subscription falls back to a with ".b" pending, and SubChanged because it now hangs on a,
  // whose content has changed.
  a->Delete("b");
  EXPECT_EQ(rec.Take(), (TLog{"sub Deleted '.a.b'", "sub Moved -", "sub SubChanged -"}));
  EXPECT_EQ(sub->Path(), ".b");

  a->Add("b", "again");  // a new node under the name is followed again
  EXPECT_EQ(rec.Take(), (TLog{"sub Moved '.a.b'"}));
  root.SetByPath("a.b", "changed");
  EXPECT_EQ(rec.Take(), (TLog{"sub Changed '.a.b'"}));
}

// Subscriptions are told first, from the changed node upwards: c gets Changed, its ancestors
// SubChanged. The OnChange handlers follow in the opposite direction, root before a before b, and
// all three receive c as the item. Node b has no subscription and is skipped on the way up.
TEST(TqxYamlNotify, AChangeTravelsFromTheNodeUpAndTheHandlersRunFromTheRootDown) {
  TqxYamlMap root("a:\n  b:\n    c: 1");
  TRecorder rec;
  auto onRoot = root.AddNotify("", rec.Proc("root"));
  auto onA = root.AddNotify("a", rec.Proc("a"));
  auto onC = root.AddNotify("a.b.c", rec.Proc("c"));
  root.SetOnChange(rec.OnChange("root"));
  root.GetByPath("a").AsMap()->SetOnChange(rec.OnChange("a"));
  root.GetByPath("a.b").AsMap()->SetOnChange(rec.OnChange("b"));
  rec.Take();
  // Cleared so that the flag found on the root at the end must come from the assignment below.
  root.SetModified(false);

  root.SetByPath("a.b.c", 2);
  EXPECT_EQ(rec.Take(), (TLog{"c Changed '.a.b.c'", "a SubChanged '.a'", "root SubChanged ''",
                              "root OnChange Changed '.a.b.c'", "a OnChange Changed '.a.b.c'",
                              "b OnChange Changed '.a.b.c'"}));
  EXPECT_TRUE(root.Modified());
  EXPECT_TRUE(root.GetByPath("a.b").AsMap()->Modified());
}

// Goes through the operations on m one after the other; each works on the tree the previous one
// left, so the steps cannot be reordered without changing the expected logs.
TEST(TqxYamlNotify, WhatEachOperationTellsOwnSubscribersAncestorsAndOnChange) {
  TqxYamlMap root("m:\n  x: 1\n  s: [1]");
  TqxYamlMap* m = root.GetByPath("m").AsMap();
  TRecorder rec;
  auto onM = root.AddNotify("m", rec.Proc("m"));
  auto onRoot = root.AddNotify("", rec.Proc("root"));
  root.SetOnChange(rec.OnChange("root"));
  rec.Take();

  m->Add("y", 2);
  EXPECT_EQ(rec.Take(), (TLog{"m SubChanged '.m'", "root SubChanged ''", "root OnChange Added '.m.y'"}));
  // Entry 0 holds an integer. A string needs a node of another class, so the node is exchanged and
  // Replaced is reported instead of Changed.
  m->SetItem(0, "text");  // another class: replaced
  EXPECT_EQ(rec.Take(), (TLog{"m SubChanged '.m'", "root SubChanged ''", "root OnChange Replaced '.m.x'"}));
  // A new name is a change of the mapping, not of the value: m itself is the item and its own
  // subscribers hear Changed, not SubChanged.
  m->SetChildName(0, "renamed");
  EXPECT_EQ(rec.Take(), (TLog{"m Changed '.m'", "root SubChanged ''", "root OnChange Changed '.m'"}));
  // OnChange runs twice: with Deleted before the subscriptions are told, and with SubChanged for m
  // after them.
  m->Delete("y");
  EXPECT_EQ(rec.Take(), (TLog{"root OnChange Deleted '.m.y'", "m SubChanged '.m'", "root SubChanged ''",
                              "root OnChange SubChanged '.m'"}));
  m->Parse("z: 3", true);
  EXPECT_EQ(rec.Take(), (TLog{"m Changed '.m'", "root SubChanged ''", "root OnChange Changed '.m'"}));
  // Remove detaches the node and passes it to the caller, who has to delete it.
  delete m->Remove("z");
  m->Clear();
  EXPECT_EQ(rec.Take(), TLog{});  // detaching and clearing notify nobody
}

TEST(TqxYamlMap, OnChangeIsNotCalledWhileTheMappingIsParsed) {
  TqxYamlMap root;
  int calls = 0;
  root.SetOnChange([&](TqxYamlMap*, TqxYamlBase*, TqxYamlNotification) { ++calls; });
  root.Parse("a: 1\nb: {c: 2}\nd: [1, 2]");
  // Four entries at the top and below are built without a call; the handler hears of the parse as
  // a whole, once. Reading also leaves Modified unset, so the flag marks later changes.
  EXPECT_EQ(calls, 1);  // only the closing ynValueChanged
  EXPECT_FALSE(root.Modified());
  calls = 0;
  root.GetByPath("b").AsMap()->Add("e", 1);
  root.SetByPath("d[0]", 5);
  root.Delete("a");
  // One call for the Add in the nested mapping, one for the sequence item, and Deleted plus
  // SubChanged for the deletion, as in the test before.
  EXPECT_EQ(calls, 4);  // one per change below, two for the deletion
  EXPECT_TRUE(root.Modified());
}

// Pending subscriptions must be resolved during the parse, or they would miss nodes that appear
// without an Added notice. Each is told Moved once, with its final node, although its path has two
// steps.
TEST(TqxYamlNotify, PendingSubscriptionsMoveWhileParsingButNothingElseIsTold) {
  TqxYamlMap root;
  TRecorder rec;
  auto x = root.AddNotify("a.x", rec.Proc("x"));
  auto y = root.AddNotify("a.y", rec.Proc("y"));
  rec.Take();
  root.Parse("a: {x: 1, y: 2}");
  EXPECT_EQ(rec.Take(), (TLog{"x Moved '.a.x'", "y Moved '.a.y'"}));
  EXPECT_EQ(x->Path(), "");
  EXPECT_EQ(y->Path(), "");
}

// Both subscriptions wait at the root and leave its list during the same Add, so the walk over
// that list has to cope with entries going away under it.
TEST(TqxYamlNotify, TwoPendingSubscriptionsMoveByOneAdd) {
  TqxYamlMap root;
  TRecorder rec;
  auto x = root.AddNotify("a.x", rec.Proc("x"));
  auto y = root.AddNotify("a.y", rec.Proc("y"));
  rec.Take();
  root.Add("a", new TqxYamlMap("x: 1\ny: 2"));
  EXPECT_EQ(rec.Take(), (TLog{"x Moved '.a.x'", "y Moved '.a.y'"}));
}

TEST(TqxYamlNotify, AWalkIntoAScalarSurfacesFromTheAdd) {
  TqxYamlMap root;
  // A subscription may have no callback; it still follows its path, which is all this test needs.
  auto sub = root.AddNotify("a.b", nullptr);
  // The pending ".b" is walked after the child has been inserted. The integer cannot have
  // children, so the walk raises through Add, but the insertion is not undone.
  EXPECT_EQ(MessageOf<EqxYamlPathException>([&] { root.Add("a", 1); }),
            "Invalid path (simple YAML value cannot have children): .b");
  EXPECT_EQ(root["a"].AsInt64(), 1);  // the child stays added
}

// The subscriptions are declared outside the inner block so that they outlive the tree. Freed
// nodes pass their subscriptions to the parent: b goes to a first, then c and b go from a to the
// root. There all three are told Destroy and lose their list, and b keeps the full pending path
// ".a.b".
TEST(TqxYamlNotify, FreeingAParentlessTreeTellsTheSubscriptionsAndLetsThemGo) {
  TRecorder rec;
  std::unique_ptr<TqxYamlNotify> onRoot, onChild, pending;
  {
    TqxYamlMap root("a: {b: 1}");
    onRoot = root.AddNotify("", rec.Proc("root"));
    onChild = root.AddNotify("a.b", rec.Proc("b"));
    pending = root.AddNotify("a.c", rec.Proc("c"));
    rec.Take();
  }
  // b moves up to the root as a pending path on the way; every one is told at the root.
  EXPECT_EQ(rec.Take(), (TLog{"b Moved -", "c Moved -", "b Moved -", "root Destroy ''", "c Destroy -",
                              "b Destroy -"}));
  EXPECT_EQ(onRoot->List(), nullptr);
  EXPECT_EQ(onChild->List(), nullptr);
  EXPECT_EQ(onChild->Path(), ".a.b");
  onRoot.reset();  // must not touch the freed list (ASan)
  onChild.reset();
  pending.reset();
}

// The list is being walked while callbacks remove entries from it, including the one that is
// running. An entry freed before its turn must not be called, so first is missing from the log,
// and the second change reaches third alone.
TEST(TqxYamlNotify, ACallbackMayFreeAnySubscriptionOfTheList) {
  TqxYamlInt node(1);
  std::unique_ptr<TqxYamlNotify> first, second, third;
  std::vector<std::string> calls;
  first = node.AddNotify("", [&](const TqxYamlRec&, TqxYamlNotification a) {
    if (a == ynValueChanged) calls.push_back("first");
  });
  second = node.AddNotify("", [&](const TqxYamlRec&, TqxYamlNotification a) {
    if (a != ynValueChanged) return;
    calls.push_back("second");
    // Both resets stand at the end of the callback, after the log entry, so no captured variable
    // is used once the callback's own subscription is gone.
    first.reset();   // another subscription, still to be called (the list runs from the last to the first)
    second.reset();  // itself
  });
  third = node.AddNotify("", [&](const TqxYamlRec&, TqxYamlNotification a) {
    if (a == ynValueChanged) calls.push_back("third");
  });
  node.SetValue(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"third", "second"}));
  calls.clear();
  node.SetValue(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"third"}));
}

// On destruction a is told before b. Its callback frees b, which must then be left out, so the
// count is 1; if b were called first it would be 2. Both pointers live outside the block, so the
// root is freed before them.
TEST(TqxYamlNotify, ACallbackMayFreeAnotherSubscriptionWhileTheTreeIsFreed) {
  std::unique_ptr<TqxYamlNotify> a, b;
  int destroyed = 0;
  {
    TqxYamlMap root;
    a = root.AddNotify("", [&](const TqxYamlRec&, TqxYamlNotification act) {
      if (act != ynNotifyDestroy) return;
      ++destroyed;
      b.reset();
    });
    b = root.AddNotify("", [&](const TqxYamlRec&, TqxYamlNotification act) {
      if (act == ynNotifyDestroy) ++destroyed;
    });
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(a->List(), nullptr);
}

// The value is stored before the subscribers are told. An exception from a callback reaches the
// caller of SetValue, yet the node already holds 2 and is not set back.
TEST(TqxYamlNotify, AnExceptionOfACallbackPassesThroughTheChange) {
  TqxYamlInt node(1);
  auto sub = node.AddNotify("", [](const TqxYamlRec&, TqxYamlNotification a) {
    if (a == ynValueChanged) throw EqxYamlException("from the callback");
  });
  EXPECT_EQ(MessageOf<EqxYamlException>([&] { node.SetValue(2); }), "from the callback");
  EXPECT_EQ(node.Value(), 2);
}

// The counterpart to a pending subscription: the path is walked at once, so Created carries the
// node and the subscription hangs on a itself, not on the root it was requested from.
TEST(TqxYamlNotify, CreatedIsDeliveredWithTheNodeWhenThePathExists) {
  TqxYamlMap root("a: 1");
  TRecorder rec;
  auto sub = root.AddNotify("a", rec.Proc("a"));
  EXPECT_EQ(rec.Take(), (TLog{"a Created '.a'"}));
  EXPECT_EQ(sub->List()->Owner(), root["a"].GetNode());
}

}  // namespace
}  // namespace zant::yaml
