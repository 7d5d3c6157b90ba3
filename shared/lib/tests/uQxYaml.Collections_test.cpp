// Tests of YAML sequences and mappings: adding, replacing, deleting, merging, enumerating and freeing children.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZantTest.h"
#include "uQxYaml.h"

namespace zant::yaml {
namespace {

using zant::test::MessageOf;

// Records the order in which nodes are freed.
std::vector<std::string>* gFreed = nullptr;

// The destructor appends the node's value to gFreed, so the order of entries there is the order of
// destruction. Value() can still be read at that point because a derived destructor body runs
// before the base class is destroyed.
class TTracedStr : public TqxYamlStr {
 public:
  using TqxYamlStr::TqxYamlStr;
  ~TTracedStr() override {
    // With gFreed null a node goes silently. Tests point it at a local vector and must set it back
    // to null before that vector dies, or a later destructor would write into dead memory.
    if (gFreed) gFreed->emplace_back(Value());
  }
};

TEST(TqxYamlMap, DuplicateKeysKeepBothEntriesInOrder) {
  TqxYamlMap map;
  map.Add("a", 1)->Add("b", 2);
  map.Add("a", 3);
  ASSERT_EQ(map.ChildCount(), 3);
  // Lookup by key returns the first match, so the later entry with value 3 can be reached by index
  // but not by this name.
  EXPECT_EQ(map["a"].AsInt64(), 1);
  EXPECT_EQ(map.GetChildName(2), "a");
  EXPECT_EQ(map.ToYamlString(), "a: 1\nb: 2\na: 3");
}

TEST(TqxYamlMap, AddWithAFalseConditionAddsNothingAndFreesATemporary) {
  TqxYamlMap map;
  map.Add("a", "freed", false);  // ASan reports the temporary if it is not freed
  EXPECT_EQ(map.ChildCount(), 0);

  TqxYamlMap other("k: v");
  TqxYamlBase* inTree = other["k"].GetNode();
  // The false condition is decided before ownership matters: the same kind of call with true
  // throws for a node that has an owner, as the next test shows.
  map.Add("b", inTree, false);
  EXPECT_EQ(other["k"].AsString(), "v");  // a node of another tree is left alone
  EXPECT_EQ(map.ChildCount(), 0);
}

TEST(TqxYamlMap, ANodeWithAnOwnerIsNotAdded) {
  TqxYamlMap map("a: 1");
  TqxYamlMap other;
  EXPECT_EQ(MessageOf<EqxYamlException>([&] { other.Add("x", map["a"].GetNode(), true); }),
            "Cannot add YAML object with existing owner");
  EXPECT_EQ(other.ChildCount(), 0);
  TqxYamlSeq seq;
  EXPECT_THROW(seq.Add(map["a"].GetNode()), EqxYamlException);
  // The index is checked before the owner. The sequence is still empty, so index 0 is out of
  // range; once an item has been added, the same call gets past that check and fails on the owner
  // instead.
  EXPECT_THROW(seq.ReplaceChild(0, map["a"].GetNode()), rtl::EArgumentOutOfRangeException);
  seq.Add(1);
  EXPECT_THROW(seq.ReplaceChild(0, map["a"].GetNode()), EqxYamlException);
  // The refused replacement must leave the old item in place.
  EXPECT_EQ(seq.ToYamlFlow(), "[1]");
  // An empty record is refused in both forms, but with different exceptions: EAbstractError
  // without a key, EqxYamlException with one.
  EXPECT_THROW(map.Add(TqxYamlRec()), EAbstractError);
  EXPECT_THROW(map.Add("e", TqxYamlRec(), true), EqxYamlException);
}

TEST(TqxYamlMap, MergeCombinesNestedMappingsAndReplacesOtherKinds) {
  TqxYamlMap target("a: {y: 3}\nb: s");
  // Both sides hold a mapping under a, so the merge goes into it: y stays first and x is appended.
  // Under b a string meets an integer, so the node itself is replaced but keeps its position.
  target.Merge("a: {x: 1}\nb: 2");
  EXPECT_EQ(target.ToYamlFlow(), "{a: {y: 3, x: 1}, b: 2}");
  EXPECT_STREQ(target["b"].GetNode()->ClassName(), "TqxYamlInt");
}

TEST(TqxYamlMap, MergeAssignsToAScalarOfTheSameClass) {
  TqxYamlMap target("b: 4");
  TqxYamlBase* before = target["b"].GetNode();
  // The test never deletes this heap mapping, so Merge has to take it over. The integer under b is
  // assigned in place, which keeps pointers to the node valid, while c is new and is appended.
  target.Merge(new TqxYamlMap("b: 5\nc: [1]"));
  EXPECT_EQ(target["b"].GetNode(), before);
  EXPECT_EQ(target["b"].AsInt64(), 5);
  EXPECT_EQ(target.ToYamlFlow(), "{b: 5, c: [1]}");
}

TEST(TqxYamlMap, MergeRefusesAMappingOfATree) {
  TqxYamlMap target;
  TqxYamlMap tree("inner: {a: 1}");
  EXPECT_THROW(target.Merge(tree["inner"].AsMap()), EqxYamlException);
  // target has no owner, so this refusal is a separate condition from the one above: a mapping
  // cannot be merged into itself.
  EXPECT_THROW(target.Merge(&target), EqxYamlException);
  EXPECT_EQ(tree.ToYamlFlow(), "{inner: {a: 1}}");
}

TEST(TqxYamlMap, SeqAndMapMakeTheChildOnce) {
  TqxYamlMap map("s: text");
  TqxYamlSeq* list = map.Seq("list");
  EXPECT_EQ(map.Seq("list"), list);
  EXPECT_EQ(list->ChildCount(), 0);
  TqxYamlMap* sub = map.Map("sub");
  EXPECT_EQ(map.Map("sub"), sub);
  // An existing child of another kind raises an error; it is neither converted nor replaced, as
  // the output below confirms.
  EXPECT_THROW(map.Seq("s"), rtl::EInvalidCast);
  EXPECT_THROW(map.Map("list"), rtl::EInvalidCast);
  EXPECT_EQ(map.ToYamlFlow(), "{s: text, list: [], sub: {}}");
  // EndMap and EndSeq step from a child to its parent, cast to the named kind. The parent here is
  // a mapping, so EndSeq throws, and a root without a parent gives null.
  EXPECT_EQ(list->EndMap(), &map);
  EXPECT_THROW(list->EndSeq(), rtl::EInvalidCast);
  EXPECT_EQ(map.EndMap(), nullptr);
}

TEST(TqxYamlMap, ChildWriteAddsOrSetsTheItem) {
  TqxYamlMap map;
  map.SetChild("a", 1);
  TqxYamlBase* a = map["a"].GetNode();
  map.SetChild("a", 2);  // same class: assigned in place
  EXPECT_EQ(map["a"].GetNode(), a);
  EXPECT_EQ(map["a"].AsInt64(), 2);
  // From here on the pointer a must not be used, since its node is no longer in the mapping.
  map.SetChild("a", "two");  // another class: replaced
  EXPECT_EQ(map["a"].AsString(), "two");
  map.SetChild("a", new TqxYamlSeq{1, 2});
  EXPECT_EQ(map.ToYamlFlow(), "{a: [1, 2]}");
  map.SetChild("a", new TqxYamlSeq{3});  // a collection child is always replaced
  EXPECT_EQ(map.ToYamlFlow(), "{a: [3]}");
}

TEST(TqxYamlMap, RenameNotifiesOnlyARealChange) {
  TqxYamlMap map("a: 1");
  int changes = 0;
  map.SetOnChange([&](TqxYamlMap*, TqxYamlBase*, TqxYamlNotification a) {
    // Other notifications are ignored, so the count covers value changes alone.
    if (a == ynValueChanged) ++changes;
  });
  map.SetChildName(0, "a");
  EXPECT_EQ(changes, 0);
  map.SetChildName(0, "b");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(map.Exists("b"));
  EXPECT_FALSE(map.Exists("a"));
}

TEST(TqxYamlMap, LargeMappingsFindTheFirstOfDuplicateKeys) {
  TqxYamlMap map;
  for (int i = 0; i < 100; ++i) map.Add("k" + std::to_string(i), i);
  // k0 to k99 take indexes 0 to 99, so this duplicate lands at index 100, behind the original at
  // index 5.
  map.Add("k5", 500);
  EXPECT_EQ(map["k5"].AsInt64(), 5);
  EXPECT_EQ(map.IndexOf("k99"), 99);
  EXPECT_EQ(map.IndexOf("k100"), -1);
  // Deleting by key removes the first match alone. The lookup must then find the second k5, whose
  // index has moved down from 100 to 99.
  map.Delete("k5");
  EXPECT_EQ(map["k5"].AsInt64(), 500);
  // A rename has to reach the key lookup both ways: the new name is found at 0 and the old one is
  // gone, so a k0 added afterwards resolves to the new entry.
  map.SetChildName(0, "first");
  EXPECT_EQ(map.IndexOf("first"), 0);
  EXPECT_EQ(map.IndexOf("k0"), -1);
  map.Add("k0", 1000);
  EXPECT_EQ(map["k0"].AsInt64(), 1000);
}

TEST(TqxYamlSeq, DeleteOutOfRangeChangesNothing) {
  TqxYamlSeq seq{1, 2};
  EXPECT_FALSE(seq.Delete(7));
  EXPECT_FALSE(seq.Delete(-1));
  EXPECT_EQ(seq.Remove(2), nullptr);
  EXPECT_EQ(seq.ToYamlFlow(), "[1, 2]");
  // Reading past the end does not throw; it gives a record whose Exists() is false. Writing past
  // the end does throw, as the next test shows.
  EXPECT_FALSE(seq.GetItem(2).Exists());
  EXPECT_FALSE(seq.Exists(2));
  EXPECT_TRUE(seq.Exists(1));
  EXPECT_TRUE(seq.Delete(0));
  EXPECT_EQ(seq.ToYamlFlow(), "[2]");
}

TEST(TqxYamlSeq, ItemWriteReplacesOrAssigns) {
  TqxYamlSeq seq{1, "x"};
  TqxYamlBase* first = seq.GetItem(0).GetNode();
  seq.SetItem(0, 5);
  EXPECT_EQ(seq.GetItem(0).GetNode(), first);
  // A string gives way to a floating-point value here, so the node is replaced, whereas the
  // integer above was assigned in place.
  seq.SetItem(1, 2.5);
  EXPECT_EQ(seq.ToYamlFlow(), "[5, 2.5]");
  EXPECT_THROW(seq.SetItem(2, 1), rtl::EArgumentOutOfRangeException);  // its temporary is freed all the same
  EXPECT_EQ(seq.ChildCount(), 2);
}

TEST(TqxYamlSeq, AddUniqueAndIndexOfValue) {
  TqxYamlSeq seq;
  // Values are compared together with their kind. The second "a" is skipped, but 1 and 1.0 both
  // stay, which puts 1.0 at index 3.
  seq.AddUnique("a")->AddUnique("b")->AddUnique("a")->AddUnique(1)->AddUnique(1.0);
  EXPECT_EQ(seq.ToYamlFlow(), "[a, b, 1, 1.0]");
  EXPECT_EQ(seq.IndexOfValue("b"), 1);
  EXPECT_EQ(seq.IndexOfValue(1.0), 3);
  EXPECT_EQ(seq.IndexOfValue("zzz"), -1);
  seq.AddSeq();
  // No scalar matches, so the search runs on to the nested sequence at the end, which cannot be
  // compared with a string and raises the cast error.
  EXPECT_THROW(seq.IndexOfValue("zzz"), rtl::EInvalidCast);
  TqxYamlSeq empty;
  TqxYamlMap probe;
  EXPECT_EQ(empty.IndexOfValue(probe.AsRec(), true), -1);
}

TEST(TqxYamlSeq, FirstChildLastChildOnlyChildAndFirst) {
  TqxYamlSeq seq{3, 4, 5};
  EXPECT_EQ(seq.FirstChild().AsInt64(), 3);
  EXPECT_EQ(seq.LastChild().AsInt64(), 5);
  EXPECT_EQ(MessageOf<EqxYamlException>([&] { seq.OnlyChild(); }), "Exactly one child expected");
  // Both 4 and 5 satisfy the condition; the earlier one is returned.
  EXPECT_EQ(seq.First([](const TqxYamlRec& r) { return r.AsInt64() > 3; }).AsInt64(), 4);
  EXPECT_FALSE(seq.First([](const TqxYamlRec& r) { return r.AsInt64() > 9; }).Exists());
  TqxYamlSeq one{"x"};
  EXPECT_EQ(one.OnlyChild().AsString(), "x");
  TqxYamlSeq none;
  EXPECT_FALSE(none.FirstChild().Exists());
  EXPECT_FALSE(none.LastChild().Exists());
}

TEST(TqxYamlColl, EnumerationYieldsPairsInOrder) {
  TqxYamlMap empty;
  EXPECT_FALSE(empty.GetEnumerator().MoveNext());
  int count = 0;
  // Adding 1 to the index makes even a stray pair with index 0 show up in the count.
  for (const TqxYamlPair& pair : empty) count += pair.Index + 1;
  EXPECT_EQ(count, 0);

  TqxYamlSeq seq{"a", "b", "c"};
  std::vector<std::string> names;
  // The cast selects the enumerator of the base class, which yields pairs named by index, such as
  // "[0]". Looping over the sequence directly yields node pointers instead.
  auto e = static_cast<const TqxYamlColl&>(seq).GetEnumerator();
  while (e.MoveNext()) names.push_back(e.Current().Name + "=" + e.Current().Value.AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"[0]=a", "[1]=b", "[2]=c"}));
  EXPECT_FALSE(e.MoveNext());

