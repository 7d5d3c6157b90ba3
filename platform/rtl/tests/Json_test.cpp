// Tests for the JSON helpers: order, positioned errors, files in any BOM, output forms and typed getters.
#include "rtl/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Files.h"

using namespace rtl;

// Pins the JSON helpers on top of nlohmann's library: parsing with positioned errors, compact and
// indented output, file loading and saving, and getters with defaults. Many tests use the library
// itself or a parse-and-write round trip as the yardstick, so the faster paths must agree with the
// slow ones byte for byte. Errors are checked by line, column and byte position. The tests are
// independent of each other, and the one that uses files removes its folder.
TEST(Json, MemberOrderIsKeptThroughParseAndOutput) {
  const std::string text = R"({"zeta":1,"alpha":{"b":true,"a":null},"mid":[3,2,1]})";
  TJson j = JsonParse(text);
  EXPECT_EQ(JsonToString(j), text);
  // A new member goes to the end, and erasing one leaves the order of the others alone.
  j["beta"] = "added";
  j.erase("zeta");
  EXPECT_EQ(JsonToString(j), R"({"alpha":{"b":true,"a":null},"mid":[3,2,1],"beta":"added"})");
}

TEST(Json, IndentedOutputUsesTwoSpacesAndKeepsNonAscii) {
  TJson j = JsonParse(R"({"name":"Gr\u00fc\u00dfe \u20ac","list":[1,{"k":"v"}],"empty":{}})");
  EXPECT_EQ(JsonToString(j, true),
            "{\n"
            "  \"name\": \"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}");
}

TEST(Json, InvalidUtf8InStringsIsReplacedOnOutput) {
  // The byte FF never occurs in UTF-8 and comes out as U+FFFD, the bytes EF BF BD. The literal is
  // split because "b" would otherwise be read as another digit of the hex escape.
  TJson j = {{"bad", std::string("a\xFF" "b")}};
  std::string out;
  ASSERT_NO_THROW(out = JsonToString(j));
  EXPECT_EQ(out, "{\"bad\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(Json, CompactOutputIsNlohmannsDumpByteForByte) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::vector<TJson> cases = {
      TJson(nullptr), TJson(true), TJson(false), TJson(0), TJson(-42), TJson(INT64_MIN), TJson(UINT64_MAX),
      TJson(1.5), TJson(-0.0), TJson(1e300), TJson(""), TJson("plain text"), TJson(controls),
      TJson("quote \" backslash \\ slash / del \x7F"), TJson("unit X;\r\n\tbegin\r\nend."),
      TJson("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC and \x01"), TJson(std::string("bad \xFF utf-8 \n")),
      TJson::object(), TJson::array(), TJson::array({1, "two", nullptr, TJson::object(), TJson::array({3.25})}),
      TJson::binary({1, 2, 3}),
      {{"jsonrpc", "2.0"}, {"id", 7}, {"result", {{"content", TJson::array({{{"type", "text"}, {"text", "a\"b"}}})},
                                                   {"isError", false}}}},
      {{"key \"with\"\n escapes", 1}, {"\xC3\xA4", "\xC3\xB6"}, {"", TJson::array()}}};
  // The replace handler matches what JsonToString does with bad UTF-8; the library's default would
  // throw. The failure text uses the ASCII-only form, so control bytes and odd characters stay
  // readable.
  for (const TJson& value : cases)
    EXPECT_EQ(JsonToString(value), value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The compact form is recognised exactly when parsing and writing the text again gives it back: every case is
// checked against that round trip, so the checker can only pass a text that the slow path would send unchanged.
TEST(Json, CompactObjectIsRecognisedExactlyWhenTheRoundTripKeepsIt) {
  std::string deep(1000, '[');
  // One object around 999 arrays makes exactly 1000 levels, which are accepted. The next text has
  // 1000 arrays inside the object, one level too many.
  deep = "{\"a\":" + deep.substr(1) + std::string(999, ']') + "}";
  std::string tooDeep = "{\"a\":" + std::string(1000, '[') + std::string(1000, ']') + "}";
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({})", true},
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true},
      {R"({"matches":[{"file":"run/JvA.pas","line":12,"text":"inherited Create(AOwner);"}],"count":1})", true},
      {"{\"s\":\"quote \\\" backslash \\\\ slash / del \x7F tab \\t nl \\n cr \\r bs \\b ff \\f\"}", true},
      {"{\"c\":\"\\u0000\\u0001\\u001f\"}", true},
      {"{\"u\":\"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80\"}", true},
      {R"({"n":-42,"m":9223372036854775807,"k":-9223372036854775808,"u":18446744073709551615})", true},
      {R"({"f":1.5,"g":-0.25,"h":1e+300})", true},
      {R"({"":[],"x":{}})", true},
      {deep, true},
      {tooDeep, false},
      {R"({ "a":1})", false},
      {R"({"a": 1})", false},
      {"{\"a\":1}\n", false},
      {"{\n  \"a\": 1\n}", false},
      {R"({"a":"\/"})", false},
      {R"({"a":"\u0041"})", false},
      {R"({"a":"\u000A"})", false},
      {R"({"a":"\u000a"})", false},
      {R"({"a":"\u00e4"})", false},
      {R"({"a":"\u001F"})", false},
      {R"({"a":"\ud83d\ude00"})", false},
      {"{\"a\":\"raw\ttab\"}", false},
      {"{\"a\":\"bad \xFF\"}", false},
      {"{\"a\":\"overlong \xC0\xAF\"}", false},
      {"{\"a\":\"surrogate \xED\xA0\x80\"}", false},
      {"{\"a\":\"cut \xE2\x82\"}", false},
      {R"({"a":-0})", false},
      {R"({"a":01})", false},
      {R"({"a":1e5})", false},
      {R"({"a":1.50})", false},
      {R"({"a":1E+300})", false},
      {R"({"a":18446744073709551616})", false},
      {R"({"a":-9223372036854775809})", false},
      {R"({"a":1,"a":2})", false},
      {R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k3":3})", false},
      {R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17})", true},
      {R"({"a":{"x":1},"b":{"x":1}})", true},
      {R"([{"a":1}])", false},
      {R"("text")", false},
      {"\xEF\xBB\xBF{}", false},
      {R"({"a":1}x)", false},
      {R"({"a":1)", false},
      {R"({"a":tru})", false},
      {R"({"a":[1,]})", false},
      {R"({"a"})", false},
      {"", false},
      {"not JSON at all", false},
  };
  for (const auto& [text, expected] : cases) {
    TJson parsed;
    // The object check matters for texts such as [{"a":1}], which survive the round trip unchanged
    // but are still not accepted.
    const bool roundTrip = JsonTryParse(text, parsed) && parsed.is_object() && JsonToString(parsed) == text;
    // Checks the table first, so that a wrong row is told apart from a wrong checker. The next
    // line measures the checker against the actual round trip and not against the table.
    EXPECT_EQ(roundTrip, expected) << "the table is wrong about " << text.substr(0, 120);
    EXPECT_EQ(JsonIsCompactObject(text), roundTrip) << text.substr(0, 120);
  }
}

