// Tests of the hint style: defaults, clamping and exactly-once change notification, also from its render style.
#include <gtest/gtest.h>

#include "StyleTestUtil.h"
#include "Zant.CompLib.HintStyle.h"

namespace zant::complib {
namespace {

using namespace vcl;
using mdtest::TChangeCounter;

// Exercises the hint style through its setters, its owned render style and its published
// properties. Most tests build a fresh object on the stack without an owner, and those about
// notification hook a TChangeCounter to OnChange before making changes. The default values checked
// first matter later too, since setting them again must count as no change.
TEST(TZantInfoHintStyle, Defaults) {
  TZantInfoHintStyle h(nullptr);
  EXPECT_EQ(h.MaxWidth(), 420);
  EXPECT_EQ(h.Padding(), 8);
  EXPECT_EQ(h.BackColor(), clInfoBk);
  EXPECT_EQ(h.BorderColor(), clWindowFrame);
  EXPECT_EQ(h.ShowDelay(), 350);
  ASSERT_NE(h.MarkdownStyle(), nullptr);
  EXPECT_EQ(h.MarkdownStyle()->LinkColor(), TMdRenderStyle::DefLinkColor);
}

TEST(TZantInfoHintStyle, SizesAreClamped) {
  struct TCase {
    bool Width;
    int Value, Stored;
  };
  // 39 and 41 sit on either side of the lower width limit of 40; padding has its limit at 0.
  for (TCase c : {TCase{true, 10, 40}, TCase{true, -5, 40}, TCase{true, 39, 40}, TCase{true, 41, 41},
                  TCase{false, -3, 0}, TCase{false, 0, 0}, TCase{false, 12, 12}}) {
    TZantInfoHintStyle h(nullptr);
    if (c.Width) {
      h.SetMaxWidth(c.Value);
      EXPECT_EQ(h.MaxWidth(), c.Stored) << "MaxWidth " << c.Value;
    } else {
      h.SetPadding(c.Value);
      EXPECT_EQ(h.Padding(), c.Stored) << "Padding " << c.Value;
    }
  }
}

TEST(TZantInfoHintStyle, NotifiesExactlyOncePerEffectiveChange) {
  TZantInfoHintStyle h(nullptr);
  TChangeCounter counter;
  h.OnChange = counter.Event();
  // These four calls repeat the defaults, so the counter must stay at 0.
  h.SetMaxWidth(420);
  h.SetPadding(8);
  h.SetBackColor(clInfoBk);
  h.SetBorderColor(clWindowFrame);
  EXPECT_EQ(counter.Count, 0);

  h.SetMaxWidth(10);  // stores 40
  EXPECT_EQ(counter.Count, 1);
  h.SetMaxWidth(20);  // clamped to the stored 40 again: no change
  EXPECT_EQ(counter.Count, 1);
  // Stored as 0, which differs from the default 8, so it counts; with the two colours the counter
  // goes from 1 to 4.
  h.SetPadding(-1);
  h.SetBackColor(0x123456);
  h.SetBorderColor(0x654321);
  EXPECT_EQ(counter.Count, 4);
  EXPECT_EQ(counter.Sender, &h);

  h.SetShowDelay(1000);  // stored only
  EXPECT_EQ(h.ShowDelay(), 1000);
  EXPECT_EQ(counter.Count, 4);
}

TEST(TZantInfoHintStyle, ChangesOfItsRenderStyleAreItsOwn) {
  TZantInfoHintStyle h(nullptr);
  TChangeCounter counter;
  h.OnChange = counter.Event();
  h.MarkdownStyle()->SetCodeBgColor(0x101010);
  EXPECT_EQ(counter.Count, 1);
  // The sender is the hint style, not the render style in which the value changed.
  EXPECT_EQ(counter.Sender, &h);
  // One level deeper: a heading style's change must reach the hint style through the render style,
  // still as a single notification.
  h.MarkdownStyle()->H2()->SetFontSize(30);
  EXPECT_EQ(counter.Count, 2);
}

TEST(TZantInfoHintStyle, AssigningARenderStyleCopiesIntoTheOwnedOne) {
  TZantInfoHintStyle h(nullptr);
  TMdRenderStyle* owned = h.MarkdownStyle();
  TMdRenderStyle other;
  other.ApplyThemeDefaults(true);
  TChangeCounter counter;
  h.OnChange = counter.Event();
  h.SetMarkdownStyle(&other);
  // The pointer must survive the assignment, so callers may keep it.
  EXPECT_EQ(h.MarkdownStyle(), owned);
  EXPECT_EQ(owned->LinkColor(), other.LinkColor());
  // Only a lower bound: how many notifications one copy raises is left open.
  EXPECT_GE(counter.Count, 1);
  // The source stays independent.
  other.SetLinkColor(0x1);
  EXPECT_NE(owned->LinkColor(), 0x1);
}

TEST(TZantInfoHintStyle, OwnerFreesItAndPropertiesArePublished) {
  // On the heap, because the owner deletes its components.
  auto* owner = new TComponent(nullptr);
  auto* h = new TZantInfoHintStyle(owner);
  EXPECT_EQ(owner->ComponentCount(), 1);
  // Setting by name must clamp as the setter does: 5 becomes 40.
  SetOrdProp(h, "MaxWidth", 5);
  EXPECT_EQ(h->MaxWidth(), 40);
  EXPECT_EQ(GetObjectProp(h, "MarkdownStyle"), h->MarkdownStyle());
  EXPECT_EQ(GetOrdProp(h, "ShowDelay"), 350);
  owner->Free();  // LeakSanitizer reports the hint style and its render style if the owner does not free them
}

}  // namespace
}  // namespace zant::complib