  std::vector<std::string> items;
  for (TqxYamlBase* item : seq) items.push_back(item->ToString());  // a sequence enumerates its nodes
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c"}));

  TqxYamlMap map("x: 1\ny: 2");
  names.clear();
  for (const TqxYamlPair& pair : map) names.push_back(std::to_string(pair.Index) + pair.Name);
  // "0x" is index 0 followed by the key x, not a hexadecimal prefix.
  EXPECT_EQ(names, (std::vector<std::string>{"0x", "1y"}));
}

TEST(TqxYamlColl, ChildrenAreFreedFromTheLastToTheFirst) {
  std::vector<std::string> freed;
  gFreed = &freed;
  {
    // The inner scope destroys the mapping while gFreed still points at a live vector.
    TqxYamlMap map;
    map.Add("a", new TTracedStr("1"));
    map.Add("b", new TTracedStr("2"));
    TqxYamlSeq* seq = map.AddSeq("c");
    seq->Add(new TTracedStr("3"));
    seq->Add(new TTracedStr("4"));
  }
  gFreed = nullptr;
  // The sequence c is the last child, so it goes first and frees 4 before 3; then b and a follow
  // with 2 and 1.
  EXPECT_EQ(freed, (std::vector<std::string>{"4", "3", "2", "1"}));
}

