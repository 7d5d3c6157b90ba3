// Valid YAML read as YAML defines it: each case holds the tree a conforming reader gives (keys as texts, plain
// scalars typed as this library types them). Where libyaml is at hand, every expected tree is checked against it
// as well, so the table itself is right.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uQxYaml.h"

#ifdef ZANT_TEST_LIBYAML
#include <yaml.h>
#endif

namespace zant::yaml {
namespace {

// Turns a YAML text into one line of canonical notation and compares it with a table entry, so
// that a whole tree is checked by a single string comparison. ReadCanon parses with the library
// and hands the root to Canon, which recurses through maps and sequences and puts keys and strings
// through Quote. TLibyamlCanon builds the same notation from libyaml's events, with its own walk
// but the library's scalar typing. The last test goes the other way: TTreeMaker grows trees from
// seeds, and their written text and their clones must give the notation of the original tree.
std::string Quote(std::string_view AText) {
  std::string out = "\"";
  for (char c : AText) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Strings come out quoted while integers and booleans come out bare, so the text "42" and the
// number 42 cannot be confused. Pairs keep their order and duplicate keys stay, which makes the
// comparison sensitive to both.
std::string Canon(const TqxYamlBase* ANode) {
  // A parser that returns no node gives this marker, which differs from the "null" of a null node.
  if (!ANode) return "<none>";
  switch (ANode->YamlType()) {
    case ytMap: {
      std::string out = "{";
      for (const TqxYamlPair& pair : static_cast<const TqxYamlColl&>(*ANode)) {
        // The text starts with the opening brace alone, so a size above 1 means that an entry has
        // been written and a comma is due.
        if (out.size() > 1) out += ", ";
        out += Quote(pair.Name) + ": " + Canon(pair.Value.GetNode());
      }
      return out + "}";
    }
    case ytSeq: {
      std::string out = "[";
      for (const TqxYamlBase* item : static_cast<const TqxYamlSeq&>(*ANode)) {
        if (out.size() > 1) out += ", ";
        out += Canon(item);
      }
      return out + "]";
    }
    case ytString: return Quote(static_cast<const TqxYamlStr&>(*ANode).Value());
    case ytFloat: {
      char buf[64];
      // Without a precision, to_chars gives the shortest digits that read back as the same double,
      // so two different finite values cannot share a text. The F keeps 1.0 ("F1") apart from the
      // integer 1, and -0.0 gives "F-0".
      const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<const TqxYamlFloat&>(*ANode).Value());
      return "F" + std::string(buf, result.ptr);
    }
    case ytNull: return "null";
    default: return ANode->ToString();
  }
}

// The parser returns a raw or owning result that the unique_ptr holds until Canon has walked the
// tree.
std::string ReadCanon(const std::string& AYaml) {
  TqxYamlParseHelper helper(AYaml);
  const std::unique_ptr<TqxYamlBase> node = helper.ParseNode(0);
  return Canon(node.get());
}

#ifdef ZANT_TEST_LIBYAML
// The first document as libyaml reads it, in the same notation: plain scalars typed as this library types them.
class TLibyamlCanon {
 public:
  // Copies the events up to the end of the first document and closes the parser again, so Result
  // works on plain strings and needs no libyaml state.
  explicit TLibyamlCanon(const std::string& AYaml) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(AYaml.data()), AYaml.size());
    for (bool done = false; !done;) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser, &event)) {
        // The message is copied here because the parser that holds it is deleted below. A failed
        // parse yields no event, so leaving the loop skips no clean-up.
        FError = parser.problem ? parser.problem : "error";
        break;
      }
      // Stopping at the document's end means that later documents are not parsed and cannot cause
      // an error. The stream's end covers a text without any document.
      done = event.type == YAML_DOCUMENT_END_EVENT || event.type == YAML_STREAM_END_EVENT;
      TEvent copy;
      copy.Type = event.type;
      if (event.type == YAML_SCALAR_EVENT) {
        // The length is passed explicitly, so a scalar with a zero byte in it is copied whole.
        // Tags are not copied, which is why "!custom x" compares as plain x.
        copy.Text.assign(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
        copy.Plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        if (event.data.scalar.anchor) copy.Anchor = reinterpret_cast<const char*>(event.data.scalar.anchor);
      } else if (event.type == YAML_ALIAS_EVENT) {
        copy.Anchor = reinterpret_cast<const char*>(event.data.alias.anchor);
      } else if (event.type == YAML_SEQUENCE_START_EVENT && event.data.sequence_start.anchor) {
        copy.Anchor = reinterpret_cast<const char*>(event.data.sequence_start.anchor);
      } else if (event.type == YAML_MAPPING_START_EVENT && event.data.mapping_start.anchor) {
        copy.Anchor = reinterpret_cast<const char*>(event.data.mapping_start.anchor);
      }
      FEvents.push_back(std::move(copy));
      // Frees the strings inside the event, so whatever Node needs must have been copied into the
      // TEvent before this point.
      yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
  }

  // An error becomes a text that no expected tree equals, so a refused input shows up as a failed
  // comparison with libyaml's reason in it.
  std::string Result() {
    if (!FError.empty()) return "libyaml: " + FError;
    size_t i = 0;
    while (i < FEvents.size() && FEvents[i].Type != YAML_DOCUMENT_START_EVENT) ++i;
    // Moves from the document start to the root's event. A stream with no document has run past
    // the end by now and gives the same marker as Canon does for a missing node.
    if (++i >= FEvents.size() || FEvents[i].Type == YAML_DOCUMENT_END_EVENT) return "<none>";
    std::string key;
    return Node(i, key);
  }

 private:
  // Anchor holds the name being defined, or for an alias event the name being referred to. Plain
  // stays false for quoted and block scalars.
  struct TEvent {
    yaml_event_type_t Type;
    std::string Text, Anchor;
    bool Plain = false;
  };

  // The node at AIndex in canonical form; AKey receives its text as a key.
  std::string Node(size_t& AIndex, std::string& AKey) {
    // The index moves past this event at once, and the recursion moves it past the children, so on
    // return it stands behind the whole node. The reference stays valid because FEvents no longer
    // grows after the constructor.
    const TEvent& event = FEvents[AIndex++];
    std::string out;
    switch (event.Type) {
      case YAML_SCALAR_EVENT: {
        // Only unquoted scalars are typed, so 007 in quotes remains a string. Since the typing is
        // the library's own, the comparison with libyaml tests structure and scalar text, not the
        // choice of type.
        const std::unique_ptr<TqxYamlBase> node =
            event.Plain ? TqxYamlParseHelper::DetectScalarType(event.Text) : std::make_unique<TqxYamlStr>(event.Text);
        out = Canon(node.get());
        // The key is the raw text, not the canonical form: for the scalar x the form is "x" in
        // quotes, and Quote is applied later when the key is written.
        AKey = event.Text;
        break;
      }
      // An alias repeats the stored form of its anchor. Both texts are stored because the alias
      // may stand as a value or as a key: in "{&a x: 1, b: *a}" it is a value, in "*k : 2" a key.
      case YAML_ALIAS_EVENT:
        AKey = FKeys[event.Anchor];
        return FAnchors[event.Anchor];
      case YAML_SEQUENCE_START_EVENT:
        out = "[";
        while (FEvents[AIndex].Type != YAML_SEQUENCE_END_EVENT) {
          if (out.size() > 1) out += ", ";
          std::string unused;
          out += Node(AIndex, unused);
        }
        ++AIndex;
        out += "]";
        // A collection used as a key is represented by its canonical text.
        AKey = out;
        break;
      case YAML_MAPPING_START_EVENT:
        out = "{";
        while (FEvents[AIndex].Type != YAML_MAPPING_END_EVENT) {
          if (out.size() > 1) out += ", ";
          std::string key, unused;
          // The form returned for the key is dropped, but the call must come first: it fills key,
          // records an anchor on it and moves the index on to the value.
          Node(AIndex, key);
          out += Quote(key) + ": " + Node(AIndex, unused);
        }
        ++AIndex;
        out += "}";
        AKey = out;
        break;
      default: return "?";
    }
    // Recorded once the node is complete, so the stored form includes its children. A name defined
    // again replaces the earlier entry, and aliases that follow see the newer one.
    if (!event.Anchor.empty()) {
      FAnchors[event.Anchor] = out;
      FKeys[event.Anchor] = AKey;
    }
    return out;
  }

  std::vector<TEvent> FEvents;
  std::map<std::string, std::string> FAnchors, FKeys;
  std::string FError;
};
#endif

