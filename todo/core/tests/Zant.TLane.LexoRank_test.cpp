// LexoRank keys: the midpoint table, the three refusals, and the shape of initial keys for every count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zant.TLane.LexoRank.h"
#include "ZantTest.h"

namespace {

using zant::tlane::ELexoRankExhausted;
using zant::tlane::TLexoRank;
using Keys = std::vector<std::string>;

// Checks the sort keys of TLexoRank, strings over 0-9 and a-z that order items by plain string
// comparison. KeyBetween finds a key strictly between two neighbours, and "" stands for an open
// end on either side. InitialKeys spreads a requested number of keys over the range, and
// NeedsRebalance tells from the key lengths when such a fresh spread is due. The tests fix exact
// keys for chosen inputs and check order, length and last character over long runs, because a key
// ending in 0 would leave no room directly below it.
struct TBetweenCase {
  const char* before;
  const char* after;
  const char* expected;
};

TEST(TLexoRank, KeyBetweenGivesTheMidpointOfTheTable) {
  const TBetweenCase cases[] = {
      {"", "", "i"},      {"", "1", "0i"},     {"", "0i", "09"},   {"1", "", "j"},    {"h", "", "r"},
      {"z", "", "zi"},    {"a", "c", "b"},     {"a", "b", "ai"},   {"a5", "b", "al"}, {"a", "a1", "a0i"},
      {"a", "a01", "a00i"}, {"hz", "i", "hzi"}, {"zz", "", "zzi"},  {"a", "b5", "b"},  {"", "05", "03"},
      {"a0", "a1", "a0i"}, {"1", "4", "3"},
  };
  // The digits count 0-9 as 0 to 9 and a-z as 10 to 35, and halves round up: "1" and "4" give 2.5,
  // so "3". Neighbouring digits leave no room, so the lower one is kept and the next place is
  // halved: "a" and "b" give "a" plus 36 / 2 = 18, which is "ai".
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " .. " + c.after);
    EXPECT_EQ(TLexoRank::KeyBetween(c.before, c.after), c.expected);
  }
}

TEST(TLexoRank, RepeatedInsertionAtBothEndsKeepsFindingRoom) {
  std::string first = "1";
  for (int i = 0; i < 200; ++i) {
    const std::string key = TLexoRank::KeyBetween("", first);
    ASSERT_LT(key, first);
    ASSERT_NE(key.back(), '0') << key;
    first = key;
  }
  std::string last = "y";
  for (int i = 0; i < 50; ++i) {
    const std::string key = TLexoRank::KeyBetween(last, "");
    ASSERT_GT(key, last);
    ASSERT_LE(key.size(), last.size() + 1) << "appending grows a key by one character at most";
    last = key;
  }
  // Inserting again and again into the same gap.
  std::string lower = "a", upper = "b";
  // Only the upper bound moves, so each new key has to fit into the rest of the gap above the same
  // "a".
  for (int i = 0; i < 100; ++i) {
    const std::string key = TLexoRank::KeyBetween(lower, upper);
    ASSERT_GT(key, lower);
    ASSERT_LT(key, upper);
    upper = key;
  }
}

TEST(TLexoRank, RefusesWhatLeavesNoRoomAndInvalidCharacters) {
  struct TCase {
    const char* before;
    const char* after;
    const char* message;
  };
  // Nothing sorts between "a" and "a0", because "a0" is the very next string after "a". Equal and
  // reversed neighbours are refused with the same message, and invalid characters have a message
  // of their own.
  const TCase cases[] = {
      {"", "0", "No sort key fits between \"\" and \"0\" - rebalance the order."},
      {"", "000", "No sort key fits between \"\" and \"000\" - rebalance the order."},
      {"a", "a0", "No sort key fits between \"a\" and \"a0\" - rebalance the order."},
      {"b", "b", "No sort key fits between \"b\" and \"b\" - rebalance the order."},
      {"c", "b", "No sort key fits between \"c\" and \"b\" - rebalance the order."},
      {"A", "", "Sort key \"A\" or \"\" contains characters outside 0-9/a-z - rebalance the order."},
      {"a", "b c", "Sort key \"a\" or \"b c\" contains characters outside 0-9/a-z - rebalance the order."},
      {"a-1", "b", "Sort key \"a-1\" or \"b\" contains characters outside 0-9/a-z - rebalance the order."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " .. " + c.after);
    EXPECT_EQ(zant::test::MessageOf<ELexoRankExhausted>([&] { TLexoRank::KeyBetween(c.before, c.after); }), c.message);
  }
}

