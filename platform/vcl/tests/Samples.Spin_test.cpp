// TSpinEdit: value limits, stepping with keys and buttons, and its OnChange.
#include "vcl/Samples.Spin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"

using namespace vcl;
using vcltest::TEventLog;

namespace {

TEST(TSpinEdit, ValueFollowsTheTextWithinTheLimits) {
  struct TCase {
    int Min;
    int Max;
    std::string Text;
    int Value;
  };
  // Equal limits, as in the 0 and 0 cases, mean no limits, so -123 survives. Spaces around a
  // number are ignored, while text that is no number, such as "4x" or an empty string, gives the
  // minimum.
  const std::vector<TCase> cases = {
      {0, 10, "7", 7}, {0, 10, "70", 10}, {0, 10, "-3", 0}, {5, 10, "", 5}, {5, 10, "abc", 5}, {0, 0, "-123", -123},
      {0, 0, " 42 ", 42}, {1, 9, "4x", 1},
  };
  for (const TCase& c : cases) {
    TSpinEdit spin(nullptr);
    spin.SetMinValue(c.Min);
    spin.SetMaxValue(c.Max);
    spin.SetText(c.Text);
    EXPECT_EQ(spin.Value(), c.Value) << c.Text;
  }
}

TEST(TSpinEdit, KeysAndButtonsStepAndEveryChangeFiresOnChange) {
  TSpinEdit spin(nullptr);
  spin.SetBounds(0, 0, 80, 24);
  spin.SetMinValue(0);
  spin.SetMaxValue(10);
  spin.SetIncrement(3);
  TEventLog ev;
  spin.OnChange = ev.Notify("Change");
  spin.SetValue(4);
  input::Key(&spin, VK_UP);
  EXPECT_EQ(spin.Value(), 7);
  // x = 75 hits the buttons at the right edge; y = 3 is the upper one and y = 20 the lower.
  input::Click(&spin, 75, 3);
  EXPECT_EQ(spin.Value(), 10);
  input::Click(&spin, 75, 3);  // at the limit: the text stays, nothing fires
  input::Click(&spin, 75, 20);
  EXPECT_EQ(spin.Value(), 7);
  // The four events come from SetValue, the Up key, the first click and the last click.
  EXPECT_EQ(ev.Take().size(), 4u);
  spin.SelectAll();
  // The letter is refused and leaves the selection alone; the digit then replaces all of it.
  input::Key(&spin, 'X');
  input::Key(&spin, '2');
  EXPECT_EQ(spin.Text(), "2");
  spin.SetEditorEnabled(false);
  input::Key(&spin, '5');
  EXPECT_EQ(spin.Text(), "2");
  EXPECT_EQ(GetOrdProp(&spin, "Value"), 2);
}

}  // namespace
