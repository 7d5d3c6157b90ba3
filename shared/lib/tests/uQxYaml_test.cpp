// Tests of the YAML node model: scalars, the value record, conversions, comparisons, cloning and names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "ZantTest.h"
#include "uQxYaml.h"

namespace zant::yaml {
namespace {

using zant::test::MessageOf;

TEST(TqxYamlRec, EmptyRecordReadsDefaultsButRaisesAsValue) {
  TqxYamlRec empty;
  std::string s;
  // A failed read still writes its output: the default passed in replaces whatever the variable
  // held, so callers need not set it beforehand.
  EXPECT_FALSE(empty.TryGet(s, "x"));
  EXPECT_EQ(s, "x");
  int64_t i = 0;
  EXPECT_FALSE(empty.TryGet(i, 9));
  EXPECT_EQ(i, 9);
  // The pointer starts as a non-null junk value, so the check below proves that a failed TryGet
  // writes null instead of leaving the argument alone.
  TqxYamlBase* node = reinterpret_cast<TqxYamlBase*>(1);
  EXPECT_FALSE(empty.TryGet(node));
  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(empty.Exists());
  EXPECT_FALSE(empty.HasChildren());
  // Reads without a default have nothing to fall back on, so text, child access and kind all raise
  // the same exception on an empty record. AsTValue is the exception and answers with an empty
  // variant.
  EXPECT_EQ(MessageOf<EqxYamlException>([&] { (void)empty.ToString(); }), "YAML value not found");
  EXPECT_EQ(MessageOf<EqxYamlException>([&] { (void)empty["a.b"]; }), "YAML value not found");
  EXPECT_EQ(MessageOf<EqxYamlException>([&] { (void)empty.YamlType(); }), "YAML value not found");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(empty.AsTValue()));
}

TEST(TqxYamlRec, PlainValuesBecomeTemporaryNodesOfTheirKind) {
  struct TCase {
    const char* Name;
    TqxYamlRec Rec;
    TqxYamlType Type;
    const char* Text;
  };
  // The unsigned row holds 2^64 - 1, which is stored in a signed 64-bit integer with the same bits
  // and therefore reads as -1. The last five rows show that a variant picks its node kind from the
  // alternative it holds.
  const TCase cases[] = {
      {"int", TqxYamlRec(5), ytInteger, "5"},
      {"int64", TqxYamlRec(int64_t{-7}), ytInteger, "-7"},
      {"unsigned", TqxYamlRec(uint64_t{18446744073709551615u}), ytInteger, "-1"},
      {"double", TqxYamlRec(2.5), ytFloat, "2.5"},
      {"bool", TqxYamlRec(true), ytBoolean, "true"},
      {"text", TqxYamlRec("abc"), ytString, "abc"},
      {"std::string", TqxYamlRec(std::string("d")), ytString, "d"},
      {"null node", TqxYamlRec(static_cast<TqxYamlBase*>(nullptr)), ytNull, "null"},
      {"nullptr", TqxYamlRec(nullptr), ytNull, "null"},
      {"variant null", TqxYamlRec(TqxYamlVariant{}), ytNull, "null"},
      {"variant int", TqxYamlRec(TqxYamlVariant{int64_t{3}}), ytInteger, "3"},
      {"variant float", TqxYamlRec(TqxYamlVariant{0.5}), ytFloat, "0.5"},
      {"variant bool", TqxYamlRec(TqxYamlVariant{false}), ytBoolean, "false"},
      {"variant text", TqxYamlRec(TqxYamlVariant{std::string("v")}), ytString, "v"},
  };
  for (const TCase& c : cases) {
    // Names the row in a failure message, as all rows share the same checks.
    SCOPED_TRACE(c.Name);
    // ASSERT ends the test here, because the reads below raise on an empty record.
    ASSERT_TRUE(c.Rec.Exists());
    EXPECT_EQ(c.Rec.YamlType(), c.Type);
    EXPECT_EQ(c.Rec.ToString(), c.Text);
    // Having no parent is what marks a node as a temporary; ReleaseTemp and Adopt both depend on
    // it.
    EXPECT_EQ(c.Rec.GetNode()->Parent(), nullptr);
  }
}

// Integers widen to floating point, but no other kind is converted: 1.5 is not cut to 1, and 4
// does not become text. A wrong kind raises EInvalidCast, while an empty record raises
// EqxYamlException, so callers can tell a missing value from a mistyped one.
TEST(TqxYamlRec, ConversionsOutCheckTheKind) {
  TqxYamlRec i(4), f(1.5), s("x"), b(true);
  EXPECT_EQ(i.AsInt64(), 4);
  EXPECT_EQ(i.AsFloat(), 4.0);
  EXPECT_EQ(f.AsFloat(), 1.5);
  EXPECT_EQ(s.AsString(), "x");
  EXPECT_TRUE(b.AsBoolean());
  EXPECT_THROW((void)f.AsInt64(), rtl::EInvalidCast);
  EXPECT_THROW((void)i.AsString(), rtl::EInvalidCast);
  EXPECT_THROW((void)s.AsBoolean(), rtl::EInvalidCast);
  EXPECT_THROW((void)s.AsMap(), rtl::EInvalidCast);
  EXPECT_THROW((void)TqxYamlRec().AsInt64(), EqxYamlException);
  EXPECT_EQ(std::get<int64_t>(i.AsVariant()), 4);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(TqxYamlRec(nullptr).AsVariant()));
  TqxYamlMap map;
  EXPECT_EQ(MessageOf<EqxYamlException>([&] { (void)map.AsRec().AsVariant(); }),
            "Cannot return collection object as variant");
  // The same mapping that AsVariant refuses gives an empty value here, so this call cannot tell a
  // collection from null.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(map.AsRec().AsTValue()));
  EXPECT_EQ(std::get<std::string>(s.AsTValue()), "x");
}