TEST(TqxYamlColl, ToYamlStringAndFreeFreesTheCollection) {
  auto* map = new TqxYamlMap("a: 1");
  EXPECT_EQ(map->ToYamlStringAndFree(), "a: 1");  // ASan reports the mapping otherwise
}

TEST(TqxYamlColl, ParseReplacesOrAppends) {
  TqxYamlMap map("a: 1");
  map.Parse("b: 2", true);
  EXPECT_EQ(map.ToYamlFlow(), "{a: 1, b: 2}");
  map.Parse("c: 3");
  EXPECT_EQ(map.ToYamlFlow(), "{c: 3}");
  map.Parse("- 1\n- 2");  // a sequence read into a mapping is dropped
  EXPECT_EQ(map.ChildCount(), 0);

  TqxYamlSeq seq("- 1");
  seq.Parse("- 2\n- 3", true);
  EXPECT_EQ(seq.ToYamlFlow(), "[1, 2, 3]");
  seq.Parse("k: v", true);  // a mapping read into a sequence is one item
  EXPECT_EQ(seq.ToYamlFlow(), "[1, 2, 3, {k: v}]");
  seq.Parse("scalar", true);
  // Four items were there, and a lone scalar is appended as a fifth.
  EXPECT_EQ(seq.ChildCount(), 5);
}

