// Values, time stamps, field-type names and the parameters a SQL text makes.
#include "db/DB.h"

#include <gtest/gtest.h>

#include "db/Comp.Client.h"

namespace {

using namespace db;

TEST(TFieldType, NamesFollowTheEnumeration) {
  EXPECT_EQ(FieldTypeName(ftUnknown), "ftUnknown");
  EXPECT_EQ(FieldTypeName(ftInteger), "ftInteger");
  EXPECT_EQ(FieldTypeName(ftLargeint), "ftLargeint");
  EXPECT_EQ(FieldTypeName(ftWideMemo), "ftWideMemo");
  EXPECT_EQ(FieldTypeName(ftTimeStampOffset), "ftTimeStampOffset");
  EXPECT_EQ(FieldTypeName(ftSingle), "ftSingle");
  // The cast builds a value one past ftSingle, which must give an empty name; a named enumerator
  // added after ftSingle makes this check fail.
  EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(ftSingle + 1)), "");
}

// Fractions are cut to milliseconds, so .5 gives 500 and .123456 gives 123. A zone suffix is
// accepted but not applied: 13:05:09+02:00 stays 13:05:09. A time alone leaves the date fields at
// zero, while a time without seconds or a dot without digits is refused.
TEST(TSQLTimeStamp, ParsesTheUsualServerTexts) {
  struct TCase {
    const char* Text;
    bool Ok;
    TSQLTimeStamp Expected;
  } cases[] = {
      {"2024-02-29", true, {2024, 2, 29, 0, 0, 0, 0}},
      {"2024-02-29 13:05:09", true, {2024, 2, 29, 13, 5, 9, 0}},
      {"2024-02-29T13:05:09.5", true, {2024, 2, 29, 13, 5, 9, 500}},
      {"2024-02-29 13:05:09.123456", true, {2024, 2, 29, 13, 5, 9, 123}},
      {"2024-02-29 13:05:09+02:00", true, {2024, 2, 29, 13, 5, 9, 0}},
      {"2024-02-29 13:05:09Z", true, {2024, 2, 29, 13, 5, 9, 0}},
      {"13:05:09.250", true, {0, 0, 0, 13, 5, 9, 250}},
      {"2024-13-01", false, {}},
      {"2024-02-29 25:00:00", false, {}},
      {"2024-02-29 13:05", false, {}},
      {"13:05:09.", false, {}},
      {"yesterday", false, {}},
      {"", false, {}},
  };
  for (const auto& tc : cases) {
    // A fresh stamp for each text keeps the fields of an earlier case from satisfying a later one.
    TSQLTimeStamp ts;
    EXPECT_EQ(TryParseSQLTimeStamp(tc.Text, ts), tc.Ok) << tc.Text;
    if (tc.Ok) {
      EXPECT_EQ(ts, tc.Expected) << tc.Text;
    }
  }
}

TEST(TDbValue, ConversionsReadWhatTheValueHoldsAndRefuseTheRest) {
  EXPECT_EQ(TDbValue::Text(" 42 ").AsLargeInt(), 42);
  // The fraction is dropped, not rounded: 12.75 gives 12, where rounding would give 13.
  EXPECT_EQ(TDbValue::Text("12.75").AsLargeInt(), 12);
  EXPECT_DOUBLE_EQ(TDbValue::Text("12.75").AsFloat(), 12.75);
  EXPECT_TRUE(TDbValue::Text("t").AsBoolean());
  EXPECT_FALSE(TDbValue::Integer(0).AsBoolean());
  EXPECT_EQ(TDbValue::Boolean(true).AsString(), "True");
  EXPECT_EQ(TDbValue::Float(0.1).AsString(), "0.1");
  EXPECT_EQ(TDbValue::TimeStamp({2024, 1, 2, 3, 4, 5, 60}).AsString(), "2024-01-02 03:04:05.060");
  EXPECT_EQ(TDbValue::Null().AsString(), "");
  // The bytes of a number are its decimal text, here the two characters "-7", not its binary form.
  EXPECT_EQ(TDbValue::Integer(-7).AsBytes(), "-7");
  EXPECT_THROW(TDbValue::Text("abc").AsLargeInt(), EDatabaseError);
  EXPECT_THROW(TDbValue::Text("abc").AsBoolean(), EDatabaseError);
  EXPECT_THROW(TDbValue::Text("abc").AsSQLTimeStamp(), EDatabaseError);
  // 1e300 lies far beyond the 64-bit limit of about 9.2e18, so the conversion must raise instead
  // of returning a meaningless integer.
  EXPECT_THROW(TDbValue::Float(1e300).AsLargeInt(), EDatabaseError);
  TField f("n", ftLargeint);
  // 1 << 40 is 1099511627776, which a 64-bit field holds but which exceeds the 32-bit maximum of
  // 2147483647, so AsInteger must raise.
  f.SetValue(TDbValue::Integer(1LL << 40));
  try {
    (void)f.AsInteger();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'n': value 1099511627776 does not fit into 32 bits");
  }
}

// Which ":name" markers of a text are parameters.
TEST(TFDQuery, ParametersComeFromColonNamesOutsideQuotesAndComments) {
  struct TCase {
    const char* Sql;
    std::vector<std::string> Names;
  } cases[] = {
      {"SELECT * FROM t WHERE id = :id AND name = :Name", {"id", "Name"}},
      {"SELECT :a, :A, :b", {"a", "b"}},
      {"SELECT ':no', \":no\", `:no` FROM t WHERE x = :yes", {"yes"}},
      {"SELECT 'it''s :no' || :yes", {"yes"}},
      {"SELECT 1 -- :no\n, :yes /* :no */", {"yes"}},
      {"SELECT x::int, :p::text", {"p"}},
      {"SET @v := 5", {}},
      {"SELECT a[1:2], :_ok1", {"_ok1"}},
      {"SELECT t.x:y", {}},
      {"/* unterminated :no", {}},
  };
  // SetSQL alone fills Params, without a connection. A repeated name yields one parameter with its
  // first spelling, so :a and :A give just "a".
  for (const auto& tc : cases) {
    TFDQuery q;
    q.SetSQL(tc.Sql);
    std::vector<std::string> names;
    for (int i = 0; i < q.Params().Count(); ++i) names.push_back(q.Params().Items(i).Name());
    EXPECT_EQ(names, tc.Names) << tc.Sql;
  }
  TFDQuery q;
  // This query has no SQL text and therefore no parameters, so looking up a name raises instead of
  // creating one.
  EXPECT_THROW(q.ParamByName("x"), EDatabaseError);
  EXPECT_THROW(q.Open(), EFDException);  // no connection
}

}  // namespace