TEST(TqxYamlRec, TryGetFollowsTheKindTable) {
  // 4294967297 is 2^32 + 1, so reading it into 32 bits drops the high part and still reports
  // success, while a double holds the whole number.
  TqxYamlRec i(int64_t{4294967297}), f(2.5), s("text"), b(false), n(nullptr);
  int32_t i32 = 0;
  EXPECT_TRUE(i.TryGet(i32, -1));
  EXPECT_EQ(i32, 1);  // the low 32 bits
  double d = 0;
  EXPECT_TRUE(i.TryGet(d, -1));
  EXPECT_EQ(d, 4294967297.0);
  EXPECT_TRUE(f.TryGet(d, -1));
  EXPECT_EQ(d, 2.5);
  int64_t i64 = 0;
  // The way back from floating point to integer is closed: 2.5 leaves the default 8 in place.
  EXPECT_FALSE(f.TryGet(i64, 8));
  EXPECT_EQ(i64, 8);
  std::string text;
  EXPECT_FALSE(i.TryGet(text, "dflt"));  // numbers are not turned into text
  EXPECT_EQ(text, "dflt");
  EXPECT_TRUE(s.TryGet(text, "dflt"));
  EXPECT_EQ(text, "text");
  // Both the variable and the default are true, so only the stored false can turn the flag to
  // false.
  bool flag = true;
  EXPECT_TRUE(b.TryGet(flag, true));
  EXPECT_FALSE(flag);
  // A null node exists but matches no boolean, so it counts as a failed read and yields the
  // default.
  EXPECT_FALSE(n.TryGet(flag, true));
  EXPECT_TRUE(flag);
  TqxYamlMap* map = nullptr;
  TqxYamlSeq* seq = nullptr;
  EXPECT_FALSE(s.TryGet(map));
  EXPECT_FALSE(s.TryGet(seq));
  TqxYamlMap root("a: [1]\nb: {c: 1}");
  EXPECT_TRUE(root["a"].TryGet(seq));
  EXPECT_EQ(seq->ChildCount(), 1);
  EXPECT_FALSE(root["a"].TryGet(map));
  EXPECT_TRUE(root["b"].TryGet(map));
}

TEST(TqxYamlRec, StringTryGetOfAParsedFloatFails) {
  // Without quotes 1.2 is parsed as a float, and TryGet does not turn numbers into text. A version
  // that must be read as text has to be quoted in the YAML.
  TqxYamlMap map("version: 1.2");
  std::string text;
  EXPECT_FALSE(map["version"].TryGet(text, "none"));
  EXPECT_EQ(text, "none");
}