// Yaml is the input and Tree its expected canonical notation, which must match Canon's spacing and
// order exactly.
struct TCase {
  const char* Yaml;
  const char* Tree;
};

// Folding turns one line break into a space and n breaks into n-1: "multi", three breaks and
// "line" give two newlines. Typing comes after folding, so 12 continued by 34 is the text "12 34".
// With "|2" two columns are indentation, so a line with four leading spaces keeps two.
const TCase kValidYaml[] = {
    // block collections
    {"foo:\n- 42\nbar:\n- 44", R"({"foo": [42], "bar": [44]})"},
    {"- - s1_i1\n  - s1_i2\n- s2", R"([["s1_i1", "s1_i2"], "s2"])"},
    {"- # Empty\n- b", R"([null, "b"])"},
    {"- a\n-\n  - b\n- c: d\n  e: f", R"(["a", ["b"], {"c": "d", "e": "f"}])"},
    {"- a:\n  - x\n  b: y", R"([{"a": ["x"], "b": "y"}])"},
    {"a:\n  - b\n  -\n    c: d", R"({"a": ["b", {"c": "d"}]})"},
    {"key   : v", R"({"key": "v"})"},
    {"a: 1\r\nb:\r\n- x\r\n", R"({"a": 1, "b": ["x"]})"},
    // plain scalars
    {"a: plain value\n  that continues\nb: 2", R"({"a": "plain value that continues", "b": 2})"},
    {"- one\n  two\n\n  three", R"(["one two\nthree"])"},
    {"plain\ntext", R"("plain text")"},
    {"- bla\"keks: foo\n- x", R"([{"bla\"keks": "foo"}, "x"])"},
    {"a: b#c\nurl: http://x.org/a:b\nk: v:w", R"({"a": "b#c", "url": "http://x.org/a:b", "k": "v:w"})"},
    {"a: 1 # c\n# full line\nb: 'x' # c\n", R"({"a": 1, "b": "x"})"},
    {"a: 12\n  34", R"({"a": "12 34"})"},
    // quoted scalars
    {"a: 'single\n  folded'\nb: \"double\n\n  folded\"", R"({"a": "single folded", "b": "double\nfolded"})"},
    {"a: \"line \\\n  joined\"", R"({"a": "line joined"})"},
    {"a: 'trailing   \n  blanks go'", R"({"a": "trailing blanks go"})"},
    {"a: \"multi\n\n\n  line\"", R"({"a": "multi\n\nline"})"},
    {"\"quoted \\\" key\": 1\n'it''s': 2", R"({"quoted \" key": 1, "it's": 2})"},
    {"- \"\\x41\\u00e9\\U0001F600\\t|\\e|\\N|\\_|\\ |\\/\"",
     "[\"A\xC3\xA9\xF0\x9F\x98\x80\\x09|\\x1B|\xC2\x85|\xC2\xA0| |/\"]"},
    {"- 'single ''quote'''\n- '007'", R"(["single 'quote'", "007"])"},
    // block scalars
    {"a: >-\n  folded\n  text\n\nb: 1", R"({"a": "folded text", "b": 1})"},
    {"a: |\n  clip\nb: |+\n  keep\n\nc: |-\n  strip\nd: 1",
     R"({"a": "clip\n", "b": "keep\n\n", "c": "strip", "d": 1})"},
    {"a: |2\n    indented\n  base\n", R"({"a": "  indented\nbase\n"})"},
    {"a: >\n  one\n  two\n\n  three\n    more\n  four\n", R"({"a": "one two\nthree\n  more\nfour\n"})"},
    {"- |\n  a\n\n- b", R"(["a\n", "b"])"},
    {"a: |+\n  x\n\n", R"({"a": "x\n\n"})"},
    {"- >\n\n  leading blank\n", R"(["\nleading blank\n"])"},
    {"a: |-1\n  two spaces\n", R"({"a": " two spaces"})"},
    {"a: |\nb: 1", R"({"a": "", "b": 1})"},
    // anchors, aliases and tags
    {"&a a: b\nc: &d d", R"({"a": "b", "c": "d"})"},
    {"a: &anchor\nb: *anchor", R"({"a": null, "b": null})"},
    {"seq:\n  - &m {a: 1}\n  - *m", R"({"seq": [{"a": 1}, {"a": 1}]})"},
    {"&k key: 1\n*k : 2", R"({"key": 1, "key": 2})"},
    {"[&x 1, *x]", R"([1, 1])"},
    {"a: !custom x\n!t b: y", R"({"a": "x", "b": "y"})"},
    {"top: &t\n  - 1\nuse: *t", R"({"top": [1], "use": [1]})"},
    {"{&a x: 1, b: *a}", R"({"x": 1, "b": "x"})"},  // anchors on keys outlive the key nodes
    {"? &k key\n: v\nuse: *k", R"({"key": "v", "use": "key"})"},
    {"[&p a: 1, *p]", R"([{"a": 1}, "a"])"},
    // flow collections
    {"[ one, two, ]", R"(["one", "two"])"},
    {"{a: 1, b: [x, {c: d}], \"e\": f, g}", R"({"a": 1, "b": ["x", {"c": "d"}], "e": "f", "g": null})"},
    {"[a: 1, b]", R"([{"a": 1}, "b"])"},
    {"{\"json\":1, \"x\":[true]}", R"({"json": 1, "x": [true]})"},
    {"[one\n  two, three]", R"(["one two", "three"])"},
    {"key: [\n  a,\n  b\n]\nnext: 1", R"({"key": ["a", "b"], "next": 1})"},
    {"{a: , b: c}", R"({"a": null, "b": "c"})"},
    {"{a b: c d}", R"({"a b": "c d"})"},
    {"[http://x.org, a:b]", R"(["http://x.org", "a:b"])"},
    // documents, directives, explicit keys, tabs
    {"--- text on the marker line\n...\n", R"("text on the marker line")"},
    {"%YAML 1.2\n%TAG !e! tag:example.com,2000:\n---\na: 1", R"({"a": 1})"},
    {"a: 1\n--- \nb: 2", R"({"a": 1})"},
    {"a: 1\n...\nb: 2", R"({"a": 1})"},
    {"--- |\n  literal document\n", R"("literal document\n")"},
    {"--- # comment\n- x", R"(["x"])"},
    {"? explicit key\n: value\n? no value\nlast: 1", R"({"explicit key": "value", "no value": null, "last": 1})"},
    {"? |\n  block key\n: v", R"({"block key\n": "v"})"},
    {"a:\t1\nb:\t[x,\ty]", R"({"a": 1, "b": ["x", "y"]})"},
};