TEST(TLexoRank, InitialKeysForTheDocumentedCounts) {
  EXPECT_TRUE(TLexoRank::InitialKeys(0).empty());
  EXPECT_TRUE(TLexoRank::InitialKeys(-3).empty());
  EXPECT_EQ(TLexoRank::InitialKeys(1), (Keys{"h"}));
  EXPECT_EQ(TLexoRank::InitialKeys(2), (Keys{"1", "y"}));
  EXPECT_EQ(TLexoRank::InitialKeys(3), (Keys{"1", "h", "y"}));
  // Four keys stand at the digits 1, 12, 23 and 34, a step of 11.
  EXPECT_EQ(TLexoRank::InitialKeys(4), (Keys{"1", "c", "n", "y"}));
  const Keys k35 = TLexoRank::InitialKeys(35);
  EXPECT_EQ((Keys{k35[0], k35[1], k35[2], k35[33], k35[34]}), (Keys{"11", "21", "31", "xz", "yz"}));
  const Keys k36 = TLexoRank::InitialKeys(36);
  EXPECT_EQ((Keys{k36[0], k36[1], k36[2], k36[3], k36[34], k36[35]}), (Keys{"11", "1z", "2y", "3x", "y1", "z1"}));
  const Keys k100 = TLexoRank::InitialKeys(100);
  EXPECT_EQ((Keys{k100[0], k100[1], k100[2], k100[3], k100[99]}), (Keys{"0e", "0r", "13", "1g", "zm"}));
  EXPECT_EQ(TLexoRank::Rebalance(36), k36);
}

TEST(TLexoRank, InitialKeysAreAscendingNeverEndInZeroAndShareOneWidthFrom35) {
  for (int n = 1; n <= 2000; ++n) {
    const Keys keys = TLexoRank::InitialKeys(n);
    ASSERT_EQ(keys.size(), static_cast<size_t>(n));
    for (size_t i = 0; i < keys.size(); ++i) {
      ASSERT_NE(keys[i].back(), '0') << "n=" << n << " key " << keys[i];
      if (i) {
        ASSERT_LT(keys[i - 1], keys[i]) << "n=" << n;
      }
      if (n >= 35) {
        ASSERT_EQ(keys[i].size(), keys[0].size()) << "n=" << n;
      } else {
        // One character without "0" and "z" gives 34 keys, "1" to "y", so 35 keys need a second
        // character.
        ASSERT_TRUE(keys[i] != "0" && keys[i] != "z" && keys[i].size() == 1) << "n=" << n;
      }
    }
    // 630 is half of the 36 * 35 = 1260 two-character keys that do not end in 0. The next step
    // below, 22680, is likewise half of 36 * 36 * 35 = 45360.
    if (n == 629) {
      EXPECT_EQ(keys[0].size(), 2u);
    }
    if (n == 630) {
      EXPECT_EQ(keys[0].size(), 3u);
    }
  }
  EXPECT_EQ(TLexoRank::InitialKeys(22679)[0].size(), 3u);
  EXPECT_EQ(TLexoRank::InitialKeys(22680)[0].size(), 4u);
}

TEST(TLexoRank, NeedsRebalanceWhenOneKeyIsLongerThanTheThreshold) {
  EXPECT_FALSE(TLexoRank::NeedsRebalance({}, 3));
  // A key exactly as long as the threshold is still accepted.
  EXPECT_FALSE(TLexoRank::NeedsRebalance({"abc", "a", "zzz"}, 3));
  EXPECT_TRUE(TLexoRank::NeedsRebalance({"abc", "abcd"}, 3));
}

}  // namespace