TEST(TqxYamlRec, EqualityNeedsTheSameClass) {
  // Values of different classes are unequal without any numeric conversion, so 5 and 5.0 differ.
  EXPECT_FALSE(TqxYamlRec(5) == TqxYamlRec(5.0));
  EXPECT_TRUE(TqxYamlRec(5) != TqxYamlRec(5.0));
  EXPECT_TRUE(TqxYamlRec("a") == TqxYamlRec("a"));
  EXPECT_TRUE(TqxYamlRec(nullptr) == TqxYamlRec(nullptr));
  // Not-a-number follows the floating-point rule of being unequal to itself, so a search by value
  // cannot find it.
  EXPECT_FALSE(TqxYamlRec(std::nan("")) == TqxYamlRec(std::nan("")));
  TqxYamlMap map;
  // A mapping on either side raises instead of answering false, which callers that compare
  // arbitrary children must expect.
  EXPECT_THROW((void)(map.AsRec() == TqxYamlRec(1)), rtl::EInvalidCast);
  EXPECT_THROW((void)(TqxYamlRec(1) == map.AsRec()), rtl::EInvalidCast);
}

// The operators order values as expected, but CompareTo on a node holding 1 gives a positive
// result for a node holding 2. Code that sorts by CompareTo directly has to swap the two nodes or
// it gets descending order.
TEST(TqxYamlRec, OrderingIsNaturalAndCompareToIsReversed) {
  TqxYamlRec a(1), b(2);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(a > b);
  EXPECT_TRUE(a <= b);
  EXPECT_TRUE(b >= a);
  EXPECT_TRUE(a <= TqxYamlRec(1));
  // The receiver's value is compared from the argument's side.
  EXPECT_GT(static_cast<TqxYamlValueBase*>(a.GetNode())->CompareTo(b.GetNode()), 0);
  EXPECT_TRUE(TqxYamlRec("abc") < TqxYamlRec("abd"));
  EXPECT_TRUE(TqxYamlRec(false) < TqxYamlRec(true));
  EXPECT_TRUE(TqxYamlRec(-0.5) < TqxYamlRec(0.25));
  // Equality between an integer and a float is simply false, but there is no order between them,
  // so this raises.
  EXPECT_THROW((void)(TqxYamlRec(5) < TqxYamlRec(5.0)), rtl::EInvalidCast);
  // Null is detected before the classes are compared: both orders of operands give the null
  // message and not EInvalidCast.
  EXPECT_EQ(MessageOf<EqxYamlException>([] { (void)(TqxYamlRec(nullptr) < TqxYamlRec(1)); }), "Cannot compare null");
  EXPECT_EQ(MessageOf<EqxYamlException>([] { (void)(TqxYamlRec(1) < TqxYamlRec(nullptr)); }), "Cannot compare null");
}

TEST(TqxYamlRec, ARecordMadeFromANodeDoesNotOwnIt) {
  auto* node = new TqxYamlStr("kept");
  {
    // Both records go out of scope at the end of this block, before the node is read again.
    TqxYamlRec rec(node);
    TqxYamlRec copy = rec;
    EXPECT_EQ(copy.AsString(), "kept");
  }
  EXPECT_EQ(node->Value(), "kept");  // still alive; ASan would report a use after free
  delete node;
}

TEST(TqxYamlRec, ReleaseTempFreesOnlyParentlessNodes) {
  TqxYamlMap map("a: 1");
  // This record points at a node owned by the map. Releasing it empties the record and leaves the
  // node in the tree, as the second lookup shows.
  TqxYamlRec inTree = map["a"];
  inTree.ReleaseTemp();
  EXPECT_FALSE(inTree.Exists());
  EXPECT_EQ(map["a"].AsInt64(), 1);

  TqxYamlRec temp(7);
  // Both records now refer to one temporary node.
  TqxYamlRec copy = temp;
  temp.ReleaseTemp();  // frees the temporary; the copy must not free it again
  EXPECT_FALSE(temp.Exists());
}