// YAML 1.2 texts that libyaml, a reader of YAML 1.1, refuses.
const TCase kYaml12Only[] = {
    {"- \tone\n- two\t# comment", R"(["one", "two"])"},
    {"-\tx\n-\t- y", R"(["x", ["y"]])"},
};

// A wrong table entry and a wrong reader fail on separate lines, and EXPECT lets the remaining
// cases run. The trace names the input, which the compared trees do not show.
TEST(TqxYamlConformance, ValidYamlReadsAsYamlDefinesIt) {
  for (const TCase& c : kValidYaml) {
    SCOPED_TRACE(c.Yaml);
    EXPECT_EQ(ReadCanon(c.Yaml), c.Tree);
#ifdef ZANT_TEST_LIBYAML
    EXPECT_EQ(TLibyamlCanon(c.Yaml).Result(), c.Tree) << "the expected tree differs from libyaml's";
#endif
  }
}

// These cases are compared with the library's reader alone, as there is no libyaml result to set
// beside them.
TEST(TqxYamlConformance, TabsSeparateAsInYaml12) {
  for (const TCase& c : kYaml12Only) {
    SCOPED_TRACE(c.Yaml);
    EXPECT_EQ(ReadCanon(c.Yaml), c.Tree);
  }
}

// Text that is not YAML is absorbed as before: the collection it stands in ends, nothing raises.
TEST(TqxYamlConformance, TextThatIsNotYamlEndsTheCollectionQuietly) {
  // In the second case c stands in column 1, between the outer column 0 and the inner column 2, so
  // it fits neither mapping and both end. "a: b: c" gives a nested mapping, and an unclosed
  // bracket or quote ends with the text.
  const TCase cases[] = {
      {"a: 1\nnot a mapping line\nb: 2", R"({"a": 1})"},
      {"a:\n  b: 1\n c: 2", R"({"a": {"b": 1}})"},
      {"a: b: c", R"({"a": {"b": "c"}})"},
      {"- a\nb: 1", R"(["a"])"},
      {"a: [1, 2", R"({"a": [1, 2]})"},
      {"a: 'open", R"({"a": "open"})"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Yaml);
    EXPECT_EQ(ReadCanon(c.Yaml), c.Tree);
  }
}