// A vouch holds for the one text it was given, once, on its thread: a copy, another text or a second look is
// checked as any other text.
TEST(Json, AVouchHoldsForItsOwnTextOnceOnItsThread) {
  // A long text has its buffer on the heap, so the copy below holds equal characters at another
  // address.
  std::string text = JsonToString(TJson{{"matches", TJson::array({"a long enough answer to live on the heap"})}});
  JsonVouchCompact(text);
  const std::string copy = text;
  EXPECT_FALSE(JsonTakeVouch(copy)) << "a copy";
  // The failed look at the copy has used up the first vouch, so the text needs a new one.
  JsonVouchCompact(text);
  // Starts as true, so the false expected below must come from the thread. The join comes before
  // the value is read.
  bool otherThread = true;
  std::thread([&] { otherThread = JsonTakeVouch(text); }).join();
  EXPECT_FALSE(otherThread);
  // The look from the other thread found nothing and used nothing up: the vouch is still there on
  // this thread.
  EXPECT_TRUE(JsonTakeVouch(text));
  EXPECT_FALSE(JsonTakeVouch(text)) << "used up";
  JsonVouchCompact(text);
  // The view starts at the same address but is one character shorter, so the address alone is not
  // enough for a match.
  EXPECT_FALSE(JsonTakeVouch(std::string_view(text).substr(0, text.size() - 1))) << "another size";
  EXPECT_FALSE(JsonTakeVouch(text)) << "a failed look uses it up too";
}

// A caller that appends more after the string asks for the room with it: no second buffer for a large text.
TEST(Json, AppendingReservesTheRoomAskedForAfterTheString) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  // Covers strings that grow when they are escaped. The 100000 quotes take two bytes each, so with
  // the outer quotes they add 200002 bytes, and room reserved from the input length alone would be
  // too small.
  for (const std::string& s : {std::string(), std::string("plain"), controls, std::string("\"\\/\x7F"),
                               std::string("Gr\xC3\xBC\xC3\x9F" "e"), std::string("bad \xFF utf-8 \n"),
                               std::string(100000, '"')}) {
    // Both start with text already in them, to show that the string is appended and that the extra
    // room changes capacity but not content.
    std::string out = "prefix", plain = "prefix";
    JsonAppendString(out, s, 1000);
    JsonAppendString(plain, s);
    EXPECT_EQ(out, plain);
    EXPECT_GE(out.capacity(), out.size() + 1000) << s.substr(0, 40);
  }
}