TEST(TqxYamlRec, DebugAndYamlTexts) {
  TqxYamlMap map("a: x");
  // A count of -1 marks a node that cannot have children, in contrast to 0 for an empty
  // collection.
  EXPECT_EQ(map["a"].ToDebugString(), "Rec TqxYamlStr Children:-1 Path:'.a' Yaml: x");
  EXPECT_EQ(map.AsRec().ToYamlString(), "a: x");
  EXPECT_EQ(map.ToDebugString(), "TqxYamlMap Children:1 Path:'' Yaml: a: x");
  // ToString of a mapping gives the debug text, not YAML; ToYamlString is the call for output.
  EXPECT_EQ(map.ToString(), map.ToDebugString());
  TqxYamlPair pair = *map.begin();
  EXPECT_EQ(pair.ToString(" = "), "a = x");
  EXPECT_EQ(pair.ToYamlString(), "a: x");
  EXPECT_EQ(pair.ToDebugString(), "Pair TqxYamlStr Children:-1 Path:'.a' Yaml: x");
}

TEST(TqxYamlBase, DebugStringOfALongNodeIsCut) {
  TqxYamlSeq seq;
  // The digits of 0 to 99 alone make 190 characters, so the text is sure to pass the limit of 160.
  for (int i = 0; i < 100; ++i) seq.Add(i);
  // The leading colon and space belong to the measured text: the reported total counts them, and
  // the cut at 162 keeps these two characters plus 160 of YAML.
  const std::string yaml = ": " + seq.ToYamlString(0);
  const std::string debug = seq.ToDebugString();
  const std::string expected = "TqxYamlSeq Children:100 Path:'' Yaml(160 of " + std::to_string(yaml.size()) +
                               " chars)" + yaml.substr(0, 162) + "...";
  EXPECT_EQ(debug, expected);
}

TEST(TqxYamlBase, ScalarTextsAndVariants) {
  EXPECT_EQ(TqxYamlNull().ToString(), "null");
  EXPECT_EQ(TqxYamlInt(-12).ToString(), "-12");
  EXPECT_EQ(TqxYamlFloat(0.1).ToString(), "0.1");
  EXPECT_EQ(TqxYamlFloat(1e20).ToString(), "1E20");
  EXPECT_EQ(TqxYamlStr("t").ToString(), "t");
  EXPECT_EQ(TqxYamlBool(true).ToString(), "true");
  EXPECT_EQ(TqxYamlBool().ToString(), "false");
  EXPECT_EQ(TqxYamlInt().Value(), 0);
  EXPECT_EQ(TqxYamlFloat().Value(), 0.0);
  EXPECT_EQ(TqxYamlStr().Value(), "");
  EXPECT_EQ(std::get<double>(TqxYamlFloat(2.0).GetAsVariant()), 2.0);
  EXPECT_EQ(std::get<bool>(TqxYamlBool(true).GetAsVariant()), true);
}

TEST(TqxYamlBase, NodeTryGetAnswersItsOwnKinds) {
  // -4294967295 is -2^32 + 1, whose low 32 bits are 1, so a negative number can come back positive
  // from a 32-bit read.
  TqxYamlInt big(int64_t{-4294967295});
  int32_t i32 = 0;
  EXPECT_TRUE(big.TryGet(i32, 0));
  EXPECT_EQ(i32, 1);
  double d = 0;
  EXPECT_TRUE(big.TryGet(d, 0.0));
  std::string s;
  EXPECT_FALSE(big.TryGet(s, "no"));
  EXPECT_EQ(s, "no");
  TqxYamlStr str("s");
  bool b = true;
  EXPECT_FALSE(str.TryGet(b, true));
  EXPECT_TRUE(str.TryGet(s, "no"));
  EXPECT_EQ(s, "s");
  TqxYamlSeq* seq = reinterpret_cast<TqxYamlSeq*>(1);
  EXPECT_FALSE(str.TryGet(seq));
  EXPECT_EQ(seq, nullptr);
  TqxYamlSeq list;
  EXPECT_TRUE(list.TryGet(seq));
  EXPECT_EQ(seq, &list);
  // The date overload takes no default, so a failed read must overwrite the 5 with 0.
  TqxYamlDateTime dt{5};
  EXPECT_FALSE(str.TryGet(dt, true));
  EXPECT_EQ(dt.Value, 0.0);
}