// Random trees of the texts and values that ask most of the writer.
class TTreeMaker {
 public:
  // The seed is the whole state, so within one build a failing seed reproduces its tree.
  explicit TTreeMaker(uint64_t ASeed) : FState(ASeed) {}

  std::unique_ptr<TqxYamlBase> Node(int ADepth) {
    // Kinds 4 to 7 are strings, 8 is a mapping and 9 a sequence. Beyond depth 3 the bound of 7
    // leaves kinds 0 to 6, so collections stop there and the recursion ends.
    const uint32_t kind = Next(ADepth > 3 ? 7 : 10);
    if (kind >= 8) return Collection(kind == 8, ADepth);
    switch (kind) {
      case 0: return std::make_unique<TqxYamlNull>();
      case 1: return std::make_unique<TqxYamlBool>(Next(2) == 0);
      case 2: return std::make_unique<TqxYamlInt>(Integer());
      case 3: return std::make_unique<TqxYamlFloat>(Float());
      default: return std::make_unique<TqxYamlStr>(Text());
    }
  }

  // Makes 0 to 4 entries, so empty collections occur too. Mapping keys come from Text and may be
  // empty or repeat, both of which the written text must preserve.
  std::unique_ptr<TqxYamlColl> Collection(bool AMap, int ADepth) {
    const uint32_t count = Next(5);
    if (AMap) {
      auto map = std::make_unique<TqxYamlMap>();
      // release() gives up the node because the collection takes it over and frees it.
      for (uint32_t i = 0; i < count; ++i) map->Add(Text(), Node(ADepth + 1).release());
      return map;
    }
    auto seq = std::make_unique<TqxYamlSeq>();
    for (uint32_t i = 0; i < count; ++i) seq->Add(Node(ADepth + 1).release());
    return seq;
  }

