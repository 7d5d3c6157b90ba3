// Tests of writing YAML nodes as text, and of reading that text back (round trips and their known differences).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "uQxYaml.h"

namespace zant::yaml {
namespace {

// The whole tree with the class of every node, so that round trips compare kinds as well as texts.
std::string DumpNode(const TqxYamlBase& ANode);

// Appends the tag behind the node's own text, as in S(x)!t. DumpNode calls back here for children,
// so tags show at every depth.
std::string Dump(const TqxYamlBase& ANode) {
  return DumpNode(ANode) + (ANode.Tag().empty() ? "" : ANode.Tag());
}

// The letter in front tells the kinds apart: I(123) is a number and S(123) a text. Names and
// strings are not escaped, so the result is meant for comparison and not for reading back. A
// pair's node is dereferenced, so it must exist.
std::string DumpNode(const TqxYamlBase& ANode) {
  switch (ANode.YamlType()) {
    case ytMap: {
      std::string out = "{";
      bool first = true;
      for (const TqxYamlPair& pair : static_cast<const TqxYamlColl&>(ANode)) {
        if (!first) out += ", ";
        first = false;
        out += "\"" + pair.Name + "\": " + Dump(*pair.Value.GetNode());
      }
      return out + "}";
    }
    case ytSeq: {
      std::string out = "[";
      bool first = true;
      for (const TqxYamlBase* item : static_cast<const TqxYamlSeq&>(ANode)) {
        if (!first) out += ", ";
        first = false;
        out += Dump(*item);
      }
      return out + "]";
    }
    case ytFloat: {
      char buf[64];
      // The shortest digits that identify the double: 0.1 + 0.2 shows as 0.30000000000000004, so a
      // writer that rounds to 0.3 is noticed.
      const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<const TqxYamlFloat&>(ANode).Value());
      return "F(" + std::string(buf, result.ptr) + ")";
    }
    case ytInteger: return "I(" + ANode.ToString() + ")";
    case ytBoolean: return "B(" + ANode.ToString() + ")";
    case ytNull: return "N";
    case ytString: return "S(" + ANode.ToString() + ")";
  }
  // The switch has no default, which lets a compiler warn when a new kind is added but not
  // handled; this line serves values outside the listed ones.
  return "?";
}

// Sequence items stand two columns deeper than their key, and a mapping inside a sequence starts
// on the dash's line. The argument 4 shifts the whole block by four columns and leaves the nesting
// steps at two.
TEST(TqxYamlEmitter, TheExampleInBlockAndFlowForm) {
  TqxYamlMap map;
  map.Add("name", "a-b");
  // AddSeq and AddMap return the child that was added. It belongs to its parent, so the test frees
  // nothing.
  TqxYamlSeq* list = map.AddSeq("list");
  list->Add(1);
  list->AddMap()->Add("x", true);
  EXPECT_EQ(map.ToYamlString(0), "name: 'a-b'\nlist:\n  - 1\n  - x: true");
  EXPECT_EQ(map.ToYamlFlow(), "{name: 'a-b', list: [1, {x: true}]}");
  EXPECT_EQ(map.ToYamlString(4), "    name: 'a-b'\n    list:\n      - 1\n      - x: true");
}

TEST(TqxYamlEmitter, ScalarTexts) {
  struct TCase {
    TqxYamlRec Value;
    const char* Yaml;
  };
  // The expected texts keep the kind on reading back: 2.0 keeps its ".0" so as not to become an
  // integer, and the text "123" gets quotes so as not to become a number. Double quotes are used
  // where an escape is needed, as for line breaks and control characters; otherwise single quotes
  // do, with an inner one doubled.
  const TCase cases[] = {
      {TqxYamlRec(nullptr), "null"},
      {TqxYamlRec(-12), "-12"},
      {TqxYamlRec(true), "true"},
      {TqxYamlRec(2.0), "2.0"},
      {TqxYamlRec(0.5), "0.5"},
      {TqxYamlRec(3.0), "3.0"},
      {TqxYamlRec(1e20), "1E20"},
      {TqxYamlRec(1.5e-7), "1.5E-7"},
      {TqxYamlRec(0.1 + 0.2), "0.30000000000000004"},  // fifteen digits would read back as another value
      {TqxYamlRec(-0.0), "-0.0"},
      {TqxYamlRec(std::numeric_limits<double>::quiet_NaN()), ".nan"},
      {TqxYamlRec(std::numeric_limits<double>::infinity()), ".inf"},
      {TqxYamlRec(-std::numeric_limits<double>::infinity()), "-.inf"},
      {TqxYamlRec("plain text"), "plain text"},
      {TqxYamlRec("123"), "'123'"},  // texts that would read back as another kind
      {TqxYamlRec("1.5"), "'1.5'"},
      {TqxYamlRec("0x1F"), "'0x1F'"},
      {TqxYamlRec("007"), "'007'"},
      {TqxYamlRec(".inf"), "'.inf'"},
      {TqxYamlRec("NAN"), "'NAN'"},
      {TqxYamlRec("..."), "'...'"},
      {TqxYamlRec("Null"), "Null"},
      {TqxYamlRec("2024-01-31"), "'2024-01-31'"},
      {TqxYamlRec("it's"), "'it''s'"},
      {TqxYamlRec(" lead"), "' lead'"},
      {TqxYamlRec("trail\t"), "'trail\t'"},
      {TqxYamlRec("in side"), "in side"},
      {TqxYamlRec(""), "''"},
      {TqxYamlRec("two\nlines"), "\"two\\nlines\""},  // single quotes would fold the line break
      {TqxYamlRec("ctl\x01\x7F \"q\" \\"), "\"ctl\\x01\\x7F \\\"q\\\" \\\\\""},
      {TqxYamlRec("nel\xC2\x85 ls\xE2\x80\xA8"), "\"nel\\x85 ls\\u2028\""},
      {TqxYamlRec("tab\tinside"), "tab\tinside"},
      {TqxYamlRec("\xC3\xA4\xE2\x82\xAC"), "\xC3\xA4\xE2\x82\xAC"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Yaml);
    EXPECT_EQ(c.Value.ToYamlString(), c.Yaml);
    // A scalar must be written the same in both forms, so one expected text serves block and flow.
    EXPECT_EQ(c.Value.GetNode()->ToYamlFlow(), c.Yaml);
  }
  // YAML 1.1 readers take words such as yes and off as booleans, so the texts are quoted whatever
  // this reader makes of them. The list is by exact spelling: "Null" is not in it and stands bare
  // in the table above.
  for (const char* word : {"null", "true", "false", "~", "yes", "no", "Yes", "No", "YES", "NO", "True", "False",
                           "TRUE", "FALSE", "on", "off", "On", "Off", "ON", "OFF"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(TqxYamlRec(word).ToYamlString(), "'" + std::string(word) + "'");
  }
  // The character stands between two letters, so this checks that it causes quoting even inside a
  // word, as in 'a-b'.
  for (char c : std::string("!\"#%&'*,-:<=>?@[]`{|}")) {
    const std::string text = std::string("a") + c + "b";
    SCOPED_TRACE(text);
    EXPECT_EQ(TqxYamlRec(text).ToYamlString().front(), '\'');
  }
  // A carriage return counts as a line break to a YAML reader and would be folded inside single
  // quotes, so it needs the escape.
  EXPECT_EQ(TqxYamlRec("a\rb").ToYamlString(), "\"a\\rb\"");
}

TEST(TqxYamlEmitter, CollectionLayout) {
  struct TCase {
    const char* Yaml;
    const char* Block;
  };
  // An empty root writes nothing, while an empty collection inside another is written as {} or [].
  // A sequence within a sequence leaves its dash alone on the line and goes two columns deeper.
  const TCase cases[] = {
      {"{}", ""},
      {"{a: [], b: {}, c: 1}", "a: []\nb: {}\nc: 1"},
      {"{a: {b: {c: 1}}}", "a:\n  b:\n    c: 1"},
      {"{l: [[1, 2], [3]]}", "l:\n  -\n    - 1\n    - 2\n  -\n    - 3"},
      {"{l: [{a: 1, b: [x]}, {}]}", "l:\n  - a: 1\n    b:\n      - x\n  - {}"},
      {"{l: [[], 1]}", "l:\n  - []\n  - 1"},
      {"{k: 1, k: 2}", "k: 1\nk: 2"},
      {"{key: 'with: colon'}", "key: 'with: colon'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Yaml);
    // ParseNew hands over a raw pointer, which the unique_ptr frees.
    std::unique_ptr<TqxYamlBase> node(TqxYamlBase::ParseNew(c.Yaml));
    EXPECT_EQ(node->ToYamlString(0), c.Block);
  }
  // Keys are written bare unless they would read back as another key.
  TqxYamlMap keyed;
  for (const char* key : {"plain", "a: b", "", " lead", "#c", "-x", "<<", "a #b", "123", "x,y", "two\nlines"})
    keyed.Add(key, 1);
  // 123 stays bare here, unlike a string value, because a key is held as text whatever it looks
  // like. The comma in x,y means nothing in block form.
  EXPECT_EQ(keyed.ToYamlString(),
            "plain: 1\n'a: b': 1\n'': 1\n' lead': 1\n'#c': 1\n'-x': 1\n'<<': 1\n'a #b': 1\n123: 1\nx,y: 1\n"
            "\"two\\nlines\": 1");
  // In flow form a comma ends an entry, so x,y is now quoted; the other keys are written as in
  // block form.
  EXPECT_EQ(keyed.ToYamlFlow(),
            "{plain: 1, 'a: b': 1, '': 1, ' lead': 1, '#c': 1, '-x': 1, '<<': 1, 'a #b': 1, 123: 1, 'x,y': 1, "
            "\"two\\nlines\": 1}");
  EXPECT_EQ(TqxYamlSeq().ToYamlString(), "");
  EXPECT_EQ(TqxYamlSeq().ToYamlFlow(), "[]");
}

TEST(TqxYamlEmitter, ToYamlStringAndFreeFreesAlsoWhenWritingFails) {
  // A scalar class whose writer raises.
  struct TFailing : TqxYamlStr {
    std::string ToYamlString(int32_t) const override { throw EqxYamlException("cannot write"); }
  };
  // A bare new, because ToYamlStringAndFree deletes the mapping itself; a smart pointer here would
  // free it a second time.
  auto* map = new TqxYamlMap;
  map->Add("x", new TFailing);
  EXPECT_THROW(map->ToYamlStringAndFree(), EqxYamlException);  // ASan reports the mapping if it stays
}

// Documents whose block text reads back as the same tree, kinds included.
const char* const kRoundTrips[] = {
    "name: app\nversion: 3\nratio: 0.25\nenabled: true\nnothing: null",
    "text: 'it''s'\nquoted: 'a: b'\nspaces: ' x '\ndate: '2024-01-31'\nempty: ''\nword: 'yes'",
    "nested:\n  deeper:\n    deepest: 1\n  list:\n    - 1\n    - two\n    - 3.5",
    "items:\n  - name: a\n    tags:\n      - x\n      - y\n  - name: b\n    tags: []\nmeta: {}",
    "matrix:\n  -\n    - 1\n    - 2\n  -\n    - 3",
    "lines: 'first\nsecond'\nhash: 'a # b'\nbraces: '{x}'\nunicode: \xC3\xA4\xE2\x82\xAC",
    "dup: 1\ndup: 2",
    "big: 9223372036854775807\nsmall: -9223372036854775808\nsci: 1E20\ntiny: 1.5E-7",
    "nan: .nan\ninf: .inf\nninf: -.inf",
};

// The first reading gives the reference tree, which is then written and read again in both forms.
// What is compared is the trees, not the texts, so the written text may use other quotes or line
// breaks than the input.
TEST(TqxYamlEmitter, BlockTextReadsBackAsTheSameTree) {
  for (const char* yaml : kRoundTrips) {
    SCOPED_TRACE(yaml);
    TqxYamlMap original(yaml);
    const std::string block = original.ToYamlString();
    TqxYamlMap again(block);
    EXPECT_EQ(Dump(again), Dump(original)) << block;
    TqxYamlMap fromFlow(original.ToYamlFlow());
    EXPECT_EQ(Dump(fromFlow), Dump(original)) << original.ToYamlFlow();
  }
}

// Trees that a bare or single-quoted text used to change, and the one difference that stays.
TEST(TqxYamlEmitter, TextsThatWouldChangeKindOrMeaningAreQuoted) {
  // Build fills an empty mapping, Original is its dump before writing and Read the dump after
  // reading back. The two are equal except in the last case, where the tag is lost.
  struct TCase {
    const char* Why;
    std::function<void(TqxYamlMap&)> Build;
    const char* Original;
    const char* Read;
  };
  const TCase cases[] = {
      {"strings that look like numbers", [](TqxYamlMap& m) { m.Add("v", "123"); }, "{\"v\": S(123)}",
       "{\"v\": S(123)}"},
      {"strings that look like floats", [](TqxYamlMap& m) { m.Add("v", ".inf"); }, "{\"v\": S(.inf)}",
       "{\"v\": S(.inf)}"},
      {"floats need more than 15 digits", [](TqxYamlMap& m) { m.Add("v", 0.1 + 0.2); },
       "{\"v\": F(0.30000000000000004)}", "{\"v\": F(0.30000000000000004)}"},
      {"a key with a colon and a space", [](TqxYamlMap& m) { m.Add("a: b", 1); }, "{\"a: b\": I(1)}",
       "{\"a: b\": I(1)}"},
      {"an empty mapping item",
       [](TqxYamlMap& m) {
         // A dash with nothing behind it reads as null, so the empty mapping and the empty
         // sequence must be written out as {} and [] to survive.
         TqxYamlSeq* s = m.AddSeq("l");
         s->AddMap();
         s->AddSeq();
         s->Add(1);
       },
       "{\"l\": [{}, [], I(1)]}", "{\"l\": [{}, [], I(1)]}"},
      {"control characters", [](TqxYamlMap& m) { m.Add("v", "\x01x"); }, "{\"v\": S(\x01x)}",
       "{\"v\": S(\x01x)}"},
      {"line breaks in a text", [](TqxYamlMap& m) { m.Add("v", "a\n b\n\n"); }, "{\"v\": S(a\n b\n\n)}",
       "{\"v\": S(a\n b\n\n)}"},
      {"a merge key as a plain key", [](TqxYamlMap& m) { m.AddMap("<<")->Add("x", 1); }, "{\"<<\": {\"x\": I(1)}}",
       "{\"<<\": {\"x\": I(1)}}"},
      {"tags and anchors are not written (the one difference)",
       [](TqxYamlMap& m) {
         // The mapping takes over the pointer, so the test does not delete it.
         auto* s = new TqxYamlStr("x");
         s->SetTag("!t");
         m.Add("v", s);
       },
       "{\"v\": S(x)!t}", "{\"v\": S(x)}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    TqxYamlMap original;
    c.Build(original);
    // Checks the built tree first, so a mistake in Build is not taken for one in the writer or the
    // reader.
    EXPECT_EQ(Dump(original), c.Original);
    TqxYamlMap read(original.ToYamlString());
    EXPECT_EQ(Dump(read), c.Read) << original.ToYamlString();
    TqxYamlMap fromFlow(original.ToYamlFlow());
    EXPECT_EQ(Dump(fromFlow), c.Read) << original.ToYamlFlow();
  }
}

// A copy must be what reading the flow text gives, however it is made.
TEST(TqxYamlEmitter, CloneEqualsReadingTheFlowText) {
  // Gathers values for which a copy could differ from text written and read: number-like strings,
  // control characters, an empty key and an empty sequence. NaN can be included because the dumps
  // are compared as text, where it equals itself.
  const auto build = [](TqxYamlMap& m) {
    m.Add("s", "123");
    m.Add("q", "a, b");
    m.Add("ctl", "\x01x\x02");
    m.Add("f", 0.1 + 0.2);
    m.Add("nan", std::numeric_limits<double>::quiet_NaN());
    m.Add("words", "yes please");
    m.Add("empty", "");
    m.Add("", "empty key");
    m.Add("i", int64_t{-5});
    m.Add("n", nullptr);
    m.AddMap("sub")->AddSeq("l")->Add("0o17");
    m.AddSeq("e");
  };
  TqxYamlMap source;
  build(source);
  std::unique_ptr<TqxYamlBase> copy(source.Clone());
  TqxYamlMap read(source.ToYamlFlow());
  EXPECT_EQ(Dump(*copy), Dump(read));
  // A fresh copy must not count as changed, although entries were put into it.
  EXPECT_FALSE(static_cast<TqxYamlColl&>(*copy).Modified());

  // Keys that do not read back: a copy fails exactly as reading the text does.
  for (const char* key : {"a, b", "x}y", " lead", "#c", "'q"}) {
    SCOPED_TRACE(key);
    TqxYamlMap odd;
    odd.Add(key, 1);
    // A second pair shows whether an odd key also disturbs what follows it.
    odd.Add("next", 2);
    // Each way leaves either a dump or the exception's message, so the comparison covers success
    // and failure alike, without the test saying which of the two a key leads to.
    std::string viaText, viaClone;
    try {
      TqxYamlMap r(odd.ToYamlFlow());
      viaText = Dump(r);
    } catch (const EqxYamlException& e) {
      viaText = e.Message();
    }
    try {
      std::unique_ptr<TqxYamlBase> c(odd.Clone());
      viaClone = Dump(*c);
    } catch (const EqxYamlException& e) {
      viaClone = e.Message();
    }
    EXPECT_EQ(viaClone, viaText);
  }
}

TEST(TqxYamlEmitter, CloneOfATreeDeeperThanTheReaderAcceptsFailsLikeReading) {
  TqxYamlSeq root;
  TqxYamlSeq* at = &root;
  // AddSeq returns the new child, so the pointer moves one level down per step and the root ends
  // up with 600 sequences nested inside it. The number has to stay above the depth that the reader
  // accepts.
  for (int i = 0; i < 600; ++i) at = at->AddSeq();
  // If Clone raises, delete is not reached; if it returned after all, delete would free the copy
  // and the test would fail without a leak.
  EXPECT_THROW(delete root.Clone(), EqxYamlParseException);
}

}  // namespace
}  // namespace zant::yaml