TEST(TqxYamlBase, SettingAnEqualValueNotifiesNobody) {
  TqxYamlStr str("same");
  int changes = 0;
  // The empty path subscribes to the node itself. Counting just ynValueChanged keeps other
  // notifications out of the result.
  auto sub = str.AddNotify("", [&](const TqxYamlRec&, TqxYamlNotification a) {
    if (a == ynValueChanged) ++changes;
  });
  str.SetValue("same");
  EXPECT_EQ(changes, 0);
  str.SetValue("other");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(str.Value(), "other");
}

TEST(TqxYamlBase, AssignNeedsExactlyTheSameClass) {
  TqxYamlInt i(1);
  TqxYamlInt j(2);
  i.Assign(&j);
  EXPECT_EQ(i.Value(), 2);
  TqxYamlStr s("x");
  EXPECT_EQ(MessageOf<rtl::EConvertError>([&] { i.Assign(&s); }), "Cannot assign a TqxYamlStr to a TqxYamlInt");
  EXPECT_EQ(MessageOf<rtl::EConvertError>([&] { i.Assign(nullptr); }), "Cannot assign a nil to a TqxYamlInt");
  TqxYamlNull n1, n2;
  n1.Assign(&n2);
  EXPECT_THROW(n1.Assign(&i), rtl::EConvertError);
  // Even two mappings cannot be assigned to each other, which is why TqxYamlColl::SetItem replaces
  // collections instead of assigning them.
  TqxYamlMap m1, m2;
  EXPECT_EQ(MessageOf<rtl::EConvertError>([&] { m1.Assign(&m2); }), "Cannot assign a TqxYamlMap to a TqxYamlMap");
}

TEST(TqxYamlBase, AsRecWriteAssignsAndAlwaysFreesTheTemporary) {
  TqxYamlMap map("i: 1\ns: text");
  // The 3 becomes a temporary node whose value is copied into the existing one, so the node in the
  // tree stays the same object.
  map["i"].GetNode()->SetAsRec(3);
  EXPECT_EQ(map["i"].AsInt64(), 3);
  // The temporary made from 3 is freed although the assignment fails; ASan reports it otherwise.
  EXPECT_THROW(map["s"].GetNode()->SetAsRec(3), rtl::EConvertError);
  EXPECT_EQ(map["s"].AsString(), "text");
}

TEST(TqxYamlBase, EqualsAndHashOfScalars) {
  TqxYamlInt a(3), b(3), c(4);
  TqxYamlFloat f(3.0);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(&c));
  EXPECT_FALSE(a.Equals(&f));
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  TqxYamlNull n, m;
  EXPECT_TRUE(n.Equals(&m));
  EXPECT_FALSE(n.Equals(&a));
  TqxYamlMap x, y;
  // Mappings are equal by identity: two empty ones differ.
  EXPECT_TRUE(x.Equals(&x));
  EXPECT_FALSE(x.Equals(&y));
}

TEST(TqxYamlBase, CloneOfScalarsKeepsClassAndValueButNotTagOrAnchor) {
  TqxYamlStr s("v");
  s.SetTag("!t");
  s.SetAnchor("a");
  // Clone hands a parentless node to the caller, who has to free it.
  std::unique_ptr<TqxYamlBase> copy(s.Clone());
  EXPECT_STREQ(copy->ClassName(), "TqxYamlStr");
  EXPECT_EQ(copy->ToString(), "v");
  EXPECT_EQ(copy->Tag(), "");
  EXPECT_EQ(copy->Anchor(), "");
  EXPECT_EQ(copy->Parent(), nullptr);
}

TEST(TqxYamlBase, CloneOfCollectionsGoesThroughTheFlowText) {
  TqxYamlMap map("a: '007'\nb: [x, '123']\nc: {d: '1.5'}");
  map.SetTag("!root");
  map.SetAnchor("anchor");
  std::unique_ptr<TqxYamlBase> copy(map.Clone());
  ASSERT_STREQ(copy->ClassName(), "TqxYamlMap");
  // Clone copies the tag of the top node explicitly, unlike for scalars, while the anchor is
  // dropped in both cases.
  EXPECT_EQ(copy->Tag(), "!root");
  EXPECT_EQ(copy->Anchor(), "");
  // Strings that look like numbers are written in quotes and come back as the same strings.
  EXPECT_EQ(copy->GetByPath("a").AsString(), "007");
  EXPECT_EQ(copy->GetByPath("b[1]").AsString(), "123");
  EXPECT_EQ(copy->GetByPath("c.d").AsString(), "1.5");
  EXPECT_EQ(copy->GetByPath("b[0]").AsString(), "x");
  TqxYamlSeq seq("- 1\n- [2]");
  std::unique_ptr<TqxYamlBase> seqCopy(seq.Clone());
  EXPECT_EQ(seqCopy->ToYamlFlow(), "[1, [2]]");
}