 private:
  // A linear congruential step, modulo 2^64 through unsigned overflow. The upper 31 bits are used
  // because the low bits of such a generator repeat after short periods. ABound must not be 0; a
  // bound of 2^31 returns the 31 bits unchanged.
  uint32_t Next(uint32_t ABound) {
    FState = FState * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(FState >> 33) % ABound;
  }

  // Joins 0 to 4 pieces, so indicators meet words, blanks and each other: ":" followed by " "
  // makes a key separator inside a text. Adding or moving a piece changes the trees that the seeds
  // give.
  std::string Text() {
    static const char* const kPieces[] = {
        "a", "word", " ", "\t", "\n", "\r\n", ":", ": ", "#", " #", "-", "- ", "?", "'", "\"", "\\", ",", "[", "]",
        "{", "}", "&", "*", "!", "|", ">", "%", "@", "`", "~", "null", "true", "Yes", "off", "0x1F", "007", "-12",
        "1.5", "1e3", ".inf", "NAN", "---", "...", "<<", "  ", "\xC3\xA4", "\xE2\x80\xA8", "\xC2\x85", "\x01",
        "\x7F", "\xEF\xBB\xBF", "x y"};
    std::string out;
    for (uint32_t i = 0, n = Next(5); i < n; ++i) out += kPieces[Next(sizeof kPieces / sizeof *kPieces)];
    return out;
  }

