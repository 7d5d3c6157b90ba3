// The colour rules of the product window and the welcome tile against fixed values worked out by hand.
#include "SmartSetupTest.h"
#include "Zant.SmartSetup.Colors.h"
#include "Zant.SmartSetup.Symbols.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;

TEST(SmartSetupColors, ContrastTextColorIsWhiteBelowLuma140) {
  struct Case {
    const char* Name;
    vcl::TColor Back, Expected;
  };
  // TColor keeps red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue. The lumas in the
  // names fit the weights 0.299, 0.587 and 0.114 with the fraction cut off: green is 0.587 * 255 =
  // 149.685, so 149. The two greys pin the limit: 140 already gets black text, 139 still gets
  // white.
  const Case cases[] = {
      {"red, luma 76", 0x0000FF, 0xFFFFFF},
      {"yellow, luma 225", 0x00FFFF, 0x000000},
      {"grey 140, luma 140", 0x8C8C8C, 0x000000},
      {"grey 139, luma 139", 0x8B8B8B, 0xFFFFFF},
      {"green, luma 149", 0x00FF00, 0x000000},
      {"blue, luma 29", 0xFF0000, 0xFFFFFF},
      {"system colour clWindow (white)", vcl::clWindow, 0x000000},
  };
  for (const Case& c : cases) EXPECT_EQ(ContrastTextColor(c.Back), c.Expected) << c.Name;
}

TEST(SmartSetupColors, BlendColorsRoundsEachChannelHalfToEven) {
  struct Case {
    const char* Name;
    vcl::TColor From, To;
    double Factor;
    vcl::TColor Expected;
  };
  // Worked by channel: 0x010305 at 0.5 gives 0.5, 1.5 and 2.5, which round to 0, 2 and 2. Going
  // down from 0xC86432 by a quarter gives 150, 75 and 37.5, and the last becomes 38, or 0x26.
  const Case cases[] = {
      {"black to white by 0.5: 127.5 gives 128", 0x000000, 0xFFFFFF, 0.5, 0x808080},
      {"factor 0 gives the first colour", 0x123456, 0xABCDEF, 0.0, 0x123456},
      {"factor 1 gives the second colour", 0x123456, 0xABCDEF, 1.0, 0xABCDEF},
      {"halves 2.5, 1.5, 0.5 go to 2, 2, 0", 0x000000, 0x010305, 0.5, 0x000202},
      {"downwards per channel", 0xC86432, 0x000000, 0.25, 0x964B26},
      {"system colour clWindow (white) to black", vcl::clWindow, 0x000000, 0.5, 0x808080},
  };
  for (const Case& c : cases) EXPECT_EQ(BlendColors(c.From, c.To, c.Factor), c.Expected) << c.Name;
}

class SmartSetupAccent : public TSmartSetupTest {};

TEST_F(SmartSetupAccent, IsTheIdeColourOneUnlessItIsMissingOrTheColourToAvoid) {
  // Avoid applies to the IDE's colour only: the default 0x3B37C8 comes back even when it is itself
  // the colour to avoid, as there is nothing further to fall back to.
  struct Case {
    const char* Name;
    bool ColorsOffered, Dark;
    vcl::TColor Avoid, Expected;
  };
  // The headless IDE's colour 1 is $0000C0 in the light theme and $6060FF in the dark one.
  const Case cases[] = {
      {"outside the IDE", false, false, 0x000000, 0x3B37C8},
      {"outside the IDE, avoiding the default itself", false, false, 0x3B37C8, 0x3B37C8},
      {"the IDE's colour", true, false, 0xFFFFFF, 0x0000C0},
      {"the IDE's dark colour", true, true, 0x000000, 0x6060FF},
      {"the IDE's colour equals AAvoid", true, false, 0x0000C0, 0x3B37C8},
      {"the IDE's dark colour equals AAvoid", true, true, 0x6060FF, 0x3B37C8},
  };
  for (const Case& c : cases) {
    // Switching the colour service off is how the headless IDE stands in for running outside the
    // IDE.
    FIde.Ide().SetServiceEnabled(ota::IOTAIDEColors::IID, c.ColorsOffered);
    FIde.Ide().SetDarkTheme(c.Dark);
    EXPECT_EQ(IdeAccentColor(c.Avoid), c.Expected) << c.Name;
  }
  // The table ends with the dark theme on, so both switches are put back to the service offered
  // and the light theme.
  FIde.Ide().SetServiceEnabled(ota::IOTAIDEColors::IID, true);
  FIde.Ide().SetDarkTheme(false);
}

}  // namespace
}  // namespace smartsetuptest