TEST(TqxYamlBase, NamesIndexesAndPaths) {
  TqxYamlMap map("app:\n  list:\n    - a\n    - b");
  TqxYamlBase* b = map.GetByPath("app.list[1]").GetNode();
  EXPECT_EQ(b->Name(), "[1]");
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(b->Path(), ".app.list[1]");
  EXPECT_EQ(map.GetByPath("app.list").GetNode()->Name(), "list");
  EXPECT_EQ(map.Name(), "");
  // A node without a parent has no place in a list, hence index -1, an empty name and an empty
  // path.
  EXPECT_EQ(map.Index(), -1);
  EXPECT_EQ(map.Path(), "");
  EXPECT_EQ(b->Root(), &map);

  TqxYamlBase* list = map.GetByPath("app.list").GetNode();
  list->SetName("items");
  EXPECT_TRUE(map.GetByPath("app.items").Exists());
  EXPECT_EQ(MessageOf<EqxYamlPathException>([&] { b->SetName("x"); }),
            "Invalid path (cannot set name of seq item): ");
  EXPECT_EQ(MessageOf<EqxYamlPathException>([&] { map.SetName("x"); }), "Invalid path (cannot set name of root): ");

  TqxYamlSeq top("- {a: 1}");
  // Root gives the top node as a mapping, so it raises for a tree whose top is a sequence.
  EXPECT_THROW(top.GetByPath("[0].a").GetNode()->Root(), rtl::EInvalidCast);
}

TEST(TqxYamlBase, RemoveMoveToAndDelete) {
  TqxYamlMap map("a: 1\nb: {c: 2}\nl: [x]");
  TqxYamlBase* a = map["a"].GetNode();
  // MoveTo takes the node out of its old parent and appends it to the new one under its old key,
  // so a lands behind c.
  a->MoveTo(map["b"].AsColl());
  EXPECT_EQ(map.ToYamlFlow(), "{b: {c: 2, a: 1}, l: [x]}");
  a->MoveTo(map["l"].AsColl());
  EXPECT_EQ(map.ToYamlFlow(), "{b: {c: 2}, l: [x, 1]}");
  a->SetParent(&map);
  EXPECT_EQ(map.ToYamlFlow(), "{b: {c: 2}, l: [x], '[1]': 1}");  // a former sequence item keeps "[i]" as its key

  std::unique_ptr<TqxYamlBase> removed(map["b"].GetNode()->Remove());
  EXPECT_EQ(removed->Parent(), nullptr);
  EXPECT_EQ(map.ToYamlFlow(), "{l: [x], '[1]': 1}");

  map.GetByPath("l[0]").GetNode()->Delete();
  EXPECT_EQ(map.ToYamlFlow(), "{l: [], '[1]': 1}");
  // The smart pointer must give up the node first, since Delete frees it and a second free would
  // follow otherwise.
  removed.release()->Delete();  // a parentless node frees itself
}

TEST(TqxYamlBase, MovingANodeBelowItselfIsRefused) {
  TqxYamlMap map("a:\n  b:\n    c: 1");
  TqxYamlBase* a = map["a"].GetNode();
  // The target lies inside the moved node, so the move would cut both off in a ring. The unchanged
  // tree below shows that the refusal leaves the node where it was.
  EXPECT_THROW(a->MoveTo(map.GetByPath("a.b").AsColl()), EqxYamlException);
  EXPECT_EQ(map.ToYamlFlow(), "{a: {b: {c: 1}}}");
  // The map has no parent, so it passes the first check in Adopt and is caught by the walk up from
  // a.b, which ends at the map itself.
  EXPECT_THROW(map.GetByPath("a.b").AsColl()->Add("x", &map, true), EqxYamlException);
}

TEST(TqxYamlBase, MakePathIsNotImplemented) {
  TqxYamlMap map;
  EXPECT_EQ(MessageOf<rtl::ENotImplemented>([&] { map.MakePath("a.b"); }), "todo");
}