  // Half of the draws are the two ends of the 64-bit range; the rest lie from -1000000 to 999999.
  int64_t Integer() {
    switch (Next(4)) {
      case 0: return std::numeric_limits<int64_t>::min();
      case 1: return std::numeric_limits<int64_t>::max();
      default: return static_cast<int64_t>(Next(2000000)) - 1000000;
    }
  }

  // NaN is not produced. Eighths from 0 to 124.875 are exact in binary and include whole values
  // such as 8/8, which must still read back as floats.
  double Float() {
    switch (Next(6)) {
      case 0: return std::numeric_limits<double>::infinity();
      case 1: return -std::numeric_limits<double>::infinity();
      case 2: return Next(2) ? 0.0 : -0.0;
      case 3: return static_cast<double>(Next(1000)) / 8;
      default: {
        // Any finite double, from its bits.
        uint64_t bits = (static_cast<uint64_t>(Next(1u << 31)) << 33) ^ (static_cast<uint64_t>(Next(1u << 31)) << 2);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        // Bits whose exponent is all ones are an infinity or a NaN, and 1.0 takes their place.
        return std::isfinite(value) ? value : 1.0;
      }
    }
  }

  uint64_t FState;
};

// What the writer writes, block or flow, reads back as the same nodes, and as valid YAML.
TEST(TqxYamlConformance, WrittenDocumentsReadBackAsTheSameNodes) {
  for (uint64_t seed = 1; seed <= 500; ++seed) {
    TTreeMaker maker(seed);
    // Every third seed gives a sequence as the root, the others a mapping.
    const std::unique_ptr<TqxYamlColl> tree = maker.Collection(seed % 3 != 0, 0);
    const std::string expected = Canon(tree.get());
    for (const std::string& text : {tree->ToYamlString(0), tree->ToYamlFlow()}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + text);
      std::unique_ptr<TqxYamlColl> read;
      // The class is chosen from the original tree, since an empty root writes an empty block text
      // that does not tell a mapping from a sequence.
      if (tree->YamlType() == ytMap)
        read = std::make_unique<TqxYamlMap>(text);
      else
        read = std::make_unique<TqxYamlSeq>(text);
      // ASSERT ends the test at the first mismatch, with the seed and the written text in the
      // trace.
      ASSERT_EQ(Canon(read.get()), expected);
#ifdef ZANT_TEST_LIBYAML
      // An empty collection writes the empty text, which is no document at all.
      if (tree->ChildCount() > 0) {
        ASSERT_EQ(TLibyamlCanon(text).Result(), expected);
      }
#endif
    }
    // Clone returns a raw pointer that the caller must free.
    const std::unique_ptr<TqxYamlBase> copy(tree->Clone());
    ASSERT_EQ(Canon(copy.get()), expected) << "seed " << seed;
  }
}

}  // namespace
}  // namespace zant::yaml