TEST(Json, BadJsonReportsLineColumnAndPosition) {
  struct Case {
    const char* name;
    std::string text;
    size_t line, column, position;
  };
  const std::vector<Case> cases = {
      {"bad literal on line 3", "{\n  \"a\": 1,\n  \"b\": tru\n}", 3, 11, 23},
      {"trailing comma", "[1,]", 1, 4, 4},
      {"column counts characters", "{\"\xC3\xA4\": x}", 1, 7, 8},
      {"truncated", "{\"a\": [1, 2", 1, 12, 12},
      {"trailing garbage", "{} x", 1, 4, 4},
      {"empty", "", 1, 1, 1},
  };
  for (const auto& c : cases) {
    try {
      JsonParse(c.text);
      // Records the failure and goes on, so one row that parses does not hide the rest.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EJsonError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.name << ": " << e.Message();
      EXPECT_EQ(e.Column(), c.column) << c.name << ": " << e.Message();
      EXPECT_EQ(e.Position(), c.position) << c.name << ": " << e.Message();
      std::string head = "Invalid JSON at line " + std::to_string(c.line) + ", column " + std::to_string(c.column) +
                         " (position " + std::to_string(c.position) + "): ";
      // A search from the end limited to index 0 finds the text at the very start or not at all,
      // which makes it a prefix test.
      EXPECT_EQ(e.Message().rfind(head, 0), 0u) << c.name << ": " << e.Message();
      // The library's own exception prefix must not show through in the message.
      EXPECT_EQ(e.Message().find("json.exception"), std::string::npos) << e.Message();
      EXPECT_STREQ(e.ClassName(), "EJsonError");
    }
  }
}

TEST(Json, ExcessiveNestingIsRefusedWithPosition) {
  // The brackets are never closed, but the parser must stop at the first one beyond the limit,
  // before the missing ends matter.
  std::string deep(kJsonMaxDepth + 1, '[');
  try {
    JsonParse(deep);
    FAIL() << "no exception";
  } catch (const EJsonError& e) {
    EXPECT_EQ(e.Position(), kJsonMaxDepth + 1);
  }
  // Exactly the permitted depth still parses.
  std::string ok = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  EXPECT_NO_THROW(JsonParse(ok));
  // Brackets inside strings do not count.
  EXPECT_NO_THROW(JsonParse("\"" + deep + "\""));
}

// Escapes of half a surrogate pair are valid JSON but no character: read as U+FFFD, pairs stay whole, and a
// fault after one is still reported where it is.
TEST(Json, LoneSurrogateEscapesAreReadAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // In the fourth row the first half stands alone, and the next two form U+10000. The sixth row
  // has an escaped backslash followed by plain letters, so nothing in it is replaced. The last
  // rows check that an ordinary escape after a lone half is still read by itself.
  const struct {
    const char* Text;
    std::string Value;
  } cases[] = {
      {R"("\ud800")", fffd},
      {R"("a\uDBFFb")", "a" + fffd + "b"},
      {R"("\udc00\ud800")", fffd + fffd},
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\\ud800")", "\\ud800"},
      {R"("\ud800\n")", fffd + "\n"},
      {R"("\ud800\u0041")", fffd + "A"},
  };
  for (const auto& c : cases) {
    const TJson j = JsonParse(std::string("{\"k\": ") + c.Text + "}");
    EXPECT_EQ(j["k"].get<std::string>(), c.Value) << c.Text;
  }
  // Member names follow the same rule as values.
  EXPECT_EQ(JsonParse(R"({"\ud800": [1]})").begin().key(), fffd);
  try {
    JsonParse(R"(["\ud800", x])");
    FAIL() << "no exception";
  } catch (const EJsonError& e) {
    // The x is byte 12 of the text as given, with the escape counted at its written six characters
    // and not at the three bytes of its replacement.
    EXPECT_EQ(e.Position(), 12u) << e.Message();
  }
}

TEST(Json, TryParseLeavesTargetOnFailure) {
  // A value the parser could not produce from the broken text shows whether the target was
  // touched.
  TJson out = 42;
  std::string error;
  EXPECT_FALSE(JsonTryParse("{\"a\":", out, &error));
  EXPECT_EQ(out, 42);
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  // The error argument is optional.
  EXPECT_TRUE(JsonTryParse("[true]", out));
  EXPECT_EQ(out, TJson::array({true}));
}