TEST(TqxYamlColl, AFailedParseKeepsWhatWasThereBeforeWhenAppending) {
  TqxYamlMap map("a: 1");
  // The key b is read before the mismatched bracket is met, so the partly read entry has to be
  // dropped again.
  EXPECT_THROW(map.Parse("b: {x ] y}", true), EqxYamlParseException);
  EXPECT_EQ(map.ToYamlFlow(), "{a: 1}");
  // Without appending, the old content is gone even though the parse fails.
  EXPECT_THROW(map.Parse("b: {x ] y}"), EqxYamlParseException);
  EXPECT_EQ(map.ChildCount(), 0);
  map.Parse("c: 1");  // no longer marked as being parsed: changes propagate again
  // Parsing does not count as a modification; the Add below does.
  EXPECT_FALSE(map.Modified());
  map.Add("d", 2);
  EXPECT_TRUE(map.Modified());
}

// A parsed tree lives in one store that goes at once; whatever was done to the tree before, nothing may be lost,
// leaked or used after it went (AddressSanitizer and LeakSanitizer watch the test build).
TEST(TqxYamlColl, ParsedTreesAreFreedWithTheirStoreWhateverWasDoneToThem) {
  std::string text =
      "name: a text longer than any short string\n"
      "a top-level key longer than a short string: 1\n"
      "list:\n  - first item of the list, a long one\n  - {inner key longer than sixteen: 1, b: [x, y]}\n"
      "nested:\n  deeper:\n    value: another text longer than a short string\n"
      "tagged: !custom &anchor {k: v}\n"
      "alias: *anchor\n"
      "big:\n";
  // Forty keys make big a large mapping for the key lookup case below.
  for (int i = 0; i < 40; ++i) text += "  key number " + std::to_string(i) + ": " + std::to_string(i) + "\n";
  const std::string longText(100, 'z');
  struct TCase {
    const char* Name;
    // The pointer is passed by reference so that each case can free the tree itself at the moment
    // it wants to test.
    std::function<void(std::unique_ptr<TqxYamlMap>&)> Run;
  };
  const std::vector<TCase> cases = {
      {"a subtree taken out outlives the tree",
       [](std::unique_ptr<TqxYamlMap>& doc) {
         // Remove hands ownership to the caller, so the subtree must stay readable after the rest
         // of the tree is freed.
         std::unique_ptr<TqxYamlBase> list(doc->Remove("list"));
         doc.reset();
         EXPECT_EQ(list->ToYamlFlow(), "['first item of the list, a long one', {inner key longer than sixteen: 1, b: [x, y]}]");
       }},
      {"a node from the heap put in is freed with the tree",
       [](std::unique_ptr<TqxYamlMap>& doc) {
         std::vector<std::string> freed;
         gFreed = &freed;
         // This node was made with new, unlike its parsed neighbours, and its own destructor must
         // still run when the tree goes.
         doc->Map("nested")->Map("deeper")->Add("traced", new TTracedStr("from the heap, freed with the tree"));
         doc.reset();
         gFreed = nullptr;
         EXPECT_EQ(freed, std::vector<std::string>{"from the heap, freed with the tree"});
       }},
      {"long texts and keys set after the parse",
       [&](std::unique_ptr<TqxYamlMap>& doc) {
         TqxYamlBase* value = doc->GetByPath("nested.deeper.value").GetNode();
         static_cast<TqxYamlStr*>(value)->SetValue(longText);
         // Child 0 of nested is the key deeper; the lookup below must find it under its new long
         // name.
         doc->Map("nested")->SetChildName(0, longText);
         doc->Seq("list")->Add(longText);
         EXPECT_EQ(doc->Map("nested")->Map(longText)->GetChild("value").AsString(), longText);
         doc.reset();
       }},
      {"a node moved into another parsed tree",
       [&](std::unique_ptr<TqxYamlMap>& doc) {
         auto other = std::make_unique<TqxYamlMap>(text);
         doc->Map("nested")->MoveTo(other->Map("big"));
         doc.reset();
         // The moved subtree came from the first tree, which is already freed, yet its text must
         // still be readable here.
         EXPECT_EQ(other->GetByPath("big.nested.deeper.value").AsString(), "another text longer than a short string");
         other.reset();
       }},
      {"a key index of a large mapping, a handler and a subscription",
       [](std::unique_ptr<TqxYamlMap>& doc) {
         EXPECT_EQ(doc->Map("big")->GetChild("key number 33").AsInt64(), 33);
         doc->Map("nested")->SetOnChange([](TqxYamlMap*, TqxYamlBase*, TqxYamlNotification) {});
         std::unique_ptr<TqxYamlNotify> notify = doc->AddNotify("nested.deeper.value", [](const TqxYamlRec&, TqxYamlNotification) {});
         doc.reset();
         // The subscription outlives the tree it watches and must report null rather than a
         // dangling pointer.
         EXPECT_EQ(notify->List(), nullptr);
       }},
      {"clones of parsed collections",
       [](std::unique_ptr<TqxYamlMap>& doc) {
         std::unique_ptr<TqxYamlBase> copy(doc->Map("nested")->Clone());
         // release() gives up the clone, so the sequence becomes its owner and frees it with the
         // tree.
         doc->Seq("list")->Add(TqxYamlRec(copy.release()));
         doc.reset();
       }},
      {"the tree and a part of it freed on other threads",
       [](std::unique_ptr<TqxYamlMap>& doc) {
         std::unique_ptr<TqxYamlBase> list(doc->Remove("list"));
         // Joining before list is read keeps the two threads from running at the same time; the
         // case is about freeing on a different thread, not about concurrent access.
         std::thread([&] { doc.reset(); }).join();
         EXPECT_EQ(list->ChildCount(), 2);
         std::thread([&] { list.reset(); }).join();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a freshly parsed tree, because the cases change and free it.
    auto doc = std::make_unique<TqxYamlMap>(text);
    ASSERT_EQ(doc->GetByPath("list[0]").AsString(), "first item of the list, a long one");
    c.Run(doc);
  }
}

// A large document's store outgrows what the chunk cache keeps and goes on to huge chunks: its nodes there are
// read, taken out and freed as any others, also by a second parse after the first was freed.
TEST(TqxYamlColl, ALargeDocumentBeyondTheChunkCacheIsReadAndFreedWhole) {
  constexpr int kItems = 30000;
  std::string text = "items:\n";
  for (int i = 0; i < kItems; ++i)
    text += "  - id: " + std::to_string(i) + "\n    text: a text longer than any short string " + std::to_string(i) +
            "\n    list: [a, b, c]\n";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto doc = std::make_unique<TqxYamlMap>(text);
    TqxYamlSeq* items = doc->Seq("items");
    ASSERT_EQ(items->ChildCount(), kItems);
    EXPECT_EQ(doc->GetByPath("items[0].text").AsString(), "a text longer than any short string 0");
    // The last item is taken out and then read after the document is freed, so its memory must
    // outlive the tree it came from.
    std::unique_ptr<TqxYamlBase> last(items->Remove(kItems - 1));
    doc.reset();
    auto* lastMap = dynamic_cast<TqxYamlMap*>(last.get());
    ASSERT_NE(lastMap, nullptr);
    EXPECT_EQ(lastMap->GetChild("text").AsString(), "a text longer than any short string " + std::to_string(kItems - 1));
    EXPECT_EQ(lastMap->ToYamlFlow(), "{id: " + std::to_string(kItems - 1) + ", text: a text longer than any short string " +
                                         std::to_string(kItems - 1) + ", list: [a, b, c]}");
  }
}

}  // namespace
}  // namespace zant::yaml