// Dates are written in the local zone; pin it so that the offsets are known.
class TqxYamlDates : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer from getenv. An unset variable
    // is kept apart from an empty one so that TearDown can restore either.
    FOldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    // POSIX counts offsets westward, so -1 means one hour ahead of UTC. Summer time runs from the
    // last Sunday in March to the last Sunday in October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library read the changed variable.
    tzset();
  }
  void TearDown() override {
    if (FOldTz)
      setenv("TZ", FOldTz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> FOldTz;
};

// 2024-01-31 14:05:09.250 as days since 1899-12-30.
constexpr double kWinterDay = 45322.0 + (14 * 3600 + 5 * 60 + 9.25) / 86400.0;
// 166 days after the winter date, inside summer time, so that the two constants have different
// local offsets.
constexpr double kSummerDay = 45488.0 + 12.0 / 24.0;  // 2024-07-15 12:00

TEST_F(TqxYamlDates, DatesAreWrittenAsIso8601) {
  TqxYamlMap map;
  // The flag does not shift the clock time; it picks the suffix. The same 14:05:09.250 is written
  // with Z here and with +01:00 in the next entry.
  map.AddDateTime("utc", TqxYamlDateTime{kWinterDay}, true);
  map.AddDateTime("local", TqxYamlDateTime{kWinterDay}, false);
  map.AddDateTime("summer", TqxYamlDateTime{kSummerDay}, false);
  EXPECT_EQ(map["utc"].AsString(), "2024-01-31T14:05:09.250Z");
  EXPECT_EQ(map["local"].AsString(), "2024-01-31T14:05:09.250+01:00");
  EXPECT_EQ(map["summer"].AsString(), "2024-07-15T12:00:00.000+02:00");
  EXPECT_EQ(TqxYamlRec(TqxYamlDateTime{kWinterDay}).AsString(), "2024-01-31T14:05:09.250+01:00");
}

TEST_F(TqxYamlDates, DatesAreReadBackInUtcOrLocalTime) {
  struct TCase {
    const char* Text;
    bool Utc;
    double Expected;
  };
  // The flag chooses the zone of the result. 14:05 Z read as local winter time is 15:05, one hour
  // more; 14:05+01:00 read as UTC is 13:05, one hour less. Text without a zone counts as UTC, so
  // noon in July becomes 14:00 local.
  const TCase cases[] = {
      {"2024-01-31T14:05:09.250Z", true, kWinterDay},
      {"2024-01-31T14:05:09.250Z", false, kWinterDay + 1.0 / 24},
      {"2024-01-31T14:05:09.250+01:00", false, kWinterDay},
      {"2024-01-31T14:05:09.250+01:00", true, kWinterDay - 1.0 / 24},
      {"2024-01-31T15:05:09.250+0100", true, kWinterDay},
      {"2024-07-15T12:00:00", true, kSummerDay},  // no zone: UTC
      {"2024-07-15T12:00:00", false, kSummerDay + 2.0 / 24},
      {"2024-07-15", true, 45488.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TqxYamlDateTime dt;
    ASSERT_TRUE(TqxYamlRec(c.Text).TryGet(dt, c.Utc));
    // The tolerance is in days: 1e-8 is about 0.9 ms, which absorbs rounding but would reveal a
    // lost millisecond part.
    EXPECT_NEAR(dt.Value, c.Expected, 1e-8);
  }
  TqxYamlDateTime dt{1};
  EXPECT_FALSE(TqxYamlRec("31.01.2024").TryGet(dt, true));
  EXPECT_EQ(dt.Value, 0.0);
  EXPECT_FALSE(TqxYamlRec(5).TryGet(dt, true));
  // Text that is no date gives 0 without raising, whereas a node that is not text raises, as the
  // integer below does.
  EXPECT_EQ(TqxYamlRec("not a date").AsDateTime().Value, 0.0);
  EXPECT_NEAR(TqxYamlRec("2024-01-31T14:05:09.250+01:00").AsDateTime().Value, kWinterDay, 1e-8);
  EXPECT_THROW((void)TqxYamlRec(1).AsDateTime(), rtl::EInvalidCast);
}

}  // namespace
}  // namespace zant::yaml
