// The key expressions of app_input: modifiers in order, key names, function keys and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zant.MCP.App.Input.h"
#include "Zant.MCP.App.UIA.h"
#include "rtl/Exception.h"

namespace zant::mcp {
namespace {

// The part behind the last "+" is the key and the parts before it are modifiers, kept in the order
// they are written. "ctrl+shift+tab" gives 0x11, 0x10 and then the key 0x09; the codes are Windows
// virtual-key codes.
TEST(ParseKeyExpression, ModifiersInOrderThenTheKey) {
  struct TCase {
    const char* Keys;
    std::vector<uint16_t> Modifiers;
    uint16_t Key;
  };
  // Names match without regard to case, and spaces around "+" are dropped. A modifier name that
  // stands alone is the key itself, so "Shift" yields no modifiers and key 0x10. Function keys
  // count up from F1 = 0x70, which puts F24 at 0x70 + 23 = 0x87. A letter or digit has its
  // uppercase character code.
  const TCase kCases[] = {
      {"ctrl+shift+tab", {0x11, 0x10}, 0x09}, {"Shift", {}, 0x10},          {"F24", {}, 0x87},
      {"f1", {}, 0x70},                       {"Alt + F4", {0x12}, 0x73},    {"Win+e", {0x5B}, 'E'},
      {"CONTROL+menu+Del", {0x11, 0x12}, 0x2E}, {"7", {}, '7'},             {"PgDn", {}, 0x22},
      {"Windows+ArrowLeft", {0x5B}, 0x25},    {"Enter", {}, 0x0D},           {"esc", {}, 0x1B}};
  for (const TCase& c : kCases) {
    const TKeyCombination combo = ParseKeyExpression(c.Keys);
    EXPECT_EQ(combo.Modifiers, c.Modifiers) << c.Keys;
    EXPECT_EQ(combo.Key, c.Key) << c.Keys;
  }
}

TEST(ParseKeyExpression, UnknownNamesAreRefusedWithTheItem) {
  // F0 and F25 lie just outside the range F1 to F24, and F1x shows that the rest of the name must
  // be a whole number. In "A+B" the refusal is about A, because a plain key cannot stand in a
  // modifier's place.
  const std::pair<const char*, const char*> kCases[] = {{"F25", "Unknown key: F25"},
                                                        {"Ctrl+",
                                                         "Unknown key: (nothing follows the last \"+\" in \"Ctrl+\"; "
                                                         "the \"+\" key itself cannot be written)"},
                                                        {"+",
                                                         "Unknown modifier: (nothing stands before the first \"+\" "
                                                         "in \"+\"; the \"+\" key itself cannot be written)"},
                                                        {"Ctrl+ +A",
                                                         "Unknown modifier: (part 2 between two \"+\" is empty in "
                                                         "\"Ctrl+ +A\"; the \"+\" key itself cannot be written)"},
                                                        {"Hyper+A", "Unknown modifier: Hyper"},
                                                        {"F0", "Unknown key: F0"},
                                                        {"F1x", "Unknown key: F1x"},
                                                        {"A+B", "Unknown modifier: A"},
                                                        {"", "Empty key expression"}};
  for (const auto& [keys, message] : kCases) {
    try {
      ParseKeyExpression(keys);
      // Reached when nothing was thrown; without it an expression that is wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << keys;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), message) << keys;
    }
  }
}

TEST(TAppUIA, ControlTypeNames) {
  EXPECT_EQ(TAppUIA::ControlTypeName(50000), "Button");
  EXPECT_EQ(TAppUIA::ControlTypeName(50033), "Pane");
  // An id without a name in the table falls back to its number, so the caller still gets something
  // to look up.
  EXPECT_EQ(TAppUIA::ControlTypeName(50015), "ControlType(50015)");  // a slider
}

}  // namespace
}  // namespace zant::mcp
