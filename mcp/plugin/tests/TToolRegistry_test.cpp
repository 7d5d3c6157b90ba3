// The tool registry and the argument readers with their exact error wording.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Zant.MCP.ToolRegistry.h"
#include "ZantTest.h"
#include "rtl/Exception.h"

namespace zant::mcp {
namespace {

// Clears the thread's arguments whatever a test leaves behind.
struct TArgsScope {
  // Arguments belong to the calling thread, so the scope has to be created and destroyed on the
  // thread that reads them.
  explicit TArgsScope(const std::string& AJson) { SetCallArgs(AJson); }
  ~TArgsScope() { ClearCallArgs(); }
};

// Runs the reader and gives the text of the EArgumentException it raises, so a test can compare
// the whole message.
template <class F>
std::string ArgError(F&& AReader) {
  return test::MessageOf<rtl::EArgumentException>(AReader);
}

TEST(TToolRegistry, KeepsDefinitionsInOrderWithEmptyDefaults) {
  TToolRegistry registry;
  // Add returns a reference to the stored definition, to be filled in place. It is not used again
  // after the next Add.
  TMCPToolDef& a = registry.Add();
  a.Name = "a";
  registry.Add().Name = "b";
  ASSERT_EQ(registry.Count(), 2);
  EXPECT_EQ(registry.Items(0).Name, "a");
  EXPECT_EQ(registry.Items(1).Name, "b");
  // Find hands out the registry's own entry, not a copy, and compares names with case: "B" does
  // not find "b".
  EXPECT_EQ(registry.Find("b"), &registry.Items(1));
  EXPECT_EQ(registry.Find("B"), nullptr);
  // Only the name was set on this entry, so everything else shows the defaults a tool gets when
  // its registration leaves a field out.
  const TMCPToolDef& fresh = registry.Items(1);
  EXPECT_EQ(fresh.ReturnType, mrtString);
  EXPECT_FALSE(fresh.ReadOnly || fresh.Destructive || fresh.Idempotent || fresh.OpenWorld);
  EXPECT_FALSE(fresh.RefuseIfDialogOpen);
  EXPECT_FALSE(fresh.Func);
  EXPECT_FALSE(fresh.ModalHandler);
  EXPECT_TRUE(fresh.Params().empty());
}

TEST(TMCPToolDef, ParamsAndUnknownNamesKeepTheirOrderAndCase) {
  TMCPToolDef def;
  def.AddParam("name", "n", mptString, true);
  std::vector<std::string> modes{"exact", "ignore-indent"};
  def.AddParam("mode", "m", mptString, modes, false);
  // The list is emptied after the call to show that the definition keeps its own copy of the
  // allowed values.
  modes.clear();
  ASSERT_EQ(def.Params().size(), 2u);
  EXPECT_EQ(def.Params()[1].EnumValues, (std::vector<std::string>{"exact", "ignore-indent"}));
  EXPECT_EQ(def.ParamNames(), (std::vector<std::string>{"name", "mode"}));

  EXPECT_TRUE(def.UnknownParams().empty());  // no arguments at all
  // UnknownParams compares the thread's current arguments with the declared names. "Name" is
  // unknown because only "name" is declared, and the result follows the order of the JSON text:
  // zeta comes before alpha.
  TArgsScope args(R"({"zeta": 1, "Name": "x", "mode": "exact", "alpha": 2})");
  EXPECT_EQ(def.UnknownParams(), (std::vector<std::string>{"zeta", "Name", "alpha"}));
}

// An array, a number, broken JSON and an empty text all count as no arguments: nothing is raised,
// and the readers fall back to their defaults.
TEST(CallArgs, OnlyAnObjectIsKept) {
  for (const char* text : {"[1, 2]", "42", "not json", ""}) {
    TArgsScope args(text);
    EXPECT_FALSE(HasCallArgs()) << text;
    EXPECT_EQ(GetParamStr("x", "d"), "d") << text;
    EXPECT_EQ(GetParamInt("x", 7), 7) << text;
    TMCPToolDef def;
    EXPECT_TRUE(def.UnknownParams().empty()) << text;
  }
  // No scope is needed here, since the second call itself leaves the thread without arguments.
  SetCallArgs(R"({"x": 1})");
  SetCallArgs("[]");  // replaces the earlier object
  EXPECT_FALSE(HasCallArgs());
}

// A new thread starts without arguments and gets the default, while the main thread still reads
// its own value afterwards. The join comes before seen is read, so the two threads never touch it
// at once.
TEST(CallArgs, AreKeptPerThread) {
  TArgsScope args(R"({"x": "main"})");
  std::string seen = "unset";
  std::thread other([&] { seen = GetParamStr("x", "none"); });
  other.join();
  EXPECT_EQ(seen, "none");
  EXPECT_EQ(GetParamStr("x"), "main");
}

// Values that are not strings come back as JSON text, objects and arrays in compact form. Null is
// treated like a missing name and gives the default.
TEST(GetParamStr, GivesTextOfEveryKind) {
  TArgsScope args(R"({"s": " a b ", "n": 42, "f": 4.5, "b": true, "nil": null, "o": {"a": 1}, "arr": [1, "x"]})");
  EXPECT_EQ(GetParamStr("s"), " a b ");  // not trimmed
  EXPECT_EQ(GetParamStr("n"), "42");
  EXPECT_EQ(GetParamStr("f"), "4.5");
  EXPECT_EQ(GetParamStr("b"), "true");
  EXPECT_EQ(GetParamStr("nil", "d"), "d");
  EXPECT_EQ(GetParamStr("missing", "d"), "d");
  EXPECT_EQ(GetParamStr("o"), R"({"a":1})");
  EXPECT_EQ(GetParamStr("arr"), R"([1,"x"])");
}

TEST(GetParamStr, APathArgumentHoldingNulOrAControlCharacterIsRefused) {
  // "MainForm.pas\0.txt" would be taken as MainForm.pas by the system: the name would pass the IDE's checks.
  TArgsScope args(R"({"filePath": "MainForm.pas\u0000.txt", "file": "a\tb.pas", "sourcePath": "x\ny",
                      "project": "Zant\u001fDemo", "path": "ok/Unit1.pas", "content": "text\u0000with a NUL",
                      "newPath": "C:\\work\\ä.pas"})");
  // The check goes by the parameter's name: these four are refused for a control character, with
  // the code point in four hex digits, so a tab reads U+0009. "content" holds a NUL too but names
  // no file and passes.
  const struct {
    const char* Name;
    const char* Error;
  } refused[] = {
      {"filePath", "Invalid value for \"filePath\": a path cannot hold the character U+0000 - nothing was done."},
      {"file", "Invalid value for \"file\": a path cannot hold the character U+0009 - nothing was done."},
      {"sourcePath", "Invalid value for \"sourcePath\": a path cannot hold the character U+000A - nothing was done."},
      {"project", "Invalid value for \"project\": a path cannot hold the character U+001F - nothing was done."},
  };
  for (const auto& c : refused) EXPECT_EQ(ArgError([&] { GetParamStr(c.Name); }), c.Error) << c.Name;
  EXPECT_EQ(GetParamStr("path"), "ok/Unit1.pas");
  EXPECT_EQ(GetParamStr("newPath"), "C:\\work\\ä.pas");
  // The length has to be given, as the string would otherwise end at the NUL: 4 characters, the
  // NUL and 10 more make 15.
  EXPECT_EQ(GetParamStr("content"), std::string("text\0with a NUL", 15)) << "text that names no file is left as it is";
  // A path parameter that is absent has nothing to check and simply gives the default.
  EXPECT_EQ(GetParamStr("fileName", "d"), "d");
}

// One row of the table: the raw arguments, the inclusive bounds, and either the value or the
// message expected.
struct TIntCase {
  const char* Args;
  int32_t Min;
  int32_t Max;
  int32_t Expected;     // when Error is empty
  const char* Error;    // the whole message, empty for success
};

class GetParamIntCases : public ::testing::TestWithParam<TIntCase> {};

// The default passed is -1, which lies outside bounds such as 1 to 10. Getting it back for empty,
// null or missing input shows that the default is not checked against the range.
TEST_P(GetParamIntCases, ValueOrMessage) {
  const TIntCase& c = GetParam();
  TArgsScope args(c.Args);
  if (*c.Error == 0) {
    EXPECT_EQ(GetParamInt("line", -1, c.Min, c.Max), c.Expected);
  } else {
    EXPECT_EQ(ArgError([&] { GetParamInt("line", -1, c.Min, c.Max); }), c.Error);
  }
}

// Numbers may be JSON numbers or text, with blanks around them and in hex: "$1F" is 1 * 16 + 15 =
// 31 and "0x10" is 16. The wording of a range error depends on which bounds are set: MaxInt as the
// upper bound gives "at least", MinInt as the lower one "at most". Text too large for the type is
// reported as not a whole number instead of wrapping around.
INSTANTIATE_TEST_SUITE_P(
    Table, GetParamIntCases,
    ::testing::Values(
        TIntCase{R"({"line": "42"})", MinInt, MaxInt, 42, ""},
        TIntCase{R"({"line": 42})", MinInt, MaxInt, 42, ""},
        TIntCase{R"({"line": " 7 "})", MinInt, MaxInt, 7, ""},
        TIntCase{R"({"line": "$1F"})", MinInt, MaxInt, 31, ""},
        TIntCase{R"({"line": "0x10"})", MinInt, MaxInt, 16, ""},
        TIntCase{R"({"line": ""})", 1, 10, -1, ""},   // empty: the default, unchecked
        TIntCase{R"({"line": null})", 1, 10, -1, ""},
        TIntCase{R"({})", 1, 10, -1, ""},
        TIntCase{R"({"line": 4.5})", MinInt, MaxInt, 0,
                 "Invalid value for \"line\": \"4.5\" - expected a whole number."},
        TIntCase{R"({"line": true})", MinInt, MaxInt, 0,
                 "Invalid value for \"line\": \"true\" - expected a whole number."},
        TIntCase{R"({"line": " abc "})", MinInt, MaxInt, 0,
                 "Invalid value for \"line\": \"abc\" - expected a whole number."},
        TIntCase{R"({"line": "99999999999"})", MinInt, MaxInt, 0,
                 "Invalid value for \"line\": \"99999999999\" - expected a whole number."},
        TIntCase{R"({"line": 0})", 1, 200, 0, "Invalid value for \"line\": 0 - must be between 1 and 200."},
        TIntCase{R"({"line": 0})", 1, MaxInt, 0, "Invalid value for \"line\": 0 - must be at least 1."},
        TIntCase{R"({"line": 11})", MinInt, 10, 0, "Invalid value for \"line\": 11 - must be at most 10."},
        TIntCase{R"({"line": 200})", 1, 200, 200, ""}));

// Blank text counts as missing here, where GetParamInt would give its default. Once a value is
// present, the errors are worded as they are there.
TEST(RequireParamInt, MissingBlankBadAndOutOfRange) {
  {
    TArgsScope args(R"({"count": "  "})");
    EXPECT_EQ(ArgError([] { RequireParamInt("count", 1, 5); }),
              "Missing value for \"count\" - this parameter is required.");
    EXPECT_EQ(ArgError([] { RequireParamInt("other"); }),
              "Missing value for \"other\" - this parameter is required.");
  }
  TArgsScope args(R"({"count": 9, "bad": "x1"})");
  EXPECT_EQ(ArgError([] { RequireParamInt("count", 1, 5); }),
            "Invalid value for \"count\": 9 - must be between 1 and 5.");
  EXPECT_EQ(ArgError([] { RequireParamInt("bad"); }),
            "Invalid value for \"bad\": \"x1\" - expected a whole number.");
  // The upper bound is inclusive: the same 9 that failed for 1 to 5 passes for 1 to 9.
  EXPECT_EQ(RequireParamInt("count", 1, 9), 9);
}

TEST(GetParamInt64, WholeNumbersWithoutBounds) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
  // would show as a value off by one. The text "1.0" is refused although its value is whole.
  TArgsScope args(R"({"big": 9007199254740993, "text": "-5", "bad": "1.0", "blank": " "})");
  EXPECT_EQ(GetParamInt64("big", 0), 9007199254740993LL);
  EXPECT_EQ(GetParamInt64("text", 0), -5);
  EXPECT_EQ(GetParamInt64("blank", 3), 3);
  EXPECT_EQ(ArgError([] { GetParamInt64("bad", 0); }),
            "Invalid value for \"bad\": \"1.0\" - expected a whole number.");
}

TEST(GetParamBool, WordsDigitsAndTheClientsSpelling) {
  // For a to d the default passed is the opposite of the expected value, so none of them can pass
  // by falling back. Empty text does give the default, and a lone "Y" is no accepted word; the
  // message quotes it without its blanks.
  TArgsScope args(R"({"a": "Yes", "b": " NO ", "c": 1, "d": false, "e": "", "f": " Y "})");
  EXPECT_TRUE(GetParamBool("a", false));
  EXPECT_FALSE(GetParamBool("b", true));
  EXPECT_TRUE(GetParamBool("c", false));
  EXPECT_FALSE(GetParamBool("d", true));
  EXPECT_TRUE(GetParamBool("e", true));
  EXPECT_FALSE(GetParamBool("missing", false));
  EXPECT_EQ(ArgError([] { GetParamBool("f", false); }),
            "Invalid value for \"f\": \"Y\" - expected true or false.");
}

}  // namespace
}  // namespace zant::mcp
