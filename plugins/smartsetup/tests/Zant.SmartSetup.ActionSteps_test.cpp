// The window's command ids, the tms.exe steps of every action kind and the kinds' properties.
#include <gtest/gtest.h>

#include "Zant.SmartSetup.ActionSteps.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;
using Lines = std::vector<std::string>;

TEST(SmartSetupActionSteps, WindowIdsMapToKinds) {
  const std::vector<std::pair<int, int>> known = {{1, 0},  {2, 1},   {5, 4},   {6, 2},   {7, 3},   {8, 5},
                                                  {9, 6},  {10, 7},  {11, 8},  {12, 9},  {13, 10}, {14, 11},
                                                  {15, 12}, {16, 13}, {17, 14}, {18, 15}};
  for (auto [id, kind] : known) {
    TSmartSetupActionKind k;
    ASSERT_TRUE(ActionKindFromUiId(id, k)) << id;
    EXPECT_EQ(static_cast<int>(k), kind) << id;
  }
  for (int id : {0, 3, 4, 19, -1}) {
    TSmartSetupActionKind k;
    EXPECT_FALSE(ActionKindFromUiId(id, k)) << id;
  }
}

TEST(SmartSetupActionSteps, StepsPerKind) {
  struct Case {
    const char* name;
    TSmartSetupActionKind kind;
    Lines items;
    bool sbom;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"update all", akUpdateAll, {}, false, "tms self-update\r\ntms update"},
      {"update all with sbom", akUpdateAll, {}, true, "tms self-update\r\ntms update\r\ntms sbom-generate * -force"},
      {"install", akInstall, {" a ", "", "b"}, true, "tms install a b\r\ntms sbom-generate a b -force"},
      {"install nothing", akInstall, {}, true, ""},
      {"build", akBuild, {}, false, "tms build"},
      {"build full", akBuildFull, {}, false, "tms build -full"},
      {"build full items", akBuildFull, {"a"}, true, "tms build a -full\r\ntms sbom-generate a -force"},
      {"update", akUpdate, {"a"}, false, "tms update a"},
      {"uninstall the first only", akUninstall, {" a ", "b", "c"}, true, "tms uninstall a"},
      {"uninstall blank", akUninstall, {" "}, false, ""},
      {"sbom all", akSbom, {}, false, "tms sbom-generate *"},
      {"sbom force", akSbomForce, {"a", "b"}, false, "tms sbom-generate a b -force"},
      {"pin blank", akPin, {" "}, false, "tms pin"},
      {"unpin", akUnpin, {"a"}, false, "tms unpin a"},
      {"snapshot", akSnapshot, {" /my files/s.yaml "}, false, "tms snapshot \"/my files/s.yaml\""},
      {"snapshot two", akSnapshot, {"a", "b"}, false, ""},
      {"snapshot blank", akSnapshot, {" "}, false, ""},
      {"restore", akRestoreRegister, {"s.yaml"}, true, "tms restore s.yaml -auto-register"},
      {"restore skip", akRestoreSkipRegister, {"s.yaml"}, false, "tms restore s.yaml -skip-register"},
      {"restore latest", akRestoreLatestRegister, {"s.yaml"}, false, "tms restore s.yaml -auto-register -latest"},
      {"restore latest skip", akRestoreLatestSkipRegister, {"s.yaml"}, false, "tms restore s.yaml -skip-register -latest"},
      {"doctor", akDoctor, {}, true, "tms doctor"},
      {"out of range", static_cast<TSmartSetupActionKind>(16), {"a"}, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionStepsText(c.kind, c.items, c.sbom), c.text) << c.name;
  const auto steps = BuildActionSteps(akRestoreRegister, {" s.yaml "}, false);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].Args, (Lines{"restore", "s.yaml", "-auto-register"}));
}

TEST(SmartSetupActionSteps, KindsThatNeedARestartOrWriteSboms) {
  const std::vector<bool> restart = {true, true, true, true, true, true, false, false,
                                     false, false, false, true, true, true, true, false};
  for (int k = 0; k < 16; ++k) {
    const auto kind = static_cast<TSmartSetupActionKind>(k);
    EXPECT_EQ(ActionNeedsRestart(kind), restart[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(ActionWritesSbom(kind, false), k == 6 || k == 7) << k;
    EXPECT_EQ(ActionWritesSbom(kind, true), k <= 4 || k == 6 || k == 7) << k;
  }
  EXPECT_TRUE(ActionNeedsRestart(static_cast<TSmartSetupActionKind>(20)));
}

}  // namespace
}  // namespace smartsetuptest
