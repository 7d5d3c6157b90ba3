// Tests for the JSON helpers: order, positioned errors, files in any BOM, output forms and typed getters.
#include "rtl/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Files.h"

using namespace rtl;

TEST(Json, MemberOrderIsKeptThroughParseAndOutput) {
  const std::string text = R"({"zeta":1,"alpha":{"b":true,"a":null},"mid":[3,2,1]})";
  TJson j = JsonParse(text);
  EXPECT_EQ(JsonToString(j), text);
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
  for (const TJson& value : cases)
    EXPECT_EQ(JsonToString(value), value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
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
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EJsonError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.name << ": " << e.Message();
      EXPECT_EQ(e.Column(), c.column) << c.name << ": " << e.Message();
      EXPECT_EQ(e.Position(), c.position) << c.name << ": " << e.Message();
      std::string head = "Invalid JSON at line " + std::to_string(c.line) + ", column " + std::to_string(c.column) +
                         " (position " + std::to_string(c.position) + "): ";
      EXPECT_EQ(e.Message().rfind(head, 0), 0u) << c.name << ": " << e.Message();
      EXPECT_EQ(e.Message().find("json.exception"), std::string::npos) << e.Message();
      EXPECT_STREQ(e.ClassName(), "EJsonError");
    }
  }
}

TEST(Json, ExcessiveNestingIsRefusedWithPosition) {
  std::string deep(kJsonMaxDepth + 1, '[');
  try {
    JsonParse(deep);
    FAIL() << "no exception";
  } catch (const EJsonError& e) {
    EXPECT_EQ(e.Position(), kJsonMaxDepth + 1);
  }
  std::string ok = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  EXPECT_NO_THROW(JsonParse(ok));
  // Brackets inside strings do not count.
  EXPECT_NO_THROW(JsonParse("\"" + deep + "\""));
}

// Escapes of half a surrogate pair are valid JSON but no character: read as U+FFFD, pairs stay whole, and a
// fault after one is still reported where it is.
TEST(Json, LoneSurrogateEscapesAreReadAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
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
  EXPECT_EQ(JsonParse(R"({"\ud800": [1]})").begin().key(), fffd);
  try {
    JsonParse(R"(["\ud800", x])");
    FAIL() << "no exception";
  } catch (const EJsonError& e) {
    EXPECT_EQ(e.Position(), 12u) << e.Message();
  }
}

TEST(Json, TryParseLeavesTargetOnFailure) {
  TJson out = 42;
  std::string error;
  EXPECT_FALSE(JsonTryParse("{\"a\":", out, &error));
  EXPECT_EQ(out, 42);
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_TRUE(JsonTryParse("[true]", out));
  EXPECT_EQ(out, TJson::array({true}));
}

TEST(Json, LoadFileInEveryEncodingAndSaveWithoutBom) {
  std::string dir = CreateTempDir("json_test_");
  const std::string text = "{\"b\":\"\xC3\xA4\",\"a\":[1]}";
  for (auto enc : {TTextEncoding::Utf8, TTextEncoding::Utf8Bom, TTextEncoding::Utf16LE, TTextEncoding::Utf16BE}) {
    std::string p = dir + "/in" + std::to_string(static_cast<int>(enc)) + ".json";
    WriteFileAtomic(p, EncodeText(text, enc));
    TJson j = JsonLoadFile(p);
    EXPECT_EQ(JsonToString(j), text) << static_cast<int>(enc);
  }
  std::string out = dir + "/out.json";
  JsonSaveFile(out, JsonParse(text), true);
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
  TJson j = JsonParse(R"({"s":"x","i":7,"neg":-3,"f":2.0,"frac":2.5,"huge":1e30,"big":18446744073709551615,
                          "b":true,"arr":[1],"obj":{"k":1},"n":null})");
  EXPECT_EQ(JsonGetStr(j, "s", "d"), "x");
  EXPECT_EQ(JsonGetStr(j, "i", "d"), "d");
  EXPECT_EQ(JsonGetStr(j, "missing", "d"), "d");
  EXPECT_EQ(JsonGetInt(j, "i", -1), 7);
  EXPECT_EQ(JsonGetInt(j, "neg", -1), -3);
  EXPECT_EQ(JsonGetInt(j, "f", -1), 2);
  EXPECT_EQ(JsonGetInt(j, "frac", -1), -1);
  EXPECT_EQ(JsonGetInt(j, "huge", -1), -1);
  EXPECT_EQ(JsonGetInt(j, "big", -1), -1);
  EXPECT_EQ(JsonGetInt(j, "s", -1), -1);
  EXPECT_EQ(JsonGetFloat(j, "frac", 0), 2.5);
  EXPECT_EQ(JsonGetFloat(j, "i", 0), 7.0);
  EXPECT_EQ(JsonGetFloat(j, "b", 9), 9.0);
  EXPECT_TRUE(JsonGetBool(j, "b", false));
  EXPECT_TRUE(JsonGetBool(j, "i", true));
  EXPECT_FALSE(JsonGetBool(j, "n"));
  EXPECT_EQ(JsonGetArray(j, "arr").size(), 1u);
  EXPECT_TRUE(JsonGetArray(j, "obj").is_array());
  EXPECT_TRUE(JsonGetArray(j, "obj").empty());
  EXPECT_EQ(JsonGetObject(j, "obj").size(), 1u);
  EXPECT_TRUE(JsonGetObject(j, "arr").is_object());
  // Not an object at all.
  TJson arr = TJson::array({1, 2});
  EXPECT_EQ(JsonGetStr(arr, "s", "d"), "d");
  EXPECT_EQ(JsonGetInt(TJson(), "i", 5), 5);
}