TEST(Json, LoadFileInEveryEncodingAndSaveWithoutBom) {
  std::string dir = CreateTempDir("json_test_");
  const std::string text = "{\"b\":\"\xC3\xA4\",\"a\":[1]}";
  for (auto enc : {TTextEncoding::Utf8, TTextEncoding::Utf8Bom, TTextEncoding::Utf16LE, TTextEncoding::Utf16BE}) {
    // The number of the encoding in the name gives each one its own file.
    std::string p = dir + "/in" + std::to_string(static_cast<int>(enc)) + ".json";
    WriteFileAtomic(p, EncodeText(text, enc));
    TJson j = JsonLoadFile(p);
    // All four files hold the same text, so the result must not depend on the encoding or its
    // mark.
    EXPECT_EQ(JsonToString(j), text) << static_cast<int>(enc);
  }
  std::string out = dir + "/out.json";
  JsonSaveFile(out, JsonParse(text), true);
  // The saved file starts directly with the brace, without a byte order mark, and has no line
  // break at the end.
  EXPECT_EQ(ReadFileBytes(out), "{\n  \"b\": \"\xC3\xA4\",\n  \"a\": [\n    1\n  ]\n}");

  std::string bad = dir + "/bad.json";
  WriteFileAtomic(bad, "\xEF\xBB\xBF{\n,}");
  try {
    JsonLoadFile(bad);
    FAIL() << "no exception";
  } catch (const EJsonError& e) {
    EXPECT_EQ(e.Message().rfind("Invalid JSON in \"" + bad + "\" at line 2, column 1", 0), 0u) << e.Message();
  }
  EXPECT_THROW(JsonLoadFile(dir + "/missing.json"), EFileNotFoundException);
  RemoveDirTree(dir);
}

TEST(Json, TypedGettersFallBackOnWrongTypes) {
  // One member for each kind of value, so that each getter can be asked for a type it does not
  // serve.
  TJson j = JsonParse(R"({"s":"x","i":7,"neg":-3,"f":2.0,"frac":2.5,"huge":1e30,"big":18446744073709551615,
                          "b":true,"arr":[1],"obj":{"k":1},"n":null})");
  EXPECT_EQ(JsonGetStr(j, "s", "d"), "x");
  EXPECT_EQ(JsonGetStr(j, "i", "d"), "d");
  EXPECT_EQ(JsonGetStr(j, "missing", "d"), "d");
  EXPECT_EQ(JsonGetInt(j, "i", -1), 7);
  EXPECT_EQ(JsonGetInt(j, "neg", -1), -3);
  // A floating-point number is accepted as an integer when it is whole: 2.0 gives 2, while 2.5 is
  // not rounded and gives the default. 1e30 is whole but far outside the integer range, so it
  // gives the default too.
  EXPECT_EQ(JsonGetInt(j, "f", -1), 2);
  EXPECT_EQ(JsonGetInt(j, "frac", -1), -1);
  EXPECT_EQ(JsonGetInt(j, "huge", -1), -1);
  EXPECT_EQ(JsonGetInt(j, "big", -1), -1);
  EXPECT_EQ(JsonGetInt(j, "s", -1), -1);
  EXPECT_EQ(JsonGetFloat(j, "frac", 0), 2.5);
  // The other way round an integer is accepted as a float, but a boolean is not a number.
  EXPECT_EQ(JsonGetFloat(j, "i", 0), 7.0);
  EXPECT_EQ(JsonGetFloat(j, "b", 9), 9.0);
  EXPECT_TRUE(JsonGetBool(j, "b", false));
  EXPECT_TRUE(JsonGetBool(j, "i", true));
  // Without a default argument the answer for a null is false.
  EXPECT_FALSE(JsonGetBool(j, "n"));
  EXPECT_EQ(JsonGetArray(j, "arr").size(), 1u);
  // A member of the wrong type gives an empty array, so a caller can loop over the result without
  // checking; JsonGetObject does the same with an empty object.
  EXPECT_TRUE(JsonGetArray(j, "obj").is_array());
  EXPECT_TRUE(JsonGetArray(j, "obj").empty());
  EXPECT_EQ(JsonGetObject(j, "obj").size(), 1u);
  EXPECT_TRUE(JsonGetObject(j, "arr").is_object());
  // Not an object at all.
  TJson arr = TJson::array({1, 2});
  // The getters also accept a source that is no object, here an array and then a null value, and
  // answer with the default without raising an error.
  EXPECT_EQ(JsonGetStr(arr, "s", "d"), "d");
  EXPECT_EQ(JsonGetInt(TJson(), "i", 5), 5);
}
